// The radial-tangential lens model (see models.h).
#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "models.h"
#include "models_internal.h"
#include "vornvecmat.h"

// Fixed sequences of separately rounded operations (no fused multiply-add): the same maps in
// every build.
VORN_FP_RULES

namespace {

// The distortion in normalised coordinates, and with `jacobian` its 2 x 2 derivative.
void distortNormalised(const LensModel& l, double x, double y, double* xd, double* yd, double* j) {
  const double r2 = x * x + y * y;
  // Horner form of 1 + k1 r^2 + k2 r^4 + k3 r^6.
  const double radial = 1.0 + r2 * (l.k1 + r2 * (l.k2 + r2 * l.k3));
  *xd = x * radial + 2.0 * l.p1 * x * y + l.p2 * (r2 + 2.0 * x * x);
  *yd = y * radial + l.p1 * (r2 + 2.0 * y * y) + 2.0 * l.p2 * x * y;
  // lensDistort wants only the point and passes null; the Newton steps of lensUndistort need the
  // derivative too.
  if (j == nullptr) return;
  // d radial / d r2
  const double dr = l.k1 + r2 * (2.0 * l.k2 + 3.0 * r2 * l.k3);
  // Product and chain rule: radial varies with x through r2, whose x-derivative is 2x, which gives
  // the 2 x^2 dr term.
  j[0] = radial + 2.0 * x * x * dr + 2.0 * l.p1 * y + 6.0 * l.p2 * x;  // d xd / dx
  j[1] = 2.0 * x * y * dr + 2.0 * l.p1 * x + 2.0 * l.p2 * y;           // d xd / dy
  j[2] = 2.0 * x * y * dr + 2.0 * l.p1 * x + 2.0 * l.p2 * y;           // d yd / dx
  j[3] = radial + 2.0 * y * y * dr + 6.0 * l.p1 * y + 2.0 * l.p2 * x;  // d yd / dy
}

}  // namespace

bool lensValid(const LensModel& l) {
  const double v[9] = {l.fx, l.fy, l.cx, l.cy, l.k1, l.k2, l.p1, l.p2, l.k3};
  for (double e : v)
    if (!std::isfinite(e)) return false;
  // Both focal lengths are divisors in the functions below, so zero is refused here; a negative
  // one is accepted.
  return l.fx != 0.0 && l.fy != 0.0;
}

bool lensDistort(const LensModel& l, double u, double v, double* ud, double* vd) {
  if (!lensValid(l) || ud == nullptr || vd == nullptr) return false;
  double xd, yd;
  distortNormalised(l, (u - l.cx) / l.fx, (v - l.cy) / l.fy, &xd, &yd, nullptr);
  const double a = l.fx * xd + l.cx, b = l.fy * yd + l.cy;
  // The results are written only once both are finite, so a failure leaves *ud and *vd as they
  // were.
  if (!std::isfinite(a) || !std::isfinite(b)) return false;
  *ud = a;
  *vd = b;
  return true;
}

bool lensUndistort(const LensModel& l, double ud, double vd, double* u, double* v) {
  if (!lensValid(l) || u == nullptr || v == nullptr) return false;
  const double tx = (ud - l.cx) / l.fx, ty = (vd - l.cy) / l.fy;
  // The tolerance of 1e-9 px, in normalised units.
  const double tol = 1e-9 / std::fmax(std::fabs(l.fx), std::fabs(l.fy));
  // Newton's method, with the distorted point as its first guess. With all coefficients zero the
  // first residual is zero, so the first pass returns.
  double x = tx, y = ty;
  for (int step = 0; step < 50; step++) {
    double xd, yd, j[4];
    distortNormalised(l, x, y, &xd, &yd, j);
    const double rx = xd - tx, ry = yd - ty;
    if (!std::isfinite(rx) || !std::isfinite(ry)) return false;
    if (std::fabs(rx) <= tol && std::fabs(ry) <= tol) {
      *u = l.fx * x + l.cx;
      *v = l.fy * y + l.cy;
      return true;
    }
    const double det = j[0] * j[3] - j[1] * j[2];
    // Written as a negation so that a NaN determinant fails as well.
    if (!(det > 0.0)) return false;  // at or beyond the fold
    // The 2 x 2 system J d = r solved by Cramer's rule; both updates use the residuals taken
    // before x moved.
    x -= (j[3] * rx - j[1] * ry) / det;
    y -= (j[0] * ry - j[2] * rx) / det;
  }
  return false;
}

int lensMap(const LensModel& lens, bool undistort, int srcHeight, int dstWidth, int dstHeight, float* map) {
  if (map == nullptr || srcHeight < 0 || dstWidth < 0 || dstHeight < 0 || !lensValid(lens))
    return kWarpBadArgument;
  for (int j = 0; j < dstHeight; j++)
    for (int i = 0; i < dstWidth; i++) {
      double x, y;
      // Map rows run from the top and Y runs up from the bottom: with dstHeight 480, row 0 has Y =
      // 479.
      const double X = i, Y = dstHeight - 1 - j;
      // The map leads from destination back to source, so removing distortion from a picture takes
      // the distorting function, and the reverse.
      const bool ok = undistort ? lensDistort(lens, X, Y, &x, &y) : lensUndistort(lens, X, Y, &x, &y);
      float* p = map + 2 * (static_cast<size_t>(j) * static_cast<size_t>(dstWidth) + static_cast<size_t>(i));
      // Pixel centres are whole numbers in the lens frame and lie at halves in the map; NAN marks
      // a pixel without a source.
      p[0] = ok ? static_cast<float>(x + 0.5) : NAN;
      p[1] = ok ? static_cast<float>(srcHeight - 0.5 - y) : NAN;
    }
  return kWarpOk;
}

int warpLens(const unsigned char* src, int srcWidth, int srcHeight, unsigned char* dst, int dstWidth,
             int dstHeight, const LensModel& lens, bool undistort, const WarpOptions& options) {
  if (src == nullptr || dst == nullptr || srcWidth < 0 || srcHeight < 0 || dstWidth < 0 || dstHeight < 0 ||
      !lensValid(lens))
    return kWarpBadArgument;
  const size_t pixels = static_cast<size_t>(dstWidth) * static_cast<size_t>(dstHeight);
  // The extra byte keeps the request above zero for an empty destination, where malloc(0) may
  // return null and look like a lack of memory.
  float* map = static_cast<float*>(std::malloc(2 * pixels * sizeof(float) + 1));
  if (map == nullptr) return kWarpNoMemory;
  int code = lensMap(lens, undistort, srcHeight, dstWidth, dstHeight, map);
  if (code == kWarpOk) code = warpMap(src, srcWidth, srcHeight, dst, dstWidth, dstHeight, map, options);
  std::free(map);
  return code;
}
