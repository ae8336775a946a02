// The point models: each against a plain evaluation of its formula on a table of point sets,
// the refusals, the robust fit, the maps' 0.01 px bound and the lens model.
#include "models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Points = std::vector<double>;

Points randomPoints(int n, unsigned seed, double lo = 0, double hi = 200) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(lo, hi);
  Points p(2 * static_cast<size_t>(n));
  for (double& v : p) v = u(rng);
  return p;
}

// A smooth, non-polynomial distortion, to give the source points of a destination set.
Points bent(const Points& d) {
  Points s(d.size());
  for (size_t k = 0; k < d.size(); k += 2) {
    s[k] = d[k] + 6 * std::sin(d[k + 1] / 40) + 0.02 * d[k];
    s[k + 1] = d[k + 1] + 4 * std::cos(d[k] / 50) - 0.01 * d[k + 1];
  }
  return s;
}

PointModel fitted(PointModelKind kind, const Points& s, const Points& d, PointModelOptions o = {}) {
  PointModel m;
  char why[200];
  const int code =
      fitPointModel(m, kind, s.data(), d.data(), static_cast<int>(s.size() / 2), o, why, sizeof why);
  EXPECT_EQ(code, kModelOk) << pointModelName(kind) << ": " << why;
  return m;
}

// Solves the small dense system A x = b (row-major, n x n) in long double by elimination
// with partial pivoting: the plain reference for the least-squares normal equations.
std::vector<long double> solve(std::vector<long double> A, std::vector<long double> b, int n) {
  for (int c = 0; c < n; c++) {
    int p = c;
    for (int r = c + 1; r < n; r++)
      if (std::fabs(A[r * n + c]) > std::fabs(A[p * n + c])) p = r;
    for (int k = 0; k < n; k++) std::swap(A[c * n + k], A[p * n + k]);
    std::swap(b[c], b[p]);
    for (int r = 0; r < n; r++) {
      if (r == c) continue;
      const long double f = A[r * n + c] / A[c * n + c];
      for (int k = 0; k < n; k++) A[r * n + k] -= f * A[c * n + k];
      b[r] -= f * b[c];
    }
  }
  for (int c = 0; c < n; c++) b[c] /= A[c * n + c];
  return b;
}

// Least squares of rows(point) . coefficients = target, by the normal equations in long double.
template <typename Rows>
std::vector<long double> leastSquares(const Points& at, const std::vector<double>& target, int terms,
                                      Rows rows) {
  std::vector<long double> A(static_cast<size_t>(terms * terms)), b(static_cast<size_t>(terms));
  for (size_t k = 0; k < at.size() / 2; k++) {
    long double r[10];
    rows(at[2 * k], at[2 * k + 1], r);
    for (int i = 0; i < terms; i++) {
      b[i] += r[i] * target[k];
      for (int j = 0; j < terms; j++) A[i * terms + j] += r[i] * r[j];
    }
  }
  return solve(A, b, terms);
}

std::vector<double> column(const Points& p, int c) {
  std::vector<double> v;
  for (size_t k = c; k < p.size(); k += 2) v.push_back(p[k]);
  return v;
}

TEST(PointModels, NamesRoundTrip) {
  for (int k = 0; k < kPointModelKinds; k++) {
    PointModelKind kind;
    ASSERT_TRUE(pointModelByName(pointModelName(static_cast<PointModelKind>(k)), &kind));
    EXPECT_EQ(kind, k);
  }
  PointModelKind kind = kModelTps;
  EXPECT_FALSE(pointModelByName("spline", &kind));
  EXPECT_FALSE(pointModelByName(nullptr, &kind));
  EXPECT_EQ(kind, kModelTps);
  EXPECT_STREQ(pointModelName(static_cast<PointModelKind>(42)), "unknown");
}

// Affine and poly2/poly3 against the normal equations of their least squares; similarity
// against its closed form; on noisy pairs, where a wrong fit shows.
TEST(PointModels, LeastSquaresFitsMatchTheNormalEquations) {
  const Points d = randomPoints(25, 1), noise = randomPoints(25, 2, -2, 2);
  Points s = bent(d);
  for (size_t k = 0; k < s.size(); k++) s[k] += noise[k];
  const Points probes = randomPoints(40, 3);

  // affine, source -> destination
  {
    const PointModel m = fitted(kModelAffine, s, d);
    auto rows = [](double x, double y, long double* r) { r[0] = x, r[1] = y, r[2] = 1; };
    const auto cx = leastSquares(s, column(d, 0), 3, rows), cy = leastSquares(s, column(d, 1), 3, rows);
    for (size_t k = 0; k < probes.size(); k += 2) {
      double X, Y;
      ASSERT_TRUE(pointModelDestination(m, probes[k], probes[k + 1], &X, &Y));
      EXPECT_NEAR(X, static_cast<double>(cx[0] * probes[k] + cx[1] * probes[k + 1] + cx[2]), 1e-9);
      EXPECT_NEAR(Y, static_cast<double>(cy[0] * probes[k] + cy[1] * probes[k + 1] + cy[2]), 1e-9);
      double x, y;  // and the inverse takes it back
      ASSERT_TRUE(pointModelSource(m, X, Y, &x, &y));
      EXPECT_NEAR(x, probes[k], 1e-9);
      EXPECT_NEAR(y, probes[k + 1], 1e-9);
    }
  }
  // similarity: X = a x - b y + c, Y = b x + a y + e over both coordinates at once
  {
    const PointModel m = fitted(kModelSimilarity, s, d);
    std::vector<long double> A(16), b(4);
    for (size_t k = 0; k < s.size(); k += 2) {
      const long double rx[4] = {s[k], -s[k + 1], 1, 0}, ry[4] = {s[k + 1], s[k], 0, 1};
      for (int i = 0; i < 4; i++) {
        b[i] += rx[i] * d[k] + ry[i] * d[k + 1];
        for (int j = 0; j < 4; j++) A[i * 4 + j] += rx[i] * rx[j] + ry[i] * ry[j];
      }
    }
    const auto c = solve(A, b, 4);
    EXPECT_NEAR(m.forward[0], static_cast<double>(c[0]), 1e-12);
    EXPECT_NEAR(m.forward[3], static_cast<double>(c[1]), 1e-12);
    EXPECT_NEAR(m.forward[2], static_cast<double>(c[2]), 1e-9);
    EXPECT_NEAR(m.forward[5], static_cast<double>(c[3]), 1e-9);
    EXPECT_EQ(m.forward[4], m.forward[0]);
    EXPECT_EQ(m.forward[1], -m.forward[3]);
  }
  // poly2, poly3: destination -> source
  for (PointModelKind kind : {kModelPoly2, kModelPoly3}) {
    const int terms = kind == kModelPoly2 ? 6 : 10;
    const PointModel m = fitted(kind, s, d);
    // In coordinates about (100, 100) scaled by 1/100, so the long double system is tame.
    auto rows = [](double X, double Y, long double* r) {
      const long double x = (X - 100) / 100, y = (Y - 100) / 100;
      const long double t[10] = {1, x, y, x * x, x * y, y * y, x * x * x, x * x * y, x * y * y, y * y * y};
      for (int i = 0; i < 10; i++) r[i] = t[i];
    };
    const auto cx = leastSquares(d, column(s, 0), terms, rows),
               cy = leastSquares(d, column(s, 1), terms, rows);
    for (size_t k = 0; k < probes.size(); k += 2) {
      long double r[10], ex = 0, ey = 0;
      rows(probes[k], probes[k + 1], r);
      for (int i = 0; i < terms; i++) ex += cx[i] * r[i], ey += cy[i] * r[i];
      double x, y;
      ASSERT_TRUE(pointModelSource(m, probes[k], probes[k + 1], &x, &y));
      EXPECT_NEAR(x, static_cast<double>(ex), 1e-8) << pointModelName(kind);
      EXPECT_NEAR(y, static_cast<double>(ey), 1e-8) << pointModelName(kind);
    }
  }
}

// The exact pairs of each model class come back exactly, at pixel scale and beyond.
TEST(PointModels, ExactPairsAreRecovered) {
  const Points s = randomPoints(12, 4, 0, 4000);
  struct Case {
    PointModelKind kind;
    double g[9];
  } cases[] = {
      {kModelAffine, {1.1, 0.2, 5, -0.1, 0.9, 3, 0, 0, 1}},
      {kModelSimilarity, {0.8, -0.6, 40, 0.6, 0.8, -7, 0, 0, 1}},
      {kModelProjective, {1.1, 0.2, 5, -0.1, 0.9, 3, 1e-5, 2e-5, 1}},
  };
  for (const Case& c : cases) {
    Points d(s.size());
    for (size_t k = 0; k < s.size(); k += 2) {
      const double w = c.g[6] * s[k] + c.g[7] * s[k + 1] + c.g[8];
      d[k] = (c.g[0] * s[k] + c.g[1] * s[k + 1] + c.g[2]) / w;
      d[k + 1] = (c.g[3] * s[k] + c.g[4] * s[k + 1] + c.g[5]) / w;
    }
    const PointModel m = fitted(c.kind, s, d);
    for (int k = 0; k < 9; k++) EXPECT_NEAR(m.forward[k], c.g[k], 1e-9 * std::fmax(1.0, std::fabs(c.g[k])));
    EXPECT_LT(m.largest, 1e-8);
  }
}

// The interpolating models take every destination point to its source point, and each
// agrees with a plain evaluation of its formula elsewhere.
TEST(PointModels, InterpolatingModelsMatchTheirFormulas) {
  const Points d = randomPoints(20, 5), s = bent(d), probes = randomPoints(30, 6);
  for (PointModelKind kind :
       {kModelTps, kModelMlsAffine, kModelMlsSimilarity, kModelMlsRigid, kModelShepard, kModelPiecewise}) {
    const PointModel m = fitted(kind, s, d);
    EXPECT_LT(m.largest, 1e-9) << pointModelName(kind);
    for (size_t k = 0; k < d.size(); k += 2) {
      double x, y;
      ASSERT_TRUE(pointModelSource(m, d[k], d[k + 1], &x, &y));
      EXPECT_NEAR(x, s[k], 1e-9) << pointModelName(kind);
      EXPECT_NEAR(y, s[k + 1], 1e-9) << pointModelName(kind);
    }
  }
  // MLS per Schaefer, McPhail and Warren, in long double: the affine map with the matrix
  // (sum w p^T p)^-1 sum w p^T q; the similarity sum q A_i / mu with their A_i; the rigid one
  // |v - p*| f / |f| from the same sum.
  const double alphas[] = {1.0, 1.5};
  for (double alpha : alphas) {
    PointModelOptions o;
    o.alpha = alpha;
    const PointModel ma = fitted(kModelMlsAffine, s, d, o), ms = fitted(kModelMlsSimilarity, s, d, o),
                     mr = fitted(kModelMlsRigid, s, d, o);
    for (size_t t = 0; t < probes.size(); t += 2) {
      const long double vx = probes[t], vy = probes[t + 1];
      long double sw = 0, px = 0, py = 0, qx = 0, qy = 0;
      std::vector<long double> w(d.size() / 2);
      for (size_t k = 0; k < d.size(); k += 2) {
        const long double r2 = (d[k] - vx) * (d[k] - vx) + (d[k + 1] - vy) * (d[k + 1] - vy);
        w[k / 2] = std::pow(r2, -static_cast<long double>(alpha));
        sw += w[k / 2], px += w[k / 2] * d[k], py += w[k / 2] * d[k + 1];
        qx += w[k / 2] * s[k], qy += w[k / 2] * s[k + 1];
      }
      px /= sw, py /= sw, qx /= sw, qy /= sw;
      long double A[4] = {}, B[4] = {}, fx = 0, fy = 0, mu = 0;
      for (size_t k = 0; k < d.size(); k += 2) {
        const long double hx = d[k] - px, hy = d[k + 1] - py, ux = s[k] - qx, uy = s[k + 1] - qy,
                          wk = w[k / 2];
        A[0] += wk * hx * hx, A[1] += wk * hx * hy, A[2] += wk * hy * hx, A[3] += wk * hy * hy;
        B[0] += wk * hx * ux, B[1] += wk * hx * uy, B[2] += wk * hy * ux, B[3] += wk * hy * uy;
        // A_i = w [p; -p_perp] [v - p*; -(v - p*)_perp]^T, with (x, y)_perp = (-y, x)
        const long double ex = vx - px, ey = vy - py;
        const long double M00 = wk * (hx * ex + hy * ey), M01 = wk * (hx * ey - hy * ex);
        const long double M10 = wk * (hy * ex - hx * ey), M11 = wk * (hy * ey + hx * ex);
        fx += ux * M00 + uy * M10;
        fy += ux * M01 + uy * M11;
        mu += wk * (hx * hx + hy * hy);
      }
      const long double det = A[0] * A[3] - A[1] * A[2];
      const long double lx = ((vx - px) * A[3] - (vy - py) * A[2]) / det;
      const long double ly = ((vy - py) * A[0] - (vx - px) * A[1]) / det;
      const long double ax = lx * B[0] + ly * B[2] + qx, ay = lx * B[1] + ly * B[3] + qy;
      const long double len = std::sqrt((vx - px) * (vx - px) + (vy - py) * (vy - py));
      const long double fl = std::sqrt(fx * fx + fy * fy);
      const long double expected[3][2] = {
          {ax, ay}, {fx / mu + qx, fy / mu + qy}, {len * fx / fl + qx, len * fy / fl + qy}};
      const PointModel* models[3] = {&ma, &ms, &mr};
      for (int k = 0; k < 3; k++) {
        double x, y;
        ASSERT_TRUE(pointModelSource(*models[k], probes[t], probes[t + 1], &x, &y));
        EXPECT_NEAR(x, static_cast<double>(expected[k][0]), 1e-9) << pointModelName(models[k]->kind);
        EXPECT_NEAR(y, static_cast<double>(expected[k][1]), 1e-9) << pointModelName(models[k]->kind);
      }
    }
  }
  // Shepard with power 3: v + sum w (p - P) / sum w, w = |v - P|^-3.
  PointModelOptions o;
  o.power = 3;
  const PointModel m = fitted(kModelShepard, s, d, o);
  for (size_t t = 0; t < probes.size(); t += 2) {
    long double sw = 0, sx = 0, sy = 0;
    for (size_t k = 0; k < d.size(); k += 2) {
      const long double r = std::hypot(static_cast<long double>(d[k] - probes[t]), d[k + 1] - probes[t + 1]);
      const long double w = 1 / (r * r * r);
      sw += w, sx += w * (s[k] - d[k]), sy += w * (s[k + 1] - d[k + 1]);
    }
    double x, y;
    ASSERT_TRUE(pointModelSource(m, probes[t], probes[t + 1], &x, &y));
    EXPECT_NEAR(x, static_cast<double>(probes[t] + sx / sw), 1e-9);
    EXPECT_NEAR(y, static_cast<double>(probes[t + 1] + sy / sw), 1e-9);
  }
}

// The thin-plate spline: its weights meet the side conditions, and with lambda > 0 its
// residuals are lambda times its weights (the system's first rows).
TEST(PointModels, ThinPlateSplineSolvesItsSystem) {
  const Points d = randomPoints(15, 7), s = bent(d);
  for (double lambda : {0.0, 0.5, 20.0}) {
    PointModelOptions o;
    o.lambda = lambda;
    const PointModel m = fitted(kModelTps, s, d, o);
    const int n = m.count;
    for (int axis = 0; axis < 2; axis++) {
      const double* w = m.weights + axis * (n + 3);
      double sum = 0, sx = 0, sy = 0, big = 0;
      for (int k = 0; k < n; k++) {
        sum += w[k], sx += w[k] * m.nodes[2 * k], sy += w[k] * m.nodes[2 * k + 1];
        big = std::fmax(big, std::fabs(w[k]));
      }
      EXPECT_NEAR(sum, 0, 1e-9 * big);
      EXPECT_NEAR(sx, 0, 1e-9 * big);
      EXPECT_NEAR(sy, 0, 1e-9 * big);
      for (int k = 0; k < n; k++) {
        double x, y;
        ASSERT_TRUE(pointModelSource(m, d[2 * k], d[2 * k + 1], &x, &y));
        // f(P_k) + lambda w_k = p_k, with the pixel-unit weight w_k = s^2 w'_k
        const double f = axis == 0 ? x : y;
        EXPECT_NEAR(f + lambda * w[k] * m.scale * m.scale, s[2 * k + axis], 1e-8) << lambda;
      }
    }
    if (lambda > 0) {
      EXPECT_GT(m.largest, 1e-6);
    }
  }
}

// The Delaunay triangulation: every triangle's circumcircle holds no other point, the
// triangles tile the convex hull, and a grid (every square's four corners on one circle)
// still gives two triangles a square.
TEST(PointModels, PiecewiseTrianglesAreDelaunay) {
  Points grid;
  for (int r = 0; r < 5; r++)
    for (int c = 0; c < 6; c++) grid.push_back(10.0 * c), grid.push_back(10.0 * r);
  const Points sets[] = {randomPoints(60, 8), grid};
  for (const Points& d : sets) {
    const PointModel m = fitted(kModelPiecewise, d, d);
    const int n = m.count;
    double area = 0;
    for (int t = 0; t < m.triangleCount; t++) {
      const int* c = m.triangles + 3 * t;
      const double ax = d[2 * c[0]], ay = d[2 * c[0] + 1], bx = d[2 * c[1]], by = d[2 * c[1] + 1];
      const double cx = d[2 * c[2]], cy = d[2 * c[2] + 1];
      const double twice = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
      ASSERT_GT(twice, 0);
      area += twice / 2;
      for (int k = 0; k < n; k++) {
        if (k == c[0] || k == c[1] || k == c[2]) continue;
        const long double px = d[2 * k], py = d[2 * k + 1];
        const long double Ax = ax - px, Ay = ay - py, Bx = bx - px, By = by - py, Cx = cx - px, Cy = cy - py;
        const long double in = (Ax * Ax + Ay * Ay) * (Bx * Cy - By * Cx) -
                               (Bx * Bx + By * By) * (Ax * Cy - Ay * Cx) +
                               (Cx * Cx + Cy * Cy) * (Ax * By - Ay * Bx);
        EXPECT_LE(in, 1e-9L * 200 * 200 * 200 * 200) << "point " << k << " inside triangle " << t;
      }
    }
    // The hull's area by the gift wrap of the points.
    int start = 0;
    for (int k = 1; k < n; k++)
      if (d[2 * k] < d[2 * start] || (d[2 * k] == d[2 * start] && d[2 * k + 1] < d[2 * start + 1])) start = k;
    double hull = 0;
    int p = start;
    do {
      int q = (p + 1) % n;
      for (int k = 0; k < n; k++) {
        const double turn = (d[2 * q] - d[2 * p]) * (d[2 * k + 1] - d[2 * p + 1]) -
                            (d[2 * q + 1] - d[2 * p + 1]) * (d[2 * k] - d[2 * p]);
        if (turn < 0) q = k;
      }
      hull += d[2 * p] * d[2 * q + 1] - d[2 * q] * d[2 * p + 1];
      p = q;
    } while (p != start);
    EXPECT_NEAR(area, hull / 2, 1e-9 * std::fabs(hull));
    if (&d == &sets[1]) {
      EXPECT_EQ(m.triangleCount, 2 * 5 * 4);
    }
  }
}

// What each model refuses, and the code it gives.
TEST(PointModels, DegenerateInputIsRefusedWithAReason) {
  const Points two = {0, 0, 10, 0}, three = {0, 0, 10, 0, 0, 10},
               line = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9};
  const Points circle = [] {
    Points p;
    for (int k = 0; k < 8; k++)
      p.push_back(50 + 40 * std::cos(k * 0.785398)), p.push_back(50 + 40 * std::sin(k * 0.785398));
    return p;
  }();
  const Points twin = {0, 0, 10, 0, 0, 10, 10, 0, 5, 5};
  const Points same = {3, 3, 3, 3, 3, 3, 3, 3};
  const Points bad = {0, 0, NAN, 0, 0, 10, 10, 10};
  struct Case {
    PointModelKind kind;
    const Points* source;
    const Points* destination;
    int code;
  } cases[] = {
      {kModelAffine, &two, &line, kModelTooFewPairs},  // n from the shorter: 2 pairs
      {kModelProjective, &three, &three, kModelTooFewPairs},
      {kModelPoly2, &three, &three, kModelTooFewPairs},
      {kModelAffine, &line, &line, kModelCollinear},
      {kModelProjective, &line, &line, kModelCollinear},
      {kModelTps, &line, &line, kModelCollinear},
      {kModelPiecewise, &line, &line, kModelCollinear},
      {kModelMlsAffine, &line, &line, kModelCollinear},
      {kModelPoly2, &circle, &circle, kModelSingular},  // eight points on a conic
      {kModelTps, &twin, &twin, kModelCoincident},
      {kModelShepard, &twin, &twin, kModelCoincident},
      {kModelPiecewise, &twin, &twin, kModelCoincident},
      {kModelMlsRigid, &twin, &twin, kModelCoincident},
      {kModelSimilarity, &same, &same, kModelCoincident},
      {kModelAffine, &same, &same, kModelCoincident},
      {kModelProjective, &bad, &bad, kModelNotFinite},
      {kModelShepard, &bad, &bad, kModelNotFinite},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(std::min(c.source->size(), c.destination->size()) / 2);
    PointModel m;
    char why[200] = "x";
    EXPECT_EQ(fitPointModel(m, c.kind, c.source->data(), c.destination->data(), n, {}, why, sizeof why),
              c.code)
        << pointModelName(c.kind) << ": " << why;
    EXPECT_GT(std::strlen(why), 10u);
    EXPECT_EQ(m.count, 0);
    double x, y;
    EXPECT_FALSE(pointModelSource(m, 1, 1, &x, &y));
  }
  // The affine fit of a source spread over the plane onto a line: no inverse.
  PointModel m;
  const Points square = {0, 0, 10, 0, 0, 10, 10, 10};
  EXPECT_EQ(fitPointModel(m, kModelAffine, square.data(), line.data(), 4, {}), kModelSingular);
  // Options out of range, and a robust fit asked of a model without one.
  PointModelOptions o;
  o.lambda = -1;
  EXPECT_EQ(fitPointModel(m, kModelTps, square.data(), square.data(), 4, o), kModelBadOption);
  o = {};
  o.ransac = 2;
  EXPECT_EQ(fitPointModel(m, kModelTps, square.data(), square.data(), 4, o), kModelBadOption);
  o = {};
  o.alpha = 0;
  EXPECT_EQ(fitPointModel(m, kModelMlsRigid, square.data(), square.data(), 4, o), kModelBadOption);
  EXPECT_EQ(fitPointModel(m, kModelAffine, nullptr, square.data(), 4, {}), kModelBadArgument);
  EXPECT_EQ(fitPointModel(m, static_cast<PointModelKind>(99), square.data(), square.data(), 4, {}),
            kModelBadArgument);
  // A spline's dense system is held to kTpsMostPairs pairs.
  const Points many = randomPoints(kTpsMostPairs + 1, 15);
  EXPECT_EQ(fitPointModel(m, kModelTps, many.data(), many.data(), kTpsMostPairs + 1, {}), kModelTooManyPairs);
  // Twin destination points are fine for a least-squares model and a smoothing spline.
  o = {};
  o.lambda = 1;
  EXPECT_EQ(fitPointModel(m, kModelTps, twin.data(), twin.data(), 5, o), kModelOk);
  EXPECT_EQ(fitPointModel(m, kModelAffine, twin.data(), twin.data(), 5, {}), kModelOk);
}

// RANSAC finds the outliers, refits the inliers by least squares, and repeats bit for bit.
TEST(PointModels, RobustFitRejectsOutliersAndRepeats) {
  const double g[9] = {0.9, 0.1, 12, -0.2, 1.05, -4, 2e-4, -1e-4, 1};
  for (PointModelKind kind : {kModelProjective, kModelAffine, kModelSimilarity}) {
    const Points s = randomPoints(40, 9, 0, 300), noise = randomPoints(40, 10, -0.3, 0.3);
    Points d(s.size());
    for (size_t k = 0; k < s.size(); k += 2) {
      double G[9];
      std::memcpy(G, g, sizeof G);
      if (kind != kModelProjective) G[6] = G[7] = 0;
      if (kind == kModelSimilarity) G[3] = -G[1], G[4] = G[0];
      const double w = G[6] * s[k] + G[7] * s[k + 1] + G[8];
      d[k] = (G[0] * s[k] + G[1] * s[k + 1] + G[2]) / w + noise[k];
      d[k + 1] = (G[3] * s[k] + G[4] * s[k + 1] + G[5]) / w + noise[k + 1];
    }
    const int outliers[] = {3, 7, 8, 20, 31, 39};
    for (int k : outliers) d[2 * k] += 40 + k, d[2 * k + 1] -= 25;
    PointModelOptions o;
    o.ransac = 2;
    const PointModel m = fitted(kind, s, d, o), again = fitted(kind, s, d, o);
    ASSERT_NE(m.inliers, nullptr);
    EXPECT_EQ(m.inlierCount, 34) << pointModelName(kind);
    for (int k : outliers) EXPECT_EQ(m.inliers[k], 0) << k;
    EXPECT_EQ(std::memcmp(m.forward, again.forward, sizeof m.forward), 0);
    // The refit is the least-squares fit of the inliers alone.
    Points si, di;
    for (int k = 0; k < 40; k++)
      if (m.inliers[k])
        si.insert(si.end(), {s[2 * k], s[2 * k + 1]}), di.insert(di.end(), {d[2 * k], d[2 * k + 1]});
    const PointModel plain = fitted(kind, si, di);
    for (int k = 0; k < 9; k++) EXPECT_EQ(m.forward[k], plain.forward[k]) << pointModelName(kind);
    EXPECT_LT(m.largest, 1.0);
  }
}

// Copies are deep; moves leave the source fitted to nothing.
TEST(PointModels, CopiesOwnTheirArrays) {
  const Points d = randomPoints(10, 11), s = bent(d);
  PointModel* m = new PointModel(fitted(kModelTps, s, d));
  PointModel copy(*m), assigned;
  assigned = *m;
  double x0, y0;
  ASSERT_TRUE(pointModelSource(*m, 50, 60, &x0, &y0));
  delete m;
  double x, y;
  ASSERT_TRUE(pointModelSource(copy, 50, 60, &x, &y));
  EXPECT_EQ(x, x0);
  ASSERT_TRUE(pointModelSource(assigned, 50, 60, &x, &y));
  EXPECT_EQ(y, y0);
  PointModel moved(static_cast<PointModel&&>(copy));
  EXPECT_EQ(copy.count, 0);
  EXPECT_FALSE(pointModelSource(copy, 50, 60, &x, &y));
  ASSERT_TRUE(pointModelSource(moved, 50, 60, &x, &y));
  EXPECT_EQ(x, x0);
}

// Every map element is within 0.01 px of the model at that pixel (the grid-interpolated
// models included, with pairs close enough to bend the map sharply), NaN exactly where the
// model has no value, and in the engine's frame.
TEST(PointModels, MapsStayWithinAHundredthOfAPixel) {
  const int W = 97, H = 83, srcH = 70;
  Points d = randomPoints(30, 12, -10, 105);
  Points s = bent(d);
  // A pair pulled hard, and two near each other with different moves.
  s[0] += 25, d.insert(d.end(), {40, 40, 41.5, 40.5}), s.insert(s.end(), {30, 45, 48, 38});
  std::vector<float> map(2 * W * H);
  for (PointModelKind kind : {kModelAffine, kModelProjective, kModelPoly3, kModelTps, kModelMlsAffine,
                              kModelMlsSimilarity, kModelMlsRigid, kModelPiecewise, kModelShepard}) {
    const PointModel m = fitted(kind, s, d);
    ASSERT_EQ(pointModelMap(m, srcH, W, H, map.data()), kWarpOk);
    double worst = 0;
    int undefined = 0;
    for (int j = 0; j < H; j++)
      for (int i = 0; i < W; i++) {
        const float* p = &map[2 * (j * W + i)];
        double x, y;
        const bool ok = pointModelSource(m, i, H - 1 - j, &x, &y);
        ASSERT_EQ(ok, !std::isnan(p[0])) << pointModelName(kind) << " at " << i << ", " << j;
        if (!ok) {
          undefined++;
          continue;
        }
        worst = std::fmax(worst, std::fmax(std::fabs(p[0] - (x + 0.5)), std::fabs(p[1] - (srcH - 0.5 - y))));
      }
    EXPECT_LT(worst, 0.01) << pointModelName(kind);
    if (kind == kModelPiecewise) {
      EXPECT_GT(undefined, 0);
    }
  }
  PointModel none;
  EXPECT_EQ(pointModelMap(none, srcH, W, H, map.data()), kWarpBadArgument);
}

// The lens: the distortion as its formula reads, and undistortion its inverse.
TEST(PointModels, LensDistortionAndItsInverse) {
  LensModel lens;
  lens.fx = 800, lens.fy = 780, lens.cx = 320, lens.cy = 240;
  lens.k1 = -0.28, lens.k2 = 0.09, lens.p1 = 0.001, lens.p2 = -0.0005, lens.k3 = -0.01;
  const Points probes = randomPoints(50, 13, 0, 640);
  for (size_t k = 0; k < probes.size(); k += 2) {
    const double u = probes[k], v = probes[k + 1] * 0.75;
    const long double x = (u - 320) / 800.0L, y = (v - 240) / 780.0L, r2 = x * x + y * y;
    const long double radial = 1 + r2 * (-0.28L + r2 * (0.09L + r2 * -0.01L));
    const long double xd = x * radial + 2 * 0.001L * x * y + -0.0005L * (r2 + 2 * x * x);
    const long double yd = y * radial + 0.001L * (r2 + 2 * y * y) + 2 * -0.0005L * x * y;
    double ud, vd;
    ASSERT_TRUE(lensDistort(lens, u, v, &ud, &vd));
    EXPECT_NEAR(ud, static_cast<double>(800 * xd + 320), 1e-9);
    EXPECT_NEAR(vd, static_cast<double>(780 * yd + 240), 1e-9);
    double uu, vv;
    ASSERT_TRUE(lensUndistort(lens, ud, vd, &uu, &vv));
    EXPECT_NEAR(uu, u, 1e-8);
    EXPECT_NEAR(vv, v, 1e-8);
  }
  LensModel bad = lens;
  bad.fx = 0;
  double a, b;
  EXPECT_FALSE(lensDistort(bad, 1, 1, &a, &b));
  bad = lens;
  bad.k2 = NAN;
  EXPECT_FALSE(lensValid(bad));
  std::vector<float> map(2 * 16 * 12);
  EXPECT_EQ(lensMap(bad, true, 12, 16, 12, map.data()), kWarpBadArgument);
  ASSERT_EQ(lensMap(lens, true, 12, 16, 12, map.data()), kWarpOk);
  ASSERT_TRUE(lensDistort(lens, 3, 12 - 1 - 5, &a, &b));  // pixel (3, 5) from the bottom
  EXPECT_NEAR(map[2 * (5 * 16 + 3)], a + 0.5, 1e-4);
  EXPECT_NEAR(map[2 * (5 * 16 + 3) + 1], 12 - 0.5 - b, 1e-4);
}

}  // namespace

namespace {

// A model warp is the engine's: an affine model fitted to pairs of a warpPicture matrix warps
// as that matrix does with every filter (the fit's rounding can turn a rounding of the result
// or, for nearest, a pixel on a tie); and the map of a model warps as the model.
TEST(PointModels, AModelWarpIsTheMatrixWarp) {
  const int sw = 40, sh = 30, dw = 36, dh = 34;
  std::vector<unsigned char> src(4 * sw * sh);
  for (size_t k = 0; k < src.size(); k++)
    src[k] = static_cast<unsigned char>((k * 37 + (k / 160) * 11) % 251);
  Mat3 forward;
  forward.rotate(0.3);
  forward.m[0][0] *= 0.8, forward.m[0][1] *= 0.8, forward.m[1][0] *= 0.7, forward.m[1][1] *= 0.7;
  forward.m[2][0] = 2.5, forward.m[2][1] = -1.25;
  Points s = {0, 0, 39, 0, 0, 29, 39, 29, 17, 9}, d;
  for (size_t k = 0; k < s.size(); k += 2) {
    const double cx = s[k] + 0.5 - sw / 2.0, cy = sh / 2.0 - 0.5 - s[k + 1];
    const double X = forward.m[0][0] * cx + forward.m[1][0] * cy + forward.m[2][0];
    const double Y = forward.m[0][1] * cx + forward.m[1][1] * cy + forward.m[2][1];
    d.push_back(X + dw / 2.0 - 0.5);
    d.push_back(dh / 2.0 - 0.5 - Y);
  }
  const PointModel m = fitted(kModelAffine, s, d);
  for (WarpFilter filter : {kWarpNearest, kWarpBilinear, kWarpBicubic, kWarpLanczos, kWarpAntialias}) {
    WarpOptions o;
    o.filter = filter;
    o.edge = kWarpReflect;
    std::vector<unsigned char> a(4 * dw * dh, 7), b(4 * dw * dh, 7);
    ASSERT_EQ(warpPointModel(src.data(), sw, sh, a.data(), dw, dh, m, o), kWarpOk);
    ASSERT_EQ(warpPicture(src.data(), sw, sh, b.data(), dw, dh, forward, o), kWarpOk);
    int far = 0;
    for (size_t k = 0; k < a.size(); k++) far += std::abs(a[k] - b[k]) > 1;
    EXPECT_LE(far, filter == kWarpNearest ? 8 : 0) << filter;
  }
  // A projective model's matrix warp against its own map: the frames agree.
  const Points ps = {0, 0, 39, 0, 0, 29, 39, 29}, pd = {2, 1, 33, 4, 5, 30, 30, 26};
  const PointModel p = fitted(kModelProjective, ps, pd);
  std::vector<float> map(2 * dw * dh);
  ASSERT_EQ(pointModelMap(p, sh, dw, dh, map.data()), kWarpOk);
  std::vector<unsigned char> a(4 * dw * dh, 7), b(4 * dw * dh, 7);
  ASSERT_EQ(warpPointModel(src.data(), sw, sh, a.data(), dw, dh, p, {}), kWarpOk);
  ASSERT_EQ(warpMap(src.data(), sw, sh, b.data(), dw, dh, map.data(), {}), kWarpOk);
  for (size_t k = 0; k < a.size(); k++) ASSERT_LE(std::abs(a[k] - b[k]), 1) << k;
  PointModel none;
  EXPECT_EQ(warpPointModel(src.data(), sw, sh, a.data(), dw, dh, none, {}), kWarpBadArgument);
}

}  // namespace

namespace {

// The map is built in bands on the warp's threads: the same bytes for every count.
TEST(PointModels, ThreadCountsGiveTheSameBytes) {
  const int w = 260, h = 200;  // three bands' worth of pixels or more
  std::vector<unsigned char> src(4 * w * h), one(4 * w * h), many(4 * w * h);
  for (size_t k = 0; k < src.size(); k++) src[k] = static_cast<unsigned char>((k * 29) % 253);
  const Points d = randomPoints(12, 14, 0, 140), s = bent(d);
  for (PointModelKind kind : {kModelTps, kModelMlsRigid, kModelProjective}) {
    const PointModel m = fitted(kind, s, d);
    WarpOptions o;
    o.filter = kWarpAntialias;
    o.threads = 1;
    ASSERT_EQ(warpPointModel(src.data(), w, h, one.data(), w, h, m, o), kWarpOk);
    o.threads = 5;
    ASSERT_EQ(warpPointModel(src.data(), w, h, many.data(), w, h, m, o), kWarpOk);
    EXPECT_EQ(one, many) << pointModelName(kind);
  }
}

}  // namespace

namespace {

// A spline through pairs of one affine map is that map, and its warp (by its map) antialiases
// as the matrix warp does: the footprint the map's differences give is the matrix's.
TEST(PointModels, AMapWarpAntialiasesAsTheMatrix) {
  const int sw = 64, sh = 48, dw = 30, dh = 26;
  std::vector<unsigned char> src(4 * sw * sh);
  for (size_t k = 0; k < src.size(); k++)
    src[k] = static_cast<unsigned char>((k * 73 + (k / 256) * 31) % 251);
  // Shrink by 0.45 about the centres, with a slant: every pixel's footprint is many source
  // pixels, so a wrong Jacobian shows.
  const double g[6] = {0.45, 0.08, 0.0, -0.05, 0.45, 0.0};
  Mat3 forward;
  forward.identity();
  forward.m[0][0] = g[0], forward.m[1][0] = g[1], forward.m[0][1] = g[3], forward.m[1][1] = g[4];
  Points s = randomPoints(12, 16, 0, 47), d;
  for (size_t k = 0; k < s.size(); k += 2) {
    const double cx = s[k] + 0.5 - sw / 2.0, cy = sh / 2.0 - 0.5 - s[k + 1];
    d.push_back(g[0] * cx + g[1] * cy + dw / 2.0 - 0.5);
    d.push_back(dh / 2.0 - 0.5 - (g[3] * cx + g[4] * cy));
  }
  const PointModel m = fitted(kModelTps, s, d);
  WarpOptions o;
  o.filter = kWarpAntialias;
  o.edge = kWarpReplicate;
  std::vector<unsigned char> a(4 * dw * dh), b(4 * dw * dh);
  ASSERT_EQ(warpPointModel(src.data(), sw, sh, a.data(), dw, dh, m, o), kWarpOk);
  ASSERT_EQ(warpPicture(src.data(), sw, sh, b.data(), dw, dh, forward, o), kWarpOk);
  for (size_t k = 0; k < a.size(); k++) ASSERT_LE(std::abs(a[k] - b[k]), 1) << k;
}

}  // namespace
