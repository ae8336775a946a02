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
  // src's size without copying elements; asserts "src.a!=NULL && src.size!=0".
  void sizer(const Ivec& src);
  // An element copy of src; true when the existing array was reused.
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

  // ---- Arithmetic, concatenation, convolution, elimination ----
  // Each writes its result into this matrix; this may be an operand (the result is then
  // built in a temporary and copied in). A destination that is not an operand and already
  // has the result's shape keeps its storage: nothing is allocated. Every result element is
  // computed with exactly the operations, in exactly the order, given below, so results are
  // the same bit for bit on every machine and at every size.

  // this[t] = A[t] + B[t] (sub: A[t] - B[t]) for every stored element t; A, B and this
  // must have one shape. An empty B with this aliasing an operand ends the program through
  // sizer(). Return true.
  bool add(const Matrx& A, const Matrx& B);
  bool sub(const Matrx& A, const Matrx& B);
  // Every element multiplied by s.
  void scale(double s);
  // this = the transpose of src (rows and columns exchanged); this may be src, also when it
  // is not square. Returns true.
  bool transpose(const Matrx& src);
  // this = A * B (A m x p, B p x n, this becomes m x n). Element (i, j) is accumulated in a
  // double as sum = B(k, j) * A(i, k) + sum for k = 0 ... p - 1 in order, starting from 0.0.
  // Returns true.
  bool mul(const Matrx& A, const Matrx& B);
  // this = [left rt] (equal row counts, asserted). Returns true.
  bool concatLR(const Matrx& left, const Matrx& rt);
  // this = [top; bot] (equal column counts, asserted). Returns true.
  bool concatTB(const Matrx& top, const Matrx& bot);
  // this = the full 2-D convolution of A (m x n) and B (p x q): (m + p - 1) x (n + q - 1),
  // element (i, j) = the sum of B(i - s, j - t) * A(s, t) over the pairs where both exist,
  // accumulated from 0.0 with (t, s) increasing (t outer). Neither operand may be empty.
  // When this is an operand, the result goes through one temporary shared by all calls
  // (kept between calls, released at program exit): conv is not re-entrant.
  void conv(const Matrx& A, const Matrx& B);
  // Gauss-Jordan elimination with full pivoting, in place on its arguments (the object it
  // is called through takes no part): A (n x n) becomes its inverse and B (n x k) the
  // solution X of A * X = B. The pivot of each pass is the largest remaining |A(i, j)|;
  // among equal magnitudes the last one in row-major order wins. Returns false, leaving
  // A and B part-way through the elimination, when A is singular (a zero pivot, or no
  // remaining entry that is a number).
  static bool gaussJordan(Matrx& A, Matrx& B);
  // this becomes its own inverse (square), with the steps and pivot rule of gaussJordan;
  // false when it is singular (this is then left part-way through).
  bool invert();

  // ---- Singular value decomposition ----
  // A = U * diag(W) * V^T for this matrix A (m x n, any shape): U becomes m x n, W n x 1
  // (the singular values, neither sorted nor reordered: W(i, 0) belongs to column i of U
  // and V), V n x n. With m < n, U has zero columns. this is read once at the start, so it
  // may also be one of the outputs. Returns false when a singular value did not converge
  // in 30 iterations or the result is not finite (for example for input holding NaN or an
  // infinity); the outputs are written in every case. An empty matrix ends the program
  // through sizer() (W would be 0 x 1).
  bool svd(Matrx& U, Matrx& W, Matrx& V) const;
  // sqrt(a * a + b * b) without destructive overflow or underflow.
  static double safeHypot(double a, double b);
  // True when every column of M has a squared norm within tol of 1 and every two columns
  // have a dot product of magnitude at most tol (NaN fails). Matrices of 0 or 1 columns
  // need only the norm test.
  static bool isOrthonormal(const Matrx& M, double tol);
  // Randomised self-test: seeds rand() with the clock, then decomposes `trials` random
  // matrices (1 to 10 rows and columns, elements in [-1000, 1000]) and prints, for each,
  // the matrices of a failed orthonormality test ("A matrix", "U matrix", "S vector",
  // "V matrix"), then "A matrix", "USVT matrix" (the reconstruction) and "Error: USVT-A"
  // (preceded by the same three when the reconstruction is off by more than 0.1).
  static void testSvd(int trials);
};

//-----------------------------------------------------------------------------
// [SECTION] Imat
//-----------------------------------------------------------------------------

#endif  // VORN_VORNVECMAT_H
