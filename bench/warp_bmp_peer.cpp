// warp-bmp's default work as an OpenCV program, for timing the two whole processes side by
// side: read a 24-bit BMP, warp it with warp-bmp's default warp (scale 0.5 and 0.75 after a
// turn by pi/4, about the centre) bilinearly onto a canvas of the same size with black
// outside, write a 24-bit BMP. OpenCV runs on its default threads.
//   warp_bmp_peer IN.bmp OUT.bmp
#include <cstdio>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "vornvecmat.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: warp_bmp_peer IN.bmp OUT.bmp\n");
    return 2;
  }
  const cv::Mat in = cv::imread(argv[1], cv::IMREAD_COLOR);
  if (in.empty()) {
    fprintf(stderr, "warp_bmp_peer: cannot read %s\n", argv[1]);
    return 1;
  }
  Mat3 s, t, forward;
  s.scale(0.5, 0.75);
  t.rotate(0.7853981633974483);
  forward.mul(s, t);
  // Index -> centred, the warp, centred -> index (OpenCV's rows run top down: the mirror
  // turns the other way, the same work).
  cv::Matx33d toCentre(1, 0, -(0.5 * in.cols - 0.5), 0, 1, -(0.5 * in.rows - 0.5), 0, 0, 1);
  cv::Matx33d fromCentre(1, 0, 0.5 * in.cols - 0.5, 0, 1, 0.5 * in.rows - 0.5, 0, 0, 1);
  cv::Matx33d f;
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) f(r, c) = forward.m[c][r];
  cv::Mat out;
  cv::warpPerspective(in, out, fromCentre * f * toCentre, in.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                      cv::Scalar(0, 0, 0));
  if (!cv::imwrite(argv[2], out)) {
    fprintf(stderr, "warp_bmp_peer: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
