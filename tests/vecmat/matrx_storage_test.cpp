// Matrx: shape and storage reuse, element addressing, rows and columns, fills, isEqual,
// conversions, copies and moves, printing, and the failures that end the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "capture.h"
#include "vornvecmat.h"

namespace {

// A rows x cols matrix whose storage holds base, base + 1, ... in order.
Matrx counting(int rows, int cols, double base = 100.0) {
  // resize takes rows first, and the fill then runs straight through the array, so element (i, j)
  // holds base + i + rows * j. counting(2, 3) has 100, 101 in its first column and 104, 105 in its
  // last.
  Matrx m;
  m.resize(rows, cols);
  for (int k = 0; k < rows * cols; k++) m.a[k] = base + k;
  return m;
}

std::vector<double> storage(const Matrx& m) {
  // The length is worked out in ptrdiff_t so the product is not formed in int. The vector is a
  // snapshot: later writes to the matrix do not reach it. An empty matrix gives an empty vector.
  return std::vector<double>(m.a, m.a + static_cast<ptrdiff_t>(m.xsize) * m.ysize);
}

// A matrix from its rows.
Matrx fromRows(const std::vector<std::vector<double>>& rows) {
  Matrx m;
  // The width comes from the first row, so there must be at least one row and no later row may be
  // shorter than it.
  m.resize(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()));
  for (int i = 0; i < m.ysize; i++)
    for (int j = 0; j < m.xsize; j++) m.put(i, j, rows[i][j]);
  return m;
}

// Everything fn writes to a stream, through a memory stream.
std::string captureFile(const std::function<void(FILE*)>& fn) {
  char* buf = nullptr;
  size_t len = 0;
  // open_memstream brings buf and len up to date only when the stream is flushed or closed, so
  // fclose has to come before the string is built. The buffer then belongs to the caller, who
  // frees it.
  FILE* f = open_memstream(&buf, &len);
  fn(f);
  fclose(f);
  std::string s(buf, len);
  free(buf);
  return s;
}

// ---- Shape and storage ----

TEST(MatrxShape, ReleaseReportsWhetherThereWasStorage) {
  Matrx m;
  EXPECT_EQ(m.a, nullptr);
  EXPECT_EQ(m.getXsize(), 0);
  EXPECT_EQ(m.getYsize(), 0);
  // Releasing an empty matrix must report false and leave it usable, since the next step resizes
  // the same object.
  EXPECT_FALSE(m.release());
  m.resize(2, 3);
  // X counts columns and Y counts rows, the reverse of the argument order of resize: resize(2, 3)
  // gives an Xsize of 3 and a Ysize of 2.
  EXPECT_EQ(m.getXsize(), 3);
  EXPECT_EQ(m.getYsize(), 2);
  EXPECT_TRUE(m.release());
  EXPECT_EQ(m.a, nullptr);
  EXPECT_EQ(m.getXsize(), 0);
  EXPECT_EQ(m.getYsize(), 0);
  EXPECT_FALSE(m.release());
}

// One row per way of shaping a matrix: what it held before, the operation and what it must
// hold after. "kept" means the same array with its elements untouched.
struct ShapeCase {
  const char* name;
  int rows, cols;        // the destination's shape before; -1 for an empty matrix
  char op;               // 'r' resize(srcRows, srcCols), 's' sizer(src), 'c' copy(src)
  int srcRows, srcCols;  // -1 for an empty source
  int wantRows, wantCols;
  bool kept;        // storage and (for resize/sizer) elements stay
  bool copyResult;  // for 'c'
};

// Reuse depends on both dimensions, not on the element count: 2x3, 3x2 and 6x1 all hold six
// elements, yet only the 2x3 to 2x3 rows of the table expect the array to stay.
TEST(MatrxShape, ResizeSizerAndCopyReuseStorageOnlyForTheSameShape) {
  const ShapeCase cases[] = {
      {"resize empty to 2x3", -1, -1, 'r', 2, 3, 2, 3, false, false},
      {"resize 2x3 to 2x3 keeps elements", 2, 3, 'r', 2, 3, 2, 3, true, false},
      {"resize 2x3 to 3x2", 2, 3, 'r', 3, 2, 3, 2, false, false},
      {"resize 2x3 to 6x1", 2, 3, 'r', 6, 1, 6, 1, false, false},
      {"sizer 2x3 from 2x3 keeps elements", 2, 3, 's', 2, 3, 2, 3, true, false},
      {"sizer empty from 3x2", -1, -1, 's', 3, 2, 3, 2, false, false},
      {"sizer 1x1 from 4x5", 1, 1, 's', 4, 5, 4, 5, false, false},
      {"copy 2x3 into 2x3", 2, 3, 'c', 2, 3, 2, 3, true, true},
      {"copy 2x3 into 3x2", 3, 2, 'c', 2, 3, 2, 3, false, false},
      {"copy 2x3 into empty", -1, -1, 'c', 2, 3, 2, 3, false, false},
      {"copy empty into empty", -1, -1, 'c', -1, -1, 0, 0, true, true},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Matrx dst;
    // The bases differ so that old and new contents cannot be confused: a 2x3 destination holds 1
    // to 6 and a 2x3 source holds 50 to 55. A row count of -1 leaves the matrix as constructed,
    // with no storage.
    if (c.rows >= 0) dst = counting(c.rows, c.cols, 1.0);
    // Taken after the assignment above, which may itself have replaced the destination's array.
    const double* before = dst.a;
    const std::vector<double> beforeElems = dst.a ? storage(dst) : std::vector<double>();
    Matrx src;
    if (c.srcRows >= 0) src = counting(c.srcRows, c.srcCols, 50.0);

    if (c.op == 'r') dst.resize(c.srcRows, c.srcCols);
    if (c.op == 's') dst.sizer(src);
    if (c.op == 'c') {
      // The result of copy tells whether the destination already had the right shape, not whether
      // the copy worked. Copying 2x3 into 3x2 returns false, and the elements must still match the
      // source afterwards.
      EXPECT_EQ(dst.copy(src), c.copyResult);
    }

    EXPECT_EQ(dst.getYsize(), c.wantRows);
    EXPECT_EQ(dst.getXsize(), c.wantCols);
    // Only the kept rows compare pointers. After a reallocation nothing is checked about the
    // address, because the allocator may hand the same one out again.
    if (c.kept) {
      EXPECT_EQ(dst.a, before);
    }
    if (c.wantRows * c.wantCols > 0) {
      EXPECT_NE(dst.a, nullptr);
    }
    if (c.op == 'c' && src.a != nullptr) {
      EXPECT_EQ(storage(dst), storage(src));
    }
    // Contents after a resize or sizer are compared only when the shape stayed the same; for a
    // changed shape the elements are left unchecked.
    if (c.op != 'c' && c.kept) {
      EXPECT_EQ(storage(dst), beforeElems);
    }
  }
}

TEST(MatrxShape, ResizeOfAnEmptyMatrixAlwaysAllocatesEvenZeroByZero) {
  Matrx m;
  // An empty matrix already reports 0 x 0, so a test on the shape alone would find nothing to do
  // here. resize must also notice that there is no array yet.
  m.resize(0, 0);
  EXPECT_NE(m.a, nullptr);
  EXPECT_EQ(m.getXsize(), 0);
  EXPECT_EQ(m.getYsize(), 0);
  // release goes by the presence of an array, so it reports true even though the matrix has no
  // elements.
  EXPECT_TRUE(m.release());
}

// ---- Element addressing ----

TEST(MatrxAccess, ZeroAndOneBasedIndicesAddressColumnMajorStorage) {
  struct Case {
    int i, j;  // 0-based
    int index;
  };
  // 2 x 3: a[i + 2j]
  const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 2}, {1, 1, 3}, {0, 2, 4}, {1, 2, 5}};
  // Each value is 100 plus its storage index, so a wrong read shows which slot was addressed. Each
  // case overwrites only its own slot, which keeps the later cases' values intact.
  Matrx m = counting(2, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.i << ", " << c.j << ")");
    EXPECT_EQ(m.get(c.i, c.j), 100.0 + c.index);
    EXPECT_EQ(m.get1(c.i + 1, c.j + 1), 100.0 + c.index);
    m.put(c.i, c.j, -1.0);
    EXPECT_EQ(m.a[c.index], -1.0);
    m.put1(c.i + 1, c.j + 1, 7.0);
    EXPECT_EQ(m.a[c.index], 7.0);
    // 7 + 0.5 + 0.25 is exact in binary, so these sums can be compared with == rather than with a
    // tolerance.
    m.addAt(c.i, c.j, 0.5);
    EXPECT_EQ(m.a[c.index], 7.5);
    m.addAt1(c.i + 1, c.j + 1, 0.25);
    EXPECT_EQ(m.a[c.index], 7.75);
  }
}

// ---- Rows, columns, swaps ----

TEST(MatrxRows, SettersWriteWholeRowsAndColumns) {
  Matrx m;
  m.resize(4, 5);
  // The expected matrix has zeros in the cells that no setter touches, and this call puts them
  // there.
  m.zero();
  m.setRow(1, 1.0, 2.0, 3.0, 4.0, 5.0);
  // Order matters from here on, because the lines cross. This column replaces the 5 that setRow
  // left at (1, 4) with -2, and the later setCol(0, v) replaces the 10 at (3, 0) with 40.
  m.setCol(4, -1.0, -2.0, -3.0, -4.0);
  Vec4 v;
  v.row[0] = 10.0, v.row[1] = 20.0, v.row[2] = 30.0, v.row[3] = 40.0;
  m.setRow(3, v);                                  // columns 0..3; column 4 keeps -4
  m.setCol(0, v);                                  // rows 0..3
  const Matrx want = fromRows({{10, 0, 0, 0, -1},  //
                               {20, 2, 3, 4, -2},
                               {30, 0, 0, 0, -3},
                               {40, 20, 30, 40, -4}});
  EXPECT_EQ(storage(m), storage(want));
}

// On a 1 x 1 matrix a row and a column are the same single element, so each setter takes one value
// and overwrites what the other wrote.
TEST(MatrxRows, SettersOfASingleElementLine) {
  Matrx m;
  m.resize(1, 1);
  m.setRow(0, 3.5);
  EXPECT_EQ(m.get(0, 0), 3.5);
  m.setCol(0, -2.5);
  EXPECT_EQ(m.get(0, 0), -2.5);
}

TEST(MatrxRows, CopyColFromAShorterSourceChangesOnlyTheLeadingRows) {
  Matrx dst = counting(4, 2, 0.0);  // column 1 holds 4, 5, 6, 7
  const Matrx src = counting(2, 3, 100.0);
  // With four rows, column 1 starts at index 4, so the two source values land at indices 4 and 5
  // while 6 and 7 keep their old values. A source longer than the destination is a failed
  // assertion instead, tested at the end.
  dst.copyCol(1, src, 2);  // src column 2 holds 104, 105
  EXPECT_EQ(storage(dst), (std::vector<double>{0, 1, 2, 3, 104, 105, 6, 7}));
  const Matrx same = counting(4, 1, 50.0);
  dst.copyCol(0, same, 0);
  EXPECT_EQ(storage(dst), (std::vector<double>{50, 51, 52, 53, 104, 105, 6, 7}));
}

TEST(MatrxRows, SwapsExchangeOneBasedRowsAndColumns) {
  Matrx m = fromRows({{1, 2, 3}, {4, 5, 6}});
  m.swapRows1(1, 2);
  EXPECT_EQ(storage(m), storage(fromRows({{4, 5, 6}, {1, 2, 3}})));
  m.swapCols1(1, 3);
  EXPECT_EQ(storage(m), storage(fromRows({{6, 5, 4}, {3, 2, 1}})));
  // Exchanging a line with itself must leave it as it was.
  m.swapRows1(2, 2);
  m.swapCols1(2, 2);
  EXPECT_EQ(storage(m), storage(fromRows({{6, 5, 4}, {3, 2, 1}})));
}

// ---- Fills ----

TEST(MatrxFills, FillsWriteEveryElement) {
  // The starting values are 100 and up, so an element that a fill skipped would stand out.
  Matrx m = counting(2, 3);
  m.fillByRows();
  // Storage runs down the columns, so rows of 1 2 3 and 4 5 6 read back as 1, 4, 2, 5, 3, 6.
  EXPECT_EQ(storage(m), (std::vector<double>{1, 4, 2, 5, 3, 6}));
  m.fillByCols();
  EXPECT_EQ(storage(m), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  m.zero();
  EXPECT_EQ(storage(m), std::vector<double>(6, 0.0));

  Matrx sq = counting(3, 3);
  // The off-diagonal elements start out nonzero, so identity has to clear them as well as set the
  // diagonal.
  sq.identity();
  EXPECT_EQ(storage(sq), (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST(MatrxFills, FillRandomDrawsOneValuePerElementRowByRow) {
  const unsigned seed = 20240611u;
  printf("fillRandom seed %u\n", seed);
  srand(seed);
  std::vector<int> draws;
  // Six draws for the 2 x 3 matrix and a seventh to check where the generator stands afterwards.
  // The remainder keeps every draw in 0 to 32767.
  for (int k = 0; k < 7; k++) draws.push_back(rand() % 32768);

  struct Case {
    const char* name;
    double lo, hi;
  };
  const Case cases[] = {{"-1 to 1", -1.0, 1.0},
                        {"5 to 5 gives whole numbers", 5.0, 5.0},
                        {"reversed range gives whole numbers", 2.0, 1.0},
                        {"NaN bound", NAN, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Matrx m;
    m.resize(2, 3);
    // Seeding again replays the recorded sequence for each case.
    srand(seed);
    m.fillRandom(c.lo, c.hi);
    int k = 0;
    for (int i = 0; i < 2; i++)
      for (int j = 0; j < 3; j++, k++) {
        // k advances along the rows although storage runs down the columns: element (1, 0) takes
        // the fourth draw, draws[3], but sits at storage index 1.
        const double r = draws[k];
        // A draw of 0 maps to lo and 32767 maps to hi. Equal, reversed and NaN bounds all make lo
        // < hi false, and the raw draw is then stored unscaled. The comparison is exact, so the
        // operations and their order matter.
        const double want = c.lo < c.hi ? c.lo + (r / 32767.0) * (c.hi - c.lo) : r;
        EXPECT_EQ(m.get(i, j), want) << "element (" << i << ", " << j << ")";
        if (c.lo < c.hi) {
          EXPECT_TRUE(m.get(i, j) >= c.lo && m.get(i, j) <= c.hi);
        }
      }
    // The next number must be the seventh recorded one. A fill that drew more or fewer than six
    // would leave the generator somewhere else.
    EXPECT_EQ(rand() % 32768, draws[6]) << "exactly six draws";
  }
}

TEST(MatrxFills, FillRandomValuesStayInTheClosedRange) {
  srand(7);
  Matrx m;
  m.resize(50, 40);
  m.fillRandom(-1.0, 1.0);
  // ASSERT stops at the first bad element instead of reporting up to 2000 of them.
  for (int k = 0; k < 2000; k++) ASSERT_TRUE(m.a[k] >= -1.0 && m.a[k] <= 1.0) << k;
  m.fillRandom(3.0, 3.0);
  for (int k = 0; k < 2000; k++) {
    ASSERT_TRUE(m.a[k] >= 0.0 && m.a[k] <= 32767.0) << k;
    ASSERT_EQ(m.a[k], std::floor(m.a[k])) << k;
  }
}

// ---- Comparison ----

TEST(MatrxCompare, IsEqualBoundsTheSquaredDifference) {
  // tol is held against the square of the difference, and equality passes. A difference of 0.05
  // squares to 0.0025 and passes 0.01, though 0.05 itself is larger than 0.01; 0.2 squares to 0.04
  // and fails.
  struct Case {
    const char* name;
    double base, other, tol;
    bool want;
  };
  // NAN and INFINITY are float constants; widening them to double is exact.
  // NOLINTBEGIN(bugprone-narrowing-conversions)
  const Case cases[] = {
      {"difference 0.05 within 0.01", 1.0, 1.05, 0.01, true},
      {"difference 0.2 beyond 0.01", 1.0, 1.2, 0.01, false},
      {"difference 0.5, squared 0.25, at tol 0.25", 1.0, 1.5, 0.25, true},
      {"difference -0.5 at tol 0.25", 1.0, 0.5, 0.25, true},
      {"difference 0.5 beyond tol 0.2", 1.0, 1.5, 0.2, false},
      {"identical with tol 0", 3.25, 3.25, 0.0, true},
      {"NaN against a number", 1.0, NAN, 1e300, false},
      {"NaN against NaN", NAN, NAN, 1e300, false},
      {"NaN tolerance", 1.0, 1.0 + 1e-9, NAN, false},
      {"equal infinities", INFINITY, INFINITY, 0.0, true},
      {"opposite infinities", INFINITY, -INFINITY, 1e300, false},
      {"infinity against a number", 1.0, INFINITY, 1e300, false},
  };
  // NOLINTEND(bugprone-narrowing-conversions)
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Matrx a = counting(2, 2, 0.0);
    Matrx b = counting(2, 2, 0.0);
    // Only this element differs, so the outcome hangs on it alone. Equal infinities need care:
    // their difference is NaN, which passes no tolerance, yet the pair must count as equal.
    a.put(1, 0, c.base);
    b.put(1, 0, c.other);
    EXPECT_EQ(a.isEqual(b, c.tol), c.want);
    // Swapping the operands must not change the answer.
    EXPECT_EQ(b.isEqual(a, c.tol), c.want);
  }
}

TEST(MatrxCompare, MatricesOfDifferentShapesAreNeverEqual) {
  // a and b hold the same numbers, 0 to 5, in the same storage order, so only the shape tells them
  // apart. The huge tolerance means that no element difference could be the cause of a false
  // result.
  const Matrx a = counting(2, 3, 0.0);
  const Matrx b = counting(3, 2, 0.0);
  const Matrx c = counting(2, 2, 0.0);
  EXPECT_FALSE(a.isEqual(b, 1e300));
  EXPECT_FALSE(a.isEqual(c, 1e300));
  const Matrx e1, e2;
  EXPECT_TRUE(e1.isEqual(e2, 0.0));
}

// ---- Conversions ----

TEST(MatrxConvert, ToMatCopiesTheTopLeftBlock) {
  // The source has more rows than a Mat4, so its stride is 5 and not 4. A conversion that copied
  // the storage straight through would go wrong from the second column on.
  const Matrx m = counting(5, 4, 0.0);  // element (i, j) = i + 5j
  Mat2 m2;
  Mat3 m3;
  Mat4 m4;
  m.toMat2(m2);
  m.toMat3(m3);
  m.toMat4(m4);
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      const double want = i + 5.0 * j;
      // The fixed-size matrices index the column first: element (2, 3), which is 17, is found at
      // m4.m[3][2].
      EXPECT_EQ(m4.m[j][i], want) << i << "," << j;
      if (i < 3 && j < 3) {
        EXPECT_EQ(m3.m[j][i], want) << i << "," << j;
      }
      if (i < 2 && j < 2) {
        EXPECT_EQ(m2.m[j][i], want) << i << "," << j;
      }
    }
}

TEST(MatrxConvert, ToMatrxMakesAnNByNCopy) {
  Mat2 m2;
  Mat3 m3;
  Mat4 m4;
  for (int j = 0; j < 4; j++)
    for (int i = 0; i < 4; i++) {
      // The digits name the position: 31 is row 3, column 1, so a transposed copy would show at
      // once.
      m4.m[j][i] = 10.0 * i + j;  // row i, column j
      if (i < 3 && j < 3) m3.m[j][i] = 10.0 * i + j;
      if (i < 2 && j < 2) m2.m[j][i] = 10.0 * i + j;
    }
  Matrx d = counting(4, 4);
  const double* kept = d.a;
  m4.toMatrx(d);
  EXPECT_EQ(d.a, kept) << "a 4 x 4 destination keeps its storage";
  EXPECT_EQ(storage(d), (std::vector<double>{0, 10, 20, 30, 1, 11, 21, 31, 2, 12, 22, 32, 3, 13, 23, 33}));
  // The destination still has the 4 x 4 shape from the call before and must be reshaped to 3 x 3.
  m3.toMatrx(d);
  EXPECT_EQ(d.getYsize(), 3);
  EXPECT_EQ(d.getXsize(), 3);
  EXPECT_EQ(storage(d), (std::vector<double>{0, 10, 20, 1, 11, 21, 2, 12, 22}));
  Matrx e;
  m2.toMatrx(e);
  EXPECT_EQ(storage(e), (std::vector<double>{0, 10, 1, 11}));

  Mat3 back;
  d.toMat3(back);
  // memcmp compares the bytes of the whole objects, which is stricter than ==, since that would
  // take 0.0 and -0.0 as equal.
  EXPECT_EQ(memcmp(&back, &m3, sizeof back), 0) << "the round trip is exact";
}

// ---- Copies and moves ----

TEST(MatrxCopy, CopyConstructionAndAssignmentAreDeep) {
  Matrx src = counting(2, 3);
  Matrx copied(src);
  EXPECT_NE(copied.a, src.a);
  // Changing the source after the copy shows whether the two share elements.
  src.put(0, 0, -5.0);
  EXPECT_EQ(copied.get(0, 0), 100.0);
  EXPECT_EQ(copied.getYsize(), 2);
  EXPECT_EQ(copied.getXsize(), 3);

  Matrx same = counting(2, 3, 0.0);
  const double* kept = same.a;
  same = src;
  EXPECT_EQ(same.a, kept) << "same shape reuses the storage";
  EXPECT_EQ(storage(same), storage(src));

  Matrx other = counting(4, 4, 0.0);
  other = src;
  EXPECT_EQ(other.getYsize(), 2);
  EXPECT_EQ(other.getXsize(), 3);
  EXPECT_EQ(storage(other), storage(src));

  Matrx& alias = other;
  // Self-assignment through a second name. The elements must survive, so the storage may not be
  // given up before it has been read.
  other = alias;
  EXPECT_EQ(storage(other), storage(src));

  other = Matrx();  // the moved-in empty matrix empties it
  EXPECT_EQ(other.a, nullptr);
  const Matrx empty;
  Matrx fromEmpty(empty);
  EXPECT_EQ(fromEmpty.a, nullptr);
  // copy from an empty source into a 2 x 3 matrix ends the program, as a death test below shows.
  // Assignment from an empty matrix must instead leave the destination empty.
  same = empty;
  EXPECT_EQ(same.a, nullptr);
  EXPECT_EQ(same.getXsize(), 0);
}

TEST(MatrxCopy, MovesHandTheStorageOver) {
  Matrx src = counting(3, 2);
  // The address is noted before the move; finding it in the new owner shows that the array was
  // handed over and not copied.
  const double* array = src.a;
  Matrx moved(std::move(src));
  EXPECT_EQ(moved.a, array);
  // NOLINTNEXTLINE(bugprone-use-after-move): the moved-from state is what is tested
  EXPECT_EQ(src.a, nullptr);
  EXPECT_EQ(src.getXsize(), 0);
  EXPECT_EQ(src.getYsize(), 0);

  Matrx target = counting(1, 1);
  target = std::move(moved);
  EXPECT_EQ(target.a, array);
  EXPECT_EQ(target.getYsize(), 3);
  // NOLINTNEXTLINE(bugprone-use-after-move): the moved-from state is what is tested
  EXPECT_EQ(moved.a, nullptr);
  Matrx& self = target;
  // A self-move must keep the array; releasing the target's storage first would lose it.
  target = std::move(self);
  EXPECT_EQ(target.a, array);

  // Growing the vector may relocate its elements, and an array owned by two of them would be freed
  // twice. The value checked below is 100 + 4 + 5 * 4 = 124.
  std::vector<Matrx> many(3, counting(2, 2));  // copies, then destroyed once each
  many.push_back(counting(5, 5));
  EXPECT_EQ(many[3].get(4, 4), 124.0);
}

// ---- Printing ----

std::string header(const char* label, int rows, int cols) {
  return std::string("\n-----------") + label + ": " + std::to_string(rows) + " rows, " +
         std::to_string(cols) + " cols----------\n";
}

TEST(MatrxPrint, PrintLaysRowsOutOnEightColumnFieldsBelow119Characters) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> rows;
    std::string body;
  };
  // This text is 10 characters and each later field is 16, so seven values take 10 + 6 * 16 = 106.
  // An eighth would bring the line to 122, past the limit, and so moves to a continuation line.
  const std::string one = " 1.000000 ";
  const std::string next = "       1.000000 ";
  // Values after the first on a line are right-aligned, with the padding in front: texts of 10 or
  // 11 characters fill 16 columns, 17 fill 24, and 4 or 5 fill 8. Continuation lines start with
  // five spaces.
  const Case cases[] = {
      {"1x2", {{1.0, -2.0}}, " 1.000000       -2.000000 \n"},
      {"eight ones: the eighth continues",
       {std::vector<double>(8, 1.0)},
       one + next + next + next + next + next + next + "\n     " + one + "\n"},
      {"alternating signs over two continuation lines",
       {{1, -2, 3, -4, 5, -6, 7, -8, 9, -10, 11, -12, 13, -14, 15, -16}},
       " 1.000000       -2.000000        3.000000       -4.000000        5.000000       -6.000000        "
       "7.000000 \n"
       "     -8.000000        9.000000      -10.000000       11.000000      -12.000000       13.000000      "
       "-14.000000 \n"
       "      15.000000      -16.000000 \n"},
      {"wide values pad to 24", {{12345678.0, -12345678.0}}, " 12345678.000000        -12345678.000000 \n"},
      {"two rows; -0.0 counts as non-negative, NaN does not",
       // NOLINTNEXTLINE(bugprone-narrowing-conversions): NAN widens to double exactly
       {{-0.0, NAN}, {INFINITY, -INFINITY}},
       " -0.000000     nan \n inf    -inf \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Matrx m = fromRows(c.rows);
    const std::string out = captureStdout([&] { m.print("M"); });
    EXPECT_EQ(out, header("M", m.getYsize(), m.getXsize()) + c.body);
  }
}

TEST(MatrxPrint, EveryLineOfAWideMatrixStaysBelow119Characters) {
  Matrx m;
  m.resize(3, 40);
  srand(3);
  m.fillRandom(-99999.0, 99999.0);
  const std::string out = captureStdout([&] { m.print("wide"); });
  size_t start = 0, lines = 0;
  // Each pass measures one line without its newline.
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1, lines++)
    EXPECT_LT(end - start, 119u) << out.substr(start, end - start);
  // This keeps the loop from passing on missing output. At most seven values fit on a line, so 40
  // values need six lines a row, 18 in all, plus the header.
  EXPECT_GT(lines, 10u);
}

// "%f " of 1e300: 301 digits, the decimals and the space.
std::string text1e300() {
  // The text needs 301 digits, a point, six decimals and a space, 309 characters in all, so 400
  // leaves room.
  char buf[400];
  snprintf(buf, sizeof buf, "%f ", 1e300);
  return buf;
}

TEST(MatrxPrint, ValuesTooLongForALineStillPrintInFull) {
  const Matrx m = fromRows({{1e300, 1.0}});
  const std::string out = captureStdout([&] { m.print("big"); });
  EXPECT_EQ(text1e300().size(), 309u);
  // The long value does not fit even at the start of a row, so the line breaks before it, leaving
  // an empty line. The value is then written whole, and the next one begins another line.
  EXPECT_EQ(out, header("big", 1, 2) + "\n      " + text1e300() + "\n      1.000000 \n");
}

TEST(MatrxPrint, NullLabelLeavesTheLabelOut) {
  const Matrx m = fromRows({{1.0}});
  // The colon and space after the label go as well.
  EXPECT_EQ(captureStdout([&] { m.print(nullptr); }), "\n-----------1 rows, 1 cols----------\n 1.000000 \n");
}

TEST(MatrxPrint, FprintWrapsAtTheGivenWidth) {
  const std::string dashes46(46, '-');
  struct Case {
    const char* name;
    std::vector<std::vector<double>> rows;
    const char* label;
    int width;
    std::string want;
  };
  // Here values are left-aligned, with padding after them to 16 columns. At width 20 the first
  // value takes 16 and a second would reach 32, so it moves to an indented line, where it is
  // followed by one space only.
  const Case cases[] = {
      {"1x2, null label, width 80",
       {{1.0, -2.0}},
       nullptr,
       80,
       "\n\n" + dashes46 + "\n1.000000        -2.000000       \n\n\n"},
      {"2x3 labelled, width 20: one value per line",
       {{1, 2, 3}, {4, 5, 6}},
       "F",
       20,
       "\n\n------------------F--------------------------\n"
       "1.000000        \n     2.000000 \n     3.000000 \n"
       "4.000000        \n     5.000000 \n     6.000000 \n\n\n"},
      {"width 5 holds no value",
       {{1.0, 2.0}},
       nullptr,
       5,
       "\n\n" + dashes46 + "\n\n     1.000000 \n     2.000000 \n\n\n"},
      {"1e300 wider than any buffer",
       {{1e300}},
       "big",
       80,
       "\n\n------------------big--------------------------\n\n     " + text1e300() + "\n\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Matrx m = fromRows(c.rows);
    EXPECT_EQ(captureFile([&](FILE* f) { m.fprint(f, c.label, c.width); }), c.want);
  }
}

// ---- Failures that end the program ----

// sizer's message goes to standard output; the death tests read the child's standard
// error, so the child sends one to the other.
void stdoutToStderr() {
  // Flushing first keeps text already buffered from being written to the new destination, where it
  // would break the anchored match. The redirection is never undone, so call this only in a child
  // process.
  fflush(stdout);
  dup2(2, 1);
}

// The anchors make the message the whole of the child's error output, not just a part of it.
const char kSizerMessage[] = "^\n!!Matrx::sizer called with empty src object!\n$";

TEST(MatrxDeathTest, SizerAndCopyFromAnEmptySourceEndTheProgram) {
  EXPECT_EXIT(
      {
        stdoutToStderr();
        Matrx empty;
        Matrx m;
        m.sizer(empty);
      },
      testing::ExitedWithCode(1), kSizerMessage);
  // A matrix with three columns but no rows counts as empty too: sizer asks for elements, not only
  // for a nonzero width.
  EXPECT_EXIT(
      {
        stdoutToStderr();
        Matrx zeroRows;
        Matrx m;
        zeroRows.resize(0, 3);
        m.sizer(zeroRows);
      },
      testing::ExitedWithCode(1), kSizerMessage);
  // The destination already has a shape here. Copying empty into empty, by contrast, succeeds and
  // returns true.
  EXPECT_EXIT(
      {
        stdoutToStderr();
        Matrx empty;
        Matrx m = counting(2, 3);
        m.copy(empty);
      },
      testing::ExitedWithCode(1), kSizerMessage);
}

// The report names the file relative to the source tree (": vecmat/vornvecmat.cpp:"), never
// the absolute path of the folder the library was built in.
TEST(MatrxDeathTest, MisuseFailsTheNamedAssertion) {
  // identity needs a square matrix, and 2 x 3 breaks that. The pattern follows the wording of the
  // C library's assert, so the library must be built with assertions on.
  EXPECT_DEATH(
      {
        Matrx m = counting(2, 3);
        m.identity();
      },
      ": vecmat/vornvecmat\\.cpp:[0-9]+: .*Assertion `getYsize\\(\\)==imax' failed");
  // Three source rows do not fit a column of two; a shorter source is allowed.
  EXPECT_DEATH(
      {
        Matrx dst = counting(2, 1);
        const Matrx src = counting(3, 1);
        dst.copyCol(0, src, 0);
      },
      ": vecmat/vornvecmat\\.cpp:[0-9]+: .*Assertion `FALSE' failed");
}

}  // namespace
