// Picture warping (warp.h): the entry points and their checks, the geometry of a warp, and the
// plain loop, which computes each destination pixel on its own in the words of warp.h. The
// rules it shares with the vector kernels (the edge rules, the weights, the footprint) are in
// warp_rules.h; the kernels, the tiling and the prefetching are in warp_kernels.cpp, and give
// this loop's bits.
//
// INDEX
//  [SECTION] The kernel table
//  [SECTION] The plain loop, one destination pixel at a time
//  [SECTION] Maps: a preimage per destination pixel
//  [SECTION] Meshes: triangles rasterised in the destination
//  [SECTION] Threads
//  [SECTION] The entry points

// The library reports misuse through assert(); keep it on whatever the build type.
#undef NDEBUG
#include "warp.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "parallel.h"
#include "warp_rules.h"

namespace vorn_warp {

//-----------------------------------------------------------------------------
// [SECTION] The kernel table
//-----------------------------------------------------------------------------

// sin(pi x) for any x with |x| < 2^51: x = n + r with n an integer and |r| <= 1/2 (exact),
// sin(pi x) = (-1)^n sin(pi r); exactly 0 at every integer.
double sinPi(double x) {
  const double n = std::floor(x + 0.5);
  const double r = x - n;
  const double a = std::fabs(r);
  double s, c;
  if (a <= 0.25) {
    sinCosQuarter(a * 3.14159265358979323846, &s, &c);
  } else {
    sinCosQuarter((0.5 - a) * 3.14159265358979323846, &c, &s);  // sin(pi a) = cos(pi (1/2 - a))
  }
  s = r < 0.0 ? -s : s;
  return std::fmod(n, 2.0) == 0.0 ? s : -s;
}

namespace {

struct KernelTable {
  double v[kKernelSize];
  KernelTable() {
    v[0] = 1.0;
    for (int k = 1; k < kKernelSize; k++) {
      const double e = static_cast<double>(k) / kKernelSteps;
      v[k] = e >= kLobes ? 0.0
                         : (sinPi(e) * sinPi(e / kLobes)) /
                               ((e * 3.14159265358979323846) * (e * 3.14159265358979323846 / kLobes));
    }
  }
};

}  // namespace

const double* kernelTable() {
  static const KernelTable table;
  return table.v;
}

//-----------------------------------------------------------------------------
// [SECTION] The plain loop, one destination pixel at a time
//-----------------------------------------------------------------------------

namespace {

// A channel's value rounded half up and held to 0 .. 255: floor(v + 0.5) is trunc(v + 0.5)
// once v + 0.5 >= 0.
unsigned char roundChannel(double v) {
  double r = v + 0.5;
  r = r < 0.0 ? 0.0 : r;
  r = r > 255.0 ? 255.0 : r;
  return static_cast<unsigned char>(static_cast<int>(r));
}

// A separable filter of K x K taps about (u, v) = (sx - 0.5, sy - 0.5): taps i0 .. i0 + K - 1
// from i0 = floor(u) - (K / 2 - 1), the same in y. Each channel sums each tap row left to
// right with the x weights, then the rows bottom to top with the y weights.
template <int K>
void plainSeparable(const Plan& p, double sx, double sy, unsigned char* out) {
  const double u = sx - 0.5;
  const double v = sy - 0.5;
  const double fu = std::floor(u);
  const double fv = std::floor(v);
  const long long i0 = static_cast<long long>(fu) - (K / 2 - 1);
  const long long j0 = static_cast<long long>(fv) - (K / 2 - 1);
  if (p.edge == kWarpConstant && (i0 + K <= 0 || j0 + K <= 0 || i0 >= p.sw || j0 >= p.sh)) {
    copyPixel(out, p.border);  // every tap is the border colour, taken as it stands
    return;
  }
  double wx[K], wy[K];
  separableWeights<K>(u - fu, wx);
  separableWeights<K>(v - fv, wy);
  const unsigned char* taps[K][K];  // [row][column], each by the edge rule
  for (int r = 0; r < K; r++)
    for (int k = 0; k < K; k++) taps[r][k] = pixelAt(p, i0 + k, j0 + r);
  for (int c = 0; c < 4; c++) {
    double sum = 0.0;
    for (int r = 0; r < K; r++) {
      double row = taps[r][0][c] * wx[0];
      for (int k = 1; k < K; k++) row = row + taps[r][k][c] * wx[k];
      sum = r == 0 ? row * wy[0] : sum + row * wy[r];
    }
    out[c] = roundChannel(sum);
  }
}

// The antialiasing filter with footprint f about (u, v) = (sx - 0.5, sy - 0.5): the taps of
// its box, row by row bottom to top, each row's taps that can weigh anything left to right;
// each channel sums weight * value along the row, as do the weights, then the rows are added,
// and the sum is multiplied by 1 / (the sum of the weights).
void plainAntialias(const Plan& p, const Footprint& f, double sx, double sy, unsigned char* out) {
  const double* table = kernelTable();
  const double u = sx - 0.5;
  const double v = sy - 0.5;
  const TapBox box = tapBox(f, u, v);
  if (p.edge == kWarpConstant && (box.ib < 0 || box.jb < 0 || box.ia >= p.sw || box.ja >= p.sh)) {
    copyPixel(out, p.border);  // every tap is the border colour
    return;
  }
  double sum[4] = {0.0, 0.0, 0.0, 0.0};
  double weights = 0.0;
  for (long long j = box.ja; j <= box.jb; j++) {
    const double dy = static_cast<double>(j) - v;
    const double c0 = f.t10 * dy;
    const double c1 = f.t11 * dy;
    const bool blend = blended(f);
    long long lo = box.ia, hi = box.ib;
    if (blend) {
      blendedTapRange(f, u, dy, &lo, &hi);
    } else {
      tapRange(f.t00, f.r00, c0, u, &lo, &hi);
      tapRange(f.t01, f.r01, c1, u, &lo, &hi);
    }
    double row[4] = {0.0, 0.0, 0.0, 0.0};
    double rowWeights = 0.0;
    for (long long i = lo; i <= hi; i++) {
      const double dx = static_cast<double>(i) - u;
      const double w = blend ? blendedTapWeight(f, table, dx, c0, c1, f.u10 * dy, f.u11 * dy)
                             : tapWeight(f, table, dx, c0, c1);
      const unsigned char* px = pixelAt(p, i, j);
      for (int c = 0; c < 4; c++) row[c] = row[c] + px[c] * w;
      rowWeights = rowWeights + w;
    }
    for (int c = 0; c < 4; c++) sum[c] = sum[c] + row[c];
    weights = weights + rowWeights;
  }
  if (!(weights > 0.0)) {  // no weight at all (cannot happen for a finite footprint): nearest
    copyPixel(out, nearestPixel(p, sx, sy));
    return;
  }
  const double scale = 1.0 / weights;
  for (int c = 0; c < 4; c++) out[c] = roundChannel(sum[c] * scale);
}

// One destination pixel from its preimage (sx, sy), valid and held within kFar, by the
// filter; f is its footprint, read by the antialiasing filter alone.
void plainSample(const Plan& p, double sx, double sy, const Footprint& f, unsigned char* out) {
  switch (p.filter) {
    case kWarpNearest:
      copyPixel(out, nearestPixel(p, sx, sy));
      return;
    case kWarpBilinear:
      plainSeparable<2>(p, sx, sy, out);
      return;
    case kWarpBicubic:
      plainSeparable<4>(p, sx, sy, out);
      return;
    case kWarpLanczos:
      plainSeparable<8>(p, sx, sy, out);
      return;
    case kWarpAntialias:
    default:
      plainAntialias(p, f, sx, sy, out);
      return;
  }
}

}  // namespace

// The preimage of destination pixel (i, j)'s centre under the matrix (warp.h's COORDINATES),
// its homogeneous weight z; false where it lies at or behind the line at infinity or is not
// finite. An affine map has Z = (0 x + 0 y) + 1 = 1, and X / 1 = X.
bool matrixPreimage(const Plan& p, int i, int j, double* sx, double* sy, double* z) {
  const double x = (i + 0.5) - 0.5 * p.dw;
  const double y = (j + 0.5) - 0.5 * p.dh;
  const double X = p.h[0][0] * x + p.h[0][1] * y + p.h[0][2];
  const double Y = p.h[1][0] * x + p.h[1][1] * y + p.h[1][2];
  const double Z = p.h[2][0] * x + p.h[2][1] * y + p.h[2][2];
  const double u = X / Z + 0.5 * p.sw;
  const double v = Y / Z + 0.5 * p.sh;
  if (!(Z > 0.0 && std::isfinite(u) && std::isfinite(v))) return false;
  *sx = heldNear(u);
  *sy = heldNear(v);
  *z = Z;
  return true;
}

void plainRows(const Plan& p, int j0, int j1) {
  // An affine map has one Jacobian everywhere.
  const Footprint affine = footprint(p.h[0][0], p.h[0][1], p.h[1][0], p.h[1][1]);
  for (int j = j0; j < j1; j++)
    for (int i = 0; i < p.dw; i++) {
      unsigned char* out =
          p.dst + (static_cast<size_t>(j) * static_cast<size_t>(p.dw) + static_cast<size_t>(i)) * 4;
      double sx, sy, z;
      if (!matrixPreimage(p, i, j, &sx, &sy, &z)) {
        if (p.edge != kWarpTransparent) copyPixel(out, p.border);
        continue;
      }
      if (p.edge == kWarpTransparent && !inside(p, sx, sy)) continue;
      Footprint f = affine;
      if (p.filter == kWarpAntialias && !p.affine) f = pixelFootprint(p, sx, sy, z);
      plainSample(p, sx, sy, f, out);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Maps: a preimage per destination pixel
//-----------------------------------------------------------------------------

namespace {

// The pairs of a map as the plain loop reads them: pixel (i, j)'s pair, converted (userTop) where
// the map is in the user frame.
template <typename T, bool kUser>
struct MapReader {
  const T* map;
  int dw, dh;
  double top;  // the user frame's srcHeight - 0.5

  // Pixel (i, j)'s preimage, when both its coordinates are finite.
  bool pair(int i, int j, double* x, double* y) const {
    const size_t row = static_cast<size_t>(kUser ? dh - 1 - j : j);
    const T* q = map + 2 * (row * static_cast<size_t>(dw) + static_cast<size_t>(i));
    double u = q[0];
    double v = q[1];
    if (kUser) {
      u = u + 0.5;
      v = top - v;
    }
    if (!(std::isfinite(u) && std::isfinite(v))) return false;
    *x = u;
    *y = v;
    return true;
  }
};

// The map's derivative at pixel (i, j) along one destination axis, whose neighbours are
// (i - di, j - dj) (when `before`) and (i + di, j + dj) (when `after`): half their difference,
// or the one-sided difference beside an edge or a pixel with no preimage, or 0.
template <typename R>
void mapDerivative(const R& map, int i, int j, int di, int dj, bool before, bool after, double x, double y,
                   double* dx, double* dy) {
  double bx = 0.0, by = 0.0, ax = 0.0, ay = 0.0;
  before = before && map.pair(i - di, j - dj, &bx, &by);
  after = after && map.pair(i + di, j + dj, &ax, &ay);
  if (before && after) {
    *dx = (ax - bx) * 0.5;
    *dy = (ay - by) * 0.5;
  } else if (after) {
    *dx = ax - x;
    *dy = ay - y;
  } else if (before) {
    *dx = x - bx;
    *dy = y - by;
  } else {
    *dx = 0.0;
    *dy = 0.0;
  }
}

// The footprint of destination pixel (i, j), whose preimage is (x, y), from the map's Jacobian.
template <typename R>
Footprint mapFootprint(const Plan& p, const R& map, int i, int j, double x, double y) {
  double j00, j10, j01, j11;  // d(sx, sy) / dx, then d(sx, sy) / dy
  mapDerivative(map, i, j, 1, 0, i > 0, i + 1 < p.dw, x, y, &j00, &j10);
  mapDerivative(map, i, j, 0, 1, j > 0, j + 1 < p.dh, x, y, &j01, &j11);
  return footprint(j00, j01, j10, j11);
}

// Destination rows [j0, j1) of a map warp by the plain loop.
template <typename R>
void plainRowsOfMap(const Plan& p, const R& map, int j0, int j1) {
  for (int j = j0; j < j1; j++)
    for (int i = 0; i < p.dw; i++) {
      const size_t k = static_cast<size_t>(j) * static_cast<size_t>(p.dw) + static_cast<size_t>(i);
      unsigned char* out = p.dst + k * 4;
      double x, y;
      if (!map.pair(i, j, &x, &y)) {
        if (p.edge != kWarpTransparent) copyPixel(out, p.border);
        continue;
      }
      const double sx = heldNear(x);
      const double sy = heldNear(y);
      if (p.edge == kWarpTransparent && !inside(p, sx, sy)) continue;
      Footprint f{};
      if (p.filter == kWarpAntialias) f = mapFootprint(p, map, i, j, x, y);
      plainSample(p, sx, sy, f, out);
    }
}

}  // namespace

template <typename T>
void plainMapRows(const Plan& p, const T* map, int j0, int j1) {
  plainRowsOfMap(p, MapReader<T, false>{map, p.dw, p.dh, 0.0}, j0, j1);
}

template <typename T>
void plainUserMapRows(const Plan& p, const T* map, int j0, int j1) {
  plainRowsOfMap(p, MapReader<T, true>{map, p.dw, p.dh, userTop(p)}, j0, j1);
}

template void plainMapRows<float>(const Plan& p, const float* map, int j0, int j1);
template void plainMapRows<double>(const Plan& p, const double* map, int j0, int j1);
template void plainUserMapRows<float>(const Plan& p, const float* map, int j0, int j1);
template void plainUserMapRows<double>(const Plan& p, const double* map, int j0, int j1);

//-----------------------------------------------------------------------------
// [SECTION] Meshes: triangles rasterised in the destination
//-----------------------------------------------------------------------------

namespace {

// Destination vertices are rasterised in fixed point, kSubpixel steps per pixel, so that the
// fill rule's edge tests are exact integers: a pixel centre on an edge two triangles share is
// then on that edge for both, and the rule gives it to exactly one.
constexpr double kSubpixel = 256.0;

// The fixed-point position of coordinate c (within kWarpMeshReach).
long long fixedPoint(double c) { return static_cast<long long>(std::floor(c * kSubpixel + 0.5)); }

// Marks owner[] (rows rowLo .. rowHi - 1 of the destination) with `index` at every destination
// pixel centre (i + 0.5, j + 0.5) of those rows that the triangle
// a, b, c covers: inside all three edges, or on an edge that is a left or a top edge of the
// triangle (taken counter-clockwise, y up: an edge going down, or a level edge going left).
// The edge functions are exact: |coordinates| < 2^30, so every product is below 2^61.
// floor(a / b) for b > 0.
long long floorDivide(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

void coverTriangle(const long long x[3], const long long y[3], int index, int dw, int rowLo, int rowHi,
                   int* owner) {
  long long ax = x[0], ay = y[0], bx = x[1], by = y[1], cx = x[2], cy = y[2];
  const long long area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
  if (area == 0) return;  // no pixel centre lies strictly inside
  if (area < 0) {         // a clockwise triangle, taken counter-clockwise
    std::swap(bx, cx);
    std::swap(by, cy);
  }
  const long long ex[3] = {ax, bx, cx}, ey[3] = {ay, by, cy};
  const long long half = static_cast<long long>(kSubpixel) / 2;
  const long long step = static_cast<long long>(kSubpixel);
  // The pixels whose centres lie in the triangle's box, within the destination.
  const long long lox = std::min(ax, std::min(bx, cx)), hix = std::max(ax, std::max(bx, cx));
  const long long loy = std::min(ay, std::min(by, cy)), hiy = std::max(ay, std::max(by, cy));
  const long long i0 = lox - half <= 0 ? 0 : (lox - half + step - 1) / step;
  const long long i1 = std::min(static_cast<long long>(dw) - 1, hix - half < 0 ? -1 : (hix - half) / step);
  const long long j0 = std::max<long long>(rowLo, loy - half <= 0 ? 0 : (loy - half + step - 1) / step);
  const long long j1 = std::min<long long>(rowHi - 1, hiy - half < 0 ? -1 : (hiy - half) / step);
  if (i0 > i1 || j0 > j1) return;
  // Edge k runs from vertex k to vertex k + 1: E(p) = (b - a) x (p - a), > 0 inside. The bias
  // makes E + bias > 0 the test: E >= 0 on a left or top edge, E > 0 on the others.
  long long dxs[3], dys[3], bias[3];
  for (int k = 0; k < 3; k++) {
    dxs[k] = ex[(k + 1) % 3] - ex[k];
    dys[k] = ey[(k + 1) % 3] - ey[k];
    bias[k] = (dys[k] < 0 || (dys[k] == 0 && dxs[k] < 0)) ? 1 : 0;
  }
  // Along a row E + bias falls by d = dys step a pixel: from e at i0, the pixels i with
  // e - d (i - i0) > 0 form one run, whose ends are exact integer quotients: for d > 0,
  // i - i0 <= floor((e - 1) / d), for d < 0, i - i0 >= floor(-e / -d) + 1. From row to row the
  // numerator n of each quotient moves by the same whole amount a, so the quotient and its
  // remainder are carried from row to row (n = q |d| + r, 0 <= r < |d|): one division for the
  // first row and one for a, none per row.
  long long e[3] = {}, a[3] = {}, q[3] = {}, r[3] = {}, qa[3] = {}, ra[3] = {}, span[3] = {};
  const long long py0 = j0 * step + half;
  const long long px = i0 * step + half;
  for (int k = 0; k < 3; k++) {
    e[k] = dxs[k] * (py0 - ey[k]) - dys[k] * (px - ex[k]) + bias[k];
    const long long d = dys[k] * step;
    a[k] = dxs[k] * step;  // E's change from a row to the next
    span[k] = d < 0 ? -d : d;
    if (d == 0) continue;
    const long long n = d > 0 ? e[k] - 1 : -e[k];
    const long long an = d > 0 ? a[k] : -a[k];
    q[k] = floorDivide(n, span[k]);
    r[k] = n - q[k] * span[k];
    qa[k] = floorDivide(an, span[k]);
    ra[k] = an - qa[k] * span[k];
  }
  for (long long j = j0; j <= j1; j++) {
    long long lo = i0, hi = i1;
    for (int k = 0; k < 3; k++) {
      if (span[k] == 0) {
        if (e[k] <= 0) hi = lo - 1;
        e[k] += a[k];
        continue;
      }
      if (dys[k] > 0) {
        hi = std::min(hi, i0 + q[k]);
      } else {
        lo = std::max(lo, i0 + q[k] + 1);
      }
      q[k] += qa[k];
      r[k] += ra[k];
      if (r[k] >= span[k]) {
        r[k] -= span[k];
        q[k]++;
      }
    }
    int* row = owner + static_cast<size_t>(j - rowLo) * static_cast<size_t>(dw);
    for (long long i = lo; i <= hi; i++) row[i] = index;
  }
}

}  // namespace

// The preimage of destination pixel (i, j) of a mesh warp; false where it has none.
bool meshPreimage(const Plan& p, const MeshPlan& m, int i, int j, double* sx, double* sy) {
  const size_t k = static_cast<size_t>(j - m.row0) * static_cast<size_t>(p.dw) + static_cast<size_t>(i);
  // owner holds p.dw * p.dh entries, every one set by planMesh.
  // NOLINTNEXTLINE(clang-analyzer-core.UndefinedBinaryOperatorResult)
  if (m.owner[k] < 0) return false;  // no triangle covers the pixel
  const TriangleMap& t = m.maps[m.owner[k]];
  const double x = (i + 0.5) - t.d0x;
  const double y = (j + 0.5) - t.d0y;
  *sx = heldNear(t.s0x + (t.l00 * x + t.l01 * y));
  *sy = heldNear(t.s0y + (t.l10 * x + t.l11 * y));
  return std::isfinite(*sx) && std::isfinite(*sy);
}

// Destination rows [j0, j1) of a mesh warp by the plain loop.
void plainMeshRows(const Plan& p, const MeshPlan& m, int j0, int j1) {
  for (int j = j0; j < j1; j++)
    for (int i = 0; i < p.dw; i++) {
      unsigned char* out =
          p.dst + (static_cast<size_t>(j) * static_cast<size_t>(p.dw) + static_cast<size_t>(i)) * 4;
      double sx, sy;
      if (!meshPreimage(p, m, i, j, &sx, &sy)) {
        if (p.edge != kWarpTransparent) copyPixel(out, p.border);
        continue;
      }
      if (p.edge == kWarpTransparent && !inside(p, sx, sy)) continue;
      const size_t k = static_cast<size_t>(j - m.row0) * static_cast<size_t>(p.dw) + static_cast<size_t>(i);
      plainSample(p, sx, sy, m.maps[m.owner[k]].f, out);
    }
}

// The maps (one per triangle) of the mesh, whose coordinates the caller has checked, for a
// destination dh rows high; their footprints only where `footprints` asks (the antialiasing
// filter alone reads them).
void planTriangles(const WarpMesh& mesh, int dh, bool footprints, TriangleMap* maps) {
  const long long half = static_cast<long long>(kSubpixel) / 2;
  const long long step = static_cast<long long>(kSubpixel);
  for (int t = 0; t < mesh.triangleCount; t++) {
    const int* v = mesh.triangles + 3 * static_cast<size_t>(t);
    TriangleMap& m = maps[t];
    double d[3][2], s[3][2];
    for (int k = 0; k < 3; k++) {
      d[k][0] = mesh.destination[2 * static_cast<size_t>(v[k])];
      d[k][1] = mesh.destination[2 * static_cast<size_t>(v[k]) + 1];
      s[k][0] = mesh.source[2 * static_cast<size_t>(v[k])];
      s[k][1] = mesh.source[2 * static_cast<size_t>(v[k]) + 1];
      m.x[k] = fixedPoint(d[k][0]);
      m.y[k] = fixedPoint(d[k][1]);
    }
    // L = S D^-1 for the edge vectors D = (d1 - d0, d2 - d0) and S = (s1 - s0, s2 - s0).
    const double a = d[1][0] - d[0][0], b = d[2][0] - d[0][0];
    const double c = d[1][1] - d[0][1], e = d[2][1] - d[0][1];
    const double det = a * e - b * c;
    m.d0x = d[0][0];
    m.d0y = d[0][1];
    m.s0x = s[0][0];
    m.s0y = s[0][1];
    const double p = s[1][0] - s[0][0], q = s[2][0] - s[0][0];
    const double r = s[1][1] - s[0][1], u = s[2][1] - s[0][1];
    m.l00 = (p * e - q * c) / det;
    m.l01 = (q * a - p * b) / det;
    m.l10 = (r * e - u * c) / det;
    m.l11 = (u * a - r * b) / det;
    m.f = footprints ? footprint(m.l00, m.l01, m.l10, m.l11) : Footprint{};
    // The rows whose centres lie in its box; a triangle without area in doubles (its map not
    // finite) is left undrawn.
    const long long loy = std::min(m.y[0], std::min(m.y[1], m.y[2]));
    const long long hiy = std::max(m.y[0], std::max(m.y[1], m.y[2]));
    const bool drawn = det != 0.0 && std::isfinite(m.l00) && std::isfinite(m.l01) && std::isfinite(m.l10) &&
                       std::isfinite(m.l11);
    m.ja = static_cast<int>(loy - half <= 0 ? 0 : (loy - half + step - 1) / step);
    m.jb = static_cast<int>(std::min<long long>(dh - 1, hiy - half < 0 ? -1 : (hiy - half) / step));
    if (!drawn) m.jb = m.ja - 1;
  }
}

// The triangles of each band of kBandRows rows: start[0 .. bands] and, when list is not null,
// the list itself (start[bands] entries).
void binTriangles(const TriangleMap* maps, int triangles, int bands, int* start, int* list) {
  for (int b = 0; b <= bands; b++) start[b] = 0;
  for (int t = 0; t < triangles; t++)
    for (int b = maps[t].ja / kBandRows; maps[t].ja <= maps[t].jb && b <= maps[t].jb / kBandRows; b++)
      start[b + 1]++;
  for (int b = 0; b < bands; b++) start[b + 1] += start[b];
  if (list == nullptr) return;
  // start[b] runs as band b's cursor up to band b + 1's start, then all move back one.
  for (int t = 0; t < triangles; t++)
    for (int b = maps[t].ja / kBandRows; maps[t].ja <= maps[t].jb && b <= maps[t].jb / kBandRows; b++)
      list[start[b]++] = t;
  for (int b = bands; b > 0; b--) start[b] = start[b - 1];
  start[0] = 0;
}

// Rasterises band b (rows row0 .. row1 - 1) into owner, its triangles in the mesh's order, so
// that the later one takes a pixel where the mesh folds.
void rasteriseBand(const MeshPlan& m, int b, int dw, int row0, int row1, int* owner) {
  for (size_t k = 0; k < static_cast<size_t>(row1 - row0) * static_cast<size_t>(dw); k++) owner[k] = -1;
  for (int e = m.start[b]; e < m.start[b + 1]; e++) {
    const TriangleMap& t = m.maps[m.list[e]];
    coverTriangle(t.x, t.y, m.list[e], dw, row0, row1, owner);
  }
}

//-----------------------------------------------------------------------------
// [SECTION] Threads
//-----------------------------------------------------------------------------

namespace {

// A thread is started for every kWorkPerThread nanoseconds that the warp's pixels take on one
// core, as measured for each filter on a turned 512 x 512 picture (Zen 5, 5 GHz): below that,
// starting and joining it costs a good part of what it saves.
constexpr double kWorkPerThread = 200000.0;

double pixelNanoseconds(WarpFilter f, bool plain) {
  static const double kernels[] = {1.0, 2.5, 8.5, 40.0, 120.0};
  static const double plainLoop[] = {8.0, 50.0, 100.0, 350.0, 250.0};
  const int k = f >= kWarpNearest && f <= kWarpAntialias ? static_cast<int>(f) : kWarpAntialias;
  return plain ? plainLoop[k] : kernels[k];
}

struct BandWork {
  const Plan* p;
  void (*rows)(void*, int, int);
  void* context;
};

void band(void* context, int tile, int) {
  const BandWork& w = *static_cast<const BandWork*>(context);
  const int j0 = tile * kBandRows;
  w.rows(w.context, j0, j0 + kBandRows < w.p->dh ? j0 + kBandRows : w.p->dh);
}

}  // namespace

int warpThreads(const Plan& p, int threads, bool plain) {
  const double work = static_cast<double>(p.dw) * p.dh * pixelNanoseconds(p.filter, plain);
  return threadsForWork(parallelThreads(threads), static_cast<long long>(work / kWorkPerThread), 1);
}

void runRowBands(const Plan& p, int threads, bool plain, void (*rows)(void* context, int j0, int j1),
                 void* context) {
  BandWork w{&p, rows, context};
  runTiles((p.dh + kBandRows - 1) / kBandRows, warpThreads(p, threads, plain), band, &w);
}

}  // namespace vorn_warp

//-----------------------------------------------------------------------------
// [SECTION] The entry points
//-----------------------------------------------------------------------------

namespace {

using vorn_warp::Plan;

bool finiteMatrix(const Mat3& f) {
  for (int c = 0; c < 3; c++)
    for (int r = 0; r < 3; r++)
      if (!std::isfinite(f.m[c][r])) return false;
  return true;
}

// The filter and edge are read as the ints they are stored in: a caller's stray value (from
// C, or a cast) is refused without reading it as an enumerator it is not.
bool knownOptions(const WarpOptions& options) {
  static_assert(sizeof(WarpFilter) == sizeof(int) && sizeof(WarpEdge) == sizeof(int), "enums held in an int");
  int filter = 0, edge = 0;
  memcpy(&filter, &options.filter, sizeof filter);
  memcpy(&edge, &options.edge, sizeof edge);
  return filter >= kWarpNearest && filter <= kWarpAntialias && edge >= kWarpConstant &&
         edge <= kWarpTransparent;
}

// The plan's pictures and options; the geometry is the caller's.
void setPictures(Plan* p, const unsigned char* src, int srcWidth, int srcHeight, unsigned char* dst,
                 int dstWidth, int dstHeight, const WarpOptions& options) {
  p->src = src;
  p->sw = srcWidth;
  p->sh = srcHeight;
  p->dst = dst;
  p->dw = dstWidth;
  p->dh = dstHeight;
  p->filter = options.filter;
  p->edge = options.edge;
  memcpy(p->border, options.border, 4);
}

// A copy of src when dst is src (the warp then reads the copy); false without memory.
bool separateSource(Plan* p, unsigned char** copy) {
  *copy = nullptr;
  if (p->src != p->dst) return true;
  const size_t bytes = static_cast<size_t>(p->sw) * static_cast<size_t>(p->sh) * 4;
  *copy = static_cast<unsigned char*>(malloc(bytes + 1));
  if (*copy == nullptr) return false;
  memcpy(*copy, p->src, bytes);
  p->src = *copy;
  return true;
}

// Tiles of a matrix warp on threads: the kernels' tiles, or the plain loop's bands of rows;
// each slot has its own room for a row of preimages (three doubles and a flag per column).
struct MatrixWork {
  const Plan* p;
  int level;
  double* rooms;
  size_t roomDoubles;
};

void matrixTile(void* context, int tile, int slot) {
  const MatrixWork& w = *static_cast<const MatrixWork*>(context);
  if (w.level == vorn_warp::kKernelsPlain) {
    const int j0 = tile * vorn_warp::kBandRows;
    vorn_warp::plainRows(*w.p, j0, j0 + vorn_warp::kBandRows < w.p->dh ? j0 + vorn_warp::kBandRows : w.p->dh);
    return;
  }
  const size_t columns = static_cast<size_t>(w.p->dw);
  double* room = w.rooms + static_cast<size_t>(slot) * w.roomDoubles;
  const vorn_warp::RowPositions rows{room, room + columns, room + 2 * columns,
                                     reinterpret_cast<unsigned char*>(room + 3 * columns)};
  vorn_warp::kernelTiles(*w.p, w.level, tile, tile + 1, rows);
}

// Runs the plan over the whole destination on up to `threads` threads (WarpOptions::threads).
// Bands of a matrix warp's rows with the antialiasing filter's lanes (or, without memory for
// their rows, the plain loop: the same bytes).
void matrixLaneRows(void* context, int j0, int j1) {
  const Plan& p = *static_cast<const Plan*>(context);
  if (!vorn_warp::lanesMatrixRows(p, vorn_warp::kernelLevel(), j0, j1)) vorn_warp::plainRows(p, j0, j1);
}

int runMatrixWarp(const Plan& p, int threads) {
  // The antialiasing filter by the lanes, but for a projective warp under AVX-512, whose own
  // kernel (eight footprint rows in the lanes) measured 5 % faster (4096 x 4096, one core; the
  // lanes 0.71 s against 0.88 s for a turn by 30 degrees and a shrink by 0.8, 1.12 s against
  // 1.34 s for a turn by 45 degrees and a shrink by 0.5 x 0.75, under AVX2 1.12 s against
  // 1.43 s for the benchmark's perspective).
  const int level = vorn_warp::kernelLevel();
  if (p.filter == kWarpAntialias && vorn_warp::antialiasLanes(level) &&
      (p.affine || level < vornkernels::kAvx512)) {
    vorn_warp::runRowBands(p, threads, false, matrixLaneRows, const_cast<Plan*>(&p));
    return kWarpOk;
  }
  MatrixWork w{&p, vorn_warp::kernelLevel(), nullptr, 0};
  const int tiles = w.level == vorn_warp::kKernelsPlain
                        ? (p.dh + vorn_warp::kBandRows - 1) / vorn_warp::kBandRows
                        : vorn_warp::tileCount(p);
  const int n = vorn_warp::warpThreads(p, threads, w.level == vorn_warp::kKernelsPlain);
  const size_t columns = static_cast<size_t>(p.dw);
  w.roomDoubles = 3 * columns + columns / sizeof(double) + 1;
  if (w.level != vorn_warp::kKernelsPlain) {
    w.rooms = static_cast<double*>(malloc(static_cast<size_t>(n) * w.roomDoubles * sizeof(double)));
    if (w.rooms == nullptr) return kWarpNoMemory;
  }
  runTiles(tiles, n, matrixTile, &w);
  free(w.rooms);
  return kWarpOk;
}

}  // namespace

int warpPicture(const unsigned char* src, int srcWidth, int srcHeight, unsigned char* dst, int dstWidth,
                int dstHeight, const Mat3& forward, const WarpOptions& options) {
  if (src == nullptr || dst == nullptr || srcWidth < 0 || srcHeight < 0 || dstWidth < 0 || dstHeight < 0)
    return kWarpBadArgument;
  if (!knownOptions(options) || !finiteMatrix(forward) || options.threads < 0) return kWarpBadArgument;
  Mat3 inverse;
  if (!inverse.invert(forward)) return kWarpSingular;
  Plan p;
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) p.h[r][c] = inverse.m[c][r];
  p.affine = p.h[2][0] == 0.0 && p.h[2][1] == 0.0 && p.h[2][2] == 1.0;
  setPictures(&p, src, srcWidth, srcHeight, dst, dstWidth, dstHeight, options);
  unsigned char* copy = nullptr;
  if (!separateSource(&p, &copy)) return kWarpNoMemory;
  const int result = runMatrixWarp(p, options.threads);
  free(copy);
  return result;
}

int warpMatrixMap(const Mat3& forward, int srcWidth, int srcHeight, int dstWidth, int dstHeight,
                  double* map) {
  if (map == nullptr || srcWidth < 0 || srcHeight < 0 || dstWidth < 0 || dstHeight < 0 ||
      !finiteMatrix(forward))
    return kWarpBadArgument;
  Mat3 inverse;
  if (!inverse.invert(forward)) return kWarpSingular;
  Plan p{};
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) p.h[r][c] = inverse.m[c][r];
  p.sw = srcWidth;
  p.sh = srcHeight;
  p.dw = dstWidth;
  p.dh = dstHeight;
  for (int j = 0; j < dstHeight; j++)
    for (int i = 0; i < dstWidth; i++) {
      double* pair =
          map + 2 * (static_cast<size_t>(j) * static_cast<size_t>(dstWidth) + static_cast<size_t>(i));
      double z;
      if (!vorn_warp::matrixPreimage(p, i, j, &pair[0], &pair[1], &z)) pair[0] = pair[1] = std::nan("");
    }
  return kWarpOk;
}

namespace {

template <typename T>
struct MapWork {
  const Plan* p;
  const T* map;
};

// The room for a row of preimages (three doubles and a flag per column) for the kernels of
// `level`, set into *rows; null where the plain loop is to run: at the plain level, for the
// antialiasing filter, and without memory for the room (the bytes are the same either way).
// The caller frees it.
double* kernelRoom(const Plan& p, int level, vorn_warp::RowPositions* rows) {
  if (level == vorn_warp::kKernelsPlain || p.filter == kWarpAntialias) return nullptr;
  const size_t columns = static_cast<size_t>(p.dw);
  auto* room = static_cast<double*>(malloc(columns * (3 * sizeof(double) + 1) + 1));
  if (room != nullptr)
    *rows = vorn_warp::RowPositions{room, room + columns, room + 2 * columns,
                                    reinterpret_cast<unsigned char*>(room + 3 * columns)};
  return room;
}

// A band of a map warp's rows (kUser: a map in the user frame): by the kernels (the
// antialiasing filter excepted), each band with its own room for a row of preimages; by the
// plain loop at the plain level, or where there is no memory for that room (the same bytes
// either way).
template <typename T, bool kUser>
void mapRows(void* context, int j0, int j1) {
  const MapWork<T>& w = *static_cast<const MapWork<T>*>(context);
  const int level = vorn_warp::kernelLevel();
  if (w.p->filter == kWarpAntialias && vorn_warp::lanesMapRows(*w.p, level, w.map, kUser, j0, j1)) return;
  vorn_warp::RowPositions rows{};
  double* room = kernelRoom(*w.p, level, &rows);
  if (room == nullptr) {
    if (kUser)
      vorn_warp::plainUserMapRows(*w.p, w.map, j0, j1);
    else
      vorn_warp::plainMapRows(*w.p, w.map, j0, j1);
    return;
  }
  if (kUser)
    vorn_warp::kernelUserMapRows(*w.p, level, w.map, j0, j1, rows);
  else
    vorn_warp::kernelMapRows(*w.p, level, w.map, j0, j1, rows);
  free(room);
}

template <typename T, bool kUser>
int warpByMap(const unsigned char* src, int srcWidth, int srcHeight, unsigned char* dst, int dstWidth,
              int dstHeight, const T* map, const WarpOptions& options) {
  if (src == nullptr || dst == nullptr || map == nullptr || srcWidth < 0 || srcHeight < 0 || dstWidth < 0 ||
      dstHeight < 0)
    return kWarpBadArgument;
  if (!knownOptions(options) || options.threads < 0) return kWarpBadArgument;
  Plan p{};
  setPictures(&p, src, srcWidth, srcHeight, dst, dstWidth, dstHeight, options);
  unsigned char* copy = nullptr;
  if (!separateSource(&p, &copy)) return kWarpNoMemory;
  MapWork<T> w{&p, map};
  vorn_warp::runRowBands(p, options.threads, true, mapRows<T, kUser>, &w);
  free(copy);
  return kWarpOk;
}

}  // namespace

int warpMap(const unsigned char* src, int srcWidth, int srcHeight, unsigned char* dst, int dstWidth,
            int dstHeight, const float* map, const WarpOptions& options) {
  return warpByMap<float, false>(src, srcWidth, srcHeight, dst, dstWidth, dstHeight, map, options);
}

int warpMapDouble(const unsigned char* src, int srcWidth, int srcHeight, unsigned char* dst, int dstWidth,
                  int dstHeight, const double* map, const WarpOptions& options) {
  return warpByMap<double, false>(src, srcWidth, srcHeight, dst, dstWidth, dstHeight, map, options);
}

int warpMapUser(const unsigned char* src, int srcWidth, int srcHeight, unsigned char* dst, int dstWidth,
                int dstHeight, const float* map, const WarpOptions& options) {
  return warpByMap<float, true>(src, srcWidth, srcHeight, dst, dstWidth, dstHeight, map, options);
}

int warpMapUserDouble(const unsigned char* src, int srcWidth, int srcHeight, unsigned char* dst, int dstWidth,
                      int dstHeight, const double* map, const WarpOptions& options) {
  return warpByMap<double, true>(src, srcWidth, srcHeight, dst, dstWidth, dstHeight, map, options);
}

namespace {

// A mesh whose every count, index and coordinate a warp can take.
bool validMesh(const WarpMesh& mesh) {
  if (mesh.vertexCount < 0 || mesh.triangleCount < 0) return false;
  if (mesh.triangleCount > 0 && mesh.triangles == nullptr) return false;
  if (mesh.vertexCount > 0 && (mesh.source == nullptr || mesh.destination == nullptr)) return false;
  for (size_t k = 0; k < 2 * static_cast<size_t>(mesh.vertexCount); k++) {
    if (!std::isfinite(mesh.source[k])) return false;
    if (!(std::fabs(mesh.destination[k]) <= kWarpMeshReach)) return false;
  }
  for (size_t k = 0; k < 3 * static_cast<size_t>(mesh.triangleCount); k++)
    if (mesh.triangles[k] < 0 || mesh.triangles[k] >= mesh.vertexCount) return false;
  return true;
}

// A mesh warp's bands on threads: each slot has its own owner rows and row of preimages.
struct MeshWork {
  const Plan* p;
  vorn_warp::MeshPlan m;
  int level;
  int* owners;    // kBandRows * dw per slot
  double* rooms;  // a row of preimages per slot, for the kernels
};

void meshBand(void* context, int band, int slot) {
  const MeshWork& w = *static_cast<const MeshWork*>(context);
  const Plan& p = *w.p;
  const size_t columns = static_cast<size_t>(p.dw);
  vorn_warp::MeshPlan m = w.m;
  m.row0 = band * vorn_warp::kBandRows;
  const int row1 = std::min(p.dh, m.row0 + vorn_warp::kBandRows);
  int* owner = w.owners + static_cast<size_t>(slot) * vorn_warp::kBandRows * columns;
  vorn_warp::rasteriseBand(m, band, p.dw, m.row0, row1, owner);
  m.owner = owner;
  if (p.filter == kWarpAntialias && vorn_warp::lanesMeshRows(p, m, w.level, m.row0, row1)) return;
  if (w.rooms == nullptr) {
    vorn_warp::plainMeshRows(p, m, m.row0, row1);
    return;
  }
  double* room = w.rooms + static_cast<size_t>(slot) * (3 * columns + columns / sizeof(double) + 1);
  const vorn_warp::RowPositions rows{room, room + columns, room + 2 * columns,
                                     reinterpret_cast<unsigned char*>(room + 3 * columns)};
  vorn_warp::kernelMeshRows(p, m, w.level, m.row0, row1, rows);
}

}  // namespace

int warpMesh(const unsigned char* src, int srcWidth, int srcHeight, unsigned char* dst, int dstWidth,
             int dstHeight, const WarpMesh& mesh, const WarpOptions& options) {
  if (src == nullptr || dst == nullptr || srcWidth < 0 || srcHeight < 0 || dstWidth < 0 || dstHeight < 0)
    return kWarpBadArgument;
  if (!knownOptions(options) || options.threads < 0 || !validMesh(mesh)) return kWarpBadArgument;
  Plan p{};
  setPictures(&p, src, srcWidth, srcHeight, dst, dstWidth, dstHeight, options);
  const int bands = (dstHeight + vorn_warp::kBandRows - 1) / vorn_warp::kBandRows;
  MeshWork w{&p, vorn_warp::MeshPlan{}, vorn_warp::kernelLevel(), nullptr, nullptr};
  const bool kernels = w.level != vorn_warp::kKernelsPlain && options.filter != kWarpAntialias;
  const int threads = vorn_warp::warpThreads(p, options.threads, !kernels);
  const size_t columns = static_cast<size_t>(dstWidth);
  auto* maps = static_cast<vorn_warp::TriangleMap*>(
      malloc(static_cast<size_t>(mesh.triangleCount) * sizeof(vorn_warp::TriangleMap) + 1));
  auto* start = static_cast<int*>(malloc((static_cast<size_t>(bands) + 1) * sizeof(int)));
  int* list = nullptr;
  if (maps != nullptr && start != nullptr) {
    vorn_warp::planTriangles(mesh, dstHeight, options.filter == kWarpAntialias, maps);
    vorn_warp::binTriangles(maps, mesh.triangleCount, bands, start, nullptr);
    list = static_cast<int*>(malloc(static_cast<size_t>(start[bands]) * sizeof(int) + 1));
  }
  w.owners = static_cast<int*>(
      malloc(static_cast<size_t>(threads) * vorn_warp::kBandRows * columns * sizeof(int) + 1));
  if (kernels)
    w.rooms = static_cast<double*>(
        malloc(static_cast<size_t>(threads) * (3 * columns + columns / sizeof(double) + 1) * sizeof(double)));
  unsigned char* copy = nullptr;
  if (list == nullptr || w.owners == nullptr || (kernels && w.rooms == nullptr) ||
      !separateSource(&p, &copy)) {
    free(maps);
    free(start);
    free(list);
    free(w.owners);
    free(w.rooms);
    return kWarpNoMemory;
  }
  vorn_warp::binTriangles(maps, mesh.triangleCount, bands, start, list);
  w.m = vorn_warp::MeshPlan{maps, start, list, nullptr, 0};
  runTiles(bands, threads, meshBand, &w);
  free(copy);
  free(maps);
  free(start);
  free(list);
  free(w.owners);
  free(w.rooms);
  return kWarpOk;
}

int warpGrid(const unsigned char* src, int srcWidth, int srcHeight, unsigned char* dst, int dstWidth,
             int dstHeight, int cols, int rows, const double* source, const double* destination,
             const WarpOptions& options) {
  if (cols < 0 || rows < 0) return kWarpBadArgument;
  // The vertex indices must fit an int.
  const long long vertices = (static_cast<long long>(cols) + 1) * (static_cast<long long>(rows) + 1);
  const long long triangles = 2LL * cols * rows;
  if (vertices > INT_MAX || 3 * triangles > INT_MAX) return kWarpBadArgument;
  auto* indices = static_cast<int*>(malloc(static_cast<size_t>(3 * triangles) * sizeof(int) + 1));
  if (indices == nullptr) return kWarpNoMemory;
  // Cell (r, c) has the corners v0 = (r, c), v1 = (r + 1, c), v2 = (r + 1, c + 1) and
  // v3 = (r, c + 1), in the order the viewer sends its quad; it is cut along v0 - v2 into
  // (v0, v1, v2) and (v0, v2, v3), as Mesa's llvmpipe draws that quad.
  int* t = indices;
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < cols; c++) {
      const int v0 = r * (cols + 1) + c, v1 = v0 + cols + 1, v2 = v1 + 1, v3 = v0 + 1;
      const int cell[6] = {v0, v1, v2, v0, v2, v3};
      memcpy(t, cell, sizeof cell);
      t += 6;
    }
  const WarpMesh mesh{source, destination, static_cast<int>(vertices), indices, static_cast<int>(triangles)};
  const int result = warpMesh(src, srcWidth, srcHeight, dst, dstWidth, dstHeight, mesh, options);
  free(indices);
  return result;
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
