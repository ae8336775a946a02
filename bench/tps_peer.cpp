// warp-bmp --points FILE --model tps as an OpenCV program, for timing the two whole processes
// side by side: read a 24-bit BMP and a points file (tools/points.h, as warp-bmp reads it), warp the picture
// with OpenCV's thin-plate spline shape transformer bilinearly (the destination points as its first shape, so
// each output pixel samples its source point's), write a 24-bit BMP. One thread.
//   tps_peer IN.bmp POINTS OUT.bmp
#include <cstdio>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/shape.hpp>
#include <vector>

#include "points.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: tps_peer IN.bmp POINTS OUT.bmp\n");
    return 2;
  }
  cv::setNumThreads(1);
  const cv::Mat in = cv::imread(argv[1], cv::IMREAD_COLOR);
  std::vector<PointPair> pairs;
  char why[256];
  if (in.empty() || readPointsFile(argv[2], &pairs, why, sizeof why) != kPointsOk) {
    fprintf(stderr, "tps_peer: cannot read %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  std::vector<cv::Point2f> from, to;
  std::vector<cv::DMatch> matches;
  for (const PointPair& p : pairs) {
    matches.emplace_back(static_cast<int>(from.size()), static_cast<int>(from.size()), 0.0f);
    from.emplace_back(static_cast<float>(p.X), static_cast<float>(p.Y));
    to.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
  }
  auto tps = cv::createThinPlateSplineShapeTransformer(0);
  tps->estimateTransformation(from, to, matches);
  cv::Mat out;
  tps->warpImage(in, out, cv::INTER_LINEAR);
  if (!cv::imwrite(argv[3], out)) {
    fprintf(stderr, "tps_peer: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
