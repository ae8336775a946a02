"""The Python module vorn on NumPy arrays, against OpenCV and scikit-image on the same arrays."""

import threading
import time

import numpy as np
import pytest

import vorn

cv2 = pytest.importorskip("cv2")


def picture(h, w, channels=3, seed=1):
    rng = np.random.default_rng(seed)
    shape = (h, w) if channels == 0 else (h, w, channels)
    return rng.integers(0, 256, shape, dtype=np.uint8)


def smooth(x, y):
    """A smooth picture, defined everywhere: the truth a warp of its samples aims at."""
    return 127.5 + 60 * np.sin(0.21 * x + 0.05 * y) * np.cos(0.17 * y - 0.03 * x) + 50 * np.sin(0.09 * (x + y))


# ---- Conventions


def test_identity_and_whole_pixel_shifts_match_opencv_bit_for_bit():
    a = picture(9, 12)
    for M in (np.eye(3), [[1, 0, 3], [0, 1, -2], [0, 0, 1]], [[1, 0, -1], [0, 1, 4]]):
        M = np.asarray(M, dtype=float)
        ours = vorn.warp_perspective(a, M, filter="bilinear")
        if M.shape == (2, 3):
            theirs = cv2.warpAffine(a, M, (12, 9), flags=cv2.INTER_LINEAR)
        else:
            theirs = cv2.warpPerspective(a, M, (12, 9), flags=cv2.INTER_LINEAR)
        np.testing.assert_array_equal(ours, theirs)
    np.testing.assert_array_equal(vorn.warp_perspective(a, np.eye(3)), a)


def test_the_matrix_maps_source_to_destination_with_y_down():
    a = picture(6, 8)
    # x' = x + 2, y' = y + 1: the picture moves right and down.
    out = vorn.warp_perspective(a, [[1, 0, 2], [0, 1, 1], [0, 0, 1]], filter="nearest")
    np.testing.assert_array_equal(out[1:, 2:], a[:-1, :-2])
    assert not out[0].any() and not out[:, :2, :3].any()
    # A quarter turn about the top-left corner, then its canvas: np.rot90 exactly.
    dsize, M = vorn.fit_canvas([[0, 1, 0], [-1, 0, 0], [0, 0, 1]], (8, 6))
    assert dsize == (6, 8)
    for f in vorn.FILTERS:
        np.testing.assert_array_equal(vorn.warp_perspective(a, M, dsize, filter=f), np.rot90(a))


def test_every_channel_count_and_any_strides():
    rgba = picture(10, 11, 4)
    M = np.array([[0.9, 0.2, 1.5], [-0.1, 1.1, 0.3], [0.001, 0.002, 1.0]])
    whole = vorn.warp_perspective(rgba, M, (13, 9), filter="bicubic")
    assert whole.shape == (9, 13, 4) and whole.dtype == np.uint8
    assert vorn.warp_perspective(rgba[..., :3], M, (13, 9), filter="bicubic").shape == (9, 13, 3)
    # The channels are warped apart: each is the RGBA warp's own channel (alpha 255 for RGB).
    grey = vorn.warp_perspective(rgba[..., 1], M, (13, 9), filter="bicubic")
    assert grey.shape == (9, 13)
    np.testing.assert_array_equal(grey, vorn.warp_perspective(np.dstack([rgba[..., 1]] * 3), M, (13, 9), filter="bicubic")[..., 0])
    assert vorn.warp_perspective(rgba[..., :1], M, (13, 9)).shape == (9, 13, 1)
    # A strided view warps as its copy.
    view = picture(20, 30)[::2, ::-3]
    np.testing.assert_array_equal(vorn.warp_perspective(view, M), vorn.warp_perspective(view.copy(), M))


def test_border_and_edges():
    a = picture(5, 5)
    shift = [[1, 0, 3], [0, 1, 0], [0, 0, 1]]
    out = vorn.warp_perspective(a, shift, filter="nearest", border=(10, 20, 30))
    assert (out[:, :3] == (10, 20, 30)).all()
    assert (vorn.warp_perspective(a[..., 0], shift, border=7)[:, :3] == 7).all()
    kept = vorn.warp_perspective(a, shift, edge="transparent", dst=np.full_like(a, 99))
    assert (kept[:, :3] == 99).all()
    np.testing.assert_array_equal(kept[:, 3:], a[:, :2])
    for edge, flag in (("replicate", cv2.BORDER_REPLICATE), ("wrap", cv2.BORDER_WRAP)):
        np.testing.assert_array_equal(
            vorn.warp_perspective(a, shift, filter="nearest", edge=edge),
            cv2.warpPerspective(a, np.asarray(shift, float), (5, 5), flags=cv2.INTER_NEAREST, borderMode=flag))


# ---- Quality and agreement


def psnr(image, truth):
    return 10 * np.log10(255.0**2 / np.mean((image.astype(float) - truth) ** 2))


def test_bilinear_is_within_a_tenth_of_a_decibel_of_opencv_against_the_truth():
    h, w = 96, 128
    ys, xs = np.mgrid[0:h, 0:w].astype(float)
    src = np.clip(np.round(smooth(xs, ys)), 0, 255).astype(np.uint8)
    angle, scale = 0.3, 1.15
    c, s = scale * np.cos(angle), scale * np.sin(angle)
    M = np.array([[c, -s, 20.0], [s, c, -15.0], [1e-4, -2e-4, 1.0]])
    inv = np.linalg.inv(M)
    # The truth: the smooth picture at the preimages of 4 x 4 points in each destination pixel.
    sub = (np.arange(4) + 0.5) / 4 - 0.5
    acc = np.zeros((h, w))
    for dy in sub:
        for dx in sub:
            X, Y = xs + dx, ys + dy
            q = inv @ np.stack([X.ravel(), Y.ravel(), np.ones(X.size)])
            acc += smooth(q[0] / q[2], q[1] / q[2]).reshape(h, w)
    truth = acc / 16
    q = inv @ np.stack([xs.ravel(), ys.ravel(), np.ones(xs.size)])
    inside = ((q[0] / q[2] > 2) & (q[0] / q[2] < w - 3) & (q[1] / q[2] > 2) & (q[1] / q[2] < h - 3)).reshape(h, w)
    ours = vorn.warp_perspective(src, M, filter="bilinear")
    theirs = cv2.warpPerspective(src, M, (w, h), flags=cv2.INTER_LINEAR)
    p_ours, p_theirs = psnr(ours[inside], truth[inside]), psnr(theirs[inside], truth[inside])
    assert p_ours >= p_theirs - 0.1, (p_ours, p_theirs)
    # Bicubic and Lanczos as well as OpenCV's.
    for f, flag in (("bicubic", cv2.INTER_CUBIC), ("lanczos", cv2.INTER_LANCZOS4)):
        mine = psnr(vorn.warp_perspective(src, M, filter=f)[inside], truth[inside])
        assert mine >= psnr(cv2.warpPerspective(src, M, (w, h), flags=flag)[inside], truth[inside]) - 0.1, f


def test_agrees_with_opencv_and_scikit_image_on_the_same_arrays():
    transform = pytest.importorskip("skimage.transform")
    ys, xs = np.mgrid[0:40, 0:50].astype(float)
    a = np.dstack([np.round(smooth(xs * k, ys)).astype(np.uint8) for k in (1.0, 1.3, 0.7)])
    M = np.array([[1.1, 0.15, -3.0], [-0.12, 0.95, 4.0], [0.0008, -0.0005, 1.0]])
    ours = vorn.warp_perspective(a, M, filter="bilinear").astype(int)
    cv = cv2.warpPerspective(a, M, (50, 40), flags=cv2.INTER_LINEAR).astype(int)
    sk = transform.warp(a, transform.ProjectiveTransform(M).inverse, order=1, mode="constant", cval=0,
                        preserve_range=True)
    # Away from the edges, where the three treat the border alike.
    core = (slice(5, -5), slice(5, -5))
    assert np.abs(ours - cv)[core].max() <= 2  # OpenCV places its taps to 1/32 pixel
    assert np.abs(ours - cv)[core].mean() < 0.5
    assert np.abs(ours - sk)[core].max() <= 1  # scikit-image computes in doubles, as we do
    near = vorn.warp_perspective(a, M, filter="nearest").astype(int)
    sk0 = transform.warp(a, transform.ProjectiveTransform(M).inverse, order=0, preserve_range=True)
    assert np.mean(near[core] == sk0[core]) > 0.99  # all but ties


# ---- Maps, point models and lenses


def smooth_rgb(h, w):
    ys, xs = np.mgrid[0:h, 0:w].astype(float)
    return np.dstack([np.clip(np.round(smooth(xs * k, ys)), 0, 255).astype(np.uint8) for k in (1.0, 1.3, 0.7)])


def test_remap_takes_cv2s_map():
    a = smooth_rgb(40, 50)
    ys, xs = np.mgrid[0:36, 0:44].astype(np.float64)
    for dtype in (np.float32, np.float64):
        m = np.dstack([xs * 0.9 + 0.1 * ys + 3.3, ys * 1.05 - 0.02 * xs + 1.7]).astype(dtype)
        ours = vorn.remap(a, m).astype(int)
        theirs = cv2.remap(a, m.astype(np.float32), None, cv2.INTER_LINEAR).astype(int)
        assert ours.shape == (36, 44, 3)
        assert np.abs(ours - theirs)[2:-2, 2:-2].max() <= 2
    # The identity map gives the picture; NaN gives the border.
    ident = np.dstack(np.meshgrid(np.arange(50.0), np.arange(40.0)))
    for f in vorn.FILTERS:
        np.testing.assert_array_equal(vorn.remap(a, ident, filter=f), a)
    ident[3, 4] = np.nan
    assert (vorn.remap(a, ident, border=(1, 2, 3))[3, 4] == (1, 2, 3)).all()
    with pytest.raises(ValueError, match="float32 or float64"):
        vorn.remap(a, np.zeros((4, 4, 2), np.int32))


def test_point_models_put_each_point_where_it_is_asked():
    a = smooth_rgb(40, 50)
    src = np.array([[5, 5], [40, 6], [42, 30], [6, 33], [22, 17], [30, 25]], float)
    dst = src + [[1, 2], [0, -1], [2, 0], [-1, 1], [3, 3], [-2, 1]]
    for name in ("tps", "mls-affine", "mls-similarity", "mls-rigid", "piecewise", "shepard"):
        model = vorn.fit(src, dst, name)
        assert model.kind == name and model.count == 6
        np.testing.assert_allclose(model.source(dst), src, atol=1e-9, err_msg=name)
        # The map is the model at every pixel centre, to 0.01 px, and the warp uses it.
        m = model.map((50, 40))
        ys, xs = np.mgrid[0:40, 0:50]
        exact = model.source(np.stack([xs.ravel(), ys.ravel()], 1).astype(float)).reshape(40, 50, 2)
        np.testing.assert_allclose(m, exact, atol=0.01, err_msg=name)
        warped = vorn.warp_points(a, src, dst, name, filter="bicubic").astype(int)
        # The same warp, up to the map's float32 rounding (the piecewise warp goes through its
        # triangles, which the map only samples).
        assert np.abs(warped - vorn.remap(a, m, filter="bicubic")).max() <= 1, name
    # The projective model's matrix is warp_perspective's, and its warp the same picture (its
    # map is the model's to 0.01 px).
    p = vorn.fit(src, dst, "projective")
    by_points = vorn.warp_points(a, None, None, p).astype(int)
    assert np.abs(by_points - vorn.warp_perspective(a, p.matrix)).max() <= 1
    np.testing.assert_allclose(p.destination(src[:1]), cv2.perspectiveTransform(src[None, :1], p.matrix)[0])
    # A robust fit leaves out the pair that disagrees.
    bad = src @ np.array([[0.9, 0.1], [-0.1, 1.1]]).T + [3, -2]
    bad[4] += 15
    assert list(vorn.fit(src, bad, "affine", ransac=3).inliers) == [True] * 4 + [False, True]
    for words, call in (("fewer pairs", lambda: vorn.fit(src[:2], dst[:2], "tps")),
                        ("not a point model", lambda: vorn.fit(src, dst, "spline")),
                        ("unknown parameter sigma", lambda: vorn.fit(src, dst, sigma=1)),
                        ("N x 2", lambda: vorn.fit(src.ravel(), dst, "tps"))):
        with pytest.raises(ValueError, match=words):
            call()
    assert vorn.fit(src, dst, "tps", **{"lambda": 5.0}).rms > 0.1  # smoothing leaves the points


def test_undistort_agrees_with_opencv_and_distort_undoes_it():
    a = smooth_rgb(48, 64)
    K = np.array([[60.0, 0, 31.5], [0, 60.0, 23.5], [0, 0, 1]])
    d = np.array([-0.25, 0.06, 0.001, -0.002, 0.0])
    ours = vorn.undistort(a, K, d).astype(int)
    theirs = cv2.undistort(a, K, d).astype(int)
    assert np.abs(ours - theirs)[6:-6, 6:-6].max() <= 2
    back = vorn.distort(vorn.undistort(a, K, d, filter="lanczos"), K, d, filter="lanczos").astype(int)
    assert np.abs(back - a)[10:-10, 10:-10].mean() < 2


# ---- Files and errors


def test_write_and_read_back(tmp_path):
    a = picture(7, 9)
    for name in ("a.bmp", "a.png", "a.tga"):
        vorn.write(tmp_path / name, a)
        np.testing.assert_array_equal(vorn.read(tmp_path / name), a, err_msg=name)
    vorn.write(str(tmp_path / "g.png"), a[..., 0])
    np.testing.assert_array_equal(vorn.read(tmp_path / "g.png"), np.dstack([a[..., 0]] * 3))
    # Transparency comes back as H x W x 4; an opaque RGBA picture as H x W x 3.
    rgba = picture(5, 6, 4)
    vorn.write(tmp_path / "t.png", rgba)
    np.testing.assert_array_equal(vorn.read(tmp_path / "t.png"), rgba)
    rgba[..., 3] = 255
    vorn.write(tmp_path / "o.png", rgba)
    assert vorn.read(tmp_path / "o.png").shape == (5, 6, 3)
    # JPEG at its quality: closer to the picture, and larger, at 95 than at 20.
    smooth_picture = smooth_rgb(64, 64)
    errors, sizes = [], []
    for q in (20, 95):
        vorn.write(tmp_path / "q.jpg", smooth_picture, quality=q)
        errors.append(np.abs(vorn.read(tmp_path / "q.jpg").astype(int) - smooth_picture).mean())
        sizes.append((tmp_path / "q.jpg").stat().st_size)
    assert errors[1] < errors[0] and sizes[1] > sizes[0]


def test_errors_carry_the_librarys_reason(tmp_path):
    a = picture(4, 4)
    (tmp_path / "notes.txt").write_text("no picture")
    cases = [
        (ValueError, "singular", lambda: vorn.warp_perspective(a, np.zeros((3, 3)) + [[0, 0, 0], [0, 0, 0], [0, 0, 1]])),
        (ValueError, "filter 'sinc'", lambda: vorn.warp_perspective(a, np.eye(3), filter="sinc")),
        (ValueError, "edge 'mirror'", lambda: vorn.warp_perspective(a, np.eye(3), edge="mirror")),
        (ValueError, "uint8", lambda: vorn.warp_perspective(a.astype(float), np.eye(3))),
        (ValueError, "H x W", lambda: vorn.warp_perspective(np.zeros((2, 2, 2), np.uint8), np.eye(3))),
        (ValueError, "3 x 3", lambda: vorn.warp_perspective(a, np.eye(4))),
        (ValueError, "finite", lambda: vorn.warp_perspective(a, [[1, 0, np.nan], [0, 1, 0], [0, 0, 1]])),
        (ValueError, "border", lambda: vorn.warp_perspective(a, np.eye(3), border=(300, 0, 0))),
        (ValueError, "dsize", lambda: vorn.warp_perspective(a, np.eye(3), (0, 5))),
        (ValueError, "infinity", lambda: vorn.fit_canvas([[1, 0, 0], [0, 1, 0], [-0.5, 0, 1]], (10, 10))),
        (OSError, "missing.png", lambda: vorn.read(tmp_path / "missing.png")),
        (OSError, "not a picture", lambda: vorn.read(tmp_path / "notes.txt")),
        (OSError, "cannot", lambda: vorn.write(tmp_path / "no" / "such.bmp", a)),
        (ValueError, "not a name of a picture format", lambda: vorn.write(tmp_path / "a.gif", a)),
        (ValueError, "quality", lambda: vorn.write(tmp_path / "a.jpg", a, quality=0)),
    ]
    for kind, words, call in cases:
        with pytest.raises(kind, match=words):
            call()


def test_the_warp_lets_other_threads_run():
    a = picture(1200, 1200, 4)
    M = np.array([[0.98, 0.2, 0.0], [-0.2, 0.98, 0.0], [0.0001, 0.0, 1.0]])
    started, done = threading.Event(), threading.Event()

    def warp():
        started.set()
        vorn.warp_perspective(a, M, filter="lanczos", threads=1)
        done.set()

    t = threading.Thread(target=warp)
    begun = time.perf_counter()
    t.start()
    started.wait()
    count = 0
    while not done.is_set():
        count += 1
    t.join()
    # Holding the lock, the warp would leave this loop a turn or two, not thousands.
    assert count > 1000 or time.perf_counter() - begun < 0.02, count
    # Any count of threads gives the same bytes.
    small = a[:300, :300]
    np.testing.assert_array_equal(vorn.warp_perspective(small, M, filter="lanczos", threads=0),
                                  vorn.warp_perspective(small, M, filter="lanczos", threads=3))


def test_help_reads_well():
    import pydoc

    text = pydoc.render_doc(vorn, renderer=pydoc.plaintext)
    for words in ("H x W x 3", "top row first", "cv2.warpPerspective", "ValueError", "OSError", "GIL"):
        assert words in text
    for name in vorn.__all__:
        if callable(getattr(vorn, name)):
            assert getattr(vorn, name).__doc__, name
            assert name in text
