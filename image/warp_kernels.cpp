// The warping engine's vector kernels (warp.h): the four channels of a pixel side by side in
// one vector, AVX2 and AVX-512 kernels that take several destination pixels at a time, the
// tiling of the destination and the prefetching of the source, and the choice among them. Each
// gives the plain loop's bits (warp.cpp); they share with it only the rules of warp_rules.h.
//
// INDEX
//  [SECTION] Vector flavours of a pixel's four channels
//  [SECTION] Separable filters and the antialiasing filter, one pixel at a time
//  [SECTION] AVX-512 antialiasing: footprints and rows in lanes
//  [SECTION] AVX2 and AVX-512 nearest, bilinear, bicubic and Lanczos
//  [SECTION] Tiles and prefetching
//  [SECTION] The kernels' choice

// The library reports misuse through assert(); keep it on whatever the build type.
#undef NDEBUG
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kernels.h"
#include "warp_rules.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// The four-double vectors only pass between inlined helpers of this file, never across an ABI.
#pragma GCC diagnostic ignored "-Wpsabi"

#if !defined(VORN_NO_SIMD) && (defined(__GNUC__) || defined(__clang__))
#define VORN_WARP_VECTOR 1
#if defined(__x86_64__) || defined(__i386__)
#define VORN_WARP_AVX2 1
#endif
#endif

namespace vorn_warp {
namespace {

//-----------------------------------------------------------------------------
// [SECTION] Vector flavours of a pixel's four channels
//-----------------------------------------------------------------------------

#if defined(VORN_WARP_VECTOR)
// The same four channels side by side in one vector (two halves under SSE2): every lane sees
// the plain loop's operations in the same order. The bytes are widened by shuffles and the
// conversions are exact, so only the arithmetic counts, and it is the plain loop's.
typedef double Vec4d __attribute__((vector_size(32)));
typedef int Vec4i __attribute__((vector_size(16)));
typedef unsigned char Vec16b __attribute__((vector_size(16)));
VORN_WARP_INLINE Vec4d load4(const Vec4d*, const unsigned char* p) {
  Vec16b b = {};
  memcpy(&b, p, 4);
  const Vec16b z = {};
  const Vec16b wide =
      __builtin_shufflevector(b, z, 0, 16, 16, 16, 1, 16, 16, 16, 2, 16, 16, 16, 3, 16, 16, 16);
  return __builtin_convertvector(reinterpret_cast<const Vec4i&>(wide), Vec4d);
}
VORN_WARP_INLINE Vec4d zero4(const Vec4d*) { return Vec4d{}; }
VORN_WARP_INLINE void store4(unsigned char* p, const Vec4d& v) {
  Vec4d r = v + 0.5;
  r = r < 0.0 ? Vec4d{} : r;
  const Vec4d top = 255.0 - Vec4d{};
  r = r > 255.0 ? top : r;
  const Vec4i i = __builtin_convertvector(r, Vec4i);
  const Vec16b b = reinterpret_cast<const Vec16b&>(i);
  const Vec16b packed = __builtin_shufflevector(b, b, 0, 4, 8, 12, 0, 4, 8, 12, 0, 4, 8, 12, 0, 4, 8, 12);
  memcpy(p, &packed, 4);
}
#endif

#if defined(VORN_WARP_AVX2)
// The four channels in one AVX2 register. These helpers carry the AVX2 target themselves and
// are not forced inline: the compiler inlines them into the AVX2 kernels, which alone use
// them. Widening a byte and converting it to a double are exact, the holds to 0 .. 255 are
// the plain loop's comparisons, and the truncation is the plain loop's cast.
struct Avx4 {
  __m256d v;
};
__attribute__((target("avx2"))) inline Avx4 operator+(const Avx4& a, const Avx4& b) {
  return Avx4{a.v + b.v};
}
__attribute__((target("avx2"))) inline Avx4 operator*(const Avx4& a, double w) { return Avx4{a.v * w}; }
__attribute__((target("avx2"))) inline Avx4 load4(const Avx4*, const unsigned char* p) {
  int bytes;
  memcpy(&bytes, p, 4);
  return Avx4{_mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bytes)))};
}
__attribute__((target("avx2"))) inline Avx4 zero4(const Avx4*) { return Avx4{_mm256_setzero_pd()}; }
__attribute__((target("avx2"))) inline void store4(unsigned char* p, const Avx4& v) {
  __m256d r = v.v + 0.5;
  const __m256d zero = _mm256_setzero_pd();
  const __m256d top = _mm256_set1_pd(255.0);
  r = r < 0.0 ? zero : r;
  r = r > 255.0 ? top : r;
  __m128i i = _mm256_cvttpd_epi32(r);
  i = _mm_packus_epi32(i, i);
  i = _mm_packus_epi16(i, i);
  const int bytes = _mm_cvtsi128_si32(i);
  memcpy(p, &bytes, 4);
}
#endif

// The destination is worked in tiles, so that the source pixels a tile reads stay in the
// caches whatever the warp's direction (every pixel is computed on its own, so the order of
// the work changes no result). Tiles 128 pixels wide measured as fast as 64 or faster for
// every filter and warp of the benchmark.
constexpr int kTileWidth = 128;
constexpr int kTileHeight = 32;

// Nearest and bilinear read so little per pixel that, once the pictures outgrow the caches,
// they wait on memory: each tile row starts short runs of source lines far apart, which the
// processor's own prefetchers do not foresee, so 4096 x 4096 warps ran at half the speed of
// the same work in the caches. They therefore ask for each tile row's source lines this many
// tile rows before reading them. Below kPrefetchBytes of source and destination together
// the data stays in the caches and the extra instructions only cost (measured on a machine
// with a 32 MiB L3: a 2048 x 2048 affine warp ran 5 to 13% slower with them, a 2560 x 2560
// one 25 to 40% faster).
constexpr int kPrefetchAhead = 4;
constexpr double kPrefetchBytes = 32.0 * 1024 * 1024;

VORN_WARP_INLINE bool beyondTheCaches(const Plan& p) {
  const double bytes = 4.0 * p.sw * p.sh + 4.0 * p.dw * p.dh;
  return bytes > kPrefetchBytes;
}

#if defined(VORN_WARP_VECTOR)

// Pixels [i0, i1) of one row of a map (row: its pairs) as preimages in r: valid where both
// coordinates are finite, then held within kFar, as the plain loop takes them. kUser: a map in
// the user frame, each pair (x, y) first turned into (x + 0.5, top - y) (userTop).
template <typename T, bool kUser = false>
VORN_WARP_INLINE void mapPositions(const T* row, int i0, int i1, const RowPositions& r, double top = 0.0) {
  for (int i = i0; i < i1; i++) {
    double x = row[2 * static_cast<ptrdiff_t>(i)];
    double y = row[2 * static_cast<ptrdiff_t>(i) + 1];
    if (kUser) {
      x = x + 0.5;
      y = top - y;
    }
    const bool ok = (x - x == 0.0) & (y - y == 0.0);
    r.ok[i] = ok;
    r.sx[i] = ok ? heldNear(x) : 0.0;
    r.sy[i] = ok ? heldNear(y) : 0.0;
    r.z[i] = 1.0;
  }
}

// Pixels [i0, i1) of row j of a mesh warp (owner: the row's owners) as preimages in r, run by
// run of pixels of one triangle: the plain loop's operations on each pixel, the triangle's
// terms that do not change along the run taken out of the loop.
VORN_WARP_INLINE void meshPositions(const TriangleMap* maps, const int* owner, int j, int i0, int i1,
                                    const RowPositions& r) {
  // Locals, so that the stores of the flags (which may alias anything) reload nothing.
  double* sxs = r.sx;
  double* sys = r.sy;
  double* zs = r.z;
  unsigned char* oks = r.ok;
  for (int i = i0; i < i1;) {
    const int t = owner[i];
    int end = i + 1;
    while (end < i1 && owner[end] == t) end++;
    if (t < 0) {
      for (; i < end; i++) {
        oks[i] = 0;
        sxs[i] = sys[i] = 0.0;
        zs[i] = 1.0;
      }
      continue;
    }
    const TriangleMap& tm = maps[t];
    const double y = (j + 0.5) - tm.d0y;
    const double d0x = tm.d0x, s0x = tm.s0x, s0y = tm.s0y, l00 = tm.l00, l10 = tm.l10;
    const double ux = tm.l01 * y, uy = tm.l11 * y;
    for (; i < end; i++) {
      const double x = (i + 0.5) - d0x;
      const double sx = heldNear(s0x + (l00 * x + ux));
      const double sy = heldNear(s0y + (l10 * x + uy));
      const bool ok = (sx - sx == 0.0) & (sy - sy == 0.0);
      oks[i] = ok;
      sxs[i] = ok ? sx : 0.0;
      sys[i] = ok ? sy : 0.0;
      zs[i] = 1.0;
    }
  }
}

//-----------------------------------------------------------------------------
// [SECTION] Separable filters and the antialiasing filter, one pixel at a time
//-----------------------------------------------------------------------------

// The K x K taps from (i0, j0) on, each taken by the edge rule, weighed with wx[k * step] and
// wy[r * step]: each row left to right, then the rows bottom to top.
template <typename V, int K>
VORN_WARP_INLINE V edgeTaps(const Plan& p, long long i0, long long j0, const double* wx, const double* wy,
                            ptrdiff_t step) {
  const V* tag = nullptr;
  V acc = zero4(tag);
  for (int r = 0; r < K; r++) {
    V h = load4(tag, pixelAt(p, i0, j0 + r)) * wx[0];
    for (int k = 1; k < K; k++) h = h + load4(tag, pixelAt(p, i0 + k, j0 + r)) * wx[k * step];
    acc = r == 0 ? h * wy[0] : acc + h * wy[r * step];
  }
  return acc;
}

// A separable filter of K x K taps about (sx - 0.5, sy - 0.5).
template <typename V, int K>
VORN_WARP_INLINE void sampleSeparable(const Plan& p, double sx, double sy, unsigned char* out) {
  const V* tag = nullptr;
  const double u = sx - 0.5;
  const double v = sy - 0.5;
  const double fu = std::floor(u);
  const double fv = std::floor(v);
  const long long i0 = static_cast<long long>(fu) - (K / 2 - 1);
  const long long j0 = static_cast<long long>(fv) - (K / 2 - 1);
  if (p.edge == kWarpConstant && (i0 + K <= 0 || j0 + K <= 0 || i0 >= p.sw || j0 >= p.sh)) {
    copyPixel(out, p.border);  // every tap is the border colour, and the weights sum to 1
    return;
  }
  double wx[K], wy[K];
  separableWeights<K>(u - fu, wx);
  separableWeights<K>(v - fv, wy);
  V acc = zero4(tag);
  if (i0 >= 0 && j0 >= 0 && i0 + K <= p.sw && j0 + K <= p.sh) {
    // Every tap inside: the edge rule would change nothing.
    const size_t stride = static_cast<size_t>(p.sw) * 4;
    const unsigned char* row = p.src + static_cast<size_t>(j0) * stride + static_cast<size_t>(i0) * 4;
    // The rows' sums are independent chains: unrolled, they run side by side.
    V h[K];
#pragma GCC unroll 8
    for (int r = 0; r < K; r++) {
      const unsigned char* px = row + static_cast<size_t>(r) * stride;
      h[r] = load4(tag, px) * wx[0];
#pragma GCC unroll 8
      for (int k = 1; k < K; k++) h[r] = h[r] + load4(tag, px + static_cast<ptrdiff_t>(4) * k) * wx[k];
    }
    acc = h[0] * wy[0];
#pragma GCC unroll 8
    for (int r = 1; r < K; r++) acc = acc + h[r] * wy[r];
  } else {
    acc = edgeTaps<V, K>(p, i0, j0, wx, wy, 1);
  }
  store4(out, acc);
}

template <typename V>
VORN_WARP_INLINE void rowWeights(const V*, const Footprint& f, const double* table, double u, double c0,
                                 double c1, long long lo, int count, double* w) {
  for (int k = 0; k < count; k++) w[k] = tapWeight(f, table, static_cast<double>(lo + k) - u, c0, c1);
}

#if defined(VORN_WARP_AVX2)
// The same weights four taps at a time: every lane sees tapWeight's operations (the sign
// dropped, the hold to kLobes, the truncation of |e| kKernelSteps + 0.5, the table entry).
__attribute__((target("avx2"))) inline void rowWeights(const Avx4*, const Footprint& f, const double* table,
                                                       double u, double c0, double c1, long long lo,
                                                       int count, double* w) {
  const __m256d lanes = _mm256_set_pd(3.0, 2.0, 1.0, 0.0);
  const __m256d limit = _mm256_set1_pd(kLobes);
  const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  int k = 0;
  for (; k + 4 <= count; k += 4) {
    const __m256d dx = (_mm256_set1_pd(static_cast<double>(lo + k)) + lanes) - u;
    const __m256d e0 = f.t00 * dx + c0;
    const __m256d e1 = f.t01 * dx + c1;
    __m256d a0 = e0 < 0.0 ? -e0 : e0;
    __m256d a1 = e1 < 0.0 ? -e1 : e1;
    a0 = a0 < limit ? a0 : limit;
    a1 = a1 < limit ? a1 : limit;
    const __m128i i0 = _mm256_cvttpd_epi32(a0 * static_cast<double>(kKernelSteps) + 0.5);
    const __m128i i1 = _mm256_cvttpd_epi32(a1 * static_cast<double>(kKernelSteps) + 0.5);
    // The masked gather from a zero start (every lane taken) leaves no lane undefined.
    const __m256d k0 = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), table, i0, all, 8);
    const __m256d k1 = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), table, i1, all, 8);
    const __m256d weights = k0 * k1;
    memcpy(w + k, &weights, sizeof weights);
  }
  for (; k < count; k++) w[k] = tapWeight(f, table, static_cast<double>(lo + k) - u, c0, c1);
}

// Under AVX-512 the same weights eight taps at a time, the last few under a mask (the lanes
// past the row are neither read from the table nor stored): every lane sees tapWeight's
// operations as above. The taps' pixels are then summed by the AVX2 code.
#define VORN_WARP_AA512 __attribute__((target("avx2,avx512f,avx512dq,avx512vl,avx512bw")))

struct Avx8Weights {};  // selects these weights

VORN_WARP_AA512 inline void rowWeights(const Avx8Weights*, const Footprint& f, const double* table, double u,
                                       double c0, double c1, long long lo, int count, double* w) {
  const __m512d lanes = _mm512_set_pd(7.0, 6.0, 5.0, 4.0, 3.0, 2.0, 1.0, 0.0);
  const __m512d limit = _mm512_set1_pd(kLobes);
  const __m512d t00 = _mm512_set1_pd(f.t00);
  const __m512d t01 = _mm512_set1_pd(f.t01);
  for (int k = 0; k < count; k += 8) {
    const __mmask8 m = count - k >= 8 ? 0xff : static_cast<__mmask8>((1u << (count - k)) - 1);
    const __m512d dx = (_mm512_set1_pd(static_cast<double>(lo + k)) + lanes) - u;
    const __m512d e0 = t00 * dx + c0;
    const __m512d e1 = t01 * dx + c1;
    // |e| held to kLobes: min(a, L) is a < L ? a : L, the scalar hold also for a NaN.
    const __m512d a0 = _mm512_maskz_min_pd(0xff, _mm512_abs_pd(e0), limit);
    const __m512d a1 = _mm512_maskz_min_pd(0xff, _mm512_abs_pd(e1), limit);
    const __m256i i0 = _mm512_maskz_cvttpd_epi32(m, a0 * static_cast<double>(kKernelSteps) + 0.5);
    const __m256i i1 = _mm512_maskz_cvttpd_epi32(m, a1 * static_cast<double>(kKernelSteps) + 0.5);
    const __m512d k0 = _mm512_mask_i32gather_pd(_mm512_setzero_pd(), m, i0, table, 8);
    const __m512d k1 = _mm512_mask_i32gather_pd(_mm512_setzero_pd(), m, i1, table, 8);
    _mm512_mask_storeu_pd(w + k, m, k0 * k1);
  }
}
#endif

// Rows are taken in groups of this many, each summed on its own; taps of zero weight (outside
// the footprint, or rows past its top) add exactly nothing, so the result is that of summing
// each row's taps left to right and the rows bottom to top. Two rows side by side keep the
// adds busy while the group's common column range (the union of its rows' ranges) stays
// close to each row's own, and fewer rows are wasted past the top.
constexpr int kRowGroup = 2;

// A footprint that blends two kernels (rare: between round and turned), one tap at a time: each
// row's taps that either kernel can weigh, left to right, then the rows bottom to top.
template <typename V>
VORN_WARP_INLINE void blendedAntialias(const Plan& p, const Footprint& f, const double* table, double u,
                                       double v, const TapBox& box, double sx, double sy,
                                       unsigned char* out) {
  const V* tag = nullptr;
  V acc = zero4(tag);
  double wsum = 0.0;
  for (long long j = box.ja; j <= box.jb; j++) {
    const double dy = static_cast<double>(j) - v;
    long long lo = box.ia, hi = box.ib;
    blendedTapRange(f, u, dy, &lo, &hi);
    V h = zero4(tag);
    double hs = 0.0;
    for (long long i = lo; i <= hi; i++) {
      const double w = blendedTapWeight(f, table, static_cast<double>(i) - u, f.t10 * dy, f.t11 * dy,
                                        f.u10 * dy, f.u11 * dy);
      h = h + load4(tag, pixelAt(p, i, j)) * w;
      hs = hs + w;
    }
    acc = acc + h;
    wsum = wsum + hs;
  }
  if (!(wsum > 0.0)) {
    copyPixel(out, nearestPixel(p, sx, sy));
    return;
  }
  store4(out, acc * (1.0 / wsum));
}

// The pixels are carried in V, the row weights are computed by W's rowWeights.
template <typename V, typename W = V>
VORN_WARP_INLINE void sampleAntialias(const Plan& p, const Footprint& f, const double* table, double sx,
                                      double sy, unsigned char* out) {
  const V* tag = nullptr;
  const W* weightsTag = nullptr;
  const double u = sx - 0.5;
  const double v = sy - 0.5;
  const TapBox box = tapBox(f, u, v);
  const long long ia = box.ia, ib = box.ib, ja = box.ja, jb = box.jb;
  if (p.edge == kWarpConstant && (ib < 0 || jb < 0 || ia >= p.sw || ja >= p.sh)) {
    copyPixel(out, p.border);  // every tap is the border colour
    return;
  }
  if (blended(f)) {
    blendedAntialias<V>(p, f, table, u, v, box, sx, sy, out);
    return;
  }
  const bool within = ia >= 0 && ja >= 0 && ib < p.sw && jb < p.sh;
  const size_t stride = static_cast<size_t>(p.sw) * 4;
  // A footprint along the source's axes (t01 = 0: every shrink or turn that stretches both
  // axes alike, and every footprint that does not shrink) has e0 = t00 dx + (+-0) and
  // e1 = (+-0) + t11 dy, so each tap's weight is the product of an entry of its column and one
  // of its row: the same two numbers tapWeight multiplies, looked up once per pixel instead
  // of once per tap.
  const bool separable = f.t01 == 0.0 && f.t10 == 0.0;
  double columns[kMaxRow];
  if (separable) {
    assert(ib - ia + 1 <= kMaxRow);
    const double L = kLobes;
    for (long long i = ia; i <= ib; i++) {
      const double a0 = std::fabs(f.t00 * (static_cast<double>(i) - u));
      columns[i - ia] = kernelAt(table, a0 < L ? a0 : L);
    }
  }
  V acc = zero4(tag);
  double wsum = 0.0;
  double rowWeightsOf[kRowGroup][kMaxRow];
  // Rows past the footprint's top weigh 0 everywhere: they all read this row of zeros.
  static const double kNoWeights[kMaxRow] = {};
  for (long long j0 = ja; j0 <= jb; j0 += kRowGroup) {
    // The group's columns: the union of its rows' tap ranges.
    long long lo = ib + 1, hi = ia - 1;
    double c0[kRowGroup], c1[kRowGroup];
    for (int r = 0; r < kRowGroup; r++) {
      const double dy = static_cast<double>(j0 + r) - v;
      c0[r] = f.t10 * dy;
      c1[r] = f.t11 * dy;
      if (j0 + r > jb) continue;
      long long rl = ia, rh = ib;
      tapRange(f.t00, f.r00, c0[r], u, &rl, &rh);
      tapRange(f.t01, f.r01, c1[r], u, &rl, &rh);
      if (rl < lo) lo = rl;
      if (rh > hi) hi = rh;
    }
    if (lo < ia) lo = ia;
    if (hi > ib) hi = ib;
    if (hi < lo) continue;
    const int count = static_cast<int>(hi - lo + 1);
    assert(count <= kMaxRow);
    const double* w[kRowGroup];
    for (int r = 0; r < kRowGroup; r++) {
      if (j0 + r > jb) {
        w[r] = kNoWeights;
        continue;
      }
      w[r] = rowWeightsOf[r];
      if (separable) {
        const double L = kLobes;
        const double a1 = std::fabs(c1[r]);
        const double weight = kernelAt(table, a1 < L ? a1 : L);
        const double* column = columns + (lo - ia);
        // Columns ia .. ib are all set above, and ia <= lo <= hi <= ib.
        // NOLINTNEXTLINE(clang-analyzer-core.UndefinedBinaryOperatorResult)
        for (int k = 0; k < count; k++) rowWeightsOf[r][k] = column[k] * weight;
      } else {
        rowWeights(weightsTag, f, table, u, c0[r], c1[r], lo, count, rowWeightsOf[r]);
      }
    }
    V h[kRowGroup];
    double hs[kRowGroup];
    for (int r = 0; r < kRowGroup; r++) {
      h[r] = zero4(tag);
      hs[r] = 0.0;
    }
    if (within) {
      // Rows past the top weigh 0: they read the last row instead, which exists.
      const unsigned char* rows[kRowGroup];
      for (int r = 0; r < kRowGroup; r++) {
        const long long j = j0 + r <= jb ? j0 + r : jb;
        rows[r] = p.src + static_cast<size_t>(j) * stride + static_cast<size_t>(lo) * 4;
      }
      for (int k = 0; k < count; k++)
        for (int r = 0; r < kRowGroup; r++) {
          h[r] = h[r] + load4(tag, rows[r] + static_cast<size_t>(k) * 4) * w[r][k];
          hs[r] = hs[r] + w[r][k];
        }
    } else {
      for (int k = 0; k < count; k++)
        for (int r = 0; r < kRowGroup; r++) {
          if (j0 + r > jb) continue;
          h[r] = h[r] + load4(tag, pixelAt(p, lo + k, j0 + r)) * w[r][k];
          hs[r] = hs[r] + w[r][k];
        }
    }
    for (int r = 0; r < kRowGroup; r++) {
      acc = acc + h[r];
      wsum = wsum + hs[r];
    }
  }
  if (!(wsum > 0.0)) {  // no weight at all (cannot happen for a finite footprint): nearest
    copyPixel(out, nearestPixel(p, sx, sy));
    return;
  }
  store4(out, acc * (1.0 / wsum));
}

// One destination row with filter F, the four channels carried in V.
// Destination pixels [i0, i1) of one row with filter F, the four channels carried in V (and
// the antialiasing filter's row weights computed by W).
template <typename V, int F, typename W = V>
VORN_WARP_INLINE void sampleRow(const Plan& p, const RowPositions& r, const Footprint& affineFootprint,
                                int i0, int i1, unsigned char* out) {
  const double* table = F == kWarpAntialias ? kernelTable() : nullptr;
  for (int i = i0; i < i1; i++, out += 4) {
    if (!r.ok[i]) {
      if (p.edge != kWarpTransparent) copyPixel(out, p.border);
      continue;
    }
    const double sx = r.sx[i];
    const double sy = r.sy[i];
    if (p.edge == kWarpTransparent && !inside(p, sx, sy)) continue;
    if (F == kWarpNearest) {
      copyPixel(out, nearestPixel(p, sx, sy));
    } else if (F == kWarpBilinear) {
      sampleSeparable<V, 2>(p, sx, sy, out);
    } else if (F == kWarpBicubic) {
      sampleSeparable<V, 4>(p, sx, sy, out);
    } else if (F == kWarpLanczos) {
      sampleSeparable<V, 8>(p, sx, sy, out);
    } else {
      // An affine map has one Jacobian everywhere: the per-pixel formula gives the same bits.
      const Footprint f = p.affine ? affineFootprint : pixelFootprint(p, sx, sy, r.z[i]);
      sampleAntialias<V, W>(p, f, table, sx, sy, out);
    }
  }
}

// Pixels [i0, i1) of row j with any filter and any vector flavour: their preimages, then the
// per-pixel loop above.
template <int F, typename V>
VORN_WARP_INLINE void sampleRowWith(const V*, const Plan& p, const RowPositions& r,
                                    const Footprint& affineFootprint, int j, int i0, int i1,
                                    unsigned char* out) {
  rowPositions(p, j, i0, i1, r);
  sampleRow<V, F>(p, r, affineFootprint, i0, i1, out);
}

// The rest of footprint()'s operations, lane by lane, from the grown stretches s1, s2 and the
// axis (ex, ey) of N footprints in vectors D (each lane as footprint() computes it: the
// choices are the same comparisons, clearing the sign bit is fabs), into out[0 .. N - 1].
template <typename D, int N>
VORN_WARP_INLINE void footprintLanes(const D& s1, const D& s2, const D& ex, const D& ey, Footprint* out) {
  typedef long long I __attribute__((vector_size(sizeof(D))));
  const D zero = D{};
  const I sign = reinterpret_cast<I>(zero * -1.0);  // the sign bits of -0.0
  const auto fabsOf = [sign](const D& x) { return reinterpret_cast<D>(reinterpret_cast<I>(x) & ~sign); };
  const D one = zero + 1.0;
  const D a1 = 1.0 / s1;
  const D a2 = 1.0 / s2;
  const D rho = s1 / s2 - 1.0;
  const D ramp = (rho - kRoundBelow) / (kTurnedAbove - kRoundBelow);
  const D beta = !(rho > kRoundBelow) ? zero : rho >= kTurnedAbove ? one : ramp;
  const D t00 = a2 + (a1 - a2) * ex * ex, t01 = (a1 - a2) * ex * ey, t11 = a2 + (a1 - a2) * ey * ey;
  const D tbx = kLobes * (fabsOf(s2 + (s1 - s2) * ex * ex) + fabsOf((s1 - s2) * ex * ey));
  const D tby = kLobes * (fabsOf(s2 + (s1 - s2) * ey * ey) + fabsOf((s1 - s2) * ex * ey));
  const auto across = fabsOf(ex) >= fabsOf(ey);
  const D p00 = across ? a1 * ex : a2 * -ey, p10 = across ? a1 * ey : a2 * ex;
  const D p01 = across ? a2 * -ey : a1 * ex, p11 = across ? a2 * ex : a1 * ey;
  const D pbx = kLobes * (s1 * fabsOf(ex) + s2 * fabsOf(ey));
  const D pby = kLobes * (s1 * fabsOf(ey) + s2 * fabsOf(ex));
  const auto turned = beta == 1.0;
  const D f00 = turned ? p00 : t00, f01 = turned ? p01 : t01, f10 = turned ? p10 : t01,
          f11 = turned ? p11 : t11;
  const D bx = turned ? pbx : beta > 0.0 ? (tbx > pbx ? tbx : pbx) : tbx;
  const D by = turned ? pby : beta > 0.0 ? (tby > pby ? tby : pby) : tby;
  const D r00 = 1.0 / f00, r01 = 1.0 / f01, ru00 = 1.0 / p00, ru01 = 1.0 / p01;
  for (int l = 0; l < N; l++)
    out[l] = Footprint{f00[l],  f01[l], f10[l], f11[l], bx[l],  by[l],   r00[l], r01[l],
                       beta[l], p00[l], p01[l], p10[l], p11[l], ru00[l], ru01[l]};
}

//-----------------------------------------------------------------------------
// [SECTION] AVX-512 antialiasing: footprints and rows in lanes
//-----------------------------------------------------------------------------

#if defined(VORN_WARP_AVX2)
// The footprints of eight pixels, lane l holding pixel i + l: pixelFootprint's and footprint's
// operations on each lane (square roots and divisions are exact in every lane, and a choice
// between two values is a blend), written out field by field.
struct Footprints8 {
  Footprint f[8];
};

VORN_WARP_AA512 inline __m512d select8(__mmask8 m, __m512d yes, __m512d no) {
  return _mm512_mask_blend_pd(m, no, yes);
}

VORN_WARP_AA512 inline void pixelFootprints8(const Plan& p, const RowPositions& r, int i, Footprints8* out) {
  const __m512d sx = _mm512_loadu_pd(r.sx + i);
  const __m512d sy = _mm512_loadu_pd(r.sy + i);
  const __m512d z = _mm512_loadu_pd(r.z + i);
  const __m512d qx = sx - 0.5 * p.sw;
  const __m512d qy = sy - 0.5 * p.sh;
  const __m512d j00 = (p.h[0][0] - qx * p.h[2][0]) / z;
  const __m512d j01 = (p.h[0][1] - qx * p.h[2][1]) / z;
  const __m512d j10 = (p.h[1][0] - qy * p.h[2][0]) / z;
  const __m512d j11 = (p.h[1][1] - qy * p.h[2][1]) / z;
  const __m512d mp = j00 * j00 + j01 * j01;
  const __m512d mq = j00 * j10 + j01 * j11;
  const __m512d mr = j10 * j10 + j11 * j11;
  const __m512d mean = 0.5 * (mp + mr);
  const __m512d diff = 0.5 * (mp - mr);
  const __m512d root = _mm512_maskz_sqrt_pd(0xff, diff * diff + mq * mq);
  __m512d l1 = mean + root;
  __m512d l2 = mean - root;
  const __m512d zero = _mm512_setzero_pd();
  const __m512d one = _mm512_set1_pd(1.0);
  const __m512d lmax = _mm512_set1_pd(kMaxStretch * kMaxStretch);
  const __mmask8 finite =
      _mm512_cmp_pd_mask(l1 - l1, zero, _CMP_EQ_OQ) & _mm512_cmp_pd_mask(l2 - l2, zero, _CMP_EQ_OQ);
  l1 = select8(finite,
               select8(_mm512_cmp_pd_mask(l1, one, _CMP_GE_OQ),
                       select8(_mm512_cmp_pd_mask(l1, lmax, _CMP_GT_OQ), lmax, l1), one),
               lmax);
  l2 = select8(finite,
               select8(_mm512_cmp_pd_mask(l2, one, _CMP_GE_OQ),
                       select8(_mm512_cmp_pd_mask(l2, lmax, _CMP_GT_OQ), lmax, l2), one),
               lmax);
  const __m512d s1 = 1.0 + kFootprintGrowth * (_mm512_maskz_sqrt_pd(0xff, l1) - 1.0);
  const __m512d s2 = 1.0 + kFootprintGrowth * (_mm512_maskz_sqrt_pd(0xff, l2) - 1.0);
  const __mmask8 turned = finite & _mm512_cmp_pd_mask(root, zero, _CMP_GT_OQ);
  const __mmask8 wide = _mm512_cmp_pd_mask(diff, zero, _CMP_GE_OQ);
  const __m512d ax = select8(wide, diff + root, mq);
  const __m512d ay = select8(wide, mq, root - diff);
  const __m512d n = _mm512_maskz_sqrt_pd(0xff, ax * ax + ay * ay);
  const __m512d ex = select8(turned, ax / n, one);
  const __m512d ey = select8(turned, ay / n, zero);
  footprintLanes<__m512d, 8>(s1, s2, ex, ey, out->f);
}

// The columns lo .. hi (narrowed within the range given) that can weigh anything in a group of
// rows whose strip offsets c run from cA (its first row) to cB (its last): the taps with
// |t dx + c| < kTapEdge, dx = i - u, of any of those rows, taken as tapRange takes them. A
// strip's ends move monotonically with c, and every operation on the way is monotonic, so the
// group's union lies between the ends of its first and last rows, and each row's own range
// (tapRange's, from the same operations) lies inside. A NaN end, or t = 0, narrows nothing.
VORN_WARP_INLINE void groupRange(double t, double rt, double cA, double cB, double u, long long* lo,
                                 long long* hi) {
  if (t == 0.0) return;
  const double L = kTapEdge;
  const double aA = u + (t > 0.0 ? -L - cA : L - cA) * rt;
  const double aB = u + (t > 0.0 ? -L - cB : L - cB) * rt;
  const double bA = u + (t > 0.0 ? L - cA : -L - cA) * rt;
  const double bB = u + (t > 0.0 ? L - cB : -L - cB) * rt;
  if (!(aA == aA && aB == aB && bA == bA && bB == bB)) return;
  narrowTaps(aA < aB ? aA : aB, bA > bB ? bA : bB, lo, hi);
}

// Under AVX-512 a footprint whose taps all lie inside the source is summed eight rows at a
// time, lane r of every vector carrying one footprint row, each channel and the weights in
// vectors of their own: one footprint's next eight rows, or the rows of two footprints of at
// most four rows each (lanes 0 .. 3 and 4 .. 7). A column of eight taps takes its weights from
// tapWeight's operations on each lane (for separable footprints, from the same two table
// entries that sampleAntialias multiplies) and its pixels from one gather. Each row is still
// summed left to right, over columns that hold every tap of any row of its group that can weigh
// anything (the others weigh exactly 0 and add nothing), and the rows are then added bottom to
// top: the plain loop's operations on the same numbers. Lanes past a footprint's top or past its
// last column read nothing and weigh 0.

// Pixel indices of the source in 32-bit gather lanes: pictures up to this many pixels.
constexpr long long kMostPixelsForRowGathers = 0x7fffffffLL;

// The rows of one vector: per lane the footprint's t00 and t01, the row's c0 = t10 dy and
// c1 = t11 dy, the footprint's u, the row's first and last column, and the source index of its
// first tap; `rows` marks the lanes in use, `columns` is the most columns of any of them.
struct LaneRows {
  __m512d t00, t01, c0, c1, u, first, last;
  __m256i index;
  __mmask8 rows;
  int columns;
};

// Source pixel indices in unsigned lanes, whose arithmetic wraps (only in lanes not in use).
typedef unsigned RowIndex8 __attribute__((vector_size(32)));

// Each row's sums of weight * value per channel and of the weights.
struct LaneSums {
  __m512d r, g, b, a, w;
};

// The kernel entries of columns first .. first + count - 1 of a separable footprint (|e0| =
// |t00 dx|), eight at a time; the array is filled to a whole number of eights.
VORN_WARP_AA512 inline void columnWeights8(const Footprint& f, const double* table, long long first, double u,
                                           int count, double* out) {
  const __m512d lanes = _mm512_set_pd(7.0, 6.0, 5.0, 4.0, 3.0, 2.0, 1.0, 0.0);
  const __m512d limit = _mm512_set1_pd(kLobes);
  for (int k = 0; k < count; k += 8) {
    const __m512d dx = (_mm512_set1_pd(static_cast<double>(first + k)) + lanes) - u;
    const __m512d a0 = _mm512_maskz_min_pd(0xff, _mm512_abs_pd(f.t00 * dx), limit);
    const __m256i i0 = _mm512_maskz_cvttpd_epi32(0xff, a0 * static_cast<double>(kKernelSteps) + 0.5);
    _mm512_storeu_pd(out + k, _mm512_mask_i32gather_pd(_mm512_setzero_pd(), 0xff, i0, table, 8));
  }
}

// The sums of the rows q holds. For separable footprints columnA and columnB hold the column
// entries of lanes 0 .. 3 and 4 .. 7 from each lane's first column on, and rowWeights each
// row's entry; otherwise both are null.
VORN_WARP_AA512 inline LaneSums sumLaneRows(const unsigned char* src, const double* table, const LaneRows& q,
                                            const double* columnA, const double* columnB,
                                            __m512d rowWeights) {
  const __m512d limit = _mm512_set1_pd(kLobes);
  const __m512d zero = _mm512_setzero_pd();
  const __m256i byte = _mm256_set1_epi32(0xff);
  LaneSums s{zero, zero, zero, zero, zero};
  __m512d column = q.first;
  __m256i index = q.index;
  for (int k = 0; k < q.columns; k++) {
    const __mmask8 m = q.rows & _mm512_cmp_pd_mask(column, q.last, _CMP_LE_OQ);
    __m512d w;
    if (columnA) {
      const __m512d c = _mm512_mask_blend_pd(0xf0, _mm512_set1_pd(columnA[k]), _mm512_set1_pd(columnB[k]));
      w = _mm512_maskz_mul_pd(m, c, rowWeights);
    } else {
      const __m512d dx = column - q.u;
      const __m512d e0 = q.t00 * dx + q.c0;
      const __m512d e1 = q.t01 * dx + q.c1;
      const __m512d a0 = _mm512_maskz_min_pd(0xff, _mm512_abs_pd(e0), limit);
      const __m512d a1 = _mm512_maskz_min_pd(0xff, _mm512_abs_pd(e1), limit);
      const __m256i i0 = _mm512_maskz_cvttpd_epi32(m, a0 * static_cast<double>(kKernelSteps) + 0.5);
      const __m256i i1 = _mm512_maskz_cvttpd_epi32(m, a1 * static_cast<double>(kKernelSteps) + 0.5);
      const __m512d k0 = _mm512_mask_i32gather_pd(zero, m, i0, table, 8);
      const __m512d k1 = _mm512_mask_i32gather_pd(zero, m, i1, table, 8);
      w = k0 * k1;
    }
    const __m256i px = _mm256_mmask_i32gather_epi32(_mm256_setzero_si256(), m, index, src, 4);
    const __m512d r = _mm512_maskz_cvtepi32_pd(0xff, _mm256_and_si256(px, byte));
    const __m512d g = _mm512_maskz_cvtepi32_pd(0xff, _mm256_and_si256(_mm256_srli_epi32(px, 8), byte));
    const __m512d b = _mm512_maskz_cvtepi32_pd(0xff, _mm256_and_si256(_mm256_srli_epi32(px, 16), byte));
    const __m512d a = _mm512_maskz_cvtepi32_pd(0xff, _mm256_srli_epi32(px, 24));
    s.r = s.r + r * w;
    s.g = s.g + g * w;
    s.b = s.b + b * w;
    s.a = s.a + a * w;
    s.w = s.w + w;
    column = column + 1.0;
    index = reinterpret_cast<__m256i>(reinterpret_cast<RowIndex8>(index) + 1u);
  }
  return s;
}

// The rows' sums as four-channel vectors, rows 0 .. 7 in that order.
struct RowVectors {
  __m256d row[8];
};

VORN_WARP_AA512 inline RowVectors rowVectors(const LaneSums& s) {
  // Rows r and r + 2 in the two halves of one vector, then split.
  const __m512i lowRows = _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0);
  const __m512i highRows = _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4);
  const __m512d t0 = _mm512_maskz_unpacklo_pd(0xff, s.r, s.g);  // rows 0, 2, 4, 6: red, green
  const __m512d t1 = _mm512_maskz_unpackhi_pd(0xff, s.r, s.g);  // rows 1, 3, 5, 7
  const __m512d t2 = _mm512_maskz_unpacklo_pd(0xff, s.b, s.a);  // rows 0, 2, 4, 6: blue, alpha
  const __m512d t3 = _mm512_maskz_unpackhi_pd(0xff, s.b, s.a);
  const __m512d r02 = _mm512_permutex2var_pd(t0, lowRows, t2);
  const __m512d r13 = _mm512_permutex2var_pd(t1, lowRows, t3);
  const __m512d r46 = _mm512_permutex2var_pd(t0, highRows, t2);
  const __m512d r57 = _mm512_permutex2var_pd(t1, highRows, t3);
  RowVectors v;
  v.row[0] = _mm512_maskz_extractf64x4_pd(0xff, r02, 0);
  v.row[1] = _mm512_maskz_extractf64x4_pd(0xff, r13, 0);
  v.row[2] = _mm512_maskz_extractf64x4_pd(0xff, r02, 1);
  v.row[3] = _mm512_maskz_extractf64x4_pd(0xff, r13, 1);
  v.row[4] = _mm512_maskz_extractf64x4_pd(0xff, r46, 0);
  v.row[5] = _mm512_maskz_extractf64x4_pd(0xff, r57, 0);
  v.row[6] = _mm512_maskz_extractf64x4_pd(0xff, r46, 1);
  v.row[7] = _mm512_maskz_extractf64x4_pd(0xff, r57, 1);
  return v;
}

// A footprint being summed: its running sums, and where its result goes.
struct LaneFootprint {
  Footprint f;
  TapBox box;
  double sx, sy, u, v;
  unsigned char* out;
  Avx4 acc;
  double wsum;
};

VORN_WARP_AA512 inline void finishLaneFootprint(const Plan& p, const LaneFootprint& q) {
  if (!(q.wsum > 0.0)) {  // no weight at all (cannot happen for a finite footprint): nearest
    copyPixel(q.out, nearestPixel(p, q.sx, q.sy));
    return;
  }
  store4(q.out, q.acc * (1.0 / q.wsum));
}

// Adds rows from .. to - 1 of the vector to q's sums, bottom to top.
VORN_WARP_AA512 inline void addLaneRows(const LaneSums& s, const RowVectors& v, int from, int to,
                                        LaneFootprint* q) {
  double weights[8];
  _mm512_storeu_pd(weights, s.w);
  for (int r = from; r < to; r++) {
    q->acc.v = q->acc.v + v.row[r];
    q->wsum = q->wsum + weights[r];
  }
}

// Rows j0 .. j0 + count - 1 of q's footprint in lanes from .. from + count - 1 of `lanes`, the
// columns of any of them that can weigh anything.
VORN_WARP_AA512 inline void laneRows(const Plan& p, const LaneFootprint& q, long long j0, int count, int from,
                                     LaneRows* lanes, long long* lo, long long* hi) {
  const __mmask8 m = static_cast<__mmask8>(((1u << count) - 1) << from);
  const Footprint& f = q.f;
  const __m512d rowOfLane = _mm512_set_pd(7.0, 6.0, 5.0, 4.0, 3.0, 2.0, 1.0, 0.0) - static_cast<double>(from);
  const __m512d dy = (_mm512_set1_pd(static_cast<double>(j0)) + rowOfLane) - q.v;
  *lo = q.box.ia;
  *hi = q.box.ib;
  const double dyA = static_cast<double>(j0) - q.v;
  const double dyB = static_cast<double>(j0 + count - 1) - q.v;
  groupRange(f.t00, f.r00, f.t10 * dyA, f.t10 * dyB, q.u, lo, hi);
  groupRange(f.t01, f.r01, f.t11 * dyA, f.t11 * dyB, q.u, lo, hi);
  if (*hi < *lo) return;
  lanes->t00 = _mm512_mask_mov_pd(lanes->t00, m, _mm512_set1_pd(f.t00));
  lanes->t01 = _mm512_mask_mov_pd(lanes->t01, m, _mm512_set1_pd(f.t01));
  lanes->c0 = _mm512_mask_mov_pd(lanes->c0, m, f.t10 * dy);
  lanes->c1 = _mm512_mask_mov_pd(lanes->c1, m, f.t11 * dy);
  lanes->u = _mm512_mask_mov_pd(lanes->u, m, _mm512_set1_pd(q.u));
  lanes->first = _mm512_mask_mov_pd(lanes->first, m, _mm512_set1_pd(static_cast<double>(*lo)));
  lanes->last = _mm512_mask_mov_pd(lanes->last, m, _mm512_set1_pd(static_cast<double>(*hi)));
  // Lane l holds row j0 + l - from, whose first tap is pixel (j0 + l - from) sw + lo.
  const RowIndex8 lane = {0, 1, 2, 3, 4, 5, 6, 7};
  const RowIndex8 index = (lane - static_cast<unsigned>(from)) * static_cast<unsigned>(p.sw) +
                          static_cast<unsigned>(j0 * p.sw + *lo);
  lanes->index = _mm256_mask_mov_epi32(lanes->index, m, reinterpret_cast<__m256i>(index));
  lanes->rows = static_cast<__mmask8>(lanes->rows | m);
  const int columns = static_cast<int>(*hi - *lo + 1);
  if (columns > lanes->columns) lanes->columns = columns;
}

VORN_WARP_AA512 inline LaneRows noLaneRows() {
  const __m512d zero = _mm512_setzero_pd();
  return LaneRows{zero, zero, zero, zero, zero, zero, zero, _mm256_setzero_si256(), 0, 0};
}

// The row entries of a separable footprint for the rows `lanes` holds in the lanes of m.
VORN_WARP_AA512 inline __m512d laneRowWeights(const double* table, const LaneRows& lanes, __mmask8 m,
                                              __m512d rowWeights) {
  const __m512d a1 = _mm512_maskz_min_pd(0xff, _mm512_abs_pd(lanes.c1), _mm512_set1_pd(kLobes));
  const __m256i i1 = _mm512_maskz_cvttpd_epi32(m, a1 * static_cast<double>(kKernelSteps) + 0.5);
  return _mm512_mask_i32gather_pd(rowWeights, m, i1, table, 8);
}

// One footprint, eight of its rows at a time.
VORN_WARP_AA512 inline void sampleLaneFootprint(const Plan& p, const double* table, LaneFootprint* q) {
  const bool separable = q->f.t01 == 0.0 && q->f.t10 == 0.0;
  double columns[kMaxRow + 8];
  if (separable)
    columnWeights8(q->f, table, q->box.ia, q->u, static_cast<int>(q->box.ib - q->box.ia + 1), columns);
  for (long long j0 = q->box.ja; j0 <= q->box.jb; j0 += 8) {
    const int count = q->box.jb - j0 + 1 < 8 ? static_cast<int>(q->box.jb - j0 + 1) : 8;
    LaneRows lanes = noLaneRows();
    long long lo, hi;
    laneRows(p, *q, j0, count, 0, &lanes, &lo, &hi);
    if (hi < lo) continue;
    LaneSums s;
    if (separable) {
      const double* c = columns + (lo - q->box.ia);
      s = sumLaneRows(p.src, table, lanes, c, c,
                      laneRowWeights(table, lanes, lanes.rows, _mm512_setzero_pd()));
    } else {
      s = sumLaneRows(p.src, table, lanes, nullptr, nullptr, _mm512_setzero_pd());
    }
    addLaneRows(s, rowVectors(s), 0, 8, q);
  }
  finishLaneFootprint(p, *q);
}

// Two footprints of at most four rows each, side by side.
VORN_WARP_AA512 inline void sampleLaneFootprints(const Plan& p, const double* table, LaneFootprint* a,
                                                 LaneFootprint* b) {
  LaneRows lanes = noLaneRows();
  long long loA, hiA, loB, hiB;
  laneRows(p, *a, a->box.ja, static_cast<int>(a->box.jb - a->box.ja + 1), 0, &lanes, &loA, &hiA);
  laneRows(p, *b, b->box.ja, static_cast<int>(b->box.jb - b->box.ja + 1), 4, &lanes, &loB, &hiB);
  if (lanes.rows != 0) {
    LaneSums s;
    if (a->f.t01 == 0.0 && a->f.t10 == 0.0 && b->f.t01 == 0.0 && b->f.t10 == 0.0) {
      double columnsA[kMaxRow + 8], columnsB[kMaxRow + 8];
      // Both to the most columns of either (the lanes past their own last weigh 0).
      columnWeights8(a->f, table, loA, a->u, lanes.columns, columnsA);
      columnWeights8(b->f, table, loB, b->u, lanes.columns, columnsB);
      const __m512d rows = laneRowWeights(table, lanes, lanes.rows, _mm512_setzero_pd());
      s = sumLaneRows(p.src, table, lanes, columnsA, columnsB, rows);
    } else {
      s = sumLaneRows(p.src, table, lanes, nullptr, nullptr, _mm512_setzero_pd());
    }
    const RowVectors v = rowVectors(s);
    addLaneRows(s, v, 0, 4, a);
    addLaneRows(s, v, 4, 8, b);
  }
  finishLaneFootprint(p, *a);
  finishLaneFootprint(p, *b);
}

// The antialiasing filter under AVX-512: the footprints eight pixels at a time, the row
// weights eight taps at a time; otherwise sampleRow's loop. (An affine warp, whose one
// footprint is mostly separable, measured no faster here than under the AVX2 kernels, which
// it takes.)
template <int F>
VORN_WARP_AA512 inline void sampleRowWith(const Avx8Weights*, const Plan& p, const RowPositions& r,
                                          const Footprint& affineFootprint, int j, int i0, int i1,
                                          unsigned char* out) {
  rowPositions(p, j, i0, i1, r);
  if (p.affine) {
    sampleRow<Avx4, F, Avx8Weights>(p, r, affineFootprint, i0, i1, out);
    return;
  }
  const double* table = kernelTable();
  const bool gathers = static_cast<long long>(p.sw) * p.sh <= kMostPixelsForRowGathers;
  // A footprint of at most four rows waits for a second one to share its vectors.
  LaneFootprint pending;
  bool waiting = false;
  // A preimage this far outside the source has every tap outside (a footprint's box reaches at
  // most 1.5 kLobes kMaxGrown pixels from it).
  const double reach = 2.0 * kLobes * kMaxGrown + 1.0;
  int i = i0;
  for (; i + 8 <= i1; i += 8) {
    // Eight pixels that need no footprint (behind the line at infinity, all taps outside under
    // kWarpConstant, or outside under kWarpTransparent) are settled without one.
    bool settled = true;
    for (int l = 0; l < 8; l++) {
      const double sx = r.sx[i + l];
      const double sy = r.sy[i + l];
      const bool far = !(sx >= -reach && sx <= p.sw + reach && sy >= -reach && sy <= p.sh + reach);
      settled = settled && (!r.ok[i + l] || (p.edge == kWarpConstant && far) ||
                            (p.edge == kWarpTransparent && !inside(p, sx, sy)));
    }
    if (settled) {
      if (p.edge != kWarpTransparent)
        for (int l = 0; l < 8; l++) copyPixel(out + static_cast<ptrdiff_t>(i + l - i0) * 4, p.border);
      continue;
    }
    Footprints8 g;
    pixelFootprints8(p, r, i, &g);
    for (int l = 0; l < 8; l++) {
      unsigned char* o = out + static_cast<ptrdiff_t>(i + l - i0) * 4;
      if (!r.ok[i + l]) {
        if (p.edge != kWarpTransparent) copyPixel(o, p.border);
        continue;
      }
      const double sx = r.sx[i + l];
      const double sy = r.sy[i + l];
      if (p.edge == kWarpTransparent && !inside(p, sx, sy)) continue;
      const Footprint& f = g.f[l];
      LaneFootprint q;
      q.f = f;
      q.sx = sx;
      q.sy = sy;
      q.u = sx - 0.5;
      q.v = sy - 0.5;
      q.box = tapBox(f, q.u, q.v);
      q.out = o;
      q.acc = Avx4{_mm256_setzero_pd()};
      q.wsum = 0.0;
      if (!gathers || blended(f) || q.box.ia < 0 || q.box.ja < 0 || q.box.ib >= p.sw || q.box.jb >= p.sh ||
          q.box.ib < q.box.ia || q.box.jb < q.box.ja) {
        sampleAntialias<Avx4, Avx8Weights>(p, f, table, sx, sy, o);
      } else if (q.box.jb - q.box.ja >= 4) {
        sampleLaneFootprint(p, table, &q);
      } else if (waiting) {
        sampleLaneFootprints(p, table, &pending, &q);
        waiting = false;
      } else {
        pending = q;
        waiting = true;
      }
    }
  }
  if (waiting) sampleLaneFootprint(p, table, &pending);
  sampleRow<Avx4, F, Avx8Weights>(p, r, affineFootprint, i, i1, out + static_cast<ptrdiff_t>(i - i0) * 4);
}
#endif

//-----------------------------------------------------------------------------
// [SECTION] AVX2 and AVX-512 nearest, bilinear, bicubic and Lanczos
//-----------------------------------------------------------------------------

#if defined(VORN_WARP_AVX2)
// Under AVX2 the nearest filter takes four destination pixels at a time, lane l of every
// vector carrying pixel l, its preimage computed in registers. A lane is either taken (its
// preimage valid and inside the source) or special: a preimage at or behind the line at
// infinity, or one outside under kWarpConstant or kWarpTransparent; a special lane takes the
// border colour, or under kWarpTransparent the value dst holds, exactly as the per-pixel loop
// does. A group with any other lane (an edge rule to apply) takes the per-pixel loop. The
// vector floor is exact like std::floor, preimages are held within 2^40 pixels so they compare
// exactly, and an index inside the source converts exactly, so every pick is the plain loop's.
// Masked-off lanes of a gather read nothing. Bilinear takes four pixels at a time too (below),
// a quarter less time than a pixel at a time; bicubic, Lanczos and antialias carry a pixel's
// four channels in one register.

// The preimages of four destination pixels, lane l holding pixel i + l: rowPositions'
// operations on each lane, kept in registers.
struct Positions4 {
  __m256d sx, sy, z;
  __m256d ok;  // all ones where the preimage is valid
};

__attribute__((target("avx2"))) inline __m256d heldNear4(__m256d u) {
  u = u < -kFar ? _mm256_set1_pd(-kFar) : u;
  return u > kFar ? _mm256_set1_pd(kFar) : u;
}

__attribute__((target("avx2"))) inline Positions4 positions4(const RowMap& m, bool affine, int i) {
  // (i + l) + 0.5 and the subtraction are exact, as they are for the scalar i.
  const __m256d x = ((_mm256_set1_pd(i) + _mm256_setr_pd(0.0, 1.0, 2.0, 3.0)) + 0.5) - m.halfWidth;
  const __m256d zero = _mm256_setzero_pd();
  Positions4 q;
  __m256d u, v;
  if (affine) {
    u = m.h00 * x + m.x0 + m.h02 + m.hx;
    v = m.h10 * x + m.y0 + m.h12 + m.hy;
    q.z = _mm256_set1_pd(1.0);
    q.ok = _mm256_and_pd(_mm256_cmp_pd(u - u, zero, _CMP_EQ_OQ), _mm256_cmp_pd(v - v, zero, _CMP_EQ_OQ));
  } else {
    const __m256d X = m.h00 * x + m.x0 + m.h02;
    const __m256d Y = m.h10 * x + m.y0 + m.h12;
    q.z = m.h20 * x + m.z0 + m.h22;
    u = X / q.z + m.hx;
    v = Y / q.z + m.hy;
    q.ok = _mm256_and_pd(
        _mm256_cmp_pd(q.z, zero, _CMP_GT_OQ),
        _mm256_and_pd(_mm256_cmp_pd(u - u, zero, _CMP_EQ_OQ), _mm256_cmp_pd(v - v, zero, _CMP_EQ_OQ)));
  }
  q.sx = _mm256_and_pd(q.ok, heldNear4(u));
  q.sy = _mm256_and_pd(q.ok, heldNear4(v));
  return q;
}

// Writes four preimages where the per-pixel loop reads them.
__attribute__((target("avx2"))) inline void storePositions(const Positions4& q, int i,
                                                           const RowPositions& r) {
  _mm256_storeu_pd(r.sx + i, q.sx);
  _mm256_storeu_pd(r.sy + i, q.sy);
  _mm256_storeu_pd(r.z + i, q.z);
  const int valid = _mm256_movemask_pd(q.ok);
  for (int l = 0; l < 4; l++) r.ok[i + l] = (valid >> l) & 1;
}

// The four 64-bit lane masks of a comparison of doubles as four 32-bit lane masks.
__attribute__((target("avx2"))) inline __m128i narrowLanes(__m256d mask) {
  const __m256 m = _mm256_castpd_ps(mask);
  return _mm_castps_si128(
      _mm_shuffle_ps(_mm256_castps256_ps128(m), _mm256_extractf128_ps(m, 1), _MM_SHUFFLE(2, 0, 2, 0)));
}

// Pixel indices in unsigned lanes, whose arithmetic wraps (in lanes a gather masks off).
typedef unsigned Index4 __attribute__((vector_size(16)));
typedef unsigned Index8 __attribute__((vector_size(32)));

// The source pixel index row * width + column of four lanes.
__attribute__((target("avx2"))) inline __m128i pixelIndex(__m256d column, __m256d row, int width) {
  const Index4 r = reinterpret_cast<Index4>(_mm256_cvttpd_epi32(row));
  const Index4 c = reinterpret_cast<Index4>(_mm256_cvttpd_epi32(column));
  return reinterpret_cast<__m128i>(r * static_cast<unsigned>(width) + c);
}

// Nearest for pixels i .. i + 3 of the row; false where the group needs the per-pixel loop.
__attribute__((target("avx2"))) inline bool nearestGroup(const Plan& p, const Positions4& q, __m128i keep,
                                                         unsigned char* out) {
  const __m128i ok = narrowLanes(q.ok);
  const __m256d fx = _mm256_floor_pd(q.sx);
  const __m256d fy = _mm256_floor_pd(q.sy);
  const __m256d zero = _mm256_setzero_pd();
  const __m256d in = _mm256_and_pd(
      _mm256_and_pd(_mm256_cmp_pd(fx, zero, _CMP_GE_OQ), _mm256_cmp_pd(fx, _mm256_set1_pd(p.sw), _CMP_LT_OQ)),
      _mm256_and_pd(_mm256_cmp_pd(fy, zero, _CMP_GE_OQ),
                    _mm256_cmp_pd(fy, _mm256_set1_pd(p.sh), _CMP_LT_OQ)));
  const __m128i take = _mm_and_si128(ok, narrowLanes(in));
  const int taken = _mm_movemask_ps(_mm_castsi128_ps(take));
  const int* pixels = reinterpret_cast<const int*>(p.src);
  __m128i picked;
  if (taken == 15) {
    picked = _mm_i32gather_epi32(pixels, pixelIndex(fx, fy, p.sw), 4);
  } else {
    // Outside the source only kWarpConstant and kWarpTransparent give a fixed value.
    const int valid = _mm_movemask_ps(_mm_castsi128_ps(ok));
    if (p.edge != kWarpConstant && p.edge != kWarpTransparent && (valid & ~taken) != 0) return false;
    if (taken == 0) {
      picked = keep;
    } else {
      // The lanes not taken gather pixel 0 and are then replaced by keep: an unmasked gather
      // and a blend give the masked gather's lanes, and no lane's index is ever out of range.
      const __m128i index = _mm_and_si128(pixelIndex(fx, fy, p.sw), take);
      picked = _mm_blendv_epi8(keep, _mm_i32gather_epi32(pixels, index, 4), take);
    }
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), picked);
  return true;
}

// Bilinear four destination pixels at a time, with the lane rules of the AVX-512 group below
// (bilinearTaps8): a lane is computed where its four taps lie inside the source, special where
// its preimage is not valid, where it lies outside under kWarpTransparent, or where all its
// taps lie outside under kWarpConstant; a group with any other lane takes the per-pixel loop.
// Each lane sees sampleSeparable's operations in its order. A tap's byte becomes a double
// exactly: placed in the low mantissa bits of 2^52 and 2^52 taken off again.
__attribute__((target("avx2"))) inline __m256d within4(__m256d a, double lo, double hi) {
  return _mm256_and_pd(_mm256_cmp_pd(a, _mm256_set1_pd(lo), _CMP_GE_OQ),
                       _mm256_cmp_pd(a, _mm256_set1_pd(hi), _CMP_LT_OQ));
}

// Byte b (0 .. 7) of each 64-bit lane, as a double.
__attribute__((target("avx2"))) inline __m256d laneByte4(__m256i g, int b) {
  const long long pick = static_cast<long long>(0x8080808080808000ULL | static_cast<unsigned>(b));
  const __m256i lane = _mm256_shuffle_epi8(g, _mm256_set1_epi64x(pick) + _mm256_setr_epi64x(0, 8, 0, 8));
  const __m256d twoTo52 = _mm256_set1_pd(4503599627370496.0);
  return _mm256_castsi256_pd(_mm256_or_si256(lane, _mm256_castpd_si256(twoTo52))) - twoTo52;
}

struct Taps4 {
  __m256i g0, g1;  // each lane's two taps in its row and in the row above
  __m256d tx, ty;  // the fractions
  __m256d computed;
  int kind;  // kTaps4Compute, kTaps4Keep (every lane special) or kTaps4PerPixel
};
constexpr int kTaps4Compute = 0;
constexpr int kTaps4Keep = 1;
constexpr int kTaps4PerPixel = 2;

__attribute__((target("avx2"))) inline Taps4 bilinearTaps4(const Plan& p, const Positions4& q) {
  Taps4 t{};
  const __m256d u = q.sx - 0.5;
  const __m256d v = q.sy - 0.5;
  const __m256d fu = _mm256_floor_pd(u);
  const __m256d fv = _mm256_floor_pd(v);
  const double width = p.sw;
  const double height = p.sh;
  // Both taps of each axis inside: 0 <= i0 and i0 + 2 <= width, that is i0 < width - 1.
  t.computed =
      _mm256_and_pd(q.ok, _mm256_and_pd(within4(fu, 0.0, width - 1.0), within4(fv, 0.0, height - 1.0)));
  t.kind = kTaps4Compute;
  const int computed = _mm256_movemask_pd(t.computed);
  if (computed != 15) {
    int fixed = 0;  // lanes whose value is the border colour or dst's own
    if (p.edge == kWarpConstant) {
      fixed = ~_mm256_movemask_pd(_mm256_and_pd(within4(fu, -1.0, width), within4(fv, -1.0, height)));
    } else if (p.edge == kWarpTransparent) {
      fixed = ~_mm256_movemask_pd(_mm256_and_pd(within4(q.sx, 0.0, width), within4(q.sy, 0.0, height)));
    }
    const int special = (~_mm256_movemask_pd(q.ok) | fixed) & 15;
    if ((special | computed) != 15) {
      t.kind = kTaps4PerPixel;
      return t;
    }
    if (computed == 0) {
      t.kind = kTaps4Keep;
      return t;
    }
  }
  // Eight plain 8-byte loads, which took less time than two gathers. Lanes not computed read
  // pixel 0 (a computed lane's taps show it exists) and are then cleared.
  __m128i index = pixelIndex(fu, fv, p.sw);
  if (computed != 15) index = _mm_and_si128(narrowLanes(t.computed), index);
  unsigned at[4];
  memcpy(at, &index, sizeof at);
  const size_t stride = static_cast<size_t>(p.sw) * 4;
  long long tap[8];
  for (int l = 0; l < 4; l++) {
    memcpy(&tap[l], p.src + static_cast<size_t>(at[l]) * 4, 8);
    memcpy(&tap[4 + l], p.src + static_cast<size_t>(at[l]) * 4 + stride, 8);
  }
  t.g0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tap));
  t.g1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tap + 4));
  if (computed != 15) {
    const __m256i mask = _mm256_castpd_si256(t.computed);
    t.g0 = _mm256_and_si256(mask, t.g0);
    t.g1 = _mm256_and_si256(mask, t.g1);
  }
  t.tx = u - fu;
  t.ty = v - fv;
  return t;
}

__attribute__((target("avx2"))) inline void bilinearFinish4(const Taps4& t, __m128i keep,
                                                            unsigned char* out) {
  const __m256d wx0 = 1.0 - t.tx;
  const __m256d wy0 = 1.0 - t.ty;
  const __m256d zero = _mm256_setzero_pd();
  const __m256d top = _mm256_set1_pd(255.0);
  __m128i channel[4];
#pragma GCC unroll 4
  for (int c = 0; c < 4; c++) {
    const __m256d h0 = laneByte4(t.g0, c) * wx0 + laneByte4(t.g0, 4 + c) * t.tx;
    const __m256d h1 = laneByte4(t.g1, c) * wx0 + laneByte4(t.g1, 4 + c) * t.tx;
    __m256d value = h0 * wy0 + h1 * t.ty;
    value = value + 0.5;
    // The holds to 0 .. 255 of store4.
    value = value < 0.0 ? zero : value;
    value = value > 255.0 ? top : value;
    channel[c] = _mm256_cvttpd_epi32(value);
  }
  // Channel-major bytes (r0 r1 r2 r3 g0 ...) reordered to pixel-major.
  const __m128i rg = _mm_packus_epi32(channel[0], channel[1]);
  const __m128i ba = _mm_packus_epi32(channel[2], channel[3]);
  const __m128i pixelMajor = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m128i packed = _mm_shuffle_epi8(_mm_packus_epi16(rg, ba), pixelMajor);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_blendv_epi8(keep, packed, narrowLanes(t.computed)));
}

// Nearest and bilinear groups whose taps all lie inside the source, the common case, take a
// shorter road in two passes over a tile row. The first finds, four pixels at a time, the
// groups whose every lane is computed (nearestGroup's and bilinearTaps4's tests, from the
// preimages before the hold: Z > 0 and floors of the tap positions (u, v) = (sx, sy) for
// nearest, (sx - 0.5, sy - 0.5) for bilinear, whose taps then lie in the source; such
// preimages are finite and far below kFar, so the hold and the validity test would change
// nothing, and a NaN fails every comparison) and the groups whose every lane is special under
// kWarpConstant or kWarpTransparent (a valid preimage lies on the same side of the source's
// edges held or not); it keeps each group's first taps and fractions. The second reads the
// first kind's taps with plain loads, gives the second kind the border colour (or leaves dst
// as it is) and sends the rest through the group rules above. For bilinear each lane sees
// sampleSeparable's operations in its order; the taps' bytes become doubles exactly (widened
// to 32 bits, then converted), and the holds to 0 .. 255 are left out: every weight lies in
// [0, 1] and every tap in [0, 255], so each sum lies in [0, 255] but for rounding far below
// 0.5, where value + 0.5 truncates to what the holds give.
// Four destination pixels, at a 16-byte boundary when `stream`: then written by a streaming
// store, which spares the memory the reading of each destination line before it is
// overwritten and leaves the caches to the source (a tile row's groups fill whole lines).
// tilesAvx2 ends with a store fence, so the bytes are in memory before a tile is done.
__attribute__((target("avx2"))) inline void storeGroup(unsigned char* out, __m128i v, bool stream) {
  if (stream) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(out), v);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
  }
}

struct GroupPlan4 {
  double tx[kTileWidth], ty[kTileWidth];  // bilinear's fractions
  unsigned at[kTileWidth];                // the first tap's pixel index
  unsigned char kind[kTileWidth / 4];     // kGroupInside, kGroupKeep or kGroupLanes
};
constexpr unsigned char kGroupInside = 0;  // every lane computed
constexpr unsigned char kGroupKeep = 1;    // every lane special: the border colour or dst's own
constexpr unsigned char kGroupLanes = 2;   // the group rules, lane by lane

// The taps of such a group in two registers, one per row (bilinearInside4's first half; a row
// of a map or a mesh reads the next group's taps before it sums this one's).
__attribute__((target("avx2"))) inline void insideTaps4(const unsigned char* src, size_t stride,
                                                        const unsigned* at, __m256i* taps) {
  // The two taps of lane l's row as one 64-bit lane, the pixels then regrouped so that the low
  // half holds each pixel's left tap and the high half its right one.
  const __m256i spread = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  for (int r = 0; r < 2; r++) {
    const unsigned char* row = src + static_cast<size_t>(r) * stride;
    long long q[4];
    for (int l = 0; l < 4; l++) memcpy(&q[l], row + static_cast<size_t>(at[l]) * 4, 8);
    const __m128i lo = _mm_insert_epi64(_mm_cvtsi64_si128(q[0]), q[1], 1);
    const __m128i hi = _mm_insert_epi64(_mm_cvtsi64_si128(q[2]), q[3], 1);
    taps[r] = _mm256_permutevar8x32_epi32(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), spread);
  }
}

// The sums of a group whose taps insideTaps4 read (bilinearInside4's second half).
__attribute__((target("avx2"))) inline __m128i insideSums4(const __m256i* taps, __m256d tx, __m256d ty) {
  const __m256d wx0 = 1.0 - tx;
  const __m256d wy0 = 1.0 - ty;
  __m128i channel[4];
#pragma GCC unroll 4
  for (int c = 0; c < 4; c++) {
    // Byte c of every 32-bit lane, widened.
    const __m256i pick = _mm256_set1_epi32(static_cast<int>(0x80808000u | static_cast<unsigned>(c))) +
                         _mm256_setr_epi32(0, 4, 8, 12, 0, 4, 8, 12);
    __m256d h[2];
    for (int r = 0; r < 2; r++) {
      const __m256i bytes = _mm256_shuffle_epi8(taps[r], pick);
      h[r] = _mm256_cvtepi32_pd(_mm256_castsi256_si128(bytes)) * wx0 +
             _mm256_cvtepi32_pd(_mm256_extracti128_si256(bytes, 1)) * tx;
    }
    const __m256d value = h[0] * wy0 + h[1] * ty;
    channel[c] = _mm256_cvttpd_epi32(value + 0.5);
  }
  const __m128i rg = _mm_packus_epi32(channel[0], channel[1]);
  const __m128i ba = _mm_packus_epi32(channel[2], channel[3]);
  const __m128i pixelMajor = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  return _mm_shuffle_epi8(_mm_packus_epi16(rg, ba), pixelMajor);
}

__attribute__((target("avx2"))) inline __m128i bilinearInside4(const unsigned char* src, size_t stride,
                                                               const unsigned* at, __m256d tx, __m256d ty) {
  __m256i taps[2];
  insideTaps4(src, stride, at, taps);
  return insideSums4(taps, tx, ty);
}

// The first pass along pixels [i0, i0 + 4 * groups) of row j, for filter F (nearest or
// bilinear).
template <int F, bool Affine>
__attribute__((target("avx2"))) inline void planGroups4(const Plan& p, const RowMap& m, int i0, int groups,
                                                        GroupPlan4* b) {
  const int taps = F == kWarpNearest ? 1 : 2;
  const __m256d width = _mm256_set1_pd(p.sw);
  const __m256d height = _mm256_set1_pd(p.sh);
  const __m256d lastColumn = _mm256_set1_pd(p.sw - taps);
  const __m256d lastRow = _mm256_set1_pd(p.sh - taps);
  const __m256d zero = _mm256_setzero_pd();
  const __m256d minusOne = _mm256_set1_pd(-1.0);
  const bool constant = p.edge == kWarpConstant;
  const bool keeps = constant || p.edge == kWarpTransparent;
  // The lanes' x are whole numbers or halves far below 2^52, so each step of 4 is exact.
  __m256d x = ((_mm256_set1_pd(i0) + _mm256_setr_pd(0.0, 1.0, 2.0, 3.0)) + 0.5) - m.halfWidth;
  for (int g = 0; g < groups; g++, x = x + 4.0) {
    __m256d u, v, z = _mm256_set1_pd(1.0);
    if (Affine) {
      u = m.h00 * x + m.x0 + m.h02 + m.hx;
      v = m.h10 * x + m.y0 + m.h12 + m.hy;
    } else {
      const __m256d X = m.h00 * x + m.x0 + m.h02;
      const __m256d Y = m.h10 * x + m.y0 + m.h12;
      z = m.h20 * x + m.z0 + m.h22;
      u = X / z + m.hx;
      v = Y / z + m.hy;
    }
    const __m256d tu = F == kWarpNearest ? u : u - 0.5;
    const __m256d tv = F == kWarpNearest ? v : v - 0.5;
    const __m256d fu = _mm256_floor_pd(tu);
    const __m256d fv = _mm256_floor_pd(tv);
    const __m256d front =
        Affine ? _mm256_castsi256_pd(_mm256_set1_epi64x(-1)) : _mm256_cmp_pd(z, zero, _CMP_GT_OQ);
    const __m256d in = _mm256_and_pd(
        front,
        _mm256_and_pd(
            _mm256_and_pd(_mm256_cmp_pd(fu, zero, _CMP_GE_OQ), _mm256_cmp_pd(fu, lastColumn, _CMP_LE_OQ)),
            _mm256_and_pd(_mm256_cmp_pd(fv, zero, _CMP_GE_OQ), _mm256_cmp_pd(fv, lastRow, _CMP_LE_OQ))));
    const int k = 4 * g;
    const int inLanes = _mm256_movemask_pd(in);
    unsigned char kind = inLanes == 15 ? kGroupInside : kGroupLanes;
    if (F == kWarpNearest && inLanes == 0 && keeps) {
      kind = kGroupKeep;  // a lane not taken is special under both rules
    } else if (F == kWarpBilinear && kind != kGroupInside && keeps) {
      // Lanes whose value is their own: some tap inside under kWarpConstant, the preimage
      // inside under kWarpTransparent.
      const __m256d a = constant ? fu : u, c = constant ? fv : v;
      const __m256d low = constant ? minusOne : zero;
      const __m256d own = _mm256_and_pd(
          front, _mm256_and_pd(
                     _mm256_and_pd(_mm256_cmp_pd(a, low, _CMP_GE_OQ), _mm256_cmp_pd(a, width, _CMP_LT_OQ)),
                     _mm256_and_pd(_mm256_cmp_pd(c, low, _CMP_GE_OQ), _mm256_cmp_pd(c, height, _CMP_LT_OQ))));
      if (_mm256_movemask_pd(own) == 0) kind = kGroupKeep;
    }
    b->kind[g] = kind;
    if (F == kWarpBilinear) {
      _mm256_storeu_pd(b->tx + k, tu - fu);
      _mm256_storeu_pd(b->ty + k, tv - fv);
    }
    // Any index in lanes not inside; such a group never reads them.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b->at + k),
                     pixelIndex(_mm256_and_pd(fu, in), _mm256_and_pd(fv, in), p.sw));
  }
}

// Nearest or bilinear along pixels [i, i1) of row j, four at a time; returns the first pixel
// left (fewer than four).
template <int F>
__attribute__((target("avx2"))) inline int groupsRow4(const Plan& p, const RowPositions& r,
                                                      const Footprint& affineFootprint, int j, int i, int i1,
                                                      unsigned char* o) {
  const RowMap m = rowMap(p, j);
  int border;
  memcpy(&border, p.border, 4);
  const __m128i borderColour = _mm_set1_epi32(border);
  const size_t stride = static_cast<size_t>(p.sw) * 4;
  const int* pixels = reinterpret_cast<const int*>(p.src);
  // A destination beyond the caches is written past them (storeGroup); under kWarpTransparent
  // the groups read dst, so its rows are written as usual.
  const bool stream =
      beyondTheCaches(p) && p.edge != kWarpTransparent && (reinterpret_cast<uintptr_t>(o) & 15) == 0;
  GroupPlan4 b;
  while (i + 4 <= i1) {
    int groups = (i1 - i) / 4;
    if (groups > kTileWidth / 4) groups = kTileWidth / 4;
    if (p.affine) {
      planGroups4<F, true>(p, m, i, groups, &b);
    } else {
      planGroups4<F, false>(p, m, i, groups, &b);
    }
    for (int g = 0; g < groups; g++, i += 4, o += 16) {
      const int k = 4 * g;
      if (b.kind[g] == kGroupInside) {
        __m128i v;
        if (F == kWarpNearest) {
          const unsigned* at = b.at + k;
          v = _mm_setr_epi32(pixels[at[0]], pixels[at[1]], pixels[at[2]], pixels[at[3]]);
        } else {
          v = bilinearInside4(p.src, stride, b.at + k, _mm256_loadu_pd(b.tx + k), _mm256_loadu_pd(b.ty + k));
        }
        storeGroup(o, v, stream);
        continue;
      }
      if (b.kind[g] == kGroupKeep) {
        if (p.edge != kWarpTransparent) storeGroup(o, borderColour, stream);
        continue;
      }
      const Positions4 q = positions4(m, p.affine, i);
      const __m128i keep =
          p.edge == kWarpTransparent ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(o)) : borderColour;
      if (F == kWarpNearest) {
        if (nearestGroup(p, q, keep, o)) continue;
        storePositions(q, i, r);
        sampleRow<Avx4, F>(p, r, affineFootprint, i, i + 4, o);
        continue;
      }
      const Taps4 t = bilinearTaps4(p, q);
      if (t.kind == kTaps4Compute) {
        bilinearFinish4(t, keep, o);
      } else if (t.kind == kTaps4Keep) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), keep);
      } else {
        storePositions(q, i, r);
        sampleRow<Avx4, F>(p, r, affineFootprint, i, i + 4, o);
      }
    }
  }
  return i;
}

// Lanczos under AVX2 takes its weights for four pixels at a time, lane l of every vector
// carrying pixel l (weights8's operations on each lane, its centre case a blend), and then
// samples each pixel as sampleSeparable does, its four channels in one register: 4096 x 4096
// warps took a fifth less time than with each pixel's weights on its own (sixteen divisions a
// pixel). Bicubic's weights cost less than the group's bookkeeping (weights4 for four lanes
// measured 3 % slower), so bicubic keeps the per-pixel loop. Weight k of lane l lies at
// [4 k + l].
constexpr ptrdiff_t kLanes4 = 4;
template <int K>
struct SeparableGroup4 {
  double fu[4], fv[4];
  double wx[K * 4], wy[K * 4];
};

template <int K>
__attribute__((target("avx2"))) inline void separableWeights4(__m256d t, double* out) {
  __m256d w[K];
  if (K == 4) {
    weights4(t, w);
  } else {
    __m256d s, c;
    sinCosQuarter(t * 0.78539816339744830962, &s, &c);
    for (int k = 0; k < K; k++) {
      const __m256d d = t + kLanczosMinusM[k];
      w[k] = (s * kLanczosCos[k] - c * kLanczosSin[k]) / (d * d);
    }
    __m256d sum = w[0];
    for (int k = 1; k < K; k++) sum = sum + w[k];
    const __m256d scale = 1.0 / sum;
    // Lanes on a pixel centre take that pixel alone.
    const __m256d centre = _mm256_cmp_pd(t, _mm256_set1_pd(kLanczosCentre), _CMP_LT_OQ);
    for (int k = 0; k < K; k++)
      w[k] = _mm256_blendv_pd(w[k] * scale, _mm256_set1_pd(k == 3 ? 1.0 : 0.0), centre);
  }
  for (int k = 0; k < K; k++) _mm256_storeu_pd(out + kLanes4 * k, w[k]);
}

// sampleSeparable for lane l of a group (wx and wy point at the lane's first weight).
template <int K>
__attribute__((target("avx2"))) inline void sampleSeparable4(const Plan& p, double fu, double fv,
                                                             const double* wx, const double* wy,
                                                             unsigned char* out) {
  const Avx4* tag = nullptr;
  const long long i0 = static_cast<long long>(fu) - (K / 2 - 1);
  const long long j0 = static_cast<long long>(fv) - (K / 2 - 1);
  if (p.edge == kWarpConstant && (i0 + K <= 0 || j0 + K <= 0 || i0 >= p.sw || j0 >= p.sh)) {
    copyPixel(out, p.border);  // every tap is the border colour, and the weights sum to 1
    return;
  }
  Avx4 acc;
  if (i0 >= 0 && j0 >= 0 && i0 + K <= p.sw && j0 + K <= p.sh) {
    const size_t stride = static_cast<size_t>(p.sw) * 4;
    const unsigned char* row = p.src + static_cast<size_t>(j0) * stride + static_cast<size_t>(i0) * 4;
    Avx4 h[K];
#pragma GCC unroll 8
    for (int r = 0; r < K; r++) {
      const unsigned char* px = row + static_cast<size_t>(r) * stride;
      h[r] = load4(tag, px) * wx[0];
#pragma GCC unroll 8
      for (int k = 1; k < K; k++)
        h[r] = h[r] + load4(tag, px + static_cast<ptrdiff_t>(4) * k) * wx[kLanes4 * k];
    }
    acc = h[0] * wy[0];
#pragma GCC unroll 8
    for (int r = 1; r < K; r++) acc = acc + h[r] * wy[kLanes4 * r];
  } else {
    acc = edgeTaps<Avx4, K>(p, i0, j0, wx, wy, kLanes4);
  }
  store4(out, acc);
}

// Pixels [i, i1) of row j with K x K taps, four at a time; returns the first pixel left (fewer
// than four). A lane is sampled where its preimage is valid (and, under kWarpTransparent,
// inside the source), and otherwise takes the border colour or keeps dst's value, as in
// sampleRow.
template <int K>
__attribute__((target("avx2"))) inline int separableRow4(const Plan& p, int j, int i, int i1,
                                                         unsigned char* o) {
  const RowMap m = rowMap(p, j);
  const bool transparent = p.edge == kWarpTransparent;
  for (; i + 4 <= i1; i += 4) {
    const Positions4 q = positions4(m, p.affine, i);
    const __m256d u = q.sx - 0.5;
    const __m256d v = q.sy - 0.5;
    SeparableGroup4<K> g;
    const __m256d fu = _mm256_floor_pd(u);
    const __m256d fv = _mm256_floor_pd(v);
    _mm256_storeu_pd(g.fu, fu);
    _mm256_storeu_pd(g.fv, fv);
    separableWeights4<K>(u - fu, g.wx);
    separableWeights4<K>(v - fv, g.wy);
    const __m256d inside = _mm256_and_pd(within4(q.sx, 0.0, p.sw), within4(q.sy, 0.0, p.sh));
    const int valid = _mm256_movemask_pd(q.ok);
    const int take = transparent ? valid & _mm256_movemask_pd(inside) : valid;
    for (int l = 0; l < 4; l++, o += 4) {
      if ((take >> l) & 1)
        sampleSeparable4<K>(p, g.fu[l], g.fv[l], g.wx + l, g.wy + l, o);
      else if (!transparent && !((valid >> l) & 1))
        copyPixel(o, p.border);
    }
  }
  return i;
}

// The antialiasing footprints of four pixels of a projective warp, lane l holding pixel i + l:
// pixelFootprint's and footprint's operations on each lane (square roots and divisions are
// exact in every lane, a choice between two values is a blend, and clearing the sign bit is
// fabs), as the AVX-512 kernel works out eight.
struct Footprints4 {
  Footprint f[4];
};

__attribute__((target("avx2"))) inline __m256d select4(__m256d m, __m256d yes, __m256d no) {
  return _mm256_blendv_pd(no, yes, m);
}

__attribute__((target("avx2"))) inline __m256d root4(__m256d x) {
  return _mm256_sqrt_pd(x);  // NOLINT(portability-simd-intrinsics): the AVX2 kernels are x86's own
}

__attribute__((target("avx2"))) inline void pixelFootprints4(const Plan& p, const RowPositions& r, int i,
                                                             Footprints4* out) {
  const __m256d sx = _mm256_loadu_pd(r.sx + i);
  const __m256d sy = _mm256_loadu_pd(r.sy + i);
  const __m256d z = _mm256_loadu_pd(r.z + i);
  const __m256d qx = sx - 0.5 * p.sw;
  const __m256d qy = sy - 0.5 * p.sh;
  const __m256d j00 = (p.h[0][0] - qx * p.h[2][0]) / z;
  const __m256d j01 = (p.h[0][1] - qx * p.h[2][1]) / z;
  const __m256d j10 = (p.h[1][0] - qy * p.h[2][0]) / z;
  const __m256d j11 = (p.h[1][1] - qy * p.h[2][1]) / z;
  const __m256d mp = j00 * j00 + j01 * j01;
  const __m256d mq = j00 * j10 + j01 * j11;
  const __m256d mr = j10 * j10 + j11 * j11;
  const __m256d mean = 0.5 * (mp + mr);
  const __m256d diff = 0.5 * (mp - mr);
  const __m256d root = root4(diff * diff + mq * mq);
  __m256d l1 = mean + root;
  __m256d l2 = mean - root;
  const __m256d zero = _mm256_setzero_pd();
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d lmax = _mm256_set1_pd(kMaxStretch * kMaxStretch);
  const __m256d finite =
      _mm256_and_pd(_mm256_cmp_pd(l1 - l1, zero, _CMP_EQ_OQ), _mm256_cmp_pd(l2 - l2, zero, _CMP_EQ_OQ));
  l1 = select4(finite,
               select4(_mm256_cmp_pd(l1, one, _CMP_GE_OQ),
                       select4(_mm256_cmp_pd(l1, lmax, _CMP_GT_OQ), lmax, l1), one),
               lmax);
  l2 = select4(finite,
               select4(_mm256_cmp_pd(l2, one, _CMP_GE_OQ),
                       select4(_mm256_cmp_pd(l2, lmax, _CMP_GT_OQ), lmax, l2), one),
               lmax);
  const __m256d s1 = 1.0 + kFootprintGrowth * (root4(l1) - 1.0);
  const __m256d s2 = 1.0 + kFootprintGrowth * (root4(l2) - 1.0);
  const __m256d turned = _mm256_and_pd(finite, _mm256_cmp_pd(root, zero, _CMP_GT_OQ));
  const __m256d wide = _mm256_cmp_pd(diff, zero, _CMP_GE_OQ);
  const __m256d ax = select4(wide, diff + root, mq);
  const __m256d ay = select4(wide, mq, root - diff);
  const __m256d n = root4(ax * ax + ay * ay);
  const __m256d ex = select4(turned, ax / n, one);
  const __m256d ey = select4(turned, ay / n, zero);
  footprintLanes<__m256d, 4>(s1, s2, ex, ey, out->f);
}

// The antialiasing filter's row of a projective warp: four footprints at a time, then each
// pixel as the per-pixel loop samples it. Kept out of line, so the other filters' rows compile
// as they did.
__attribute__((target("avx2"), noinline)) void projectiveAntialiasRow(const Plan& p, const RowPositions& r,
                                                                      const Footprint& affineFootprint, int j,
                                                                      int i0, int i1, unsigned char* out) {
  rowPositions(p, j, i0, i1, r);
  const double* table = kernelTable();
  int i = i0;
  for (; i + 4 <= i1; i += 4) {
    Footprints4 g;
    pixelFootprints4(p, r, i, &g);
    for (int l = 0; l < 4; l++) {
      unsigned char* o = out + static_cast<ptrdiff_t>(i + l - i0) * 4;
      if (!r.ok[i + l]) {
        if (p.edge != kWarpTransparent) copyPixel(o, p.border);
        continue;
      }
      const double sx = r.sx[i + l];
      const double sy = r.sy[i + l];
      if (p.edge == kWarpTransparent && !inside(p, sx, sy)) continue;
      sampleAntialias<Avx4, Avx4>(p, g.f[l], table, sx, sy, o);
    }
  }
  sampleRow<Avx4, kWarpAntialias>(p, r, affineFootprint, i, i1, out + static_cast<ptrdiff_t>(i - i0) * 4);
}

template <int F>
__attribute__((target("avx2"))) inline void sampleRowWith(const Avx4*, const Plan& p, const RowPositions& r,
                                                          const Footprint& affineFootprint, int j, int i0,
                                                          int i1, unsigned char* out) {
  int i = i0;
  if (F == kWarpAntialias && !p.affine) {
    projectiveAntialiasRow(p, r, affineFootprint, j, i0, i1, out);
    return;
  }
  // The gathers take 32-bit pixel indices.
  if ((F == kWarpNearest || F == kWarpBilinear) && static_cast<long long>(p.sw) * p.sh <= 0x7fffffffLL) {
    i = groupsRow4<F>(p, r, affineFootprint, j, i, i1, out);
  } else if (F == kWarpLanczos) {
    i = separableRow4<8>(p, j, i, i1, out);
  }
  rowPositions(p, j, i, i1, r);
  sampleRow<Avx4, F>(p, r, affineFootprint, i, i1, out + static_cast<ptrdiff_t>(i - i0) * 4);
}
#endif

#if defined(VORN_WARP_AVX2)
// Under AVX-512 the nearest and bilinear filters take eight destination pixels at a time, with
// the lane rules of the AVX2 nearest group above; for bilinear a lane is computed where its
// four taps lie inside the source, and special where its preimage is not valid, where it lies
// outside under kWarpTransparent, or where all its taps lie outside under kWarpConstant. Each
// lane of the bilinear group sees sampleSeparable's operations in its order, and the taps'
// bytes convert to doubles exactly. Bicubic and Lanczos follow below; the antialiasing
// filter runs the AVX2 kernels, with its own AVX-512 weights and footprints. (The zero-masked
// forms of the intrinsics, with every lane set, give the plain forms' results without their
// undefined starting values, which GCC 12 warns about.)
#define VORN_WARP_AVX512 __attribute__((target("avx2,avx512f,avx512dq,avx512vl,avx512bw")))

struct Avx8 {};  // selects the eight-pixel kernels

struct Positions8 {
  __m512d sx, sy, z;
  __mmask8 ok;  // set where the preimage is valid
};

// heldNear on eight lanes: max(a, b) is a > b ? a : b and min(a, b) is a < b ? a : b, so with
// the bound as a they make heldNear's two choices, and a NaN stays NaN.
VORN_WARP_AVX512 inline __m512d heldNear8(__m512d u) {
  return _mm512_maskz_min_pd(0xff, _mm512_set1_pd(kFar), _mm512_maskz_max_pd(0xff, _mm512_set1_pd(-kFar), u));
}

// rowPositions' operations on eight lanes, lane l holding pixel i + l.
VORN_WARP_AVX512 inline Positions8 positions8(const RowMap& m, bool affine, int i) {
  const __m512d x =
      ((_mm512_set1_pd(i) + _mm512_set_pd(7.0, 6.0, 5.0, 4.0, 3.0, 2.0, 1.0, 0.0)) + 0.5) - m.halfWidth;
  const __m512d zero = _mm512_setzero_pd();
  Positions8 q;
  __m512d u, v;
  if (affine) {
    u = m.h00 * x + m.x0 + m.h02 + m.hx;
    v = m.h10 * x + m.y0 + m.h12 + m.hy;
    q.z = _mm512_set1_pd(1.0);
    q.ok = _mm512_cmp_pd_mask(u - u, zero, _CMP_EQ_OQ) & _mm512_cmp_pd_mask(v - v, zero, _CMP_EQ_OQ);
  } else {
    const __m512d X = m.h00 * x + m.x0 + m.h02;
    const __m512d Y = m.h10 * x + m.y0 + m.h12;
    q.z = m.h20 * x + m.z0 + m.h22;
    u = X / q.z + m.hx;
    v = Y / q.z + m.hy;
    q.ok = _mm512_cmp_pd_mask(q.z, zero, _CMP_GT_OQ) & _mm512_cmp_pd_mask(u - u, zero, _CMP_EQ_OQ) &
           _mm512_cmp_pd_mask(v - v, zero, _CMP_EQ_OQ);
  }
  q.sx = _mm512_maskz_mov_pd(q.ok, heldNear8(u));
  q.sy = _mm512_maskz_mov_pd(q.ok, heldNear8(v));
  return q;
}

VORN_WARP_AVX512 inline void storePositions8(const Positions8& q, int i, const RowPositions& r) {
  _mm512_storeu_pd(r.sx + i, q.sx);
  _mm512_storeu_pd(r.sy + i, q.sy);
  _mm512_storeu_pd(r.z + i, q.z);
  for (int l = 0; l < 8; l++) r.ok[i + l] = (q.ok >> l) & 1;
}

// The mask of lanes with lo <= a < hi (both bounds compared as the per-pixel loop does).
VORN_WARP_AVX512 inline __mmask8 within8(__m512d a, double lo, double hi) {
  return _mm512_cmp_pd_mask(a, _mm512_set1_pd(lo), _CMP_GE_OQ) &
         _mm512_cmp_pd_mask(a, _mm512_set1_pd(hi), _CMP_LT_OQ);
}

VORN_WARP_AVX512 inline Index8 pixelIndex8(__m512d column, __m512d row, int width) {
  const Index8 r = reinterpret_cast<Index8>(_mm512_maskz_cvttpd_epi32(0xff, row));
  const Index8 c = reinterpret_cast<Index8>(_mm512_maskz_cvttpd_epi32(0xff, column));
  return r * static_cast<unsigned>(width) + c;
}

// Loads: where every lane is taken, its pixel by a plain load of its own in place of the
// gather (the same bytes). Rows whose preimages curve through the source (maps, meshes) take
// their pixels from lines the caches did not foresee, and a gather then waits on each lane in
// turn: eight loads took a third less time there, the gather less along a matrix warp's
// straight rows.
template <bool Loads>
VORN_WARP_AVX512 inline bool nearestGroup8(const Plan& p, const Positions8& q, __m256i keep,
                                           unsigned char* out) {
  const __m512d fx = _mm512_maskz_roundscale_pd(0xff, q.sx, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  const __m512d fy = _mm512_maskz_roundscale_pd(0xff, q.sy, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  const __mmask8 take = q.ok & within8(fx, 0.0, p.sw) & within8(fy, 0.0, p.sh);
  // Outside the source only kWarpConstant and kWarpTransparent give a fixed value.
  if (take != 0xff && p.edge != kWarpConstant && p.edge != kWarpTransparent && (q.ok & ~take) != 0)
    return false;
  const Index8 index = pixelIndex8(fx, fy, p.sw);
  __m256i picked;
  if (Loads && take == 0xff) {
    int pixels[8];
    for (int l = 0; l < 8; l++) memcpy(&pixels[l], p.src + static_cast<size_t>(index[l]) * 4, 4);
    picked = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
  } else {
    picked = _mm256_mmask_i32gather_epi32(keep, take, reinterpret_cast<__m256i>(index), p.src, 4);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), picked);
  return true;
}

// Byte b (0 .. 7) of each 64-bit lane, as a double: one in-lane byte shuffle moves it to the
// bottom of its lane and zeroes the rest, and the conversion of so small an integer is exact.
VORN_WARP_AVX512 inline __m512d laneByte8(__m512i g, int b) {
  const long long pick = static_cast<long long>(0x8080808080808000ULL | static_cast<unsigned>(b));
  const __m512i lanes = _mm512_set1_epi64(pick) + _mm512_set_epi64(8, 0, 8, 0, 8, 0, 8, 0);
  return _mm512_maskz_cvtepi64_pd(0xff, _mm512_maskz_shuffle_epi8(~0ULL, g, lanes));
}

// One bilinear group in two steps, so that a row can gather the taps of the next group
// before it computes this one's: the gathers' wait then overlaps the arithmetic.
struct Taps8 {
  __m512i g0, g1;  // each lane's two taps in its row and in the row above
  __m512d tx, ty;  // the fractions
  __mmask8 computed;
  int kind;  // kTapsCompute, kTapsKeep (every lane special) or kTapsPerPixel
};
constexpr int kTapsCompute = 0;
constexpr int kTapsKeep = 1;
constexpr int kTapsPerPixel = 2;

// Loads as for nearestGroup8: each lane's two taps by two plain 8-byte loads.
template <bool Loads>
VORN_WARP_AVX512 inline Taps8 bilinearTaps8(const Plan& p, const Positions8& q) {
  Taps8 t{};
  const __m512d u = q.sx - 0.5;
  const __m512d v = q.sy - 0.5;
  const __m512d fu = _mm512_maskz_roundscale_pd(0xff, u, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  const __m512d fv = _mm512_maskz_roundscale_pd(0xff, v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  const double width = p.sw;
  const double height = p.sh;
  // Both taps of each axis inside: 0 <= i0 and i0 + 2 <= width, that is i0 < width - 1.
  t.computed = q.ok & within8(fu, 0.0, width - 1.0) & within8(fv, 0.0, height - 1.0);
  t.kind = kTapsCompute;
  if (t.computed != 0xff) {
    __mmask8 fixed = 0;  // lanes whose value is the border colour or dst's own
    if (p.edge == kWarpConstant) {
      fixed = static_cast<__mmask8>(~(within8(fu, -1.0, width) & within8(fv, -1.0, height)));
    } else if (p.edge == kWarpTransparent) {
      fixed = static_cast<__mmask8>(~(within8(q.sx, 0.0, width) & within8(q.sy, 0.0, height)));
    }
    const __mmask8 special = static_cast<__mmask8>(~q.ok | fixed);
    if (static_cast<__mmask8>(special | t.computed) != 0xff) {
      t.kind = kTapsPerPixel;
      return t;
    }
    if (t.computed == 0) {
      t.kind = kTapsKeep;
      return t;
    }
  }
  const Index8 index = pixelIndex8(fu, fv, p.sw);
  const Index8 above = index + static_cast<unsigned>(p.sw);
  if (Loads && t.computed == 0xff) {
    const size_t stride = static_cast<size_t>(p.sw) * 4;
    long long tap[16];
    for (int l = 0; l < 8; l++) {
      memcpy(&tap[l], p.src + static_cast<size_t>(index[l]) * 4, 8);
      memcpy(&tap[8 + l], p.src + static_cast<size_t>(index[l]) * 4 + stride, 8);
    }
    t.g0 = _mm512_loadu_si512(tap);
    t.g1 = _mm512_loadu_si512(tap + 8);
  } else {
    t.g0 = _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), t.computed, reinterpret_cast<__m256i>(index),
                                       p.src, 4);
    t.g1 = _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), t.computed, reinterpret_cast<__m256i>(above),
                                       p.src, 4);
  }
  t.tx = u - fu;
  t.ty = v - fv;
  return t;
}

VORN_WARP_AVX512 inline void bilinearFinish8(const Taps8& t, __m256i keep, unsigned char* out) {
  const __m512d wx0 = 1.0 - t.tx;
  const __m512d wy0 = 1.0 - t.ty;
  const __m512d zero = _mm512_setzero_pd();
  const __m512d top = _mm512_set1_pd(255.0);
  __m256i channel[4];
#pragma GCC unroll 4
  for (int c = 0; c < 4; c++) {
    const __m512d h0 = laneByte8(t.g0, c) * wx0 + laneByte8(t.g0, 4 + c) * t.tx;
    const __m512d h1 = laneByte8(t.g1, c) * wx0 + laneByte8(t.g1, 4 + c) * t.tx;
    __m512d value = h0 * wy0 + h1 * t.ty;
    value = value + 0.5;
    // The holds to 0 .. 255 of store4 (the value is finite: min and max then pick what its
    // comparisons pick, up to the sign of a zero, which the truncation drops).
    value = _mm512_maskz_min_pd(0xff, _mm512_maskz_max_pd(0xff, value, zero), top);
    channel[c] = _mm512_maskz_cvttpd_epi32(0xff, value);
  }
  // The channels' 0 .. 255 in 32-bit lanes, packed to bytes (the saturation changes nothing)
  // and each 128-bit half reordered from channel-major to pixel-major.
  const __m256i rg = _mm256_packus_epi32(channel[0], channel[1]);
  const __m256i ba = _mm256_packus_epi32(channel[2], channel[3]);
  const __m256i pixelMajor = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8,
                                              12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  __m256i packed = _mm256_shuffle_epi8(_mm256_packus_epi16(rg, ba), pixelMajor);
  packed = _mm256_mask_blend_epi32(t.computed, keep, packed);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
}

// Bicubic and Lanczos under AVX-512. A group of eight destination pixels has its weights
// worked out together, lane l holding pixel l (weights4's and weights8's operations on each
// lane, divisions included, which are exact in every lane), so that no pixel waits on its own
// chain of polynomial, divisions and sum; then each pixel is summed on its own. Where its taps
// all lie inside, two tap rows share a register: one row's four channels in the low half, the
// next row's in the high half, each tap's bytes widened and converted to doubles exactly, so
// every lane sees sampleSeparable's multiplies and adds in its order; the rows' sums are then
// weighed bottom to top as there.

// The floors of u = sx - 0.5 and v = sy - 0.5 of kGroup pixels and their K weights per axis,
// weight k of lane l at [k * kGroup + l].
constexpr ptrdiff_t kGroup = 8;
template <int K>
struct SeparableGroup {
  double fu[kGroup], fv[kGroup];
  double wx[K * kGroup], wy[K * kGroup];
};

template <int K>
VORN_WARP_AVX512 inline void separableWeights8(__m512d t, double* out) {
  __m512d w[K];
  if (K == 4) {
    weights4(t, w);
  } else {
    __m512d s, c;
    sinCosQuarter(t * 0.78539816339744830962, &s, &c);
    for (int k = 0; k < K; k++) {
      const __m512d d = t + kLanczosMinusM[k];
      w[k] = (s * kLanczosCos[k] - c * kLanczosSin[k]) / (d * d);
    }
    __m512d sum = w[0];
    for (int k = 1; k < K; k++) sum = sum + w[k];
    const __m512d scale = 1.0 / sum;
    // Lanes on a pixel centre take that pixel alone, as weights8 does.
    const __mmask8 centre = _mm512_cmp_pd_mask(t, _mm512_set1_pd(kLanczosCentre), _CMP_LT_OQ);
    for (int k = 0; k < K; k++)
      w[k] = _mm512_mask_blend_pd(centre, w[k] * scale, _mm512_set1_pd(k == 3 ? 1.0 : 0.0));
  }
  for (int k = 0; k < K; k++) _mm512_storeu_pd(out + k * kGroup, w[k]);
}

template <int K>
VORN_WARP_AVX512 inline void separableGroup8(const Positions8& q, SeparableGroup<K>* g) {
  const __m512d u = q.sx - 0.5;
  const __m512d v = q.sy - 0.5;
  const __m512d fu = _mm512_maskz_roundscale_pd(0xff, u, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  const __m512d fv = _mm512_maskz_roundscale_pd(0xff, v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  _mm512_storeu_pd(g->fu, fu);
  _mm512_storeu_pd(g->fv, fv);
  separableWeights8<K>(u - fu, g->wx);
  separableWeights8<K>(v - fv, g->wy);
}

// Byte shuffles that take tap k (0 .. 3) of four taps held in each 128-bit lane to the four
// 64-bit lanes of its row's half: lanes 0 and 2 of a pair of 128-bit lanes take channels 0
// and 1, lanes 1 and 3 channels 2 and 3; every other byte is zeroed.
struct TapShuffles {
  alignas(64) unsigned char b[4][64];
  constexpr TapShuffles() : b{} {
    for (int k = 0; k < 4; k++)
      for (int lane = 0; lane < 4; lane++)
        for (int byte = 0; byte < 16; byte++)
          b[k][lane * 16 + byte] =
              byte % 8 == 0 ? static_cast<unsigned char>(4 * k + 2 * (lane % 2) + byte / 8) : 0x80;
  }
};
constexpr TapShuffles kTapShuffles;

// Four taps each of two rows a and b, side by side in every 128-bit lane: a's in the low two,
// b's in the high two.
VORN_WARP_AVX512 inline __m512i tapQuads(const unsigned char* a, const unsigned char* b) {
  const __m512i low =
      _mm512_maskz_broadcast_i32x4(0xffff, _mm_loadu_si128(reinterpret_cast<const __m128i*>(a)));
  return _mm512_mask_broadcast_i32x4(low, 0xff00, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
}

// Tap k of a tapQuads, each channel a double: a's in the low half, b's in the high.
VORN_WARP_AVX512 inline __m512d tapPair(__m512i quads, int k) {
  const __m512i pick = _mm512_load_si512(kTapShuffles.b[k]);
  return _mm512_maskz_cvtepi64_pd(0xff, _mm512_maskz_shuffle_epi8(~0ULL, quads, pick));
}

VORN_WARP_AVX512 inline __m256d lowRow(__m512d h) { return __builtin_shufflevector(h, h, 0, 1, 2, 3); }
VORN_WARP_AVX512 inline __m256d highRow(__m512d h) { return __builtin_shufflevector(h, h, 4, 5, 6, 7); }

// sampleSeparable for lane l of a group (wx and wy point at the lane's first weight).
template <int K>
VORN_WARP_AVX512 VORN_WARP_INLINE void sampleSeparable8(const Plan& p, double fu, double fv, const double* wx,
                                                        const double* wy, unsigned char* out) {
  const long long i0 = static_cast<long long>(fu) - (K / 2 - 1);
  const long long j0 = static_cast<long long>(fv) - (K / 2 - 1);
  if (p.edge == kWarpConstant && (i0 + K <= 0 || j0 + K <= 0 || i0 >= p.sw || j0 >= p.sh)) {
    copyPixel(out, p.border);  // every tap is the border colour, and the weights sum to 1
    return;
  }
  Avx4 acc;
  if (i0 >= 0 && j0 >= 0 && i0 + K <= p.sw && j0 + K <= p.sh) {
    const size_t stride = static_cast<size_t>(p.sw) * 4;
    const unsigned char* row = p.src + static_cast<size_t>(j0) * stride + static_cast<size_t>(i0) * 4;
    __m512d h[K / 2];
#pragma GCC unroll 4
    for (int q = 0; q < K / 2; q++) {
      const unsigned char* a = row + static_cast<size_t>(2 * q) * stride;
      const __m512i first = tapQuads(a, a + stride);
      h[q] = tapPair(first, 0) * wx[0];
#pragma GCC unroll 4
      for (int k = 1; k < 4; k++) h[q] = h[q] + tapPair(first, k) * wx[k * kGroup];
      if (K == 8) {
        const __m512i second = tapQuads(a + 16, a + stride + 16);
#pragma GCC unroll 4
        for (int k = 4; k < K; k++) h[q] = h[q] + tapPair(second, k - 4) * wx[k * kGroup];
      }
    }
    // The rows bottom to top: each register's low half, then its high half.
    __m256d sum = lowRow(h[0]) * wy[0];
    sum = sum + highRow(h[0]) * wy[kGroup];
#pragma GCC unroll 4
    for (int q = 1; q < K / 2; q++) {
      sum = sum + lowRow(h[q]) * wy[kGroup * 2 * q];
      sum = sum + highRow(h[q]) * wy[kGroup * (2 * q + 1)];
    }
    acc.v = sum;
  } else {
    acc = edgeTaps<Avx4, K>(p, i0, j0, wx, wy, kGroup);
  }
  store4(out, acc);
}

// Pixels [i0, i1) of row j with K x K taps: eight at a time, their preimages computed in
// registers; the rest by the AVX2 loop. A lane is sampled where its preimage is valid (and,
// under kWarpTransparent, inside the source), and otherwise takes the border colour or keeps
// dst's value, as in sampleRow.
template <int F, int K, typename S>
VORN_WARP_AVX512 inline void separableRow8(const Plan& p, const RowPositions& r,
                                           const Footprint& affineFootprint, const S& positions, int i0,
                                           int i1, unsigned char* out) {
  int i = i0;
  for (; i + 8 <= i1; i += 8) {
    const Positions8 q = positions.group8(i);
    SeparableGroup<K> g;
    separableGroup8<K>(q, &g);
    const bool transparent = p.edge == kWarpTransparent;
    const unsigned take = q.ok & (transparent ? within8(q.sx, 0.0, p.sw) & within8(q.sy, 0.0, p.sh) : 0xff);
    const unsigned bordered = transparent ? 0u : static_cast<unsigned>(~q.ok) & 0xffu;
    unsigned char* o = out + static_cast<ptrdiff_t>(i - i0) * 4;
    for (int l = 0; l < 8; l++, o += 4) {
      if ((take >> l) & 1u)
        sampleSeparable8<K>(p, g.fu[l], g.fv[l], g.wx + l, g.wy + l, o);
      else if ((bordered >> l) & 1u)
        copyPixel(o, p.border);
    }
  }
  positions.fill(r, i, i1);
  sampleRow<Avx4, F>(p, r, affineFootprint, i, i1, out + static_cast<ptrdiff_t>(i - i0) * 4);
}

// The preimages of a matrix warp's row j, eight in registers or any run into r.
struct MatrixPositions {
  static constexpr bool kLoads = false;  // see nearestGroup8
  static constexpr bool kAhead = false;  // see rows8 (the matrix warp's rows measured alike)
  const Plan* p;
  RowMap m;
  int j;
  VORN_WARP_AVX512 Positions8 group8(int i) const { return positions8(m, p->affine, i); }
  void fill(const RowPositions& r, int i0, int i1) const { rowPositions(*p, j, i0, i1, r); }
};

// Pixels [i0, i1) of a row with nearest, bilinear, bicubic or Lanczos, eight at a time, their
// preimages from S; the rest by the AVX2 loop.
template <int F, typename S>
VORN_WARP_AVX512 inline void rows8(const Plan& p, const RowPositions& r, const Footprint& affineFootprint,
                                   const S& positions, int i0, int i1, unsigned char* out) {
  if (F == kWarpBicubic || F == kWarpLanczos) {
    separableRow8<F, F == kWarpBicubic ? 4 : 8>(p, r, affineFootprint, positions, i0, i1, out);
    return;
  }
  int border;
  memcpy(&border, p.border, 4);
  const __m256i borderColour = _mm256_set1_epi32(border);
  int i = i0;
  if (F == kWarpNearest && S::kAhead && i + 8 <= i1) {
    // Each pass works out the next group's preimages, then picks the pixels of the group
    // worked out before (kAhead: a map's nearest took 10 % less time so).
    Positions8 q = positions.group8(i);
    for (; i + 8 <= i1; i += 8) {
      Positions8 next{};
      if (i + 16 <= i1) next = positions.group8(i + 8);
      unsigned char* o = out + static_cast<ptrdiff_t>(i - i0) * 4;
      const __m256i keep =
          p.edge == kWarpTransparent ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(o)) : borderColour;
      if (!nearestGroup8<S::kLoads>(p, q, keep, o)) {
        storePositions8(q, i, r);
        sampleRow<Avx4, F>(p, r, affineFootprint, i, i + 8, o);
      }
      q = next;
    }
  } else if (F == kWarpNearest) {
    for (; i + 8 <= i1; i += 8) {
      unsigned char* o = out + static_cast<ptrdiff_t>(i - i0) * 4;
      const Positions8 q = positions.group8(i);
      const __m256i keep =
          p.edge == kWarpTransparent ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(o)) : borderColour;
      if (!nearestGroup8<S::kLoads>(p, q, keep, o)) {
        storePositions8(q, i, r);
        sampleRow<Avx4, F>(p, r, affineFootprint, i, i + 8, o);
      }
    }
  } else if (i + 8 <= i1) {
    // Each pass gathers the next group's taps, then computes the group gathered before.
    Positions8 q = positions.group8(i);
    Taps8 t = bilinearTaps8<S::kLoads>(p, q);
    for (; i + 8 <= i1; i += 8) {
      Positions8 next{};
      Taps8 nextTaps{};
      if (i + 16 <= i1) {
        next = positions.group8(i + 8);
        nextTaps = bilinearTaps8<S::kLoads>(p, next);
      }
      unsigned char* o = out + static_cast<ptrdiff_t>(i - i0) * 4;
      const __m256i keep =
          p.edge == kWarpTransparent ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(o)) : borderColour;
      if (t.kind == kTapsCompute) {
        bilinearFinish8(t, keep, o);
      } else if (t.kind == kTapsKeep) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), keep);
      } else {
        storePositions8(q, i, r);
        sampleRow<Avx4, F>(p, r, affineFootprint, i, i + 8, o);
      }
      q = next;
      t = nextTaps;
    }
  }
  positions.fill(r, i, i1);
  sampleRow<Avx4, F>(p, r, affineFootprint, i, i1, out + static_cast<ptrdiff_t>(i - i0) * 4);
}

template <int F>
VORN_WARP_AVX512 inline void sampleRowWith(const Avx8*, const Plan& p, const RowPositions& r,
                                           const Footprint& affineFootprint, int j, int i0, int i1,
                                           unsigned char* out) {
  // The gathers take 32-bit pixel indices.
  if (static_cast<long long>(p.sw) * p.sh > kMostPixelsForRowGathers) {
    rowPositions(p, j, i0, i1, r);
    sampleRow<Avx4, F>(p, r, affineFootprint, i0, i1, out);
    return;
  }
  rows8<F>(p, r, affineFootprint, MatrixPositions{&p, rowMap(p, j), j}, i0, i1, out);
}

// The preimages of one row of a map (warpMap): its pairs, each valid where both are finite and
// then held within kFar, as the plain loop takes them; eight in registers or any run into r.
template <typename T, bool kUser = false>
struct MapPositions {
  static constexpr bool kLoads = true;  // see nearestGroup8
  static constexpr bool kAhead = true;  // see rows8
  const T* row;                         // the row's pairs
  double top;                           // kUser: as mapPositions takes it
  VORN_WARP_AVX512 Positions8 group8(int i) const {
    __m512d a, b;  // pairs 0 .. 3 and 4 .. 7: x0 y0 x1 y1 ...
    if (sizeof(T) == sizeof(float)) {
      const float* pairs = reinterpret_cast<const float*>(row) + 2 * static_cast<ptrdiff_t>(i);
      a = _mm512_maskz_cvtps_pd(0xff, _mm256_loadu_ps(pairs));
      b = _mm512_maskz_cvtps_pd(0xff, _mm256_loadu_ps(pairs + 8));
    } else {
      a = _mm512_loadu_pd(row + 2 * static_cast<ptrdiff_t>(i));
      b = _mm512_loadu_pd(row + 2 * static_cast<ptrdiff_t>(i) + 8);
    }
    const __m512i even = _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i odd = _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1);
    __m512d x = _mm512_permutex2var_pd(a, even, b);
    __m512d y = _mm512_permutex2var_pd(a, odd, b);
    if (kUser) {
      x = x + _mm512_set1_pd(0.5);
      y = _mm512_set1_pd(top) - y;
    }
    const __m512d zero = _mm512_setzero_pd();
    Positions8 q;
    q.ok = _mm512_cmp_pd_mask(x - x, zero, _CMP_EQ_OQ) & _mm512_cmp_pd_mask(y - y, zero, _CMP_EQ_OQ);
    q.sx = _mm512_maskz_mov_pd(q.ok, heldNear8(x));
    q.sy = _mm512_maskz_mov_pd(q.ok, heldNear8(y));
    q.z = _mm512_set1_pd(1.0);
    return q;
  }
  // The same for four pixels under AVX2.
  __attribute__((target("avx2"))) Positions4 group4(int i) const {
    __m256d a, b;  // pairs 0, 1 and 2, 3: x0 y0 x1 y1, x2 y2 x3 y3
    if (sizeof(T) == sizeof(float)) {
      const float* pairs = reinterpret_cast<const float*>(row) + 2 * static_cast<ptrdiff_t>(i);
      a = _mm256_cvtps_pd(_mm_loadu_ps(pairs));
      b = _mm256_cvtps_pd(_mm_loadu_ps(pairs + 4));
    } else {
      const double* pairs = reinterpret_cast<const double*>(row) + 2 * static_cast<ptrdiff_t>(i);
      a = _mm256_loadu_pd(pairs);
      b = _mm256_loadu_pd(pairs + 4);
    }
    // unpacklo gives x0 x2 x1 x3; the permute puts them in order.
    __m256d x = _mm256_permute4x64_pd(_mm256_unpacklo_pd(a, b), _MM_SHUFFLE(3, 1, 2, 0));
    __m256d y = _mm256_permute4x64_pd(_mm256_unpackhi_pd(a, b), _MM_SHUFFLE(3, 1, 2, 0));
    if (kUser) {
      x = x + _mm256_set1_pd(0.5);
      y = _mm256_set1_pd(top) - y;
    }
    const __m256d zero = _mm256_setzero_pd();
    Positions4 q;
    q.ok = _mm256_and_pd(_mm256_cmp_pd(x - x, zero, _CMP_EQ_OQ), _mm256_cmp_pd(y - y, zero, _CMP_EQ_OQ));
    q.sx = _mm256_and_pd(q.ok, heldNear4(x));
    q.sy = _mm256_and_pd(q.ok, heldNear4(y));
    q.z = _mm256_set1_pd(1.0);
    return q;
  }
  void fill(const RowPositions& r, int i0, int i1) const { mapPositions<T, kUser>(row, i0, i1, r, top); }
};

// The preimages of row j of a mesh warp (owner: the row's owners), eight in registers or any
// run into r: each lane with its owner's terms, the plain loop's operations on every lane. A
// group that its first and last pixels' triangles own takes both and a blend; any other
// (three owners, or pixels no triangle covers) a pass per owner among its eight.
struct MeshPositions {
  static constexpr bool kLoads = true;  // see nearestGroup8
  static constexpr bool kAhead = true;  // see rows8
  const TriangleMap* maps;
  const int* owner;
  int j;
  // Triangle `owned`'s terms along row j: those of each lane's preimage that do not change
  // along the row, the row's own products l01 y and l11 y among them.
  struct Terms {
    double d0x, s0x, s0y, l00, l10, l01y, l11y;
  };
  Terms terms(int owned) const {
    const TriangleMap& tm = maps[owned];
    const double y = (j + 0.5) - tm.d0y;
    return Terms{tm.d0x, tm.s0x, tm.s0y, tm.l00, tm.l10, tm.l01 * y, tm.l11 * y};
  }
  // The preimages of the eight pixels from `centres`, the lanes in `mine` by a's terms and the
  // others by b's, in *sx, *sy; the lanes where both are not NaN.
  VORN_WARP_AVX512 static __m512d pick(__mmask8 mine, double ours, double theirs) {
    return _mm512_mask_blend_pd(mine, _mm512_set1_pd(theirs), _mm512_set1_pd(ours));
  }
  VORN_WARP_AVX512 static __mmask8 preimages8(const Terms& a, const Terms& b, __mmask8 mine, __m512d centres,
                                              __m512d* sx, __m512d* sy) {
    const __m512d x = centres - pick(mine, a.d0x, b.d0x);
    *sx = heldNear8(pick(mine, a.s0x, b.s0x) + (pick(mine, a.l00, b.l00) * x + pick(mine, a.l01y, b.l01y)));
    *sy = heldNear8(pick(mine, a.s0y, b.s0y) + (pick(mine, a.l10, b.l10) * x + pick(mine, a.l11y, b.l11y)));
    const __m512d zero = _mm512_setzero_pd();
    return _mm512_cmp_pd_mask(*sx - *sx, zero, _CMP_EQ_OQ) & _mm512_cmp_pd_mask(*sy - *sy, zero, _CMP_EQ_OQ);
  }
  VORN_WARP_AVX512 Positions8 group8(int i) const {
    const __m512d centres = (_mm512_set1_pd(i) + _mm512_set_pd(7.0, 6.0, 5.0, 4.0, 3.0, 2.0, 1.0, 0.0)) + 0.5;
    Positions8 q;
    q.sx = _mm512_setzero_pd();
    q.sy = q.sx;
    q.z = _mm512_set1_pd(1.0);
    q.ok = 0;
    const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(owner + i));
    const int first = owner[i], last = owner[i + 7];
    const __mmask8 firsts = _mm256_mask_cmpeq_epi32_mask(0xff, t, _mm256_set1_epi32(first));
    const __mmask8 lasts = _mm256_mask_cmpeq_epi32_mask(0xff, t, _mm256_set1_epi32(last));
    if ((first | last) >= 0 && static_cast<__mmask8>(firsts | lasts) == 0xff) {
      // The first and the last pixel's triangles own the group (one triangle, or an edge
      // between two, as most groups are): each lane takes its owner's terms, in one pass
      // whichever the case.
      __m512d sx, sy;
      q.ok = preimages8(terms(first), terms(last), firsts, centres, &sx, &sy);
      q.sx = _mm512_maskz_mov_pd(q.ok, sx);
      q.sy = _mm512_maskz_mov_pd(q.ok, sy);
      return q;
    }
    if (first < 0 && firsts == 0xff) return q;  // no triangle: no preimages
    unsigned left = 0xffu;
    while (left != 0) {
      const int owned = owner[i + __builtin_ctz(left)];
      const unsigned same =
          _mm256_mask_cmpeq_epi32_mask(static_cast<__mmask8>(left), t, _mm256_set1_epi32(owned));
      left &= ~same;
      if (owned < 0) continue;  // no triangle: no preimage
      __m512d sx, sy;
      const Terms own = terms(owned);
      const __mmask8 ok = static_cast<__mmask8>(same) & preimages8(own, own, 0xff, centres, &sx, &sy);
      q.sx = _mm512_mask_mov_pd(q.sx, ok, sx);
      q.sy = _mm512_mask_mov_pd(q.sy, ok, sy);
      q.ok = static_cast<__mmask8>(q.ok | ok);
    }
    return q;
  }
  // The same for four pixels under AVX2: a group that its first and last pixels' triangles own
  // by a blend of their terms, any other lane by lane.
  __attribute__((target("avx2"))) Positions4 group4(int i) const {
    const int first = owner[i], last = owner[i + 3];
    Positions4 q;
    q.z = _mm256_set1_pd(1.0);
    const int* own = owner + i;
    const bool two =
        (first | last) >= 0 && (own[1] == first || own[1] == last) && (own[2] == first || own[2] == last);
    if (two) {
      const Terms a = terms(first), b = terms(last);
      const __m256d firsts = _mm256_castsi256_pd(
          _mm256_cmpeq_epi64(_mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(own))),
                             _mm256_set1_epi64x(first)));
      const auto pick = [firsts](double ours, double theirs) __attribute__((target("avx2"))) {
        return _mm256_blendv_pd(_mm256_set1_pd(theirs), _mm256_set1_pd(ours), firsts);
      };
      const __m256d x = ((_mm256_set1_pd(i) + _mm256_setr_pd(0.0, 1.0, 2.0, 3.0)) + 0.5) - pick(a.d0x, b.d0x);
      const __m256d sx = heldNear4(pick(a.s0x, b.s0x) + (pick(a.l00, b.l00) * x + pick(a.l01y, b.l01y)));
      const __m256d sy = heldNear4(pick(a.s0y, b.s0y) + (pick(a.l10, b.l10) * x + pick(a.l11y, b.l11y)));
      const __m256d zero = _mm256_setzero_pd();
      q.ok =
          _mm256_and_pd(_mm256_cmp_pd(sx - sx, zero, _CMP_EQ_OQ), _mm256_cmp_pd(sy - sy, zero, _CMP_EQ_OQ));
      q.sx = _mm256_and_pd(q.ok, sx);
      q.sy = _mm256_and_pd(q.ok, sy);
      return q;
    }
    alignas(32) double sx[4], sy[4];
    alignas(32) long long ok[4];
    for (int l = 0; l < 4; l++) {
      sx[l] = sy[l] = 0.0;
      ok[l] = 0;
      if (own[l] < 0) continue;
      const Terms t = terms(own[l]);
      const double x = (i + l + 0.5) - t.d0x;
      const double u = heldNear(t.s0x + (t.l00 * x + t.l01y));
      const double v = heldNear(t.s0y + (t.l10 * x + t.l11y));
      if (u - u == 0.0 && v - v == 0.0) {
        sx[l] = u;
        sy[l] = v;
        ok[l] = -1;
      }
    }
    q.sx = _mm256_load_pd(sx);
    q.sy = _mm256_load_pd(sy);
    q.ok = _mm256_castsi256_pd(_mm256_load_si256(reinterpret_cast<const __m256i*>(ok)));
    return q;
  }
  void fill(const RowPositions& r, int i0, int i1) const { meshPositions(maps, owner, j, i0, i1, r); }
};

// A bilinear group of four preimages q: where its taps all lie inside, those taps read and its
// fractions.
struct Inside4 {
  Positions4 q;
  __m256i taps[2];
  __m256d tx, ty;
  bool inside;
};

__attribute__((target("avx2"))) inline Inside4 inside4(const Plan& p, const Positions4& q, size_t stride) {
  Inside4 g{};
  g.q = q;
  const __m256d u = q.sx - 0.5;
  const __m256d v = q.sy - 0.5;
  const __m256d fu = _mm256_floor_pd(u);
  const __m256d fv = _mm256_floor_pd(v);
  const __m256d in =
      _mm256_and_pd(q.ok, _mm256_and_pd(within4(fu, 0.0, p.sw - 1.0), within4(fv, 0.0, p.sh - 1.0)));
  g.inside = _mm256_movemask_pd(in) == 15;
  if (g.inside) {
    unsigned at[4];
    const __m128i index = pixelIndex(fu, fv, p.sw);
    memcpy(at, &index, sizeof at);
    insideTaps4(p.src, stride, at, g.taps);
    g.tx = u - fu;
    g.ty = v - fv;
  }
  return g;
}

// Nearest and bilinear along pixels [i0, i1) of a map's or a mesh's row under AVX2, four at a
// time, their preimages from S, with the lane rules of the matrix warp's groups (nearestGroup,
// bilinearTaps4); a group whose taps all lie inside takes them by plain loads (for bilinear,
// bilinearInside4). The rest by the per-pixel loop.
template <int F, typename S>
__attribute__((target("avx2"))) inline void rows4(const Plan& p, const RowPositions& r, const S& positions,
                                                  int i0, int i1, unsigned char* out) {
  int border;
  memcpy(&border, p.border, 4);
  const __m128i borderColour = _mm_set1_epi32(border);
  const int* pixels = reinterpret_cast<const int*>(p.src);
  int i = i0;
  if (F == kWarpNearest && i + 4 <= i1) {
    const __m256d zero = _mm256_setzero_pd();
    const __m256d width = _mm256_set1_pd(p.sw), height = _mm256_set1_pd(p.sh);
    // Each pass works out the next group's preimages, then picks the pixels of the group
    // worked out before.
    Positions4 next = positions.group4(i);
    for (; i + 4 <= i1; i += 4) {
      unsigned char* o = out + static_cast<ptrdiff_t>(i - i0) * 4;
      const Positions4 q = next;
      if (i + 8 <= i1) next = positions.group4(i + 4);
      const __m256d fx = _mm256_floor_pd(q.sx);
      const __m256d fy = _mm256_floor_pd(q.sy);
      const __m256d in = _mm256_and_pd(
          q.ok,
          _mm256_and_pd(
              _mm256_and_pd(_mm256_cmp_pd(fx, zero, _CMP_GE_OQ), _mm256_cmp_pd(fx, width, _CMP_LT_OQ)),
              _mm256_and_pd(_mm256_cmp_pd(fy, zero, _CMP_GE_OQ), _mm256_cmp_pd(fy, height, _CMP_LT_OQ))));
      if (_mm256_movemask_pd(in) == 15) {
        unsigned at[4];
        const __m128i index = pixelIndex(fx, fy, p.sw);
        memcpy(at, &index, sizeof at);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                         _mm_setr_epi32(pixels[at[0]], pixels[at[1]], pixels[at[2]], pixels[at[3]]));
        continue;
      }
      const __m128i keep =
          p.edge == kWarpTransparent ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(o)) : borderColour;
      if (!nearestGroup(p, q, keep, o)) {
        storePositions(q, i, r);
        sampleRow<Avx4, F>(p, r, Footprint{}, i, i + 4, o);
      }
    }
  } else if (F == kWarpBilinear && i + 4 <= i1) {
    // Each pass reads the next group's taps, then sums the group read before, so the loads'
    // wait overlaps the arithmetic.
    const size_t stride = static_cast<size_t>(p.sw) * 4;
    Inside4 group = inside4(p, positions.group4(i), stride);
    for (; i + 4 <= i1; i += 4) {
      Inside4 next{};
      if (i + 8 <= i1) next = inside4(p, positions.group4(i + 4), stride);
      unsigned char* o = out + static_cast<ptrdiff_t>(i - i0) * 4;
      if (group.inside) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), insideSums4(group.taps, group.tx, group.ty));
      } else {
        const Taps4 t = bilinearTaps4(p, group.q);
        const __m128i keep =
            p.edge == kWarpTransparent ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(o)) : borderColour;
        if (t.kind == kTaps4Compute) {
          bilinearFinish4(t, keep, o);
        } else if (t.kind == kTaps4Keep) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(o), keep);
        } else {
          storePositions(group.q, i, r);
          sampleRow<Avx4, F>(p, r, Footprint{}, i, i + 4, o);
        }
      }
      group = next;
    }
  }
  positions.fill(r, i, i1);
  sampleRow<Avx4, F>(p, r, Footprint{}, i, i1, out + static_cast<ptrdiff_t>(i - i0) * 4);
}
#endif

//-----------------------------------------------------------------------------
// [SECTION] Tiles and prefetching
//-----------------------------------------------------------------------------

// Asks the caches for the source lines that pixels [i0, i1) of destination row j read with
// filter F (nearest or bilinear). A projective map keeps lines straight, so the preimages of
// the row's pixels lie on the segment between those of its first and last pixel: the part of
// it whose taps start inside the source is walked in steps of at most one cache line across
// and one source row up, touching the rows of the filter's taps at each step. Only where the
// data waits changes, never a result; a row whose ends map to no finite point near the source
// is left alone.
template <int F>
VORN_WARP_INLINE void prefetchSource(const Plan& p, int j, int i0, int i1) {
  const int rows = F == kWarpNearest ? 1 : 2;
  if (p.sw == 0 || p.sh < rows || i1 <= i0) return;
  // The taps' first column and row, relative to the preimage.
  const double back = F == kWarpNearest ? 0.0 : 0.5;
  const RowMap m = rowMap(p, j);
  const double reach = 4.0 * (static_cast<double>(p.sw) + p.sh) + 64.0;
  double ex[2], ey[2];
  for (int e = 0; e < 2; e++) {
    const double x = ((e == 0 ? i0 : i1 - 1) + 0.5) - m.halfWidth;
    const double X = m.h00 * x + m.x0 + m.h02;
    const double Y = m.h10 * x + m.y0 + m.h12;
    const double Z = m.h20 * x + m.z0 + m.h22;
    if (!(Z > 0.0)) return;
    ex[e] = X / Z + m.hx - back;
    ey[e] = Y / Z + m.hy - back;
    // Also false for a NaN or an infinity.
    if (!(std::fabs(ex[e]) < reach && std::fabs(ey[e]) < reach)) return;
  }
  // The segment clipped to 0 <= x <= sw - 1, 0 <= y <= sh - rows (Liang-Barsky).
  const double dx = ex[1] - ex[0];
  const double dy = ey[1] - ey[0];
  const double q[4] = {ex[0], (p.sw - 1) - ex[0], ey[0], (p.sh - rows) - ey[0]};
  const double d[4] = {-dx, dx, -dy, dy};
  double t0 = 0.0, t1 = 1.0;
  for (int k = 0; k < 4; k++) {
    if (d[k] == 0.0) {
      if (q[k] < 0.0) return;
    } else if (d[k] < 0.0) {
      t0 = q[k] / d[k] > t0 ? q[k] / d[k] : t0;
    } else {
      t1 = q[k] / d[k] < t1 ? q[k] / d[k] : t1;
    }
  }
  if (!(t0 <= t1)) return;
  const double ax = ex[0] + t0 * dx;
  const double ay = ey[0] + t0 * dy;
  const double sdx = (t1 - t0) * dx;
  const double sdy = (t1 - t0) * dy;
  // A cache line holds 16 pixels; never more steps than the row has pixels.
  const double across = std::fabs(sdx) * (1.0 / 16.0);
  const double up = std::fabs(sdy);
  const double most = i1 - i0;
  const double n = across > up ? across : up;
  const int steps = static_cast<int>(n < most ? n : most) + 1;
  const double ddx = sdx / steps;
  const double ddy = sdy / steps;
  // Every coordinate is below `reach` (at most 2^34) in magnitude, so the clipping and the
  // steps are off by far less than a pixel: each step lies in (-1, sw) x (-1, sh - rows + 1),
  // which truncation takes to a pixel of the box. Every address is therefore in the source.
  const size_t stride = static_cast<size_t>(p.sw) * 4;
  double px = ax, py = ay;
  for (int s = 0; s <= steps; s++) {
    const unsigned char* a = p.src + static_cast<size_t>(static_cast<int>(py)) * stride +
                             static_cast<size_t>(static_cast<int>(px)) * 4;
    for (int k = 0; k < rows; k++) __builtin_prefetch(a + k * stride);
    px += ddx;
    py += ddy;
  }
}

// The work in a tile is its rows, bottom to top, with the prefetching described above.
template <typename V, int F>
VORN_WARP_INLINE void tilesWith(const Plan& plan, int first, int last, const RowPositions& r) {
  // A copy whose address never escapes: the pixel stores (unsigned char, which may alias
  // anything) cannot change it, so its fields stay in registers.
  const Plan p = plan;
  Footprint affineFootprint{};
  if (F == kWarpAntialias && p.affine)
    affineFootprint = footprint(p.h[0][0], p.h[0][1], p.h[1][0], p.h[1][1]);
  const bool prefetch = (F == kWarpNearest || F == kWarpBilinear) && beyondTheCaches(p);
  const int across = (p.dw + kTileWidth - 1) / kTileWidth;
  for (int t = first; t < last; t++) {
    const int ty = t / across * kTileHeight;
    const int tx = t % across * kTileWidth;
    const int ty1 = ty + kTileHeight < p.dh ? ty + kTileHeight : p.dh;
    const int tx1 = tx + kTileWidth < p.dw ? tx + kTileWidth : p.dw;
    for (int j = ty; j < ty1; j++) {
      if (prefetch) {
        // The tile row kPrefetchAhead rows on in the order of the work: in this tile, in
        // the next one of the band (when the band has that many rows), or in the first tile
        // of the next band.
        const int ahead = j + kPrefetchAhead;
        if (ahead < ty1) {
          prefetchSource<F>(p, ahead, tx, tx1);
        } else if (tx1 < p.dw) {
          if (ty + (ahead - ty1) < ty1)
            prefetchSource<F>(p, ty + (ahead - ty1), tx1, tx1 + kTileWidth < p.dw ? tx1 + kTileWidth : p.dw);
        } else if (ahead < p.dh) {
          prefetchSource<F>(p, ahead, 0, kTileWidth < p.dw ? kTileWidth : p.dw);
        }
      }
      sampleRowWith<F>(
          static_cast<const V*>(nullptr), p, r, affineFootprint, j, tx, tx1,
          p.dst + (static_cast<size_t>(j) * static_cast<size_t>(p.dw) + static_cast<size_t>(tx)) * 4);
    }
  }
}

// Tiles [first, last), with the four channels carried in V.
template <typename V>
VORN_WARP_INLINE void tilesBody(const Plan& p, int first, int last, const RowPositions& r) {
  switch (p.filter) {
    case kWarpNearest:
      tilesWith<V, kWarpNearest>(p, first, last, r);
      break;
    case kWarpBilinear:
      tilesWith<V, kWarpBilinear>(p, first, last, r);
      break;
    case kWarpBicubic:
      tilesWith<V, kWarpBicubic>(p, first, last, r);
      break;
    case kWarpLanczos:
      tilesWith<V, kWarpLanczos>(p, first, last, r);
      break;
    case kWarpAntialias:
    default:
      tilesWith<V, kWarpAntialias>(p, first, last, r);
      break;
  }
}
// ---- Maps and meshes: each band of rows in tiles kMapTileWidth pixels wide, each tile row's
// preimages from the map or the mesh, sampled as a matrix warp's are. A map's preimages curve
// through the source, and tiles keep the source lines that one row of a tile reads in the
// caches for the rows above it (a barrel distortion of 4096 x 4096 took 15 % less time in
// tiles 64 wide than in whole rows, 128 wide lay between). Each tile row asks for the next
// tile's pairs and destination pixels, whose rows the processor's prefetchers do not follow
// from tile to tile.
constexpr int kMapTileWidth = 64;
constexpr int kLineBytes = 64;
constexpr int kLinePixels = kLineBytes / 4;

// Row j of a map: its pairs (kUser: the map's row dh - 1 - j, in the user frame).
template <typename T, bool kUser = false>
struct MapRows {
  const T* map;
  int dw;
  int dh;
  double top;
  const T* row(int j) const {
    const size_t r = static_cast<size_t>(kUser ? dh - 1 - j : j);
    return map + 2 * r * static_cast<size_t>(dw);
  }
  void fill(int j, int i0, int i1, const RowPositions& r) const {
    mapPositions<T, kUser>(row(j), i0, i1, r, top);
  }
  // Asks the caches for the pairs of pixels [i0, i1) of row j.
  void prefetch(int j, int i0, int i1) const {
    const T* pairs = row(j);
    const int step = static_cast<int>(kLineBytes / (2 * sizeof(T)));
    for (int i = i0; i < i1; i += step) __builtin_prefetch(pairs + 2 * static_cast<size_t>(i));
  }
#if defined(VORN_WARP_AVX2)
  MapPositions<T, kUser> positions(int j) const { return MapPositions<T, kUser>{row(j), top}; }
#endif
};

// Row j of a mesh warp: its owners in the band that m holds.
struct MeshRows {
  const MeshPlan* m;
  int dw;
  const int* owner(int j) const {
    return m->owner + static_cast<size_t>(j - m->row0) * static_cast<size_t>(dw);
  }
  void fill(int j, int i0, int i1, const RowPositions& r) const {
    meshPositions(m->maps, owner(j), j, i0, i1, r);
  }
  void prefetch(int, int, int) const {}  // a band's owners lie in the caches
#if defined(VORN_WARP_AVX2)
  MeshPositions positions(int j) const { return MeshPositions{m->maps, owner(j), j}; }
#endif
};

template <int F, typename V, typename R>
VORN_WARP_INLINE void mapRowWith(const V*, const Plan& p, const RowPositions& r, const R& rows, int j, int i0,
                                 int i1, unsigned char* out) {
  rows.fill(j, i0, i1, r);
  sampleRow<V, F>(p, r, Footprint{}, i0, i1, out);
}

#if defined(VORN_WARP_AVX2)
template <int F, typename R>
__attribute__((target("avx2"))) inline void mapRowWith(const Avx4*, const Plan& p, const RowPositions& r,
                                                       const R& rows, int j, int i0, int i1,
                                                       unsigned char* out) {
  // The gathers of the lanes' rules take 32-bit pixel indices.
  if ((F == kWarpNearest || F == kWarpBilinear) && static_cast<long long>(p.sw) * p.sh <= 0x7fffffffLL) {
    rows4<F>(p, r, rows.positions(j), i0, i1, out);
  } else {
    rows.fill(j, i0, i1, r);
    sampleRow<Avx4, F>(p, r, Footprint{}, i0, i1, out);
  }
}

template <int F, typename R>
VORN_WARP_AVX512 inline void mapRowWith(const Avx8*, const Plan& p, const RowPositions& r, const R& rows,
                                        int j, int i0, int i1, unsigned char* out) {
  if (static_cast<long long>(p.sw) * p.sh > kMostPixelsForRowGathers) {
    rows.fill(j, i0, i1, r);
    sampleRow<Avx4, F>(p, r, Footprint{}, i0, i1, out);
  } else {
    rows8<F>(p, r, Footprint{}, rows.positions(j), i0, i1, out);
  }
}
#endif

template <typename V, int F, typename R>
VORN_WARP_INLINE void mapRowsWith(const Plan& plan, const R& rows, int j0, int j1, const RowPositions& r) {
  const Plan p = plan;  // as in tilesWith
  for (int i0 = 0; i0 < p.dw; i0 += kMapTileWidth) {
    const int i1 = i0 + kMapTileWidth < p.dw ? i0 + kMapTileWidth : p.dw;
    const int i2 = i1 + kMapTileWidth < p.dw ? i1 + kMapTileWidth : p.dw;
    for (int j = j0; j < j1; j++) {
      unsigned char* row = p.dst + 4 * static_cast<size_t>(j) * static_cast<size_t>(p.dw);
      rows.prefetch(j, i1, i2);
      for (int i = i1; i < i2; i += kLinePixels) __builtin_prefetch(row + 4 * static_cast<size_t>(i), 1);
      mapRowWith<F>(static_cast<const V*>(nullptr), p, r, rows, j, i0, i1, row + 4 * static_cast<size_t>(i0));
    }
  }
}

template <typename V, typename R>
VORN_WARP_INLINE void mapRowsBody(const Plan& p, const R& rows, int j0, int j1, const RowPositions& r) {
  switch (p.filter) {
    case kWarpNearest:
      mapRowsWith<V, kWarpNearest>(p, rows, j0, j1, r);
      break;
    case kWarpBilinear:
      mapRowsWith<V, kWarpBilinear>(p, rows, j0, j1, r);
      break;
    case kWarpBicubic:
      mapRowsWith<V, kWarpBicubic>(p, rows, j0, j1, r);
      break;
    default:
      mapRowsWith<V, kWarpLanczos>(p, rows, j0, j1, r);
      break;
  }
}
#else
// Without the vector kernels the plain loop runs every warp; the rows only name what the entry
// points below pass on.
template <typename T, bool kUser = false>
struct MapRows {
  const T* map;
  int dw;
  int dh;
  double top;
};
struct MeshRows {
  const MeshPlan* m;
  int dw;
};
#endif  // VORN_WARP_VECTOR

//-----------------------------------------------------------------------------
// [SECTION] The kernels' choice
//-----------------------------------------------------------------------------

enum Kernels {
  kPlain = vornkernels::kReference,
  kVector = vornkernels::kBaseline,
  kAvx2 = vornkernels::kAvx2,
  kAvx512 = vornkernels::kAvx512
};

#if defined(VORN_WARP_VECTOR)
void tilesVector(const Plan& p, int first, int last, const RowPositions& r) {
  tilesBody<Vec4d>(p, first, last, r);
}
#endif
#if defined(VORN_WARP_AVX2)
__attribute__((target("avx2"), flatten)) void tilesAvx2(const Plan& p, int first, int last,
                                                        const RowPositions& r) {
  tilesBody<Avx4>(p, first, last, r);
  _mm_sfence();  // after the streaming stores (storeGroup)
}
// One pixel of the antialiasing filter, for the lanes' pixels that they leave (warp_antialias.cpp).
__attribute__((target("avx2"), flatten)) void antialiasPixelAvx2(const Plan& p, const Footprint& f, double sx,
                                                                 double sy, unsigned char* out) {
  sampleAntialias<Avx4>(p, f, kernelTable(), sx, sy, out);
}
// The antialiasing filter's perspective warps under AVX-512.
VORN_WARP_AA512 __attribute__((flatten)) void tilesAntialias512(const Plan& p, int first, int last,
                                                                const RowPositions& r) {
  tilesWith<Avx8Weights, kWarpAntialias>(p, first, last, r);
}
// Nearest, bilinear, bicubic and Lanczos; the antialiasing filter takes the functions above.
VORN_WARP_AVX512 void tilesAvx512(const Plan& p, int first, int last, const RowPositions& r) {
  switch (p.filter) {
    case kWarpNearest:
      tilesWith<Avx8, kWarpNearest>(p, first, last, r);
      break;
    case kWarpBicubic:
      tilesWith<Avx8, kWarpBicubic>(p, first, last, r);
      break;
    case kWarpLanczos:
      tilesWith<Avx8, kWarpLanczos>(p, first, last, r);
      break;
    default:
      tilesWith<Avx8, kWarpBilinear>(p, first, last, r);
      break;
  }
}
#endif

#if defined(VORN_WARP_VECTOR)
template <typename R>
void mapRowsVector(const Plan& p, const R& rows, int j0, int j1, const RowPositions& r) {
  mapRowsBody<Vec4d>(p, rows, j0, j1, r);
}
#endif
#if defined(VORN_WARP_AVX2)
template <typename R>
__attribute__((target("avx2"), flatten)) void mapRowsAvx2(const Plan& p, const R& rows, int j0, int j1,
                                                          const RowPositions& r) {
  mapRowsBody<Avx4>(p, rows, j0, j1, r);
}
template <typename R>
VORN_WARP_AVX512 void mapRowsAvx512(const Plan& p, const R& rows, int j0, int j1, const RowPositions& r) {
  mapRowsBody<Avx8>(p, rows, j0, j1, r);
}
#endif

template <typename R>
void mapRowsAt(const Plan& p, int level, const R& rows, int j0, int j1, const RowPositions& r) {
  assert(p.filter != kWarpAntialias);
  switch (level) {
#if defined(VORN_WARP_AVX2)
    case kAvx512:
      mapRowsAvx512(p, rows, j0, j1, r);
      return;
    case kAvx2:
      mapRowsAvx2(p, rows, j0, j1, r);
      return;
#endif
#if defined(VORN_WARP_VECTOR)
    case kVector:
      mapRowsVector(p, rows, j0, j1, r);
      return;
#endif
    default:
      assert(!"kernelMapRows and kernelMeshRows take the kernels of a level above plain");
      (void)p;
      (void)rows;
      (void)j0;
      (void)j1;
      (void)r;
      return;
  }
}

}  // namespace

void kernelMapRows(const Plan& p, int level, const float* map, int j0, int j1, const RowPositions& r) {
  mapRowsAt(p, level, MapRows<float>{map, p.dw, p.dh, 0.0}, j0, j1, r);
}

void kernelMapRows(const Plan& p, int level, const double* map, int j0, int j1, const RowPositions& r) {
  mapRowsAt(p, level, MapRows<double>{map, p.dw, p.dh, 0.0}, j0, j1, r);
}

void kernelUserMapRows(const Plan& p, int level, const float* map, int j0, int j1, const RowPositions& r) {
  mapRowsAt(p, level, MapRows<float, true>{map, p.dw, p.dh, userTop(p)}, j0, j1, r);
}

void kernelUserMapRows(const Plan& p, int level, const double* map, int j0, int j1, const RowPositions& r) {
  mapRowsAt(p, level, MapRows<double, true>{map, p.dw, p.dh, userTop(p)}, j0, j1, r);
}

void kernelMeshRows(const Plan& p, const MeshPlan& m, int level, int j0, int j1, const RowPositions& r) {
  mapRowsAt(p, level, MeshRows{&m, p.dw}, j0, j1, r);
}

void kernelAntialiasPixel(const Plan& p, int level, const Footprint& f, double sx, double sy,
                          unsigned char* out) {
  switch (level) {
#if defined(VORN_WARP_AVX2)
    case kAvx512:
    case kAvx2:
      antialiasPixelAvx2(p, f, sx, sy, out);
      return;
#endif
#if defined(VORN_WARP_VECTOR)
    case kVector:
      sampleAntialias<Vec4d>(p, f, kernelTable(), sx, sy, out);
      return;
#endif
    default:
      assert(!"kernelAntialiasPixel takes the kernels of a level above plain");
      (void)p;
      (void)f;
      (void)sx;
      (void)sy;
      (void)out;
      return;
  }
}

// The image library's choice (kernels.h), which has the same variants as these kernels.
int kernelLevel() { return imageVariant(); }

int tileCount(const Plan& p) {
  const long long across = (static_cast<long long>(p.dw) + kTileWidth - 1) / kTileWidth;
  const long long up = (static_cast<long long>(p.dh) + kTileHeight - 1) / kTileHeight;
  return static_cast<int>(across * up);
}

void kernelTiles(const Plan& p, int level, int first, int last, const RowPositions& r) {
  switch (level) {
#if defined(VORN_WARP_AVX2)
    case kAvx512:
      if (p.filter != kWarpAntialias) {
        tilesAvx512(p, first, last, r);
      } else if (!p.affine) {
        tilesAntialias512(p, first, last, r);
      } else {
        tilesAvx2(p, first, last, r);
      }
      return;
    case kAvx2:
      tilesAvx2(p, first, last, r);
      return;
#endif
#if defined(VORN_WARP_VECTOR)
    case kVector:
      tilesVector(p, first, last, r);
      return;
#endif
    default:
      assert(!"kernelTiles takes the kernels of a level above plain");
      (void)p;
      (void)first;
      (void)last;
      (void)r;
      return;
  }
}

}  // namespace vorn_warp

const char* warpKernels() { return vornkernels::variantName(imageVariant()); }

bool warpUseKernels(const char* name) { return imageUseVariant(name); }
