// Warps from point pairs: warpPointModel (the model's map built, then the map warp) against the
// same warp given its map (warpMap on the map pointModelMap built beforehand), one thread,
// bilinear, on the bench picture; and the thin-plate spline against OpenCV's shape
// transformer (its warpImage), where that module is built.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bmp.h"
#include "data.h"
#include "harness.h"
#include "models.h"
#include "warp.h"
#include "warp_peers.h"
#ifdef VORN_BENCH_OPENCV_SHAPE
#include <opencv2/imgproc.hpp>
#include <opencv2/shape.hpp>
#endif

namespace {

// n pairs over a side x side picture, each destination point moved by up to 15 pixels: at
// random, or (grid > 0) on a grid x grid lattice of destination points.
void pairsFor(int side, int n, int grid, std::vector<double>* source, std::vector<double>* destination) {
  std::mt19937 rng(27);
  std::uniform_real_distribution<double> at(0, side - 1), move(-15, 15);
  source->resize(2 * static_cast<size_t>(n));
  destination->resize(2 * static_cast<size_t>(n));
  for (int k = 0; k < n; k++) {
    double& X = (*destination)[2 * k];
    double& Y = (*destination)[2 * k + 1];
    if (grid > 0) {
      X = (k % grid) * (side - 1.0) / (grid - 1);
      const int row = k / grid;
      Y = row * (side - 1.0) / (grid - 1);
    } else {
      X = at(rng);
      Y = at(rng);
    }
    (*source)[2 * k] = X + move(rng);
    (*source)[2 * k + 1] = Y + move(rng);
  }
}

// Writes the pairs as the points file path (x y X Y a line); path.
std::string writePairs(const std::string& path, const std::vector<double>& source,
                       const std::vector<double>& destination) {
  if (FILE* f = fopen(path.c_str(), "w")) {
    for (size_t k = 0; k + 1 < source.size(); k += 2)
      fprintf(f, "%.17g %.17g %.17g %.17g\n", source[k], source[k + 1], destination[k], destination[k + 1]);
    fclose(f);
  }
  return path;
}

// A row that runs a program; a run that fails stops the bench (it would time nothing).
void addProgramCase(const std::string& item, const std::string& size, const std::string& who, bool project,
                    const std::vector<std::string>& args) {
  addCase(item, size, who, project, [args, who] {
    const int status = runProgram(args);
    if (status != 0) {
      fprintf(stderr, "vorn_bench: %s failed (status %d)\n", who.c_str(), status);
      exit(1);
    }
  });
}

}  // namespace

void addModelCases(const BenchSizes& s) {
  // The pictures of the speed targets: 2048 x 2048 (the smoke run's small side otherwise).
  const int side = s.smoke ? s.bmpSide : 2048;
  const std::vector<unsigned char>& src = benchPicture(side);
  const struct {
    PointModelKind kind;
    int pairs, grid;
  } models[] = {{kModelAffine, 100, 0},     {kModelSimilarity, 100, 0},   {kModelProjective, 100, 0},
                {kModelPoly2, 100, 0},      {kModelPoly3, 100, 0},        {kModelTps, 100, 0},
                {kModelMlsAffine, 50, 0},   {kModelMlsSimilarity, 50, 0}, {kModelMlsRigid, 50, 0},
                {kModelPiecewise, 100, 10}, {kModelShepard, 16, 0}};
  for (const auto& c : models) {
    auto model = std::make_shared<PointModel>();
    std::vector<double> source, destination;
    pairsFor(side, c.pairs, c.grid, &source, &destination);
    if (fitPointModel(*model, c.kind, source.data(), destination.data(), c.pairs, {}) != kModelOk) continue;
    auto map = std::make_shared<std::vector<float>>(2 * static_cast<size_t>(side) * side);
    pointModelMap(*model, side, side, side, map->data());
    const std::string item = std::string("point warp ") + pointModelName(c.kind);
    const std::string size =
        std::to_string(side) + ", " + std::to_string(c.pairs) + (c.grid > 0 ? " pairs on a grid" : " pairs");
    WarpOptions o;
    o.threads = 1;
    auto out = std::make_shared<std::vector<unsigned char>>(src.size());
    auto given = std::make_shared<std::vector<unsigned char>>(src.size());
    addCase(
        item, size, "vorn", true,
        [&src, out, model, side, o] {
          warpPointModel(src.data(), side, side, out->data(), side, side, *model, o);
        },
        [&src, out, given, map, model, side, o] {
          warpPointModel(src.data(), side, side, out->data(), side, side, *model, o);
          warpMap(src.data(), side, side, given->data(), side, side, map->data(), o);
          // The matrix models warp by their matrix, the map's floats aside: a level at most.
          int far = 0;
          for (size_t k = 0; k < out->size(); k++) far = std::max(far, std::abs((*out)[k] - (*given)[k]));
          return std::string(far == 0   ? "bytes = the map's warp"
                             : far == 1 ? "within 1 of the map's warp"
                                        : "FAIL: differs from its map's warp");
        });
    addCase(item, size, "vorn warpMap, its map given", false, [&src, given, map, side, o] {
      warpMap(src.data(), side, side, given->data(), side, side, map->data(), o);
    });
#ifdef VORN_BENCH_OPENCV_SHAPE
    if (c.kind == kModelTps) {
      // OpenCV's spline warps the picture from the shapes' correspondence: the destination
      // points as the first shape, so each output pixel samples its source point's.
      std::vector<cv::Point2f> from, to;
      std::vector<cv::DMatch> matches;
      for (int k = 0; k < c.pairs; k++) {
        from.emplace_back(static_cast<float>(destination[2 * k]), static_cast<float>(destination[2 * k + 1]));
        to.emplace_back(static_cast<float>(source[2 * k]), static_cast<float>(source[2 * k + 1]));
        matches.emplace_back(k, k, 0.0f);
      }
      auto tps = cv::createThinPlateSplineShapeTransformer(0);
      tps->estimateTransformation(from, to, matches);
      auto picture = std::make_shared<cv::Mat>(side, side, CV_8UC4, const_cast<unsigned char*>(src.data()));
      auto warped = std::make_shared<cv::Mat>();
      addCase(item, size, "OpenCV ThinPlateSplineShapeTransformer", false,
              [tps, picture, warped] { tps->warpImage(*picture, *warped, cv::INTER_LINEAR); });
    }
#endif
  }
#ifdef VORN_WARP_BMP
  // The whole processes, one thread each: warp-bmp reading the bench picture's BMP file and a
  // points file and writing its result, beside the peers' programs doing the same work.
  if (s.smoke) return;
  // The bench picture at this side as a BMP file of its own (benchBmpFile holds the first
  // side asked for).
  const std::string in = benchFile(s.workDir, "vorn_bench_points_picture.bmp");
  if (writeBMP(in.c_str(), src.data(), side, side) != kBmpOk) {
    fprintf(stderr, "vorn_bench: cannot write %s\n", in.c_str());
    exit(2);
  }
  std::vector<double> source, destination;
  const std::string size = std::to_string(side) + ", 100 pairs, whole process";
#ifdef VORN_TPS_PEER
  pairsFor(side, 100, 0, &source, &destination);
  const std::string spline =
      writePairs(benchFile(s.workDir, "vorn_bench_tps_pairs.txt"), source, destination);
  addProgramCase("warp-bmp tps", size, "vorn", true,
                 {VORN_WARP_BMP, "--threads", "1", "--points", spline, "--model", "tps", in,
                  benchOutputFile(s.workDir, "tps")});
  addProgramCase("warp-bmp tps", size, "OpenCV shape transformer program", false,
                 {VORN_TPS_PEER, in, spline, benchOutputFile(s.workDir, "tps_peer")});
#endif
  // Debian's Python, where scikit-image is (the first python3 on PATH may be another).
  const std::string python = runProgram({"/usr/bin/python3", "-c", "import skimage, cv2"}) == 0
                                 ? "/usr/bin/python3"
                             : runProgram({"python3", "-c", "import skimage, cv2"}) == 0 ? "python3"
                                                                                         : "";
  if (!python.empty()) {
    pairsFor(side, 100, 10, &source, &destination);
    const std::string grid =
        writePairs(benchFile(s.workDir, "vorn_bench_piecewise_pairs.txt"), source, destination);
    addProgramCase("warp-bmp piecewise", size + ", on a grid", "vorn", true,
                   {VORN_WARP_BMP, "--threads", "1", "--points", grid, "--model", "piecewise", in,
                    benchOutputFile(s.workDir, "piecewise")});
    addProgramCase("warp-bmp piecewise", size + ", on a grid", "scikit-image program", false,
                   {python, VORN_PIECEWISE_PEER, in, grid, benchOutputFile(s.workDir, "piecewise_peer")});
  }
#endif
}
