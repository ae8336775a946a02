// Mat2, Mat3 and Mat4: printing, the products against the plain loop, transpose, isZero,
// the special transforms, rotations, the 2-D convolutions and the inverse of a Mat3.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "capture.h"
#include "fixed_support.h"

namespace {

TEST(Matrices, PrintFormsAreExact) {
  const Mat2 a = fromRows<Mat2>({{1, 2}, {3, -4}});
  Mat4 id;
  id.identity();
  const char* idRows =
      "1.000000\t0.000000\t0.000000\t0.000000\t\n"
      "0.000000\t1.000000\t0.000000\t0.000000\t\n"
      "0.000000\t0.000000\t1.000000\t0.000000\t\n"
      "0.000000\t0.000000\t0.000000\t1.000000\t\n";
  struct Row {
    const char* name;
    std::function<void()> print;
    std::string expected;
  } rows[] = {
      {"Mat2 untitled", [&] { a.print(); },
       "\n-------Mat2---------\n1.000000\t2.000000\t\n3.000000\t-4.000000\t\n"},
      {"Mat2 titled", [&] { a.print("A"); },
       "\n-------Mat2:A----------\n1.000000\t2.000000\t\n3.000000\t-4.000000\t\n"},
      {"Mat4 untitled", [&] { id.print(); }, std::string("\n----------Mat4------------\n") + idRows},
      {"Mat4 titled", [&] { id.print("I"); }, std::string("\n---------Mat4:I------------\n") + idRows},
  };
  for (const Row& r : rows) EXPECT_EQ(captureStdout(r.print), r.expected) << r.name;
}

// Random elements with exact zeros of both signs mixed in, so that sums of signed zeros
// (0.0 + -0.0 gives 0.0, the sign a shortcut would lose) occur.
class Elements {
 public:
  explicit Elements(unsigned seed) : gen_(seed) {}
  double next() {
    switch (std::uniform_int_distribution<int>(0, 7)(gen_)) {
      case 0:
        return 0.0;
      case 1:
        return -0.0;
      default:
        return std::ldexp(std::uniform_real_distribution<double>(-1, 1)(gen_),
                          std::uniform_int_distribution<int>(-30, 30)(gen_));
    }
  }
  template <typename T>
  T fill() {
    T t;
    double* p = reinterpret_cast<double*>(&t);
    for (size_t k = 0; k < sizeof(T) / sizeof(double); k++) p[k] = next();
    return t;
  }

 private:
  std::mt19937 gen_;
};

template <int N, typename Mat, typename Vec>
void expectProductsMatchThePlainLoop(const char* name, Elements& e) {
  for (int trial = 0; trial < 2000; trial++) {
    const Mat A = e.fill<Mat>(), B = e.fill<Mat>();
    const Vec v = e.fill<Vec>();
    Mat C;
    C.mul(A, B);
    Mat plainC;
    plainC.mulReference(A, B);
    ASSERT_TRUE(sameBits(C, plainC)) << name << " mul, trial " << trial;
    Vec w, plainW;
    w.mul(A, v);
    plainW.mulReference(A, v);
    ASSERT_TRUE(sameBits(w, plainW)) << name << " vector mul, trial " << trial;
  }
  // Every product -0.0: the sum starts at 0.0, so the result is +0.0, never -0.0.
  Mat negative, zero;
  for (int j = 0; j < N; j++)
    for (int i = 0; i < N; i++) negative.m[j][i] = -1.0;
  Mat C = garbage<Mat>();
  C.mul(negative, zero);
  EXPECT_TRUE(sameBits(C, Mat())) << name;
  Vec w = garbage<Vec>();
  w.mul(negative, Vec());
  EXPECT_TRUE(sameBits(w, Vec())) << name;
}

TEST(Matrices, ProductsAreBitIdenticalToThePlainLoop) {
  const unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  Elements e(seed);
  expectProductsMatchThePlainLoop<2, Mat2, Vec2>("Mat2", e);
  expectProductsMatchThePlainLoop<3, Mat3, Vec3>("Mat3", e);
  expectProductsMatchThePlainLoop<4, Mat4, Vec4>("Mat4", e);

  const Mat4 T = fromRows<Mat4>({{1, 0, 0, 2}, {0, 1, 0, 3}, {0, 0, 1, 4}, {0, 0, 0, 1}});
  Mat4 TT;
  TT.mul(T, T);
  EXPECT_TRUE(sameBits(TT, fromRows<Mat4>({{1, 0, 0, 4}, {0, 1, 0, 6}, {0, 0, 1, 8}, {0, 0, 0, 1}})));
}

template <int N, typename Mat>
void expectTransposeSwapsAcrossTheDiagonal(const char* name, Elements& e) {
  const Mat a = e.fill<Mat>();
  Mat t = a;
  t.transpose();
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++)
      EXPECT_TRUE(sameBits(t.m[j][i], a.m[i][j])) << name << " (" << i << ", " << j << ")";
  t.transpose();
  EXPECT_TRUE(sameBits(t, a)) << name;
}

TEST(Matrices, TransposeInPlace) {
  Elements e(1);
  expectTransposeSwapsAcrossTheDiagonal<2, Mat2>("Mat2", e);
  expectTransposeSwapsAcrossTheDiagonal<3, Mat3>("Mat3", e);
  expectTransposeSwapsAcrossTheDiagonal<4, Mat4>("Mat4", e);
}

template <typename Mat>
void expectIsZero(const char* name) {
  Mat a;
  EXPECT_TRUE(a.isZero()) << name << " default";
  a.identity();
  EXPECT_FALSE(a.isZero()) << name << " identity";
  a.zero();
  EXPECT_TRUE(a.isZero()) << name << " zero";
  a.m[0][0] = -0.0;
  EXPECT_TRUE(a.isZero()) << name << " -0.0";
  a.m[1][1] = 1e-300;  // on the diagonal, far from the start of the scan
  EXPECT_FALSE(a.isZero()) << name << " 1e-300";
}

TEST(Matrices, IsZeroAfterConstructionOrZeroNotIdentity) {
  expectIsZero<Mat2>("Mat2");
  expectIsZero<Mat3>("Mat3");
  expectIsZero<Mat4>("Mat4");
}

// Each construction overwrites every element, whatever the matrix held.
TEST(Matrices, SpecialTransformsOverwriteEverything) {
  struct Row2 {
    const char* name;
    std::function<void(Mat2&)> make;
    Mat2 expected;
  } rows2[] = {
      {"Mat2::identity", [](Mat2& a) { a.identity(); }, fromRows<Mat2>({{1, 0}, {0, 1}})},
      {"Mat2::zero", [](Mat2& a) { a.zero(); }, Mat2()},
      {"Mat2::scale(2)", [](Mat2& a) { a.scale(2); }, fromRows<Mat2>({{2, 0}, {0, 1}})},
      {"Mat2::translate(3)", [](Mat2& a) { a.translate(3); }, fromRows<Mat2>({{1, 3}, {0, 1}})},
      {"Mat2::rotate90", [](Mat2& a) { a.rotate90(); }, fromRows<Mat2>({{0, -1}, {1, 0}})},
      {"Mat2::rotate180", [](Mat2& a) { a.rotate180(); }, fromRows<Mat2>({{-1, 0}, {0, -1}})},
      {"Mat2::rotate270", [](Mat2& a) { a.rotate270(); }, fromRows<Mat2>({{0, 1}, {-1, 0}})},
  };
  for (Row2& r : rows2) {
    Mat2 a = garbage<Mat2>();
    r.make(a);
    EXPECT_TRUE(sameBits(a, r.expected)) << r.name;
  }
  struct Row3 {
    const char* name;
    std::function<void(Mat3&)> make;
    Mat3 expected;
  } rows3[] = {
      {"Mat3::rotate90", [](Mat3& a) { a.rotate90(); }, fromRows<Mat3>({{0, -1, 0}, {1, 0, 0}, {0, 0, 1}})},
      {"Mat3::rotate180", [](Mat3& a) { a.rotate180(); },
       fromRows<Mat3>({{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}})},
      {"Mat3::rotate270", [](Mat3& a) { a.rotate270(); }, fromRows<Mat3>({{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}})},
  };
  for (Row3& r : rows3) {
    Mat3 a = garbage<Mat3>();
    r.make(a);
    EXPECT_TRUE(sameBits(a, r.expected)) << r.name;
  }
  Mat4 a = garbage<Mat4>();
  a.translate(1, 2, 3);
  EXPECT_TRUE(sameBits(a, fromRows<Mat4>({{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}, {0, 0, 0, 1}})));
  a = garbage<Mat4>();
  a.identity();
  EXPECT_TRUE(sameBits(a, fromRows<Mat4>({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}})));
}

TEST(Matrices, SpecialTransformsActOnPoints) {
  Mat2 m2;
  Vec2 p;
  m2.translate(3);
  p.mul(m2, vec<Vec2>({5, 1}));
  EXPECT_TRUE(sameBits(p, vec<Vec2>({8, 1})));
  m2.scale(2);
  p.mul(m2, vec<Vec2>({5, 1}));
  EXPECT_TRUE(sameBits(p, vec<Vec2>({10, 1})));

  Mat3 m3;
  Vec3 q;
  m3.rotate90();
  q.mul(m3, vec<Vec3>({1, 0, 1}));
  EXPECT_TRUE(sameBits(q, vec<Vec3>({0, 1, 1})));  // exactly, unlike rotate(M_PI / 2)
  m3.rotate180();
  Mat3 twice;
  twice.mul(m3, m3);
  Mat3 id;
  id.identity();
  EXPECT_TRUE(sameBits(twice, id));

  Mat4 m4;
  Vec4 r;
  m4.translate(1, 2, 3);
  r.mul(m4, vec<Vec4>({10, 20, 30, 1}));
  EXPECT_TRUE(sameBits(r, vec<Vec4>({11, 22, 33, 1})));
}

TEST(Matrices, CopyAndScaleEntries) {
  const Mat3 src = fromRows<Mat3>({{1, -0.0, 3}, {4, 5, 6}, {7, 8, NAN}});
  Mat3 dst = garbage<Mat3>();
  dst.copy(src);
  EXPECT_TRUE(sameBits(dst, src));

  const Mat2 callee = garbage<Mat2>();
  Mat2 a = fromRows<Mat2>({{1, 2}, {3, -4}});
  Mat2& result = callee.scaleEntries(a, 2);
  EXPECT_EQ(&result, &a);
  EXPECT_TRUE(sameBits(a, fromRows<Mat2>({{2, 4}, {6, -8}})));
  EXPECT_TRUE(sameBits(callee, garbage<Mat2>()));
}

// The operation order is the reference, not the value of the exact rotation: with the
// double M_PI / 2, (2, 1, 1) lands exactly on (1, 2, 1) and the centre moves by one ulp.
TEST(Matrices, RotateAboutAPoint) {
  Mat3 r = garbage<Mat3>();
  r.rotateAbout(1, 1, M_PI / 2);
  const double c = cos(M_PI / 2);
  EXPECT_TRUE(sameBits(r, fromRows<Mat3>({{c, -1, 2}, {1, c, -1 + (1 - c)}, {0, 0, 1}})));
  Vec3 p;
  p.mul(r, vec<Vec3>({2, 1, 1}));
  EXPECT_TRUE(sameBits(p, vec<Vec3>({1, 2, 1})));
  p.mul(r, vec<Vec3>({1, 1, 1}));
  EXPECT_TRUE(sameBits(p, vec<Vec3>({1, 0.9999999999999999, 1})));

  // The same as translate(a, b) * rotate(angle) * translate(-a, -b), up to rounding.
  const double a = -2.5, b = 0.75, angle = 0.4;
  Mat3 to = fromRows<Mat3>({{1, 0, a}, {0, 1, b}, {0, 0, 1}});
  Mat3 back = fromRows<Mat3>({{1, 0, -a}, {0, 1, -b}, {0, 0, 1}});
  Mat3 turn;
  turn.rotate(angle);
  Mat3 composed;
  composed.mul(to, turn);
  composed.mul(composed, back);
  r.rotateAbout(a, b, angle);
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++) EXPECT_NEAR(r.m[j][i], composed.m[j][i], 1e-15) << i << ", " << j;
}

TEST(Matrices, Mat4RotateAboutAnAxis) {
  const double angle = 0.7;
  Mat3 z3;
  z3.rotate(angle);
  Mat4 expected;
  expected.identity();
  for (int j = 0; j < 2; j++)
    for (int i = 0; i < 2; i++) expected.m[j][i] = z3.m[j][i];

  Mat4 r = garbage<Mat4>();
  const Vec4 unitZ = vec<Vec4>({0, 0, 1, 0});
  Vec4 axis = unitZ;
  EXPECT_EQ(captureStdout([&] { r.rotate(axis, angle); }), "");
  EXPECT_TRUE(sameBits(r, expected));
  EXPECT_TRUE(sameBits(axis, unitZ));

  axis = vec<Vec4>({0, 0, 2, 0});
  r = garbage<Mat4>();
  EXPECT_EQ(captureStdout([&] { r.rotate(axis, angle); }), "Vec4:doublenorm");
  EXPECT_TRUE(sameBits(r, expected));
  EXPECT_TRUE(sameBits(axis, vec<Vec4>({0, 0, 2, 0})));

  // A zero axis: cos on the first three diagonal places, 1 at (3,3), +0.0 elsewhere.
  r = garbage<Mat4>();
  EXPECT_EQ(captureStdout([&] { r.rotate(Vec4(), -angle); }), "Vec4:doublenorm");
  const double c = cos(-angle);
  EXPECT_TRUE(sameBits(r, fromRows<Mat4>({{c, 0, 0, 0}, {0, c, 0, 0}, {0, 0, c, 0}, {0, 0, 0, 1}})));

  // A general axis: right-handed rotation that fixes the axis and keeps lengths.
  const Vec4 u = vec<Vec4>({1.0 / 3, 2.0 / 3, 2.0 / 3, 0});
  EXPECT_EQ(captureStdout([&] { r.rotate(u, M_PI / 2); }), "");
  Vec4 image;
  image.mul(r, u);
  for (int i = 0; i < 4; i++) EXPECT_NEAR(image.row[i], u.row[i], 1e-15);
  Mat4 rt = r, product;
  rt.transpose();
  product.mul(r, rt);
  for (int j = 0; j < 4; j++)
    for (int i = 0; i < 4; i++) EXPECT_NEAR(product.m[j][i], i == j ? 1.0 : 0.0, 1e-15);
  // A quarter turn about u carries a vector v perpendicular to u to u x v.
  const Vec4 v = vec<Vec4>({2.0 / 3, 1.0 / 3, -2.0 / 3, 0});
  Vec3 cross;
  cross.cross(vec<Vec3>({u.row[0], u.row[1], u.row[2]}), vec<Vec3>({v.row[0], v.row[1], v.row[2]}));
  image.mul(r, v);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(image.row[i], cross.row[i], 1e-15);
}

// R(u, v) = sum of P(i, j) * Q(u - i, v - j), the terms taken for j, then i, ascending.
template <int N, typename Result, typename Big>
Result plainConv(const Big& p, const Mat2& q) {
  Result r;
  for (int v = 0; v <= N; v++)
    for (int u = 0; u <= N; u++) {
      double s = 0.0;
      for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++)
          if (u - i >= 0 && u - i < 2 && v - j >= 0 && v - j < 2) s = s + p.m[j][i] * q.m[v - j][u - i];
      r.m[v][u] = s;
    }
  return r;
}

TEST(Matrices, Convolutions) {
  Mat3 r = garbage<Mat3>();
  r.conv(fromRows<Mat2>({{1, 2}, {3, 4}}), fromRows<Mat2>({{5, 6}, {7, 8}}));
  EXPECT_TRUE(sameBits(r, fromRows<Mat3>({{5, 16, 12}, {22, 60, 40}, {21, 52, 32}})));
  r.conv(fromRows<Mat2>({{1, 1}, {1, 1}}), fromRows<Mat2>({{1, 1}, {1, 1}}));
  EXPECT_TRUE(sameBits(r, fromRows<Mat3>({{1, 2, 1}, {2, 4, 2}, {1, 2, 1}})));

  const unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  Elements e(seed);
  for (int trial = 0; trial < 200; trial++) {
    const Mat2 p2 = e.fill<Mat2>(), q = e.fill<Mat2>();
    const Mat3 p3 = e.fill<Mat3>();
    Mat3 r3 = garbage<Mat3>();
    r3.conv(p2, q);
    ASSERT_TRUE(sameBits(r3, (plainConv<2, Mat3>(p2, q)))) << "trial " << trial;
    Mat4 bigFirst = garbage<Mat4>(), smallFirst = garbage<Mat4>();
    bigFirst.conv(p3, q);
    smallFirst.conv(q, p3);
    ASSERT_TRUE(sameBits(bigFirst, (plainConv<3, Mat4>(p3, q)))) << "trial " << trial;
    ASSERT_TRUE(sameBits(smallFirst, bigFirst)) << "trial " << trial;
  }
}

// max over i, j of |(A X - I)(i, j)|, summed in long double so the check adds no rounding of
// its own, and the bound that the rounding of X may account for: 100 eps |A| |X| (row sums).
void inverseResidual(const Mat3& a, const Mat3& x, double* residual, double* bound) {
  long double worst = 0, na = 0, nx = 0;
  for (int i = 0; i < 3; i++) {
    long double ra = 0, rx = 0;
    for (int j = 0; j < 3; j++) {
      long double s = i == j ? -1.0L : 0.0L;
      for (int k = 0; k < 3; k++) s += static_cast<long double>(a.m[k][i]) * x.m[j][k];
      worst = std::max(worst, std::fabs(s));
      ra += std::fabs(a.m[j][i]);
      rx += std::fabs(x.m[j][i]);
    }
    na = std::max(na, ra);
    nx = std::max(nx, rx);
  }
  *residual = static_cast<double>(worst);
  *bound = static_cast<double>(100 * DBL_EPSILON * na * nx);
}

struct InverseCase {
  const char* name;
  Mat3 a;
  Mat3 inverse;     // the exact inverse, rounded once per element
  double relative;  // how far each element may be from it, relative to the largest
};

// The determinant-1 integer matrix scaled by 2^k, whose inverse is exactly 2^-k times its own.
InverseCase scaled(const char* name, int k) {
  InverseCase c{name, fromRows<Mat3>({{1, 2, 3}, {0, 1, 4}, {5, 6, 0}}),
                fromRows<Mat3>({{-24, 18, 5}, {20, -15, -4}, {-5, 4, 1}}), 0};
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++) {
      c.a.m[j][i] = std::ldexp(c.a.m[j][i], k);
      c.inverse.m[j][i] = std::ldexp(c.inverse.m[j][i], -k);
    }
  return c;
}

TEST(Matrices, Mat3InvertGivesTheInverse) {
  // d is exactly the determinant of the near-singular case; its inverse needs one rounding.
  const double d = (1 + 1e-8) - 1;
  const InverseCase cases[] = {
      {"integers with determinant 1 (exact)", fromRows<Mat3>({{1, 2, 3}, {0, 1, 4}, {5, 6, 0}}),
       fromRows<Mat3>({{-24, 18, 5}, {20, -15, -4}, {-5, 4, 1}}), 0},
      {"powers of two (exact)", fromRows<Mat3>({{2, 0, 0}, {0, 0.25, 0}, {0, 0, -8}}),
       fromRows<Mat3>({{0.5, 0, 0}, {0, 4, 0}, {0, 0, -0.125}}), 0},
      scaled("scaled by 2^700 (exact; its determinant would overflow)", 700),
      scaled("scaled by 2^-700 (exact; its determinant would underflow)", -700),
      {"near-singular: determinant 1e-8", fromRows<Mat3>({{1, 1, 0}, {1, 1 + d, 0}, {0, 0, 1}}),
       fromRows<Mat3>({{(1 + d) / d, -1 / d, 0}, {-1 / d, 1 / d, 0}, {0, 0, 1}}), 1e-7},
  };
  for (const InverseCase& c : cases) {
    SCOPED_TRACE(c.name);
    Mat3 x = garbage<Mat3>();
    ASSERT_TRUE(x.invert(c.a));
    double largest = 0;
    for (int j = 0; j < 3; j++)
      for (int i = 0; i < 3; i++) largest = std::max(largest, std::fabs(c.inverse.m[j][i]));
    for (int j = 0; j < 3; j++)
      for (int i = 0; i < 3; i++)
        EXPECT_LE(std::fabs(x.m[j][i] - c.inverse.m[j][i]), c.relative * largest) << i << ", " << j;
    Mat3 same = c.a;
    ASSERT_TRUE(same.invert(same));  // into its own operand
    EXPECT_TRUE(sameBits(same, x));
  }

  // A perspective warp at pixel scale, and random matrices whose rows differ in scale by up to
  // 2^40: A X is the identity within what the rounding of X accounts for.
  const unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> element(-1, 1);
  std::uniform_int_distribution<int> exponent(-20, 20);
  std::vector<Mat3> matrices = {fromRows<Mat3>({{1.2, 0.1, 2048}, {0.05, 0.9, -1024}, {1e-4, -2e-5, 1}})};
  for (int trial = 0; trial < 500; trial++) {
    Mat3 a;
    for (int i = 0; i < 3; i++) {
      const int e = exponent(gen);
      for (int j = 0; j < 3; j++) a.m[j][i] = std::ldexp(element(gen), e);
    }
    matrices.push_back(a);
  }
  for (size_t t = 0; t < matrices.size(); t++) {
    Mat3 x;
    ASSERT_TRUE(x.invert(matrices[t])) << "matrix " << t;
    double residual = 0, bound = 0;
    inverseResidual(matrices[t], x, &residual, &bound);
    EXPECT_LE(residual, bound) << "matrix " << t;
  }
}

TEST(Matrices, Mat3InvertRefusesSingularMatricesAndLeavesThisAlone) {
  const struct {
    const char* name;
    Mat3 a;
  } cases[] = {
      {"zero", Mat3()},
      {"rank 2, exact integers", fromRows<Mat3>({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}})},
      // In doubles 0.1 ... 0.9 are not the decimals, and the determinant comes out near 1e-17,
      // not 0: that is rounding, and the matrix is singular for any purpose.
      {"rank 2, tenths", fromRows<Mat3>({{0.1, 0.2, 0.3}, {0.4, 0.5, 0.6}, {0.7, 0.8, 0.9}})},
      {"rank 2, tenths scaled by 1e-30",
       fromRows<Mat3>(
           {{0.1e-30, 0.2e-30, 0.3e-30}, {0.4e-30, 0.5e-30, 0.6e-30}, {0.7e-30, 0.8e-30, 0.9e-30}})},
      {"rank 1", fromRows<Mat3>({{1, 2, 3}, {-2, -4, -6}, {0.5, 1, 1.5}})},
      {"a projection onto a line", fromRows<Mat3>({{0.7, 0.3, 12}, {1.4, 0.6, 24}, {0, 0, 1}})},
      {"NaN", fromRows<Mat3>({{1, 0, 0}, {0, NAN, 0}, {0, 0, 1}})},
      {"infinity", fromRows<Mat3>({{1, 0, 0}, {0, 1, 0}, {INFINITY, 0, 1}})},
      {"an inverse beyond the doubles", fromRows<Mat3>({{1e-310, 0, 0}, {0, 1, 0}, {0, 0, 1}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mat3 x = garbage<Mat3>();
    EXPECT_FALSE(x.invert(c.a));
    EXPECT_TRUE(sameBits(x, garbage<Mat3>()));
  }
}

}  // namespace
