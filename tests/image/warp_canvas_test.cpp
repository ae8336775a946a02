// warpFitCanvas: the canvas that holds a warped picture, and the warp moved onto it; and the
// words of the warp's result codes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "warp.h"

namespace {

Mat3 translation(double tx, double ty) {
  Mat3 t;
  t.identity();
  t.m[2][0] = tx;
  t.m[2][1] = ty;
  return t;
}

// The fitted warp puts the whole picture on the canvas: warping a white picture with
// nearest onto a black canvas leaves white on each of the canvas's four edge lines.
TEST(WarpFitCanvas, HoldsTheWholeWarpedPictureAndNoMore) {
  struct Row {
    const char* name;
    Mat3 warp;
    int sw, sh, w, h;
  };
  Mat3 quarter, eighth, shrink;
  quarter.rotate90();
  eighth.rotate(0.7853981633974483);
  shrink.scale(0.25, 0.5);
  const Row rows[] = {
      {"a quarter turn swaps the sides", quarter, 6, 4, 4, 6},
      {"a shift is undone", translation(7, -3), 6, 4, 6, 4},
      {"an eighth turn of 40 x 40: 40 sqrt 2 = 56.6, rounded up", eighth, 40, 40, 57, 57},
      {"a shrink to a quarter and a half", shrink, 12, 9, 3, 5},
      {"to less than a pixel: 1 x 1", translation(0, 0), 0, 0, 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int w = 0, h = 0;
    Mat3 fitted;
    ASSERT_EQ(warpFitCanvas(row.warp, row.sw, row.sh, &w, &h, &fitted), kWarpOk);
    EXPECT_EQ(w, row.w);
    EXPECT_EQ(h, row.h);
    double x0, y0, x1, y1;
    ASSERT_TRUE(warpBounds(fitted, row.sw, row.sh, &x0, &y0, &x1, &y1));
    EXPECT_NEAR(x0 + x1, 0.0, 1e-9);  // the box is centred on the canvas
    EXPECT_NEAR(y0 + y1, 0.0, 1e-9);
    if (row.sw == 0) continue;
    const std::vector<unsigned char> white(static_cast<size_t>(row.sw) * row.sh * 4, 255);
    std::vector<unsigned char> canvas(static_cast<size_t>(w) * h * 4, 0);
    WarpOptions nearest;
    nearest.filter = kWarpNearest;
    ASSERT_EQ(warpPicture(white.data(), row.sw, row.sh, canvas.data(), w, h, fitted, nearest), kWarpOk);
    auto white_at = [&](int x, int y) { return canvas[(static_cast<size_t>(y) * w + x) * 4] == 255; };
    bool bottom = false, top = false, left = false, right = false;
    for (int x = 0; x < w; x++) bottom |= white_at(x, 0), top |= white_at(x, h - 1);
    for (int y = 0; y < h; y++) left |= white_at(0, y), right |= white_at(w - 1, y);
    EXPECT_TRUE(bottom && top && left && right);
  }
  // The fitted warp may be written over the warp it starts from.
  Mat3 m = translation(7, -3);
  int w = 0, h = 0;
  ASSERT_EQ(warpFitCanvas(m, 6, 4, &w, &h, &m), kWarpOk);
  EXPECT_EQ(m.m[2][0], 0.0);
  EXPECT_EQ(m.m[2][1], 0.0);
}

TEST(WarpFitCanvas, RefusesWhatNoCanvasHoldsAndLeavesTheOutputs) {
  Mat3 horizon, huge;
  horizon.identity();
  horizon.m[0][2] = 0.2;  // w = 0 at x = -5
  huge.scale(1e5, 1e5);
  const struct {
    const char* name;
    Mat3 warp;
    int sw, sh, code;
  } rows[] = {
      {"crosses the line at infinity", horizon, 20, 20, kWarpUnbounded},
      {"more than INT_MAX bytes", huge, 10, 10, kWarpTooLarge},
      {"a negative size", huge, -1, 10, kWarpBadArgument},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    int w = -7, h = -8;
    Mat3 fitted = translation(1, 2);
    EXPECT_EQ(warpFitCanvas(row.warp, row.sw, row.sh, &w, &h, &fitted), row.code);
    EXPECT_EQ(w, -7);
    EXPECT_EQ(h, -8);
    EXPECT_EQ(fitted.m[2][0], 1.0);
  }
}

TEST(WarpResultText, EveryCodeHasItsOwnWords) {
  const int codes[] = {kWarpOk,        kWarpBadArgument, kWarpSingular,
                       kWarpUnbounded, kWarpNoMemory,    kWarpTooLarge};
  for (int a : codes) {
    EXPECT_STRNE(warpResultText(a), warpResultText(1)) << a;
    for (int b : codes) {
      if (a != b) {
        EXPECT_STRNE(warpResultText(a), warpResultText(b)) << a << " " << b;
      }
    }
  }
}

}  // namespace
