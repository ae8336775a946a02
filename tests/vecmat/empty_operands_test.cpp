// Matrices with 0 rows or 0 columns as operands: every operation whose shape rule they meet
// gives the rule's shape, with 0.0 for elements that sum no terms, whether the destination
// is separate, already holds another shape, or is one of the operands.
#include <gtest/gtest.h>

#include "matrx_test_util.h"
#include "vornvecmat.h"

namespace {

// rows x cols holding 1, 2, 3, ... (nothing when a side is 0).
Matrx counting(int rows, int cols) {
  Matrx M;
  M.resize(rows, cols);
  for (int t = 0; t < rows * cols; t++) M.a[t] = t + 1;
  return M;
}

enum Op { kTranspose, kMul, kConcatLR, kConcatTB, kConv };

// dst may be the very object passed as A or B, and the references carry that aliasing through to
// the library call. kTranspose ignores B, and conv is judged by its result alone.
void apply(Op op, Matrx& dst, const Matrx& A, const Matrx& B) {
  switch (op) {
    case kTranspose:
      EXPECT_TRUE(dst.transpose(A));
      break;
    case kMul:
      EXPECT_TRUE(dst.mul(A, B));
      break;
    case kConcatLR:
      EXPECT_TRUE(dst.concatLR(A, B));
      break;
    case kConcatTB:
      EXPECT_TRUE(dst.concatTB(A, B));
      break;
    case kConv:
      dst.conv(A, B);
      break;
  }
}

TEST(MatrxEmptyOperands, EveryDestinationGetsTheSameResult) {
  struct Case {
    const char* name;
    Op op;
    Matrx A, B;
    Matrx expect;
  };
  // A convolution has rows(A) + rows(B) - 1 rows, likewise for columns, with a negative count
  // taken as 0: 0x0 with 2x2 gives 0 + 2 - 1 = 1 each way, while 0x0 with 0x0 would give -1 and is
  // expected as 0x0. Joining an empty matrix to a 2x2 one must keep the latter's elements, so
  // those cases expect counting(2, 2).
  const Case cases[] = {
      {"transpose 0x3", kTranspose, counting(0, 3), Matrx(), zeroMatrix(3, 0)},
      {"transpose 3x0", kTranspose, counting(3, 0), Matrx(), zeroMatrix(0, 3)},
      {"mul 0x3 by 3x4", kMul, counting(0, 3), counting(3, 4), zeroMatrix(0, 4)},
      {"mul 3x0 by 0x4: sums of no terms", kMul, counting(3, 0), counting(0, 4), zeroMatrix(3, 4)},
      {"mul 2x3 by 3x0", kMul, counting(2, 3), counting(3, 0), zeroMatrix(2, 0)},
      {"concatLR 0x2 and 0x3", kConcatLR, counting(0, 2), counting(0, 3), zeroMatrix(0, 5)},
      {"concatLR 2x0 and 2x2", kConcatLR, counting(2, 0), counting(2, 2), counting(2, 2)},
      {"concatTB 3x0 and 2x0", kConcatTB, counting(3, 0), counting(2, 0), zeroMatrix(5, 0)},
      {"concatTB 0x2 and 2x2", kConcatTB, counting(0, 2), counting(2, 2), counting(2, 2)},
      {"conv 0x0 and 0x0", kConv, counting(0, 0), counting(0, 0), zeroMatrix(0, 0)},
      {"conv 0x0 and 2x2", kConv, counting(0, 0), counting(2, 2), zeroMatrix(1, 1)},
      {"conv 2x3 and 0x1", kConv, counting(2, 3), counting(0, 1), zeroMatrix(1, 3)},
      {"conv 1x1 and 0x1", kConv, counting(1, 1), counting(0, 1), zeroMatrix(0, 1)},
      {"conv 2x0 and 2x0", kConv, counting(2, 0), counting(2, 0), zeroMatrix(3, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Matrx fresh;
    apply(c.op, fresh, c.A, c.B);
    EXPECT_TRUE(sameBits(fresh, c.expect)) << "into a new matrix";

    // Starting from 1, 2, 3, 4 exposes stale elements as well as a stale shape: a 1x1 convolution
    // result must hold 0.0, not the 1 left in the first slot.
    Matrx reshaped = counting(2, 2);
    apply(c.op, reshaped, c.A, c.B);
    EXPECT_TRUE(sameBits(reshaped, c.expect)) << "into a 2 x 2 matrix";

    // The operand is copied because the call overwrites it, and the case still needs its own for
    // the next check.
    Matrx first = c.A;
    apply(c.op, first, first, c.B);
    EXPECT_TRUE(sameBits(first, c.expect)) << "into the first operand";

    if (c.op != kTranspose) {
      Matrx second = c.B;
      apply(c.op, second, c.A, second);
      EXPECT_TRUE(sameBits(second, c.expect)) << "into the second operand";
    }
  }
}

TEST(MatrxEmptyOperands, EliminationOfNothingSucceeds) {
  Matrx A = counting(0, 0), B = counting(0, 3);
  EXPECT_TRUE(Matrx::gaussJordan(A, B));
  EXPECT_TRUE(sameBits(B, zeroMatrix(0, 3)));
  // A is still 0x0 here, so there is no pivot to find and inversion must return true.
  EXPECT_TRUE(A.invert());
  EXPECT_TRUE(sameBits(A, zeroMatrix(0, 0)));
}

}  // namespace
