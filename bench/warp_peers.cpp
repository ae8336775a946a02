// The warping peers (warp_peers.h).
#include "warp_peers.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// The shift from coordinates about a side x side picture's centre to OpenCV's pixel indices.
Mat3 centreToIndex(int width, int height, double sign) {
  Mat3 t;
  t.identity();
  // With width 4 the shift is 1.5: the leftmost pixel centre, at -1.5 about the middle, becomes
  // index 0 for sign +1, and sign -1 undoes it.
  t.m[2][0] = sign * (0.5 * width - 0.5);
  t.m[2][1] = sign * (0.5 * height - 0.5);
  return t;
}

}  // namespace

int openCvInterpolation(WarpFilter filter) {
  switch (filter) {
    case kWarpNearest:
      return cv::INTER_NEAREST;
    case kWarpBilinear:
      return cv::INTER_LINEAR;
    case kWarpBicubic:
      return cv::INTER_CUBIC;
    case kWarpLanczos:
      return cv::INTER_LANCZOS4;
    // The antialiasing filter ends here; callers test for a negative value and leave out the
    // OpenCV run.
    default:
      return -1;
  }
}

void openCvWarp(const unsigned char* src, int srcWidth, int srcHeight, unsigned char* dst, int dstWidth,
                int dstHeight, const Mat3& forward, int interpolation, bool replicate) {
  // OpenCV's forward map: index -> centred (T_src^-1), forward, centred -> index (T_dst).
  Mat3 a, m;
  a.mul(forward, centreToIndex(srcWidth, srcHeight, -1.0));
  m.mul(centreToIndex(dstWidth, dstHeight, 1.0), a);
  cv::Matx33d cvm;
  // Mat3 is indexed column first and cv::Matx row first, so the indices swap; copied straight, the
  // translation would land in the perspective row.
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) cvm(r, c) = m.m[c][r];
  const cv::Mat in(srcHeight, srcWidth, CV_8UC4, const_cast<unsigned char*>(src));
  // Both Mats wrap the caller's tightly packed rows without copying. As out already has the size
  // and type OpenCV wants, the result goes straight into dst.
  cv::Mat out(dstHeight, dstWidth, CV_8UC4, dst);
  // Without WARP_INVERSE_MAP in the flags OpenCV takes cvm as source to destination and inverts it
  // itself.
  cv::warpPerspective(in, out, cvm, out.size(), interpolation,
                      replicate ? cv::BORDER_REPLICATE : cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0, 255));
}

void openCvRemap(const unsigned char* src, int srcWidth, int srcHeight, unsigned char* dst, int dstWidth,
                 int dstHeight, const float* mapX, const float* mapY, int interpolation) {
  const cv::Mat in(srcHeight, srcWidth, CV_8UC4, const_cast<unsigned char*>(src));
  cv::Mat out(dstHeight, dstWidth, CV_8UC4, dst);
  // The maps have the destination's size, one float per destination pixel, whatever the source's
  // size.
  const cv::Mat x(dstHeight, dstWidth, CV_32FC1, const_cast<float*>(mapX));
  const cv::Mat y(dstHeight, dstWidth, CV_32FC1, const_cast<float*>(mapY));
  cv::remap(in, out, x, y, interpolation, cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0, 255));
}

std::vector<std::string> imageMagickDistortArgs(const std::string& in, const std::string& out, int width,
                                                int height, const Mat3& forward) {
  // ImageMagick's coordinates start at the top-left corner, y down: a = (x + w/2, h/2 - y).
  Mat3 toIm, fromIm, t, p;
  toIm.identity();
  toIm.m[2][0] = 0.5 * width;
  toIm.m[1][1] = -1.0;
  toIm.m[2][1] = 0.5 * height;
  // The inverse of toIm: (a, b) goes back to (a - w/2, h/2 - b), so the corner (0, 0) becomes
  // (-w/2, h/2).
  fromIm.identity();
  fromIm.m[2][0] = -0.5 * width;
  fromIm.m[1][1] = -1.0;
  fromIm.m[2][1] = 0.5 * height;
  t.mul(forward, fromIm);
  p.mul(toIm, t);
  // The projection takes eight coefficients with the ninth fixed at 1; dividing all by z leaves
  // the map unchanged but needs z to be nonzero.
  const double z = p.m[2][2];
  char coefficients[512];
  // Seventeen significant digits carry a double through text exactly.
  snprintf(coefficients, sizeof coefficients, "%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g",
           p.m[0][0] / z, p.m[1][0] / z, p.m[2][0] / z, p.m[0][1] / z, p.m[1][1] / z, p.m[2][1] / z,
           p.m[0][2] / z, p.m[1][2] / z);
  // The virtual-pixel setting has to precede -distort to affect it.
  return {"convert",    "-limit",    "thread",
          "1",          in,          "-virtual-pixel",
          "Black",      "-distort",  "Perspective-Projection",
          coefficients, "-alpha",    "off",
          "-type",      "TrueColor", "BMP3:" + out};
}

int runProgram(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // posix_spawnp finds the end of the arguments by this null; the other pointers borrow argv's
  // strings, which outlive the call.
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // A nonzero result is an error number and means there is no child to wait for.
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A child ended by a signal has no exit status and also gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
