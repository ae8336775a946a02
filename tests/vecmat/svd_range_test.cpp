// Matrx::svd over the whole range of doubles: a matrix scaled by a power of two decomposes
// to the same U and V and to W scaled by the same power, in every variant, down to
// subnormal elements; matrices that the decomposition handles unscaled keep their bits;
// and svd returns true only when all three outputs are finite.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "matrx_test_util.h"
#include "vornvecmat.h"

namespace {

// splitmix64: the same numbers on every platform, so the fixed matrices below are too.
struct Mixer {
  uint64_t state;
  uint64_t next() {
    uint64_t z = state += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }  // [0, 1)
};

// Magnitudes in [0.25, 2) with random signs and element 0 at 1.5, so the largest lies in
// [1, 2) and every element stays a normal number when scaled by up to 2^-1000.
Matrx fixedMatrix(int rows, int cols, uint64_t seed) {
  Mixer mix{seed};
  Matrx M;
  M.resize(rows, cols);
  for (int t = 0; t < rows * cols; t++) {
    const double v = 0.25 + 1.75 * mix.unit();
    M.a[t] = (mix.next() & 1) != 0 ? -v : v;
  }
  M.a[0] = 1.5;
  return M;
}

// Whole numbers in [-255, 255] times 2^-7 (largest 255 * 2^-7 in [1, 2)): scaled by down to
// 2^-1067 every element is still exact, as a subnormal number.
Matrx fewBitsMatrix(int rows, int cols, uint64_t seed) {
  Mixer mix{seed};
  Matrx M;
  M.resize(rows, cols);
  for (int t = 0; t < rows * cols; t++)
    M.a[t] = ldexp(static_cast<double>(static_cast<int>(mix.next() % 511) - 255), -7);
  M.a[0] = ldexp(255.0, -7);
  return M;
}

Matrx scaled(const Matrx& A, int k) {
  Matrx S = A;
  for (int t = 0; t < S.getXsize() * S.getYsize(); t++) S.a[t] = ldexp(S.a[t], k);
  return S;
}

bool allFinite(const Matrx& M) {
  for (int t = 0; t < M.getXsize() * M.getYsize(); t++)
    if (!std::isfinite(M.a[t])) return false;
  return true;
}

// FNV-1a over the bytes of U, W and V in turn.
uint64_t bitsHash(const Matrx& U, const Matrx& W, const Matrx& V) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (const Matrx* M : {&U, &W, &V}) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(M->a);
    for (size_t i = 0; i < sizeof(double) * M->getXsize() * M->getYsize(); i++)
      h = (h ^ bytes[i]) * 0x100000001b3ULL;
  }
  return h;
}

TEST(MatrxSvdRange, ScalingByAPowerOfTwoScalesOnlyTheSingularValues) {
  struct Case {
    const char* name;
    Matrx A;  // largest magnitude in [1, 2)
    std::vector<int> exponents;
  };
  const Case cases[] = {
      // Inside and just outside [2^-457, 2^457), up to the largest magnitudes.
      {"1x1", fixedMatrix(1, 1, 1), {-1000, -458, -300, 300, 457, 1000, 1023}},
      {"4x4", fixedMatrix(4, 4, 2), {-1000, -600, -458, -457, -300, 300, 456, 457, 600, 1000}},
      {"6x3", fixedMatrix(6, 3, 3), {-1000, -458, -300, 300, 457, 1000}},
      {"3x6", fixedMatrix(3, 6, 4), {-1000, -458, -300, 300, 457, 1000}},
      {"9x7", fixedMatrix(9, 7, 5), {-1000, -458, -300, 300, 457, 1000}},
      // Every element subnormal (the last two exponents), or far below the band.
      {"5x5 subnormal", fewBitsMatrix(5, 5, 6), {-1067, -1040, -900, -500}},
      {"4x6 subnormal", fewBitsMatrix(4, 6, 7), {-1067, -1040}},
  };
  forEachVariant([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Matrx U0, W0, V0;
      ASSERT_TRUE(c.A.svd(U0, W0, V0));
      for (int k : c.exponents) {
        SCOPED_TRACE(testing::Message() << "times 2^" << k);
        Matrx U, W, V;
        EXPECT_TRUE(scaled(c.A, k).svd(U, W, V));
        EXPECT_TRUE(sameBits(U, U0));
        EXPECT_TRUE(sameBits(V, V0));
        EXPECT_TRUE(sameBits(W, scaled(W0, k)));
      }
    }
  });
}

// Matrices whose largest element lies inside the band decompose unscaled: these are the
// bits the decomposition gave before the scaling existed, near both ends of the band and
// with elements far below the largest.
TEST(MatrxSvdRange, InsideTheBandTheBitsStay) {
  Matrx graded = fixedMatrix(6, 5, 13);
  for (int i = 0; i < 6; i++)
    for (int j = 0; j < 5; j++) graded.put(i, j, ldexp(graded.get(i, j), -400 - 100 * (i + j)));
  struct Case {
    const char* name;
    Matrx A;
    uint64_t hash;
  };
  const Case cases[] = {
      {"5x4", fixedMatrix(5, 4, 10), 0x73e5a67f22cb73b6ULL},
      {"4x6 times 2^-457", scaled(fixedMatrix(4, 6, 11), -457), 0x17b36330a802ac58ULL},
      {"6x4 times 2^456", scaled(fixedMatrix(6, 4, 12), 456), 0x4cc9d57738568f86ULL},
      {"6x5 graded from 2^-400 down to 2^-1300", graded, 0xdba8cc933555a753ULL},
  };
  forEachVariant([&] {
    for (const Case& c : cases) {
      Matrx U, W, V;
      EXPECT_TRUE(c.A.svd(U, W, V)) << c.name;
      EXPECT_EQ(bitsHash(U, W, V), c.hash) << c.name;
    }
  });
}

TEST(MatrxSvdRange, TrueOnlyWhenEveryOutputIsFinite) {
  const double tiny = 0x1p-1074;  // the smallest subnormal
  struct Case {
    const char* name;
    Matrx A;
    bool ok;
    double w;  // the one singular value of a 1 x 1 matrix; 0 for the others
  };
  const Case cases[] = {
      {"1x1 largest double", fromRows(1, 1, {DBL_MAX}), true, DBL_MAX},
      {"1x1 minus the largest double", fromRows(1, 1, {-DBL_MAX}), true, DBL_MAX},
      {"1x1 smallest subnormal", fromRows(1, 1, {tiny}), true, tiny},
      {"2x2 smallest subnormals", fromRows(2, 2, {tiny, 0, 0, -tiny}), true, 0},
      // Singular values 2 * DBL_MAX and 0: the first is beyond the doubles.
      {"2x2 of largest doubles", fromRows(2, 2, {DBL_MAX, DBL_MAX, DBL_MAX, DBL_MAX}), false, 0},
      // Rows far below the largest element inside the band, where the accumulation of V
      // divides by a subnormal g: its quotient would overflow, so it takes the careful path.
      {"2x3 with 1e-300 beside 2", tinyBesideTwo(2, 3, 1e-300), true, 0},
      {"2x3 with 1e-308 beside 2", tinyBesideTwo(2, 3, 1e-308), true, 0},
      {"3x3 rows of 1e-300 and 1e300", fromRows(3, 3, {1e-300, 0, 0, -1e-300, 2, 1e-300, 1e300, -1e300, 0}),
       true, 0},
      {"11x12 with 1e-300 beside 2", tinyBesideTwo(11, 12, 1e-300), true, 0},
      {"11x12 with 1e-308 beside 2", tinyBesideTwo(11, 12, 1e-308), true, 0},
      {"16x12 with 1e-308 beside 2", tinyBesideTwo(16, 12, 1e-308), true, 0},
      // A subnormal w beside 1e-18, so 1 / w overflows in the accumulation of U.
      {"3x3 rows of 2e-318 and 1e-18", fromRows(3, 3, {0, 0, 0, 0, 2e-318, 0, 1e-18, -1e-18, 0}), true, 0},
  };
  forEachVariant([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Matrx U, W, V;
      EXPECT_EQ(c.A.svd(U, W, V), c.ok);
      ASSERT_EQ(U.getYsize(), c.A.getYsize());
      ASSERT_EQ(W.getYsize(), c.A.getXsize());
      ASSERT_EQ(V.getXsize(), c.A.getXsize());
      if (c.ok) {
        EXPECT_TRUE(allFinite(U) && allFinite(W) && allFinite(V));
        EXPECT_TRUE(Matrx::isOrthonormal(V, 1e-15));
      } else {
        EXPECT_FALSE(allFinite(U) && allFinite(W) && allFinite(V));
      }
      if (c.w != 0) {
        EXPECT_EQ(W.get(0, 0), c.w);
        EXPECT_EQ(fabs(U.get(0, 0)), 1.0);
      }
    }
  });
}

// A graded matrix is decomposed again from the input, also when the input is one of the
// outputs: into itself as U, W or V it gives the bits of fresh outputs.
TEST(MatrxSvdRange, GradedIntoItself) {
  for (const Matrx& A : {tinyBesideTwo(2, 3, 1e-300), tinyBesideTwo(16, 12, 1e-308)}) {
    SCOPED_TRACE(testing::Message() << A.getYsize() << "x" << A.getXsize());
    Matrx U0, W0, V0;
    ASSERT_TRUE(A.svd(U0, W0, V0));
    for (int where = 0; where < 3; where++) {
      SCOPED_TRACE(where == 0 ? "into U" : where == 1 ? "into W" : "into V");
      Matrx X = A, U, W, V;
      Matrx& u = where == 0 ? X : U;
      Matrx& w = where == 1 ? X : W;
      Matrx& v = where == 2 ? X : V;
      EXPECT_TRUE(X.svd(u, w, v));
      EXPECT_TRUE(sameBits(u, U0) && sameBits(w, W0) && sameBits(v, V0));
    }
  }
}

}  // namespace
