// Picture warping (warp.h): the inverse map, the edge rules, the filters and their kernels.
//
// INDEX
//  [SECTION] Floating-point rules and kernel flavours
//  [SECTION] The inverse map and the edge rules
//  [SECTION] Filter weights
//  [SECTION] Sampling, one destination row at a time
//  [SECTION] Kernel dispatch and the entry points

// The library reports misuse through assert(); keep it on whatever the build type.
#undef NDEBUG
#include "warp.h"

#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

//-----------------------------------------------------------------------------
// [SECTION] Floating-point rules and kernel flavours
//-----------------------------------------------------------------------------

// Every multiply and add stays apart (no fused multiply-add), also when this file is
// compiled alone with a compiler's default flags: the results are the documented order's.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

// The four-double vectors only pass between inlined helpers of this file, never across an ABI.
#pragma GCC diagnostic ignored "-Wpsabi"

#define VORN_WARP_INLINE inline __attribute__((always_inline))

#if !defined(VORN_NO_SIMD) && (defined(__GNUC__) || defined(__clang__))
#define VORN_WARP_VECTOR 1
#if defined(__x86_64__) || defined(__i386__)
#define VORN_WARP_AVX2 1
#endif
#endif

namespace {

// The four channels of one pixel in doubles, one at a time: the plain loop, which defines
// what every other flavour computes.
struct Plain4 {
  double c[4];
};
VORN_WARP_INLINE Plain4 operator+(const Plain4& a, const Plain4& b) {
  Plain4 r;
  for (int k = 0; k < 4; k++) r.c[k] = a.c[k] + b.c[k];
  return r;
}
VORN_WARP_INLINE Plain4 operator*(const Plain4& a, double w) {
  Plain4 r;
  for (int k = 0; k < 4; k++) r.c[k] = a.c[k] * w;
  return r;
}
VORN_WARP_INLINE Plain4 load4(const Plain4*, const unsigned char* p) {
  Plain4 r;
  for (int k = 0; k < 4; k++) r.c[k] = p[k];
  return r;
}
VORN_WARP_INLINE Plain4 zero4(const Plain4*) { return Plain4{{0.0, 0.0, 0.0, 0.0}}; }
// Rounds half up and holds to 0 .. 255: floor(v + 0.5) is trunc(v + 0.5) once v + 0.5 >= 0.
VORN_WARP_INLINE void store4(unsigned char* p, const Plain4& v) {
  for (int k = 0; k < 4; k++) {
    double r = v.c[k] + 0.5;
    r = r < 0.0 ? 0.0 : r;
    r = r > 255.0 ? 255.0 : r;
    p[k] = static_cast<unsigned char>(static_cast<int>(r));
  }
}

#if defined(VORN_WARP_VECTOR)
// The same four channels side by side in one vector (two halves under SSE2): every lane sees
// the plain loop's operations in the same order.
typedef double Vec4d __attribute__((vector_size(32)));
typedef int Vec4i __attribute__((vector_size(16)));
typedef unsigned char Vec4b __attribute__((vector_size(4)));
VORN_WARP_INLINE Vec4d load4(const Vec4d*, const unsigned char* p) {
  Vec4b b;
  memcpy(&b, p, sizeof b);
  return __builtin_convertvector(b, Vec4d);
}
VORN_WARP_INLINE Vec4d zero4(const Vec4d*) { return Vec4d{}; }
VORN_WARP_INLINE void store4(unsigned char* p, const Vec4d& v) {
  Vec4d r = v + 0.5;
  r = r < 0.0 ? Vec4d{} : r;
  const Vec4d top = 255.0 - Vec4d{};
  r = r > 255.0 ? top : r;
  const Vec4b b = __builtin_convertvector(__builtin_convertvector(r, Vec4i), Vec4b);
  memcpy(p, &b, sizeof b);
}
#endif

//-----------------------------------------------------------------------------
// [SECTION] The inverse map and the edge rules
//-----------------------------------------------------------------------------

// Preimages are held within this many pixels of the source, so every index fits a long long.
constexpr double kFar = 1099511627776.0;  // 2^40

struct Plan {
  const unsigned char* src;
  int sw, sh;
  unsigned char* dst;
  int dw, dh;
  double h[3][3];  // the inverse map, h[row][column]
  WarpFilter filter;
  WarpEdge edge;
  unsigned char border[4];
};

// The preimage (sx, sy) of destination pixel (i, j), in source pixels from the lower-left
// corner; false when it lies at or behind the line at infinity or is not finite.
VORN_WARP_INLINE bool preimage(const Plan& p, int i, int j, double* sx, double* sy, double* z) {
  const double x = (i + 0.5) - 0.5 * p.dw;
  const double y = (j + 0.5) - 0.5 * p.dh;
  const double X = p.h[0][0] * x + p.h[0][1] * y + p.h[0][2];
  const double Y = p.h[1][0] * x + p.h[1][1] * y + p.h[1][2];
  const double Z = p.h[2][0] * x + p.h[2][1] * y + p.h[2][2];
  if (!(Z > 0.0)) return false;
  const double u = X / Z + 0.5 * p.sw;
  const double v = Y / Z + 0.5 * p.sh;
  if (!std::isfinite(u) || !std::isfinite(v)) return false;
  *sx = u < -kFar ? -kFar : (u > kFar ? kFar : u);
  *sy = v < -kFar ? -kFar : (v > kFar ? kFar : v);
  *z = Z;
  return true;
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
// 1e-15 there) so they give the same bits with every mathematics library.
VORN_WARP_INLINE void sinCosQuarter(double y, double* s, double* c) {
  const double y2 = y * y;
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

// The K weights of a separable filter for the fraction t (0 <= t < 1).
VORN_WARP_INLINE void weights2(double t, double* w) {
  w[0] = 1.0 - t;
  w[1] = t;
}

VORN_WARP_INLINE void weights4(double t, double* w) {
  const double a = -0.75;
  const double t1 = t + 1.0;
  const double s = 1.0 - t;
  w[0] = ((a * t1 - 5.0 * a) * t1 + 8.0 * a) * t1 - 4.0 * a;
  w[1] = ((a + 2.0) * t - (a + 3.0)) * t * t + 1.0;
  w[2] = ((a + 2.0) * s - (a + 3.0)) * s * s + 1.0;
  w[3] = 1.0 - w[0] - w[1] - w[2];
}

// Lanczos, a = 4: the tap at distance d = t - m (m = -3 .. 4) weighs sinc(d) sinc(d / 4). As
// sin(pi d) = (-1)^m sin(pi t) is common to all eight and the weights are divided by their
// sum, each weighs (-1)^m sin(pi d / 4) / d^2, with sin(pi d / 4) from sin and cos of pi t / 4.
VORN_WARP_INLINE void weights8(double t, double* w) {
  if (t < 1e-100) {  // on a pixel centre: that pixel alone (1 / d^2 would overflow)
    for (int k = 0; k < 8; k++) w[k] = k == 3 ? 1.0 : 0.0;
    return;
  }
  static const double kHalfRoot2 = 0.70710678118654752440;
  // cos and sin of pi m / 4, and (-1)^m, for m = -3 .. 4.
  static const double kCos[8] = {-kHalfRoot2, 0.0, kHalfRoot2, 1.0, kHalfRoot2, 0.0, -kHalfRoot2, -1.0};
  static const double kSin[8] = {-kHalfRoot2, -1.0, -kHalfRoot2, 0.0, kHalfRoot2, 1.0, kHalfRoot2, 0.0};
  static const double kSign[8] = {-1.0, 1.0, -1.0, 1.0, -1.0, 1.0, -1.0, 1.0};
  double s, c;
  sinCosQuarter(t * 0.78539816339744830962, &s, &c);
  double sum = 0.0;
  for (int k = 0; k < 8; k++) {
    const double d = t - (k - 3);
    w[k] = kSign[k] * (s * kCos[k] - c * kSin[k]) / (d * d);
    sum = sum + w[k];
  }
  for (int k = 0; k < 8; k++) w[k] = w[k] / sum;
}

//-----------------------------------------------------------------------------
// [SECTION] Sampling, one destination row at a time
//-----------------------------------------------------------------------------

template <typename V>
VORN_WARP_INLINE void sampleNearest(const Plan& p, double sx, double sy, unsigned char* out) {
  const unsigned char* px =
      pixelAt(p, static_cast<long long>(std::floor(sx)), static_cast<long long>(std::floor(sy)));
  memcpy(out, px, 4);
}

// A separable filter of K x K taps about (sx - 0.5, sy - 0.5).
template <typename V, int K>
VORN_WARP_INLINE void sampleSeparable(const Plan& p, double sx, double sy, unsigned char* out) {
  const V* tag = nullptr;
  const double u = sx - 0.5;
  const double v = sy - 0.5;
  const double fu = std::floor(u);
  const double fv = std::floor(v);
  double wx[K], wy[K];
  if (K == 2) {
    weights2(u - fu, wx);
    weights2(v - fv, wy);
  } else if (K == 4) {
    weights4(u - fu, wx);
    weights4(v - fv, wy);
  } else {
    weights8(u - fu, wx);
    weights8(v - fv, wy);
  }
  const long long i0 = static_cast<long long>(fu) - (K / 2 - 1);
  const long long j0 = static_cast<long long>(fv) - (K / 2 - 1);
  V acc = zero4(tag);
  if (i0 >= 0 && j0 >= 0 && i0 + K <= p.sw && j0 + K <= p.sh) {
    // Every tap inside: the edge rule would change nothing.
    const size_t stride = static_cast<size_t>(p.sw) * 4;
    const unsigned char* row = p.src + static_cast<size_t>(j0) * stride + static_cast<size_t>(i0) * 4;
    for (int r = 0; r < K; r++, row += stride) {
      V h = load4(tag, row) * wx[0];
      for (int k = 1; k < K; k++) h = h + load4(tag, row + static_cast<ptrdiff_t>(4) * k) * wx[k];
      acc = r == 0 ? h * wy[0] : acc + h * wy[r];
    }
  } else {
    for (int r = 0; r < K; r++) {
      V h = load4(tag, pixelAt(p, i0, j0 + r)) * wx[0];
      for (int k = 1; k < K; k++) h = h + load4(tag, pixelAt(p, i0 + k, j0 + r)) * wx[k];
      acc = r == 0 ? h * wy[0] : acc + h * wy[r];
    }
  }
  store4(out, acc);
}

// The antialiasing filter's cubic, k(x) = inner(|x|) for |x| < 1, outer(|x|) for |x| < 2.
struct Cubic {
  double i3, i2, i0;      // inner: i3 x^3 + i2 x^2 + i0
  double o3, o2, o1, o0;  // outer: o3 x^3 + o2 x^2 + o1 x + o0
};

// The cubic with parameters (b, c): (b, c) = (0, 0.5) is the interpolating cubic convolution
// kernel with a = -0.5.
VORN_WARP_INLINE Cubic cubicBC(double b, double c) {
  Cubic k;
  k.i3 = (12.0 - 9.0 * b - 6.0 * c) / 6.0;
  k.i2 = (-18.0 + 12.0 * b + 6.0 * c) / 6.0;
  k.i0 = (6.0 - 2.0 * b) / 6.0;
  k.o3 = (-b - 6.0 * c) / 6.0;
  k.o2 = (6.0 * b + 30.0 * c) / 6.0;
  k.o1 = (-12.0 * b - 48.0 * c) / 6.0;
  k.o0 = (8.0 * b + 24.0 * c) / 6.0;
  return k;
}

VORN_WARP_INLINE double cubicAt(const Cubic& k, double x) {
  const double a = std::fabs(x);
  if (a < 1.0) return (k.i3 * a + k.i2) * a * a + k.i0;
  if (a < 2.0) return ((k.o3 * a + k.o2) * a + k.o1) * a + k.o0;
  return 0.0;
}

// The footprint's stretch is held to at most this many source pixels per destination pixel
// along any axis, which bounds the work per pixel (kMaxStretch^2 * 16 taps).
constexpr double kMaxStretch = 16.0;
// The stretch from which the kernel is the smooth cubic alone, and that cubic's parameters.
constexpr double kSmoothFrom = 2.0;
constexpr double kSmoothB = 1.0 / 3.0;
constexpr double kSmoothC = 1.0 / 3.0;

template <typename V>
VORN_WARP_INLINE void sampleAntialias(const Plan& p, double sx, double sy, double z, unsigned char* out) {
  const V* tag = nullptr;
  // The Jacobian of the inverse map at this pixel, source pixels per destination pixel.
  const double qx = sx - 0.5 * p.sw;
  const double qy = sy - 0.5 * p.sh;
  const double j00 = (p.h[0][0] - qx * p.h[2][0]) / z;
  const double j01 = (p.h[0][1] - qx * p.h[2][1]) / z;
  const double j10 = (p.h[1][0] - qy * p.h[2][0]) / z;
  const double j11 = (p.h[1][1] - qy * p.h[2][1]) / z;
  // The footprint matrix J J^T, its eigenvalues raised to at least 1 (and held to the
  // largest stretch), and its inverse square root T = a2 I + (a1 - a2) e e^T for the unit
  // eigenvector e of the larger eigenvalue.
  const double mp = j00 * j00 + j01 * j01;
  const double mq = j00 * j10 + j01 * j11;
  const double mr = j10 * j10 + j11 * j11;
  const double mean = 0.5 * (mp + mr);
  const double diff = 0.5 * (mp - mr);
  const double root = std::sqrt(diff * diff + mq * mq);
  double l1 = mean + root;
  double l2 = mean - root;
  const double lmax = kMaxStretch * kMaxStretch;
  const bool finite = std::isfinite(l1) && std::isfinite(l2);
  l1 = !finite ? lmax : !(l1 >= 1.0) ? 1.0 : (l1 > lmax ? lmax : l1);
  l2 = !finite ? lmax : !(l2 >= 1.0) ? 1.0 : (l2 > lmax ? lmax : l2);
  const double s1 = std::sqrt(l1);
  const double s2 = std::sqrt(l2);
  double ex = 1.0, ey = 0.0;
  if (finite && root > 0.0) {
    const double ax = diff >= 0.0 ? diff + root : mq;
    const double ay = diff >= 0.0 ? mq : root - diff;
    const double n = std::sqrt(ax * ax + ay * ay);
    ex = ax / n;
    ey = ay / n;
  }
  const double a1 = 1.0 / s1;
  const double a2 = 1.0 / s2;
  const double t00 = a2 + (a1 - a2) * ex * ex;
  const double t01 = (a1 - a2) * ex * ey;
  const double t11 = a2 + (a1 - a2) * ey * ey;
  // The taps' box: the square |e| < 2 mapped back through T^-1 = s2 I + (s1 - s2) e e^T.
  const double bx = 2.0 * (std::fabs(s2 + (s1 - s2) * ex * ex) + std::fabs((s1 - s2) * ex * ey));
  const double by = 2.0 * (std::fabs(s2 + (s1 - s2) * ey * ey) + std::fabs((s1 - s2) * ex * ey));
  // The kernel's shape moves from the sharp cubic at no shrink to the smooth one.
  double blend = (s1 - 1.0) / (kSmoothFrom - 1.0);
  blend = blend > 1.0 ? 1.0 : blend;
  const Cubic k = cubicBC(blend * kSmoothB, 0.5 + blend * (kSmoothC - 0.5));

  const double u = sx - 0.5;
  const double v = sy - 0.5;
  const long long ia = static_cast<long long>(std::floor(u - bx)) + 1;
  const long long ib = static_cast<long long>(std::ceil(u + bx)) - 1;
  const long long ja = static_cast<long long>(std::floor(v - by)) + 1;
  const long long jb = static_cast<long long>(std::ceil(v + by)) - 1;
  V acc = zero4(tag);
  double wsum = 0.0;
  for (long long j = ja; j <= jb; j++) {
    const double dy = static_cast<double>(j) - v;
    for (long long i = ia; i <= ib; i++) {
      const double dx = static_cast<double>(i) - u;
      const double e0 = t00 * dx + t01 * dy;
      const double e1 = t01 * dx + t11 * dy;
      if (!(std::fabs(e0) < 2.0 && std::fabs(e1) < 2.0)) continue;
      const double w = cubicAt(k, e0) * cubicAt(k, e1);
      acc = acc + load4(tag, pixelAt(p, i, j)) * w;
      wsum = wsum + w;
    }
  }
  if (!(wsum > 0.0)) {  // no weight at all (cannot happen for a finite footprint): nearest
    sampleNearest<V>(p, sx, sy, out);
    return;
  }
  store4(out, acc * (1.0 / wsum));
}

// Destination rows [j0, j1) of the plan, with the four channels carried in V.
template <typename V>
VORN_WARP_INLINE void warpRowsBody(const Plan& p) {
  for (int j = 0; j < p.dh; j++) {
    unsigned char* out = p.dst + static_cast<size_t>(j) * static_cast<size_t>(p.dw) * 4;
    for (int i = 0; i < p.dw; i++, out += 4) {
      double sx, sy, z;
      if (!preimage(p, i, j, &sx, &sy, &z)) {
        if (p.edge != kWarpTransparent) memcpy(out, p.border, 4);
        continue;
      }
      if (p.edge == kWarpTransparent && !inside(p, sx, sy)) continue;
      switch (p.filter) {
        case kWarpNearest:
          sampleNearest<V>(p, sx, sy, out);
          break;
        case kWarpBilinear:
          sampleSeparable<V, 2>(p, sx, sy, out);
          break;
        case kWarpBicubic:
          sampleSeparable<V, 4>(p, sx, sy, out);
          break;
        case kWarpLanczos:
          sampleSeparable<V, 8>(p, sx, sy, out);
          break;
        case kWarpAntialias:
        default:
          sampleAntialias<V>(p, sx, sy, z, out);
          break;
      }
    }
  }
}

//-----------------------------------------------------------------------------
// [SECTION] Kernel dispatch and the entry points
//-----------------------------------------------------------------------------

enum Kernels { kPlain = 0, kVector = 1, kAvx2 = 2 };
const char* const kKernelNames[] = {"plain", "vector", "avx2"};

void warpRowsPlain(const Plan& p) { warpRowsBody<Plain4>(p); }
#if defined(VORN_WARP_VECTOR)
void warpRowsVector(const Plan& p) { warpRowsBody<Vec4d>(p); }
#endif
#if defined(VORN_WARP_AVX2)
__attribute__((target("avx2"))) void warpRowsAvx2(const Plan& p) { warpRowsBody<Vec4d>(p); }
#endif

bool kernelsAvailable(int level) {
  switch (level) {
    case kPlain:
#if defined(VORN_WARP_VECTOR)
    case kVector:
#endif
      return true;
#if defined(VORN_WARP_AVX2)
    case kAvx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
#endif
    default:
      return false;
  }
}

int gKernels = -1;  // chosen on first use

int kernelLevel() {
  if (gKernels < 0) gKernels = kernelsAvailable(kAvx2) ? kAvx2 : kernelsAvailable(kVector) ? kVector : kPlain;
  return gKernels;
}

void warpRows(const Plan& p) {
  switch (kernelLevel()) {
#if defined(VORN_WARP_AVX2)
    case kAvx2:
      warpRowsAvx2(p);
      return;
#endif
#if defined(VORN_WARP_VECTOR)
    case kVector:
      warpRowsVector(p);
      return;
#endif
    default:
      warpRowsPlain(p);
      return;
  }
}

bool finiteMatrix(const Mat3& f) {
  for (int c = 0; c < 3; c++)
    for (int r = 0; r < 3; r++)
      if (!std::isfinite(f.m[c][r])) return false;
  return true;
}

// h = adj(f) / det(f), row-major; false when det is 0 or the inverse is not finite.
bool inverseMap(const Mat3& f, double h[3][3]) {
  // a[r][c]: row r, column c (Mat3 stores m[column][row]).
  double a[3][3];
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) a[r][c] = f.m[c][r];
  // Cofactors C(r, c).
  double cof[3][3];
  cof[0][0] = a[1][1] * a[2][2] - a[1][2] * a[2][1];
  cof[0][1] = -(a[1][0] * a[2][2] - a[1][2] * a[2][0]);
  cof[0][2] = a[1][0] * a[2][1] - a[1][1] * a[2][0];
  cof[1][0] = -(a[0][1] * a[2][2] - a[0][2] * a[2][1]);
  cof[1][1] = a[0][0] * a[2][2] - a[0][2] * a[2][0];
  cof[1][2] = -(a[0][0] * a[2][1] - a[0][1] * a[2][0]);
  cof[2][0] = a[0][1] * a[1][2] - a[0][2] * a[1][1];
  cof[2][1] = -(a[0][0] * a[1][2] - a[0][2] * a[1][0]);
  cof[2][2] = a[0][0] * a[1][1] - a[0][1] * a[1][0];
  const double det = a[0][0] * cof[0][0] + a[0][1] * cof[0][1] + a[0][2] * cof[0][2];
  if (det == 0.0 || !std::isfinite(det)) return false;
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) {
      h[r][c] = cof[c][r] / det;  // the adjugate is the transposed cofactor matrix
      if (!std::isfinite(h[r][c])) return false;
    }
  return true;
}

}  // namespace

const char* warpKernels() { return kKernelNames[kernelLevel()]; }

bool warpUseKernels(const char* name) {
  if (name == nullptr) return false;
  for (int level = 0; level < 3; level++)
    if (strcmp(name, kKernelNames[level]) == 0 && kernelsAvailable(level)) {
      gKernels = level;
      return true;
    }
  return false;
}

int warpPicture(const unsigned char* src, int srcWidth, int srcHeight, unsigned char* dst, int dstWidth,
                int dstHeight, const Mat3& forward, const WarpOptions& options) {
  if (src == nullptr || dst == nullptr || srcWidth < 0 || srcHeight < 0 || dstWidth < 0 || dstHeight < 0)
    return kWarpBadArgument;
  if (options.filter < kWarpNearest || options.filter > kWarpAntialias) return kWarpBadArgument;
  if (options.edge < kWarpConstant || options.edge > kWarpTransparent) return kWarpBadArgument;
  if (!finiteMatrix(forward)) return kWarpBadArgument;
  Plan p;
  if (!inverseMap(forward, p.h)) return kWarpSingular;
  p.src = src;
  p.sw = srcWidth;
  p.sh = srcHeight;
  p.dst = dst;
  p.dw = dstWidth;
  p.dh = dstHeight;
  p.filter = options.filter;
  p.edge = options.edge;
  memcpy(p.border, options.border, 4);
  unsigned char* copy = nullptr;
  if (src == dst) {
    const size_t bytes = static_cast<size_t>(srcWidth) * static_cast<size_t>(srcHeight) * 4;
    copy = static_cast<unsigned char*>(malloc(bytes + 1));
    if (copy == nullptr) return kWarpNoMemory;
    memcpy(copy, src, bytes);
    p.src = copy;
  }
  warpRows(p);
  free(copy);
  return kWarpOk;
}

bool warpBounds(const Mat3& forward, int srcWidth, int srcHeight, double* xmin, double* ymin, double* xmax,
                double* ymax) {
  const double hx = 0.5 * srcWidth;
  const double hy = 0.5 * srcHeight;
  const double cx[4] = {-hx, hx, -hx, hx};
  const double cy[4] = {-hy, -hy, hy, hy};
  double lo[2] = {0.0, 0.0}, hi[2] = {0.0, 0.0};
  for (int k = 0; k < 4; k++) {
    const double X = forward.m[0][0] * cx[k] + forward.m[1][0] * cy[k] + forward.m[2][0];
    const double Y = forward.m[0][1] * cx[k] + forward.m[1][1] * cy[k] + forward.m[2][1];
    const double Z = forward.m[0][2] * cx[k] + forward.m[1][2] * cy[k] + forward.m[2][2];
    if (!(Z > 0.0)) return false;
    const double x = X / Z;
    const double y = Y / Z;
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    if (k == 0 || x < lo[0]) lo[0] = x;
    if (k == 0 || x > hi[0]) hi[0] = x;
    if (k == 0 || y < lo[1]) lo[1] = y;
    if (k == 0 || y > hi[1]) hi[1] = y;
  }
  *xmin = lo[0];
  *ymin = lo[1];
  *xmax = hi[0];
  *ymax = hi[1];
  return true;
}
