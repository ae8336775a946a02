// The maps the point models hand the warp engine, and the model warps (see models.h).
#include <climits>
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

// The map's element pair for destination pixel (i, j), j counted from the bottom.
inline float* at(float* map, int dstWidth, int i, int j) {
  return map + 2 * (static_cast<size_t>(j) * static_cast<size_t>(dstWidth) + static_cast<size_t>(i));
}

// The model at destination pixel position (i, j) (fractional positions allowed), as a
// source-frame preimage; false where the model has none.
struct Evaluator {
  const PointModel& m;
  int srcHeight, dstHeight;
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

constexpr double kCheck = 0.002;  // the largest interpolation error a cell is taken with
constexpr int kCoarse = 32;       // the first cells' side
constexpr int kFinest = 4;        // cells this small are evaluated at every pixel

// Fills pixels [i0, iEnd) x [j0, jEnd) from the cell with corners (i0, j0) .. (i1, j1) (i1 >=
// iEnd - 1, the corner values in c: 00, 10, 01, 11 as sx, sy pairs), interpolating when the
// nine checks pass, else splitting.
// NOLINTNEXTLINE(misc-no-recursion): at most three levels deep, from 32 pixels to 4.
void fillCell(const Evaluator& e, float* map, int dstWidth, int i0, int i1, int j0, int j1, int iEnd,
              int jEnd, const double (&c)[8], bool cornersOk) {
  const int w = i1 - i0, h = j1 - j0;
  if (!cornersOk || (w <= kFinest && h <= kFinest) || w < 2 || h < 2) {
    direct(e, map, dstWidth, i0, iEnd, j0, jEnd);
    return;
  }
  const double fw = w, fh = h;
  auto interp = [&](double tx, double ty, double* sx, double* sy) {
    *sx = (1.0 - ty) * ((1.0 - tx) * c[0] + tx * c[2]) + ty * ((1.0 - tx) * c[4] + tx * c[6]);
    *sy = (1.0 - ty) * ((1.0 - tx) * c[1] + tx * c[3]) + ty * ((1.0 - tx) * c[5] + tx * c[7]);
  };
  static const double kPoints[9][2] = {{0.5, 0.5},   {0.5, 0.0},   {0.5, 1.0},   {0.0, 0.5},  {1.0, 0.5},
                                       {0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}};
  bool good = true;
  for (int k = 0; k < 9 && good; k++) {
    const double tx = kPoints[k][0], ty = kPoints[k][1];
    if ((w == 0 && tx != 0.0) || (h == 0 && ty != 0.0)) continue;
    double ex, ey, ix, iy;
    if (!e.eval(i0 + tx * fw, j0 + ty * fh, &ex, &ey)) {
      good = false;
      break;
    }
    interp(tx, ty, &ix, &iy);
    good = std::fabs(ex - ix) <= kCheck && std::fabs(ey - iy) <= kCheck;
  }
  if (good) {
    for (int j = j0; j < jEnd; j++) {
      const double ty = h > 0 ? (j - j0) / fh : 0.0;
      for (int i = i0; i < iEnd; i++) {
        double sx, sy;
        interp(w > 0 ? (i - i0) / fw : 0.0, ty, &sx, &sy);
        store(at(map, dstWidth, i, j), true, sx, sy);
      }
    }
    return;
  }
  // Four quarters, each with its own corners.
  const int im = i0 + w / 2, jm = j0 + h / 2;
  const int xs[3] = {i0, im, i1}, ys[3] = {j0, jm, j1};
  double grid[3][3][2];
  bool ok[3][3];
  for (int b = 0; b < 3; b++)
    for (int a = 0; a < 3; a++) {
      const bool corner = (a != 1) && (b != 1);
      if (corner) {
        const int k = (b / 2) * 4 + (a / 2) * 2;
        grid[b][a][0] = c[k];
        grid[b][a][1] = c[k + 1];
        ok[b][a] = true;
      } else {
        ok[b][a] = e.eval(xs[a], ys[b], &grid[b][a][0], &grid[b][a][1]);
      }
    }
  for (int b = 0; b < 2; b++) {
    const int je = b == 0 ? jm : jEnd;
    for (int a = 0; a < 2; a++) {
      const int ie = a == 0 ? im : iEnd;
      const double q[8] = {grid[b][a][0],         grid[b][a][1],        grid[b][a + 1][0],
                           grid[b][a + 1][1],     grid[b + 1][a][0],    grid[b + 1][a][1],
                           grid[b + 1][a + 1][0], grid[b + 1][a + 1][1]};
      const bool qok = ok[b][a] && ok[b][a + 1] && ok[b + 1][a] && ok[b + 1][a + 1];
      fillCell(e, map, dstWidth, xs[a], xs[a + 1], ys[b], ys[b + 1], ie, je, q, qok);
    }
  }
}

void gridMap(const Evaluator& e, float* map, int dstWidth, int dstHeight) {
  if (dstWidth == 0 || dstHeight == 0) return;
  for (int j0 = 0; j0 < dstHeight; j0 += kCoarse) {
    const int j1 = j0 + kCoarse < dstHeight - 1 ? j0 + kCoarse : dstHeight - 1;
    const int jEnd = j0 + kCoarse < dstHeight ? j0 + kCoarse : dstHeight;
    for (int i0 = 0; i0 < dstWidth; i0 += kCoarse) {
      const int i1 = i0 + kCoarse < dstWidth - 1 ? i0 + kCoarse : dstWidth - 1;
      const int iEnd = i0 + kCoarse < dstWidth ? i0 + kCoarse : dstWidth;
      double c[8];
      bool ok = e.eval(i0, j0, &c[0], &c[1]);
      ok = e.eval(i1, j0, &c[2], &c[3]) && ok;
      ok = e.eval(i0, j1, &c[4], &c[5]) && ok;
      ok = e.eval(i1, j1, &c[6], &c[7]) && ok;
      fillCell(e, map, dstWidth, i0, i1, j0, j1, iEnd, jEnd, c, ok);
    }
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
    // A margin of one pixel takes the pixels the edge tolerance admits.
    const double r0 = std::fmax(std::floor(ymin) - 1.0, 0.0),
                 r1 = std::fmin(std::ceil(ymax) + 1.0, dstHeight - 1.0);
    const double q0 = std::fmax(std::floor(xmin) - 1.0, 0.0),
                 q1 = std::fmin(std::ceil(xmax) + 1.0, dstWidth - 1.0);
    if (!(r0 <= r1) || !(q0 <= q1)) continue;
    for (int r = static_cast<int>(r0); r <= static_cast<int>(r1); r++)
      for (int i = static_cast<int>(q0); i <= static_cast<int>(q1); i++) {
        float* p = at(map, dstWidth, i, dstHeight - 1 - r);
        if (!std::isnan(p[0]) || !piecewiseContains(m, t, i, r)) continue;
        double x, y;
        piecewiseApply(m, t, i, r, &x, &y);
        store(p, true, x + 0.5, srcHeight - 0.5 - y);
      }
  }
}

}  // namespace

int pointModelMap(const PointModel& model, int srcHeight, int dstWidth, int dstHeight, float* map) {
  if (model.count <= 0 || map == nullptr || srcHeight < 0 || dstWidth < 0 || dstHeight < 0)
    return kWarpBadArgument;
  const Evaluator e{model, srcHeight, dstHeight};
  switch (model.kind) {
    case kModelTps:
    case kModelMlsAffine:
    case kModelMlsSimilarity:
    case kModelMlsRigid:
    case kModelShepard:
      gridMap(e, map, dstWidth, dstHeight);
      break;
    case kModelPiecewise:
      piecewiseMap(model, map, srcHeight, dstWidth, dstHeight);
      break;
    default:
      direct(e, map, dstWidth, 0, dstWidth, 0, dstHeight);
      break;
  }
  return kWarpOk;
}

int warpPointModel(const unsigned char* src, int srcWidth, int srcHeight, unsigned char* dst, int dstWidth,
                   int dstHeight, const PointModel& model, const WarpOptions& options) {
  if (model.count <= 0 || src == nullptr || dst == nullptr || srcWidth < 0 || srcHeight < 0 || dstWidth < 0 ||
      dstHeight < 0)
    return kWarpBadArgument;
  const size_t pixels = static_cast<size_t>(dstWidth) * static_cast<size_t>(dstHeight);
  float* map = static_cast<float*>(std::malloc(2 * pixels * sizeof(float) + 1));
  if (map == nullptr) return kWarpNoMemory;
  int code = pointModelMap(model, srcHeight, dstWidth, dstHeight, map);
  if (code == kWarpOk) code = warpMap(src, srcWidth, srcHeight, dst, dstWidth, dstHeight, map, options);
  std::free(map);
  return code;
}
