// Warping a picture: warpPicture with each filter against OpenCV's warpPerspective (one
// thread) with the same interpolation, and the antialiasing filter against ImageMagick's
// -distort (its elliptical weighted average; the whole process: reading and writing the
// BMP file included). An affine warp (a 30-degree turn shrinking to 0.8) and a strong
// perspective, on the bench picture (random colours). Then the same warps on every core
// (sizes "..., all cores"): warpPicture's default threads against OpenCV's default threads;
// and the antialiasing filter on 2, 4 and 8 threads against itself on one (sizes "...,
// threads").
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "checks.h"
#include "data.h"
#include "harness.h"
#include "warp.h"
#include "warp_peers.h"

void addWarpCases(const BenchSizes& s) {
  // OpenCV's own choice of threads, for the all-core rows; the other rows take one.
  const int openCvThreads = cv::getNumThreads();
  cv::setNumThreads(1);
  const int side = s.bmpSide;
  const std::vector<unsigned char>& src = benchPicture(side);
  const size_t bytes = src.size();
  const char* filterNames[] = {"nearest", "bilinear", "bicubic", "lanczos", "antialias"};
  Mat3 turn, shrink, affine, perspective;
  turn.rotate(0.5235987755982988);
  shrink.scale(0.8, 0.8);
  affine.mul(shrink, turn);
  perspective.identity();
  perspective.m[0][0] = 0.8;
  perspective.m[1][2] = 0.0012 * 1024 / side;  // w = 1 + 0.0012 y on a 1024 picture, scaled to this side
  const struct {
    const char* name;
    Mat3 forward;
  } warps[] = {{"affine", affine}, {"perspective", perspective}};
  for (const auto& w : warps) {
    const std::string size = std::to_string(side) + " " + w.name;
    const Mat3 forward = w.forward;
    for (int f = 0; f <= kWarpAntialias; f++) {
      WarpOptions o;
      o.filter = static_cast<WarpFilter>(f);
      o.threads = 1;
      const std::string item = std::string("warp ") + filterNames[f];
      auto out = std::make_shared<std::vector<unsigned char>>(bytes);
      auto peer = std::make_shared<std::vector<unsigned char>>(bytes);
      const int interpolation = openCvInterpolation(o.filter);
      addCase(
          item, size, "vorn", true,
          [&src, out, side, forward, o] {
            warpPicture(src.data(), side, side, out->data(), side, side, forward, o);
          },
          [&src, out, peer, side, forward, o, interpolation] {
            // The default kernels against the plain loop, then against OpenCV.
            const std::string kernels = warpKernels();
            std::vector<unsigned char> plain(out->size());
            warpUseKernels("plain");
            const int r = warpPicture(src.data(), side, side, plain.data(), side, side, forward, o);
            warpUseKernels(kernels.c_str());
            if (r != kWarpOk) return "FAIL: warpPicture gave " + std::to_string(r);
            warpPicture(src.data(), side, side, out->data(), side, side, forward, o);
            if (*out != plain) return std::string("FAIL: ") + kernels + " kernels differ from plain";
            std::string check = "bits = plain";
            if (interpolation >= 0) {
              openCvWarp(src.data(), side, side, peer->data(), side, side, forward, interpolation, false);
              check += ", " + psnrText(*out, *peer) + " dB to OpenCV";
            }
            return check;
          });
      if (interpolation >= 0)
        addCase(item, size, "OpenCV warpPerspective", false, [&src, peer, side, forward, interpolation] {
          openCvWarp(src.data(), side, side, peer->data(), side, side, forward, interpolation, false);
        });
    }
    // Every core: the default threads on both sides (OpenCV's are set for its call only).
    for (int f = 0; f < kWarpAntialias; f++) {
      WarpOptions o;
      o.filter = static_cast<WarpFilter>(f);
      const std::string item = std::string("warp ") + filterNames[f];
      auto out = std::make_shared<std::vector<unsigned char>>(bytes);
      auto peer = std::make_shared<std::vector<unsigned char>>(bytes);
      const int interpolation = openCvInterpolation(o.filter);
      addCase(
          item, size + ", all cores", "vorn", true,
          [&src, out, side, forward, o] {
            warpPicture(src.data(), side, side, out->data(), side, side, forward, o);
          },
          [&src, out, side, forward, o] {
            std::vector<unsigned char> one(out->size());
            WarpOptions single = o;
            single.threads = 1;
            warpPicture(src.data(), side, side, one.data(), side, side, forward, single);
            warpPicture(src.data(), side, side, out->data(), side, side, forward, o);
            return std::string(*out == one ? "bits = one thread" : "FAIL: differs from one thread");
          });
      addCase(item, size + ", all cores", "OpenCV warpPerspective, its threads", false,
              [&src, peer, side, forward, interpolation, openCvThreads] {
                cv::setNumThreads(openCvThreads);
                openCvWarp(src.data(), side, side, peer->data(), side, side, forward, interpolation, false);
                cv::setNumThreads(1);
              });
    }
    // The antialiasing filter on n threads against one: 0.7 n times as fast is the aim.
    for (int n : {1, 2, 4, 8}) {
      WarpOptions o;
      o.filter = kWarpAntialias;
      o.threads = n;
      auto out = std::make_shared<std::vector<unsigned char>>(bytes);
      const std::string who = n == 1 ? "vorn 1 thread" : "vorn " + std::to_string(n) + " threads";
      addCase("warp antialias", size + ", threads", who, n > 1, [&src, out, side, forward, o] {
        warpPicture(src.data(), side, side, out->data(), side, side, forward, o);
      });
    }
    // ImageMagick reads the bench picture's file and writes its result beside it.
    const std::string in = benchBmpFile(s.workDir, side);
    const std::vector<std::string> args =
        imageMagickDistortArgs(in, benchOutputFile(s.workDir, "magick"), side, side, forward);
    addCase("warp antialias", size, "ImageMagick -distort", false, [args] {
      // A run that failed would time nothing: the bench stops instead.
      const int status = runProgram(args);
      if (status != 0) {
        fprintf(stderr, "vorn_bench: ImageMagick's convert failed (status %d)\n", status);
        exit(1);
      }
    });
  }
}
