// Warping pictures through 3 x 3 homogeneous transforms, and fitting such transforms to points.
#ifndef VORN_WARP_H
#define VORN_WARP_H

#include "vornvecmat.h"

enum WarpFilter { kWarpNearest, kWarpBilinear, kWarpBicubic, kWarpLanczos, kWarpAntialias };
enum WarpEdge { kWarpConstant, kWarpReplicate, kWarpReflect, kWarpWrap, kWarpTransparent };
struct WarpOptions {
  WarpFilter filter = kWarpBilinear;
  WarpEdge edge = kWarpConstant;
  unsigned char border[4] = {0, 0, 0, 255};  // RGBA, for kWarpConstant
};
constexpr int kWarpOk = 0;
constexpr int kWarpBadArgument = -1;  // a null buffer, a negative size, an unknown filter or edge
constexpr int kWarpSingular = -2;     // the warp has no inverse
constexpr int kWarpNoMemory = -4;     // no memory for a temporary
// Warps src (srcWidth x srcHeight RGBA, bottom row first) into dst (dstWidth x dstHeight), through `forward`,
// which maps homogeneous pixel coordinates of the source (origin at the source's centre, x right, y up, one
// unit per pixel, pixel centres at half-integers when a side is even) to those of the destination (origin at
// the destination's centre). dst may be src (then a temporary is used). Every destination pixel is computed
// from the inverse map of its centre.
int warpPicture(const unsigned char* src, int srcWidth, int srcHeight, unsigned char* dst, int dstWidth,
                int dstHeight, const Mat3& forward, const WarpOptions& options);
// The bounding box of the source rectangle after `forward`, in destination coordinates (about the origin);
// false when the picture crosses the line at infinity (some point maps to w <= 0), leaving the outputs alone.
bool warpBounds(const Mat3& forward, int srcWidth, int srcHeight, double* xmin, double* ymin, double* xmax,
                double* ymax);

// ---- Fitting a homography to point pairs

// The homography h that carries the n points `from` onto the n points `to`: both arrays hold
// n pairs x0, y0, x1, y1, ... in any one frame each, and h maps (x, y, 1) to (u', v', w') with
// (u'/w', v'/w') as close to the matching `to` point as it can be. n >= 4 is needed: four pairs
// in general position fix h exactly, more are fitted in the least-squares sense.
//
// Both point sets are first normalised (moved so their centroid is the origin and scaled so
// their mean distance from it is sqrt 2), which keeps the linear system well conditioned at any
// scale; the direct linear transform of the normalised pairs is then solved by Matrx::svd (the
// right singular vector of the smallest singular value). With `refine` and n > 4 that solution
// is the start of a Levenberg-Marquardt minimisation of the reprojection error, the sum over the
// pairs of |h(from) - to|^2 measured in the `to` frame; the refined h is kept only where it
// lowers that sum, so refining never makes a fit worse. With four pairs the fit is exact and
// `refine` changes nothing.
//
// h is scaled so that h(2, 2) = 1 unless that element is zero up to rounding (below 1e-12 of
// the largest), in which case the element of largest magnitude is made 1. Returns false, leaving h as it
// was, when n < 4 or a pointer is null, when a coordinate is not finite, when all the points of
// a set coincide, when the pairs do not fix one homography (for example three of four points on
// a line: the two smallest singular values are both zero, to 1e-10 of the largest), or when the
// fitted h is singular (no invertible map carries the points so: for example the `to` points of
// four pairs on one line) or not finite.
bool fitHomography(const double* from, const double* to, int n, Mat3& h, bool refine);

#endif  // VORN_WARP_H
