// Warping by a dense map: a map of a matrix warp's own preimages gives the matrix warp's bytes,
// the antialiasing filter finds its footprint in the map (at the map's edges and beside pixels
// with no preimage too), and the errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "warp.h"
#include "warp_pictures.h"

// The preimages below follow warp.h's formula operation by operation: no fused multiply-add.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace {

const WarpEdge kEdges[] = {kWarpConstant, kWarpReplicate, kWarpReflect, kWarpWrap, kWarpTransparent};
const double kNan = std::numeric_limits<double>::quiet_NaN();

// The map of warpPicture's preimages for `forward` (NaN where a pixel has none), computed as
// warp.h words it.
std::vector<double> matrixMap(const Mat3& forward, int sw, int sh, int dw, int dh) {
  Mat3 inverse;
  EXPECT_TRUE(inverse.invert(forward));
  double h[3][3];
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) h[r][c] = inverse.m[c][r];
  std::vector<double> map(static_cast<size_t>(dw) * dh * 2);
  for (int j = 0; j < dh; j++)
    for (int i = 0; i < dw; i++) {
      const double x = (i + 0.5) - 0.5 * dw, y = (j + 0.5) - 0.5 * dh;
      const double X = h[0][0] * x + h[0][1] * y + h[0][2];
      const double Y = h[1][0] * x + h[1][1] * y + h[1][2];
      const double Z = h[2][0] * x + h[2][1] * y + h[2][2];
      const double sx = X / Z + 0.5 * sw, sy = Y / Z + 0.5 * sh;
      const bool ok = Z > 0 && std::isfinite(sx) && std::isfinite(sy);
      map[(static_cast<size_t>(j) * dw + i) * 2] = ok ? sx : kNan;
      map[(static_cast<size_t>(j) * dw + i) * 2 + 1] = ok ? sy : kNan;
    }
  return map;
}

WarpOptions options(WarpFilter filter, WarpEdge edge) {
  WarpOptions o;
  o.filter = filter;
  o.edge = edge;
  return o;
}

Picture byMatrix(const Picture& in, int w, int h, const Mat3& f, const WarpOptions& o) {
  Picture out(w, h, 3);
  EXPECT_EQ(warpPicture(in.data(), in.w, in.h, out.data(), w, h, f, o), kWarpOk);
  return out;
}

Picture byMap(const Picture& in, int w, int h, const std::vector<double>& map, const WarpOptions& o) {
  Picture out(w, h, 3);
  EXPECT_EQ(warpMapDouble(in.data(), in.w, in.h, out.data(), w, h, map.data(), o), kWarpOk);
  return out;
}

Mat3 turnedShrink(double angle, double sx, double sy) {
  Mat3 r, s, f;
  r.rotate(angle);
  s.scale(sx, sy);
  f.mul(s, r);
  return f;
}

Mat3 perspective() {
  Mat3 m;
  m.rotate(0.3);
  m.m[0][0] *= 1.1;
  m.m[0][2] = 0.0015;
  m.m[1][2] = 0.06;  // the top of the destination lies beyond the line at infinity
  m.m[2][0] = 3.25;
  m.m[2][1] = -1.5;
  return m;
}

TEST(WarpMap, TheMatrixPreimagesGiveTheMatrixWarpsBytes) {
  const Picture in = noisePicture(37, 29, 12);
  Mat3 half;  // preimages on pixel edges and centres: the floors and the tie rule
  half.identity();
  half.m[2][0] = 0.5;
  half.m[2][1] = -0.5;
  Mat3 grow;  // preimages that are multiples of 1/8: a map of floats holds them exactly
  grow.scale(2.0, 4.0);
  grow.m[2][0] = 0.25;
  struct Row {
    const char* what;
    Mat3 f;
    bool exactInFloats;
  } const rows[] = {{"turned shrink", turnedShrink(0.7, 0.6, 0.8), false},
                    {"perspective past the horizon", perspective(), false},
                    {"half-pixel shift", half, true},
                    {"growth", grow, true}};
  for (const Row& row : rows) {
    const std::vector<double> map = matrixMap(row.f, in.w, in.h, 41, 31);
    const std::vector<float> floats(map.begin(), map.end());
    // The library's own map of the preimages is this one.
    std::vector<double> library(map.size());
    ASSERT_EQ(warpMatrixMap(row.f, in.w, in.h, 41, 31, library.data()), kWarpOk);
    for (size_t k = 0; k < map.size(); k++)
      ASSERT_TRUE(library[k] == map[k] || (std::isnan(library[k]) && std::isnan(map[k])))
          << row.what << " " << k;
    for (WarpFilter filter : {kWarpNearest, kWarpBilinear, kWarpBicubic, kWarpLanczos})
      for (WarpEdge edge : kEdges) {
        const WarpOptions o = options(filter, edge);
        const Picture want = byMatrix(in, 41, 31, row.f, o);
        EXPECT_TRUE(byMap(in, 41, 31, map, o).px == want.px)
            << row.what << " filter " << filter << " edge " << edge;
        if (!row.exactInFloats) continue;
        Picture out(41, 31, 3);
        ASSERT_EQ(warpMap(in.data(), in.w, in.h, out.data(), 41, 31, floats.data(), o), kWarpOk);
        EXPECT_TRUE(out.px == want.px) << row.what << " (floats) filter " << filter << " edge " << edge;
      }
  }
}

// A random map: preimages on pixel edges and centres, outside the source and none (NaN,
// infinity) in runs of every length around the kernels' groups of four and eight.
std::vector<double> randomMap(int w, int h) {
  std::vector<double> map(static_cast<size_t>(w) * h * 2);
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> kind(0, 9);
  for (size_t k = 0; k < map.size(); k++) {
    const int c = kind(gen);
    map[k] = c == 0   ? kNan
             : c == 1 ? std::numeric_limits<double>::infinity()
             : c < 4  ? static_cast<double>(gen() % 60) * 0.5 - 3  // on a pixel edge or centre
                      : static_cast<double>(gen() % 100000) * 0.00031 - 2.0;
  }
  return map;
}

// A smooth map whose rows curve through the source and leave it at the corners, wider than
// the kernels' tiles, with a few pixels that have no preimage: most groups lie wholly inside.
std::vector<double> curvedMap(int w, int h, int sw, int sh) {
  std::vector<double> map(static_cast<size_t>(w) * h * 2);
  for (int j = 0; j < h; j++)
    for (int i = 0; i < w; i++) {
      const double dx = (i + 0.5) / w * 2.0 - 1.0, dy = (j + 0.5) / h * 2.0 - 1.0;
      const double k = 0.9 * (1.0 + 0.2 * (dx * dx + dy * dy));
      const size_t at = (static_cast<size_t>(j) * w + i) * 2;
      map[at] = 0.5 * sw * (1.0 + dx * k);
      map[at + 1] = 0.5 * sh * (1.0 + dy * k);
      if ((i * 7 + j * 13) % 97 == 0) map[at + (i + j) % 2] = kNan;
    }
  return map;
}

TEST(WarpMap, EveryKernelFlavourGivesThePlainLoopsBits) {
  const Picture in = noisePicture(23, 19, 4);
  struct Case {
    const char* what;
    int w, h;
    std::vector<double> map;
  } const cases[] = {{"random", 45, 13, randomMap(45, 13)},
                     {"curved", 150, 21, curvedMap(150, 21, in.w, in.h)}};
  const std::string initial = warpKernels();
  for (const Case& c : cases) {
    const int w = c.w, h = c.h;
    const std::vector<float> floats(c.map.begin(), c.map.end());
    for (WarpFilter filter : {kWarpNearest, kWarpBilinear, kWarpBicubic, kWarpLanczos, kWarpAntialias})
      for (WarpEdge edge : kEdges) {
        const WarpOptions o = options(filter, edge);
        ASSERT_TRUE(warpUseKernels("plain"));
        Picture plainDoubles(w, h, 3), plainFloats(w, h, 3);
        ASSERT_EQ(warpMapDouble(in.data(), in.w, in.h, plainDoubles.data(), w, h, c.map.data(), o), kWarpOk);
        ASSERT_EQ(warpMap(in.data(), in.w, in.h, plainFloats.data(), w, h, floats.data(), o), kWarpOk);
        for (const char* name : {"vector", "avx2", "avx512"}) {
          if (!warpUseKernels(name)) continue;
          Picture doubles(w, h, 3), floatsOut(w, h, 3);
          ASSERT_EQ(warpMapDouble(in.data(), in.w, in.h, doubles.data(), w, h, c.map.data(), o), kWarpOk);
          ASSERT_EQ(warpMap(in.data(), in.w, in.h, floatsOut.data(), w, h, floats.data(), o), kWarpOk);
          EXPECT_TRUE(doubles.px == plainDoubles.px)
              << c.what << " " << name << " filter " << filter << " edge " << edge;
          EXPECT_TRUE(floatsOut.px == plainFloats.px)
              << c.what << " " << name << " (floats) filter " << filter << " edge " << edge;
        }
      }
  }
  ASSERT_TRUE(warpUseKernels(initial.c_str()));
}

TEST(WarpMap, AMapInTheUserFrameGivesTheBytesOfItsConversionInDoubles) {
  // Positions whose conversion (x + 0.5, sh - 0.5 - y) a float cannot hold, pixel edges and
  // centres, none (NaN, infinities of both signs) in runs around the kernels' groups; a
  // destination of another size than the source, so that the rows flip by the map's height and
  // y turns about the source's. Every filter (the antialiasing one reads the flipped
  // neighbours), edge and kernel flavour.
  const Picture in = noisePicture(23, 19, 5);
  const int w = 37, h = 11;
  std::vector<float> floats(static_cast<size_t>(w) * h * 2);
  std::mt19937 gen(11);
  std::uniform_int_distribution<int> kind(0, 11);
  for (float& v : floats) {
    const int c = kind(gen);
    v = c == 0   ? std::numeric_limits<float>::quiet_NaN()
        : c == 1 ? std::numeric_limits<float>::infinity()
        : c == 2 ? -std::numeric_limits<float>::infinity()
        : c == 3
            ? static_cast<float>(gen() % 4) + 0.5f + 0x1p-22f  // sh - 0.5 - y rounds to a row edge in floats
        : c < 6 ? static_cast<float>(gen() % 56) * 0.5f - 3.0f
                : static_cast<float>(gen() % 1000003) * 2.7e-5f - 2.0f;
  }
  const std::vector<double> doubles(floats.begin(), floats.end());
  std::vector<double> engine(doubles.size());  // the map in the source frame, rows bottom first
  for (int r = 0; r < h; r++)
    for (int i = 0; i < w; i++) {
      const double* u = &doubles[2 * (static_cast<size_t>(r) * w + i)];
      double* e = &engine[2 * (static_cast<size_t>(h - 1 - r) * w + i)];
      e[0] = u[0] + 0.5;
      e[1] = (in.h - 0.5) - u[1];
    }
  const std::string initial = warpKernels();
  for (WarpFilter filter : {kWarpNearest, kWarpBilinear, kWarpBicubic, kWarpLanczos, kWarpAntialias})
    for (WarpEdge edge : kEdges)
      for (const char* name : {"plain", "vector", "avx2", "avx512"}) {
        if (!warpUseKernels(name)) continue;
        const WarpOptions o = options(filter, edge);
        const Picture want = byMap(in, w, h, engine, o);
        Picture fromFloats(w, h, 3), fromDoubles(w, h, 3);
        ASSERT_EQ(warpMapUser(in.data(), in.w, in.h, fromFloats.data(), w, h, floats.data(), o), kWarpOk);
        ASSERT_EQ(warpMapUserDouble(in.data(), in.w, in.h, fromDoubles.data(), w, h, doubles.data(), o),
                  kWarpOk);
        EXPECT_TRUE(fromFloats.px == want.px) << name << " filter " << filter << " edge " << edge;
        EXPECT_TRUE(fromDoubles.px == want.px) << name << " (doubles) filter " << filter << " edge " << edge;
      }
  ASSERT_TRUE(warpUseKernels(initial.c_str()));
}

TEST(WarpMap, AntialiasKernelsGiveThePlainLoopsBitsOnSmoothMaps) {
  // Smooth maps, whose footprints the kernels sum pixel group by pixel group: a turned
  // shrink (one footprint, up to rounding), a uniform shrink whose kernel stays on the
  // source's axes, and a perspective (every footprint its own, some blending two kernels),
  // with holes of NaN in runs of every length about the groups of four and eight, the rows of a
  // width that leaves a partial group, and footprints that reach past every side of the source;
  // in the source frame (floats and doubles) and in the user frame.
  const Picture in = noisePicture(50, 41, 6);
  const int w = 45, h = 23;
  struct Row {
    const char* what;
    Mat3 f;
  } const rows[] = {{"turned shrink", turnedShrink(0.785, 0.5, 0.75)},
                    {"uniform shrink", turnedShrink(0.5, 0.7, 0.7)},
                    {"perspective", perspective()}};
  const std::string initial = warpKernels();
  for (const Row& row : rows) {
    std::vector<double> map = matrixMap(row.f, in.w, in.h, w, h);
    for (int j = 0; j < h; j++)
      for (int run = 1, i = j % 5; i + run < w; i += 2 * run + 3, run = run % 9 + 1)
        for (int k = i; k < i + run && j % 3 == 1; k++)
          map[(static_cast<size_t>(j) * w + k) * 2 + k % 2] = kNan;
    const std::vector<float> floats(map.begin(), map.end());
    // The same map in the user frame, as floats (warp-bmp --map).
    std::vector<float> user(map.size());
    for (int j = 0; j < h; j++)
      for (int i = 0; i < w; i++) {
        const size_t k = (static_cast<size_t>(j) * w + i) * 2,
                     u = (static_cast<size_t>(h - 1 - j) * w + i) * 2;
        user[u] = static_cast<float>(map[k] - 0.5);
        user[u + 1] = static_cast<float>((in.h - 0.5) - map[k + 1]);
      }
    for (WarpEdge edge : kEdges) {
      const WarpOptions o = options(kWarpAntialias, edge);
      ASSERT_TRUE(warpUseKernels("plain"));
      const Picture plainDoubles = byMap(in, w, h, map, o);
      Picture plainFloats(w, h, 3), plainUser(w, h, 3);
      ASSERT_EQ(warpMap(in.data(), in.w, in.h, plainFloats.data(), w, h, floats.data(), o), kWarpOk);
      ASSERT_EQ(warpMapUser(in.data(), in.w, in.h, plainUser.data(), w, h, user.data(), o), kWarpOk);
      for (const char* name : {"avx2", "avx512"}) {
        if (!warpUseKernels(name)) continue;
        EXPECT_TRUE(byMap(in, w, h, map, o).px == plainDoubles.px)
            << row.what << " " << name << " edge " << edge;
        Picture out(w, h, 3), outUser(w, h, 3);
        ASSERT_EQ(warpMap(in.data(), in.w, in.h, out.data(), w, h, floats.data(), o), kWarpOk);
        EXPECT_TRUE(out.px == plainFloats.px) << row.what << " (floats) " << name << " edge " << edge;
        ASSERT_EQ(warpMapUser(in.data(), in.w, in.h, outUser.data(), w, h, user.data(), o), kWarpOk);
        EXPECT_TRUE(outUser.px == plainUser.px) << row.what << " (user frame) " << name << " edge " << edge;
      }
    }
  }
  ASSERT_TRUE(warpUseKernels(initial.c_str()));
}

TEST(WarpMap, AntialiasFindsTheFootprintInTheMap) {
  // The differences of an affine map give its Jacobian up to rounding, at the map's edges too,
  // so the filter's result differs from the matrix warp's by rounding alone. A perspective
  // map's central differences are nearly as close inside; at its edges the one-sided ones are
  // not.
  const Picture in = noisePicture(64, 48, 5);
  struct Row {
    const char* what;
    Mat3 f;
    int margin;  // destination pixels left out along each side
    int most;    // the largest difference allowed, in levels
  } const rows[] = {{"shrink", turnedShrink(0.0, 0.5, 0.75), 0, 1},
                    {"turned shrink", turnedShrink(0.785, 0.5, 0.75), 0, 1},
                    // Where the footprint is nearly round its two kernels blend by its shape,
                    // which the differences give to their rounding.
                    {"perspective", perspective(), 1, 2}};
  for (const Row& row : rows) {
    const std::vector<double> map = matrixMap(row.f, in.w, in.h, 40, 30);
    for (WarpEdge edge : {kWarpConstant, kWarpReflect, kWarpTransparent}) {
      const WarpOptions o = options(kWarpAntialias, edge);
      const Picture a = byMap(in, 40, 30, map, o), b = byMatrix(in, 40, 30, row.f, o);
      int worst = 0;
      for (int j = row.margin; j < 30 - row.margin; j++)
        for (int i = row.margin; i < 40 - row.margin; i++)
          for (int c = 0; c < 4; c++) worst = std::max(worst, std::abs(a.at(i, j)[c] - b.at(i, j)[c]));
      EXPECT_LE(worst, row.most) << row.what << " edge " << edge;
    }
  }
  // A one-pixel checkerboard halved: the map's footprint greys it out as the matrix's does.
  Picture board(64, 64);
  for (int j = 0; j < 64; j++)
    for (int i = 0; i < 64; i++) {
      unsigned char* p = board.at(i, j);
      p[0] = p[1] = p[2] = ((i + j) & 1) ? 255 : 0;
      p[3] = 255;
    }
  const std::vector<double> halving = matrixMap(turnedShrink(0.3, 0.5, 0.5), 64, 64, 32, 32);
  EXPECT_LT(rmsFromGrey(byMap(board, 32, 32, halving, options(kWarpAntialias, kWarpReflect)), 4), 3.0);
}

TEST(WarpMap, PixelsWithoutPreimageTakeTheBorderAndTheirNeighboursLookAway) {
  // A hole of NaN in a shrinking map: the hole takes the border colour (or keeps dst's value),
  // and the pixels around it take one-sided differences, so they filter as without the hole.
  const Picture in = noisePicture(60, 60, 8);
  const Mat3 f = turnedShrink(0.4, 0.5, 0.5);
  const std::vector<double> full = matrixMap(f, 60, 60, 30, 30);
  std::vector<double> holed = full;
  std::vector<float> holedFloats(full.begin(), full.end());
  for (int j = 10; j < 14; j++)
    for (int i = 12; i < 15; i++) {
      const size_t k = (static_cast<size_t>(j) * 30 + i) * 2;
      holed[k + (i + j) % 2] = kNan;  // either coordinate alone is enough
      holedFloats[k] = std::numeric_limits<float>::infinity();
    }
  for (WarpEdge edge : {kWarpConstant, kWarpTransparent}) {
    const WarpOptions o = options(kWarpAntialias, edge);
    const Picture whole = byMap(in, 30, 30, full, o);
    const Picture out = byMap(in, 30, 30, holed, o);
    Picture outFloats(30, 30, 3);
    ASSERT_EQ(warpMap(in.data(), 60, 60, outFloats.data(), 30, 30, holedFloats.data(), o), kWarpOk);
    for (int j = 0; j < 30; j++)
      for (int i = 0; i < 30; i++) {
        const bool hole = j >= 10 && j < 14 && i >= 12 && i < 15;
        const std::string want = edge == kWarpTransparent ? "3,3,3,3" : "0,0,0,255";
        if (hole) {
          EXPECT_EQ(rgba(out.at(i, j)), want) << i << "," << j;
          EXPECT_EQ(rgba(outFloats.at(i, j)), want) << i << "," << j;
          continue;
        }
        for (int c = 0; c < 4; c++) {
          EXPECT_LE(std::abs(out.at(i, j)[c] - whole.at(i, j)[c]), 1) << i << "," << j;
          EXPECT_LE(std::abs(outFloats.at(i, j)[c] - whole.at(i, j)[c]), 1) << i << "," << j;
        }
      }
  }
}

TEST(WarpMap, ErrorsLeaveTheDestinationAloneAndTheSourceMayBeTheDestination) {
  const Picture in = noisePicture(6, 5, 1);
  Mat3 turn;
  turn.rotate(0.2);
  const std::vector<double> map = matrixMap(turn, 6, 5, 6, 5);
  const std::vector<float> floats(map.begin(), map.end());
  WarpOptions badFilter;
  const int seven = 7;
  memcpy(&badFilter.filter, &seven, sizeof seven);
  Picture out(6, 5, 42);
  const WarpOptions o;
  EXPECT_EQ(warpMapDouble(in.data(), 6, 5, out.data(), 6, 5, nullptr, o), kWarpBadArgument);
  EXPECT_EQ(warpMap(in.data(), 6, 5, out.data(), 6, 5, nullptr, o), kWarpBadArgument);
  EXPECT_EQ(warpMapUser(in.data(), 6, 5, out.data(), 6, 5, nullptr, o), kWarpBadArgument);
  EXPECT_EQ(warpMapUserDouble(in.data(), 6, 5, out.data(), -6, 5, map.data(), o), kWarpBadArgument);
  EXPECT_EQ(warpMap(nullptr, 6, 5, out.data(), 6, 5, floats.data(), o), kWarpBadArgument);
  EXPECT_EQ(warpMap(in.data(), 6, -5, out.data(), 6, 5, floats.data(), o), kWarpBadArgument);
  EXPECT_EQ(warpMapDouble(in.data(), 6, 5, out.data(), 6, 5, map.data(), badFilter), kWarpBadArgument);
  for (unsigned char b : out.px) ASSERT_EQ(b, 42);
  for (WarpFilter filter : {kWarpBicubic, kWarpAntialias}) {
    Picture same = in;
    ASSERT_EQ(warpMapDouble(same.data(), 6, 5, same.data(), 6, 5, map.data(), options(filter, kWarpReflect)),
              kWarpOk);
    const Picture want = byMap(in, 6, 5, map, options(filter, kWarpReflect));
    EXPECT_EQ(memcmp(same.data(), want.data(), 6 * 5 * 4), 0) << "filter " << filter;
  }
}

}  // namespace
