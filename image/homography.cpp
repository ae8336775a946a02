// fitHomography: the direct linear transform on normalised points, then an optional
// Levenberg-Marquardt refinement of the reprojection error (see warp.h).

#include <climits>
#include <cmath>
#include <cstddef>

#include "vornvecmat.h"
#include "warp.h"

// The fit is a fixed sequence of separately rounded operations, the same bits in every build:
// no multiply and add may fuse, whatever flags compile this file (GCC contracts by default).
VORN_FP_RULES

namespace {

// p' = s (p - c): the similarity that moves a point set's centroid to the origin and makes its
// mean distance from there sqrt 2. Without it the DLT's matrix mixes entries of 1 with entries
// of x * u, about 1.7e7 at the corner of a 4096 picture, and the SVD loses that many digits.
struct Normaliser {
  double s, cx, cy;
};

bool normaliser(const double* p, int n, Normaliser* t) {
  const size_t count = static_cast<size_t>(n);
  double sx = 0.0, sy = 0.0;
  for (size_t k = 0; k < count; k++) {
    if (!std::isfinite(p[2 * k]) || !std::isfinite(p[2 * k + 1])) return false;
    sx += p[2 * k];
    sy += p[2 * k + 1];
  }
  const double cx = sx / n, cy = sy / n;
  double d = 0.0;
  for (size_t k = 0; k < count; k++) d += Matrx::safeHypot(p[2 * k] - cx, p[2 * k + 1] - cy);
  const double mean = d / n;
  if (!(mean > 0.0) || !std::isfinite(mean)) return false;  // every point the same, or overflow
  t->s = std::sqrt(2.0) / mean;
  t->cx = cx;
  t->cy = cy;
  return std::isfinite(t->s);
}

// The normalised points of p, x0, y0, x1, ... as p itself.
Matrx normalised(const double* p, int n, const Normaliser& t) {
  Matrx q;
  q.resize(2 * n, 1);
  for (int k = 0; k < n; k++) {
    const double* xy = p + 2 * static_cast<size_t>(k);
    q.put(2 * k, 0, t.s * (xy[0] - t.cx));
    q.put(2 * k + 1, 0, t.s * (xy[1] - t.cy));
  }
  return q;
}

// g[0..8], the homography row by row, as a Mat3.
Mat3 toMat3(const double (&g)[9]) {
  Mat3 h;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) h.m[j][i] = g[3 * i + j];
  return h;
}

// The sum over the pairs of the squared distance between g(p) and q; infinity when a point
// maps to infinity (or the sum is not finite).
double reprojectionCost(const double (&g)[9], const Matrx& p, const Matrx& q, int n) {
  double cost = 0.0;
  for (int k = 0; k < n; k++) {
    const double x = p.get(2 * k, 0), y = p.get(2 * k + 1, 0);
    const double w = g[6] * x + g[7] * y + g[8];
    const double du = (g[0] * x + g[1] * y + g[2]) / w - q.get(2 * k, 0);
    const double dv = (g[3] * x + g[4] * y + g[5]) / w - q.get(2 * k + 1, 0);
    cost += du * du + dv * dv;
  }
  return std::isfinite(cost) ? cost : INFINITY;
}

// Levenberg-Marquardt on the reprojection cost, started from g and improving it in place. The
// element of largest magnitude stays fixed (it removes the free overall scale and cannot be
// near zero); the other eight move. Each step solves (J^T J + lambda diag(J^T J)) d = -J^T r by
// Gauss-Jordan elimination and is taken only when it lowers the cost.
void refine(double (&g)[9], const Matrx& p, const Matrx& q, int n) {
  int fixed = 0;
  for (int k = 1; k < 9; k++)
    if (std::fabs(g[k]) > std::fabs(g[fixed])) fixed = k;
  int moving[8];
  for (int k = 0, f = 0; k < 9; k++)
    if (k != fixed) moving[f++] = k;

  double cost = reprojectionCost(g, p, q, n);
  if (!std::isfinite(cost)) return;
  double lambda = 1e-3;
  Matrx A, b;
  for (int iteration = 0; iteration < 100 && cost > 0.0; iteration++) {
    // J^T J and J^T r over all nine elements; the rows of J for one pair are the derivatives
    // of (X / W - u) and (Y / W - v) with X, Y, W the three rows of g applied to (x, y, 1).
    double jtj[9][9] = {};
    double jtr[9] = {};
    for (int k = 0; k < n; k++) {
      const double x = p.get(2 * k, 0), y = p.get(2 * k + 1, 0);
      const double X = g[0] * x + g[1] * y + g[2];
      const double Y = g[3] * x + g[4] * y + g[5];
      const double W = g[6] * x + g[7] * y + g[8];
      const double ru = X / W - q.get(2 * k, 0);
      const double rv = Y / W - q.get(2 * k + 1, 0);
      const double ju[9] = {x / W,       y / W, 1.0 / W, 0.0, 0.0, 0.0, -X * x / (W * W), -X * y / (W * W),
                            -X / (W * W)};
      const double jv[9] = {0.0,         0.0, 0.0, x / W, y / W, 1.0 / W, -Y * x / (W * W), -Y * y / (W * W),
                            -Y / (W * W)};
      for (int r = 0; r < 9; r++) {
        jtr[r] += ju[r] * ru + jv[r] * rv;
        for (int c = 0; c < 9; c++) jtj[r][c] += ju[r] * ju[c] + jv[r] * jv[c];
      }
    }
    bool stepped = false;
    while (!stepped && lambda < 1e12) {
      A.resize(8, 8);
      b.resize(8, 1);
      for (int r = 0; r < 8; r++) {
        for (int c = 0; c < 8; c++) A.put(r, c, jtj[moving[r]][moving[c]]);
        A.put(r, r, jtj[moving[r]][moving[r]] * (1.0 + lambda));
        b.put(r, 0, -jtr[moving[r]]);
      }
      double trial[9];
      for (int k = 0; k < 9; k++) trial[k] = g[k];
      if (Matrx::gaussJordan(A, b))
        for (int r = 0; r < 8; r++) trial[moving[r]] += b.get(r, 0);
      const double trialCost = reprojectionCost(trial, p, q, n);
      if (trialCost < cost) {
        const bool converged = cost - trialCost <= 1e-15 * cost;
        for (int k = 0; k < 9; k++) g[k] = trial[k];
        cost = trialCost;
        lambda = std::fmax(lambda * 0.1, 1e-12);
        stepped = true;
        if (converged) return;
      } else {
        lambda *= 10.0;
      }
    }
    if (!stepped) return;  // no step lowers the cost: a minimum, to rounding
  }
}

}  // namespace

bool fitHomography(const double* from, const double* to, int n, Mat3& h, bool refineFit) {
  // The DLT's matrix has 2 n rows of 9 elements, indexed by int.
  if (from == nullptr || to == nullptr || n < 4 || n > INT_MAX / 18) return false;
  Normaliser tf{}, tt{};
  if (!normaliser(from, n, &tf) || !normaliser(to, n, &tt)) return false;
  const Matrx p = normalised(from, n, tf);
  const Matrx q = normalised(to, n, tt);

  // Two rows per pair from (g(p) = q up to scale): with (x, y) = p and (u, v) = q,
  // u (g6 x + g7 y + g8) = g0 x + g1 y + g2 and v (...) = g3 x + g4 y + g5.
  Matrx A;
  A.resize(2 * n, 9);
  for (int k = 0; k < n; k++) {
    const double x = p.get(2 * k, 0), y = p.get(2 * k + 1, 0);
    const double u = q.get(2 * k, 0), v = q.get(2 * k + 1, 0);
    A.setRow(2 * k, -x, -y, -1.0, 0.0, 0.0, 0.0, u * x, u * y, u);
    A.setRow(2 * k + 1, 0.0, 0.0, 0.0, -x, -y, -1.0, v * x, v * y, v);
  }
  Matrx U, W, V;
  if (!A.svd(U, W, V)) return false;
  // The singular values are not sorted: find the smallest and the next one.
  int smallest = 0;
  for (int k = 1; k < 9; k++)
    if (W.get(k, 0) < W.get(smallest, 0)) smallest = k;
  double next = INFINITY, largest = 0.0;
  for (int k = 0; k < 9; k++) {
    if (k != smallest) next = std::fmin(next, W.get(k, 0));
    largest = std::fmax(largest, W.get(k, 0));
  }
  if (!(next > 1e-10 * largest)) return false;  // a null space of two or more dimensions

  double g[9];
  for (int k = 0; k < 9; k++) g[k] = V.get(k, smallest);
  if (refineFit && n > 4) refine(g, p, q, n);

  // h = (the inverse of the `to` normaliser) * g * (the `from` normaliser).
  Mat3 normaliseFrom, restoreTo, t, fit;
  normaliseFrom.identity();
  normaliseFrom.m[0][0] = tf.s;
  normaliseFrom.m[1][1] = tf.s;
  normaliseFrom.m[2][0] = -tf.s * tf.cx;
  normaliseFrom.m[2][1] = -tf.s * tf.cy;
  restoreTo.identity();
  restoreTo.m[0][0] = 1.0 / tt.s;
  restoreTo.m[1][1] = 1.0 / tt.s;
  restoreTo.m[2][0] = tt.cx;
  restoreTo.m[2][1] = tt.cy;
  t.mul(toMat3(g), normaliseFrom);
  fit.mul(restoreTo, t);

  double big = fit.m[2][2];
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++)
      if (std::fabs(fit.m[j][i]) > std::fabs(big)) big = fit.m[j][i];
  const double corner = fit.m[2][2];
  const double scale = std::fabs(corner) > 1e-12 * std::fabs(big) ? 1.0 / corner : 1.0 / big;
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++) fit.m[j][i] = scale * fit.m[j][i];
  Mat3 inverse;
  if (!inverse.invert(fit)) return false;  // also when an element is not finite
  h = fit;
  return true;
}
