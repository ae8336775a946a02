// Warping by a map and by a mesh: warpMap with each filter against OpenCV's remap (float maps,
// one thread, the same interpolation), on a barrel distortion of the bench picture; and
// warpGrid with a grid of 100 x 100 cells whose vertices follow that distortion against
// warpMap with the distortion's map.
#include <cmath>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "checks.h"
#include "data.h"
#include "harness.h"
#include "warp.h"
#include "warp_peers.h"

namespace {

// The barrel distortion's preimage of destination point (x, y) of a side x side picture, in
// the engine's source frame: moved from the centre by 1 + 0.15 r^2 (r = 1 at the middle of
// a side), the whole drawn in by 0.85 so that the corners stay on the picture.
void barrel(double x, double y, int side, double* sx, double* sy) {
  const double c = 0.5 * side;
  const double dx = (x - c) / c, dy = (y - c) / c;
  const double k = 0.85 * (1.0 + 0.15 * (dx * dx + dy * dy));
  *sx = c + c * dx * k;
  *sy = c + c * dy * k;
}

}  // namespace

void addWarpMapCases(const BenchSizes& s) {
  cv::setNumThreads(1);
  const int side = s.bmpSide;
  const std::vector<unsigned char>& src = benchPicture(side);
  const size_t pixels = static_cast<size_t>(side) * side;
  // The map for warpMap, and OpenCV's (its pixel centres on whole numbers).
  auto map = std::make_shared<std::vector<float>>(2 * pixels);
  auto mapX = std::make_shared<std::vector<float>>(pixels);
  auto mapY = std::make_shared<std::vector<float>>(pixels);
  for (int j = 0; j < side; j++)
    for (int i = 0; i < side; i++) {
      const size_t k = static_cast<size_t>(j) * side + i;
      double sx, sy;
      barrel(i + 0.5, j + 0.5, side, &sx, &sy);
      (*map)[2 * k] = static_cast<float>(sx);
      (*map)[2 * k + 1] = static_cast<float>(sy);
      (*mapX)[k] = static_cast<float>(sx - 0.5);
      (*mapY)[k] = static_cast<float>(sy - 0.5);
    }
  const char* filterNames[] = {"nearest", "bilinear", "bicubic", "lanczos", "antialias"};
  const std::string size = std::to_string(side) + " barrel";
  for (int f = 0; f <= kWarpAntialias; f++) {
    WarpOptions o;
    o.filter = static_cast<WarpFilter>(f);
    o.threads = 1;
    const int interpolation = openCvInterpolation(o.filter);
    auto out = std::make_shared<std::vector<unsigned char>>(4 * pixels);
    auto peer = std::make_shared<std::vector<unsigned char>>(4 * pixels);
    const std::string item = std::string("warp map ") + filterNames[f];
    addCase(
        item, size, "vorn", true,
        [&src, out, map, side, o] {
          warpMap(src.data(), side, side, out->data(), side, side, map->data(), o);
        },
        [&src, out, peer, map, mapX, mapY, side, o, interpolation] {
          // The default kernels against the plain loop, then against OpenCV.
          const std::string kernels = warpKernels();
          std::vector<unsigned char> plain(out->size());
          warpUseKernels("plain");
          const int r = warpMap(src.data(), side, side, plain.data(), side, side, map->data(), o);
          warpUseKernels(kernels.c_str());
          if (r != kWarpOk ||
              warpMap(src.data(), side, side, out->data(), side, side, map->data(), o) != kWarpOk)
            return std::string("FAIL: warpMap failed");
          if (*out != plain) return std::string("FAIL: ") + kernels + " kernels differ from plain";
          if (interpolation < 0) return std::string("bits = plain");
          openCvRemap(src.data(), side, side, peer->data(), side, side, mapX->data(), mapY->data(),
                      interpolation);
          return "bits = plain, " + psnrText(*out, *peer) + " dB to OpenCV";
        });
    if (interpolation >= 0)
      addCase(item, size, "OpenCV remap", false, [&src, peer, mapX, mapY, side, interpolation] {
        openCvRemap(src.data(), side, side, peer->data(), side, side, mapX->data(), mapY->data(),
                    interpolation);
      });
  }
  // The mesh: 100 x 100 cells over the destination, each vertex's source point the barrel's.
  const int cells = 100;
  auto source = std::make_shared<std::vector<double>>();
  auto destination = std::make_shared<std::vector<double>>();
  for (int r = 0; r <= cells; r++)
    for (int c = 0; c <= cells; c++) {
      const double x = static_cast<double>(side) * c / cells, y = static_cast<double>(side) * r / cells;
      double sx, sy;
      barrel(x, y, side, &sx, &sy);
      destination->insert(destination->end(), {x, y});
      source->insert(source->end(), {sx, sy});
    }
  const std::string meshSize = std::to_string(side) + " barrel, 100 x 100 cells";
  for (int f = 0; f <= kWarpAntialias; f++) {
    WarpOptions o;
    o.filter = static_cast<WarpFilter>(f);
    o.threads = 1;
    auto out = std::make_shared<std::vector<unsigned char>>(4 * pixels);
    auto peer = std::make_shared<std::vector<unsigned char>>(4 * pixels);
    const std::string item = std::string("warp mesh ") + filterNames[f];
    addCase(
        item, meshSize, "vorn warpGrid", true,
        [&src, out, source, destination, side, o, cells] {
          warpGrid(src.data(), side, side, out->data(), side, side, cells, cells, source->data(),
                   destination->data(), o);
        },
        [&src, out, peer, source, destination, map, side, o, cells] {
          if (warpGrid(src.data(), side, side, out->data(), side, side, cells, cells, source->data(),
                       destination->data(), o) != kWarpOk)
            return std::string("FAIL: warpGrid failed");
          warpMap(src.data(), side, side, peer->data(), side, side, map->data(), o);
          return psnrText(*out, *peer) + " dB to the map";
        });
    addCase(item, meshSize, "vorn warpMap", false, [&src, peer, map, side, o] {
      warpMap(src.data(), side, side, peer->data(), side, side, map->data(), o);
    });
  }
}
