// Matrx arithmetic, concatenation, convolution, Gauss-Jordan elimination and the singular
// value decomposition: the documented examples, aliasing and failures. kernels_test.cpp
// holds every variant to the reference variant's bits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "capture.h"
#include "matrx_test_util.h"
#include "vornvecmat.h"

namespace {

struct Shape {
  int rows, cols;
};

// ---------------------------------------------------------------------------------------
// add, sub, scale, transpose

TEST(MatrxArithmetic, AddAndSubAgreeWhateverTheDestination) {
  const Matrx A = fromRows(2, 3, {1, 2, 3, 4, 5, 6});
  // -0.0 and 1e300 are there for the bit comparison: they bring in the sign of zero and a sum in
  // which the smaller operand is lost to rounding.
  const Matrx B = fromRows(2, 3, {0.5, -1, 0.25, 8, -0.0, 1e300});
  for (bool subtract : {false, true}) {
    SCOPED_TRACE(subtract ? "sub" : "add");
    Matrx expect;
    expect.resize(2, 3);
    for (int t = 0; t < 6; t++) expect.a[t] = subtract ? A.a[t] - B.a[t] : A.a[t] + B.a[t];
    Matrx sep;
    sep.resize(2, 3);
    // Noted before the call, so the later check can tell reuse from a new array.
    double* storage = sep.a;
    EXPECT_TRUE(subtract ? sep.sub(A, B) : sep.add(A, B));
    EXPECT_TRUE(sameBits(sep, expect));
    EXPECT_EQ(sep.a, storage) << "a destination of the right shape keeps its storage";
    Matrx x = A, y = B;
    EXPECT_TRUE(subtract ? x.sub(x, y) : x.add(x, y));
    EXPECT_TRUE(sameBits(x, expect)) << "destination = A";
    // x was overwritten by the call above and has to be A again before the next one; y still holds
    // B.
    x = A;
    EXPECT_TRUE(subtract ? y.sub(x, y) : y.add(x, y));
    EXPECT_TRUE(sameBits(y, expect)) << "destination = B";
  }
}

TEST(MatrxArithmetic, ScaleMultipliesEveryElement) {
  // Both zeros change sign under a negative factor: 0 becomes -0.0 and -0.0 becomes 0.0. Only a
  // bitwise comparison can see that.
  Matrx M = fromRows(3, 3, {1, -2, 3, 0.5, 0, -0.0, 7, 8, 9});
  M.scale(-2.0);
  EXPECT_TRUE(sameBits(M, fromRows(3, 3, {-2, 4, -6, -1, -0.0, 0.0, -14, -16, -18})));
}

TEST(MatrxArithmetic, TransposeAlsoInPlaceForNonSquare) {
  // The list covers single rows and columns, squares, and sizes well beyond the small ones.
  const Shape shapes[] = {{2, 3}, {3, 2}, {1, 5}, {5, 1}, {4, 4}, {33, 70}, {64, 64}};
  for (const Shape& s : shapes) {
    SCOPED_TRACE(testing::Message() << s.rows << "x" << s.cols);
    // The values come from the run's shared generator, so a failure can be repeated with the seed
    // it prints.
    const Matrx src = randomMatrix(s.rows, s.cols);
    Matrx expect;
    expect.resize(s.cols, s.rows);
    for (int i = 0; i < s.rows; i++)
      for (int j = 0; j < s.cols; j++) expect.put(j, i, src.get(i, j));
    Matrx T;
    EXPECT_TRUE(T.transpose(src));
    EXPECT_TRUE(sameBits(T, expect));
    Matrx M = src;
    // In place, a 2x3 matrix must become 3x2: the shape changes along with the positions, and no
    // element may be overwritten before it has been read.
    EXPECT_TRUE(M.transpose(M));
    EXPECT_TRUE(sameBits(M, expect));
  }
}

// ---------------------------------------------------------------------------------------
// mul

TEST(MatrxMul, SmallExampleAndAliasing) {
  const Matrx A = fromRows(2, 3, {1, 2, 3, 4, 5, 6});
  const Matrx B = fromRows(3, 4, {1, 0, -1, 2, 0, 1, 1, -2, 3, 2, 0.5, 1});
  // Element (0, 0) is 1*1 + 2*0 + 3*3 = 10 and (0, 2) is -1 + 2 + 1.5 = 2.5. All terms are exact
  // in binary, so the order of summation cannot change the bits.
  const Matrx expect = fromRows(2, 4, {10, 8, 2.5, 1, 22, 17, 4, 4});
  Matrx C;
  EXPECT_TRUE(C.mul(A, B));
  EXPECT_TRUE(sameBits(C, expect));
  double* storage = C.a;
  EXPECT_TRUE(C.mul(A, B));
  EXPECT_EQ(C.a, storage) << "a destination of the right shape keeps its storage";
  Matrx x = A, y = B;
  // The result is 2x4, so x changes shape while it is still an operand. The same holds for y
  // below, which starts as 3x4.
  EXPECT_TRUE(x.mul(x, y));
  EXPECT_TRUE(sameBits(x, expect)) << "destination = A";
  x = A;
  EXPECT_TRUE(y.mul(x, y));
  EXPECT_TRUE(sameBits(y, expect)) << "destination = B";
  Matrx sq = fromRows(2, 2, {1, 2, 3, 4});
  // All three roles fall on one object, and the shape stays the same, so a product written
  // straight into the storage would read its own results.
  EXPECT_TRUE(sq.mul(sq, sq));
  EXPECT_TRUE(sameBits(sq, fromRows(2, 2, {7, 10, 15, 22})));
}

TEST(MatrxMul, ZeroInnerDimensionGivesZeros) {
  Matrx A, B, C;
  // Each element of the 3 x 2 result is a sum of no terms. mul must still write +0.0 everywhere
  // instead of leaving new storage unset.
  A.resize(3, 0);
  B.resize(0, 2);
  EXPECT_TRUE(C.mul(A, B));
  EXPECT_TRUE(sameBits(C, fromRows(3, 2, {0, 0, 0, 0, 0, 0})));
}

// ---------------------------------------------------------------------------------------
// concatLR, concatTB

TEST(MatrxConcat, SideBySideAndOneAboveTheOther) {
  const Matrx L = fromRows(2, 1, {1, 2});
  const Matrx R = fromRows(2, 2, {3, 4, 5, 6});
  Matrx C;
  EXPECT_TRUE(C.concatLR(L, R));
  EXPECT_TRUE(sameBits(C, fromRows(2, 3, {1, 3, 4, 2, 5, 6})));
  EXPECT_TRUE(sameBits(L, fromRows(2, 1, {1, 2})));
  Matrx x = L;
  // The destination grows from one column to three while its old contents are still needed as the
  // left part.
  EXPECT_TRUE(x.concatLR(x, R));
  EXPECT_TRUE(sameBits(x, C)) << "destination = left";

  const Matrx T = fromRows(1, 2, {1, 2});
  const Matrx B = fromRows(3, 2, {3, 4, 5, 6, 7, 8});
  Matrx D;
  // D already has the shape of the result, so its array should be reused.
  D.resize(4, 2);
  double* storage = D.a;
  EXPECT_TRUE(D.concatTB(T, B));
  EXPECT_EQ(D.a, storage);
  EXPECT_TRUE(sameBits(D, fromRows(4, 2, {1, 2, 3, 4, 5, 6, 7, 8})));
  Matrx y = B;
  // The old rows of y move down by one to make room for T, so they must be read before they are
  // overwritten.
  EXPECT_TRUE(y.concatTB(T, y));
  EXPECT_TRUE(sameBits(y, D)) << "destination = bot";
}

TEST(MatrxConcatDeathTest, MismatchedShapesFailTheirAssertions) {
  const Matrx A = fromRows(2, 2, {1, 2, 3, 4});
  const Matrx B = fromRows(3, 2, {1, 2, 3, 4, 5, 6});
  const Matrx C = fromRows(2, 3, {1, 2, 3, 4, 5, 6});
  Matrx D;
  // Each call breaks only its own rule. A and B differ in rows but agree in columns, which
  // concatTB would accept; A and C differ in columns but agree in rows, which suits concatLR.
  EXPECT_DEATH(D.concatLR(A, B), "vornvecmat.*left.getYsize\\(\\)==rt.getYsize\\(\\)");
  EXPECT_DEATH(D.concatTB(A, C), "vornvecmat.*top.getXsize\\(\\)==bot.getXsize\\(\\)");
}

// ---------------------------------------------------------------------------------------
// conv

TEST(MatrxConv, DocumentedExamples) {
  const Matrx ones = fromRows(2, 2, {1, 1, 1, 1});
  Matrx R;
  // The result is the full convolution, 2 + 2 - 1 = 3 on each side. A corner has one overlapping
  // pair of ones and the centre has four.
  R.conv(ones, ones);
  EXPECT_TRUE(sameBits(R, fromRows(3, 3, {1, 2, 1, 2, 4, 2, 1, 2, 1})));

  const Matrx two = fromRows(1, 1, {2.0});
  const Matrx M = fromRows(2, 3, {1, -2, 3, 0.5, 0, -7});
  const Matrx doubled = fromRows(2, 3, {2, -4, 6, 1, 0, -14});
  R.conv(M, two);
  EXPECT_TRUE(sameBits(R, doubled));
  double* storage = R.a;
  R.conv(M, two);
  EXPECT_EQ(R.a, storage) << "a destination of the right shape keeps its storage";
  // Swapping the operands gives the same result, so the smaller matrix may come first.
  R.conv(two, M);
  EXPECT_TRUE(sameBits(R, doubled));

  Matrx x = M;
  x.conv(x, two);
  EXPECT_TRUE(sameBits(x, doubled)) << "destination = A";
  x = M;
  Matrx y = two;
  // y is 1 x 1 and has to grow to 2 x 3 while its single value is still being used.
  y.conv(x, y);
  EXPECT_TRUE(sameBits(y, doubled)) << "destination = B";
}

// ---------------------------------------------------------------------------------------
// gaussJordan, invert

TEST(MatrxGaussJordan, SolvesTheDiagonalSystem) {
  Matrx A = fromRows(2, 2, {2, 0, 0, 4});
  Matrx B = fromRows(2, 1, {2, 4});
  // Both arguments are overwritten: A becomes its inverse and B the solution. Here 2x = 2 and 4y =
  // 4 give 1 and 1, exact because the pivots are powers of two.
  EXPECT_TRUE(Matrx::gaussJordan(A, B));
  EXPECT_TRUE(sameBits(A, fromRows(2, 2, {0.5, 0, 0, 0.25})));
  EXPECT_TRUE(sameBits(B, fromRows(2, 1, {1, 1})));
}

TEST(MatrxGaussJordan, TiesGoToTheLastEntryInRowMajorOrder) {
  // |A(0,1)| = |A(1,0)| = 2: the scan meets (1, 0) last, so rows 0 and 1 are exchanged
  // first and the second pivot is A(1, 1) after the swap.
  Matrx A = fromRows(2, 2, {1, 2, 2, 1});
  Matrx B = fromRows(2, 1, {5, 4});  // x = 1, y = 2
  // After the exchange the rows read 2 1 | 4 and 1 2 | 5. Dividing the first by 2 and subtracting
  // it leaves 1.5y = 3, so y = 2 and x = 2 - 0.5 * 2 = 1.
  EXPECT_TRUE(Matrx::gaussJordan(A, B));
  EXPECT_DOUBLE_EQ(B.get(0, 0), 1.0);
  EXPECT_DOUBLE_EQ(B.get(1, 0), 2.0);
  // The inverse is made of thirds, which have no exact binary form, hence the tolerance.
  EXPECT_NEAR(A.get(0, 0), -1.0 / 3, 1e-15);
  EXPECT_NEAR(A.get(0, 1), 2.0 / 3, 1e-15);
}

TEST(MatrxGaussJordan, SingularMatricesReturnFalseWithoutEndingTheProgram) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    Matrx A;
  };
  // In the rank one case the lower rows are multiples of the first, so one pivot uses up all the
  // information. In the last case 1 can serve as a pivot, but what remains is NaN.
  const Case cases[] = {
      {"zero 2x2", fromRows(2, 2, {0, 0, 0, 0})},
      {"rank one", fromRows(3, 3, {1, 2, 3, 2, 4, 6, 3, 6, 9})},
      {"all NaN", fromRows(2, 2, {nan, nan, nan, nan})},
      {"NaN remainder", fromRows(2, 2, {1, nan, nan, nan})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only as many of the three values are read as A has rows. Both matrices are copies, because
    // elimination overwrites its arguments.
    Matrx A = c.A, B = fromRows(c.A.getYsize(), 1, {1, 2, 3});
    EXPECT_FALSE(Matrx::gaussJordan(A, B));
    // A fresh copy, since the elimination above has already changed A.
    Matrx I = c.A;
    EXPECT_FALSE(I.invert());
  }
}

TEST(MatrxGaussJordan, InvertTwiceGivesTheMatrixBack) {
  const Matrx M = fromRows(3, 3, {4, -2, 1, 3, 6, -4, 2, 1, 8});
  Matrx X = M;
  // ASSERT, because the product and the second inversion mean nothing without a valid inverse.
  ASSERT_TRUE(X.invert());
  Matrx P;
  P.mul(M, X);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_NEAR(P.get(i, j), i == j ? 1.0 : 0.0, 1e-15);
  ASSERT_TRUE(X.invert());
  // The bound is ten times looser than for the product: rounding errors of two inversions add up
  // here, and the elements are as large as 8.
  for (int t = 0; t < 9; t++) EXPECT_NEAR(X.a[t], M.a[t], 1e-14);
}

// ---------------------------------------------------------------------------------------
// svd, safeHypot, isOrthonormal

TEST(MatrxSvd, SafeHypot) {
  EXPECT_EQ(Matrx::safeHypot(3, 4), 5.0);
  EXPECT_EQ(Matrx::safeHypot(-4, 3), 5.0);
  EXPECT_EQ(Matrx::safeHypot(0, 0), 0.0);
  // The square of 1e200 overflows a double and the square of 1e-200 underflows to zero, so a plain
  // root of the sum of squares would give infinity here and 0 on the next line.
  EXPECT_NEAR(Matrx::safeHypot(1e200, 1e200) / 1e200, sqrt(2.0), 1e-15);
  EXPECT_NEAR(Matrx::safeHypot(1e-200, 1e-200) / 1e-200, sqrt(2.0), 1e-15);
}

TEST(MatrxSvd, SmallExamplesWithTheirSignsAndOrder) {
  Matrx U, W, V;
  EXPECT_TRUE(fromRows(1, 1, {3}).svd(U, W, V));
  // Both factors are negative and the signs cancel: -1 * 3 * -1 = 3. The singular value itself is
  // not negative.
  EXPECT_TRUE(sameBits(U, fromRows(1, 1, {-1})));
  EXPECT_TRUE(sameBits(W, fromRows(1, 1, {3})));
  EXPECT_TRUE(sameBits(V, fromRows(1, 1, {-1})));

  EXPECT_TRUE(fromRows(2, 2, {3, 0, 0, 4}).svd(U, W, V));
  // The singular values are not sorted in descending order: 3 stays ahead of 4.
  EXPECT_TRUE(sameBits(W, fromRows(2, 1, {3, 4})));
  // Values and not bits are compared, so the off-diagonal zeros may have either sign.
  EXPECT_TRUE(sameValues(U, fromRows(2, 2, {-1, 0, 0, -1})));
  EXPECT_TRUE(sameValues(V, fromRows(2, 2, {-1, 0, 0, -1})));

  EXPECT_TRUE(fromRows(1, 2, {1, 2}).svd(U, W, V));
  // W has one entry for each column of the input, even when there are fewer rows. One row allows a
  // single nonzero value, sqrt(1 + 4), and the other entry is 0.
  ASSERT_EQ(W.getYsize(), 2);
  EXPECT_EQ(W.get(0, 0), 0.0);
  EXPECT_NEAR(W.get(1, 0), sqrt(5.0), 1e-15);
  EXPECT_EQ(U.get(0, 0), 0.0) << "U's first column is zero";
  // A zero column has length 0 where 1 is needed, so even a tolerance of 0.99 must reject it. V
  // stays orthonormal.
  EXPECT_FALSE(Matrx::isOrthonormal(U, 0.99));
  EXPECT_TRUE(Matrx::isOrthonormal(V, 1e-12));
}

TEST(MatrxSvd, IsOrthonormal) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // With this value the column (0.5, h) has squared length 0.25 + 0.75 = 1, so only its dot
  // product with the first column can fail the test.
  const double h = sqrt(0.75);
  struct Case {
    const char* name;
    Matrx M;
    double tol;
    bool expect;
  };
  // Lengths are judged by their squares: 1.1 gives 1.21, which is off by 0.21 and so passes 0.25
  // but fails 0.2. Dot products count by size, so -0.5 fails just as +0.5 does.
  const Case cases[] = {
      {"identity", fromRows(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}), 1e-12, true},
      {"dot +0.5", fromRows(2, 2, {1, 0.5, 0, h}), 0.01, false},
      {"dot -0.5", fromRows(2, 2, {1, -0.5, 0, h}), 0.01, false},
      {"dot -0.5 within tol", fromRows(2, 2, {1, -0.5, 0, h}), 0.6, true},
      {"norm 1.1", fromRows(2, 1, {1.1, 0}), 0.25, true},
      {"norm 1.1, tight", fromRows(2, 1, {1.1, 0}), 0.2, false},
      {"short column", fromRows(2, 1, {0.5, 0}), 0.5, false},
      {"NaN", fromRows(2, 2, {nan, 0, 0, 1}), 0.5, false},
  };
  for (const Case& c : cases) EXPECT_EQ(Matrx::isOrthonormal(c.M, c.tol), c.expect) << c.name;
}

TEST(MatrxSvd, OutputMayBeTheInput) {
  const Matrx A = randomMatrix(6, 4);
  Matrx U, W, V;
  // This run with separate outputs is the reference. The aliased run below must give the same bits
  // in all three results.
  A.svd(U, W, V);
  Matrx X = A, W2, V2;
  EXPECT_TRUE(X.svd(X, W2, V2));
  EXPECT_TRUE(sameBits(X, U));
  EXPECT_TRUE(sameBits(W2, W));
  EXPECT_TRUE(sameBits(V2, V));
}

TEST(MatrxSvd, NonFiniteInputReturnsFalse) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    Matrx A;
  };
  const Case cases[] = {
      {"1x1 NaN", fromRows(1, 1, {nan})},
      {"NaN", fromRows(3, 3, {1, 2, 3, 4, nan, 6, 7, 8, 9})},
      {"NaN in the row", fromRows(1, 2, {1, nan})},
      {"infinity", fromRows(2, 3, {1, inf, 0, 0, 1, 2})},
      {"all NaN",
       fromRows(4, 4, {nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan})},
  };
  for (const Case& c : cases) {
    Matrx U, W, V;
    EXPECT_FALSE(c.A.svd(U, W, V)) << c.name;
    // The outputs take their shapes even on failure: U has the rows of A, and W one row for each
    // column of A.
    EXPECT_EQ(U.getYsize(), c.A.getYsize()) << c.name;
    EXPECT_EQ(W.getYsize(), c.A.getXsize()) << c.name;
  }
}

TEST(MatrxSvdDeathTest, EmptyMatrixEndsTheProgramThroughSizer) {
  // An empty input is treated differently from a non-finite one: the process exits with code 1 and
  // svd never returns false.
  const Matrx empty;
  Matrx U, W, V;
  // The message goes to standard output; the child sends that to the checked stream.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        empty.svd(U, W, V);
      },
      ::testing::ExitedWithCode(1), "\n!!Matrx::sizer called with empty src object!\n");
}

// ---------------------------------------------------------------------------------------
// testSvd

// The matrices printed by testSvd, in order: label, shape and the numbers shown.
struct Printed {
  std::string label;
  int rows, cols;
  // The numbers stand in printed order, row by row, not in storage order.
  std::vector<double> values;
};

std::vector<Printed> parsePrints(const std::string& text) {
  std::vector<Printed> out;
  // The first group is greedy and gives back only what the row count needs, so a label that itself
  // contains a colon, such as "Error: USVT-A", is kept whole.
  const std::regex header("-----------(.*): (\\d+) rows, (\\d+) cols----------");
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch m;
    if (std::regex_match(line, m, header)) {
      out.push_back({m[1], std::stoi(m[2]), std::stoi(m[3]), {}});
    } else if (!out.empty()) {
      // Every line up to the next header adds to the latest matrix, so wrapped rows are joined
      // again and blank lines add nothing. Text before the first header is skipped.
      std::istringstream words(line);
      double v;
      while (words >> v) out.back().values.push_back(v);
    }
  }
  return out;
}

TEST(MatrxTestSvd, NoTrialsPrintNothing) {
  EXPECT_EQ(captureStdout([] { Matrx::testSvd(0); }), "");
}

// Each trial prints the decomposition first when U has zero columns (fewer rows than
// columns), then A, the reconstruction and their difference, which prints as zeros.
TEST(MatrxTestSvd, EachTrialPrintsItsBlocksInOrder) {
  const int trials = 12;
  const std::vector<Printed> p = parsePrints(captureStdout([] { Matrx::testSvd(trials); }));
  size_t at = 0;
  for (int t = 0; t < trials; t++) {
    SCOPED_TRACE(testing::Message() << "trial " << t);
    ASSERT_LT(at, p.size());
    // Both kinds of trial open with a block of this label, so its shape can be read before
    // deciding which blocks should follow.
    ASSERT_EQ(p[at].label, "A matrix");
    const int rows = p[at].rows, cols = p[at].cols;
    EXPECT_TRUE(rows >= 1 && rows <= 10 && cols >= 1 && cols <= 10);
    EXPECT_EQ(p[at].values.size(), static_cast<size_t>(rows * cols));
    for (double v : p[at].values) EXPECT_TRUE(v >= -1000.0 && v <= 1000.0);
    struct Block {
      const char* label;
      int rows, cols;
    };
    // A trial has seven blocks when rows < cols and three otherwise. The block labelled as the S
    // vector is in fact a square matrix, cols on each side.
    std::vector<Block> expect;
    if (rows < cols)
      expect = {{"A matrix", rows, cols},
                {"U matrix", rows, cols},
                {"S vector", cols, cols},
                {"V matrix", cols, cols}};
    expect.push_back({"A matrix", rows, cols});
    expect.push_back({"USVT matrix", rows, cols});
    expect.push_back({"Error: USVT-A", rows, cols});
    // ASSERT, because the loop below would otherwise index past the end of p when output is
    // missing.
    ASSERT_LE(at + expect.size(), p.size());
    for (size_t b = 0; b < expect.size(); b++) {
      const Printed& got = p[at + b];
      EXPECT_EQ(got.label, expect[b].label) << "block " << b;
      EXPECT_EQ(got.rows, expect[b].rows) << got.label;
      EXPECT_EQ(got.cols, expect[b].cols) << got.label;
      EXPECT_EQ(got.values.size(), static_cast<size_t>(got.rows * got.cols)) << got.label;
    }
    // The last block of the trial is the difference. A printed -0.000000 is read as -0.0, which
    // still equals 0.0.
    for (double v : p[at + expect.size() - 1].values)
      EXPECT_EQ(v, 0.0) << "the reconstruction is exact to %f";
    at += expect.size();
  }
  // The index has moved past each trial's blocks, so a surplus block would leave it short of the
  // end.
  EXPECT_EQ(at, p.size()) << "nothing else is printed";
}

}  // namespace
