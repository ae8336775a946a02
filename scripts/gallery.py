"""Makes the gallery's pictures (PNG) from the project's own pictures and tools.

    python3 scripts/gallery.py OUT_DIR [PATTERN.bmp]

Needs the module vorn on PYTHONPATH (scripts/gallery builds it and sets that). OpenCV's and
ImageMagick's warps are drawn beside ours where they are installed. PATTERN.bmp is the demo
picture of vorn-pattern; without it a colour grid of the script's own stands in.
"""

import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np

import vorn

try:
    import cv2
except ImportError:
    cv2 = None


def save(out, name, image):
    """Writes a PNG: through vorn.write where it writes PNG, else through OpenCV."""
    path = os.path.join(out, name)
    try:
        vorn.write(path, image)
    except ValueError:
        if cv2 is None:
            raise SystemExit("gallery: neither vorn.write nor OpenCV writes PNG here")
        bgr = image[..., ::-1] if image.ndim == 3 else image
        if not cv2.imwrite(path, np.ascontiguousarray(bgr)):
            raise SystemExit("gallery: cannot write %s" % path)
    print(path)


def zone_plate(n):
    """cos(pi r^2 / n): every frequency from 0 at the centre to Nyquist at the edge's middle."""
    y, x = np.mgrid[0:n, 0:n] - (n - 1) / 2
    return np.round(127.5 + 127.5 * np.cos(np.pi * (x * x + y * y) / n)).astype(np.uint8)


def about_centres(src_size, dst_size, A):
    """The matrix that applies A (3 x 3) about the source's centre and puts it on the destination's."""
    to = np.array([[1, 0, (dst_size[0] - 1) / 2], [0, 1, (dst_size[1] - 1) / 2], [0, 0, 1]])
    fro = np.array([[1, 0, -(src_size[0] - 1) / 2], [0, 1, -(src_size[1] - 1) / 2], [0, 0, 1]])
    return to @ A @ fro


def imagemagick(src, M, size):
    """ImageMagick's -distort of src (grey) by M, on a canvas of size; None without it."""
    tool = shutil.which("magick") or shutil.which("convert")
    if tool is None:
        return None
    # ImageMagick's pixel centres lie at half-integers from the top-left corner.
    shift = np.array([[1, 0, 0.5], [0, 1, 0.5], [0, 0, 1]])
    P = shift @ M @ np.linalg.inv(shift)
    P = P / P[2, 2]
    coefficients = ",".join("%.17g" % v for v in (P[0, 0], P[0, 1], P[0, 2], P[1, 0], P[1, 1], P[1, 2], P[2, 0], P[2, 1]))
    with tempfile.TemporaryDirectory() as work:
        a, b = os.path.join(work, "in.pgm"), os.path.join(work, "out.gray")
        with open(a, "wb") as f:
            f.write(b"P5 %d %d 255\n" % (src.shape[1], src.shape[0]) + src.tobytes())
        subprocess.run([tool, a, "-virtual-pixel", "Black", "-define", "distort:viewport=%dx%d+0+0" % size,
                        "-distort", "Perspective-Projection", coefficients, "-depth", "8", "GRAY:" + b], check=True)
        with open(b, "rb") as f:
            data = f.read()
    return np.frombuffer(data, np.uint8).reshape(size[1], size[0])


def draw_points(image, src, dst):
    """The pairs drawn on a copy: a line from each source point to its destination point,
    a white ring at the source and a red dot at the destination."""
    out = image.copy()
    h, w = out.shape[:2]
    for (x0, y0), (x1, y1) in zip(src, dst):
        for t in np.linspace(0, 1, int(max(abs(x1 - x0), abs(y1 - y0)) * 2) + 2):
            x, y = int(round(x0 + t * (x1 - x0))), int(round(y0 + t * (y1 - y0)))
            if 0 <= x < w and 0 <= y < h:
                out[y, x] = (255, 255, 0)
        yy, xx = np.mgrid[0:h, 0:w]
        ring = np.abs(np.hypot(xx - x0, yy - y0) - 4) < 1.0
        out[ring] = (255, 255, 255)
        out[np.hypot(xx - x1, yy - y1) < 3.0] = (230, 20, 20)
    return out


def pattern(path):
    if path and os.path.exists(path):
        return vorn.read(path)
    y, x = np.mgrid[0:256, 0:256]
    p = np.dstack([x, y, 255 - (x + y) // 2]).astype(np.uint8)
    p[(x % 32 < 2) | (y % 32 < 2)] = 255
    return p


def main(out, pattern_path=None):
    os.makedirs(out, exist_ok=True)

    # A zone plate turned by 20 degrees and shrunk to 0.45 with a little perspective: every
    # filter but antialias folds its fine rings back as false ones.
    zone = zone_plate(384)
    size = (192, 192)
    c, s = 0.45 * np.cos(np.radians(20)), 0.45 * np.sin(np.radians(20))
    M = about_centres((384, 384), size, np.array([[c, -s, 0], [s, c, 0], [0.0004, 0.0002, 1]]))
    save(out, "zoneplate.png", zone)
    for f in vorn.FILTERS:
        save(out, "zoneplate-%s.png" % f, vorn.warp_perspective(zone, M, size, filter=f))
    if cv2 is not None:
        save(out, "zoneplate-opencv-linear.png", cv2.warpPerspective(zone, M, size, flags=cv2.INTER_LINEAR))
        save(out, "zoneplate-opencv-lanczos.png", cv2.warpPerspective(zone, M, size, flags=cv2.INTER_LANCZOS4))
    magick = imagemagick(zone, M, size)
    if magick is not None:
        save(out, "zoneplate-imagemagick.png", magick)

    # A point warp: the demo picture bent by a thin-plate spline through eight pairs.
    picture = pattern(pattern_path)
    h, w = picture.shape[:2]
    small = vorn.warp_perspective(picture, about_centres((w, h), (256, 256), np.diag([256 / w, 256 / h, 1.0])),
                                  (256, 256), filter="antialias")
    src = np.array([[40, 40], [215, 40], [215, 215], [40, 215], [128, 60], [128, 196], [70, 128], [186, 128]], float)
    dst = src + [[0, 0], [0, 0], [0, 0], [0, 0], [0, 25], [0, -25], [-20, 0], [30, 10]]
    bent = vorn.warp_points(small, src, dst, "tps", filter="antialias")
    save(out, "points-tps.png", draw_points(bent, src, dst))
    save(out, "points-before.png", draw_points(small, src, src))

    # A lens: the picture as a wide lens bends it (barrel distortion), and undistorted again.
    K = np.array([[170.0, 0, 127.5], [0, 170.0, 127.5], [0, 0, 1]])
    d = np.array([-0.32, 0.09, 0.0, 0.0, 0.0])
    barrel = vorn.distort(small, K, d, filter="antialias")
    save(out, "lens-distorted.png", barrel)
    save(out, "lens-undistorted.png", vorn.undistort(barrel, K, d, filter="lanczos"))


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    main(*sys.argv[1:])
