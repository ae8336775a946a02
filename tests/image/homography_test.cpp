// fitHomography: exact pairs at pixel scale, noisy pairs (the refined fit is a least-squares
// minimum of the reprojection error), and the inputs it must refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "warp.h"

namespace {

Mat3 fromRows(const double (&r)[3][3]) {
  Mat3 h;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) h.m[j][i] = r[i][j];
  return h;
}

// (x, y) carried through h, in long double so the checks add no rounding of their own.
void apply(const Mat3& h, double x, double y, long double* u, long double* v) {
  const long double X =
      static_cast<long double>(h.m[0][0]) * x + static_cast<long double>(h.m[1][0]) * y + h.m[2][0];
  const long double Y =
      static_cast<long double>(h.m[0][1]) * x + static_cast<long double>(h.m[1][1]) * y + h.m[2][1];
  const long double W =
      static_cast<long double>(h.m[0][2]) * x + static_cast<long double>(h.m[1][2]) * y + h.m[2][2];
  *u = X / W;
  *v = Y / W;
}

std::vector<double> mapped(const Mat3& h, const std::vector<double>& from) {
  std::vector<double> to(from.size());
  for (size_t k = 0; k < from.size(); k += 2) {
    long double u, v;
    apply(h, from[k], from[k + 1], &u, &v);
    to[k] = static_cast<double>(u);
    to[k + 1] = static_cast<double>(v);
  }
  return to;
}

// The largest distance, in x or in y, between h(from) and to.
double worstResidual(const Mat3& h, const std::vector<double>& from, const std::vector<double>& to) {
  long double worst = 0;
  for (size_t k = 0; k < from.size(); k += 2) {
    long double u, v;
    apply(h, from[k], from[k + 1], &u, &v);
    worst = std::fmax(worst, std::fmax(std::fabs(u - to[k]), std::fabs(v - to[k + 1])));
  }
  return static_cast<double>(worst);
}

// The sum of |h(from) - to|^2, the cost the refinement minimises.
long double reprojectionCost(const Mat3& h, const std::vector<double>& from, const std::vector<double>& to) {
  long double cost = 0;
  for (size_t k = 0; k < from.size(); k += 2) {
    long double u, v;
    apply(h, from[k], from[k + 1], &u, &v);
    cost += (u - to[k]) * (u - to[k]) + (v - to[k + 1]) * (v - to[k + 1]);
  }
  return cost;
}

// How much of the cost a step along any one element of h (all but h(2, 2), which the scale
// fixes) could still remove, as a fraction of the cost: g^2 / (2 c'') / c from central
// differences. A least-squares minimum gives rounding; a fit short of one gives more.
double bestCoordinateGain(const Mat3& h, const std::vector<double>& from, const std::vector<double>& to) {
  const long double c0 = reprojectionCost(h, from, to);
  double gain = 0;
  for (int k = 0; k < 8; k++) {
    Mat3 plus = h, minus = h;
    const double delta = 1e-6 * std::fabs(h.m[k / 3][k % 3]);
    plus.m[k / 3][k % 3] += delta;
    minus.m[k / 3][k % 3] -= delta;
    const long double cp = reprojectionCost(plus, from, to), cm = reprojectionCost(minus, from, to);
    const long double slope = (cp - cm) / (2 * delta), curvature = (cp + cm - 2 * c0) / (delta * delta);
    gain = std::fmax(gain, static_cast<double>(slope * slope / (2 * curvature) / c0));
  }
  return gain;
}

// Corners of a 4096 picture and the perspective warp that the measurement used.
const std::vector<double> kCorners4096 = {0, 0, 4096, 0, 4096, 4096, 0, 4096};
const Mat3 kPerspective = fromRows({{0.9, 0.2, 150}, {-0.1, 1.1, 80}, {1.2e-4, -0.7e-4, 1}});

struct ExactCase {
  const char* name;
  std::vector<double> from;
  Mat3 truth;
  bool refine;
};

TEST(Homography, ExactPairsAreFittedToRoundingAtPixelScale) {
  std::vector<double> grid;  // 3 x 3 points over a 1024 picture about its centre
  for (int i = -1; i <= 1; i++)
    for (int j = -1; j <= 1; j++) grid.insert(grid.end(), {512.0 * j + 0.5, 512.0 * i - 0.5});
  const ExactCase cases[] = {
      {"corners of a 4096 picture", kCorners4096, kPerspective, false},
      {"corners of a 4096 picture about its centre",
       {-2048, -2048, 2048, -2048, 2048, 2048, -2048, 2048},
       kPerspective,
       true},
      {"the unit square",
       {0, 0, 1, 0, 1, 1, 0, 1},
       fromRows({{0.75, -0.546875, 1}, {-0.78125, 0.8125, 1}, {-0.5625, -0.09375, 1}}),
       false},
      {"nine points, refined", grid, fromRows({{1.1, 0.3, -40}, {0.2, 0.8, 25}, {2e-4, 3e-4, 1}}), true},
      // h(2, 2) = 0: the origin goes to infinity; the fit scales the largest element to 1.
      {"a warp with h(2, 2) = 0",
       {1, 0, 2, 1, 1, 3, 4, 2},
       fromRows({{0, 1, 1}, {1, 0, 0}, {0.5, 0.25, 0}}),
       false},
  };
  for (const ExactCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> to = mapped(c.truth, c.from);
    Mat3 h;
    ASSERT_TRUE(fitHomography(c.from.data(), to.data(), static_cast<int>(c.from.size() / 2), h, c.refine));
    const double residual = worstResidual(h, c.from, to);
    EXPECT_LE(residual, 1e-10) << "residual " << residual << " px";
    // Points the fit never saw land where the true warp puts them.
    std::vector<double> unseen;  // the midpoints of neighbouring points, and of the first and the third
    for (size_t k = 0; k + 3 < c.from.size(); k += 2)
      unseen.insert(unseen.end(), {0.5 * (c.from[k] + c.from[k + 2]), 0.5 * (c.from[k + 1] + c.from[k + 3])});
    unseen.insert(unseen.end(), {0.5 * (c.from[0] + c.from[4]), 0.5 * (c.from[1] + c.from[5])});
    EXPECT_LE(worstResidual(h, unseen, mapped(c.truth, unseen)), 1e-10);
    double big = 0;
    for (int j = 0; j < 3; j++)
      for (int i = 0; i < 3; i++) big = std::fmax(big, std::fabs(h.m[j][i]));
    EXPECT_TRUE(h.m[2][2] == 1.0 || big == 1.0) << "h(2, 2) = " << h.m[2][2] << ", largest " << big;
  }
}

TEST(Homography, NoisyPairsRefinedToTheLeastSquaresMinimum) {
  const char* given = getenv("VORN_SEED");
  const unsigned seed = given ? static_cast<unsigned>(strtoul(given, nullptr, 10)) : std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed) + " (VORN_SEED=" + std::to_string(seed) + " repeats it)");
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> position(0, 1024);
  std::normal_distribution<double> noise(0, 0.5);  // px
  const Mat3 truth = fromRows({{0.9, 0.2, 40}, {-0.1, 1.1, 20}, {3e-4, -2e-4, 1}});
  const int n = 60;
  std::vector<double> from(2 * n), to(2 * n);
  for (int k = 0; k < 2 * n; k++) from[k] = position(gen);
  to = mapped(truth, from);
  for (double& t : to) t += noise(gen);

  Mat3 plain, refined;
  ASSERT_TRUE(fitHomography(from.data(), to.data(), n, plain, false));
  ASSERT_TRUE(fitHomography(from.data(), to.data(), n, refined, true));
  const long double plainCost = reprojectionCost(plain, from, to);
  const long double refinedCost = reprojectionCost(refined, from, to);
  EXPECT_LT(refinedCost, plainCost);
  EXPECT_LE(bestCoordinateGain(refined, from, to), 1e-9);
  EXPECT_GT(bestCoordinateGain(plain, from, to), 1e-7) << "the check cannot tell a minimum apart";
  // About the noise left after fitting 8 parameters to 2n coordinates: sqrt(1 - 8 / 2n) 0.5 px.
  const double rms = std::sqrt(static_cast<double>(refinedCost) / (2 * n));
  EXPECT_GT(rms, 0.3);
  EXPECT_LT(rms, 0.7);
  // And the fit is close to the warp the points came from, over the whole picture (corners
  // that no point came near included: the worst of 2000 seeds was 1.8 px).
  std::vector<double> grid;
  for (int i = 0; i <= 8; i++)
    for (int j = 0; j <= 8; j++) grid.insert(grid.end(), {128.0 * j, 128.0 * i});
  EXPECT_LE(worstResidual(refined, grid, mapped(truth, grid)), 3.0);

  // Four pairs are fitted exactly: refining them changes nothing.
  Mat3 four, fourRefined;
  ASSERT_TRUE(fitHomography(from.data(), to.data(), 4, four, false));
  ASSERT_TRUE(fitHomography(from.data(), to.data(), 4, fourRefined, true));
  EXPECT_EQ(memcmp(&four, &fourRefined, sizeof(Mat3)), 0);
}

TEST(Homography, RefusesPairsThatFixNoHomographyAndLeavesHAlone) {
  const std::vector<double> square = {0, 0, 1, 0, 1, 1, 0, 1};
  const std::vector<double> quad = {1, 1, 4, 0.5, 3.5, 3, 0.5, 2};
  const struct {
    const char* name;
    std::vector<double> from, to;
    int n;
  } cases[] = {
      {"three pairs", square, quad, 3},
      {"a coordinate is NaN", {0, 0, 1, 0, 1, NAN, 0, 1}, quad, 4},
      {"an infinite coordinate", square, {1, 1, 4, 0.5, INFINITY, 3, 0.5, 2}, 4},
      {"the from points coincide", {2, 3, 2, 3, 2, 3, 2, 3}, quad, 4},
      {"the to points coincide", square, {5, 5, 5, 5, 5, 5, 5, 5}, 4},
      {"three of the from points on a line", {0, 0, 1, 1, 2, 2, 0, 1}, quad, 4},
      {"the to points on one line", square, {0, 0, 1, 2, 2, 4, 3, 6}, 4},
      {"a point given twice", {0, 0, 1, 0, 1, 0, 0, 1}, quad, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool refine : {false, true}) {
      Mat3 h;
      h.rotate90();
      EXPECT_FALSE(fitHomography(c.from.data(), c.to.data(), c.n, h, refine));
      Mat3 untouched;
      untouched.rotate90();
      EXPECT_EQ(memcmp(&h, &untouched, sizeof(Mat3)), 0);
    }
  }
  Mat3 h;
  EXPECT_FALSE(fitHomography(nullptr, quad.data(), 4, h, false));
  EXPECT_FALSE(fitHomography(square.data(), nullptr, 4, h, false));
}

}  // namespace
