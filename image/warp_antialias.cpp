// The antialiasing filter's kernels for warps by a map, by a mesh and by a matrix (warp.h), compiled for
// AVX2 and run under AVX-512 too (a variant of eight lanes measured 4 to 13 % slower on an
// AVX-512 processor, 4096 x 4096 maps). A row's pixels are taken in groups of W = 4, lane l of
// every vector holding pixel i + l: their preimages, and their footprints by
// footprintOf (warp_rules.h) from the Jacobians, worked out in lanes. Each pixel is then summed
// on its own as the plain loop sums it (warp.cpp): its rows bottom to top, each row's taps
// (tapRange's, W rows' ranges at a time in lanes, or the whole box's row where the box is not
// much larger than the footprint, since the other taps weigh exactly 0) left to right, each tap's weight from
// tapWeight's table entries (W taps' entries at a time in lanes, the table then read tap by tap:
// gathering it measured slower here than loading each entry), the four channels side by side.
// Every operation is the plain loop's, so the bits are too. Pixels whose taps reach past the
// source (the edge rules) or whose footprint blends two kernels go to the one-pixel kernels of
// warp_kernels.cpp.
//
// INDEX
//  [SECTION] Lanes
//  [SECTION] One pixel, and a group of them
//  [SECTION] Maps, meshes and matrices: each row's preimages and footprints
//  [SECTION] The entry points

// The library reports misuse through assert(); keep it on whatever the build type.
#undef NDEBUG
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

// The vectors only pass between inlined helpers of this file and of warp_rules.h, never
// across an ABI.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "warp_rules.h"

// Clang refuses the lanes' vectors passed into warp_rules.h's generic templates, which are not
// compiled for AVX: under clang the plain loop (the same bits) runs instead.
#if !defined(VORN_NO_SIMD) && defined(__GNUC__) && !defined(__clang__) && \
    (defined(__x86_64__) || defined(__i386__))
#define VORN_WARP_LANES 1
#include <immintrin.h>
#endif

namespace vorn_warp {

#if defined(VORN_WARP_LANES)
namespace {

//-----------------------------------------------------------------------------
// [SECTION] Lanes
//-----------------------------------------------------------------------------

#define VORN_LANES256 __attribute__((target("avx2")))

// The operations the lanes need beyond the vector operators, for W lanes of doubles (D), their
// comparisons (M: all bits set where true) and 32-bit integers (I). The square root, the floor
// and ceiling and the truncation are exact in every lane.
struct Lanes4 {
  static constexpr int kWidth = 4;
  typedef double D __attribute__((vector_size(32)));
  typedef long M __attribute__((vector_size(32)));
  typedef int I __attribute__((vector_size(16)));
  VORN_LANES256 static D sqrt(D x) { return _mm256_sqrt_pd(x); }
  VORN_LANES256 static D fabs(D x) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x); }
  VORN_LANES256 static D floor(D x) { return _mm256_floor_pd(x); }
  VORN_LANES256 static D ceil(D x) { return _mm256_ceil_pd(x); }
  VORN_LANES256 static D load(const double* p) { return _mm256_loadu_pd(p); }
  VORN_LANES256 static D lanes() { return _mm256_set_pd(3.0, 2.0, 1.0, 0.0); }
  VORN_LANES256 static I truncate(D x) { return reinterpret_cast<I>(_mm256_cvttpd_epi32(x)); }
  VORN_LANES256 static unsigned bits(M m) {
    return static_cast<unsigned>(_mm256_movemask_pd(reinterpret_cast<__m256d>(m)));
  }
};

template <typename L>
VORN_WARP_INLINE FootprintOf<typename L::D> broadcast(const Footprint& f) {
  typedef typename L::D D;
  const D z = D{};
  return FootprintOf<D>{z + f.t00, z + f.t01, z + f.t10, z + f.t11,  z + f.bx,
                        z + f.by,  z + f.r00, z + f.r01, z + f.beta, z + f.u00,
                        z + f.u01, z + f.u10, z + f.u11, z + f.ru00, z + f.ru01};
}

template <typename D>
VORN_WARP_INLINE Footprint laneFootprint(const FootprintOf<D>& f, int l) {
  return Footprint{f.t00[l],  f.t01[l], f.t10[l], f.t11[l], f.bx[l],  f.by[l],   f.r00[l], f.r01[l],
                   f.beta[l], f.u00[l], f.u01[l], f.u10[l], f.u11[l], f.ru00[l], f.ru01[l]};
}

// u held within kFar, as heldNear holds a double.
template <typename D>
VORN_WARP_INLINE D heldNearLanes(const D& u) {
  const D zero = D{};
  return u < -kFar ? zero - kFar : (u > kFar ? zero + kFar : u);
}

//-----------------------------------------------------------------------------
// [SECTION] One pixel, and a group of them
//-----------------------------------------------------------------------------

// The gathers take 32-bit pixel indices: pictures up to this many pixels.
constexpr long long kMostLanePixels = 0x7fffffffLL;

// tapRange's operations on each lane: the taps of a footprint row, narrowed within [lo, hi]
// (whole numbers held in doubles), for e = t dx + c, dx = i - u, rt = 1 / t.
template <typename L>
VORN_WARP_INLINE void tapRangeLanes(const typename L::D& t, const typename L::D& rt, const typename L::D& c,
                                    const typename L::D& u, typename L::D* lo, typename L::D* hi) {
  typedef typename L::D D;
  const D first = *lo, last = *hi;
  const auto flat = t == 0.0;
  const auto flatEmpty = !(L::fabs(c) < kTapEdge);
  const auto rising = t > 0.0;
  const D a = u + (rising ? -kTapEdge - c : kTapEdge - c) * rt;
  const D b = u + (rising ? kTapEdge - c : -kTapEdge - c) * rt;
  // narrowTaps: the taps with a < i < b.
  const auto none = (b <= first) | (a >= last);
  const D narrowedLo = a >= first ? L::floor(a) + 1.0 : first;
  const D narrowedHi = b <= last ? L::ceil(b) - 1.0 : last;
  *lo = flat | none ? first : narrowedLo;
  *hi = flat ? (flatEmpty ? first - 1.0 : last) : none ? first - 1.0 : narrowedHi;
}

// The taps' box of each lane (tapBox's operations): columns ia .. ib, rows ja .. jb.
template <typename D>
struct BoxLanes {
  D ia, ib, ja, jb;
};

template <typename L>
VORN_WARP_INLINE BoxLanes<typename L::D> boxLanes(const FootprintOf<typename L::D>& f, const typename L::D& u,
                                                  const typename L::D& v) {
  return BoxLanes<typename L::D>{L::floor(u - f.bx) + 1.0, L::ceil(u + f.bx) - 1.0, L::floor(v - f.by) + 1.0,
                                 L::ceil(v + f.by) - 1.0};
}

// A box of at most this many times 16 / |det t| taps (its footprint's region) is summed whole
// (sumPixel); the break-even lies between 1.4 and 2.3 on the warps measured.
constexpr double kWholeBoxBelow = 16.0 * 1.8;

// A channel's value as the plain loop rounds it, four at a time.
VORN_LANES256 inline void storePixel(unsigned char* out, __m256d v) {
  __m256d r = v + 0.5;
  const __m256d zero = _mm256_setzero_pd();
  r = r < 0.0 ? zero : r;
  r = r > 255.0 ? zero + 255.0 : r;
  __m128i i = _mm256_cvttpd_epi32(r);
  i = _mm_packus_epi32(i, i);
  i = _mm_packus_epi16(i, i);
  const int bytes = _mm_cvtsi128_si32(i);
  memcpy(out, &bytes, 4);
}

// A source pixel's four channels as doubles.
VORN_LANES256 inline __m256d loadPixel(const unsigned char* px) {
  int bytes;
  memcpy(&bytes, px, 4);
  return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bytes)));
}

// The kernel table's entries (tapWeight's) of taps first .. first + n - 1 of a footprint row
// whose offsets are c0, c1, W taps at a time (a lane each): dx = i - u, |t dx + c| held within
// the table.
template <typename L>
VORN_WARP_INLINE void tapIndices(const Footprint& f, double first, int n, double u, double c0, double c1,
                                 int* i0, int* i1) {
  typedef typename L::D D;
  typedef typename L::I I;
  const D zero = D{};
  const D limit = zero + static_cast<double>(kLobes);
  const D lanes = L::lanes();
  for (int k = 0; k < n; k += L::kWidth) {
    const D dx = ((zero + (first + k)) + lanes) - u;
    D a0 = L::fabs(f.t00 * dx + c0);
    D a1 = L::fabs(f.t01 * dx + c1);
    a0 = a0 < limit ? a0 : limit;
    a1 = a1 < limit ? a1 : limit;
    const I k0 = L::truncate(a0 * static_cast<double>(kKernelSteps) + 0.5);
    const I k1 = L::truncate(a1 * static_cast<double>(kKernelSteps) + 0.5);
    memcpy(i0 + k, &k0, sizeof k0);
    memcpy(i1 + k, &k1, sizeof k1);
  }
}

// A footprint row's n taps from px on, weighed by their table entries, added left to right to
// *row and their weights to *rowWeights.
VORN_LANES256 inline void sumTaps(const unsigned char* px, const double* table, const int* i0, const int* i1,
                                  int n, __m256d* row, double* rowWeights) {
  for (int k = 0; k < n; k++) {
    const double w = table[i0[k]] * table[i1[k]];
    *row = *row + loadPixel(px + 4 * static_cast<size_t>(k)) * w;
    *rowWeights = *rowWeights + w;
  }
}

// The footprint f about (u, v) = (sx - 0.5, sy - 0.5), whose box (columns ia .. ib, rows
// ja .. jb) lies inside the source and which does not blend two kernels: the plain loop's sums,
// row by row bottom to top. The rows' tap ranges are worked out W rows at a time (a lane each),
// each row's table entries W taps at a time (a lane each); the table is then read tap by tap,
// since gathering it costs more than loading it. Returns false, leaving out alone, where the
// weights do not sum above 0.
template <typename L>
VORN_WARP_INLINE bool sumPixel(const Plan& p, const double* table, const Footprint& f, double u, double v,
                               double ia, double ib, double ja, double jb, unsigned char* out) {
  typedef typename L::D D;
  const int W = L::kWidth;
  const D zero = D{};
  const D lanes = L::lanes();
  const int rows = static_cast<int>(jb - ja) + 1;
  const size_t stride = static_cast<size_t>(p.sw) * 4;
  __m256d acc = __m256d{};
  double wsum = 0.0;
  // Where the box is not much larger than the footprint's region (16 / |det t| taps), every
  // row takes the box's columns: a tap outside the row's own range (tapRange's) weighs exactly
  // 0 and adds nothing, and each row then has as many taps as the next, which spares each
  // row's range and its loop's ending unforeseen (0.78 s against 1.21 s for a float map of a
  // turn by 30 degrees and a shrink by 0.8, 4096 x 4096, one core). A turned footprint's box
  // holds twice its region and more: its rows take their own ranges (1.16 s against 1.25 s for
  // a turn by 45 degrees and a shrink by 0.5 x 0.75). Either gives the same bits.
  const double det = std::fabs(f.t00 * f.t11 - f.t01 * f.t10);
  if ((ib - ia + 1.0) * (jb - ja + 1.0) * det <= kWholeBoxBelow) {
    const int n = static_cast<int>(ib - ia) + 1;
    assert(n <= kMaxRow);
    const unsigned char* first = p.src + static_cast<size_t>(ja) * stride + static_cast<size_t>(ia) * 4;
    for (int r = 0; r < rows; r++) {
      const double dy = (ja + r) - v;
      const double c0 = f.t10 * dy, c1 = f.t11 * dy;
      int i0[kMaxRow + 8], i1[kMaxRow + 8];
      tapIndices<L>(f, ia, n, u, c0, c1, i0, i1);
      __m256d row = __m256d{};
      double rowWeights = 0.0;
      sumTaps(first + static_cast<size_t>(r) * stride, table, i0, i1, n, &row, &rowWeights);
      acc = acc + row;
      wsum = wsum + rowWeights;
    }
  } else {
    for (int r0 = 0; r0 < rows; r0 += W) {
      const D dy = ((zero + (ja + r0)) + lanes) - v;
      const D c0 = f.t10 * dy;
      const D c1 = f.t11 * dy;
      D lo = zero + ia, hi = zero + ib;
      tapRangeLanes<L>(zero + f.t00, zero + f.r00, c0, zero + u, &lo, &hi);
      tapRangeLanes<L>(zero + f.t01, zero + f.r01, c1, zero + u, &lo, &hi);
      double los[W], his[W], c0s[W], c1s[W];
      memcpy(los, &lo, sizeof lo);
      memcpy(his, &hi, sizeof hi);
      memcpy(c0s, &c0, sizeof c0);
      memcpy(c1s, &c1, sizeof c1);
      const int count = rows - r0 < W ? rows - r0 : W;
      for (int r = 0; r < count; r++) {
        __m256d row = __m256d{};
        double rowWeights = 0.0;
        const int n = static_cast<int>(his[r] - los[r]) + 1;
        if (n > 0) {
          assert(n <= kMaxRow);
          int i0[kMaxRow + 8], i1[kMaxRow + 8];
          tapIndices<L>(f, los[r], n, u, c0s[r], c1s[r], i0, i1);
          const unsigned char* px =
              p.src + static_cast<size_t>(ja + r0 + r) * stride + static_cast<size_t>(los[r]) * 4;
          sumTaps(px, table, i0, i1, n, &row, &rowWeights);
        }
        acc = acc + row;
        wsum = wsum + rowWeights;
      }
    }
  }
  if (!(wsum > 0.0)) return false;
  storePixel(out, acc * (1.0 / wsum));
  return true;
}

// The lanes' preimages and footprints of one group: lanes [0, count) hold pixels, `ok` marks
// those with a preimage.
template <typename L>
struct Group {
  typename L::D sx, sy;
  unsigned ok;
  int count;
  FootprintOf<typename L::D> f;
};

// Writes the group's pixels to out: the border colour where the plain loop takes it (no
// preimage; every tap outside under kWarpConstant), nothing for pixels the transparent edge
// keeps, the sums of the lanes that can take them, and the others as the one-pixel kernels take
// them (the edge rules, blends).
template <typename L>
VORN_WARP_INLINE void sampleGroup(const Plan& p, int level, const double* table, const Group<L>& g,
                                  unsigned char* out) {
  typedef typename L::D D;
  const D u = g.sx - 0.5, v = g.sy - 0.5;
  const BoxLanes<D> box = boxLanes<L>(g.f, u, v);
  const double sw = p.sw, sh = p.sh;
  const unsigned lanes = g.count >= 32 ? ~0u : (1u << g.count) - 1;
  unsigned wanted = g.ok & lanes;
  if (p.edge == kWarpTransparent)
    wanted &= L::bits((g.sx >= 0.0) & (g.sx < sw) & (g.sy >= 0.0) & (g.sy < sh));
  else
    for (int l = 0; l < g.count; l++)
      if (!(g.ok & (1u << l))) copyPixel(out + static_cast<ptrdiff_t>(4) * l, p.border);
  if (wanted == 0) return;
  if (p.edge == kWarpConstant) {
    // Every tap the border colour, as the plain loop takes it.
    const unsigned outside =
        wanted & L::bits((box.ib < 0.0) | (box.jb < 0.0) | (box.ia >= sw) | (box.ja >= sh));
    for (int l = 0; l < g.count; l++)
      if (outside & (1u << l)) copyPixel(out + static_cast<ptrdiff_t>(4) * l, p.border);
    wanted &= ~outside;
    if (wanted == 0) return;
  }
  const auto within = (box.ia >= 0.0) & (box.ja >= 0.0) & (box.ib < sw) & (box.jb < sh) & (box.ia <= box.ib) &
                      (box.ja <= box.jb) & !((g.f.beta > 0.0) & (g.f.beta < 1.0));
  unsigned summed = wanted & L::bits(within);
  if (static_cast<long long>(p.sw) * p.sh > kMostLanePixels) summed = 0;
  for (int l = 0; l < g.count; l++) {
    const unsigned bit = 1u << l;
    unsigned char* at = out + static_cast<ptrdiff_t>(4) * l;
    if ((summed & bit) && !sumPixel<L>(p, table, laneFootprint(g.f, l), u[l], v[l], box.ia[l], box.ib[l],
                                       box.ja[l], box.jb[l], at)) {
      copyPixel(at, nearestPixel(p, g.sx[l], g.sy[l]));
    } else if ((wanted & bit) && !(summed & bit)) {
      kernelAntialiasPixel(p, level, laneFootprint(g.f, l), g.sx[l], g.sy[l], at);
    }
  }
}

//-----------------------------------------------------------------------------
// [SECTION] Maps, meshes and matrices: each row's preimages and footprints
//-----------------------------------------------------------------------------

// A row of a map's pairs as doubles, x and y apart, with a NaN pair before its first pixel
// and after its last (and past them up to a group's width), so that an edge reads as a
// neighbour without a preimage, as the footprint's differences take it.
struct MapRow {
  double* x;  // x[-1 .. dw + kLanesMost]
  double* y;
};

constexpr int kLanesMost = 8;

// Row j of the map (a map in the user frame, `user`: its row dh - 1 - j, each pair (x, y) the
// preimage (x + 0.5, top - y), as the plain loop reads it), NaN beyond its ends.
template <typename T>
void fillMapRow(const T* map, int dw, int dh, bool user, double top, int j, const MapRow& row) {
  const double nan = std::nan("");
  for (int i = -1; i < dw + kLanesMost; i++) row.x[i] = row.y[i] = nan;
  if (j < 0 || j >= dh) return;
  const T* pairs = map + 2 * static_cast<size_t>(user ? dh - 1 - j : j) * static_cast<size_t>(dw);
  if (user) {
    for (int i = 0; i < dw; i++) {
      row.x[i] = static_cast<double>(pairs[2 * static_cast<ptrdiff_t>(i)]) + 0.5;
      row.y[i] = top - static_cast<double>(pairs[2 * static_cast<ptrdiff_t>(i) + 1]);
    }
    return;
  }
  for (int i = 0; i < dw; i++) {
    row.x[i] = pairs[2 * static_cast<ptrdiff_t>(i)];
    row.y[i] = pairs[2 * static_cast<ptrdiff_t>(i) + 1];
  }
}

// The map's derivative along one axis from the neighbours b (before) and a (after) of the
// centre c: half their difference, one-sided where one has no preimage, else 0.
template <typename D>
VORN_WARP_INLINE D derivativeLanes(const D& c, const D& b, const D& a, const decltype(D{} == D{}) & before,
                                   const decltype(D{} == D{}) & after) {
  const D zero = D{};
  return before & after ? (a - b) * 0.5 : after ? a - c : before ? c - b : zero;
}

// The group of pixels i .. i + W - 1 of row `now` of a map, rows `below` and `above` beside it.
template <typename L>
VORN_WARP_INLINE Group<L> mapGroup(const MapRow& below, const MapRow& now, const MapRow& above, int i,
                                   int dw) {
  typedef typename L::D D;
  const D zero = D{};
  const D x = L::load(now.x + i), y = L::load(now.y + i);
  const auto ok = finiteOf(x) & finiteOf(y);
  const D lx = L::load(now.x + i - 1), ly = L::load(now.y + i - 1);
  const D rx = L::load(now.x + i + 1), ry = L::load(now.y + i + 1);
  const D bx = L::load(below.x + i), by = L::load(below.y + i);
  const D ax = L::load(above.x + i), ay = L::load(above.y + i);
  const auto left = finiteOf(lx) & finiteOf(ly);
  const auto right = finiteOf(rx) & finiteOf(ry);
  const auto down = finiteOf(bx) & finiteOf(by);
  const auto up = finiteOf(ax) & finiteOf(ay);
  Group<L> g;
  g.sx = ok ? heldNearLanes(x) : zero;
  g.sy = ok ? heldNearLanes(y) : zero;
  g.ok = L::bits(ok);
  g.count = dw - i < L::kWidth ? dw - i : L::kWidth;
  const D j00 = derivativeLanes(x, lx, rx, left, right);
  const D j10 = derivativeLanes(y, ly, ry, left, right);
  const D j01 = derivativeLanes(x, bx, ax, down, up);
  const D j11 = derivativeLanes(y, by, ay, down, up);
  g.f = footprintOf<D, L>(j00, j01, j10, j11);
  return g;
}

// A band of map rows: three rows of the map in turn (below, at and above the one sampled).
template <typename L, typename T>
void mapRowsLanes(const Plan& p, int level, const T* map, bool user, int j0, int j1, double* room) {
  const double top = userTop(p);
  const double* table = kernelTable();
  const size_t stride = static_cast<size_t>(p.dw) + kLanesMost + 1;
  MapRow rows[3];
  for (int k = 0; k < 3; k++)
    rows[k] = MapRow{room + static_cast<size_t>(2 * k) * stride + 1,
                     room + static_cast<size_t>(2 * k + 1) * stride + 1};
  fillMapRow(map, p.dw, p.dh, user, top, j0 - 1, rows[0]);
  fillMapRow(map, p.dw, p.dh, user, top, j0, rows[1]);
  for (int j = j0; j < j1; j++) {
    const MapRow& below = rows[(j - j0) % 3];
    const MapRow& now = rows[(j - j0 + 1) % 3];
    const MapRow& above = rows[(j - j0 + 2) % 3];
    fillMapRow(map, p.dw, p.dh, user, top, j + 1, above);
    unsigned char* out = p.dst + 4 * static_cast<size_t>(j) * static_cast<size_t>(p.dw);
    for (int i = 0; i < p.dw; i += L::kWidth)
      sampleGroup<L>(p, level, table, mapGroup<L>(below, now, above, i, p.dw),
                     out + 4 * static_cast<size_t>(i));
  }
}

// The room mapRowsLanes takes, in doubles.
size_t mapRoom(const Plan& p) { return 6 * (static_cast<size_t>(p.dw) + kLanesMost + 1); }

// Row j of a matrix warp's preimages (rowPositions's), in a room with kLanesMost to spare.
template <typename L>
VORN_WARP_INLINE Group<L> matrixGroup(const Plan& p, const RowPositions& r,
                                      const FootprintOf<typename L::D>& affine, int i) {
  typedef typename L::D D;
  Group<L> g;
  g.sx = L::load(r.sx + i);
  g.sy = L::load(r.sy + i);
  g.count = p.dw - i < L::kWidth ? p.dw - i : L::kWidth;
  g.ok = 0;
  for (int l = 0; l < g.count; l++) g.ok |= r.ok[i + l] ? 1u << l : 0u;
  if (p.affine) {
    g.f = affine;
    return g;
  }
  // pixelFootprint's operations on each lane.
  const D z = L::load(r.z + i);
  const D qx = g.sx - 0.5 * p.sw;
  const D qy = g.sy - 0.5 * p.sh;
  g.f = footprintOf<D, L>((p.h[0][0] - qx * p.h[2][0]) / z, (p.h[0][1] - qx * p.h[2][1]) / z,
                          (p.h[1][0] - qy * p.h[2][0]) / z, (p.h[1][1] - qy * p.h[2][1]) / z);
  return g;
}

template <typename L>
void matrixRowsLanes(const Plan& p, int level, int j0, int j1, double* room) {
  const double* table = kernelTable();
  const size_t columns = static_cast<size_t>(p.dw) + kLanesMost;
  const RowPositions r{room, room + columns, room + 2 * columns,
                       reinterpret_cast<unsigned char*>(room + 3 * columns)};
  // The spare room past the row is read as lanes no pixel holds: keep it finite.
  for (size_t k = 0; k < 3 * columns; k++) room[k] = 1.0;
  const FootprintOf<typename L::D> affine =
      broadcast<L>(footprint(p.h[0][0], p.h[0][1], p.h[1][0], p.h[1][1]));
  for (int j = j0; j < j1; j++) {
    rowPositions(p, j, 0, p.dw, r);
    unsigned char* out = p.dst + 4 * static_cast<size_t>(j) * static_cast<size_t>(p.dw);
    for (int i = 0; i < p.dw; i += L::kWidth)
      sampleGroup<L>(p, level, table, matrixGroup<L>(p, r, affine, i), out + 4 * static_cast<size_t>(i));
  }
}

size_t matrixRoom(const Plan& p) {
  const size_t columns = static_cast<size_t>(p.dw) + kLanesMost;
  return 3 * columns + columns / sizeof(double) + 1;
}

// A mesh row's pixels: each one's preimage from its owner's map (meshPreimage's operations),
// the footprint its owner's.
template <typename L>
VORN_WARP_INLINE Group<L> meshGroup(const Plan& p, const MeshPlan& m, int j, int i) {
  typedef typename L::D D;
  const int W = L::kWidth;
  const int* owner = m.owner + static_cast<size_t>(j - m.row0) * static_cast<size_t>(p.dw);
  Group<L> g;
  g.count = p.dw - i < W ? p.dw - i : W;
  g.ok = 0;
  double sx[kLanesMost] = {}, sy[kLanesMost] = {};
  Footprint fs[kLanesMost];
  int first = -1;
  bool one = true;
  for (int l = 0; l < g.count; l++) {
    const int t = owner[i + l];
    if (l == 0) first = t;
    one = one && t == first;
    fs[l] = Footprint{};
    if (t < 0) continue;
    const TriangleMap& tm = m.maps[t];
    const double x = (i + l + 0.5) - tm.d0x;
    const double y = (j + 0.5) - tm.d0y;
    const double a = heldNear(tm.s0x + (tm.l00 * x + tm.l01 * y));
    const double b = heldNear(tm.s0y + (tm.l10 * x + tm.l11 * y));
    if (!(std::isfinite(a) && std::isfinite(b))) continue;
    sx[l] = a;
    sy[l] = b;
    fs[l] = tm.f;
    g.ok |= 1u << l;
  }
  g.sx = L::load(sx);
  g.sy = L::load(sy);
  if (one && first >= 0 && g.count == W) {
    g.f = broadcast<L>(m.maps[first].f);
    return g;
  }
  double fields[15][kLanesMost] = {};
  for (int l = 0; l < W; l++) {
    const Footprint& f = l < g.count ? fs[l] : fs[0];
    const double v[15] = {f.t00,  f.t01, f.t10, f.t11, f.bx,  f.by,   f.r00, f.r01,
                          f.beta, f.u00, f.u01, f.u10, f.u11, f.ru00, f.ru01};
    for (int k = 0; k < 15; k++) fields[k][l] = v[k];
  }
  g.f = FootprintOf<D>{L::load(fields[0]),  L::load(fields[1]),  L::load(fields[2]),  L::load(fields[3]),
                       L::load(fields[4]),  L::load(fields[5]),  L::load(fields[6]),  L::load(fields[7]),
                       L::load(fields[8]),  L::load(fields[9]),  L::load(fields[10]), L::load(fields[11]),
                       L::load(fields[12]), L::load(fields[13]), L::load(fields[14])};
  return g;
}

template <typename L>
void meshRowsLanes(const Plan& p, const MeshPlan& m, int level, int j0, int j1) {
  const double* table = kernelTable();
  for (int j = j0; j < j1; j++) {
    unsigned char* out = p.dst + 4 * static_cast<size_t>(j) * static_cast<size_t>(p.dw);
    for (int i = 0; i < p.dw; i += L::kWidth)
      sampleGroup<L>(p, level, table, meshGroup<L>(p, m, j, i), out + 4 * static_cast<size_t>(i));
  }
}

// The kernels' functions, each compiled for its instruction set.
template <typename T>
VORN_LANES256 __attribute__((flatten)) void mapRows256(const Plan& p, const T* map, bool user, int j0, int j1,
                                                       double* room) {
  mapRowsLanes<Lanes4>(p, vornkernels::kAvx2, map, user, j0, j1, room);
}
VORN_LANES256 __attribute__((flatten)) void matrixRows256(const Plan& p, int j0, int j1, double* room) {
  matrixRowsLanes<Lanes4>(p, vornkernels::kAvx2, j0, j1, room);
}
VORN_LANES256 __attribute__((flatten)) void meshRows256(const Plan& p, const MeshPlan& m, int j0, int j1) {
  meshRowsLanes<Lanes4>(p, m, vornkernels::kAvx2, j0, j1);
}

template <typename T>
bool mapRowsAt(const Plan& p, const T* map, bool user, int j0, int j1) {
  auto* room = static_cast<double*>(malloc(mapRoom(p) * sizeof(double)));
  if (room == nullptr) return false;
  mapRows256(p, map, user, j0, j1, room);
  free(room);
  return true;
}

}  // namespace
#endif  // VORN_WARP_LANES

//-----------------------------------------------------------------------------
// [SECTION] The entry points
//-----------------------------------------------------------------------------

bool antialiasLanes(int level) {
#if defined(VORN_WARP_LANES)
  return level >= vornkernels::kAvx2;
#else
  (void)level;
  return false;
#endif
}

namespace {

template <typename T>
bool lanesMapRowsOf(const Plan& p, int level, const T* map, bool user, int j0, int j1) {
#if defined(VORN_WARP_LANES)
  return antialiasLanes(level) && mapRowsAt(p, map, user, j0, j1);
#else
  (void)p, (void)level, (void)map, (void)user, (void)j0, (void)j1;
  return false;
#endif
}

}  // namespace

bool lanesMapRows(const Plan& p, int level, const float* map, bool user, int j0, int j1) {
  return lanesMapRowsOf(p, level, map, user, j0, j1);
}

bool lanesMapRows(const Plan& p, int level, const double* map, bool user, int j0, int j1) {
  return lanesMapRowsOf(p, level, map, user, j0, j1);
}

bool lanesMatrixRows(const Plan& p, int level, int j0, int j1) {
#if defined(VORN_WARP_LANES)
  if (!antialiasLanes(level)) return false;
  auto* room = static_cast<double*>(malloc(matrixRoom(p) * sizeof(double)));
  if (room == nullptr) return false;
  matrixRows256(p, j0, j1, room);
  free(room);
  return true;
#else
  (void)p, (void)level, (void)j0, (void)j1;
  return false;
#endif
}

bool lanesMeshRows(const Plan& p, const MeshPlan& m, int level, int j0, int j1) {
#if defined(VORN_WARP_LANES)
  if (!antialiasLanes(level)) return false;
  meshRows256(p, m, j0, j1);
  return true;
#else
  (void)p, (void)m, (void)level, (void)j0, (void)j1;
  return false;
#endif
}

}  // namespace vorn_warp
