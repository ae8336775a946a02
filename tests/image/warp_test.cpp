// The warping engine against independent computations: exact reproductions, the exact
// preimage, constant pictures, round trips, the edge rules on a 4 x 4 picture, the kernel
// flavours against the plain loop, and the errors.
#include "warp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "warp_pictures.h"

namespace {

const WarpFilter kFilters[] = {kWarpNearest, kWarpBilinear, kWarpBicubic, kWarpLanczos, kWarpAntialias};
const WarpEdge kEdges[] = {kWarpConstant, kWarpReplicate, kWarpReflect, kWarpWrap, kWarpTransparent};

Picture warped(const Picture& in, int w, int h, const Mat3& f, WarpFilter filter,
               WarpEdge edge = kWarpConstant, unsigned char fill = 0) {
  Picture out(w, h, fill);
  WarpOptions o;
  o.filter = filter;
  o.edge = edge;
  EXPECT_EQ(warpPicture(in.data(), in.w, in.h, out.data(), w, h, f, o), kWarpOk);
  return out;
}

// Every kernel flavour the processor has gives the plain loop's bytes for this warp.
void expectKernelsGivePlainBytes(const Picture& in, int w, int h, const Mat3& f, WarpFilter filter,
                                 WarpEdge edge) {
  ASSERT_TRUE(warpUseKernels("plain"));
  const Picture plain = warped(in, w, h, f, filter, edge, 3);
  for (const char* name : {"vector", "avx2", "avx512"}) {
    if (!warpUseKernels(name)) continue;
    const Picture other = warped(in, w, h, f, filter, edge, 3);
    EXPECT_TRUE(other.px == plain.px) << name << " filter " << filter << " edge " << edge;
  }
}

Mat3 translation(double tx, double ty) {
  Mat3 m;
  m.identity();
  m.m[2][0] = tx;
  m.m[2][1] = ty;
  return m;
}

Mat3 perspective() {
  Mat3 m;
  m.rotate(0.3);
  m.m[0][0] *= 1.1;
  m.m[0][2] = 0.0015;  // row 2, column 0
  m.m[1][2] = -0.001;
  m.m[2][0] = 3.25;
  m.m[2][1] = -1.5;
  return m;
}

// ---------------------------------------------------------------------------------------
// Exact reproductions

TEST(WarpExact, IdentityAndWholePixelShiftsReproduceThePicture) {
  const Picture in = noisePicture(24, 17, 5);
  struct Row {
    double tx, ty;
  } const rows[] = {{0, 0}, {3, 0}, {-2, 5}, {7, -4}};
  for (const Row& row : rows)
    for (WarpFilter filter : kFilters) {
      const Picture out = warped(in, in.w, in.h, translation(row.tx, row.ty), filter, kWarpWrap);
      int bad = 0;
      for (int j = 0; j < in.h; j++)
        for (int i = 0; i < in.w; i++) {
          const int si = ((i - static_cast<int>(row.tx)) % in.w + in.w) % in.w;
          const int sj = ((j - static_cast<int>(row.ty)) % in.h + in.h) % in.h;
          bad += memcmp(out.at(i, j), in.at(si, sj), 4) != 0;
        }
      EXPECT_EQ(bad, 0) << "filter " << filter << " shift " << row.tx << "," << row.ty;
    }
}

TEST(WarpExact, QuarterTurnsMoveEveryPixelWhole) {
  // A quarter turn of a square picture maps pixel centres onto pixel centres, so every
  // filter gives the turned picture exactly; odd and even sides both.
  for (int side : {16, 15}) {
    const Picture in = noisePicture(side, side, 9);
    Mat3 r;
    r.rotate90();
    for (WarpFilter filter : kFilters) {
      const Picture out = warped(in, side, side, r, filter);
      int bad = 0;
      for (int j = 0; j < side; j++)
        for (int i = 0; i < side; i++)  // counter-clockwise: (x, y) -> (-y, x)
          bad += memcmp(out.at(side - 1 - j, i), in.at(i, j), 4) != 0;
      EXPECT_EQ(bad, 0) << "filter " << filter << " side " << side;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Geometry and weights

TEST(WarpGeometry, NearestPicksLieWithinHalfADiagonalOfTheExactPreimage) {
  // Each source pixel carries its own coordinates, so the pick can be read back.
  const int w = 200, h = 150;
  Picture in(w, h);
  for (int j = 0; j < h; j++)
    for (int i = 0; i < w; i++) {
      unsigned char* p = in.at(i, j);
      p[0] = static_cast<unsigned char>(i);
      p[1] = static_cast<unsigned char>(j);
      p[2] = 0;
      p[3] = 255;
    }
  Mat3 rotScale, vorn;
  rotScale.rotate(0.7853981633974483);
  Mat3 s;
  s.scale(0.5, 0.75);
  vorn.mul(s, rotScale);
  for (const Mat3& f : {rotScale, vorn, perspective()}) {
    long double hinv[3][3];
    inverseLong(f, hinv);
    const Picture out = warped(in, w, h, f, kWarpNearest, kWarpTransparent, 7);
    double worst = 0.0;
    for (int j = 0; j < h; j++)
      for (int i = 0; i < w; i++) {
        const long double x = i + 0.5L - w / 2.0L, y = j + 0.5L - h / 2.0L;
        const long double X = hinv[0][0] * x + hinv[0][1] * y + hinv[0][2];
        const long double Y = hinv[1][0] * x + hinv[1][1] * y + hinv[1][2];
        const long double Z = hinv[2][0] * x + hinv[2][1] * y + hinv[2][2];
        const long double sx = X / Z + w / 2.0L, sy = Y / Z + h / 2.0L;
        const unsigned char* p = out.at(i, j);
        const bool inside = sx >= 0 && sx < w && sy >= 0 && sy < h;
        if (!inside) continue;
        ASSERT_NE(p[2], 7) << "an inside preimage was left untouched at " << i << "," << j;
        const double dx = static_cast<double>(sx - (p[0] + 0.5L));
        const double dy = static_cast<double>(sy - (p[1] + 0.5L));
        worst = std::fmax(worst, std::sqrt(dx * dx + dy * dy));
      }
    EXPECT_LE(worst, std::sqrt(0.5) + 1e-9);
  }
}

TEST(WarpGeometry, EveryFilterKeepsAConstantPictureConstant) {
  // The weights of every filter sum to one, for any position and footprint.
  Picture in(40, 30);
  for (size_t k = 0; k + 4 <= in.px.size(); k += 4) {
    in.px[k] = 201;
    in.px[k + 1] = 3;
    in.px[k + 2] = 128;
    in.px[k + 3] = 255;
  }
  Mat3 shrink;
  shrink.scale(0.13, 0.4);
  Mat3 grow;
  grow.scale(5.3, 2.1);
  Mat3 turn;
  turn.rotate(0.41);
  for (const Mat3& f : {shrink, grow, turn, perspective()})
    for (WarpFilter filter : kFilters) {
      const Picture out = warped(in, 37, 23, f, filter, kWarpReplicate);
      int bad = 0;
      for (size_t k = 0; k + 4 <= out.px.size(); k += 4) bad += memcmp(&out.px[k], &in.px[0], 4) != 0;
      EXPECT_EQ(bad, 0) << "filter " << filter;
    }
}

TEST(WarpGeometry, WarpAndInverseWarpOfASmoothPictureComeBack) {
  // Away from the border, a smooth picture survives a turn and its inverse within a bound
  // that reflects each filter's accuracy.
  const int side = 96;
  const Picture in = smoothPicture(side, side);
  Mat3 f;
  f.rotate(0.5);
  f.m[0][0] *= 1.2;
  f.m[1][0] *= 1.2;
  long double hl[3][3];
  inverseLong(f, hl);
  Mat3 back;
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) back.m[c][r] = static_cast<double>(hl[r][c]);
  struct Row {
    WarpFilter filter;
    double maxError;  // in levels of 255, over the middle half
  } const rows[] = {
      {kWarpNearest, 24}, {kWarpBilinear, 3}, {kWarpBicubic, 2}, {kWarpLanczos, 2}, {kWarpAntialias, 3}};
  for (const Row& row : rows) {
    const Picture there = warped(in, side, side, f, row.filter, kWarpReflect);
    const Picture again = warped(there, side, side, back, row.filter, kWarpReflect);
    int worst = 0;
    for (int j = side / 4; j < 3 * side / 4; j++)
      for (int i = side / 4; i < 3 * side / 4; i++)
        for (int c = 0; c < 4; c++) worst = std::max(worst, std::abs(again.at(i, j)[c] - in.at(i, j)[c]));
    EXPECT_LE(worst, row.maxError) << "filter " << row.filter;
  }
}

TEST(WarpGeometry, AntialiasGreysOutDetailBeyondTheNewNyquistLimit) {
  // A one-pixel checkerboard halved: every output pixel's footprint covers two cells of each
  // colour, so the truth is mid-grey; point samplers alias it into full-contrast patterns.
  const int side = 64;
  Picture in(side, side);
  for (int j = 0; j < side; j++)
    for (int i = 0; i < side; i++) {
      unsigned char* p = in.at(i, j);
      p[0] = p[1] = p[2] = ((i + j) & 1) ? 255 : 0;
      p[3] = 255;
    }
  Mat3 half;
  half.scale(0.5, 0.5);
  Mat3 halfTurned;
  Mat3 r;
  r.rotate(0.3);
  halfTurned.mul(half, r);
  for (const Mat3& f : {half, halfTurned}) {
    const Picture aa = warped(in, 32, 32, f, kWarpAntialias, kWarpReflect);
    const Picture point = warped(in, 32, 32, f, kWarpNearest, kWarpReflect);
    EXPECT_LT(rmsFromGrey(aa, 4), 3.0);
    EXPECT_GT(rmsFromGrey(point, 4), 60.0);  // the fault the filter exists to mend
  }
}

TEST(WarpGeometry, AntialiasLeavesAsLittleOfAZonePlateOnATurnedShrinkAsOnTheUnturnedOne) {
  // A zone plate cos(pi r^2 / n) (at the source's Nyquist limit on the inscribed circle), each
  // pixel the average of 4 x 4 samples, shrunk by 0.5 x 0.75 and by that shrink turned by 45
  // degrees. The plate is round, so both warps give each destination pixel the same frequency
  // J^T g; what the filter leaves where that frequency is at least 1.13 times the destination's
  // Nyquist limit (the count of bench/warp_quality) must not depend on the turn. A kernel
  // whose factors lie along the source's axes leaves 56 % more on the turned shrink here
  // (12.4 against 7.9).
  const int n = 128;
  Picture plate(n, n);
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) {
      double sum = 0.0;
      for (int b = 0; b < 4; b++)
        for (int a = 0; a < 4; a++) {
          const double dx = i + (a + 0.5) / 4 - 0.5 * n, dy = j + (b + 0.5) / 4 - 0.5 * n;
          sum += 127.5 + 127.5 * std::cos(3.141592653589793 / n * (dx * dx + dy * dy));
        }
      unsigned char* p = plate.at(i, j);
      p[0] = p[1] = p[2] = static_cast<unsigned char>(std::lround(sum / 16));
      p[3] = 255;
    }
  Mat3 shrink, turn, turned;
  shrink.scale(0.5, 0.75);
  turn.rotate(0.7853981633974483);
  turned.mul(shrink, turn);
  double left[2];
  for (int w = 0; w < 2; w++) {
    const Mat3& f = w == 0 ? shrink : turned;
    const Picture out = warped(plate, n, n, f, kWarpAntialias, kWarpReplicate);
    long double h[3][3];
    inverseLong(f, h);
    double sum = 0.0;
    long count = 0;
    for (int j = 0; j < n; j++)
      for (int i = 0; i < n; i++) {
        const double x = i + 0.5 - 0.5 * n, y = j + 0.5 - 0.5 * n;
        const double gx = static_cast<double>(h[0][0] * x + h[0][1] * y) / n;
        const double gy = static_cast<double>(h[1][0] * x + h[1][1] * y) / n;
        const double fx = static_cast<double>(h[0][0] * gx + h[1][0] * gy);
        const double fy = static_cast<double>(h[0][1] * gx + h[1][1] * gy);
        if (gx * gx + gy * gy >= 0.45 * 0.45 || (std::fabs(fx) <= 0.565 && std::fabs(fy) <= 0.565)) continue;
        const double d = out.at(i, j)[0] - 127.5;
        sum += d * d;
        count++;
      }
    ASSERT_GT(count, 500);
    left[w] = std::sqrt(sum / static_cast<double>(count));
  }
  EXPECT_LT(left[0], 11.0);
  EXPECT_LT(left[1], 11.0);
  EXPECT_NEAR(left[1], left[0], 0.1 * left[0]);
}

// ---------------------------------------------------------------------------------------
// Edge rules on a 4 x 4 picture

TEST(WarpEdges, EachRuleFillsTheSurroundAsDocumented) {
  // Source columns hold 10, 20, 30, 40 in red and rows 1 .. 4 in green; the destination is
  // 12 x 4 with the identity, so its columns see source columns -4 .. 7.
  Picture in(4, 4);
  for (int j = 0; j < 4; j++)
    for (int i = 0; i < 4; i++) {
      unsigned char* p = in.at(i, j);
      p[0] = static_cast<unsigned char>(10 * (i + 1));
      p[1] = static_cast<unsigned char>(j + 1);
      p[2] = 0;
      p[3] = 255;
    }
  const int B = -1, K = -2;  // the border colour, the kept destination value
  struct Row {
    WarpEdge edge;
    int columns[12];  // source column + 1 per destination column, or B, K
  } const rows[] = {
      {kWarpConstant, {B, B, B, B, 1, 2, 3, 4, B, B, B, B}},
      {kWarpReplicate, {1, 1, 1, 1, 1, 2, 3, 4, 4, 4, 4, 4}},
      {kWarpReflect, {4, 3, 2, 1, 1, 2, 3, 4, 4, 3, 2, 1}},
      {kWarpWrap, {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}},
      {kWarpTransparent, {K, K, K, K, 1, 2, 3, 4, K, K, K, K}},
  };
  Mat3 id;
  id.identity();
  for (const Row& row : rows)
    for (WarpFilter filter : kFilters) {
      Picture out(12, 4, 77);
      WarpOptions o;
      o.filter = filter;
      o.edge = row.edge;
      const unsigned char border[4] = {5, 6, 7, 8};
      memcpy(o.border, border, 4);
      ASSERT_EQ(warpPicture(in.data(), 4, 4, out.data(), 12, 4, id, o), kWarpOk);
      for (int j = 0; j < 4; j++)
        for (int i = 0; i < 12; i++) {
          const unsigned char* p = out.at(i, j);
          const int c = row.columns[i];
          std::string want = c == B   ? "5,6,7,8"
                             : c == K ? "77,77,77,77"
                                      : std::to_string(10 * c) + "," + std::to_string(j + 1) + ",0,255";
          EXPECT_EQ(rgba(p), want) << "edge " << row.edge << " filter " << filter << " at " << i << "," << j;
        }
    }
}

TEST(WarpEdges, TapsOutsideAreWeightedByTheRule) {
  // Half a pixel to the right, bilinear: the first destination column mixes source column 0
  // with what lies left of it, 50 / 50.
  Picture in(4, 4);
  for (int j = 0; j < 4; j++)
    for (int i = 0; i < 4; i++) {
      unsigned char* p = in.at(i, j);
      p[0] = static_cast<unsigned char>(40 * (i + 1));  // 40 80 120 160
      p[1] = p[2] = 0;
      p[3] = 255;
    }
  struct Row {
    WarpEdge edge;
    int first, last;  // red of destination columns 0 and 3
  } const rows[] = {
      {kWarpConstant, 20, 140},  // (0 + 40) / 2, (120 + 160) / 2
      {kWarpReplicate, 40, 140},   {kWarpReflect, 40, 140}, {kWarpWrap, 100, 140},  // (160 + 40) / 2
      {kWarpTransparent, 40, 140},  // inside preimages take replicated taps
  };
  for (const Row& row : rows) {
    Picture out(4, 4, 0);
    WarpOptions o;
    o.filter = kWarpBilinear;
    o.edge = row.edge;
    ASSERT_EQ(warpPicture(in.data(), 4, 4, out.data(), 4, 4, translation(0.5, 0), o), kWarpOk);
    EXPECT_EQ(out.at(0, 1)[0], row.first) << "edge " << row.edge;
    EXPECT_EQ(out.at(3, 1)[0], row.last) << "edge " << row.edge;
    // Alpha is filtered like the colours: the constant border's alpha 255 keeps it opaque.
    EXPECT_EQ(out.at(0, 1)[3], 255) << "edge " << row.edge;
  }
}

TEST(WarpEdges, PixelsBeyondTheHorizonTakeTheBorderOrAreKept) {
  // A perspective strong enough that the top of the destination lies beyond the line at
  // infinity of the inverse map.
  const Picture in = noisePicture(16, 16, 3);
  Mat3 f;
  f.identity();
  f.m[1][2] = 0.2;  // w = 0.2 y + 1
  long double h[3][3];
  inverseLong(f, h);
  for (WarpEdge edge : kEdges) {
    Picture out = warped(in, 16, 16, f, kWarpBilinear, edge, 9);
    for (int j = 0; j < 16; j++) {
      const long double y = j + 0.5L - 8;
      const long double z = h[2][1] * y + h[2][2];
      if (z > 0) continue;
      for (int i = 0; i < 16; i++)
        EXPECT_EQ(rgba(out.at(i, j)), edge == kWarpTransparent ? "9,9,9,9" : "0,0,0,255") << "edge " << edge;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Kernels, aliasing, sizes and errors

TEST(WarpKernels, EveryFlavourGivesThePlainLoopsBits) {
  const Picture in = noisePicture(53, 47, 11);
  Mat3 shrink;
  shrink.scale(0.3, 0.6);
  Mat3 turn;
  turn.rotate(2.2);
  Mat3 grow;  // most groups of pixels inside, their taps on the source's last rows and columns
  grow.scale(1.9, 1.3);
  // Part of the destination lies behind the line at infinity; the rest runs out to the edges.
  Mat3 horizon = perspective();
  horizon.m[1][2] = 0.06;
  // A turned shrink alike on both axes: the antialiasing footprint lies along the source's
  // axes, so its weights come from one lookup per column and per row.
  Mat3 even, turnedShrink;
  even.scale(0.7, 0.7);
  turnedShrink.mul(even, turn);
  // A strong turned perspective shrink: antialiasing footprints of more than eight rows and
  // columns, turned from pixel to pixel, both well inside the source and across its edges.
  Mat3 distant, far;
  distant.scale(0.22, 0.3);
  far.mul(distant, perspective());
  far.m[1][2] = 0.004;
  // A turned shrink nearly alike on both axes: footprints between round and turned, whose
  // weights blend two kernels.
  Mat3 nearlyEven, nearlyRound;
  nearlyEven.scale(0.7, 0.72);
  nearlyRound.mul(nearlyEven, turn);
  const std::string initial = warpKernels();
  // Preimages on pixel edges and centres test the floors and the tie rule.
  for (const Mat3& f :
       {shrink, turn, turnedShrink, nearlyRound, grow, horizon, translation(0.5, -0.5), perspective(), far})
    for (WarpFilter filter : kFilters)
      for (WarpEdge edge : kEdges) expectKernelsGivePlainBytes(in, 61, 39, f, filter, edge);
  ASSERT_TRUE(warpUseKernels(initial.c_str()));
  EXPECT_FALSE(warpUseKernels("fastest"));
  EXPECT_FALSE(warpUseKernels(nullptr));
}

// The destinations are just large enough for each filter to be worth seven threads, the
// sources small; the forms are a turned shrink, a perspective running behind the line at
// infinity and a magnification. Every thread count gives the one thread's bytes, under the
// widest kernels and the plain loop.
TEST(WarpThreads, EveryThreadCountGivesTheSameBytes) {
  const Picture in = noisePicture(97, 83, 21);
  Mat3 turn, shrink, turnedShrink, grow;
  turn.rotate(0.9);
  shrink.scale(0.45, 0.6);
  turnedShrink.mul(shrink, turn);
  grow.scale(5.5, 4.25);
  Mat3 horizon = perspective();
  horizon.m[0][0] *= 5.0;
  horizon.m[1][1] *= 5.0;
  horizon.m[1][2] = 0.004;
  const std::string initial = warpKernels();
  for (const char* kernels : {initial.c_str(), "reference"}) {
    ASSERT_TRUE(warpUseKernels(kernels));
    for (WarpFilter filter : kFilters) {
      // Enough work for eight threads by warp.cpp's estimate of each filter's time per pixel.
      const bool plain = strcmp(kernels, "reference") == 0;
      const int kernelSides[] = {1300, 830, 460, 215, 125}, plainSides[] = {460, 210, 150, 80, 95};
      const int side = (plain ? plainSides : kernelSides)[filter];
      for (const Mat3& f : {turnedShrink, horizon, grow})
        for (WarpEdge edge : kEdges) {
          if (plain && edge != kWarpReflect && edge != kWarpTransparent) continue;  // the plain loop is slow
          WarpOptions o;
          o.filter = filter;
          o.edge = edge;
          o.threads = 1;
          Picture one(side, side - 7, 3);
          ASSERT_EQ(warpPicture(in.data(), in.w, in.h, one.data(), one.w, one.h, f, o), kWarpOk);
          for (int threads : {2, 3, 7, 0}) {
            Picture many(side, side - 7, 3);
            o.threads = threads;
            ASSERT_EQ(warpPicture(in.data(), in.w, in.h, many.data(), many.w, many.h, f, o), kWarpOk);
            EXPECT_TRUE(many.px == one.px)
                << kernels << ", " << threads << " threads, filter " << filter << ", edge " << edge;
          }
        }
    }
  }
  ASSERT_TRUE(warpUseKernels(initial.c_str()));
}

// A map warp (here a turned magnification, with a band of pixels without a preimage) on every
// thread count gives the one thread's bytes, in floats and in doubles.
TEST(WarpThreads, MapWarpsGiveTheSameBytesOnEveryThreadCount) {
  const Picture in = noisePicture(61, 53, 17);
  // Enough work for eight threads by warp.cpp's estimate of the plain loop's time per pixel.
  const int sides[] = {460, 210, 150, 80, 95};
  for (WarpFilter filter : kFilters) {
    const int w = sides[filter], h = sides[filter] - 5;
    std::vector<double> map(static_cast<size_t>(w) * h * 2);
    for (int j = 0; j < h; j++)
      for (int i = 0; i < w; i++) {
        double* q = &map[(static_cast<size_t>(j) * w + i) * 2];
        const double x = (i + 0.5) * 61.0 / w, y = (j + 0.5) * 53.0 / h;
        q[0] = j % 20 == 7 ? std::nan("") : 0.8 * x + 0.3 * y - 4.0;
        q[1] = -0.3 * x + 0.8 * y + 6.5;
      }
    const std::vector<float> mapFloat(map.begin(), map.end());
    for (WarpEdge edge : kEdges) {
      WarpOptions o;
      o.filter = filter;
      o.edge = edge;
      o.threads = 1;
      Picture one(w, h, 3), oneFloat(w, h, 3);
      ASSERT_EQ(warpMapDouble(in.data(), in.w, in.h, one.data(), w, h, map.data(), o), kWarpOk);
      ASSERT_EQ(warpMap(in.data(), in.w, in.h, oneFloat.data(), w, h, mapFloat.data(), o), kWarpOk);
      for (int threads : {2, 3, 7, 0}) {
        Picture many(w, h, 3), manyFloat(w, h, 3);
        o.threads = threads;
        ASSERT_EQ(warpMapDouble(in.data(), in.w, in.h, many.data(), w, h, map.data(), o), kWarpOk);
        ASSERT_EQ(warpMap(in.data(), in.w, in.h, manyFloat.data(), w, h, mapFloat.data(), o), kWarpOk);
        EXPECT_TRUE(many.px == one.px) << threads << " threads, filter " << filter << ", edge " << edge;
        EXPECT_TRUE(manyFloat.px == oneFloat.px)
            << threads << " threads, filter " << filter << ", edge " << edge;
      }
    }
  }
  WarpOptions bad;
  bad.threads = -2;
  Picture out(4, 4, 3);
  const double map[32] = {};
  EXPECT_EQ(warpMapDouble(in.data(), in.w, in.h, out.data(), 4, 4, map, bad), kWarpBadArgument);
}

// A mesh warp (a grid of 4 x 3 cells, its inner vertices moved, reaching past the source and
// leaving part of the destination uncovered) on every thread count gives the one thread's
// bytes.
TEST(WarpThreads, MeshWarpsGiveTheSameBytesOnEveryThreadCount) {
  const Picture in = noisePicture(61, 53, 23);
  const int cols = 4, rows = 3;
  // Enough work for eight threads by warp.cpp's estimate of the plain loop's time per pixel.
  const int sides[] = {460, 210, 150, 80, 95};
  for (WarpFilter filter : kFilters) {
    const int w = sides[filter], h = sides[filter] - 5;
    std::vector<double> source, destination;
    for (int r = 0; r <= rows; r++)
      for (int c = 0; c <= cols; c++) {
        const bool inner = r > 0 && r < rows && c > 0 && c < cols;
        source.push_back(-3.0 + 67.0 * c / cols + (inner ? 2.5 * ((r + c) % 2) : 0.0));
        source.push_back(-2.0 + 57.0 * r / rows);
        destination.push_back(0.9 * w * c / cols + (inner ? 0.05 * w * (r % 2) : 0.0));
        destination.push_back(0.95 * h * r / rows + 0.02 * h * c);
      }
    for (WarpEdge edge : kEdges) {
      WarpOptions o;
      o.filter = filter;
      o.edge = edge;
      o.threads = 1;
      Picture one(w, h, 3);
      ASSERT_EQ(
          warpGrid(in.data(), in.w, in.h, one.data(), w, h, cols, rows, source.data(), destination.data(), o),
          kWarpOk);
      long long covered = 0;  // pixels given a sample (noise: alpha neither the border's nor the fill's)
      for (size_t k = 0; k + 4 <= one.px.size(); k += 4)
        covered += one.px[k + 3] != 255 && one.px[k + 3] != 3;
      ASSERT_GT(covered, static_cast<long long>(w) * h / 2) << "filter " << filter << ", edge " << edge;
      for (int threads : {2, 3, 7, 0}) {
        Picture many(w, h, 3);
        o.threads = threads;
        ASSERT_EQ(warpGrid(in.data(), in.w, in.h, many.data(), w, h, cols, rows, source.data(),
                           destination.data(), o),
                  kWarpOk);
        EXPECT_TRUE(many.px == one.px) << threads << " threads, filter " << filter << ", edge " << edge;
      }
    }
  }
}

// Warps from several threads of the caller at once, each on all cores, give their own bytes.
TEST(WarpThreads, WarpsAtOnceFromSeveralThreads) {
  const Picture in = noisePicture(64, 64, 8);
  Mat3 f;
  f.rotate(0.4);
  f.m[0][0] *= 6.0;
  f.m[1][1] *= 6.0;
  const Picture expected = warped(in, 400, 300, f, kWarpBicubic, kWarpWrap);
  std::vector<Picture> outs(4, Picture(400, 300));
  std::vector<std::thread> callers;
  for (Picture& out : outs)
    callers.emplace_back([&in, &f, &out] {
      WarpOptions o;
      o.filter = kWarpBicubic;
      o.edge = kWarpWrap;
      warpPicture(in.data(), in.w, in.h, out.data(), out.w, out.h, f, o);
    });
  for (std::thread& t : callers) t.join();
  for (const Picture& out : outs) EXPECT_TRUE(out.px == expected.px);
}

TEST(WarpAliasing, TheDestinationMayBeTheSource) {
  const Picture in = noisePicture(30, 20, 4);
  Mat3 f;
  f.rotate(0.2);
  for (WarpFilter filter : kFilters)
    for (WarpEdge edge : {kWarpConstant, kWarpTransparent}) {
      const Picture expected = warped(in, 30, 20, f, filter, edge, 0);
      Picture same = in;
      WarpOptions o;
      o.filter = filter;
      o.edge = edge;
      ASSERT_EQ(warpPicture(same.data(), 30, 20, same.data(), 30, 20, f, o), kWarpOk);
      // Transparent keeps what the destination held: here the source itself.
      Picture kept = in;
      if (edge == kWarpTransparent) {
        ASSERT_EQ(warpPicture(in.data(), 30, 20, kept.data(), 30, 20, f, o), kWarpOk);
        EXPECT_TRUE(same.px == kept.px) << "filter " << filter;
      } else {
        EXPECT_TRUE(same.px == expected.px) << "filter " << filter;
      }
    }
}

TEST(WarpSizes, EmptyPicturesAndOtherCanvasSizes) {
  Mat3 id;
  id.identity();
  const Picture in = noisePicture(8, 6, 2);
  // An empty source leaves the border everywhere; an empty destination writes nothing.
  const Picture none(0, 0);
  const Picture out = warped(none, 5, 3, id, kWarpBicubic, kWarpReplicate, 1);
  for (size_t k = 0; k + 4 <= out.px.size(); k += 4) EXPECT_EQ(rgba(&out.px[k]), "0,0,0,255");
  Picture empty(0, 0);
  WarpOptions o;
  EXPECT_EQ(warpPicture(in.data(), 8, 6, empty.data(), 0, 0, id, o), kWarpOk);
  // A larger canvas is centred on the same origin: the picture sits in its middle.
  const Picture big = warped(in, 12, 10, id, kWarpNearest);
  for (int j = 0; j < 6; j++)
    for (int i = 0; i < 8; i++) EXPECT_EQ(rgba(big.at(i + 2, j + 2)), rgba(in.at(i, j)));
  EXPECT_EQ(rgba(big.at(1, 1)), "0,0,0,255");
}

TEST(WarpSizes, PicturesBeyondTheCachesKeepEveryPixel) {
  // More than 32 MiB of source and destination: nearest and bilinear then ask for each tile
  // row's source lines ahead of reading them (and under AVX2 write the destination's rows
  // that start at a 16-byte boundary by streaming stores), which changes no pixel at any tile
  // or band.
  const Picture in = noisePicture(3001, 2803, 9);
  // A whole-pixel shift: each pixel is the source's, or the border colour outside it.
  for (WarpFilter filter : {kWarpNearest, kWarpBilinear}) {
    const Picture out = warped(in, in.w, in.h, translation(-5, 3), filter);
    const unsigned char border[4] = {0, 0, 0, 255};
    int bad = 0;
    for (int j = 0; j < in.h; j++)
      for (int i = 0; i < in.w; i++) {
        const int si = i + 5, sj = j - 3;
        const bool inside = si < in.w && sj >= 0;
        bad += memcmp(out.at(i, j), inside ? in.at(si, sj) : border, 4) != 0;
      }
    EXPECT_EQ(bad, 0) << "filter " << filter;
  }
  // A turned perspective shrink onto a small destination: its rows run out past the
  // source's edges and, at the top, behind the line at infinity. Each kernel as the plain
  // loop.
  Mat3 small, far;
  small.scale(0.1, 0.1);
  far.mul(small, perspective());
  far.m[1][2] = 0.006;
  const std::string initial = warpKernels();
  for (WarpFilter filter : {kWarpNearest, kWarpBilinear})
    for (WarpEdge edge : {kWarpConstant, kWarpReflect, kWarpTransparent})
      expectKernelsGivePlainBytes(in, 333, 301, far, filter, edge);
  ASSERT_TRUE(warpUseKernels(initial.c_str()));
}

TEST(WarpErrors, BadArgumentsAndSingularWarpsLeaveTheDestinationAlone) {
  const Picture in = noisePicture(4, 4, 1);
  Mat3 id;
  id.identity();
  Mat3 singular;
  singular.scale(1.0, 0.0);
  Mat3 nan = id;
  nan.m[1][0] = std::nan("");
  Mat3 tiny;
  tiny.scale(1e-200, 1e-200);  // det 1e-400 is 0 in doubles
  // Rows (0.1, 0.3) and 0.1 times them: det is -4.3e-19 in doubles, within its rounding of 0.
  Mat3 rounding;
  rounding.identity();
  rounding.m[0][0] = 0.1;
  rounding.m[1][0] = 0.3;
  rounding.m[0][1] = 0.1 * 0.1;
  rounding.m[1][1] = 0.3 * 0.1;
  // Stray values as a C caller could store them (a cast to the enum would not be valid C++).
  WarpOptions badFilter;
  const int five = 5, minusOne = -1;
  memcpy(&badFilter.filter, &five, sizeof five);
  WarpOptions badEdge;
  memcpy(&badEdge.edge, &minusOne, sizeof minusOne);
  WarpOptions badThreads;
  badThreads.threads = -1;
  const WarpOptions ok;
  Picture out(4, 4, 42);
  struct Row {
    const char* what;
    const unsigned char* src;
    unsigned char* dst;
    int sw, dw;
    const Mat3* f;
    const WarpOptions* o;
    int code;
  } const rows[] = {
      {"null source", nullptr, out.data(), 4, 4, &id, &ok, kWarpBadArgument},
      {"null destination", in.data(), nullptr, 4, 4, &id, &ok, kWarpBadArgument},
      {"negative source width", in.data(), out.data(), -1, 4, &id, &ok, kWarpBadArgument},
      {"negative destination width", in.data(), out.data(), 4, -4, &id, &ok, kWarpBadArgument},
      {"unknown filter", in.data(), out.data(), 4, 4, &id, &badFilter, kWarpBadArgument},
      {"unknown edge", in.data(), out.data(), 4, 4, &id, &badEdge, kWarpBadArgument},
      {"threads below 0", in.data(), out.data(), 4, 4, &id, &badThreads, kWarpBadArgument},
      {"not a number", in.data(), out.data(), 4, 4, &nan, &ok, kWarpBadArgument},
      {"singular", in.data(), out.data(), 4, 4, &singular, &ok, kWarpSingular},
      {"determinant below the doubles", in.data(), out.data(), 4, 4, &tiny, &ok, kWarpSingular},
      {"singular but for rounding", in.data(), out.data(), 4, 4, &rounding, &ok, kWarpSingular},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(warpPicture(row.src, row.sw, 4, row.dst, row.dw, 4, *row.f, *row.o), row.code) << row.what;
    for (unsigned char b : out.px) ASSERT_EQ(b, 42) << row.what;
  }
}

TEST(WarpBounds, BoxOfTheWarpedRectangle) {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  Mat3 r;
  r.rotate(0.7853981633974483);
  ASSERT_TRUE(warpBounds(r, 1024, 1024, &x0, &y0, &x1, &y1));
  EXPECT_NEAR(x1, 512 * std::sqrt(2.0), 1e-9);
  EXPECT_NEAR(x0, -512 * std::sqrt(2.0), 1e-9);
  EXPECT_NEAR(y1 - y0, 1024 * std::sqrt(2.0), 1e-9);
  // A shift moves the box; a non-square picture keeps its own sides.
  ASSERT_TRUE(warpBounds(translation(10, -3), 20, 8, &x0, &y0, &x1, &y1));
  EXPECT_EQ(x0, 0.0);
  EXPECT_EQ(x1, 20.0);
  EXPECT_EQ(y0, -7.0);
  EXPECT_EQ(y1, 1.0);
  // Perspective: the box of the four mapped corners.
  Mat3 p;
  p.identity();
  p.m[0][2] = 0.01;  // w = 0.01 x + 1
  ASSERT_TRUE(warpBounds(p, 20, 20, &x0, &y0, &x1, &y1));
  EXPECT_DOUBLE_EQ(x1, 10 / 1.1);
  EXPECT_DOUBLE_EQ(x0, -10 / 0.9);
  EXPECT_DOUBLE_EQ(y1, 10 / 0.9);
  // Crossing the line at infinity: false, the outputs untouched.
  p.m[0][2] = 0.2;  // w = 0 at x = -5
  x0 = y0 = x1 = y1 = 123;
  EXPECT_FALSE(warpBounds(p, 20, 20, &x0, &y0, &x1, &y1));
  EXPECT_EQ(x0 + y0 + x1 + y1, 4 * 123.0);
}

}  // namespace
