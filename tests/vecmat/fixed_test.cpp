// Vec2, Vec3 and Mat3: construction, the viewer's operations and printing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "capture.h"
#include "same_bits.h"
#include "vornvecmat.h"

namespace {

// Storage is m[column][row], so the indices swap: r[0][2], the top right element, lands in
// m[2][0].
Mat3 fromRows(const double (&r)[3][3]) {
  Mat3 a;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) a.m[j][i] = r[i][j];
  return a;
}

// The values run from 1.5 (i = 0, j = 2) to 9.5 (i = 2, j = 0), all different and none 0 or 1, so
// an element that an operation fails to write stands out.
Mat3 garbage() {
  Mat3 a;
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++) a.m[j][i] = 7.5 + i - 3 * j;
  return a;
}

TEST(Mat3, DefaultConstructionIsAllZero) {
  EXPECT_TRUE(sameBits(Vec2(), Vec2{}));
  Vec2 v2;
  Vec3 v3;
  Mat3 m3;
  for (double x : v2.row) EXPECT_EQ(x, 0.0);
  for (double x : v3.row) EXPECT_EQ(x, 0.0);
  // EXPECT_EQ would accept -0.0 as 0.0, hence the separate sign check.
  for (auto& col : m3.m)
    for (double x : col) EXPECT_TRUE(x == 0.0 && !std::signbit(x));
}

TEST(Mat3, IdentityAndScaleOverwriteEverything) {
  Mat3 a = garbage();
  a.identity();
  EXPECT_TRUE(sameBits(a, fromRows({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}})));
  a = garbage();
  a.scale(0.5, 0.75);
  EXPECT_TRUE(sameBits(a, fromRows({{0.5, 0, 0}, {0, 0.75, 0}, {0, 0, 1}})));
}

TEST(Mat3, RotateKeepsTheSignOfTheNegatedSine) {
  Mat3 a = garbage();
  a.rotate(0.0);
  // Row 0, column 1 holds -sin(0), which is -0.0; a plain == could not tell it from 0.0.
  EXPECT_TRUE(sameBits(a, fromRows({{1, -0.0, 0}, {0, 1, 0}, {0, 0, 1}})));
  EXPECT_TRUE(std::signbit(a.m[1][0]));

  a.rotate(M_PI / 2);
  EXPECT_EQ(a.m[0][0], cos(M_PI / 2));  // about 6.1e-17, not 0
  EXPECT_NE(a.m[0][0], 0.0);
  EXPECT_EQ(a.m[1][0], -1.0);
  EXPECT_EQ(a.m[0][1], 1.0);

  // With p = (1, 0, 1) the product is the first column plus the third, (cos, sin, 1), and the zero
  // and one factors add no rounding, so exact comparison holds.
  Vec3 p;
  p.row[0] = 1;
  p.row[2] = 1;
  a.rotate(M_PI / 4);
  p.mul(a, p);
  EXPECT_EQ(p.row[0], cos(M_PI / 4));
  EXPECT_EQ(p.row[1], sin(M_PI / 4));
  EXPECT_EQ(p.row[2], 1.0);
}

TEST(Mat3, MulIsRowTimesColumnAndSafeWhenAliased) {
  const Mat3 A = fromRows({{1, 2, 3}, {4, 5, 6}, {7, 8, 10}});
  const Mat3 B = fromRows({{0.5, -1, 2}, {3, 0.25, -4}, {1e-3, 6, 7}});
  // Terms are added from 0.0 in ascending k, because floating-point sums depend on order and the
  // comparison is bit for bit.
  Mat3 expected;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      double s = 0.0;
      for (int k = 0; k < 3; k++) s = s + A.m[k][i] * B.m[j][k];
      expected.m[j][i] = s;
    }
  Mat3 separate;
  separate.mul(A, B);
  EXPECT_TRUE(sameBits(separate, expected));
  EXPECT_EQ(separate.m[0][0], 1 * 0.5 + 2 * 3 + 3 * 1e-3);

  Mat3 intoA = A;
  intoA.mul(intoA, B);
  EXPECT_TRUE(sameBits(intoA, expected));
  Mat3 intoB = B;
  intoB.mul(A, intoB);
  EXPECT_TRUE(sameBits(intoB, expected));
  Mat3 square = A;
  square.mul(square, square);
  Mat3 squareSeparate;
  squareSeparate.mul(A, A);
  EXPECT_TRUE(sameBits(square, squareSeparate));
}

// Writing row[0] too early would feed -1.5 instead of 1 into the next row, giving -6 - 10 + 3 =
// -13 where -3 is due.
TEST(Vec3, MulByMatrixIsSafeWhenTheDestinationIsTheVector) {
  const Mat3 M = fromRows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  Vec3 v;
  v.row[0] = 1;
  v.row[1] = -2;
  v.row[2] = 0.5;
  Vec3 separate;
  separate.mul(M, v);
  EXPECT_EQ(separate.row[0], 1 - 4 + 1.5);
  EXPECT_EQ(separate.row[1], 4 - 10 + 3.0);
  EXPECT_EQ(separate.row[2], 7 - 16 + 4.5);
  v.mul(M, v);
  EXPECT_TRUE(sameBits(v, separate));
}

// The viewer's warp: identity, times diag(0.5, 0.75, 1), times the rotation by pi/4.
TEST(Mat3, PrintsTheViewersWarpExactly) {
  Mat3 warp;
  Mat3 m;
  m.scale(0.5, 0.75);
  warp.identity();
  warp.mul(warp, m);
  // m can be reused because rotate overwrites every element. Multiplying on the right means a
  // vector is rotated first and scaled afterwards, so row 0 is scaled by 0.5 and row 1 by 0.75:
  // 0.75 * 0.707107 = 0.530330.
  m.rotate(0.7853981633974483);
  warp.mul(warp, m);
  EXPECT_EQ(captureStdout([&] { warp.print(); }),
            "\n-------Mat3---------\n"
            "0.353553\t-0.353553\t0.000000\t\n"
            "0.530330\t0.530330\t0.000000\t\n"
            "0.000000\t0.000000\t1.000000\t\n");
  EXPECT_EQ(captureStdout([&] { warp.print("warp"); }),
            "\n-------Mat3:warp----------\n"
            "0.353553\t-0.353553\t0.000000\t\n"
            "0.530330\t0.530330\t0.000000\t\n"
            "0.000000\t0.000000\t1.000000\t\n");
  // The printed text shows six decimals; the determinant tests the stored values more finely. A
  // rotation has determinant 1, leaving 0.5 * 0.75 = 0.375, compared with a few units of rounding
  // allowed.
  EXPECT_DOUBLE_EQ(warp.m[0][0] * warp.m[1][1] - warp.m[1][0] * warp.m[0][1], 0.375);
}

}  // namespace
