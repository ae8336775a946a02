// The maps the point models hand the warp engine, and the model warps (see models.h).
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "models.h"
#include "models_internal.h"
#include "parallel.h"
#include "vornvecmat.h"

// Fixed sequences of separately rounded operations (no fused multiply-add): the same maps in
// every build.
VORN_FP_RULES

namespace {

// The map's element pair for destination pixel (i, j), j counted from the bottom.
inline float* at(float* map, int dstWidth, int i, int j) {
  return map + 2 * (static_cast<size_t>(j) * static_cast<size_t>(dstWidth) + static_cast<size_t>(i));
}

// The model at destination pixel position (i, j) (fractional positions allowed), as a
// source-frame preimage; false where the model has none.
struct Evaluator {
  const PointModel& m;
  int srcHeight, dstHeight;
  // Whether a destination point lies in the cell [i0, i1] x [j0, j1] or within half its side
  // of it.
  bool nearPoint(int i0, int i1, int j0, int j1) const {
    const double r = 0.5 * (i1 - i0 > j1 - j0 ? i1 - i0 : j1 - j0) + 1;
    for (int k = 0; k < m.count; k++) {
      const double i = xOf(m.destination, k), j = dstHeight - 1 - yOf(m.destination, k);
      if (i >= i0 - r && i <= i1 + r && j >= j0 - r && j <= j1 + r) return true;
    }
    return false;
  }
  bool eval(double i, double j, double* sx, double* sy) const {
    double x, y;
    if (!pointModelSource(m, i, dstHeight - 1 - j, &x, &y)) return false;
    *sx = x + 0.5;
    *sy = srcHeight - 0.5 - y;
    return true;
  }
};

void store(float* p, bool ok, double sx, double sy) {
  p[0] = ok ? static_cast<float>(sx) : NAN;
  p[1] = ok ? static_cast<float>(sy) : NAN;
}

void direct(const Evaluator& e, float* map, int dstWidth, int i0, int i1, int j0, int j1) {
  for (int j = j0; j < j1; j++)
    for (int i = i0; i < i1; i++) {
      double sx = 0.0, sy = 0.0;
      const bool ok = e.eval(i, j, &sx, &sy);
      store(at(map, dstWidth, i, j), ok, sx, sy);
    }
}

constexpr double kCheck = 0.004;           // the largest interpolation error a cell is taken with
constexpr double kCheckNearPoint = 0.003;  // the same for a spline's cell near one of its points
constexpr int kCoarse = 64;                // the first cells' side
constexpr int kFinest = 4;                 // cells this small are evaluated at every pixel
constexpr double kStep = 0.5;              // the differences' step for a node's derivatives, in pixels

// A node of the interpolating grid: the model's value and its derivatives along i, along j
// and across (central differences), for sx and sy.
struct Node {
  double v[2], di[2], dj[2], dij[2];
  bool ok;
};

Node node(const Evaluator& e, double i, double j) {
  Node n{};
  if (e.m.kind == kModelTps) {
    // The spline's own derivatives; the destination's j runs against Y, the source frame's
    // sy against y.
    double f[2][4];
    n.ok = tpsDerivatives(e.m, i, e.dstHeight - 1 - j, f);
    n.v[0] = f[0][0] + 0.5, n.di[0] = f[0][1], n.dj[0] = -f[0][2], n.dij[0] = -f[0][3];
    n.v[1] = e.srcHeight - 0.5 - f[1][0], n.di[1] = -f[1][1], n.dj[1] = f[1][2], n.dij[1] = f[1][3];
    return n;
  }
  double p[3][3][2];
  n.ok = true;
  for (int b = 0; b < 3; b++)
    for (int a = 0; a < 3; a++)
      n.ok = e.eval(i + (a - 1) * kStep, j + (b - 1) * kStep, &p[b][a][0], &p[b][a][1]) && n.ok;
  for (int c = 0; c < 2; c++) {
    n.v[c] = p[1][1][c];
    n.di[c] = (p[1][2][c] - p[1][0][c]) / (2 * kStep);
    n.dj[c] = (p[2][1][c] - p[0][1][c]) / (2 * kStep);
    n.dij[c] = (p[2][2][c] - p[2][0][c] - (p[0][2][c] - p[0][0][c])) / (4 * kStep * kStep);
  }
  return n;
}

// The cubic Hermite basis at t in [0, 1] for an interval of length w: the weights of the value
// and the derivative at either end.
struct Basis {
  double a, da, b, db;
};
Basis basis(double t, double w) {
  const double t2 = t * t, t3 = t2 * t;
  return {2 * t3 - 3 * t2 + 1, (t3 - 2 * t2 + t) * w, 3 * t2 - 2 * t3, (t3 - t2) * w};
}
double hermite(const Basis& h, double a, double da, double b, double db) {
  return h.a * a + h.da * da + h.b * b + h.db * db;
}

// The bicubic Hermite patch over a cell from its four nodes (00, 10, 01, 11 by i then j).
struct Patch {
  const Node* n[4];
  double w, h;
  // The value and i-derivative along the cell's left and right edges at height ty.
  void edges(double ty, double (&left)[2][2], double (&right)[2][2]) const {
    const Basis b = basis(ty, h);
    for (int c = 0; c < 2; c++) {
      left[0][c] = hermite(b, n[0]->v[c], n[0]->dj[c], n[2]->v[c], n[2]->dj[c]);
      left[1][c] = hermite(b, n[0]->di[c], n[0]->dij[c], n[2]->di[c], n[2]->dij[c]);
      right[0][c] = hermite(b, n[1]->v[c], n[1]->dj[c], n[3]->v[c], n[3]->dj[c]);
      right[1][c] = hermite(b, n[1]->di[c], n[1]->dij[c], n[3]->di[c], n[3]->dij[c]);
    }
  }
  void at(double tx, double ty, double* sx, double* sy) const {
    double l[2][2], r[2][2];
    edges(ty, l, r);
    const Basis b = basis(tx, w);
    *sx = hermite(b, l[0][0], l[1][0], r[0][0], r[1][0]);
    *sy = hermite(b, l[0][1], l[1][1], r[0][1], r[1][1]);
  }
};

// Fills pixels [i0, iEnd) x [j0, jEnd) from the cell with corners (i0, j0) .. (i1, j1) and
// those nodes: the patch where the nine checks pass, else four quarters with their own nodes.
// NOLINTNEXTLINE(misc-no-recursion): at most four levels deep, from 64 pixels to 4.
void fillCell(const Evaluator& e, float* map, int dstWidth, int i0, int i1, int j0, int j1, int iEnd,
              int jEnd, const Node* const (&corner)[4]) {
  const int w = i1 - i0, h = j1 - j0;
  const bool ok = corner[0]->ok && corner[1]->ok && corner[2]->ok && corner[3]->ok;
  if (!ok || (w <= kFinest && h <= kFinest) || w < 2 || h < 2) {
    direct(e, map, dstWidth, i0, iEnd, j0, jEnd);
    return;
  }
  const Patch patch{
      {corner[0], corner[1], corner[2], corner[3]}, static_cast<double>(w), static_cast<double>(h)};
  static const double kPoints[9][2] = {{0.5, 0.5},   {0.5, 0.0},   {0.5, 1.0},   {0.0, 0.5},  {1.0, 0.5},
                                       {0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}};
  // The spline's second derivatives grow without bound (as log r) at its points: a cell
  // near one is held to a tighter check.
  const double tolerance = e.m.kind == kModelTps && e.nearPoint(i0, i1, j0, j1) ? kCheckNearPoint : kCheck;
  bool good = true;
  for (int k = 0; k < 9 && good; k++) {
    const double tx = kPoints[k][0], ty = kPoints[k][1];
    double ex, ey, ix, iy;
    good = e.eval(i0 + tx * w, j0 + ty * h, &ex, &ey);
    if (!good) break;
    patch.at(tx, ty, &ix, &iy);
    good = std::fabs(ex - ix) <= tolerance && std::fabs(ey - iy) <= tolerance;
  }
  if (good) {
    double bx[kCoarse + 1][4];
    for (int i = i0; i < iEnd; i++) {
      const Basis b = basis(static_cast<double>(i - i0) / w, w);
      bx[i - i0][0] = b.a, bx[i - i0][1] = b.da, bx[i - i0][2] = b.b, bx[i - i0][3] = b.db;
    }
    for (int j = j0; j < jEnd; j++) {
      double l[2][2], r[2][2];
      patch.edges(static_cast<double>(j - j0) / h, l, r);
      float* p = at(map, dstWidth, i0, j);
      for (int i = 0; i < iEnd - i0; i++, p += 2) {
        const double* b = bx[i];
        p[0] = static_cast<float>(b[0] * l[0][0] + b[1] * l[1][0] + b[2] * r[0][0] + b[3] * r[1][0]);
        p[1] = static_cast<float>(b[0] * l[0][1] + b[1] * l[1][1] + b[2] * r[0][1] + b[3] * r[1][1]);
      }
    }
    return;
  }
  // Four quarters: five new nodes, the corners kept.
  const int im = i0 + w / 2, jm = j0 + h / 2;
  const Node mid[5] = {node(e, im, j0), node(e, i0, jm), node(e, im, jm), node(e, i1, jm), node(e, im, j1)};
  const Node* const q00[4] = {corner[0], &mid[0], &mid[1], &mid[2]};
  const Node* const q10[4] = {&mid[0], corner[1], &mid[2], &mid[3]};
  const Node* const q01[4] = {&mid[1], &mid[2], corner[2], &mid[4]};
  const Node* const q11[4] = {&mid[2], &mid[3], &mid[4], corner[3]};
  fillCell(e, map, dstWidth, i0, im, j0, jm, im, jm, q00);
  fillCell(e, map, dstWidth, im, i1, j0, jm, iEnd, jm, q10);
  fillCell(e, map, dstWidth, i0, im, jm, j1, im, jEnd, q01);
  fillCell(e, map, dstWidth, im, i1, jm, j1, iEnd, jEnd, q11);
}

// One band of cells, kCoarse rows of pixels from j0 (the last band takes the last row too),
// with its own two rows of nodes, so bands are independent of each other and of the thread
// that fills them. nodes: scratch of 2 * cols nodes.
void gridBand(const Evaluator& e, float* map, int dstWidth, int dstHeight, int j0, Node* nodes) {
  const int cols = (dstWidth - 1 + kCoarse - 1) / kCoarse + 1;
  Node* below = nodes;
  Node* above = nodes + cols;
  auto nodeX = [&](int a) { return a * kCoarse < dstWidth - 1 ? a * kCoarse : dstWidth - 1; };
  const int j1 = j0 + kCoarse < dstHeight - 1 ? j0 + kCoarse : dstHeight - 1;
  const int jEnd = j0 + kCoarse < dstHeight - 1 ? j0 + kCoarse : dstHeight;
  for (int a = 0; a < cols; a++) {
    below[a] = node(e, nodeX(a), j0);
    above[a] = node(e, nodeX(a), j1);
  }
  for (int a = 0; a + 1 < cols || (a == 0 && cols == 1); a++) {
    const int b = cols == 1 ? a : a + 1;
    const int i0 = nodeX(a), i1 = nodeX(b);
    const int iEnd = a + 2 < cols ? i1 : dstWidth;
    const Node* const corner[4] = {&below[a], &below[b], &above[a], &above[b]};
    fillCell(e, map, dstWidth, i0, i1, j0, j1, iEnd, jEnd, corner);
  }
}

// The bands of pixel rows (kCoarse each; the last one ends at the last row).
int bandCount(int dstHeight) { return dstHeight <= 1 ? dstHeight : (dstHeight - 2) / kCoarse + 1; }

struct MapJob {
  const Evaluator* e;
  float* map;
  int dstWidth, dstHeight;
  bool grid;
  Node* scratch;  // 2 * cols nodes per slot
  int cols;
};

void mapTile(void* context, int tile, int slot) {
  const MapJob& job = *static_cast<const MapJob*>(context);
  if (job.grid) {
    gridBand(*job.e, job.map, job.dstWidth, job.dstHeight, tile * kCoarse,
             job.scratch + 2 * static_cast<size_t>(job.cols) * static_cast<size_t>(slot));
  } else {
    const int j0 = tile * kCoarse, j1 = j0 + kCoarse < job.dstHeight ? j0 + kCoarse : job.dstHeight;
    direct(*job.e, job.map, job.dstWidth, 0, job.dstWidth, j0, j1);
  }
}

// Piecewise: each triangle's affine map over the pixels whose centres it holds, the first
// triangle taking a pixel on a shared edge (as pointModelSource does).
void piecewiseMap(const PointModel& m, float* map, int srcHeight, int dstWidth, int dstHeight) {
  const size_t total = 2 * static_cast<size_t>(dstWidth) * static_cast<size_t>(dstHeight);
  for (size_t k = 0; k < total; k++) map[k] = NAN;
  for (int t = 0; t < m.triangleCount; t++) {
    const int* c = m.triangles + 3 * static_cast<size_t>(t);
    double xmin = HUGE_VAL, xmax = -HUGE_VAL, ymin = HUGE_VAL, ymax = -HUGE_VAL;
    for (int k = 0; k < 3; k++) {
      xmin = std::fmin(xmin, xOf(m.destination, c[k]));
      xmax = std::fmax(xmax, xOf(m.destination, c[k]));
      ymin = std::fmin(ymin, yOf(m.destination, c[k]));
      ymax = std::fmax(ymax, yOf(m.destination, c[k]));
    }
    // Row by row, the span where the row meets the triangle: pixels well inside it are
    // taken at once, those within half a pixel of its ends as the edge test decides.
    const double r0 = std::fmax(std::ceil(ymin), 0.0), r1 = std::fmin(std::floor(ymax), dstHeight - 1.0);
    for (int r = static_cast<int>(r0); r0 <= r1 && r <= static_cast<int>(r1); r++) {
      double xl = HUGE_VAL, xr = -HUGE_VAL;
      for (int k = 0; k < 3; k++) {
        const double ax = xOf(m.destination, c[k]), ay = yOf(m.destination, c[k]);
        const double bx = xOf(m.destination, c[(k + 1) % 3]), by = yOf(m.destination, c[(k + 1) % 3]);
        if (r < std::fmin(ay, by) || r > std::fmax(ay, by)) continue;
        const double x = ay == by ? ax : ax + (r - ay) * (bx - ax) / (by - ay);
        const double x2 = ay == by ? bx : x;
        xl = std::fmin(xl, std::fmin(x, x2));
        xr = std::fmax(xr, std::fmax(x, x2));
      }
      const double q0 = std::fmax(std::ceil(xl) - 1.0, 0.0),
                   q1 = std::fmin(std::floor(xr) + 1.0, dstWidth - 1.0);
      for (int i = static_cast<int>(q0); q0 <= q1 && i <= static_cast<int>(q1); i++) {
        float* p = at(map, dstWidth, i, dstHeight - 1 - r);
        const bool inside = i >= xl + 0.5 && i <= xr - 0.5;
        if (!std::isnan(p[0]) || (!inside && !piecewiseContains(m, t, i, r))) continue;
        double x, y;
        piecewiseApply(m, t, i, r, &x, &y);
        store(p, true, x + 0.5, srcHeight - 0.5 - y);
      }
    }
  }
}

}  // namespace

int modelMap(const PointModel& model, int srcHeight, int dstWidth, int dstHeight, float* map, int threads) {
  if (model.count <= 0 || map == nullptr || srcHeight < 0 || dstWidth < 0 || dstHeight < 0 || threads < 0)
    return kWarpBadArgument;
  if (model.kind == kModelPiecewise) {
    piecewiseMap(model, map, srcHeight, dstWidth, dstHeight);
    return kWarpOk;
  }
  if (dstWidth == 0 || dstHeight == 0) return kWarpOk;
  const Evaluator e{model, srcHeight, dstHeight};
  MapJob job{&e, map, dstWidth, dstHeight, false, nullptr, 0};
  job.grid = true;
  const int tiles = job.grid ? bandCount(dstHeight) : (dstHeight + kCoarse - 1) / kCoarse;
  // Each thread at least 16384 pixels, well beyond what starting it costs.
  const int n =
      threadsForWork(parallelThreads(threads), static_cast<long long>(dstWidth) * dstHeight, 1 << 14);
  const int workers = n < tiles ? n : tiles;
  if (job.grid) {
    job.cols = (dstWidth - 1 + kCoarse - 1) / kCoarse + 1;
    job.scratch = static_cast<Node*>(std::malloc(2 * static_cast<size_t>(job.cols) * workers * sizeof(Node)));
    if (job.scratch == nullptr) return kWarpNoMemory;
  }
  runTiles(tiles, workers, mapTile, &job);
  std::free(job.scratch);
  return kWarpOk;
}

int pointModelMap(const PointModel& model, int srcHeight, int dstWidth, int dstHeight, float* map) {
  return modelMap(model, srcHeight, dstWidth, dstHeight, map, 1);
}

int warpPointModel(const unsigned char* src, int srcWidth, int srcHeight, unsigned char* dst, int dstWidth,
                   int dstHeight, const PointModel& model, const WarpOptions& options) {
  if (model.count <= 0 || src == nullptr || dst == nullptr || srcWidth < 0 || srcHeight < 0 || dstWidth < 0 ||
      dstHeight < 0)
    return kWarpBadArgument;
  if (model.kind == kModelAffine || model.kind == kModelSimilarity || model.kind == kModelProjective) {
    // A matrix: the engine's own warp, its forward map carried from the user frames to the
    // engine's centred ones (x + 0.5 - width / 2, height / 2 - 0.5 - y), so the model warps
    // exactly as warpPicture does with that matrix (and as fast).
    Mat3 toSource, fromDestination, g, t, forward;
    toSource.identity();  // centred source -> user source
    toSource.m[1][1] = -1.0;
    toSource.m[2][0] = srcWidth / 2.0 - 0.5;
    toSource.m[2][1] = srcHeight / 2.0 - 0.5;
    fromDestination.identity();  // user destination -> centred destination
    fromDestination.m[1][1] = -1.0;
    fromDestination.m[2][0] = 0.5 - dstWidth / 2.0;
    fromDestination.m[2][1] = dstHeight / 2.0 - 0.5;
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) g.m[j][i] = model.forward[3 * i + j];
    t.mul(g, toSource);
    forward.mul(fromDestination, t);
    return warpPicture(src, srcWidth, srcHeight, dst, dstWidth, dstHeight, forward, options);
  }
  const size_t pixels = static_cast<size_t>(dstWidth) * static_cast<size_t>(dstHeight);
  float* map = static_cast<float*>(std::malloc(2 * pixels * sizeof(float) + 1));
  if (map == nullptr) return kWarpNoMemory;
  int code = modelMap(model, srcHeight, dstWidth, dstHeight, map, options.threads);
  if (code == kWarpOk) code = warpMap(src, srcWidth, srcHeight, dst, dstWidth, dstHeight, map, options);
  std::free(map);
  return code;
}
