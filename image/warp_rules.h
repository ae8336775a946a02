// The warping engine's shared rules (warp.h): the floating-point rules, the plan of one warp,
// the inverse map of a matrix, the edge rules, the filters' weights and the antialiasing
// footprint. The plain loop (warp.cpp) and the vector kernels (warp_kernels.cpp) both build on
// these and on nothing else of each other, so a test that compares their results compares two
// codes that share only the definitions. Internal to the engine; not installed.
#ifndef VORN_WARP_RULES_H
#define VORN_WARP_RULES_H

#include <cmath>
#include <cstddef>
#include <cstring>

#include "warp.h"

// Every multiply and add stays apart (no fused multiply-add), also when a file of the engine is
// compiled alone with a compiler's default flags: the results are the documented order's. The
// rules hold to the end of each file of the engine that includes this one.
VORN_FP_RULES

#define VORN_WARP_INLINE inline __attribute__((always_inline))

namespace vorn_warp {

//-----------------------------------------------------------------------------
// [SECTION] The plan of one warp, the inverse map and the edge rules
//-----------------------------------------------------------------------------

// Preimages are held within this many pixels of the source, so every index fits a long long.
constexpr double kFar = 1099511627776.0;  // 2^40

struct Plan {
  const unsigned char* src;
  int sw, sh;
  unsigned char* dst;
  int dw, dh;
  double h[3][3];  // the inverse map, h[row][column]
  bool affine;     // h's last row is (0, 0, 1): Z = 1 for every pixel
  WarpFilter filter;
  WarpEdge edge;
  unsigned char border[4];
};

// The preimages of one destination row: (sx[i], sy[i]) in source pixels from the lower-left
// corner, z[i] the homogeneous weight, ok[i] = 0 where the preimage lies at or behind the line
// at infinity or is not finite.
struct RowPositions {
  double* sx;
  double* sy;
  double* z;
  unsigned char* ok;
};

VORN_WARP_INLINE double heldNear(double u) { return u < -kFar ? -kFar : (u > kFar ? kFar : u); }

// The inverse map along destination row j: the terms that do not change along the row.
struct RowMap {
  double h00, h10, h20, h02, h12, h22;
  double x0, y0, z0;  // h01 y, h11 y, h21 y
  double hx, hy;      // half the source's width and height
  double halfWidth;   // half the destination's width
};

VORN_WARP_INLINE RowMap rowMap(const Plan& p, int j) {
  const double y = (j + 0.5) - 0.5 * p.dh;
  RowMap m;
  m.h00 = p.h[0][0];
  m.h10 = p.h[1][0];
  m.h20 = p.h[2][0];
  m.h02 = p.h[0][2];
  m.h12 = p.h[1][2];
  m.h22 = p.h[2][2];
  m.x0 = p.h[0][1] * y;
  m.y0 = p.h[1][1] * y;
  m.z0 = p.h[2][1] * y;
  m.hx = 0.5 * p.sw;
  m.hy = 0.5 * p.sh;
  m.halfWidth = 0.5 * p.dw;
  return m;
}

// The preimages of pixels [i0, i1) of row j. An affine map has Z = (0 x + 0 y) + 1 = 1
// exactly, and X / 1 = X, so its division is left out with no change to any result. The loops
// have no branches, so the compiler can run them on vectors.
VORN_WARP_INLINE void rowPositions(const Plan& p, int j, int i0, int i1, const RowPositions& r) {
  const RowMap m = rowMap(p, j);
  double* sx = r.sx;
  double* sy = r.sy;
  double* zs = r.z;
  unsigned char* oks = r.ok;
  if (p.affine) {
    for (int i = i0; i < i1; i++) {
      const double x = (i + 0.5) - m.halfWidth;
      const double u = m.h00 * x + m.x0 + m.h02 + m.hx;
      const double v = m.h10 * x + m.y0 + m.h12 + m.hy;
      // u - u is 0 for every finite u, NaN for infinities and NaN.
      const bool ok = (u - u == 0.0) & (v - v == 0.0);
      oks[i] = ok;
      sx[i] = ok ? heldNear(u) : 0.0;
      sy[i] = ok ? heldNear(v) : 0.0;
      zs[i] = 1.0;
    }
    return;
  }
  for (int i = i0; i < i1; i++) {
    const double x = (i + 0.5) - m.halfWidth;
    const double X = m.h00 * x + m.x0 + m.h02;
    const double Y = m.h10 * x + m.y0 + m.h12;
    const double Z = m.h20 * x + m.z0 + m.h22;
    const double u = X / Z + m.hx;
    const double v = Y / Z + m.hy;
    const bool ok = (Z > 0.0) & (u - u == 0.0) & (v - v == 0.0);
    oks[i] = ok;
    sx[i] = ok ? heldNear(u) : 0.0;
    sy[i] = ok ? heldNear(v) : 0.0;
    zs[i] = Z;
  }
}

VORN_WARP_INLINE bool inside(const Plan& p, double sx, double sy) {
  return sx >= 0.0 && sx < p.sw && sy >= 0.0 && sy < p.sh;
}

// The source index that index i (of a side of n pixels) takes under the edge rule, or -1 for
// the border colour.
VORN_WARP_INLINE long long edgeIndex(long long i, int n, WarpEdge edge) {
  if (i >= 0 && i < n) return i;
  if (n == 0) return -1;
  switch (edge) {
    case kWarpReplicate:
    case kWarpTransparent:
      return i < 0 ? 0 : n - 1;
    case kWarpReflect: {
      const long long period = 2LL * n;
      long long m = i % period;
      if (m < 0) m += period;
      return m < n ? m : period - 1 - m;
    }
    case kWarpWrap: {
      long long m = i % n;
      if (m < 0) m += n;
      return m;
    }
    case kWarpConstant:
    default:
      return -1;
  }
}

// The first byte of source pixel (i, j) under the edge rule, or the border colour.
VORN_WARP_INLINE const unsigned char* pixelAt(const Plan& p, long long i, long long j) {
  const long long ci = edgeIndex(i, p.sw, p.edge);
  const long long rj = edgeIndex(j, p.sh, p.edge);
  if (ci < 0 || rj < 0) return p.border;
  return p.src + (static_cast<size_t>(rj) * static_cast<size_t>(p.sw) + static_cast<size_t>(ci)) * 4;
}

//-----------------------------------------------------------------------------
// [SECTION] Filter weights
//-----------------------------------------------------------------------------

// sin and cos of y for 0 <= y <= pi/4, as fixed polynomials (Taylor, truncation below
// 1e-15 there) so they give the same bits with every mathematics library. T is a double or
// a vector of them, each lane computed as a double is.
template <typename T>
VORN_WARP_INLINE void sinCosQuarter(const T& y, T* s, T* c) {
  const T y2 = y * y;
  *s = y * (1.0 + y2 * (-1.0 / 6 +
                        y2 * (1.0 / 120 +
                              y2 * (-1.0 / 5040 +
                                    y2 * (1.0 / 362880 +
                                          y2 * (-1.0 / 39916800 + y2 * (1.0 / 6227020800.0 +
                                                                        y2 * (-1.0 / 1307674368000.0))))))));
  *c = 1.0 +
       y2 * (-0.5 + y2 * (1.0 / 24 + y2 * (-1.0 / 720 +
                                           y2 * (1.0 / 40320 + y2 * (-1.0 / 3628800 +
                                                                     y2 * (1.0 / 479001600.0 +
                                                                           y2 * (-1.0 / 87178291200.0)))))));
}

// sin(pi x) for any x with |x| < 2^51, exactly 0 at every integer (warp.cpp).
double sinPi(double x);

// The K weights of a separable filter for the fraction t (0 <= t < 1).
VORN_WARP_INLINE void weights2(double t, double* w) {
  w[0] = 1.0 - t;
  w[1] = t;
}

// T is a double or a vector of them, each lane computed as a double is.
template <typename T>
VORN_WARP_INLINE void weights4(const T& t, T* w) {
  const double a = -0.75;
  const T t1 = t + 1.0;
  const T s = 1.0 - t;
  w[0] = ((a * t1 - 5.0 * a) * t1 + 8.0 * a) * t1 - 4.0 * a;
  w[1] = ((a + 2.0) * t - (a + 3.0)) * t * t + 1.0;
  w[2] = ((a + 2.0) * s - (a + 3.0)) * s * s + 1.0;
  w[3] = 1.0 - w[0] - w[1] - w[2];
}

// Lanczos, a = 4: the tap at distance d = t - m (m = -3 .. 4) weighs sinc(d) sinc(d / 4). As
// sin(pi d) = (-1)^m sin(pi t) is common to all eight and the weights are scaled to sum 1,
// each weighs (-1)^m sin(pi d / 4) / d^2, with sin(pi d / 4) from sin and cos of pi t / 4;
// then all eight are multiplied by 1 / (their sum, added in tap order).
constexpr double kHalfRoot2 = 0.70710678118654752440;
// (-1)^m cos(pi m / 4) and (-1)^m sin(pi m / 4) for m = -3 .. 4, and -m.
constexpr double kLanczosCos[8] = {kHalfRoot2, 0.0, -kHalfRoot2, 1.0, -kHalfRoot2, 0.0, kHalfRoot2, -1.0};
constexpr double kLanczosSin[8] = {kHalfRoot2, -1.0, kHalfRoot2, 0.0, -kHalfRoot2, 1.0, -kHalfRoot2, 0.0};
constexpr double kLanczosMinusM[8] = {3.0, 2.0, 1.0, 0.0, -1.0, -2.0, -3.0, -4.0};
// Below this fraction the preimage is on a pixel centre: that pixel alone (1 / d^2 would
// overflow).
constexpr double kLanczosCentre = 1e-100;

VORN_WARP_INLINE void weights8(double t, double* w) {
  if (t < kLanczosCentre) {
    for (int k = 0; k < 8; k++) w[k] = k == 3 ? 1.0 : 0.0;
    return;
  }
  double s, c;
  sinCosQuarter(t * 0.78539816339744830962, &s, &c);
  for (int k = 0; k < 8; k++) {
    const double d = t + kLanczosMinusM[k];
    w[k] = (s * kLanczosCos[k] - c * kLanczosSin[k]) / (d * d);
  }
  double sum = w[0];
  for (int k = 1; k < 8; k++) sum = sum + w[k];
  const double scale = 1.0 / sum;
  for (int k = 0; k < 8; k++) w[k] = w[k] * scale;
}

// The K weights of bilinear (K = 2), bicubic (4) or Lanczos (8) for the fraction t.
template <int K>
VORN_WARP_INLINE void separableWeights(double t, double* w) {
  if (K == 2) {
    weights2(t, w);
  } else if (K == 4) {
    weights4(t, w);
  } else {
    weights8(t, w);
  }
}

VORN_WARP_INLINE void copyPixel(unsigned char* out, const unsigned char* px) { memcpy(out, px, 4); }

// The pixel the nearest filter takes for a preimage: (floor(sx), floor(sy)) under the edge rule.
VORN_WARP_INLINE const unsigned char* nearestPixel(const Plan& p, double sx, double sy) {
  const long long i = static_cast<long long>(std::floor(sx));
  const long long j = static_cast<long long>(std::floor(sy));
  if (i >= 0 && j >= 0 && i < p.sw && j < p.sh)
    return p.src + (static_cast<size_t>(j) * static_cast<size_t>(p.sw) + static_cast<size_t>(i)) * 4;
  return pixelAt(p, i, j);
}

//-----------------------------------------------------------------------------
// [SECTION] The antialiasing footprint
//-----------------------------------------------------------------------------

// Its kernel: Lanczos with kLobes lobes, sinc(e) sinc(e / kLobes) for |e| < kLobes, tabulated
// at kKernelSteps points per unit; a tap takes the entry nearest its |e| (the kernel moves by
// less than 1e-3 between entries). Entries at whole numbers are exact (1 at 0, 0 elsewhere),
// so a footprint on the source grid interpolates.
constexpr int kLobes = 2;
constexpr int kKernelSteps = 2048;
constexpr int kKernelSize = kLobes * kKernelSteps + 2;
// Where the footprint is stretched, its stretch s (source pixels per destination pixel along
// an axis, at least 1) is taken as 1 + kFootprintGrowth (s - 1): a little more than the
// preimage itself leaves less detail beyond the destination's Nyquist limit to alias, and
// an unstretched footprint stays exactly one source pixel. The growth trades sharpness for
// less aliasing: in bench/warp_quality, 1.1 keeps the photo at or above ImageMagick's PSNR
// on every warp while the zone plate aliases 12 % under 11 (1.15: 8.5, but 0.33 dB under
// ImageMagick on the turned downscale; 1.05: the photo up to 0.47 dB higher, the plate 10.9).
constexpr double kFootprintGrowth = 1.1;
// The footprint's stretch is held to at most this many source pixels per destination pixel
// along any axis, which bounds the work per pixel.
constexpr double kMaxStretch = 16.0;

// The kernel's table, kKernelSize entries (warp.cpp).
const double* kernelTable();

// The table's entry nearest |e| (at most kLobes: the callers hold it there).
VORN_WARP_INLINE double kernelAt(const double* table, double e) {
  // NOLINTNEXTLINE(bugprone-incorrect-roundings): the value is >= 0, where truncating x + 0.5 rounds half up
  return table[static_cast<int>(std::fabs(e) * kKernelSteps + 0.5)];
}

// The filter of one footprint: for a tap at offset d from the preimage, e = P d with
// e0 = t00 dx + t10 dy and e1 = t01 dx + t11 dy, the tap weighing k(e0) k(e1), |e| < kLobes
// along both. A footprint between round and turned (0 < beta < 1) blends two such kernels:
// (1 - beta) times that of t and beta times that of u (the same form). (bx, by) are the half
// extents of the region of both in source pixels. D is a double, or a vector of doubles that
// holds several footprints, one in each lane.
template <typename D>
struct FootprintOf {
  D t00, t01, t10, t11;
  D bx, by;
  D r00, r01;  // 1 / t00 and 1 / t01, for the rows' tap ranges
  D beta;
  D u00, u01, u10, u11, ru00, ru01;
};
typedef FootprintOf<double> Footprint;

// How a footprint's kernel turns with it: with rho = s1 / s2 - 1 (its grown stretches), the
// kernel lies along the source's axes up to rho = kRoundBelow, along the footprint's own axes
// from rho = kTurnedAbove on, and between them is the blend of both, beta rising linearly
// from 0 to 1. Below kRoundBelow rounding alone may turn a footprint's axes (a map of floats,
// an even shrink turned): a kernel there stays put.
constexpr double kRoundBelow = 0.001;
constexpr double kTurnedAbove = 0.05;

// True where x is finite, for a double or each lane of a vector: x - x is 0 for every finite
// x, NaN for infinities and NaN.
template <typename D>
VORN_WARP_INLINE auto finiteOf(const D& x) -> decltype(x < 0.0) {
  // NOLINTNEXTLINE(misc-redundant-expression): x - x is not 0 where x is not finite
  return x - x == 0.0;
}

// The square root and the magnitude of a double, for footprintOf; the vector kernels give it
// their own for their vectors, each lane as these are for a double.
struct ScalarMath {
  static double sqrt(double x) { return std::sqrt(x); }
  static double fabs(double x) { return std::fabs(x); }
};

// The footprint of a pixel whose inverse map has the Jacobian ((j00, j01), (j10, j11)), in
// source pixels per destination pixel: M = J J^T, its eigenvalues raised to at least 1 and
// held to kMaxStretch^2, their roots s grown to 1 + kFootprintGrowth (s - 1); a = 1 / s, and
// e the unit eigenvector of the larger eigenvalue ((1, 0) when they are equal). Along the
// source's axes the kernel is T = a2 I + (a1 - a2) e e^T; along the footprint's own axes P,
// whose rows are a1 e and a2 e' for e' = (-e_y, e_x) (the one nearer the source's x axis
// first, so that a footprint along the source's axes has P diagonal); a turned footprint's
// filter is then the unturned one's, turned.
//
// D is a double (Math = ScalarMath) or a vector of them: every choice is a selection between
// values worked out in every lane, so each lane of a vector gets a double's bits.
template <typename D, typename Math>
VORN_WARP_INLINE FootprintOf<D> footprintOf(const D& j00, const D& j01, const D& j10, const D& j11) {
  const D zero = D{};
  const D one = zero + 1.0;
  const D lmax = zero + kMaxStretch * kMaxStretch;
  const D mp = j00 * j00 + j01 * j01;
  const D mq = j00 * j10 + j01 * j11;
  const D mr = j10 * j10 + j11 * j11;
  const D mean = 0.5 * (mp + mr);
  const D diff = 0.5 * (mp - mr);
  const D root = Math::sqrt(diff * diff + mq * mq);
  D l1 = mean + root;
  D l2 = mean - root;
  const auto finite = finiteOf(l1) & finiteOf(l2);
  l1 = !finite ? lmax : !(l1 >= 1.0) ? one : (l1 > lmax ? lmax : l1);
  l2 = !finite ? lmax : !(l2 >= 1.0) ? one : (l2 > lmax ? lmax : l2);
  const D s1 = 1.0 + kFootprintGrowth * (Math::sqrt(l1) - 1.0);
  const D s2 = 1.0 + kFootprintGrowth * (Math::sqrt(l2) - 1.0);
  const auto axis = finite & (root > 0.0);
  const D ax = diff >= 0.0 ? diff + root : mq;
  const D ay = diff >= 0.0 ? mq : root - diff;
  const D n = Math::sqrt(ax * ax + ay * ay);
  const D ex = axis ? ax / n : one;
  const D ey = axis ? ay / n : zero;
  const D a1 = 1.0 / s1;
  const D a2 = 1.0 / s2;
  const D rho = s1 / s2 - 1.0;
  const D ramp = (rho - kRoundBelow) / (kTurnedAbove - kRoundBelow);
  const D beta = !(rho > kRoundBelow) ? zero : rho >= kTurnedAbove ? one : ramp;
  FootprintOf<D> f;
  // T and its region: the square |e| < kLobes mapped back through T^-1 = s2 I + (s1 - s2) e e^T.
  const D t00 = a2 + (a1 - a2) * ex * ex, t01 = (a1 - a2) * ex * ey, t11 = a2 + (a1 - a2) * ey * ey;
  const D tbx = kLobes * (Math::fabs(s2 + (s1 - s2) * ex * ex) + Math::fabs((s1 - s2) * ex * ey));
  const D tby = kLobes * (Math::fabs(s2 + (s1 - s2) * ey * ey) + Math::fabs((s1 - s2) * ex * ey));
  // P and its region: the rectangle whose corners lie at kLobes (+-s1 e +- s2 e').
  const auto across = Math::fabs(ex) >= Math::fabs(ey);
  const D p00 = across ? a1 * ex : a2 * -ey, p10 = across ? a1 * ey : a2 * ex;
  const D p01 = across ? a2 * -ey : a1 * ex, p11 = across ? a2 * ex : a1 * ey;
  const D pbx = kLobes * (s1 * Math::fabs(ex) + s2 * Math::fabs(ey));
  const D pby = kLobes * (s1 * Math::fabs(ey) + s2 * Math::fabs(ex));
  const auto turned = beta == 1.0;
  f.t00 = turned ? p00 : t00;
  f.t01 = turned ? p01 : t01;
  f.t10 = turned ? p10 : t01;
  f.t11 = turned ? p11 : t11;
  f.bx = turned ? pbx : beta > 0.0 ? (tbx > pbx ? tbx : pbx) : tbx;
  f.by = turned ? pby : beta > 0.0 ? (tby > pby ? tby : pby) : tby;
  f.r00 = 1.0 / f.t00;
  f.r01 = 1.0 / f.t01;
  f.beta = beta;
  f.u00 = p00;
  f.u01 = p01;
  f.u10 = p10;
  f.u11 = p11;
  f.ru00 = 1.0 / p00;
  f.ru01 = 1.0 / p01;
  return f;
}

VORN_WARP_INLINE Footprint footprint(double j00, double j01, double j10, double j11) {
  return footprintOf<double, ScalarMath>(j00, j01, j10, j11);
}

// True for a footprint whose weights blend two kernels.
VORN_WARP_INLINE bool blended(const Footprint& f) { return f.beta > 0.0 && f.beta < 1.0; }

// The Jacobian of the inverse map at a pixel with preimage (sx, sy) and weight z.
VORN_WARP_INLINE Footprint pixelFootprint(const Plan& p, double sx, double sy, double z) {
  const double qx = sx - 0.5 * p.sw;
  const double qy = sy - 0.5 * p.sh;
  return footprint((p.h[0][0] - qx * p.h[2][0]) / z, (p.h[0][1] - qx * p.h[2][1]) / z,
                   (p.h[1][0] - qy * p.h[2][0]) / z, (p.h[1][1] - qy * p.h[2][1]) / z);
}

// A tap's weight is 0 once |e| >= kLobes - 0.5 / kKernelSteps: from there on the nearest
// table entry is the one at kLobes. Rows bound their taps with this edge, less a quarter step,
// so that rounding in e (far below a quarter step) cannot give a left-out tap a weight.
constexpr double kTapEdge = kLobes - 0.25 / kKernelSteps;

// Narrows [lo, hi] to the taps i with a < i < b; a NaN bound narrows nothing on its side, and
// a bound past the other end leaves the range empty, which also keeps the conversions to
// integers in range.
VORN_WARP_INLINE void narrowTaps(double a, double b, long long* lo, long long* hi) {
  const double first = static_cast<double>(*lo);
  const double last = static_cast<double>(*hi);
  if (b <= first || a >= last) {
    *hi = *lo - 1;
    return;
  }
  if (a >= first) *lo = static_cast<long long>(std::floor(a)) + 1;
  if (b <= last) *hi = static_cast<long long>(std::ceil(b)) - 1;
}

// The taps of one row of the footprint, narrowed within [lo, hi]: those with |e0| < kTapEdge
// and |e1| < kTapEdge for e0 = t00 dx + c0, e1 = t01 dx + c1, dx = i - u, where rt = 1 / t.
// Every tap left out weighs exactly 0, and each tap kept is still weighed, so the range
// changes no result, only the work. (The bounds are taken with the reciprocal, a multiply
// per row: that moves them by far less than a quarter step.)
VORN_WARP_INLINE void tapRange(double t, double rt, double c, double u, long long* lo, long long* hi) {
  const double L = kTapEdge;
  if (t == 0.0) {
    if (!(std::fabs(c) < L)) *hi = *lo - 1;  // no tap in this row
    return;
  }
  // Taps with a < i < b (for a NaN bound: every tap).
  narrowTaps(u + (t > 0.0 ? -L - c : L - c) * rt, u + (t > 0.0 ? L - c : -L - c) * rt, lo, hi);
}

// The weights of taps lo .. hi of one footprint row (c0 = t01 dy, c1 = t11 dy): the kernel of
// e0 = t00 dx + c0 times that of e1 = t01 dx + c1, dx = i - u; |e| is held to kLobes, where
// the table holds 0, so taps outside the footprint weigh exactly 0.
VORN_WARP_INLINE double tapWeight(const Footprint& f, const double* table, double dx, double c0, double c1) {
  const double L = kLobes;
  const double a0 = std::fabs(f.t00 * dx + c0);
  const double a1 = std::fabs(f.t01 * dx + c1);
  return kernelAt(table, a0 < L ? a0 : L) * kernelAt(table, a1 < L ? a1 : L);
}

// A blended footprint's tap (0 < beta < 1): (1 - beta) times t's weight plus beta times u's,
// c0, c1 the row's terms of t (t10 dy, t11 dy) and d0, d1 those of u (u10 dy, u11 dy).
VORN_WARP_INLINE double blendedTapWeight(const Footprint& f, const double* table, double dx, double c0,
                                         double c1, double d0, double d1) {
  const double L = kLobes;
  const double a0 = std::fabs(f.u00 * dx + d0);
  const double a1 = std::fabs(f.u01 * dx + d1);
  const double u = kernelAt(table, a0 < L ? a0 : L) * kernelAt(table, a1 < L ? a1 : L);
  return (1.0 - f.beta) * tapWeight(f, table, dx, c0, c1) + f.beta * u;
}

// A blended footprint's taps in one row, narrowed within [lo, hi]: those that either kernel
// can weigh.
VORN_WARP_INLINE void blendedTapRange(const Footprint& f, double u, double dy, long long* lo, long long* hi) {
  long long tl = *lo, th = *hi, ul = *lo, uh = *hi;
  tapRange(f.t00, f.r00, f.t10 * dy, u, &tl, &th);
  tapRange(f.t01, f.r01, f.t11 * dy, u, &tl, &th);
  tapRange(f.u00, f.ru00, f.u10 * dy, u, &ul, &uh);
  tapRange(f.u01, f.ru01, f.u11 * dy, u, &ul, &uh);
  if (tl > th) {
    tl = ul;
    th = uh;
  } else if (ul <= uh) {
    tl = tl < ul ? tl : ul;
    th = th > uh ? th : uh;
  }
  *lo = tl;
  *hi = th;
}

// The widest footprint row: the box half width is at most 1.5 kLobes times the largest grown
// stretch, and a pixel of widening lies on each side.
constexpr double kMaxGrown = 1.0 + kFootprintGrowth * (kMaxStretch - 1.0);
constexpr int kMaxRow = static_cast<int>(3.0 * kLobes * kMaxGrown) + 8;

// The taps a footprint can reach about (u, v) = (sx - 0.5, sy - 0.5): columns ia .. ib and
// rows ja .. jb, those strictly inside its box.
struct TapBox {
  long long ia, ib, ja, jb;
};

VORN_WARP_INLINE TapBox tapBox(const Footprint& f, double u, double v) {
  TapBox b;
  b.ia = static_cast<long long>(std::floor(u - f.bx)) + 1;
  b.ib = static_cast<long long>(std::ceil(u + f.bx)) - 1;
  b.ja = static_cast<long long>(std::floor(v - f.by)) + 1;
  b.jb = static_cast<long long>(std::ceil(v + f.by)) - 1;
  return b;
}

//-----------------------------------------------------------------------------
// [SECTION] Who runs a warp: the plain loop and the kernels
//-----------------------------------------------------------------------------

// The affine map of one triangle from the destination to the source, s = s0 + L (d - d0),
// and the antialiasing footprint of its Jacobian L.
struct TriangleMap {
  double d0x, d0y, s0x, s0y;
  double l00, l01, l10, l11;
  Footprint f;
  long long x[3], y[3];  // the destination vertices in fixed point
  int ja, jb;            // the destination rows it may cover; ja > jb when it is not drawn
};

// A mesh warp's work: the triangles' maps, and for each band of kBandRows destination rows
// the triangles that reach it, in the mesh's order (band b's are list[start[b]] onward, up to
// list[start[b + 1]]). A band is rasterised into `owner`, the triangle that owns each pixel of
// the band's rows from row0 on (-1: none). warp.cpp builds both; the plain loop and the
// kernels each take the preimages from them on their own.
struct MeshPlan {
  const TriangleMap* maps;
  const int* start;
  const int* list;
  const int* owner;
  int row0;
};

// The preimage of destination pixel (i, j)'s centre under the plan's matrix and its
// homogeneous weight z; false where it has none (warp.cpp).
bool matrixPreimage(const Plan& p, int i, int j, double* sx, double* sy, double* z);

// Destination rows [j0, j1) of a matrix warp by the plain loop, one pixel at a time (warp.cpp).
void plainRows(const Plan& p, int j0, int j1);

// Destination rows [j0, j1) of a map warp (warp.h's warpMap) by the plain loop (warp.cpp);
// T is float or double.
template <typename T>
void plainMapRows(const Plan& p, const T* map, int j0, int j1);
// The same for a map in the user frame (warp.h's warpMapUser): destination row j reads the map's
// row p.dh - 1 - j, and its pair (x, y) is the preimage (x + 0.5, userTop(p) - y), worked in
// doubles before anything else looks at it (the finite test, the hold within kFar).
template <typename T>
void plainUserMapRows(const Plan& p, const T* map, int j0, int j1);
inline double userTop(const Plan& p) { return p.sh - 0.5; }

// Threads (WarpOptions::threads, parallel.h). warpThreads: how many to start for the plan's
// destination and filter, asking for `threads`: fewer where there is too little work to repay
// them (`plain`: the work is the plain loop's, slower per pixel than the kernels').
// runRowBands: rows(context, j0, j1) for every band of kBandRows destination rows (the last
// one shorter), on that many threads, the calling thread one of them; rows must compute each
// pixel on its own, so the bytes do not depend on the thread count.
constexpr int kBandRows = 8;
int warpThreads(const Plan& p, int threads, bool plain);
void runRowBands(const Plan& p, int threads, bool plain, void (*rows)(void* context, int j0, int j1),
                 void* context);

// The kernels in use (the image library's variant, kernels.h); at kKernelsPlain the plain
// loop runs.
constexpr int kKernelsPlain = vornkernels::kReference;
int kernelLevel();
// Destination rows [j0, j1) of a map warp with the kernels of `level` (above kKernelsPlain),
// any filter but kWarpAntialias; r is the caller's own room for p.dw preimages.
void kernelMapRows(const Plan& p, int level, const float* map, int j0, int j1, const RowPositions& r);
void kernelMapRows(const Plan& p, int level, const double* map, int j0, int j1, const RowPositions& r);
// The same for a map in the user frame, read as plainUserMapRows reads it.
void kernelUserMapRows(const Plan& p, int level, const float* map, int j0, int j1, const RowPositions& r);
void kernelUserMapRows(const Plan& p, int level, const double* map, int j0, int j1, const RowPositions& r);
// Destination rows [j0, j1) of a mesh warp (inside the band that m.owner holds, from m.row0)
// with the kernels of `level` (above kKernelsPlain), any filter but kWarpAntialias: each
// pixel's preimage from its owner's TriangleMap as the plain loop takes it (sx = s0x +
// (l00 x + l01 y), x and y its centre less d0, held within kFar; none where the owner is -1 or
// a coordinate is NaN); r is the caller's own room for p.dw preimages.
void kernelMeshRows(const Plan& p, const MeshPlan& m, int level, int j0, int j1, const RowPositions& r);
// The antialiasing filter in vector lanes (warp_antialias.cpp), for the kernels of `level`:
// antialiasLanes tells whether there are lanes for it in this build; the others warp
// destination rows [j0, j1) of a map (in the user frame, read as plainUserMapRows reads it,
// where `user`), a mesh (inside the band that m.owner holds) or a matrix and return true, or do nothing and
// return false (no lanes, or no memory for their rows), when the caller is to run the plain loop instead.
bool antialiasLanes(int level);
bool lanesMapRows(const Plan& p, int level, const float* map, bool user, int j0, int j1);
bool lanesMapRows(const Plan& p, int level, const double* map, bool user, int j0, int j1);
bool lanesMeshRows(const Plan& p, const MeshPlan& m, int level, int j0, int j1);
bool lanesMatrixRows(const Plan& p, int level, int j0, int j1);
// One destination pixel with the antialiasing filter, footprint f about the preimage
// (sx, sy) (valid and held within kFar), by the one-pixel kernels of `level` (above
// kKernelsPlain), which take every edge rule and blended footprints (warp_kernels.cpp).
void kernelAntialiasPixel(const Plan& p, int level, const Footprint& f, double sx, double sy,
                          unsigned char* out);
// The destination's tiles for the kernels, numbered band by band from the bottom, each band
// left to right; every pixel is computed on its own, so tiles may run in any order.
int tileCount(const Plan& p);
// Tiles [first, last) of a matrix warp with the kernels of `level` (above kKernelsPlain); r is
// the caller's own room for p.dw preimages.
void kernelTiles(const Plan& p, int level, int first, int last, const RowPositions& r);

}  // namespace vorn_warp

#endif  // VORN_WARP_RULES_H
