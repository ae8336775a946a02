"""warp-bmp --points FILE --model piecewise as a scikit-image program, for timing the two whole
processes side by side: read a 24-bit BMP (through OpenCV) and a points file (x y X Y a line),
warp the picture with scikit-image's piecewise-affine transform bilinearly, write a BMP.

piecewise_peer.py IN.bmp POINTS OUT.bmp
"""
import sys
import warnings

import cv2
import numpy as np
from skimage import transform

warnings.simplefilter("ignore")
picture = cv2.imread(sys.argv[1], cv2.IMREAD_COLOR)
pairs = np.loadtxt(sys.argv[2], ndmin=2)
t = transform.PiecewiseAffineTransform()
t.estimate(pairs[:, 2:], pairs[:, :2])  # destination -> source: the map warp() takes
out = transform.warp(picture, t, order=1, preserve_range=True)
cv2.imwrite(sys.argv[3], out.astype(np.uint8))
