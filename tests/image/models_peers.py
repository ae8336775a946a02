"""Compares the point models' numbers with the peers that have the same model.

models_peers.py FILE: FILE holds cases written by models_peers_test. Each case is a line
"case NAME TOLERANCE OPTION", then "pair x y X Y" lines, then "probe A B a b" lines: the
probe point (A, B) and what the model gave there (a, b). Exits 0 when every case agrees within
its tolerance, 1 (with the differences) when one does not, 77 when a peer module is missing.
"""
import sys

try:
    import numpy as np
    import cv2
    from scipy.interpolate import RBFInterpolator
    from skimage import transform
except ImportError as missing:
    print("peer module missing:", missing)
    sys.exit(77)

import warnings

warnings.simplefilter("ignore")


def read(path):
    cases = []
    for line in open(path):
        word, *rest = line.split()
        if word == "case":
            cases.append({"name": rest[0], "tol": float(rest[1]), "option": float(rest[2]), "pairs": [], "probes": []})
        else:
            cases[-1]["pairs" if word == "pair" else "probes"].append([float(v) for v in rest])
    return cases


def peer(case):
    """The peer's value at each probe (NaN where it has none), and what is compared."""
    name, option = case["name"], case["option"]
    pairs, probes = np.array(case["pairs"]), np.array(case["probes"])
    src, dst, at = pairs[:, :2], pairs[:, 2:], probes[:, :2]
    if name in ("affine", "similarity", "projective"):
        # The probes are source points; ours is where the fitted model carries them.
        kind = {"affine": transform.AffineTransform, "similarity": transform.SimilarityTransform,
                "projective": transform.ProjectiveTransform}[name]
        t = kind()
        t.estimate(src, dst)
        return t(at)
    if name == "findHomography":
        h, _ = cv2.findHomography(src, dst, 0)
        return cv2.perspectiveTransform(at.reshape(-1, 1, 2), h).reshape(-1, 2)
    if name == "ransac":
        # The probes' first column is the pair's index, the third our inlier flag.
        _, mask = cv2.findHomography(src, dst, cv2.RANSAC, option)
        return np.stack([at[:, 0], mask.ravel()[at[:, 0].astype(int)]], 1)
    if name in ("poly2", "poly3"):
        t = transform.PolynomialTransform()
        t.estimate(dst, src, order=int(name[-1]))
        return t(at)
    if name == "tps":
        return RBFInterpolator(dst, src, kernel="thin_plate_spline", smoothing=option)(at)
    if name == "piecewise":
        t = transform.PiecewiseAffineTransform()
        t.estimate(dst, src)
        out = t(at).astype(float)
        out[(out == -1).all(axis=1)] = np.nan  # outside the hull
        return out
    if name in ("undistort", "distort"):
        # pairs: "fx fy k1 k2" and "cx cy p1 p2" (k3 in option).
        fx, fy, k1, k2 = pairs[0]
        cx, cy, p1, p2 = pairs[1]
        k = np.array([k1, k2, p1, p2, option])
        K = np.array([[fx, 0, cx], [0, fy, cy], [0, 0, 1]])
        if name == "undistort":  # each probe an ideal pixel: where the photo's pixel is
            w, h = int(at[:, 0].max()) + 1, int(at[:, 1].max()) + 1
            mx, my = cv2.initUndistortRectifyMap(K, k, None, K, (w, h), cv2.CV_32FC1)
            ix, iy = at[:, 0].astype(int), at[:, 1].astype(int)
            return np.stack([mx[iy, ix], my[iy, ix]], 1)
        criteria = (cv2.TERM_CRITERIA_COUNT | cv2.TERM_CRITERIA_EPS, 100, 1e-12)
        return cv2.undistortPointsIter(at.reshape(-1, 1, 2), K, k, None, K, criteria).reshape(-1, 2)
    raise ValueError(name)


def main():
    failed = False
    for case in read(sys.argv[1]):
        ours = np.array(case["probes"])[:, 2:]
        theirs = peer(case)
        both = ~np.isnan(theirs).any(axis=1)
        nan_agree = (np.isnan(ours).any(axis=1) == ~both).all()
        diff = np.abs(ours[both] - theirs[both]).max() if both.any() else 0.0
        ok = nan_agree and diff <= case["tol"]
        print(f"{case['name']:>15}: largest difference {diff:.3g} (tolerance {case['tol']:g})"
              + ("" if nan_agree else ", undefined at different probes") + ("" if ok else "  FAILED"))
        failed = failed or not ok
    sys.exit(1 if failed else 0)


main()
