// vornvecmat: vectors and matrices for 2-D and 3-D warping experiments.
//
// CONVENTIONS
//  - Every element is a 64-bit IEEE double (int for Ivec and Imat).
//  - Matrices are stored column by column: in Mat2/Mat3/Mat4, m[j][i] is the element in
//    row i, column j; in Matrx and Imat, element (i, j) is a[i + j * ysize]. Element
//    (i, j) always means row i, column j, and a shape is always given as (rows, columns).
//  - Operations whose names end in 1 (get1, put1, swapRows1, ...) take 1-based indices.
//  - The result of an operation goes into the object it is called on ("this"); operands
//    are passed by reference and left unchanged. Products and other operations that
//    combine operands build their result in a temporary, so the destination may be one
//    of the operands. The exceptions are named where they occur (dot, Vec2::cross,
//    Mat2::scaleEntries, Vec4::cross, the elimination routines).
//  - Angles are in radians; a positive angle turns counter-clockwise in a y-up frame.
//  - Printing goes to standard output with "%f" (six decimals) unless a FILE* is given.
//  - Misuse is reported by a failed assert() whose report names this library's source
//    file; an empty source given to Matrx::sizer or Imat::sizer prints a message and
//    ends the process with exit status 1. Assertions stay on in every build type.
//  - The numerics follow a fixed operation order; build with -ffp-contract=off (the CMake
//    target adds it for its users) and never with fast-math, so results are bit-exact.
//
// INDEX
//  [SECTION] Fixed-size records: Vec2, Vec3, Vec4, Mat2, Mat3, Mat4
//  [SECTION] Fixed-size inline operations
//  [SECTION] Ivec
//  [SECTION] Matrx
//  [SECTION] Imat
#ifndef VORN_VORNVECMAT_H
#define VORN_VORNVECMAT_H

#include <cstdio>

class Matrx;
class Vec2;
class Vec3;
class Vec4;
class Mat2;
class Mat3;
class Mat4;

//-----------------------------------------------------------------------------
// [SECTION] Fixed-size records: Vec2, Vec3, Vec4, Mat2, Mat3, Mat4
//-----------------------------------------------------------------------------
// Plain value types; the default constructor sets every element to 0.0.

class Vec2 {
 public:
  double row[2];

  Vec2() : row{0.0, 0.0} {}
};

class Vec3 {
 public:
  double row[3];

  Vec3() : row{0.0, 0.0, 0.0} {}

  // this = M * v, accumulated for each component i over k = 0, 1, 2 in order.
  // this may be v.
  inline void mul(const Mat3& M, const Vec3& v);
};

class Vec4 {
 public:
  double row[4];

  Vec4() : row{0.0, 0.0, 0.0, 0.0} {}
};

class Mat2 {
 public:
  double m[2][2];  // m[j][i]: row i, column j

  Mat2() : m{} {}
};

class Mat3 {
 public:
  double m[3][3];  // m[j][i]: row i, column j

  Mat3() : m{} {}

  // All nine elements 0.0.
  inline void zero();
  // zero(), then 1.0 on the diagonal.
  inline void identity();
  // diag(sx, sy, 1).
  inline void scale(double sx, double sy);
  // The rotation by angle about the origin: identity, then (0,0) = cos, (0,1) = -sin,
  // (1,0) = sin, (1,1) = cos. rotate(0) leaves -0.0 at (0,1).
  void rotate(double angle);
  // this = A * B; element (i, j) is the sum over k = 0, 1, 2 in order of A(i,k) * B(k,j).
  // this may be A or B.
  inline void mul(const Mat3& A, const Mat3& B);
  // "\n-------Mat3---------\n", then each row as three "%f\t" and "\n".
  void print() const;
  // "\n-------Mat3:TITLE----------\n", then the rows as above.
  void print(const char* title) const;
};

class Mat4 {
 public:
  double m[4][4];  // m[j][i]: row i, column j

  Mat4() : m{} {}
};

//-----------------------------------------------------------------------------
// [SECTION] Fixed-size inline operations
//-----------------------------------------------------------------------------
// Defined here, after every record is complete, so callers' loops inline them.

inline void Vec3::mul(const Mat3& M, const Vec3& v) {
  Vec3 t;
  for (int i = 0; i < 3; i++)
    for (int k = 0; k < 3; k++) t.row[i] += M.m[k][i] * v.row[k];
  *this = t;
}

inline void Mat3::zero() {
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++) m[j][i] = 0.0;
}

inline void Mat3::identity() {
  zero();
  m[0][0] = 1.0;
  m[1][1] = 1.0;
  m[2][2] = 1.0;
}

inline void Mat3::scale(double sx, double sy) {
  zero();
  m[0][0] = sx;
  m[1][1] = sy;
  m[2][2] = 1.0;
}

inline void Mat3::mul(const Mat3& A, const Mat3& B) {
  Mat3 t;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      t.m[j][i] = 0.0;
      for (int k = 0; k < 3; k++) t.m[j][i] += A.m[k][i] * B.m[j][k];
    }
  *this = t;
}

//-----------------------------------------------------------------------------
// [SECTION] Ivec
//-----------------------------------------------------------------------------
// A dynamically sized vector of ints. `a` is null (and `size` 0) until an array is
// allocated; a vector resized to 0 holds a non-null empty array. New elements are not
// initialised. Indices are not checked: 0-based operations address a[i], 1-based ones
// (names ending in 1) address a[i - 1]. Copies are deep; moves take the array over.
class Ivec {
 public:
  int* a;
  int size;

  Ivec() : a(nullptr), size(0) {}
  ~Ivec() { release(); }
  Ivec(const Ivec& src);
  Ivec& operator=(const Ivec& src);
  Ivec(Ivec&& src) noexcept;
  Ivec& operator=(Ivec&& src) noexcept;

  // Frees the array; true when there was one. Afterwards a is null and size 0.
  bool release();
  // n elements; keeps the array (and its values) when size is already n and an array
  // exists, else allocates a new, uninitialised one.
  void resize(int n);
  // src's size without copying elements (kept as they are when the size already matches).
  // Asserts "src.a!=NULL && src.size!=0", and "a!=NULL" when the new array cannot be had.
  void sizer(const Ivec& src);
  // An element copy of src; true when the existing array was reused (same size), false
  // when it was replaced. Asserts nothing: an empty src into an empty vector returns true.
  bool copy(const Ivec& src);

  int get(int i) const { return a[i]; }
  void put(int i, int value) { a[i] = value; }
  int get1(int i) const { return a[i - 1]; }
  void put1(int i, int value) { a[i - 1] = value; }
  void inc(int i) { a[i]++; }
  void inc1(int i) { a[i - 1]++; }
  void dec(int i) { a[i]--; }
  void dec1(int i) { a[i - 1]--; }
  // a[i] += src.a[i] (sub: -=) for every i; asserts "size==src.size". Returns true.
  bool add(const Ivec& src);
  bool sub(const Ivec& src);
  // a[i] = i.
  void identity();
};

//-----------------------------------------------------------------------------
// [SECTION] Matrx
//-----------------------------------------------------------------------------
// A matrix of doubles whose shape is chosen at run time. Element (i, j), row i and
// column j, is a[i + j * ysize] (column by column). The empty matrix has a null `a` and
// both sizes 0; storage is allocated only by resize, sizer and copy (and the copy
// operations), freed by release and the destructor, and reused whenever the shape stays.
// Fresh storage is not initialised. Indices are not checked. Copy construction and
// assignment are deep (assignment reuses the storage when the shape matches); moves take
// the array over, so returning a Matrx from a function costs no copy.
class Matrx {
 public:
  double* a;
  int xsize;  // columns
  int ysize;  // rows

  Matrx() : a(nullptr), xsize(0), ysize(0) {}
  ~Matrx() { release(); }
  Matrx(const Matrx& src);
  Matrx& operator=(const Matrx& src);
  Matrx(Matrx&& src) noexcept;
  Matrx& operator=(Matrx&& src) noexcept;

  // ---- Lifetime and shape ----
  // Frees the array; true when there was one. Both sizes become 0 in either case.
  bool release();
  int getXsize() const { return xsize; }  // columns
  int getYsize() const { return ysize; }  // rows
  // rows x cols. Keeps storage and elements when the shape is already that; otherwise
  // allocates new, uninitialised storage (an empty matrix always allocates, even 0 x 0).
  void resize(int rows, int cols);
  // src's shape without copying elements. An empty src (no storage, or 0 rows or columns)
  // prints "\n!!Matrx::sizer called with empty src object!\n" and exits with status 1.
  void sizer(const Matrx& src);
  // An element copy of src; true when the existing storage was reused. A shape change goes
  // through release() and sizer(src) (so an empty src of another shape ends the program).
  bool copy(const Matrx& src);

  // ---- Element access (0-based, then 1-based) ----
  double get(int i, int j) const { return a[i + j * ysize]; }
  void put(int i, int j, double v) { a[i + j * ysize] = v; }
  double get1(int i, int j) const { return a[(i - 1) + (j - 1) * ysize]; }
  void put1(int i, int j, double v) { a[(i - 1) + (j - 1) * ysize] = v; }
  // element (i, j) = v + element (i, j)
  void addAt(int i, int j, double v) { a[i + j * ysize] = v + a[i + j * ysize]; }
  void addAt1(int i, int j, double v) { a[(i - 1) + (j - 1) * ysize] = v + a[(i - 1) + (j - 1) * ysize]; }

  // ---- Rows, columns, fills, comparison, conversions, printing ----
  // Row r (0-based), columns 0, 1, ... in turn = first and then getXsize() - 1 further
  // values. The values are read as doubles: pass 1.0, never 1.
  void setRow(int r, double first, ...);
  // (r, 0) ... (r, 3) = v.row[0] ... v.row[3]; needs at least 4 columns.
  void setRow(int r, const Vec4& v);
  // Column j (0-based), rows 0, 1, ... in turn = first and then getYsize() - 1 further
  // values, read as doubles.
  void setCol(int j, double first, ...);
  // (0, j) ... (3, j) = v.row[0] ... v.row[3]; needs at least 4 rows.
  void setCol(int j, const Vec4& v);
  // Column j = column srcCol of src, rows 0 .. src's row count - 1; the rows below keep
  // their values. A src with more rows than this fails the assertion "FALSE".
  void copyCol(int j, const Matrx& src, int srcCol);
  // Exchange two rows (columns), 1-based; equal indices change nothing.
  void swapRows1(int i1, int i2);
  void swapCols1(int j1, int j2);
  // Every element 0.0.
  void zero();
  // zero(), then 1.0 on the diagonal; a matrix that is not square fails the assertion
  // "getYsize()==imax".
  void identity();
  // 1.0, 2.0, 3.0, ... row after row: element (i, j) = 1 + i * xsize + j.
  void fillByRows();
  // 1.0, 2.0, 3.0, ... column after column, which is storage order.
  void fillByCols();
  // One draw r = rand() % 32768 per element, rows outer, columns inner. lo < hi: element =
  // lo + (r / 32767.0) * (hi - lo), covering [lo, hi]; otherwise (also NaN) element = r.
  void fillRandom(double lo, double hi);
  // Same shape and, element by element, (other - this)^2 <= tol: tol bounds the squared
  // difference (0.01 accepts differences up to 0.1). A NaN difference makes them unequal;
  // equal infinities are equal.
  bool isEqual(const Matrx& other, double tol) const;
  // out(i, j) = element (i, j) of the top-left 2 x 2 (3 x 3, 4 x 4) block; the shape is
  // not tested, so the matrix must have at least that many rows and columns.
  void toMat2(Mat2& out) const;
  void toMat3(Mat3& out) const;
  void toMat4(Mat4& out) const;
  // To standard output: "\n-----------LABEL: R rows, C cols----------\n", then each row
  // on one line: a non-negative value gets a leading space, and from the second column on
  // each "%f " value is right-aligned to the next multiple of 8. A value that would make
  // the line 119 characters or longer starts a continuation line "     " instead, so lines
  // stay below 119 characters for values below 1e100. A null label prints
  // "\n-----------R rows, C cols----------\n".
  void print(const char* label) const;
  // To file: "\n\n------------------LABEL--------------------------\n" (with a null label 46
  // dashes), then each row: every "%f " value padded to the next tab stop of 8; a value
  // that takes the line to width or beyond starts a continuation line "     " holding that
  // value alone. Ends with "\n\n". Any width and any value print without overflow.
  void fprint(FILE* file, const char* label, int width) const;

  // ---- Arithmetic, concatenation, convolution, elimination ----

  // ---- Singular value decomposition ----
};

//-----------------------------------------------------------------------------
// [SECTION] Imat
//-----------------------------------------------------------------------------
// A matrix of ints with Matrx's layout and names: element (i, j), row i and column j, is
// a[i + j * ysize]; names ending in 1 take 1-based indices; indices are not checked. The
// empty matrix has a null `a` and both sizes 0; resize, sizer and copy reuse the array
// whenever the shape stays, and fresh elements are not initialised. Copy construction and
// assignment are deep (assignment reuses the array when the shape matches); moves take
// the array over.
class Imat {
 public:
  int* a;
  int xsize;  // columns
  int ysize;  // rows

  Imat() : a(nullptr), xsize(0), ysize(0) {}
  ~Imat() { release(); }
  Imat(const Imat& src);
  Imat& operator=(const Imat& src);
  Imat(Imat&& src) noexcept;
  Imat& operator=(Imat&& src) noexcept;

  // ---- Lifetime and shape ----
  // Frees the array; true when there was one. Both sizes become 0 in either case.
  bool release();
  int getXsize() const { return xsize; }  // columns
  int getYsize() const { return ysize; }  // rows
  // rows x cols. Keeps the array and its elements when the shape is already that;
  // otherwise allocates a new, uninitialised one (an empty matrix always allocates).
  void resize(int rows, int cols);
  // src's shape without copying elements. An empty src (no array, or 0 rows or columns)
  // prints "\n!!Imat::sizer called with empty src object!\n" and exits with status 1.
  void sizer(const Imat& src);
  // An element copy of src; true when the existing array was reused. Never ends the
  // program: an empty src leaves this without elements.
  bool copy(const Imat& src);

  // ---- Element access and bitwise element operations (0-based, then 1-based) ----
  int get(int i, int j) const { return a[i + j * ysize]; }
  void put(int i, int j, int value) { a[i + j * ysize] = value; }
  int get1(int i, int j) const { return a[(i - 1) + (j - 1) * ysize]; }
  void put1(int i, int j, int value) { a[(i - 1) + (j - 1) * ysize] = value; }
  // element |= mask
  void orAt(int i, int j, int mask) { a[i + j * ysize] |= mask; }
  void orAt1(int i, int j, int mask) { a[(i - 1) + (j - 1) * ysize] |= mask; }
  // element &= mask
  void andAt(int i, int j, int mask) { a[i + j * ysize] &= mask; }
  void andAt1(int i, int j, int mask) { a[(i - 1) + (j - 1) * ysize] &= mask; }
  // The bits set in mask come from value, the others stay: (element & ~mask) | (value & mask).
  void putMasked(int i, int j, int value, int mask) {
    int& e = a[i + j * ysize];
    e = (e & ~mask) | (value & mask);
  }
  void putMasked1(int i, int j, int value, int mask) { putMasked(i - 1, j - 1, value, mask); }

  // ---- Rows, columns, fills ----
  // Row r (0-based) = first and then getXsize() - 1 further int values, column 0 first.
  void setRow(int r, int first, ...);
  // Column j (0-based) = first and then getYsize() - 1 further int values, row 0 first.
  void setCol(int j, int first, ...);
  // Exchange two rows (columns), 1-based; equal indices change nothing.
  void swapRows1(int r1, int r2);
  void swapCols1(int c1, int c2);
  // Every element 0.
  void zero();
  // 1, 2, 3, ... row after row: element (i, j) = 1 + i * xsize + j.
  void fillByRows();
  // 1, 2, 3, ... column after column (storage order): element (i, j) = 1 + j * ysize + i.
  void fillByCols();

  // ---- Product and concatenation; this may be either operand. All return true. ----
  // this = A * B in int arithmetic (overflow wraps around). The sum for (i, j) runs over
  // k < B's rows; when A's columns differ from B's rows it stops at the smaller count.
  bool mul(const Imat& A, const Imat& B);
  // this = left with rt to its right; asserts "left.getYsize()==rt.getYsize()".
  bool concatLR(const Imat& left, const Imat& rt);
  // this = top with bot below it; asserts "top.getXsize()==bot.getXsize()".
  bool concatTB(const Imat& top, const Imat& bot);

  // ---- Printing ----
  // Each element is "%d " padded with spaces to the next multiple of 8 of the line's width
  // (never past the pad limit); an element that would take the line to the line limit or
  // beyond starts a continuation line "     " holding it unpadded.
  // fprint: both limits are width. Header "\n\n------------------LABEL--------------------------\n"
  // (46 dashes for a null label), the rows, then "\n\n". Any width prints without overflow.
  void fprint(FILE* file, const char* label, int width) const;
  // print, to standard output: line limit 81 and pad limit 80, so no line is longer than 80
  // characters. Header "\n---------------LABEL: R rows x C columns--------------------\n"; a
  // null label prints "\n---------------R rows x C columns--------------------\n".
  void print(const char* label) const;
};

#endif  // VORN_VORNVECMAT_H
