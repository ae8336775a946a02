// Every instruction-set variant of the hot kernels (baseline, AVX2, AVX-512) gives the plain
// loops' bits: mul, conv, gaussJordan, invert and svd run under each variant this
// processor has, on shapes around each variant's tile and vector widths. A variant the
// processor lacks is skipped, saying so.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "reference_loops.h"
#include "vornvecmat.h"

namespace {

bool sameBits(const Matrx& x, const Matrx& y) {
  if (x.getYsize() != y.getYsize() || x.getXsize() != y.getXsize()) return false;
  const size_t count = static_cast<size_t>(x.getXsize()) * x.getYsize();
  return count == 0 || memcmp(x.a, y.a, sizeof(double) * count) == 0;
}

Matrx randomMatrix(std::mt19937& gen, int rows, int cols, double lo = -1.0, double hi = 1.0) {
  std::uniform_real_distribution<double> value(lo, hi);
  Matrx m;
  m.resize(rows, cols);
  for (int t = 0; t < rows * cols; t++) m.a[t] = value(gen);
  return m;
}

struct Shape {
  int rows, cols;
};

class KernelVariant : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    previous_ = Matrx::kernels();
    if (!Matrx::useKernels(GetParam()))
      GTEST_SKIP() << "this build or processor has no " << GetParam() << " kernels";
    ASSERT_STREQ(Matrx::kernels(), GetParam());
  }
  void TearDown() override { Matrx::useKernels(previous_.c_str()); }

  std::mt19937 gen_{20261221};
  std::string previous_;
};

// Around the register tiles (8 x 3, 8 x 6, 24 x 8), the row blocks (48, 64), the k-block
// (256) and the switch between the small and the blocked product.
TEST_P(KernelVariant, MulGivesThePlainLoopsBits) {
  struct Case {
    int m, p, n;
  };
  const Case cases[] = {{1, 1, 1},     {3, 2, 3},    {7, 9, 5},     {8, 8, 6},    {9, 8, 7},
                        {23, 40, 8},   {24, 100, 8}, {25, 47, 9},   {47, 24, 25}, {48, 257, 23},
                        {49, 255, 17}, {63, 64, 65}, {70, 257, 50}, {97, 31, 33}, {130, 513, 67},
                        {1, 200, 300}, {300, 200, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.m << "x" << c.p << " times " << c.p << "x" << c.n);
    const Matrx A = randomMatrix(gen_, c.m, c.p), B = randomMatrix(gen_, c.p, c.n);
    Matrx expect, C;
    ref::mul(expect, A, B);
    C.mul(A, B);
    EXPECT_TRUE(sameBits(C, expect));
  }
  // Signed zeros, infinities and NaN travel through the blocked path as in the plain loops.
  Matrx A = randomMatrix(gen_, 70, 70), B = randomMatrix(gen_, 70, 70);
  for (int t = 0; t < 70 * 70; t += 7) A.a[t] = -0.0;
  A.a[71] = std::numeric_limits<double>::infinity();
  A.a[3] = std::numeric_limits<double>::quiet_NaN();
  B.a[140] = -std::numeric_limits<double>::infinity();
  Matrx expect, C;
  ref::mul(expect, A, B);
  C.mul(A, B);
  EXPECT_TRUE(sameBits(C, expect));
}

TEST_P(KernelVariant, ConvGivesThePlainLoopsBits) {
  struct Case {
    Shape a, b;
  };
  const Case cases[] = {{{1, 1}, {1, 1}},   {{5, 5}, {5, 5}},     {{40, 9}, {5, 5}},   {{5, 3}, {40, 2}},
                        {{35, 6}, {4, 4}},  {{70, 5}, {9, 3}},    {{9, 4}, {70, 3}},   {{33, 33}, {32, 32}},
                        {{64, 2}, {65, 2}}, {{130, 2}, {129, 3}}, {{100, 3}, {31, 2}}, {{17, 17}, {17, 17}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a.rows << "x" << c.a.cols << " by " << c.b.rows << "x" << c.b.cols);
    const Matrx A = randomMatrix(gen_, c.a.rows, c.a.cols), B = randomMatrix(gen_, c.b.rows, c.b.cols);
    Matrx expect, R;
    ref::conv(expect, A, B);
    R.conv(A, B);
    EXPECT_TRUE(sameBits(R, expect));
  }
}

// Around the vector widths (2, 4, 8), with pivot ties among small integers, and larger.
TEST_P(KernelVariant, GaussJordanAndInvertGiveThePlainLoopsBits) {
  for (int n : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 33, 64, 101})
    for (bool ties : {false, true}) {
      SCOPED_TRACE(testing::Message() << "n = " << n << (ties ? ", small integers" : ""));
      Matrx A0 = randomMatrix(gen_, n, n);
      if (ties)
        for (int t = 0; t < n * n; t++) A0.a[t] = static_cast<double>(static_cast<int>(A0.a[t] * 3.0));
      const Matrx B0 = randomMatrix(gen_, n, n % 3 + 1);
      Matrx A = A0, B = B0, refA = A0, refB = B0;
      EXPECT_EQ(Matrx::gaussJordan(A, B), ref::gaussJordan(refA, &refB));
      EXPECT_TRUE(sameBits(A, refA));
      EXPECT_TRUE(sameBits(B, refB));
      Matrx I = A0, refI = A0;
      EXPECT_EQ(I.invert(), ref::gaussJordan(refI, nullptr));
      EXPECT_TRUE(sameBits(I, refI));
    }
}

// Both sides of the row-block width (16) and the vector widths, tall and wide.
TEST_P(KernelVariant, SvdGivesThePlainLoopsBits) {
  const Shape shapes[] = {{1, 1},   {2, 3},   {3, 2},   {5, 5},   {8, 9},   {9, 8},   {16, 16},
                          {17, 17}, {20, 15}, {15, 20}, {33, 18}, {18, 33}, {40, 40}, {70, 21}};
  for (const Shape& s : shapes) {
    SCOPED_TRACE(testing::Message() << s.rows << "x" << s.cols);
    const Matrx A = randomMatrix(gen_, s.rows, s.cols, -1000.0, 1000.0);
    Matrx U, W, V, rU, rW, rV;
    EXPECT_EQ(A.svd(U, W, V), ref::svd(A, rU, rW, rV));
    EXPECT_TRUE(sameBits(U, rU));
    EXPECT_TRUE(sameBits(W, rW));
    EXPECT_TRUE(sameBits(V, rV));
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelVariant, testing::Values("reference", "baseline", "avx2", "avx512"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

TEST(Kernels, UnknownNamesChangeNothing) {
  const std::string before = Matrx::kernels();
  EXPECT_FALSE(Matrx::useKernels("sse9"));
  EXPECT_FALSE(Matrx::useKernels(nullptr));
  EXPECT_EQ(before, Matrx::kernels());
  EXPECT_TRUE(Matrx::useKernels("baseline"));
  EXPECT_STREQ(Matrx::kernels(), "baseline");
  EXPECT_TRUE(Matrx::useKernels(before.c_str()));
}

}  // namespace
