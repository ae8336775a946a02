"""VORN: picture warping on NumPy arrays.

The engine of the VORN library (C++), with the conventions of NumPy, OpenCV and
scikit-image:

* A picture is a ``uint8`` array, H x W (grey), H x W x 3 (RGB) or H x W x 4 (RGBA),
  top row first, of any strides. A result has the channels of its input.
* Coordinates have their origin at the centre of the top-left pixel, x to the right,
  y down, one unit per pixel.
* A 3 x 3 matrix maps source to destination, as ``cv2.warpPerspective`` takes it
  (a 2 x 3 one, as ``cv2.warpAffine`` takes it, is an affine warp).

Functions:

    read(path)                      a picture file as an array
    write(path, image, quality=92)  an array as a picture file
    warp_perspective(image, M, dsize=None, *, filter="bilinear", edge="constant",
                     border=(0, 0, 0, 255), threads=0)
    fit_canvas(M, size)             the canvas that holds a warped picture whole
    remap(image, map, *, filter=..., edge=..., border=..., threads=0)
                                    a warp by a map of source positions, as cv2.remap
    fit(src, dst, model="tps", **params)
                                    a point model: where each destination point comes from
    warp_points(image, src, dst, model="tps", dsize=None, *, filter=..., **params)
                                    the picture warped so each src point lands on its dst point
    undistort(image, camera_matrix, dist_coeffs, ...), distort(...)
                                    a lens's distortion taken out of a photo, or put in

Point models (fit, warp_points): "affine", "similarity", "projective", "poly2", "poly3",
"tps" (thin-plate spline; lam >= 0 smooths), "mls-affine", "mls-similarity", "mls-rigid"
(moving least squares; alpha > 0), "piecewise" (affine on Delaunay triangles), "shepard"
(power > 0); ransac > 0 (pixels) fits affine, similarity and projective robustly.

Filters: "nearest", "bilinear", "bicubic", "lanczos" and "antialias" (which follows each
pixel's footprint, for shrinking and perspective warps without aliasing). Edges (what the
filter reads beyond the picture): "constant" (the border colour), "replicate", "reflect",
"wrap" and "transparent" (pixels from outside keep the destination's value).

Errors: ValueError for bad arguments (with the library's reason), OSError for files,
MemoryError when memory runs out. The warps release the GIL while they run, so threads
of your own warp in parallel. Every result is the same bits on every processor.
"""

import numpy as _np

from . import _vorn

__all__ = ["read", "write", "warp_perspective", "fit_canvas", "remap", "fit", "Model", "warp_points", "undistort",
           "distort", "FILTERS", "EDGES", "MODELS"]

FILTERS = _vorn.FILTERS
EDGES = _vorn.EDGES
MODELS = ("affine", "similarity", "projective", "poly2", "poly3", "tps", "mls-affine", "mls-similarity",
          "mls-rigid", "piecewise", "shepard")
__version__ = getattr(_vorn, "__version__", "0")


def _index(name, names, what):
    try:
        return names.index(name)
    except ValueError:
        raise ValueError("%s %r: not one of %s" % (what, name, ", ".join(names))) from None


def _image(image, name="image"):
    """The picture as a uint8 array H x W, H x W x 1, 3 or 4; the engine copies a strided one."""
    a = _np.asarray(image)
    if a.dtype != _np.uint8:
        raise ValueError("%s: uint8 is needed, not %s" % (name, a.dtype))
    if not (a.ndim == 2 or (a.ndim == 3 and a.shape[2] in (1, 3, 4))):
        raise ValueError("%s: H x W, H x W x 3 or H x W x 4 is needed, not %s" % (name, a.shape))
    return a


def _border(border):
    """Four bytes RGBA from a number or a tuple of 1, 3 or 4 numbers of 0 to 255."""
    b = _np.atleast_1d(_np.asarray(border, dtype=float))
    if b.ndim != 1 or len(b) not in (1, 3, 4) or _np.any((b < 0) | (b > 255)) or _np.any(b != _np.round(b)):
        raise ValueError("border: a number or 3 or 4 whole numbers from 0 to 255, not %r" % (border,))
    if len(b) == 1:
        b = _np.array([b[0], b[0], b[0], 255.0])
    elif len(b) == 3:
        b = _np.append(b, 255.0)
    return bytes(int(v) for v in b)


def _matrix(M):
    m = _np.asarray(M, dtype=_np.float64)
    if m.shape == (2, 3):
        m = _np.vstack([m, [0.0, 0.0, 1.0]])
    if m.shape != (3, 3):
        raise ValueError("M: a 3 x 3 (or 2 x 3 affine) matrix is needed, not %s" % (m.shape,))
    if not _np.all(_np.isfinite(m)):
        raise ValueError("M: every element must be finite")
    return m


def _size(dsize, image):
    if dsize is None:
        return image.shape[1], image.shape[0]
    try:
        w, h = (int(v) for v in dsize)
    except (TypeError, ValueError):
        raise ValueError("dsize: (width, height) is needed, not %r" % (dsize,)) from None
    return w, h


def read(path):
    """Reads a picture file: PNG, JPEG, GIF, TGA, binary PNM or any common BMP.

    Returns an H x W x 3 uint8 array, top row first, or H x W x 4 (RGBA, not
    premultiplied) when the picture has transparency. Raises OSError, with the reason, for
    a file that cannot be read.
    """
    rgba = _vorn.read(str(path))
    if (rgba[..., 3] == 255).all():
        return _np.ascontiguousarray(rgba[..., :3])
    return rgba


def write(path, image, quality=92):
    """Writes an H x W, H x W x 3 or H x W x 4 uint8 array as a picture file.

    The format follows the name's extension: .png (RGBA when some alpha is below 255),
    .jpg or .jpeg (at quality, 1 to 100), .bmp, .tga. An existing file is replaced only
    once the new one is complete. Raises ValueError for an array or a name it cannot write,
    OSError when the file cannot be written.
    """
    _vorn.write(str(path), _image(image), int(quality))


def warp_perspective(image, M, dsize=None, *, filter="bilinear", edge="constant", border=(0, 0, 0, 255),
                     threads=0, dst=None):
    """Warps a picture through the 3 x 3 matrix M, as cv2.warpPerspective(image, M, dsize).

    M maps source to destination in pixels from the top-left pixel's centre, y down (a
    2 x 3 matrix is affine). dsize is the result's (width, height), by default the
    image's. Each destination pixel is the source filtered at the inverse map of its
    centre, with filter "nearest", "bilinear", "bicubic", "lanczos" or "antialias"; the
    edge rule says what lies beyond the source: "constant" (border), "replicate",
    "reflect", "wrap" or "transparent" (the pixel keeps dst's value). border is a grey
    level or an RGB(A) tuple. threads: 0 every core, 1 the calling thread, n at most n
    (where the library runs warps on threads; the result is the same for any count).
    dst, an array of the result's shape, is the canvas a transparent edge leaves
    showing (by default the border colour).

    Returns a new array with the image's channels.
    """
    a = _image(image)
    w, h = _size(dsize, a)
    start = None if dst is None else _image(dst, "dst")
    return _vorn.warp_perspective(a, _matrix(M), w, h, _index(filter, FILTERS, "filter"),
                                  _index(edge, EDGES, "edge"), _border(border), int(threads), start)


def fit_canvas(M, size):
    """The canvas that holds the whole of a picture of size (width, height) warped by M.

    Returns (dsize, M2): the canvas's (width, height) and M followed by the shift that
    centres the warped picture on it, for warp_perspective(image, M2, dsize). Raises
    ValueError when the warped picture reaches the line at infinity or is too large.
    """
    w, h = (int(v) for v in size)
    cw, ch, moved = _vorn.fit_canvas(_matrix(M), w, h)
    return (cw, ch), moved


def _warp_args(image, dsize, filter, edge, border):
    a = _image(image)
    w, h = _size(dsize, a)
    return a, w, h, _index(filter, FILTERS, "filter"), _index(edge, EDGES, "edge"), _border(border)


def remap(image, map, *, filter="bilinear", edge="constant", border=(0, 0, 0, 255), threads=0, dst=None):
    """Warps a picture by a map, as cv2.remap(image, map, None, ...) with a two-channel map.

    map is an H x W x 2 float32 or float64 array: for each pixel of the H x W result, the
    (x, y) source position its centre comes from, in pixels from the source's top-left
    pixel centre, y down; NaN for none (that pixel takes the border, or keeps dst's value
    under edge="transparent"). filter, edge, border, threads and dst as for
    warp_perspective; the antialiasing filter takes each pixel's footprint from the map's
    own differences. Returns a new array with the image's channels.
    """
    m = _np.asarray(map)
    if m.dtype not in (_np.float32, _np.float64):
        raise ValueError("map: float32 or float64 is needed, not %s" % m.dtype)
    a, _, _, f, e, b = _warp_args(image, None, filter, edge, border)
    start = None if dst is None else _image(dst, "dst")
    return _vorn.remap(a, m, f, e, b, int(threads), start)


class Model:
    """A point model fitted by vorn.fit: where each destination point's pixel comes from.

    kind     the model's name ("tps", ...)
    count    the pairs it was fitted to; inliers: a bool per pair (all True without ransac)
    rms, largest
             the fit's residuals in pixels over the pairs it used
    matrix   affine, similarity, projective: the 3 x 3 source-to-destination matrix (as
             warp_perspective takes it); None for the others
    source(points)       N x 2 destination points -> their source points (NaN: none)
    destination(points)  N x 2 source points -> destination points (affine, similarity
                         and projective; NaN for the others)
    map(size)            the (width, height) result's H x W x 2 float32 map for remap (or
                         cv2.remap), within 0.01 px of source() at every pixel centre
    """

    def __init__(self, fitted):
        self._m = fitted

    kind = property(lambda self: self._m.kind)
    count = property(lambda self: self._m.count)
    rms = property(lambda self: self._m.rms)
    largest = property(lambda self: self._m.largest)
    inliers = property(lambda self: self._m.inliers)
    matrix = property(lambda self: self._m.matrix)

    def source(self, points):
        """The source points of N x 2 destination points (x, y); NaN where there is none."""
        return self._m.source(points)

    def destination(self, points):
        """The destination points of N x 2 source points; NaN for models without a forward map."""
        return self._m.destination(points)

    def map(self, size):
        """The H x W x 2 float32 map of source positions for a result of size (width, height)."""
        w, h = (int(v) for v in size)
        return self._m.map(w, h)

    def __repr__(self):
        return "<vorn.Model %s of %d pairs, rms %.3g px>" % (self.kind, self.count, self.rms)


def fit(src, dst, model="tps", **params):
    """Fits a point model to pairs: the pixel at src[k] is to land on dst[k].

    src and dst are N x 2 arrays of (x, y) in pixels from the top-left pixel's centre, y
    down. model is one of MODELS; params: lam (tps smoothing, >= 0; "lambda" is taken too),
    alpha (mls, > 0), power (shepard, > 0), ransac (inlier threshold in pixels, for affine,
    similarity and projective). Returns a Model. Raises ValueError with the library's
    reason (too few pairs, coincident or collinear points, ...).
    """
    params = dict(params)
    if "lambda" in params:
        params["lam"] = params.pop("lambda")
    known = {"lam": 0.0, "alpha": 1.0, "power": 2.0, "ransac": 0.0}
    unknown = set(params) - set(known)
    if unknown:
        raise ValueError("unknown parameter %s; the parameters are lam, alpha, power and ransac"
                         % ", ".join(sorted(unknown)))
    known.update(params)
    return Model(_vorn.fit(src, dst, str(model), float(known["lam"]), float(known["alpha"]),
                           float(known["power"]), float(known["ransac"])))


def warp_points(image, src, dst, model="tps", dsize=None, *, filter="bilinear", edge="constant",
                border=(0, 0, 0, 255), threads=0, **params):
    """Warps a picture so that the pixel at each src point lands on its dst point.

    The model and its params as for fit (a Model from fit may be given as model, and then
    src and dst are ignored); dsize, filter, edge, border and threads as for
    warp_perspective. Outside a piecewise model's triangles the border shows. Returns a new
    array with the image's channels.
    """
    m = model if isinstance(model, Model) else fit(src, dst, model, **params)
    a, w, h, f, e, b = _warp_args(image, dsize, filter, edge, border)
    return _vorn.warp_points(a, m._m, w, h, f, e, b, int(threads))


def _lens(image, camera_matrix, dist_coeffs, undistort, dsize, filter, edge, border, threads):
    a, w, h, f, e, b = _warp_args(image, dsize, filter, edge, border)
    K = _np.asarray(camera_matrix, dtype=_np.float64)
    c = _np.asarray(dist_coeffs, dtype=_np.float64).ravel()
    return _vorn.warp_lens(a, K, c, undistort, w, h, f, e, b, int(threads))


def undistort(image, camera_matrix, dist_coeffs, dsize=None, *, filter="bilinear", edge="constant",
              border=(0, 0, 0, 255), threads=0):
    """Takes a lens's distortion out of a photo, as cv2.undistort(image, K, dist).

    camera_matrix is K = [[fx, 0, cx], [0, fy, cy], [0, 0, 1]] in pixels; dist_coeffs
    (k1, k2, p1, p2[, k3]) the radial-tangential coefficients. Each result pixel is an ideal
    point, filtered from the photo at its distorted point. Returns a new array.
    """
    return _lens(image, camera_matrix, dist_coeffs, True, dsize, filter, edge, border, threads)


def distort(image, camera_matrix, dist_coeffs, dsize=None, *, filter="bilinear", edge="constant",
            border=(0, 0, 0, 255), threads=0):
    """Puts a lens's distortion into a picture: the inverse of undistort (same arguments)."""
    return _lens(image, camera_matrix, dist_coeffs, False, dsize, filter, edge, border, threads)
