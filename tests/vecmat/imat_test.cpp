// Imat: shape and array reuse, element addressing, bitwise element operations, rows and
// fills, the product and the concatenations with aliased targets, copies and moves,
// printing, and the failures that end the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "capture.h"
#include "vornvecmat.h"

namespace {

// Elements go in by storage index, not by row: counting(2, 3, 1) holds 1, 2 in its first column
// and 6 in its last place. A freshly resized matrix has no values a test could rely on, so each
// element is written here.
Imat counting(int rows, int cols, int base) {
  Imat m;
  m.resize(rows, cols);
  for (int k = 0; k < rows * cols; k++) m.a[k] = base + k;
  return m;
}

// The width comes from rows[0], so the list needs at least one row and no later row may be shorter
// than the first. Writing through put lets a literal read as rows although storage runs down the
// columns: {{1, 2}, {3, 4}} is stored as 1, 3, 2, 4.
Imat fromRows(const std::vector<std::vector<int>>& rows) {
  Imat m;
  m.resize(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()));
  for (int i = 0; i < m.ysize; i++)
    for (int j = 0; j < m.xsize; j++) m.put(i, j, rows[i][j]);
  return m;
}

// The reverse of fromRows. Comparing nested rows checks the shape together with the values, which
// comparing storage does not: a 2x3 and a 3x2 matrix can have equal storage.
std::vector<std::vector<int>> rowsOf(const Imat& m) {
  std::vector<std::vector<int>> rows(m.ysize, std::vector<int>(m.xsize));
  for (int i = 0; i < m.ysize; i++)
    for (int j = 0; j < m.xsize; j++) rows[i][j] = m.get(i, j);
  return rows;
}

// The elements in column order, without the shape. The cast widens xsize before the
// multiplication, so the count is not computed in int.
std::vector<int> storage(const Imat& m) {
  return std::vector<int>(m.a, m.a + static_cast<ptrdiff_t>(m.xsize) * m.ysize);
}

// Runs fn on a stream that writes to memory and returns what it wrote.
std::string captureFile(const std::function<void(FILE*)>& fn) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  fn(f);
  // The stream sets buf and len only when it is flushed or closed, so the string must be built
  // after this call. The buffer then belongs to the caller, hence the free below.
  fclose(f);
  std::string s(buf, len);
  free(buf);
  return s;
}

// ---- Shape and storage ----

TEST(ImatShape, ReleaseReportsWhetherThereWasAnArray) {
  Imat m;
  EXPECT_EQ(m.a, nullptr);
  EXPECT_FALSE(m.release());
  m.resize(2, 3);
  EXPECT_EQ(m.getYsize(), 2);
  EXPECT_EQ(m.getXsize(), 3);
  EXPECT_TRUE(m.release());
  EXPECT_EQ(m.a, nullptr);
  EXPECT_EQ(m.getXsize(), 0);
  EXPECT_EQ(m.getYsize(), 0);
  // The shape is already 0x0 here, but the array is null after release. An equal shape alone must
  // therefore not make resize return early: it has to allocate when there is no array.
  m.resize(0, 0);
  EXPECT_NE(m.a, nullptr) << "an empty matrix always allocates";
}

struct ShapeCase {
  const char* name;
  int rows, cols;        // the destination's shape before; -1 for an empty matrix
  char op;               // 'r' resize(srcRows, srcCols), 's' sizer(src), 'c' copy(src)
  int srcRows, srcCols;  // -1 for an empty source
  int wantRows, wantCols;
  bool kept;  // same array (and, for resize/sizer, the same elements)
  // What copy must return: true where the destination already had the source's shape, two empty
  // matrices included, and false where it had to change. The resize and sizer rows leave it
  // unread.
  bool copyResult;
};

TEST(ImatShape, ResizeSizerAndCopyReuseTheArrayOnlyForTheSameShape) {
  const ShapeCase cases[] = {
      {"resize empty to 2x3", -1, -1, 'r', 2, 3, 2, 3, false, false},
      {"resize 2x3 to 2x3 keeps elements", 2, 3, 'r', 2, 3, 2, 3, true, false},
      {"resize 2x3 to 3x2", 2, 3, 'r', 3, 2, 3, 2, false, false},
      {"sizer 2x3 from 2x3 keeps elements", 2, 3, 's', 2, 3, 2, 3, true, false},
      {"sizer empty from 3x2", -1, -1, 's', 3, 2, 3, 2, false, false},
      {"copy 2x3 from 2x3", 2, 3, 'c', 2, 3, 2, 3, true, true},
      {"copy 3x2 from 2x3", 3, 2, 'c', 2, 3, 2, 3, false, false},
      {"copy empty from 2x3", -1, -1, 'c', 2, 3, 2, 3, false, false},
      {"copy 2x3 from empty leaves no elements", 2, 3, 'c', -1, -1, 0, 0, false, false},
      {"copy empty from empty", -1, -1, 'c', -1, -1, 0, 0, true, true},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Imat dst;
    if (c.rows >= 0) dst = counting(c.rows, c.cols, 1);
    // The address is compared only in rows with kept set. In the others a difference cannot be
    // demanded, because the allocator may hand a freed address out again.
    const int* before = dst.a;
    const std::vector<int> beforeElems = dst.a ? storage(dst) : std::vector<int>();
    Imat src;
    // Starting at 50 keeps the source's values apart from the destination's, which start at 1, so
    // a copy that did nothing would show. An empty source is used only with copy, since sizer ends
    // the program on one.
    if (c.srcRows >= 0) src = counting(c.srcRows, c.srcCols, 50);

    if (c.op == 'r') dst.resize(c.srcRows, c.srcCols);
    if (c.op == 's') dst.sizer(src);
    if (c.op == 'c') {
      EXPECT_EQ(dst.copy(src), c.copyResult);
    }

    EXPECT_EQ(dst.getYsize(), c.wantRows);
    EXPECT_EQ(dst.getXsize(), c.wantCols);
    if (c.kept) {
      EXPECT_EQ(dst.a, before);
    }
    // An empty source has no elements to compare; for it the 0x0 shape checked above is the whole
    // result.
    if (c.op == 'c' && src.a != nullptr) {
      EXPECT_EQ(storage(dst), storage(src));
    }
    // With an unchanged shape, resize and sizer must leave the old values alone, so callers may
    // resize to the same shape without losing data.
    if (c.op != 'c' && c.kept) {
      EXPECT_EQ(storage(dst), beforeElems);
    }
  }
}

// ---- Element addressing and bitwise operations ----

TEST(ImatAccess, BothIndexBasesAddressColumnMajorStorage) {
  // Element (i, j) of this 2x3 matrix is at index i + 2 * j, so (1, 2) is at 1 + 4 = 5. The array
  // starts as 0 to 5, so a[1] and a[2] differ and a mix-up of rows and columns would be caught.
  Imat m = counting(2, 3, 0);
  m.put(1, 2, 9);
  EXPECT_EQ(m.a[5], 9) << "put(1, 2) writes the last element";
  m.put1(1, 1, 4);
  EXPECT_EQ(m.a[0], 4) << "put1(1, 1) writes the first";
  EXPECT_EQ(m.get(1, 0), m.a[1]);
  EXPECT_EQ(m.get(0, 1), m.a[2]);
  EXPECT_EQ(m.get1(2, 1), m.a[1]);
  EXPECT_EQ(m.get1(1, 2), m.a[2]);
}

TEST(ImatAccess, BitwiseOperationsChangeOnlyTheirElement) {
  struct Case {
    const char* name;
    char op;  // '|' orAt, '&' andAt, 'm' putMasked
    // value matters only to putMasked; the rows for orAt and andAt set it to 0.
    int start, value, mask, want;
  };
  // putMasked is expected to give (start & ~mask) | (value & mask): for 0x30, value 0xFF and mask
  // 0x0F that is 0x30 | 0x0F = 0x3F. In the row with INT_MIN the lowest bit is clear, so setting
  // it is the same as adding 1.
  const Case cases[] = {
      {"putMasked takes the mask's bits from value", 'm', 0x30, 0xFF, 0x0F, 0x3F},
      {"putMasked clears masked bits", 'm', 0xF0F0, 0x0000, 0x00FF, 0xF000},
      {"putMasked with mask 0 changes nothing", 'm', 0x1234, -1, 0, 0x1234},
      {"putMasked with mask -1 stores value", 'm', 0x1234, -7, -1, -7},
      {"orAt 0 leaves it", '|', 0x30, 0, 0, 0x30},
      {"orAt sets bits", '|', 0x30, 0, 0x05, 0x35},
      {"orAt into a negative", '|', INT_MIN, 0, 1, INT_MIN + 1},
      {"andAt -1 leaves it", '&', 0x30, 0, -1, 0x30},
      {"andAt clears bits", '&', 0x3C, 0, 0x0F, 0x0C},
      {"andAt of -1", '&', -1, 0, 0x7F, 0x7F},
  };
  for (const Case& c : cases) {
    // Both passes aim at the same element: (1, 2) counted from 0 is (2, 3) counted from 1.
    for (int oneBased = 0; oneBased < 2; oneBased++) {
      SCOPED_TRACE(testing::Message() << c.name << (oneBased ? " (1-based)" : " (0-based)"));
      Imat m = counting(2, 3, 100);
      m.put(1, 2, c.start);
      if (c.op == '|') oneBased ? m.orAt1(2, 3, c.mask) : m.orAt(1, 2, c.mask);
      if (c.op == '&') oneBased ? m.andAt1(2, 3, c.mask) : m.andAt(1, 2, c.mask);
      if (c.op == 'm') oneBased ? m.putMasked1(2, 3, c.value, c.mask) : m.putMasked(1, 2, c.value, c.mask);
      EXPECT_EQ(m.get(1, 2), c.want);
      // The target is the last element, a[5], so the five before it must still hold 100 to 104.
      for (int k = 0; k < 5; k++) EXPECT_EQ(m.a[k], 100 + k) << "element " << k;
    }
  }
}

// ---- Rows, swaps, fills ----

TEST(ImatRows, SettersSwapsAndFills) {
  Imat m;
  m.resize(3, 4);
  m.zero();
  EXPECT_EQ(storage(m), std::vector<int>(12, 0));
  m.setRow(0, 1, 2, 3, 4);
  // The column is set after the row and overwrites their shared corner: the 4 at the end of the
  // first row becomes -1.
  m.setCol(3, -1, -2, -3);
  EXPECT_EQ(rowsOf(m), (std::vector<std::vector<int>>{{1, 2, 3, -1}, {0, 0, 0, -2}, {0, 0, 0, -3}}));
  // The rows are exchanged first, giving {0, 0, 0, -3}, {0, 0, 0, -2}, {1, 2, 3, -1}; exchanging
  // the outer columns then brings -3, -2, -1 to the front.
  m.swapRows1(1, 3);
  m.swapCols1(1, 4);
  EXPECT_EQ(rowsOf(m), (std::vector<std::vector<int>>{{-3, 0, 0, 0}, {-2, 0, 0, 0}, {-1, 2, 3, 1}}));
  // Exchanging a row or column with itself is allowed and must change nothing.
  m.swapRows1(2, 2);
  m.swapCols1(3, 3);
  EXPECT_EQ(rowsOf(m), (std::vector<std::vector<int>>{{-3, 0, 0, 0}, {-2, 0, 0, 0}, {-1, 2, 3, 1}}));

  Imat f;
  f.resize(2, 3);
  f.fillByRows();
  // Counting along the rows gives {1, 2, 3}, {4, 5, 6}, which column storage interleaves as 1, 4,
  // 2, 5, 3, 6.
  EXPECT_EQ(storage(f), (std::vector<int>{1, 4, 2, 5, 3, 6}));
  f.fillByCols();
  EXPECT_EQ(storage(f), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(rowsOf(f), (std::vector<std::vector<int>>{{1, 3, 5}, {2, 4, 6}}));
}

// ---- Product and concatenation ----

TEST(ImatMul, ProductWithSeparateAndAliasedTargets) {
  const std::vector<std::vector<int>> a = {{1, 2, 3}, {4, 5, 6}};
  const std::vector<std::vector<int>> b = {{7, 8}, {9, 10}, {11, 12}};
  const std::vector<std::vector<int>> ab = {{58, 64}, {139, 154}};

  // C has the result's shape but starts with -9 to -6, so a product that added to old contents
  // would not match. The first element should be 1*7 + 2*9 + 3*11 = 58.
  Imat A = fromRows(a), B = fromRows(b), C = counting(2, 2, -9);
  const int* kept = C.a;
  EXPECT_TRUE(C.mul(A, B));
  EXPECT_EQ(rowsOf(C), ab);
  EXPECT_EQ(C.a, kept) << "a target of the result's shape keeps its array";
  EXPECT_EQ(rowsOf(A), a);
  EXPECT_EQ(rowsOf(B), b);

  Imat D;
  D.mul(A, B);
  EXPECT_EQ(rowsOf(D), ab) << "into an empty target";

  // The target changes from 2x3 to 2x2 while it is also being read, so its old elements must last
  // until the product is done.
  EXPECT_TRUE(A.mul(A, B));
  EXPECT_EQ(rowsOf(A), ab) << "target is the first operand";
  // A now holds the product and has to be rebuilt before it can serve as an operand again.
  A = fromRows(a);
  EXPECT_TRUE(B.mul(A, B));
  EXPECT_EQ(rowsOf(B), ab) << "target is the second operand";

  // Here the result has the operands' shape, so nothing forces a new array. Writing straight into
  // it would spoil later sums: with 7 stored over the 1, the next element would be 7*2 + 2*4 = 22,
  // not 1*2 + 2*4 = 10.
  Imat S = fromRows({{1, 2}, {3, 4}});
  EXPECT_TRUE(S.mul(S, S));
  EXPECT_EQ(rowsOf(S), (std::vector<std::vector<int>>{{7, 10}, {15, 22}})) << "target is both operands";
}

// Unlike the concatenations, mul does not insist on matching shapes. The sum runs to the smaller
// of the left operand's columns and the right one's rows, while the result still takes the left
// one's rows and the right one's columns.
TEST(ImatMul, MismatchedShapesReadOnlyTheElementsBothHave) {
  const Imat A = fromRows({{1, 2, 3}, {4, 5, 6}});
  const Imat I2 = fromRows({{1, 0}, {0, 1}});
  Imat C;
  C.mul(A, I2);  // A has 3 columns, I2 2 rows: the sum stops at 2
  EXPECT_EQ(rowsOf(C), (std::vector<std::vector<int>>{{1, 2}, {4, 5}}));
  const Imat col = fromRows({{2}, {3}});
  C.mul(col, A);  // col has 1 column, A 2 rows
  EXPECT_EQ(rowsOf(C), (std::vector<std::vector<int>>{{2, 4, 6}, {3, 6, 9}}));
}

TEST(ImatMul, OverflowWrapsAround) {
  // Arithmetic is expected modulo 2^32: 2 * 2147483647 = 4294967294, adding 1 gives 4294967295,
  // and as an int that is -1.
  const Imat A = fromRows({{INT_MAX, 1}});
  const Imat B = fromRows({{2}, {1}});
  Imat C;
  C.mul(A, B);
  EXPECT_EQ(C.get(0, 0), -1);  // 2 * INT_MAX = -2, then + 1
}

TEST(ImatConcat, ConcatenationsWithSeparateAndAliasedTargets) {
  const std::vector<std::vector<int>> l = {{1, 2}, {3, 4}};
  const std::vector<std::vector<int>> r = {{5}, {6}};
  const std::vector<std::vector<int>> lr = {{1, 2, 5}, {3, 4, 6}};
  const std::vector<std::vector<int>> tb = {{1, 2}, {3, 4}, {7, 8}};

  Imat L = fromRows(l), R = fromRows(r), T;
  EXPECT_TRUE(T.concatLR(L, R));
  EXPECT_EQ(rowsOf(T), lr);
  EXPECT_EQ(rowsOf(L), l);
  EXPECT_EQ(rowsOf(R), r);
  const int* kept = T.a;
  T.concatLR(L, R);
  EXPECT_EQ(T.a, kept) << "a target of the result's shape keeps its array";

  // The target grows from 2x2 to 2x3, so its old array must stay readable until it has been
  // copied.
  EXPECT_TRUE(L.concatLR(L, R));
  EXPECT_EQ(rowsOf(L), lr) << "target is the left operand";
  L = fromRows(l);
  EXPECT_TRUE(R.concatLR(L, R));
  EXPECT_EQ(rowsOf(R), lr) << "target is the right operand";
  L.concatLR(L, L);
  EXPECT_EQ(rowsOf(L), (std::vector<std::vector<int>>{{1, 2, 1, 2}, {3, 4, 3, 4}})) << "both operands";

  // Stacking has to weave the operands together, since storage runs by columns: the result is
  // stored as 1, 3, 7, 2, 4, 8. Side by side, one operand's array simply follows the other's.
  Imat top = fromRows(l), bot = fromRows({{7, 8}}), U;
  EXPECT_TRUE(U.concatTB(top, bot));
  EXPECT_EQ(rowsOf(U), tb);
  EXPECT_EQ(rowsOf(top), l);
  EXPECT_EQ(rowsOf(bot), (std::vector<std::vector<int>>{{7, 8}}));
  EXPECT_TRUE(top.concatTB(top, bot));
  EXPECT_EQ(rowsOf(top), tb) << "target is the top operand";
  top = fromRows(l);
  EXPECT_TRUE(bot.concatTB(top, bot));
  EXPECT_EQ(rowsOf(bot), tb) << "target is the bottom operand";
  // bot already holds the 3x2 result, so stacking it on itself gives six rows.
  bot.concatTB(bot, bot);
  EXPECT_EQ(rowsOf(bot), (std::vector<std::vector<int>>{{1, 2}, {3, 4}, {7, 8}, {1, 2}, {3, 4}, {7, 8}}));
}

// ---- Copies and moves ----

TEST(ImatCopy, CopiesAreDeepAndMovesHandTheArrayOver) {
  Imat src = counting(2, 3, 1);
  Imat copied(src);
  EXPECT_NE(copied.a, src.a);
  // Changing the source after the copy shows that the two do not share elements.
  src.put(0, 0, -5);
  EXPECT_EQ(copied.get(0, 0), 1);

  Imat same = counting(2, 3, 0);
  const int* kept = same.a;
  same = src;
  EXPECT_EQ(same.a, kept);
  EXPECT_EQ(storage(same), storage(src));
  Imat other = counting(5, 1, 0);
  other = src;
  EXPECT_EQ(rowsOf(other), rowsOf(src));
  // Self-assignment must keep the elements, so the target may not give up its array before reading
  // the source.
  Imat& alias = other;
  other = alias;
  EXPECT_EQ(rowsOf(other), rowsOf(src));
  const Imat empty;
  other = empty;
  EXPECT_EQ(other.a, nullptr);

  // This one address is followed through both moves below; equal pointers prove that the array was
  // handed over and not copied.
  const int* array = src.a;
  Imat moved(std::move(src));
  EXPECT_EQ(moved.a, array);
  // NOLINTNEXTLINE(bugprone-use-after-move): the moved-from state is what is tested
  EXPECT_EQ(src.a, nullptr);
  EXPECT_EQ(src.getXsize(), 0);
  Imat target = counting(1, 1, 0);
  target = std::move(moved);
  EXPECT_EQ(target.a, array);
  EXPECT_EQ(target.getXsize(), 3);
  // NOLINTNEXTLINE(bugprone-use-after-move): the moved-from state is what is tested
  EXPECT_EQ(moved.a, nullptr);

  std::vector<Imat> many(3, target);
  // Appending a fourth matrix usually makes the vector relocate the first three, so they must
  // survive that with their arrays intact.
  many.push_back(counting(4, 4, 0));
  EXPECT_EQ(many[2].get(1, 2), 6);
}

// ---- Printing ----

const std::string kDashes46(46, '-');

TEST(ImatPrint, PrintKeepsLinesWithinEightyCharacters) {
  struct Case {
    const char* name;
    Imat m;
    const char* label;
    std::string want;
  };
  Imat byRows;
  byRows.resize(2, 3);
  byRows.fillByRows();
  Imat eleven;
  eleven.resize(1, 11);
  eleven.fillByRows();
  Imat ones;
  ones.resize(1, 25);
  for (int j = 0; j < 25; j++) ones.put(0, j, 1);
  // Each number is padded with at least one space to the next multiple of 8, so ten short ones
  // fill 80 characters. A continuation line starts with five spaces, and its first number is
  // followed by a single space. In the 1x25 case the second number there ends at column 8, so it
  // takes eight spaces to reach 16.
  const Case cases[] = {
      {"2x3 by rows", byRows, "M",
       "\n---------------M: 2 rows x 3 columns--------------------\n"
       "1       2       3       \n4       5       6       \n"},
      {"1x11: the eleventh continues", eleven, "M",
       "\n---------------M: 1 rows x 11 columns--------------------\n"
       "1       2       3       4       5       6       7       8       9       10      \n"
       "     11 \n"},
      {"1x25: two continuation lines", ones, "ones",
       "\n---------------ones: 1 rows x 25 columns--------------------\n"
       "1       1       1       1       1       1       1       1       1       1       \n"
       "     1 1        1       1       1       1       1       1       1       1       \n"
       "     1 1        1       1       1       \n"},
      {"ten-digit negative", fromRows({{-1234567890, 5}}), "N",
       "\n---------------N: 1 rows x 2 columns--------------------\n-1234567890     5       \n"},
      {"null label", fromRows({{7}}), nullptr,
       "\n---------------1 rows x 1 columns--------------------\n7       \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(captureStdout([&] { c.m.print(c.label); }), c.want);
  }
}

TEST(ImatPrint, FprintWrapsAtTheGivenWidth) {
  struct Case {
    const char* name;
    Imat m;
    const char* label;
    int width;
    std::string want;
  };
  Imat byRows;
  byRows.resize(2, 3);
  byRows.fillByRows();
  // At width 20 the third number ends at column 17 and gets three spaces, not seven. At width 5
  // even a row's first number does not fit, so it moves to a continuation line and leaves an empty
  // line before it; numbers are printed whole however narrow the width.
  const Case cases[] = {
      {"2x3, null label, width 80", byRows, nullptr, 80,
       "\n\n" + kDashes46 + "\n1       2       3       \n4       5       6       \n\n\n"},
      {"width 20: padding stops at the width", fromRows({{1, 2, 3, 4}}), "I", 20,
       "\n\n------------------I--------------------------\n1       2       3   \n     4 \n\n\n"},
      {"width 5 is narrower than one element", fromRows({{-1234567890, 7}}), nullptr, 5,
       "\n\n" + kDashes46 + "\n\n     -1234567890 \n     7 \n\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(captureFile([&](FILE* f) { c.m.fprint(f, c.label, c.width); }), c.want);
  }
}

// ---- Failures that end the program ----

void stdoutToStderr() {
  // A death test matches what the child writes to stderr, so stdout is pointed there. Flushing
  // first sends older buffered text to the old stdout; otherwise it could end up in the matched
  // output.
  fflush(stdout);
  dup2(2, 1);
}

TEST(ImatDeathTest, SizerFromAnEmptySourceEndsTheProgram) {
  // Anchored at both ends: the message must be all that the child prints.
  const char message[] = "^\n!!Imat::sizer called with empty src object!\n$";
  EXPECT_EXIT(
      {
        stdoutToStderr();
        Imat empty;
        Imat m;
        m.sizer(empty);
      },
      testing::ExitedWithCode(1), message);
  // A 4x0 matrix has been sized but has no elements, and sizer must refuse it just like one that
  // was never sized.
  EXPECT_EXIT(
      {
        stdoutToStderr();
        Imat noColumns;
        noColumns.resize(4, 0);
        Imat m = counting(2, 2, 0);
        m.sizer(noColumns);
      },
      testing::ExitedWithCode(1), message);
}

// The patterns contain the asserted expressions literally, so rewording a condition, or even its
// spacing, breaks this test. It also needs a build with assertions enabled.
TEST(ImatDeathTest, ConcatenationsAssertMatchingShapes) {
  EXPECT_DEATH(
      {
        const Imat left = counting(2, 2, 0);
        const Imat rt = counting(3, 1, 0);
        Imat m;
        m.concatLR(left, rt);
      },
      "vornvecmat\\.cpp:[0-9]+: .*Assertion `left\\.getYsize\\(\\)==rt\\.getYsize\\(\\)' failed");
  EXPECT_DEATH(
      {
        const Imat top = counting(2, 2, 0);
        const Imat bot = counting(2, 3, 0);
        Imat m;
        m.concatTB(top, bot);
      },
      "vornvecmat\\.cpp:[0-9]+: .*Assertion `top\\.getXsize\\(\\)==bot\\.getXsize\\(\\)' failed");
}

}  // namespace
