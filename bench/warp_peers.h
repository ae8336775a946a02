// The warping peers, driven with the library's convention: warpPicture's `forward` (pixel
// coordinates about the picture's centre, y up) turned into OpenCV's and ImageMagick's.
#ifndef VORN_BENCH_WARP_PEERS_H
#define VORN_BENCH_WARP_PEERS_H

#include <string>
#include <vector>

#include "vornvecmat.h"
#include "warp.h"

// OpenCV's interpolation for a filter (nearest, linear, cubic, Lanczos-4), or -1 for none.
int openCvInterpolation(WarpFilter filter);

// Warps src into dst with cv::warpPerspective on one thread, through the same map as
// warpPicture(src, ..., forward): OpenCV's pixel (i, j) is buffer pixel (i, j), its centre
// at (i, j), so its inverse map is T_src H T_dst^-1 for the shifts T by (side / 2 - 0.5).
// Constant edges give black, replicate edges replicate.
void openCvWarp(const unsigned char* src, int srcWidth, int srcHeight, unsigned char* dst, int dstWidth,
                int dstHeight, const Mat3& forward, int interpolation, bool replicate);

// Warps src into dst with cv::remap on one thread through float maps in OpenCV's frame
// (buffer pixel (i, j) centred at (i, j)): destination pixel k takes source point
// (mapX[k], mapY[k]). Constant edges give black.
void openCvRemap(const unsigned char* src, int srcWidth, int srcHeight, unsigned char* dst, int dstWidth,
                 int dstHeight, const float* mapX, const float* mapY, int interpolation);

// The arguments of the ImageMagick command that warps IN (a BMP file) into OUT (a 24-bit
// BMP file of the same size) through `forward` with its elliptical weighted average, on one
// thread.
std::vector<std::string> imageMagickDistortArgs(const std::string& in, const std::string& out, int width,
                                                int height, const Mat3& forward);
// Runs argv[0] (looked up on PATH) with these arguments, no shell between, its output
// dropped; its exit status, or -1 when it could not run.
int runProgram(const std::vector<std::string>& argv);

#endif  // VORN_BENCH_WARP_PEERS_H
