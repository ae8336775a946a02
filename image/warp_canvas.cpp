// warpFitCanvas and warpResultText (warp.h): the canvas that holds a warped picture, and
// the words for the warp's result codes.

// No floating-point pragma is needed here: no product here meets an addition it could fuse
// with (the shift is -0.5 times a sum), and Mat3::mul carries its own rules in the header.
#include <climits>
#include <cmath>

#include "vornvecmat.h"
#include "warp.h"

int warpFitCanvas(const Mat3& forward, int srcWidth, int srcHeight, int* dstWidth, int* dstHeight,
                  Mat3* fitted) {
  if (srcWidth < 0 || srcHeight < 0 || dstWidth == nullptr || dstHeight == nullptr || fitted == nullptr)
    return kWarpBadArgument;
  double xmin, ymin, xmax, ymax;
  if (!warpBounds(forward, srcWidth, srcHeight, &xmin, &ymin, &xmax, &ymax)) return kWarpUnbounded;
  const double w = std::fmax(std::ceil(xmax - xmin - 1e-6), 1.0);
  const double h = std::fmax(std::ceil(ymax - ymin - 1e-6), 1.0);
  if (!(w <= INT_MAX && h <= INT_MAX && w <= INT_MAX / 4 / h)) return kWarpTooLarge;
  Mat3 shift;
  shift.identity();
  shift.m[2][0] = -0.5 * (xmin + xmax);
  shift.m[2][1] = -0.5 * (ymin + ymax);
  fitted->mul(shift, forward);  // mul builds its product in a temporary: fitted may be forward
  *dstWidth = static_cast<int>(w);
  *dstHeight = static_cast<int>(h);
  return kWarpOk;
}

const char* warpResultText(int code) {
  switch (code) {
    case kWarpOk:
      return "done";
    case kWarpBadArgument:
      return "a bad argument (a null buffer, a negative size, an unknown filter or edge, or a number that is "
             "not finite)";
    case kWarpSingular:
      return "the warp is singular: it has no inverse to pull pixels back through";
    case kWarpUnbounded:
      return "the warped picture reaches the line at infinity: no canvas holds it";
    case kWarpNoMemory:
      return "no memory for the warp";
    case kWarpTooLarge:
      return "the canvas would be larger than a picture may be (at most INT_MAX bytes of RGBA)";
    default:
      return "failed (unknown result code)";
  }
}
