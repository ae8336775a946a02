// The point models against their peers (scikit-image's transforms, SciPy's thin-plate RBF,
// OpenCV's homography fit and undistortion), through tests/image/models_peers.py: this test
// writes the pairs and what the models give at probe points; the script computes the peers'
// values and compares. Skipped when Python or one of those modules is missing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "models.h"

#ifndef VORN_PYTHON
#define VORN_PYTHON "python3"
#endif

namespace {

using Points = std::vector<double>;

Points randomPoints(int n, std::mt19937& rng, double lo, double hi) {
  std::uniform_real_distribution<double> u(lo, hi);
  Points p(2 * static_cast<size_t>(n));
  for (double& v : p) v = u(rng);
  return p;
}

struct Writer {
  FILE* f;
  void pairs(const char* name, double tol, double option, const Points& s, const Points& d) {
    std::fprintf(f, "case %s %.17g %.17g\n", name, tol, option);
    for (size_t k = 0; k < s.size(); k += 2)
      std::fprintf(f, "pair %.17g %.17g %.17g %.17g\n", s[k], s[k + 1], d[k], d[k + 1]);
  }
  void probe(double a, double b, double x, double y) {
    std::fprintf(f, "probe %.17g %.17g %.17g %.17g\n", a, b, x, y);
  }
};

TEST(PointModelPeers, AgreeWithScikitImageSciPyAndOpenCV) {
  // A name of this process's own, so parallel runs of the suite never share it.
  const std::string path = testing::TempDir() + "models_peers_" + std::to_string(getpid()) + ".txt";
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  Writer w{f};
  std::mt19937 rng(27);
  const Points d = randomPoints(40, rng, 0, 300), noise = randomPoints(40, rng, -1.5, 1.5);
  Points s(d.size()), exact(d.size()), projective(d.size());
  for (size_t k = 0; k < d.size(); k += 2) {
    s[k] = d[k] + 8 * std::sin(d[k + 1] / 50) + noise[k];
    s[k + 1] = d[k + 1] + 5 * std::cos(d[k] / 60) + noise[k + 1];
    exact[k] = 1.1 * s[k] + 0.2 * s[k + 1] + 5, exact[k + 1] = -0.1 * s[k] + 0.9 * s[k + 1] + 3;
    const double h = 1 + 4e-4 * s[k] - 2e-4 * s[k + 1];
    projective[k] = exact[k] / h, projective[k + 1] = exact[k + 1] / h;
  }
  // A polynomial's exact pairs (the peer's fit is its own kind of least squares: on exact
  // pairs all fits agree).
  Points quadratic(d.size()), cubic(d.size());
  for (size_t k = 0; k < d.size(); k += 2) {
    const double x = d[k], y = d[k + 1];
    quadratic[k] = 3 + 1.01 * x + 0.02 * y + 1e-4 * x * x - 2e-4 * x * y;
    quadratic[k + 1] = -2 + 0.03 * x + 0.98 * y + 2e-4 * y * y;
    cubic[k] = quadratic[k] + 1e-6 * x * x * x;
    cubic[k + 1] = quadratic[k + 1] + 1e-6 * x * y * y;
  }
  const Points probes = randomPoints(60, rng, -20, 320);
  const int n = static_cast<int>(d.size() / 2);

  struct Forward {
    const char* name;
    PointModelKind kind;
    const Points* to;
    double tol;
  } forward[] = {{"affine", kModelAffine, &exact, 1e-6},
                 {"projective", kModelProjective, &projective, 1e-6},
                 {"similarity", kModelSimilarity, &d, 1e-6},  // noisy: both least squares
                 {"findHomography", kModelProjective, &d, 1e-4}};
  for (const Forward& c : forward) {
    PointModel m;
    ASSERT_EQ(fitPointModel(m, c.kind, s.data(), c.to->data(), n, {}), kModelOk) << c.name;
    w.pairs(c.name, c.tol, 0, s, *c.to);
    for (size_t k = 0; k < probes.size(); k += 2) {
      double X = NAN, Y = NAN;
      pointModelDestination(m, probes[k], probes[k + 1], &X, &Y);
      w.probe(probes[k], probes[k + 1], X, Y);
    }
  }
  // RANSAC's inliers against OpenCV's on pairs with gross outliers.
  {
    Points outlying = projective;
    for (int k = 0; k < n; k += 5) outlying[2 * k] += 30 + k, outlying[2 * k + 1] -= 20;
    PointModelOptions o;
    o.ransac = 3;
    PointModel m;
    ASSERT_EQ(fitPointModel(m, kModelProjective, s.data(), outlying.data(), n, o), kModelOk);
    w.pairs("ransac", 0, 3, s, outlying);
    for (int k = 0; k < n; k++) w.probe(k, 0, k, m.inliers[k]);
  }
  struct Backward {
    const char* name;
    PointModelKind kind;
    const Points* from;
    double option, tol;
  } backward[] = {{"poly2", kModelPoly2, &quadratic, 0, 1e-5},
                  {"poly3", kModelPoly3, &cubic, 0, 1e-5},
                  {"tps", kModelTps, &s, 0, 1e-6},
                  {"tps", kModelTps, &s, 25, 1e-6},
                  {"piecewise", kModelPiecewise, &s, 0, 1e-6}};
  for (const Backward& c : backward) {
    PointModel m;
    PointModelOptions o;
    o.lambda = c.option;
    ASSERT_EQ(fitPointModel(m, c.kind, c.from->data(), d.data(), n, o), kModelOk) << c.name;
    w.pairs(c.name, c.tol, c.option, *c.from, d);
    for (size_t k = 0; k < probes.size(); k += 2) {
      double x = NAN, y = NAN;
      pointModelSource(m, probes[k], probes[k + 1], &x, &y);
      w.probe(probes[k], probes[k + 1], x, y);
    }
  }
  // The lens: an ideal pixel's source in the photo (the undistortion map), and a distorted
  // point's ideal point.
  LensModel lens;
  lens.fx = 420, lens.fy = 400, lens.cx = 160.5, lens.cy = 118.25;
  lens.k1 = -0.31, lens.k2 = 0.11, lens.p1 = 0.0012, lens.p2 = -0.0008, lens.k3 = -0.02;
  for (const char* name : {"undistort", "distort"}) {
    const Points camera = {lens.fx, lens.fy, lens.cx, lens.cy}, k = {lens.k1, lens.k2, lens.p1, lens.p2};
    w.pairs(name, name[0] == 'u' ? 2e-4 : 1e-6, lens.k3, camera, k);
    for (int j = 0; j < 240; j += 13)
      for (int i = 0; i < 320; i += 17) {
        double x, y;
        const bool ok = name[0] == 'u' ? lensDistort(lens, i, j, &x, &y) : lensUndistort(lens, i, j, &x, &y);
        ASSERT_TRUE(ok);
        w.probe(i, j, x, y);
      }
  }
  std::fclose(f);

  // The script runs with its output in a file; no shell between.
  const std::string log = path + ".log";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (std::freopen(log.c_str(), "w", stdout) == nullptr || dup2(fileno(stdout), 2) < 0) _exit(127);
    // The peers' numerical libraries on one thread each: quicker to start on a busy machine.
    setenv("OPENBLAS_NUM_THREADS", "1", 1);
    setenv("OMP_NUM_THREADS", "1", 1);
    const char* argv[] = {VORN_PYTHON, VORN_PEERS_SCRIPT, path.c_str(), nullptr};
    execv(VORN_PYTHON, const_cast<char* const*>(argv));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::string out;
  if (FILE* p = std::fopen(log.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
    std::fclose(p);
  }
  std::remove(log.c_str());
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::printf("%s", out.c_str());
  if (code == 77 || code == 127) GTEST_SKIP() << out;
  EXPECT_EQ(code, 0) << out;
  std::remove(path.c_str());
}

}  // namespace
