// The fixed-size products as a program compiled for AVX-512 gets them (the header then
// takes its vector forms; fixed_wide_mul.cpp holds them): the same bits as the library's
// plain loop (mulReference), also for signed zeros, infinities and NaN, and with the
// destination an operand. Skipped, saying so, on a processor without AVX-512.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "fixed_support.h"
#include "fixed_wide_mul.h"
#include "vornvecmat.h"

namespace {

// Bit for bit, except that any NaN matches any NaN: when two NaNs meet in one add, which
// one comes out depends on the order of the instruction's operands, which the compiler
// picks (for the plain loops too).
bool sameResult(const Mat3& x, const Mat3& y) {
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++) {
      const double a = x.m[j][i], b = y.m[j][i];
      if (std::isnan(a) && std::isnan(b)) continue;
      if (memcmp(&a, &b, sizeof a) != 0) return false;
    }
  return true;
}

bool haveAvx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f");
}

TEST(WideFixed, Mat3MulGivesThePlainLoopsBits) {
  if (!haveAvx512()) GTEST_SKIP() << "this processor has no AVX-512";
  std::mt19937 gen(20261221);
  std::uniform_real_distribution<double> value(-2.0, 2.0);
  const double inf = std::numeric_limits<double>::infinity();
  const double specials[] = {0.0, -0.0, inf, -inf, std::numeric_limits<double>::quiet_NaN(), 1e-310, 1e308};
  for (int trial = 0; trial < 400; trial++) {
    Mat3 A, B;
    for (int j = 0; j < 3; j++)
      for (int i = 0; i < 3; i++) {
        A.m[j][i] = value(gen);
        B.m[j][i] = value(gen);
      }
    // Every fourth trial puts special values (and products of -0.0) into a few elements.
    if (trial % 4 == 0)
      for (int t = 0; t < 3; t++) {
        (&A.m[0][0])[gen() % 9] = specials[gen() % 7];
        (&B.m[0][0])[gen() % 9] = specials[gen() % 7];
      }
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    Mat3 expect;
    expect.mulReference(A, B);
    Mat3 C;
    wideMat3Mul(C, A, B);
    EXPECT_TRUE(sameResult(C, expect));
    Mat3 intoA = A;
    wideMat3Mul(intoA, intoA, B);
    EXPECT_TRUE(sameResult(intoA, expect));
    Mat3 intoB = B;
    wideMat3Mul(intoB, A, intoB);
    EXPECT_TRUE(sameResult(intoB, expect));
  }
}

// A product whose terms are all -0.0: the sum starts at 0.0, so the result is +0.0.
TEST(WideFixed, Mat3MulOfNegativeZeroTermsIsPositiveZero) {
  if (!haveAvx512()) GTEST_SKIP() << "this processor has no AVX-512";
  Mat3 A, B;
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++) {
      A.m[j][i] = -0.0;
      B.m[j][i] = 1.0;
    }
  Mat3 C;
  wideMat3Mul(C, A, B);
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++) EXPECT_FALSE(std::signbit(C.m[j][i])) << "(" << i << ", " << j << ")";
}

}  // namespace
