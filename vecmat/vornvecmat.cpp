// vornvecmat: the out-of-line operations (printing, trigonometry, the dynamic matrices).
//
// The heavy operations of Matrx (mul, conv, gaussJordan, invert, svd) come in variants.
// Their plain algorithms are written out first, in the reference section, in the order the
// header documents; every faster variant, at the end of the file, must give their bits.
// Matrx::useKernels("reference") runs the plain algorithms; compiled with VORN_NO_SIMD
// defined they are the only path (no vector extensions, target attributes or intrinsics).
//
// INDEX
//  [SECTION] Floating-point rules
//  [SECTION] Mat3
//  [SECTION] Fixed-size printing and rotations
//  [SECTION] Storage helpers
//  [SECTION] Ivec
//  [SECTION] Matrx: lifetime and shape
//  [SECTION] Matrx: rows, columns, fills, comparison, conversions, printing
//  [SECTION] Reference algorithms: element-wise loops, mul, conv, Gauss-Jordan, svd, fixed-size mul
//  [SECTION] Matrx: sum, difference, scaling, transpose, concatenation
//  [SECTION] Matrx: product, convolution, elimination, decomposition
//  [SECTION] Matrx: decomposition self-test
//  [SECTION] Imat
//  [SECTION] Vector types and lane masks            (not built with VORN_NO_SIMD)
//  [SECTION] Instruction sets and the kernel macro  (not built with VORN_NO_SIMD)
//  [SECTION] Fast kernels: element-wise loops
//  [SECTION] Fast kernels: product
//  [SECTION] Fast kernels: convolution
//  [SECTION] Fast kernels: Gauss-Jordan elimination
//  [SECTION] Fast kernels: singular value decomposition
//  [SECTION] Choosing the variant: kernels, useKernels
//  [SECTION] Kernel variants shared by VORN's parts: names, processor checks, VORN_KERNELS

//-----------------------------------------------------------------------------
// [SECTION] Floating-point rules
//-----------------------------------------------------------------------------
// A compiler without GCC's vector extensions and target attributes builds the plain path.
#if !defined(__GNUC__) && !defined(VORN_NO_SIMD)
#define VORN_NO_SIMD 1
#endif

// The library reports misuse through assert(); keep it on whatever the build type.
#undef NDEBUG
#include "vornvecmat.h"

// Every result is specified as a sequence of separately rounded multiplies and adds, so no
// build of this file may contract a multiply and an add into a fused multiply-add, whatever
// flags it is compiled with (the header's inline code carries the same rules of its own).
VORN_FP_RULES

#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <type_traits>

//-----------------------------------------------------------------------------
// [SECTION] Mat3
//-----------------------------------------------------------------------------

void Mat3::rotate(double angle) {
  const double c = cos(angle);
  const double s = sin(angle);
  identity();
  m[0][0] = c;
  m[1][0] = -s;
  m[0][1] = s;
  m[1][1] = c;
}

bool Mat3::invert(const Mat3& a) {
  double big = 0.0;
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++) {
      if (!std::isfinite(a.m[j][i])) return false;
      big = std::fmax(big, std::fabs(a.m[j][i]));
    }
  if (big == 0.0) return false;
  int e = 0;
  std::frexp(big, &e);  // big = f * 2^e, f in [0.5, 1)
  double b[3][3];       // b[i][j] = a(i, j) * 2^(1 - e): row-major, to read like the formulas
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++) b[i][j] = std::ldexp(a.m[j][i], 1 - e);

  const double c00 = b[1][1] * b[2][2] - b[1][2] * b[2][1];
  const double c01 = b[1][2] * b[2][0] - b[1][0] * b[2][2];
  const double c02 = b[1][0] * b[2][1] - b[1][1] * b[2][0];
  const double det = b[0][0] * c00 + b[0][1] * c01 + b[0][2] * c02;
  // Every product of det carries a relative rounding error below 2.5 eps, so a determinant
  // within 3 eps of their magnitudes' sum may as well be zero.
  const double bound = std::fabs(b[0][0]) * (std::fabs(b[1][1] * b[2][2]) + std::fabs(b[1][2] * b[2][1])) +
                       std::fabs(b[0][1]) * (std::fabs(b[1][2] * b[2][0]) + std::fabs(b[1][0] * b[2][2])) +
                       std::fabs(b[0][2]) * (std::fabs(b[1][0] * b[2][1]) + std::fabs(b[1][1] * b[2][0]));
  if (!(std::fabs(det) > 3.0 * DBL_EPSILON * bound)) return false;

  // inv[i][j] = c(j, i) / det is the inverse of b = 2^k a, which is 2^-k times a's: scale back.
  double inv[3][3];
  inv[0][0] = c00;
  inv[1][0] = c01;
  inv[2][0] = c02;
  inv[0][1] = b[0][2] * b[2][1] - b[0][1] * b[2][2];
  inv[1][1] = b[0][0] * b[2][2] - b[0][2] * b[2][0];
  inv[2][1] = b[0][1] * b[2][0] - b[0][0] * b[2][1];
  inv[0][2] = b[0][1] * b[1][2] - b[0][2] * b[1][1];
  inv[1][2] = b[0][2] * b[1][0] - b[0][0] * b[1][2];
  inv[2][2] = b[0][0] * b[1][1] - b[0][1] * b[1][0];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      inv[i][j] = std::ldexp(inv[i][j] / det, 1 - e);
      if (!std::isfinite(inv[i][j])) return false;
    }
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++) m[j][i] = inv[i][j];
  return true;
}

static void printRows3(const Mat3& a) {
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) printf("%f\t", a.m[j][i]);
    printf("\n");
  }
}

void Mat3::print() const {
  printf("\n-------Mat3---------\n");
  printRows3(*this);
}

void Mat3::print(const char* title) const {
  printf("\n-------Mat3:%s----------\n", title);
  printRows3(*this);
}

//-----------------------------------------------------------------------------
// [SECTION] Fixed-size printing and rotations: Vec2, Vec3, Vec4, Mat2, Mat3, Mat4
//-----------------------------------------------------------------------------

void Vec2::print() const {
  printf("\n--VEC2:--\t");
  printf("%f\t%f\n", row[0], row[1]);
}

void Vec2::print(const char* title) const { printf("\n%s: %f\t%f\n", title, row[0], row[1]); }

void Vec3::print() const {
  printf("\nvec3:\t");
  printf("%f\t%f\t%f\n", row[0], row[1], row[2]);
}

void Vec3::print(const char* title) const { printf("\n%s: %f\t%f\t%f\n", title, row[0], row[1], row[2]); }

void Vec4::print() const { printf("\nvec4:\t %f,\t%f,\t%f\t%f\n", row[0], row[1], row[2], row[3]); }

void Vec4::print(const char* title) const {
  printf("\n%s:\t%f\t%f\t%f\t%f\n", title, row[0], row[1], row[2], row[3]);
}

// Each row of an N x N column-major matrix as N "%f\t" and a newline.
template <int N>
static void printRows(const double (&m)[N][N]) {
  for (int i = 0; i < N; i++) {
    for (int j = 0; j < N; j++) printf("%f\t", m[j][i]);
    printf("\n");
  }
}

void Mat2::print() const {
  printf("\n-------Mat2---------\n");
  printRows(m);
}

void Mat2::print(const char* title) const {
  printf("\n-------Mat2:%s----------\n", title);
  printRows(m);
}

void Mat4::print() const {
  printf("\n----------Mat4------------\n");
  printRows(m);
}

void Mat4::print(const char* title) const {
  printf("\n---------Mat4:%s------------\n", title);
  printRows(m);
}

void Mat3::rotateAbout(double a, double b, double angle) {
  const double c = cos(angle);
  const double s = sin(angle);
  const double d = 1.0 - c;
  m[0][0] = c;
  m[1][0] = -s;
  m[2][0] = d * a + s * b;
  m[0][1] = s;
  m[1][1] = c;
  m[2][1] = (-s) * a + d * b;
  m[0][2] = 0.0;
  m[1][2] = 0.0;
  m[2][2] = 1.0;
}

void Mat4::rotate(const Vec4& axis, double angle) {
  Vec4 n;
  n.normalize(axis);  // prints "Vec4:doublenorm" unless the axis is already of unit length
  const double c = cos(angle);
  const double s = sin(angle);
  const double x = n.row[0], y = n.row[1], z = n.row[2];
  const double xx = x * x, yy = y * y, zz = z * z;
  const double e = 1.0 - c;
  identity();
  m[0][0] = (1.0 - xx) * c + xx;
  m[1][1] = (1.0 - yy) * c + yy;
  m[2][2] = (1.0 - zz) * c + zz;
  m[1][0] = x * y * e - z * s;  // (0,1)
  m[0][1] = x * y * e + z * s;  // (1,0)
  m[2][0] = x * z * e + y * s;  // (0,2)
  m[0][2] = x * z * e - y * s;  // (2,0)
  m[2][1] = y * z * e - x * s;  // (1,2)
  m[1][2] = y * z * e + x * s;  // (2,1)
}

//-----------------------------------------------------------------------------
// [SECTION] Storage helpers
//-----------------------------------------------------------------------------
// The assertions of this file are written exactly as their reports must read, so the
// formatter is kept off them (clang-format off/on).

// Element arrays come from array new; running out of memory ends the program with a
// message rather than leaving an object whose sizes promise elements that do not exist.
template <typename T>
static T* allocElements(long long count) {
  assert(count >= 0);
  T* p = new (std::nothrow) T[static_cast<size_t>(count)];
  if (p == nullptr) {
    fprintf(stderr, "vornvecmat: out of memory for %lld elements\n", count);
    abort();
  }
  return p;
}

static long long elementCount(int rows, int cols) {
  assert(rows >= 0 && cols >= 0);
  return static_cast<long long>(rows) * cols;
}

// Matrx and Imat keep their elements the same way: one array `a` of xsize * ysize
// elements, allocated by resize and freed by release. These hold those rules once.
template <typename M>
static bool releaseGrid(M& m) {
  const bool had = m.a != nullptr;
  delete[] m.a;
  m.a = nullptr;
  m.xsize = 0;
  m.ysize = 0;
  return had;
}

template <typename M>
static void resizeGrid(M& m, int rows, int cols) {
  if (m.a != nullptr && m.ysize == rows && m.xsize == cols) return;
  const long long n = elementCount(rows, cols);
  releaseGrid(m);
  m.a = allocElements<typename std::remove_pointer<decltype(m.a)>::type>(n);
  m.ysize = rows;
  m.xsize = cols;
}

// dst's xsize * ysize elements from src, which has at least as many.
template <typename M>
static void copyElements(M& dst, const M& src) {
  const long long n = elementCount(dst.ysize, dst.xsize);
  // NOLINTNEXTLINE(clang-analyzer-core.NonNullParamChecker): src has n elements (the callers' part)
  if (n > 0) memcpy(dst.a, src.a, sizeof(*dst.a) * n);
}

// The deep copy behind copy construction and assignment: an empty src empties dst.
template <typename M>
static void assignGrid(M& dst, const M& src) {
  if (src.a == nullptr) {
    releaseGrid(dst);
    return;
  }
  resizeGrid(dst, src.ysize, src.xsize);
  copyElements(dst, src);
}

// dst (empty) takes src's array over; src is left empty.
template <typename M>
static void takeGrid(M& dst, M& src) {
  dst.a = src.a;
  dst.xsize = src.xsize;
  dst.ysize = src.ysize;
  src.a = nullptr;
  src.xsize = 0;
  src.ysize = 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Ivec
//-----------------------------------------------------------------------------

Ivec::Ivec(const Ivec& src) : Ivec() {
  if (src.a != nullptr) {
    resize(src.size);
    if (size > 0) memcpy(a, src.a, sizeof(int) * size);
  }
}

Ivec& Ivec::operator=(const Ivec& src) {
  if (this == &src) return *this;
  if (src.a == nullptr) {
    release();
    return *this;
  }
  resize(src.size);
  if (size > 0) memcpy(a, src.a, sizeof(int) * size);
  return *this;
}

Ivec::Ivec(Ivec&& src) noexcept : a(src.a), size(src.size) {
  src.a = nullptr;
  src.size = 0;
}

Ivec& Ivec::operator=(Ivec&& src) noexcept {
  if (this != &src) {
    release();
    a = src.a;
    size = src.size;
    src.a = nullptr;
    src.size = 0;
  }
  return *this;
}

bool Ivec::release() {
  const bool had = a != nullptr;
  delete[] a;
  a = nullptr;
  size = 0;
  return had;
}

void Ivec::resize(int n) {
  if (a != nullptr && size == n) return;
  release();
  a = allocElements<int>(n);
  size = n;
}

void Ivec::sizer(const Ivec& src) {
  // clang-format off
  assert(src.a!=NULL && src.size!=0);
  // clang-format on
  if (a != nullptr && size == src.size) return;
  release();
  a = new (std::nothrow) int[src.size];
  // clang-format off
  assert(a!=NULL);
  // clang-format on
  size = src.size;
}

bool Ivec::copy(const Ivec& src) {
  bool reused = true;
  if (size != src.size) {
    release();
    resize(src.size);
    reused = false;
  }
  if (size > 0) memcpy(a, src.a, sizeof(int) * size);
  return reused;
}

bool Ivec::add(const Ivec& src) {
  // clang-format off
  assert(size==src.size);
  // clang-format on
  for (int i = 0; i < size; i++) a[i] += src.a[i];
  return true;
}

bool Ivec::sub(const Ivec& src) {
  // clang-format off
  assert(size==src.size);
  // clang-format on
  for (int i = 0; i < size; i++) a[i] -= src.a[i];
  return true;
}

void Ivec::identity() {
  for (int i = 0; i < size; i++) a[i] = i;
}

//-----------------------------------------------------------------------------
// [SECTION] Matrx: lifetime and shape
//-----------------------------------------------------------------------------

Matrx::Matrx(const Matrx& src) : Matrx() { assignGrid(*this, src); }

Matrx& Matrx::operator=(const Matrx& src) {
  if (this != &src) assignGrid(*this, src);
  return *this;
}

Matrx::Matrx(Matrx&& src) noexcept : Matrx() { takeGrid(*this, src); }

Matrx& Matrx::operator=(Matrx&& src) noexcept {
  if (this != &src) {
    releaseGrid(*this);
    takeGrid(*this, src);
  }
  return *this;
}

bool Matrx::release() { return releaseGrid(*this); }

void Matrx::resize(int rows, int cols) { resizeGrid(*this, rows, cols); }

void Matrx::sizer(const Matrx& src) {
  if (src.a == nullptr || src.xsize == 0 || src.ysize == 0) {
    printf("\n!!Matrx::sizer called with empty src object!\n");
    exit(1);
  }
  resize(src.ysize, src.xsize);
}

bool Matrx::copy(const Matrx& src) {
  bool reused = true;
  if (xsize != src.xsize || ysize != src.ysize) {
    release();
    sizer(src);
    reused = false;
  }
  copyElements(*this, src);
  return reused;
}

//-----------------------------------------------------------------------------
// [SECTION] Matrx: rows, columns, fills, comparison, conversions, printing
//-----------------------------------------------------------------------------

// The report of copyCol's failed assertion reads "FALSE".
#ifndef FALSE
#define FALSE 0
#endif

void Matrx::setRow(int r, double first, ...) {
  va_list args;
  va_start(args, first);
  put(r, 0, first);
  for (int j = 1; j < xsize; j++) put(r, j, va_arg(args, double));
  va_end(args);
}

void Matrx::setRow(int r, const Vec4& v) {
  for (int j = 0; j < 4; j++) put(r, j, v.row[j]);
}

void Matrx::setCol(int j, double first, ...) {
  va_list args;
  va_start(args, first);
  put(0, j, first);
  for (int i = 1; i < ysize; i++) put(i, j, va_arg(args, double));
  va_end(args);
}

void Matrx::setCol(int j, const Vec4& v) {
  for (int i = 0; i < 4; i++) put(i, j, v.row[i]);
}

void Matrx::copyCol(int j, const Matrx& src, int srcCol) {
  int n = src.ysize;
  if (n > ysize) {
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): read when assertions are compiled out
    n = ysize;
    // clang-format off
    assert(FALSE);
    // clang-format on
  }
  for (int i = 0; i < n; i++) put(i, j, src.get(i, srcCol));
}

void Matrx::swapRows1(int i1, int i2) {
  for (int j = 1; j <= xsize; j++) {
    const double t = get1(i1, j);
    put1(i1, j, get1(i2, j));
    put1(i2, j, t);
  }
}

void Matrx::swapCols1(int j1, int j2) {
  for (int i = 1; i <= ysize; i++) {
    const double t = get1(i, j1);
    put1(i, j1, get1(i, j2));
    put1(i, j2, t);
  }
}

void Matrx::zero() {
  for (int i = 0; i < ysize; i++)
    for (int j = 0; j < xsize; j++) put(i, j, 0.0);
}

void Matrx::identity() {
  const int imax = getXsize();
  // clang-format off
  assert(getYsize()==imax);
  // clang-format on
  zero();
  for (int i = 0; i < imax; i++) put(i, i, 1.0);
}

void Matrx::fillByRows() {
  double v = 1.0;
  for (int i = 0; i < ysize; i++)
    for (int j = 0; j < xsize; j++) {
      put(i, j, v);
      v += 1.0;
    }
}

void Matrx::fillByCols() {
  double v = 1.0;
  for (int j = 0; j < xsize; j++)
    for (int i = 0; i < ysize; i++) {
      put(i, j, v);
      v += 1.0;
    }
}

void Matrx::fillRandom(double lo, double hi) {
  for (int i = 0; i < ysize; i++)
    for (int j = 0; j < xsize; j++) {
      // rand() may return more than 15 bits; the low 15 give whole numbers 0 ... 32767.
      const int r = rand() % 32768;
      if (lo < hi)
        put(i, j, lo + (r / 32767.0) * (hi - lo));
      else
        put(i, j, static_cast<double>(r));
    }
}

bool Matrx::isEqual(const Matrx& other, double tol) const {
  if (xsize != other.xsize || ysize != other.ysize) return false;
  for (int j = 0; j < xsize; j++)
    for (int i = 0; i < ysize; i++) {
      const double x = other.get(i, j);
      const double y = get(i, j);
      if (x == y) continue;  // also equal infinities, whose difference would be NaN
      const double d = x - y;
      // Written so that a NaN difference (or a NaN tolerance) fails the test.
      if (!(d * d <= tol)) return false;
    }
  return true;
}

void Matrx::toMat2(Mat2& out) const {
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 2; j++) out.m[j][i] = get(i, j);
}

void Matrx::toMat3(Mat3& out) const {
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) out.m[j][i] = get(i, j);
}

void Matrx::toMat4(Mat4& out) const {
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) out.m[j][i] = get(i, j);
}

// The fixed-size matrices' conversions: dst becomes an N x N copy.
template <int N>
static void fixedToMatrx(const double (&m)[N][N], Matrx& dst) {
  dst.resize(N, N);
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) dst.put(i, j, m[j][i]);
}

void Mat2::toMatrx(Matrx& dst) const { fixedToMatrx<2>(m, dst); }
void Mat3::toMatrx(Matrx& dst) const { fixedToMatrx<3>(m, dst); }
void Mat4::toMatrx(Matrx& dst) const { fixedToMatrx<4>(m, dst); }

// The "%f " text of v, whatever its length (a double can need over 300 characters).
static std::string valueText(double v) {
  char small[48];
  const int n = snprintf(small, sizeof small, "%f ", v);
  if (n < static_cast<int>(sizeof small)) return std::string(small, n);
  std::string s(static_cast<size_t>(n) + 1, '\0');
  snprintf(&s[0], s.size(), "%f ", v);
  s.resize(static_cast<size_t>(n));
  return s;
}

void Matrx::print(const char* label) const {
  // Lines are held in strings, so a value of any length prints without overflow; values
  // below 1e100 keep every line below kLimit characters.
  const int kLimit = 119;
  if (label != nullptr)
    printf("\n-----------%s: %d rows, %d cols----------\n", label, getYsize(), getXsize());
  else
    printf("\n-----------%d rows, %d cols----------\n", getYsize(), getXsize());
  std::string line;
  std::string piece;
  for (int i = 0; i < ysize; i++) {
    line.clear();
    size_t lineLen = 0;
    for (int j = 0; j < xsize; j++) {
      const double v = get(i, j);
      const std::string text = valueText(v);
      piece.clear();
      size_t count = text.size();
      if (v >= 0.0 && count < kLimit) {
        piece += ' ';
        count++;
      }
      if (j > 0)
        while (count % 8 != 0 && count < kLimit) {
          piece += ' ';
          count++;
        }
      piece += text;
      if (lineLen + piece.size() < kLimit) {
        line += piece;
        lineLen += piece.size();
      } else {
        printf("%s\n     ", line.c_str());
        line = v >= 0.0 ? " " : "";
        line += text;
        lineLen = 5 + line.size();
      }
    }
    printf("%s\n", line.c_str());
  }
}

void Matrx::fprint(FILE* file, const char* label, int width) const {
  if (label != nullptr)
    fprintf(file, "\n\n------------------%s--------------------------\n", label);
  else
    fprintf(file, "\n\n----------------------------------------------\n");
  std::string line;
  long long lineLen = 0;
  for (int i = 0; i < ysize; i++) {
    for (int j = 0; j < xsize; j++) {
      const std::string text = valueText(get(i, j));
      lineLen += static_cast<long long>(text.size());
      if (lineLen < width) {
        line += text;
        while (lineLen % 8 != 0 && lineLen < width) {
          line += ' ';
          lineLen++;
        }
      } else {
        fprintf(file, "%s\n     ", line.c_str());
        line = text;
        lineLen = 5 + static_cast<long long>(text.size());
      }
    }
    fprintf(file, "%s\n", line.c_str());
    line.clear();
    lineLen = 0;
  }
  fprintf(file, "\n\n");
}

//-----------------------------------------------------------------------------
// [SECTION] Reference algorithms: element-wise loops, mul, conv, Gauss-Jordan, svd, fixed-size mul
//-----------------------------------------------------------------------------
// The heavy operations written out plainly, on raw column-major arrays (element (i, j) of
// an r-row array is at [i + j * r]), in exactly the order of operations the header gives.
// They define the results: a faster variant only regroups work between independent result
// elements, so every element sees the same operations, on the same operands, in the same
// order, and gets the same bits. Where two NaNs meet, IEEE arithmetic does not fix which
// payload the result carries, so there a variant may return the other NaN.
// Matrx's operations (next section) handle shapes, aliasing and storage, then call the
// algorithms of the variant in use through a MatrxPaths.

// What a decomposition path reports: every singular value converged in 30 iterations,
// one did not, or the matrix is graded (a quotient of the accumulations would overflow
// dividing by a subnormal; see svdGraded), and the path stopped there.
enum SvdOutcome { kSvdConverged, kSvdUnconverged, kSvdGraded };

struct MatrxPaths {
  // r[t] = x[t] + y[t] (subtract: x[t] - y[t]) for t < count; r may be x or y.
  void (*add)(double* r, const double* x, const double* y, long long count, bool subtract);
  // a[t] = s * a[t] for t < count.
  void (*scale)(double* a, long long count, double s);
  // C (m x n) = A (m x p) * B (p x n); C is neither A nor B.
  void (*mul)(double* C, const double* A, const double* B, int m, int n, int p);
  // R ((m + p - 1) x (n + q - 1)) = the full convolution of A (m x n) and B (p x q), every
  // size at least 1; R is neither A nor B.
  void (*conv)(double* R, const double* A, int m, int n, const double* B, int p, int q);
  // Gauss-Jordan elimination on a (n x n) and b (n x k; invert passes no b and k = 0);
  // used, pivRow and pivCol have room for n ints each. False when a is singular.
  bool (*gaussJordan)(double* a, int n, double* b, int k, int* used, int* pivRow, int* pivCol);
  // The decomposition of the working copy a (m x n), which becomes U; w and e hold n
  // values, v n x n. kSvdGraded leaves a, w and v part-way through.
  SvdOutcome (*svd)(double* a, int m, int n, double* w, double* e, double* v);
};

// The algorithms of the variant in use (the last section).
static const MatrxPaths& paths();

// Always inlined, so that a caller passing constant sizes gets loops of known length.
#if defined(__GNUC__)
#define VORN_INLINE inline __attribute__((always_inline))
#else
#define VORN_INLINE inline
#endif

static void plainAdd(double* r, const double* x, const double* y, long long count, bool subtract) {
  for (long long t = 0; t < count; t++) r[t] = subtract ? x[t] - y[t] : x[t] + y[t];
}

static void plainScale(double* a, long long count, double s) {
  for (long long t = 0; t < count; t++) a[t] = s * a[t];
}

// ---- Product ----
// Element (i, j) is sum = B(k, j) * A(i, k) + sum for k = 0 ... p - 1 in order, from
// sum = 0.0. The loop keeps the m sums of column j side by side in C (k outer, i inner):
// each element still sees exactly its own chain, and A is read down its columns.
static void plainMul(double* C, const double* A, const double* B, int m, int n, int p) {
  for (int j = 0; j < n; j++) {
    double* sum = C + static_cast<long long>(j) * m;
    for (int i = 0; i < m; i++) sum[i] = 0.0;
    for (int k = 0; k < p; k++) {
      const double bkj = B[k + static_cast<long long>(j) * p];
      const double* colK = A + static_cast<long long>(k) * m;
      for (int i = 0; i < m; i++) sum[i] = bkj * colK[i] + sum[i];
    }
  }
}

// ---- Fixed-size products ----
// The plain form of the header's inline products (Mat2, Mat3, Mat4 times a matrix of their
// size, and times a vector): element (i, j) is sum = sum + A(i,k) * B(k,j) for k ascending
// from sum = 0.0, component i likewise with M(i,k) v[k]. Being out of line here, it is
// compiled under this file's rules whatever the caller's flags, and the compiler is told
// not to vectorise it (Clang packs unrolled loops into vectors, so its loops stay rolled):
// it is what the vector forms of mul are checked against.
#if defined(__clang__)
#define VORN_SCALAR_FUNCTION
#define VORN_SCALAR_LOOP _Pragma("clang loop vectorize(disable) interleave(disable) unroll(disable)")
#elif defined(__GNUC__)
#define VORN_SCALAR_FUNCTION __attribute__((optimize("no-tree-vectorize", "no-tree-slp-vectorize")))
#define VORN_SCALAR_LOOP
#else
#define VORN_SCALAR_FUNCTION
#define VORN_SCALAR_LOOP
#endif

template <int N, typename Mat>
VORN_SCALAR_FUNCTION static void plainFixedMul(Mat& dst, const Mat& A, const Mat& B) {
  double t[N][N];  // t[j][i], as Mat::m; dst may be A or B
  VORN_SCALAR_LOOP
  for (int i = 0; i < N; i++) {
    VORN_SCALAR_LOOP
    for (int j = 0; j < N; j++) {
      double sum = 0.0;
      VORN_SCALAR_LOOP
      for (int k = 0; k < N; k++) sum = sum + A.m[k][i] * B.m[j][k];
      t[j][i] = sum;
    }
  }
  memcpy(dst.m, t, sizeof t);
}

template <int N, typename Vec, typename Mat>
VORN_SCALAR_FUNCTION static void plainFixedMul(Vec& dst, const Mat& M, const Vec& v) {
  double t[N];  // dst may be v
  VORN_SCALAR_LOOP
  for (int i = 0; i < N; i++) {
    double sum = 0.0;
    VORN_SCALAR_LOOP
    for (int k = 0; k < N; k++) sum = sum + M.m[k][i] * v.row[k];
    t[i] = sum;
  }
  memcpy(dst.row, t, sizeof t);
}

VORN_SCALAR_FUNCTION void Mat2::mulReference(const Mat2& A, const Mat2& B) { plainFixedMul<2>(*this, A, B); }
VORN_SCALAR_FUNCTION void Mat3::mulReference(const Mat3& A, const Mat3& B) { plainFixedMul<3>(*this, A, B); }
VORN_SCALAR_FUNCTION void Mat4::mulReference(const Mat4& A, const Mat4& B) { plainFixedMul<4>(*this, A, B); }
VORN_SCALAR_FUNCTION void Vec2::mulReference(const Mat2& M, const Vec2& v) { plainFixedMul<2>(*this, M, v); }
VORN_SCALAR_FUNCTION void Vec3::mulReference(const Mat3& M, const Vec3& v) { plainFixedMul<3>(*this, M, v); }
VORN_SCALAR_FUNCTION void Vec4::mulReference(const Mat4& M, const Vec4& v) { plainFixedMul<4>(*this, M, v); }

// ---- Convolution ----
// R starts at 0.0. For each column jA of A, then each row iA, with x = A(iA, jA), and for
// each column jB of B, then each row iB: R(iA + iB, jA + jB) = B(iB, jB) * x + that element.
static void plainConv(double* R, const double* A, int m, int n, const double* B, int p, int q) {
  const int rows = m + p - 1;
  const long long count = static_cast<long long>(rows) * (n + q - 1);
  for (long long t = 0; t < count; t++) R[t] = 0.0;
  for (int jA = 0; jA < n; jA++)
    for (int iA = 0; iA < m; iA++) {
      const double x = A[iA + static_cast<long long>(jA) * m];
      for (int jB = 0; jB < q; jB++)
        for (int iB = 0; iB < p; iB++) {
          double& r = R[(iA + iB) + static_cast<long long>(jA + jB) * rows];
          r = B[iB + static_cast<long long>(jB) * p] * x + r;
        }
    }
}

// ---- Gauss-Jordan elimination with full pivoting ----
// In place: a (n x n) becomes its inverse and b (n x k) the solution X of a X = b. Indices
// are 0-based here. used[c] counts the passes whose pivot column was c; pivRow and pivCol
// record each pass's pivot for the unscrambling at the end.
static void swapValues(double& x, double& y) {
  const double t = x;
  x = y;
  y = t;
}

static bool plainGaussJordan(double* a, int n, double* b, int k, int* used, int* pivRow, int* pivCol) {
  const long long ld = n;
  auto A = [a, ld](int i, int j) -> double& { return a[i + j * ld]; };
  auto B = [b, ld](int i, int j) -> double& { return b[i + j * ld]; };
  for (int c = 0; c < n; c++) used[c] = 0;
  for (int pass = 0; pass < n; pass++) {
    // The pivot: the largest |A(i, j)| over the rows and columns not used yet, the last one
    // met in a row-major scan with ">=" (ties go to the larger row, then the larger column).
    // A NaN never compares, so a remainder of NaNs leaves no pivot: a is singular.
    double big = 0.0;
    int irow = -1, q = -1;
    for (int i = 0; i < n; i++) {
      if (used[i] != 0) continue;
      for (int j = 0; j < n; j++)
        if (used[j] == 0 && fabs(A(i, j)) >= big) {
          big = fabs(A(i, j));
          irow = i;
          q = j;
        }
    }
    if (q < 0) return false;
    used[q]++;
    // The pivot moves to the diagonal: rows irow and q are exchanged in a and in b.
    if (irow != q) {
      for (int l = 0; l < n; l++) swapValues(A(irow, l), A(q, l));
      for (int l = 0; l < k; l++) swapValues(B(irow, l), B(q, l));
    }
    pivRow[pass] = irow;
    pivCol[pass] = q;
    if (!(fabs(A(q, q)) > 0.0)) return false;  // a zero (or NaN) pivot
    const double pivinv = 1.0 / A(q, q);
    A(q, q) = 1.0;
    for (int l = 0; l < n; l++) A(q, l) = A(q, l) * pivinv;
    for (int l = 0; l < k; l++) B(q, l) = B(q, l) * pivinv;
    // Every other row is reduced; its pivot-column entry is set to 0.0 first, so the inverse
    // builds up in a's own storage.
    for (int r = 0; r < n; r++) {
      if (r == q) continue;
      const double dum = A(r, q);
      A(r, q) = 0.0;
      for (int l = 0; l < n; l++) A(r, l) = A(r, l) - A(q, l) * dum;
      for (int l = 0; l < k; l++) B(r, l) = B(r, l) - B(q, l) * dum;
    }
  }
  // Undo the row exchanges on the inverse's columns, last pass first.
  for (int pass = n - 1; pass >= 0; pass--)
    if (pivRow[pass] != pivCol[pass])
      for (int i = 0; i < n; i++) swapValues(A(i, pivRow[pass]), A(i, pivCol[pass]));
  return true;
}

// ---- Singular value decomposition ----
// Householder reduction to bidiagonal form, accumulation of the right-hand and the left-hand
// transformations, and diagonalisation by implicit-shift QR sweeps of plane rotations.
// Indices are 1-based, as in the description of the algorithm: a(i, j) is row i, column j
// of the working copy, w[i] and e[i] the diagonal and the superdiagonal.

double Matrx::safeHypot(double a, double b) {
  const double p = fabs(a);
  const double q = fabs(b);
  if (p > q) {
    const double r = q / p;
    return p * sqrt(1.0 + r * r);
  }
  if (q == 0.0) return 0.0;
  const double r = p / q;
  return q * sqrt(1.0 + r * r);
}

// A vector addressed from 1.
struct OneBased {
  double* p;
  double& operator[](int i) const { return p[i - 1]; }
};

// |x| when y >= 0, else -|x|.
static double signOf(double x, double y) { return y >= 0.0 ? fabs(x) : -fabs(x); }

// Whether one of the count values is an infinity or a NaN. The accumulation of V divides
// the Householder vector by g in one quotient, (a(i, j) / a(i, l)) / g; when g is tiny
// beside the row's elements (a row of 1e-300 beside one of 2 makes g subnormal) that
// quotient overflows. Such a matrix is graded, and the path stops (kSvdGraded).
static bool anyNotFinite(const double* x, int count) {
  for (int t = 0; t < count; t++)
    if (!(fabs(x[t]) <= DBL_MAX)) return true;
  return false;
}

// Whether 1 / g, the factor of the accumulation of U for a column whose w is g, overflows
// (g nonzero below 2^-1024): the matrix is graded too.
static bool reciprocalOverflows(double g) { return g != 0.0 && !(fabs(1.0 / g) <= DBL_MAX); }

// x counts as zero beside bound.
static bool negligible(double x, double bound) { return fabs(x) + bound == bound; }

// One plane rotation of two columns of len elements: x' = x c + y s, y' = y c - x s.
static VORN_INLINE void plainRotate(double* x, double* y, int len, double c, double s) {
  for (int r = 0; r < len; r++) {
    const double xr = x[r];
    const double yr = y[r];
    x[r] = xr * c + yr * s;
    y[r] = yr * c - xr * s;
  }
}

// The last phase, shared by every variant: the diagonalisation of the bidiagonal form w, e
// (n values each) by implicit-shift QR sweeps, at most 30 iterations for each k, with bound
// from the reduction. The sweeps rotate pairs of columns of a (m x n) and of V (n x n)
// through ROTATE: plainRotate here, the fast variants' kernel there. False when a singular
// value did not converge.
template <void (*ROTATE)(double*, double*, int, double, double)>
static VORN_INLINE bool svdDiagonalise(double* ap, int m, int n, double* w0, double* e0, double* vp,
                                       double bound) {
  const long long ld = m;
  const long long ldv = n;
  auto a = [ap, ld](int i, int j) -> double& { return ap[(i - 1) + (j - 1) * ld]; };
  auto V = [vp, ldv](int i, int j) -> double& { return vp[(i - 1) + (j - 1) * ldv]; };
  const OneBased w = {w0};
  const OneBased e = {e0};
  double c, f, g, h, s, x, y, z;
  int l = 1;
  bool converged = true;
  for (int k = n; k >= 1; k--) {
    int its = 1;
    for (; its <= 30; its++) {
      // Split test. e[1] is zero by construction; stopping there also holds when bound is NaN.
      bool flag = true;
      int nm = 0;
      for (l = k; l >= 1; l--) {
        nm = l - 1;
        if (l == 1 || negligible(e[l], bound)) {
          flag = false;
          break;
        }
        if (negligible(w[nm], bound)) break;
      }
      if (flag) {
        // Cancel e[l].
        c = 0.0;
        s = 1.0;
        for (int i = l; i <= k; i++) {
          f = s * e[i];
          e[i] = c * e[i];
          if (negligible(f, bound)) break;
          g = w[i];
          h = Matrx::safeHypot(f, g);
          w[i] = h;
          h = 1.0 / h;
          c = g * h;
          s = -f * h;
          ROTATE(&a(1, nm), &a(1, i), m, c, s);
        }
      }
      z = w[k];
      if (l == k) {
        // Converged: the singular value is made non-negative.
        if (z < 0.0) {
          w[k] = -z;
          for (int j = 1; j <= n; j++) V(j, k) = -V(j, k);
        }
        break;
      }
      // The shift from the bottom 2 x 2 minor.
      x = w[l];
      nm = k - 1;
      y = w[nm];
      g = e[nm];
      h = e[k];
      f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
      g = Matrx::safeHypot(f, 1.0);
      f = ((x - z) * (x + z) + h * ((y / (f + signOf(g, f))) - h)) / x;
      // The QR sweep.
      c = s = 1.0;
      for (int j = l; j <= nm; j++) {
        const int i = j + 1;
        g = e[i];
        y = w[i];
        h = s * g;
        g = c * g;
        z = Matrx::safeHypot(f, h);
        e[j] = z;
        c = f / z;
        s = h / z;
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y = y * c;
        ROTATE(&V(1, j), &V(1, i), n, c, s);
        z = Matrx::safeHypot(f, h);
        w[j] = z;
        if (z != 0.0) {
          z = 1.0 / z;
          c = f * z;
          s = h * z;
        }
        f = c * g + s * y;
        x = c * y - s * g;
        ROTATE(&a(1, j), &a(1, i), m, c, s);
      }
      e[l] = 0.0;
      e[k] = f;
      w[k] = x;
    }
    if (its > 30) converged = false;
  }
  return converged;
}

// The reduction to bidiagonal form and the accumulation of both transformations, then
// svdDiagonalise.
static VORN_INLINE SvdOutcome plainSvdSteps(double* ap, int m, int n, double* w0, double* e0, double* vp) {
  const long long ld = m;
  const long long ldv = n;
  auto a = [ap, ld](int i, int j) -> double& { return ap[(i - 1) + (j - 1) * ld]; };
  auto V = [vp, ldv](int i, int j) -> double& { return vp[(i - 1) + (j - 1) * ldv]; };
  const OneBased w = {w0};
  const OneBased e = {e0};
  double g = 0.0, scale = 0.0, bound = 0.0;
  double f, h, s;
  int l = 1;
  // Householder reduction to bidiagonal form.
  for (int i = 1; i <= n; i++) {
    l = i + 1;
    e[i] = scale * g;
    g = s = scale = 0.0;
    if (i <= m) {
      for (int k = i; k <= m; k++) scale = scale + fabs(a(k, i));
      if (scale != 0.0) {
        for (int k = i; k <= m; k++) {
          a(k, i) = a(k, i) / scale;
          s = s + a(k, i) * a(k, i);
        }
        f = a(i, i);
        g = -signOf(sqrt(s), f);
        h = f * g - s;
        a(i, i) = f - g;
        for (int j = l; j <= n; j++) {
          s = 0.0;
          for (int k = i; k <= m; k++) s = s + a(k, i) * a(k, j);
          f = s / h;
          for (int k = i; k <= m; k++) a(k, j) = a(k, j) + f * a(k, i);
        }
        for (int k = i; k <= m; k++) a(k, i) = a(k, i) * scale;
      }
    }
    w[i] = scale * g;
    g = s = scale = 0.0;
    if (i <= m && i != n) {
      for (int k = l; k <= n; k++) scale = scale + fabs(a(i, k));
      if (scale != 0.0) {
        for (int k = l; k <= n; k++) {
          a(i, k) = a(i, k) / scale;
          s = s + a(i, k) * a(i, k);
        }
        f = a(i, l);
        g = -signOf(sqrt(s), f);
        h = f * g - s;
        a(i, l) = f - g;
        for (int k = l; k <= n; k++) e[k] = a(i, k) / h;
        for (int j = l; j <= m; j++) {
          s = 0.0;
          for (int k = l; k <= n; k++) s = s + a(j, k) * a(i, k);
          for (int k = l; k <= n; k++) a(j, k) = a(j, k) + s * e[k];
        }
        for (int k = l; k <= n; k++) a(i, k) = a(i, k) * scale;
      }
    }
    const double t = fabs(w[i]) + fabs(e[i]);
    bound = bound > t ? bound : t;
  }
  // Accumulation of the right-hand transformations into V.
  for (int i = n; i >= 1; i--) {
    if (i < n) {
      if (g != 0.0) {
        for (int j = l; j <= n; j++) V(j, i) = (a(i, j) / a(i, l)) / g;
        if (anyNotFinite(&V(l, i), n - l + 1)) return kSvdGraded;
        for (int j = l; j <= n; j++) {
          s = 0.0;
          for (int k = l; k <= n; k++) s = s + a(i, k) * V(k, j);
          for (int k = l; k <= n; k++) V(k, j) = V(k, j) + s * V(k, i);
        }
      }
      for (int j = l; j <= n; j++) V(i, j) = V(j, i) = 0.0;
    }
    V(i, i) = 1.0;
    g = e[i];
    l = i;
  }
  // Accumulation of the left-hand transformations into the working copy.
  for (int i = m < n ? m : n; i >= 1; i--) {
    l = i + 1;
    g = w[i];
    for (int j = l; j <= n; j++) a(i, j) = 0.0;
    if (reciprocalOverflows(g)) return kSvdGraded;
    if (g != 0.0) {
      g = 1.0 / g;
      for (int j = l; j <= n; j++) {
        s = 0.0;
        for (int k = l; k <= m; k++) s = s + a(k, i) * a(k, j);
        f = (s / a(i, i)) * g;
        for (int k = i; k <= m; k++) a(k, j) = a(k, j) + f * a(k, i);
      }
      for (int j = i; j <= m; j++) a(j, i) = a(j, i) * g;
    } else {
      for (int j = i; j <= m; j++) a(j, i) = 0.0;
    }
    a(i, i) = 1.0 + a(i, i);
  }
  return svdDiagonalise<plainRotate>(ap, m, n, w0, e0, vp, bound) ? kSvdConverged : kSvdUnconverged;
}

static SvdOutcome plainSvd(double* ap, int m, int n, double* w0, double* e0, double* vp) {
  return plainSvdSteps(ap, m, n, w0, e0, vp);
}

static const MatrxPaths kPlainPaths = {plainAdd, plainScale, plainMul, plainConv, plainGaussJordan, plainSvd};

//-----------------------------------------------------------------------------
// [SECTION] Matrx: sum, difference, scaling, transpose, concatenation
//-----------------------------------------------------------------------------

static bool sameShape(const Matrx& x, const Matrx& y) { return x.xsize == y.xsize && x.ysize == y.ysize; }

// Hands a result built in a temporary to its destination. A result without elements (0 rows
// or columns) only gives the destination its shape: copy() would end the program on it as
// on an empty source, although the same operation into a separate destination succeeds.
static void takeResult(Matrx& dst, const Matrx& tmp) {
  if (tmp.xsize != 0 && tmp.ysize != 0)
    dst.copy(tmp);
  else if (!sameShape(dst, tmp))
    dst.resize(tmp.ysize, tmp.xsize);
}

// add and sub: the result goes through a temporary of B's shape when this is an operand.
// When all three already share one non-empty shape, that temporary would hold exactly
// what an in-place pass writes, so the pass runs in place.
static void addOrSub(Matrx& dst, const Matrx& A, const Matrx& B, bool subtract) {
  const bool aliased = &dst == &A || &dst == &B;
  const bool inPlace =
      aliased && B.a != nullptr && B.xsize != 0 && B.ysize != 0 && sameShape(dst, B) && sameShape(A, B);
  if (!aliased || inPlace) {
    paths().add(dst.a, A.a, B.a, static_cast<long long>(dst.xsize) * dst.ysize, subtract);
    return;
  }
  Matrx tmp;
  tmp.sizer(B);
  paths().add(tmp.a, A.a, B.a, static_cast<long long>(tmp.xsize) * tmp.ysize, subtract);
  dst.copy(tmp);
}

bool Matrx::add(const Matrx& A, const Matrx& B) {
  addOrSub(*this, A, B, false);
  return true;
}

bool Matrx::sub(const Matrx& A, const Matrx& B) {
  addOrSub(*this, A, B, true);
  return true;
}

void Matrx::scale(double s) { paths().scale(a, static_cast<long long>(xsize) * ysize, s); }

// dst (cols x rows) = transpose of src (rows x cols), in square tiles so that both sides
// stay in cache.
static void transposeInto(double* dst, const double* src, int rows, int cols) {
  const int tile = 32;
  for (int i0 = 0; i0 < rows; i0 += tile) {
    const int i1 = i0 + tile < rows ? i0 + tile : rows;
    for (int j0 = 0; j0 < cols; j0 += tile) {
      const int j1 = j0 + tile < cols ? j0 + tile : cols;
      for (int i = i0; i < i1; i++)
        for (int j = j0; j < j1; j++)
          dst[j + static_cast<long long>(i) * cols] = src[i + static_cast<long long>(j) * rows];
    }
  }
}

bool Matrx::transpose(const Matrx& src) {
  if (this == &src && xsize == ysize) {
    // Square in place: exchanging mirrored pairs gives what the temporary would.
    for (int j = 0; j < xsize; j++)
      for (int i = 0; i < j; i++) {
        const double t = a[i + static_cast<long long>(j) * ysize];
        a[i + static_cast<long long>(j) * ysize] = a[j + static_cast<long long>(i) * ysize];
        a[j + static_cast<long long>(i) * ysize] = t;
      }
    return true;
  }
  Matrx tmp;
  Matrx& recv = this == &src ? tmp : *this;
  recv.resize(src.xsize, src.ysize);
  transposeInto(recv.a, src.a, src.ysize, src.xsize);
  if (&recv == &tmp) takeResult(*this, tmp);
  return true;
}

bool Matrx::concatLR(const Matrx& left, const Matrx& rt) {
  // clang-format off
  assert(left.getYsize()==rt.getYsize());
  // clang-format on
  const int rows = rt.ysize;
  const int p = left.xsize;
  const int q = rt.xsize;
  Matrx tmp;
  Matrx& recv = (this == &left || this == &rt) ? tmp : *this;
  if (recv.ysize != rows || recv.xsize != p + q) recv.resize(rows, p + q);
  // Column by column, left's columns are followed by rt's: two block copies.
  const long long nl = static_cast<long long>(rows) * p;
  const long long nr = static_cast<long long>(rows) * q;
  if (nl > 0) memcpy(recv.a, left.a, sizeof(double) * nl);
  if (nr > 0) memcpy(recv.a + nl, rt.a, sizeof(double) * nr);
  if (&recv == &tmp) takeResult(*this, tmp);
  return true;
}

bool Matrx::concatTB(const Matrx& top, const Matrx& bot) {
  // clang-format off
  assert(top.getXsize()==bot.getXsize());
  // clang-format on
  const int p = top.ysize;
  const int q = bot.ysize;
  const int cols = top.xsize;
  Matrx tmp;
  Matrx& recv = (this == &top || this == &bot) ? tmp : *this;
  if (recv.ysize != p + q || recv.xsize != cols) recv.resize(p + q, cols);
  for (int j = 0; j < cols; j++) {
    double* dst = recv.a + static_cast<long long>(j) * (p + q);
    if (p > 0) memcpy(dst, top.a + static_cast<long long>(j) * p, sizeof(double) * p);
    if (q > 0) memcpy(dst + p, bot.a + static_cast<long long>(j) * q, sizeof(double) * q);
  }
  if (&recv == &tmp) takeResult(*this, tmp);
  return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Matrx: product, convolution, elimination, decomposition
//-----------------------------------------------------------------------------

bool Matrx::mul(const Matrx& A, const Matrx& B) {
  const int rows = A.ysize;
  const int cols = B.xsize;
  const int inner = B.ysize;
  Matrx tmp;
  Matrx& recv = (this == &A || this == &B) ? tmp : *this;
  if (recv.xsize != cols || recv.ysize != rows) recv.resize(rows, cols);
  paths().mul(recv.a, A.a, B.a, rows, cols, inner);
  if (&recv == &tmp) takeResult(*this, tmp);
  return true;
}

void Matrx::conv(const Matrx& A, const Matrx& B) {
  // Created on the first call; its storage is kept for later calls and freed at exit.
  static Matrx shared;
  const int n = A.xsize;
  const int m = A.ysize;
  const int q = B.xsize;
  const int p = B.ysize;
  Matrx& recv = (this == &A || this == &B) ? shared : *this;
  // With an empty operand a side can come out below 0; it is 0 then (no element exists).
  recv.resize(m + p - 1 > 0 ? m + p - 1 : 0, n + q - 1 > 0 ? n + q - 1 : 0);
  if (m > 0 && n > 0 && p > 0 && q > 0) {
    paths().conv(recv.a, A.a, m, n, B.a, p, q);
  } else {
    const long long count = static_cast<long long>(recv.xsize) * recv.ysize;
    for (long long t = 0; t < count; t++) recv.a[t] = 0.0;
  }
  if (&recv == &shared) takeResult(*this, shared);
}

// The pivot bookkeeping of both elimination routines: three Ivec of n elements, released
// on every exit.
static bool eliminate(double* a, int n, double* b, int k) {
  Ivec used, pivRow, pivCol;
  used.resize(n);
  pivRow.resize(n);
  pivCol.resize(n);
  const bool ok = paths().gaussJordan(a, n, b, k, used.a, pivRow.a, pivCol.a);
  used.release();
  pivRow.release();
  pivCol.release();
  return ok;
}

bool Matrx::gaussJordan(Matrx& A, Matrx& B) { return eliminate(A.a, A.xsize, B.a, B.xsize); }

bool Matrx::invert() { return eliminate(a, xsize, nullptr, 0); }

// ---- The range of magnitudes ----
// The decomposition forms squares and products of its quantities (for example
// (y - z) * (y + z) / (2 * h * y) in the shift). The smallest quantity it does not neglect
// is about 2^-54 of the largest element magnitude amax, so while amax is at least 2^-457 a
// product of two such quantities is still a normal number (at least 2^-1022); while amax is
// below 2^457, the largest squares (a few times 2^914 times the matrix's row or column
// count) stay far below overflow (2^1024). A matrix with amax outside that band is
// decomposed as a copy scaled by a power of two to amax in [1, 2) and its singular values
// are scaled back; U and V do not depend on the scale. Scaling by a power of two is exact
// (only elements below 2^-1022 of amax can round), and a matrix inside the band is not
// scaled at all, so its results are exactly those of the unscaled decomposition.
static const int kSvdBandExponent = 457;

// The scans below read each element's bits: with the sign bit cleared, the integer order of
// two doubles that are not NaN is their numeric order, and an exponent field of all ones
// marks an infinity or a NaN. Integer operations also let the compiler vectorise the
// scans, which a floating-point maximum (whose NaN rule depends on the order) would not.
static const unsigned long long kMagnitudeBits = 0x7fffffffffffffffULL;
static const unsigned long long kExponentBits = 0x7ff0000000000000ULL;

static unsigned long long bitsOf(double x) {
  unsigned long long b;
  memcpy(&b, &x, sizeof b);
  return b;
}

// The power of two by which m's elements are multiplied before the decomposition: 0 when
// the largest magnitude lies in [2^-457, 2^457), is 0.0, or is not finite (a NaN or an
// infinity gives a result that is not finite whatever the scale).
static int svdBandShift(const Matrx& m) {
  const long long count = static_cast<long long>(m.xsize) * m.ysize;
  // Adding 2^63 - bits(x) to a magnitude's bits carries into the top bit exactly when the
  // magnitude is at least x. Inside the band some element reaches 2^-457 and none 2^457.
  const unsigned long long kLow =
      (1ULL << 63) - (static_cast<unsigned long long>(1023 - kSvdBandExponent) << 52);
  const unsigned long long kHigh =
      (1ULL << 63) - (static_cast<unsigned long long>(1023 + kSvdBandExponent) << 52);
  unsigned long long low = 0, high = 0;
  for (long long t = 0; t < count; t++) {
    const unsigned long long b = bitsOf(m.a[t]) & kMagnitudeBits;
    low |= b + kLow;
    high |= b + kHigh;
  }
  if ((low >> 63) != 0 && (high >> 63) == 0) return 0;
  unsigned long long most = 0;
  for (long long t = 0; t < count; t++) {
    const unsigned long long b = bitsOf(m.a[t]) & kMagnitudeBits;
    most = b > most ? b : most;
  }
  if (most == 0 || most >= kExponentBits) return 0;
  double amax;
  memcpy(&amax, &most, sizeof amax);
  return -ilogb(amax);  // amax = 1.f * 2^ilogb(amax), also for subnormals
}

// Every element of m times 2^shift (exact unless the result leaves the normal range).
static void scaleByPowerOfTwo(Matrx& m, int shift) {
  const long long count = static_cast<long long>(m.xsize) * m.ysize;
  for (long long t = 0; t < count; t++) m.a[t] = ldexp(m.a[t], shift);
}

// Adding 1 to an exponent field of all ones carries into the sign bit; no other field does.
static bool allFinite(const Matrx& m) {
  const long long count = static_cast<long long>(m.xsize) * m.ysize;
  unsigned long long carry = 0;
  for (long long t = 0; t < count; t++) carry |= (bitsOf(m.a[t]) & kExponentBits) + (1ULL << 52);
  return (carry >> 63) == 0;
}

// ---- Graded matrices ----
// The diagonalisation neglects whatever lies below about 2^-53 of the bidiagonal's largest
// values, so a singular value far below the largest one is only right to that absolute
// size: [1e-300, 0, 0; -1e-300, 2, 1e-300] gives 1.414e-300 for its value 1e-300. Those
// matrices are recognised where the accumulations meet a subnormal divisor (kSvdGraded)
// and decomposed again by one-sided Jacobi rotations, which orthogonalise the columns of
// the matrix (of its transpose when it is wide) with every quantity taken relative to the
// columns' norms: then each singular value that comes from small columns, or small rows of
// a wide matrix, is right to a few roundings of its own size.

// The Euclidean norm of x[0 .. len): the largest magnitude times the root of the sum of
// the squared quotients, so no square leaves the doubles. NaN when x holds a NaN.
static double graded2Norm(const double* x, int len) {
  double big = 0.0;
  for (int r = 0; r < len; r++) {
    const double v = fabs(x[r]);
    if (v != v) return v;
    big = v > big ? v : big;
  }
  if (big == 0.0) return 0.0;
  double sum = 0.0;
  for (int r = 0; r < len; r++) {
    const double q = x[r] / big;
    sum = sum + q * q;
  }
  return big * sqrt(sum);
}

// Rotates pairs of the q columns of g (p x q) until every two are orthogonal to within
// sqrt(p) roundings of their norms, and the q columns of acc (accRows x q) alike, so that
// the g given times the final acc is the final g. For columns x (the shorter, norm nx) and
// y (norm ny) with cosine c, the rotation's tangent is t = tau * rho, rho = nx / ny, and
// x takes tau * nx times the unit vector y / ny: nothing is formed that the columns' own
// sizes cannot hold. False when 60 sweeps leave a pair unorthogonal.
static bool gradedJacobi(double* g, int p, int q, double* acc, int accRows) {
  const double tol = sqrt(static_cast<double>(p)) * DBL_EPSILON;
  for (int sweep = 0; sweep < 60; sweep++) {
    bool rotated = false;
    for (int i = 0; i + 1 < q; i++)
      for (int j = i + 1; j < q; j++) {
        double* x = g + static_cast<long long>(i) * p;
        double* y = g + static_cast<long long>(j) * p;
        double nx = graded2Norm(x, p), ny = graded2Norm(y, p);
        if (!(nx > 0.0 && ny > 0.0)) continue;  // a zero column, or NaN
        double c = 0.0;
        for (int r = 0; r < p; r++) c = c + (x[r] / nx) * (y[r] / ny);
        if (!(fabs(c) > tol)) continue;
        rotated = true;
        double* ax = acc + static_cast<long long>(i) * accRows;
        double* ay = acc + static_cast<long long>(j) * accRows;
        if (nx > ny) {  // x is the shorter column
          double* const tx = x;
          x = y;
          y = tx;
          double* const tax = ax;
          ax = ay;
          ay = tax;
          const double tn = nx;
          nx = ny;
          ny = tn;
        }
        const double rho = nx / ny;
        const double d = (1.0 - rho) * (1.0 + rho);
        const double tau = signOf(2.0 * fabs(c), c) / (d + Matrx::safeHypot(d, 2.0 * c * rho));
        const double t = tau * rho;
        const double cs = 1.0 / sqrt(1.0 + t * t);
        const double k = tau * nx;
        for (int r = 0; r < p; r++) {
          const double xr = x[r], yr = y[r];
          x[r] = cs * (xr - k * (yr / ny));
          y[r] = cs * (yr + t * xr);
        }
        for (int r = 0; r < accRows; r++) {
          const double xr = ax[r], yr = ay[r];
          ax[r] = cs * (xr - t * yr);
          ay[r] = cs * (yr + t * xr);
        }
      }
    if (!rotated) return true;
  }
  return false;
}

// Makes the q columns of Q (p x q, q <= p) orthonormal by Gram-Schmidt, twice over, in
// the order of decreasing w (index order among equals): a column that keeps less than
// half its length against those before it (a zero column of a zero singular value, or one
// whose tiny norm left it few bits) becomes the unit vector of the row that the columns
// before it fill least, orthogonalised the same way.
static void gradedOrthonormalise(double* Q, int p, int q, const double* w, int* order) {
  for (int t = 0; t < q; t++) {
    int at = t;
    while (at > 0 && w[order[at - 1]] < w[t]) {
      order[at] = order[at - 1];
      at--;
    }
    order[at] = t;
  }
  auto column = [Q, p](int c) { return Q + static_cast<long long>(c) * p; };
  auto project = [&](double* x, int done) {
    for (int pass = 0; pass < 2; pass++)
      for (int b = 0; b < done; b++) {
        const double* y = column(order[b]);
        double d = 0.0;
        for (int r = 0; r < p; r++) d = d + y[r] * x[r];
        for (int r = 0; r < p; r++) x[r] = x[r] - d * y[r];
      }
  };
  for (int t = 0; t < q; t++) {
    double* x = column(order[t]);
    project(x, t);
    double len = graded2Norm(x, p);
    if (len < 0.5) {
      int best = 0;
      double least = 2.0;
      for (int r = 0; r < p; r++) {
        double fill = 0.0;
        for (int b = 0; b < t; b++) fill = fill + column(order[b])[r] * column(order[b])[r];
        if (fill < least) {
          least = fill;
          best = r;
        }
      }
      for (int r = 0; r < p; r++) x[r] = r == best ? 1.0 : 0.0;
      project(x, t);
      len = graded2Norm(x, p);
    }
    for (int r = 0; r < p; r++) x[r] = x[r] / len;
  }
}

// The decomposition of the graded m x n matrix held in u, with svd's outputs: u becomes U
// (m x n), w the n singular values, v V (n x n). A tall or square matrix is rotated in u
// itself, accumulating V; a wide one is transposed into v's first m columns and rotated
// there, accumulating its U in u's first m columns, and V's other n - m columns complete
// it (their singular values 0, U's columns 0). False when Jacobi did not converge.
static bool svdGraded(double* u, int m, int n, double* w, double* v) {
  const bool wide = m < n;
  const int p = wide ? n : m;  // the rotated columns' length and count
  const int q = wide ? m : n;
  double* g = wide ? v : u;
  double* acc = wide ? u : v;
  if (wide) {
    for (int i = 0; i < m; i++)
      for (int j = 0; j < n; j++) v[j + static_cast<long long>(i) * n] = u[i + static_cast<long long>(j) * m];
    for (long long t = static_cast<long long>(m) * n; t < static_cast<long long>(n) * n; t++) v[t] = 0.0;
    for (long long t = 0; t < static_cast<long long>(m) * n; t++) u[t] = 0.0;
  } else {
    for (long long t = 0; t < static_cast<long long>(n) * n; t++) v[t] = 0.0;
  }
  for (int i = 0; i < q; i++) acc[i + static_cast<long long>(i) * q] = 1.0;
  const bool converged = gradedJacobi(g, p, q, acc, q);
  for (int j = 0; j < n; j++) {
    double* x = g + static_cast<long long>(j) * p;
    w[j] = j < q ? graded2Norm(x, p) : 0.0;
    if (j < q && w[j] > 0.0)
      for (int r = 0; r < p; r++) x[r] = x[r] / w[j];
  }
  int* order = allocElements<int>(n);
  gradedOrthonormalise(g, p, wide ? n : q, w, order);
  gradedOrthonormalise(acc, q, q, w, order);
  delete[] order;
  return converged;
}

// The variant's decomposition of work, which holds input times 2^shift, into work (U), w,
// e and v; a graded matrix is decomposed again from input by svdGraded. True when every
// singular value converged.
static bool decompose(const Matrx& input, int shift, Matrx& work, double* w, double* e, double* v) {
  switch (paths().svd(work.a, work.ysize, work.xsize, w, e, v)) {
    case kSvdConverged:
      return true;
    case kSvdUnconverged:
      return false;
    case kSvdGraded:
      break;
  }
  work.copy(input);
  if (shift != 0) scaleByPowerOfTwo(work, shift);
  return svdGraded(work.a, work.ysize, work.xsize, w, v);
}

// svd of a non-empty input when U, W, V and the input are four distinct objects: U and W are the working
// arrays themselves and a short superdiagonal lives on the stack, which spares a small decomposition three
// allocations and two copies. The arrays start as the working copies of svd do (U the input, W and the
// superdiagonal zero), so the bits are the same.
static bool svdInto(const Matrx& A, Matrx& U, Matrx& W, Matrx& V) {
  U.copy(A);
  const int shift = svdBandShift(U);
  if (shift != 0) scaleByPowerOfTwo(U, shift);
  const int n = U.xsize;
  V.resize(n, n);
  W.resize(n, 1);
  for (int i = 0; i < n; i++) W.a[i] = 0.0;
  double shortE[4] = {0.0, 0.0, 0.0, 0.0};
  Matrx ev;
  double* e = shortE;
  if (n > 4) {
    ev.resize(1, n);
    e = ev.a;
  }
  bool converged = decompose(A, shift, U, W.a, e, V.a);
  if (shift != 0) scaleByPowerOfTwo(W, -shift);
  // A singular value beyond the largest double, or NaN or infinity anywhere in the three.
  if (!allFinite(U) || !allFinite(W) || !allFinite(V)) converged = false;
  return converged;
}

bool Matrx::svd(Matrx& U, Matrx& W, Matrx& V) const {
  // An empty input keeps the path below, which ends the program in W's copy.
  const bool filled = a != nullptr && xsize > 0 && ysize > 0;
  if (filled && &U != this && &W != this && &V != this && &U != &W && &U != &V && &W != &V)
    return svdInto(*this, U, W, V);
  Matrx work;
  Matrx wv;
  Matrx ev;
  // A graded matrix is decomposed again from the input, which only V's working can change
  // before the end (U and W are written last): then from a copy.
  Matrx saved;
  if (filled && &V == this) saved.copy(*this);
  const Matrx& input = &V == this ? saved : *this;
  work.copy(*this);
  const int shift = svdBandShift(work);
  if (shift != 0) scaleByPowerOfTwo(work, shift);
  const int n = work.xsize;
  V.resize(n, n);
  ev.resize(1, n);
  wv.resize(n, 1);
  bool converged = decompose(input, shift, work, wv.a, ev.a, V.a);
  if (shift != 0) scaleByPowerOfTwo(wv, -shift);
  // A singular value beyond the largest double, or NaN or infinity anywhere in the three.
  if (!allFinite(work) || !allFinite(wv) || !allFinite(V)) converged = false;
  U.copy(work);
  W.copy(wv);
  return converged;
}

//-----------------------------------------------------------------------------
// [SECTION] Matrx: decomposition self-test
//-----------------------------------------------------------------------------

static void printDecomposition(const Matrx& A, const Matrx& U, const Matrx& S, const Matrx& V) {
  A.print("A matrix");
  U.print("U matrix");
  S.print("S vector");
  V.print("V matrix");
}

void Matrx::testSvd(int trials) {
  Matrx A, U, S, W, V;
  srand(static_cast<unsigned>(time(nullptr)));
  for (int t = 0; t < trials; t++) {
    const int rows = rand() % 10 + 1;
    const int cols = rand() % 10 + 1;
    A.resize(rows, cols);
    A.fillRandom(-1000.0, 1000.0);
    A.svd(U, W, V);
    const int n = W.getYsize();
    S.resize(n, n);
    S.zero();
    for (int j = 0; j < n; j++) S.put(j, j, W.get(j, 0));
    if (!isOrthonormal(U, 0.01)) printDecomposition(A, U, S, V);
    if (!isOrthonormal(V, 0.01)) printDecomposition(A, U, S, V);
    V.transpose(V);
    W.mul(U, S);  // W now holds U * diag(w)
    S.mul(W, V);  // and S the reconstruction U * diag(w) * V^T
    if (!A.isEqual(S, 0.01)) {
      A.print("A matrix");
      S.print("USVT matrix");
      A.sub(S, A);
      A.print("Error: USVT-A");
    }
    A.print("A matrix");
    S.print("USVT matrix");
    A.sub(S, A);
    A.print("Error: USVT-A");
  }
}

bool Matrx::isOrthonormal(const Matrx& M, double tol) {
  const int rows = M.ysize;
  const int cols = M.xsize;
  for (int j = 0; j < cols; j++) {
    const double* c = M.a + static_cast<long long>(j) * rows;
    double s = 0.0;
    for (int i = 0; i < rows; i++) s = s + c[i] * c[i];
    // Written so that a NaN norm fails.
    if (!(s <= 1.0 + tol && s >= 1.0 - tol)) return false;
  }
  if (cols < 2) return true;
  for (int j = 0; j < cols; j++)
    for (int k = j + 1; k < cols; k++) {
      const double* cj = M.a + static_cast<long long>(j) * rows;
      const double* ck = M.a + static_cast<long long>(k) * rows;
      double d = 0.0;
      for (int i = 0; i < rows; i++) d = d + cj[i] * ck[i];
      if (!(fabs(d) <= tol)) return false;
    }
  return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Imat
//-----------------------------------------------------------------------------

Imat::Imat(const Imat& src) : Imat() { assignGrid(*this, src); }

Imat& Imat::operator=(const Imat& src) {
  if (this != &src) assignGrid(*this, src);
  return *this;
}

Imat::Imat(Imat&& src) noexcept : Imat() { takeGrid(*this, src); }

Imat& Imat::operator=(Imat&& src) noexcept {
  if (this != &src) {
    releaseGrid(*this);
    takeGrid(*this, src);
  }
  return *this;
}

bool Imat::release() { return releaseGrid(*this); }

void Imat::resize(int rows, int cols) { resizeGrid(*this, rows, cols); }

void Imat::sizer(const Imat& src) {
  if (src.a == nullptr || src.xsize == 0 || src.ysize == 0) {
    printf("\n!!Imat::sizer called with empty src object!\n");
    exit(1);
  }
  resize(src.ysize, src.xsize);
}

bool Imat::copy(const Imat& src) {
  bool reused = true;
  if (xsize != src.xsize || ysize != src.ysize) {
    release();
    resize(src.ysize, src.xsize);
    reused = false;
  }
  copyElements(*this, src);
  return reused;
}

void Imat::setRow(int r, int first, ...) {
  va_list args;
  va_start(args, first);
  put(r, 0, first);
  for (int k = 1; k < xsize; k++) put(r, k, va_arg(args, int));
  va_end(args);
}

void Imat::setCol(int j, int first, ...) {
  va_list args;
  va_start(args, first);
  put(0, j, first);
  for (int k = 1; k < ysize; k++) put(k, j, va_arg(args, int));
  va_end(args);
}

void Imat::swapRows1(int r1, int r2) {
  for (int k = 1; k <= xsize; k++) {
    const int t = get1(r1, k);
    put1(r1, k, get1(r2, k));
    put1(r2, k, t);
  }
}

void Imat::swapCols1(int c1, int c2) {
  for (int k = 1; k <= ysize; k++) {
    const int t = get1(k, c1);
    put1(k, c1, get1(k, c2));
    put1(k, c2, t);
  }
}

void Imat::zero() {
  const long long n = elementCount(ysize, xsize);
  for (long long k = 0; k < n; k++) a[k] = 0;
}

void Imat::fillByRows() {
  for (int i = 0; i < ysize; i++)
    for (int j = 0; j < xsize; j++) put(i, j, 1 + i * xsize + j);
}

void Imat::fillByCols() {
  for (int j = 0; j < xsize; j++)
    for (int i = 0; i < ysize; i++) put(i, j, 1 + j * ysize + i);
}

// The product, the concatenations: the result goes straight into the target unless the
// target is also an operand, then through a temporary copied in at the end.

bool Imat::mul(const Imat& A, const Imat& B) {
  const int rows = A.ysize;
  const int cols = B.xsize;
  // Never read past A's columns or B's rows, even when they disagree.
  const int inner = A.xsize < B.ysize ? A.xsize : B.ysize;
  const bool aliased = this == &A || this == &B;
  Imat temp;
  Imat& out = aliased ? temp : *this;
  out.resize(rows, cols);
  for (int j = 0; j < cols; j++)
    for (int i = 0; i < rows; i++) {
      // Unsigned arithmetic wraps around on overflow where int arithmetic is undefined.
      unsigned sum = 0;
      for (int k = 0; k < inner; k++)
        sum += static_cast<unsigned>(A.get(i, k)) * static_cast<unsigned>(B.get(k, j));
      out.put(i, j, static_cast<int>(sum));
    }
  if (aliased) copy(temp);
  return true;
}

bool Imat::concatLR(const Imat& left, const Imat& rt) {
  // clang-format off
  assert(left.getYsize()==rt.getYsize());
  // clang-format on
  const int rows = left.ysize;
  const int leftCols = left.xsize;
  const bool aliased = this == &left || this == &rt;
  Imat temp;
  Imat& out = aliased ? temp : *this;
  out.resize(rows, leftCols + rt.xsize);
  for (int i = 0; i < rows; i++) {
    for (int j = 0; j < leftCols; j++) out.put(i, j, left.get(i, j));
    for (int j = 0; j < rt.xsize; j++) out.put(i, leftCols + j, rt.get(i, j));
  }
  if (aliased) copy(temp);
  return true;
}

bool Imat::concatTB(const Imat& top, const Imat& bot) {
  // clang-format off
  assert(top.getXsize()==bot.getXsize());
  // clang-format on
  const int cols = top.xsize;
  const int topRows = top.ysize;
  const bool aliased = this == &top || this == &bot;
  Imat temp;
  Imat& out = aliased ? temp : *this;
  out.resize(topRows + bot.ysize, cols);
  for (int j = 0; j < cols; j++) {
    for (int i = 0; i < topRows; i++) out.put(i, j, top.get(i, j));
    for (int i = 0; i < bot.ysize; i++) out.put(topRows + i, j, bot.get(i, j));
  }
  if (aliased) copy(temp);
  return true;
}

// The rows of m, each element "%d " on tab stops of 8: a line is written when the next
// element would take it to `limit` or beyond, and padding stops at `padLimit`. The line
// is a string, so no width is too narrow for an element.
static void printImatRows(FILE* file, const Imat& m, int limit, int padLimit) {
  std::string line;
  for (int i = 0; i < m.getYsize(); i++) {
    line.clear();
    long long count = 0;
    for (int j = 0; j < m.getXsize(); j++) {
      char text[16];
      const int n = snprintf(text, sizeof text, "%d ", m.get(i, j));
      count += n;
      if (count < limit) {
        line.append(text, n);
        while (count % 8 != 0 && count < padLimit) {
          line += ' ';
          count++;
        }
      } else {
        fprintf(file, "%s\n     ", line.c_str());
        line.assign(text, n);
        count = 5 + n;
      }
    }
    fprintf(file, "%s\n", line.c_str());
  }
}

void Imat::fprint(FILE* file, const char* label, int width) const {
  if (label != nullptr)
    fprintf(file, "\n\n------------------%s--------------------------\n", label);
  else
    fprintf(file, "\n\n----------------------------------------------\n");
  printImatRows(file, *this, width, width);
  fprintf(file, "\n\n");
}

void Imat::print(const char* label) const {
  if (label != nullptr)
    printf("\n---------------%s: %d rows x %d columns--------------------\n", label, getYsize(), getXsize());
  else
    printf("\n---------------%d rows x %d columns--------------------\n", getYsize(), getXsize());
  printImatRows(stdout, *this, 81, 80);
}

#if !defined(VORN_NO_SIMD)
//-----------------------------------------------------------------------------
// [SECTION] Vector types and lane masks
//-----------------------------------------------------------------------------
// The fast kernels below only regroup work between independent result elements: every
// element still sees the same operations, on the same operands, in the same order as in the
// reference algorithms, so the results are their bits (the tests compare every variant with
// "reference"). Each hot loop is its own static function without global state, built from
// the small vector helpers of this section (plain GCC/Clang vector extensions: SSE2 runs
// them as two halves), so it can be compiled for several instruction sets.

// The 32-byte vectors only pass between file-local inline helpers, never across an ABI
// (GCC reports this at the end of the file, so the setting stays on to there).
#pragma GCC diagnostic ignored "-Wpsabi"

// Vectors of 2, 4 and 8 doubles; kernels written for any width take the type as a
// template parameter.
typedef double v2d __attribute__((vector_size(16)));
typedef double v4d __attribute__((vector_size(32)));
typedef double v8d __attribute__((vector_size(64)));
typedef long long v4l __attribute__((vector_size(32)));
typedef int v4i __attribute__((vector_size(16)));

template <typename V>
static VORN_INLINE V loadV(const double* p) {
  V v;
  memcpy(&v, p, sizeof v);
  return v;
}
template <typename V>
static VORN_INLINE void storeV(double* p, const V& v) {
  memcpy(p, &v, sizeof v);
}
// A scalar is the one-lane case, so width-generic kernels can end on it.
template <>
[[maybe_unused]] VORN_INLINE double loadV<double>(const double* p) {
  return *p;
}
template <>
[[maybe_unused]] VORN_INLINE void storeV<double>(double* p, const double& v) {
  *p = v;
}
// A vector of V with every lane x. x - 0.0 is x for every x (also -0.0 and NaN). It is a
// macro because a helper function returning a vector is compiled for the baseline
// target before it is inlined into a wider kernel, which then builds the lanes one by
// one; written in place it is one broadcast instruction in every target.
#define VORN_SPLAT(V, x) ((x)-V{})  // NOLINT(bugprone-macro-parentheses): V names a type
static VORN_INLINE v4d load4(const double* p) { return loadV<v4d>(p); }
static VORN_INLINE void store4(double* p, const v4d& v) { storeV<v4d>(p, v); }

// Per vector type: its comparison masks and a vector of as many ints; WideVec is the
// widest type of the instruction set the library is compiled for.
template <typename V>
struct VecLanes;
template <>
struct VecLanes<v2d> {
  typedef long long Mask __attribute__((vector_size(16)));
  typedef int Flags __attribute__((vector_size(8)));
};
template <>
struct VecLanes<v4d> {
  typedef v4l Mask;
  typedef v4i Flags;
};
template <>
struct VecLanes<v8d> {
  typedef long long Mask __attribute__((vector_size(64)));
  typedef int Flags __attribute__((vector_size(32)));
};

// All ones in the lanes whose flag (used[0 ..]) is 0. SSE2 has no sign extension of ints
// to 64 bits, so the two-lane form compares each int duplicated into both halves instead.
template <typename V>
static VORN_INLINE typename VecLanes<V>::Mask openLanes(const int* used) {
  typename VecLanes<V>::Flags u;
  memcpy(&u, used, sizeof u);
  return __builtin_convertvector(u == 0, typename VecLanes<V>::Mask);
}
template <>
[[maybe_unused]] VORN_INLINE VecLanes<v2d>::Mask openLanes<v2d>(const int* used) {
  typedef int Pair __attribute__((vector_size(8)));
  typedef int Quad __attribute__((vector_size(16)));
  Pair u;
  memcpy(&u, used, sizeof u);
  const Quad twice = __builtin_shufflevector(u, u, 0, 0, 1, 1);
  return reinterpret_cast<VecLanes<v2d>::Mask>(twice == 0);
}

#if defined(__AVX512F__)
typedef v8d WideVec;
#elif defined(__AVX__)
typedef v4d WideVec;
#else
typedef v2d WideVec;
#endif

//-----------------------------------------------------------------------------
// [SECTION] Instruction sets and the kernel macro
//-----------------------------------------------------------------------------
// On x86 with GCC or Clang the hot kernels are compiled three times: for the instruction
// set the library is built for (the baseline: SSE2 on plain x86-64), and, through target
// attributes, for AVX2 and for AVX-512; the first call takes the widest one the processor
// and the operating system support, so one build serves every x86-64 machine. A variant
// only changes how many independent chains run side by side; every element still sees
// the same operations in the same order (and the floating-point rules at the top keep each
// multiply and add apart), so all variants give the reference's bits.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define VORN_DISPATCH 1
#define VORN_TARGET_AVX2 __attribute__((target("avx2")))
#define VORN_TARGET_AVX512 __attribute__((target("avx512f")))
#endif

// "reference" runs the plain algorithms; the others are the fast kernels compiled for the
// build's own target and for AVX2 and AVX-512 (see vornkernels in the header).
enum KernelLevel {
  kKernelsReference = vornkernels::kReference,
  kKernelsBaseline = vornkernels::kBaseline,
  kKernelsAvx2 = vornkernels::kAvx2,
  kKernelsAvx512 = vornkernels::kAvx512
};
#if defined(VORN_DISPATCH)
static const unsigned kMatrxVariants = 0xf;
#else
static const unsigned kMatrxVariants = 1u << kKernelsReference | 1u << kKernelsBaseline;
#endif

static int gKernels = -1;  // the variant in use; chosen on first use

static int kernelLevel() {
  if (gKernels < 0) gKernels = vornkernels::firstVariant(kMatrxVariants);
  return gKernels;
}

// Defines NAME (the dispatcher) and its variants from BODY, an always-inlined function
// with the same parameters: NAME##Baseline is compiled for the build's own target,
// NAME##Avx2 and NAME##Avx512 for theirs. PARAMS and ARGS are the parenthesised parameter
// list and the argument list; BODY takes a type naming the variant (KernelsBaseline,
// KernelsAvx2, KernelsAvx512) as its template argument.
struct KernelsBaseline {
  typedef WideVec Vec;
};
struct KernelsAvx2 {
  typedef v4d Vec;
};
struct KernelsAvx512 {
  typedef v8d Vec;
};
// The macro's arguments are a type, names pasted into declarations and parenthesised
// lists, none of which can take parentheses of its own.
// NOLINTBEGIN(bugprone-macro-parentheses)
#if defined(VORN_DISPATCH)
#define VORN_KERNEL(RET, NAME, BODY, PARAMS, ARGS)                                       \
  static RET NAME##Baseline PARAMS { return BODY<KernelsBaseline> ARGS; }                \
  VORN_TARGET_AVX2 static RET NAME##Avx2 PARAMS { return BODY<KernelsAvx2> ARGS; }       \
  VORN_TARGET_AVX512 static RET NAME##Avx512 PARAMS { return BODY<KernelsAvx512> ARGS; } \
  static RET NAME PARAMS {                                                               \
    switch (kernelLevel()) {                                                             \
      case kKernelsAvx512:                                                               \
        return NAME##Avx512 ARGS;                                                        \
      case kKernelsAvx2:                                                                 \
        return NAME##Avx2 ARGS;                                                          \
      default:                                                                           \
        return NAME##Baseline ARGS;                                                      \
    }                                                                                    \
  }
#else
#define VORN_KERNEL(RET, NAME, BODY, PARAMS, ARGS) \
  static RET NAME PARAMS { return BODY<KernelsBaseline> ARGS; }
#endif
// NOLINTEND(bugprone-macro-parentheses)

//-----------------------------------------------------------------------------
// [SECTION] Fast kernels: element-wise loops
//-----------------------------------------------------------------------------

// r[t] = x[t] + y[t] (subtract: x[t] - y[t]); r may be x or y.
static void addArraysFast(double* r, const double* x, const double* y, long long count, bool subtract) {
  long long t = 0;
  if (subtract) {
    for (; t + 4 <= count; t += 4) store4(r + t, load4(x + t) - load4(y + t));
    // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDelete): the three share one shape (the caller's part)
    for (; t < count; t++) r[t] = x[t] - y[t];
  } else {
    for (; t + 4 <= count; t += 4) store4(r + t, load4(x + t) + load4(y + t));
    for (; t < count; t++) r[t] = x[t] + y[t];
  }
}

static void scaleFast(double* a, long long count, double s) {
  long long t = 0;
  for (; t + 4 <= count; t += 4) store4(a + t, VORN_SPLAT(v4d, s) * load4(a + t));
  for (; t < count; t++) a[t] = s * a[t];
}

//-----------------------------------------------------------------------------
// [SECTION] Fast kernels: product
//-----------------------------------------------------------------------------
// Every element (i, j) is sum = B(k, j) * A(i, k) + sum, k ascending from sum = 0.0. The
// blocked product keeps that chain: it splits k into blocks taken in order, storing the
// partial sum in C between blocks, and runs the chains of an MR x NR tile of C side by
// side in vector registers. The tile suits the instruction set: MulShape names the vector
// type, the vectors per tile column (MV) and the tile columns (NR), and the longest k-block
// (KC) and the row block (MC) of the packed A block. A k range longer than KC is split into
// equal blocks (any split gives the same bits: a partial sum stored in C is a double, as in
// the register), so no block is much shorter than the others.

template <typename V, int MV_, int NR_, int KC_, int MC_>
struct MulShape {
  typedef V Vec;
  static const int L = sizeof(V) / sizeof(double);
  static const int MV = MV_;
  static const int MR = L * MV_;
  static const int NR = NR_;
  static const int KC = KC_;
  static const int MC = MC_;  // a multiple of MR
};

typedef MulShape<v2d, 4, 3, 256, 64> MulShapeSse2;  // 8 x 3 tile in 12 of 16 registers
typedef MulShape<v4d, 2, 6, 256, 64> MulShapeAvx2;  // 8 x 6 tile in 12 of 16 registers
// 24 x 8 tile in 24 of 32 registers. A k range of up to 1024 is one block, so each tile
// keeps its sums in registers over all of k and C is written once, not stored and loaded
// again between blocks; the 96-row A block (768 KiB at k = 1024) stays in L2, and each
// 8-column panel of B is read for four slivers of A. (The stored partial sums of 256-step
// blocks and a 48-row A block cost 5 to 10% at 512 and 1024.)
typedef MulShape<v8d, 3, 8, 1024, 96> MulShapeAvx512;
// The packed A block of the largest shape above, in doubles.
static const long long kMulPackDoubles = 96LL * 1024;

// C(0:MV*L, 0:NR) (column stride ldc) continues its chains over kc steps of k: ap holds the
// MV*L A values of each step (packed), b[j][k] is B(k, j). With first, the chains start at
// 0.0 instead of the values in C. The full tile has MV = S::MV; the last rows of a block
// take fewer vectors, so they run no more zero rows than the last vector holds.
template <typename S, int MV>
static VORN_INLINE void mulTile(int kc, const double* ap, const double* const* b, double* c, long long ldc,
                                bool first) {
  typedef typename S::Vec V;
  V acc[S::NR][MV];
#pragma GCC unroll 16
  for (int j = 0; j < S::NR; j++)
#pragma GCC unroll 4
    for (int h = 0; h < MV; h++) acc[j][h] = first ? VORN_SPLAT(V, 0.0) : loadV<V>(c + j * ldc + S::L * h);
  for (int k = 0; k < kc; k++) {
    V av[MV];
#pragma GCC unroll 4
    for (int h = 0; h < MV; h++) av[h] = loadV<V>(ap + S::L * h);
    ap += S::L * MV;
#pragma GCC unroll 16
    for (int j = 0; j < S::NR; j++) {
      const V bk = VORN_SPLAT(V, b[j][k]);
#pragma GCC unroll 4
      for (int h = 0; h < MV; h++) acc[j][h] = bk * av[h] + acc[j][h];
    }
  }
#pragma GCC unroll 16
  for (int j = 0; j < S::NR; j++)
#pragma GCC unroll 4
    for (int h = 0; h < MV; h++) storeV<V>(c + j * ldc + S::L * h, acc[j][h]);
}

// The tile for the last mr rows of a block (mr < S::MR): as many vectors as they fill.
template <typename S>
static VORN_INLINE void mulTileRows(int mr, int kc, const double* ap, const double* const* b, double* c,
                                    long long ldc, bool first) {
  const int vectors = (mr + S::L - 1) / S::L;
  if (S::MV > 3 && vectors == 3)
    mulTile<S, (S::MV > 3 ? 3 : 1)>(kc, ap, b, c, ldc, first);
  else if (S::MV > 2 && vectors == 2)
    mulTile<S, (S::MV > 2 ? 2 : 1)>(kc, ap, b, c, ldc, first);
  else if (vectors == 1)
    mulTile<S, 1>(kc, ap, b, c, ldc, first);
  else
    mulTile<S, S::MV>(kc, ap, b, c, ldc, first);
}

// Copies A(i0 : i0+mc, k0 : k0+kc) (column stride lda) into slivers of MR rows, each
// stored k by k; the last sliver is as wide as the vectors its rows fill (mulTileRows),
// rows past mc are filled with zeros (their results are never stored).
template <typename S>
static VORN_INLINE void mulPackA(double* ap, const double* A, long long lda, int i0, int mc, int k0, int kc) {
  for (int s = 0; s < mc; s += S::MR) {
    const int rows = mc - s < S::MR ? mc - s : S::MR;
    const int width = (rows + S::L - 1) / S::L * S::L;
    for (int k = 0; k < kc; k++) {
      const double* src = A + (i0 + s) + (k0 + k) * lda;
      for (int r = 0; r < rows; r++) ap[r] = src[r];
      for (int r = rows; r < width; r++) ap[r] = 0.0;
      ap += width;
    }
  }
}

// C (m x n) = A (m x p) * B (p x n), all column-major with leading dimensions m, m, p.
// apack holds S::MC * S::KC doubles, 64-byte aligned.
template <typename S>
static VORN_INLINE void mulBlockedShape(double* C, const double* A, const double* B, int m, int n, int p,
                                        double* apack) {
  static_assert(S::MC * S::KC <= kMulPackDoubles, "the packed A block exceeds the buffer");
  double edge[S::MR * S::NR] = {};
  const long long blocks = (static_cast<long long>(p) + S::KC - 1) / S::KC;
  const int kcMax = static_cast<int>((p + blocks - 1) / blocks);
  for (int k0 = 0; k0 < p; k0 += kcMax) {
    const int kc = p - k0 < kcMax ? p - k0 : kcMax;
    const bool first = k0 == 0;
    for (int i0 = 0; i0 < m; i0 += S::MC) {
      const int mc = m - i0 < S::MC ? m - i0 : S::MC;
      mulPackA<S>(apack, A, m, i0, mc, k0, kc);
      for (int j0 = 0; j0 < n; j0 += S::NR) {
        const int nr = n - j0 < S::NR ? n - j0 : S::NR;
        const double* b[S::NR];
        for (int j = 0; j < S::NR; j++)
          b[j] = B + k0 + static_cast<long long>(j0 + (j < nr ? j : nr - 1)) * p;
        for (int s = 0; s < mc; s += S::MR) {
          const int mr = mc - s < S::MR ? mc - s : S::MR;
          double* c = C + (i0 + s) + static_cast<long long>(j0) * m;
          const double* ap = apack + static_cast<long long>(s) * kc;
          // A tile at the lower or right border that would write past it runs on a copy.
          // (One call site for every tile: each inlined copy of the tile loops costs the
          // compiler seconds, and a sanitizer build tens of seconds.)
          const bool onCopy = nr < S::NR || mr % S::L != 0;
          if (onCopy && !first)
            for (int j = 0; j < nr; j++)
              for (int r = 0; r < mr; r++) edge[r + j * S::MR] = c[r + static_cast<long long>(j) * m];
          mulTileRows<S>(mr, kc, ap, b, onCopy ? edge : c, onCopy ? S::MR : m, first);
          if (onCopy)
            for (int j = 0; j < nr; j++)
              for (int r = 0; r < mr; r++) c[r + static_cast<long long>(j) * m] = edge[r + j * S::MR];
        }
      }
    }
  }
}

// The tile of each variant; the baseline takes the widest the build's own target has.
template <typename K>
struct MulShapeFor;
template <>
struct MulShapeFor<KernelsBaseline> {
#if defined(__AVX512F__)
  typedef MulShapeAvx512 Shape;
#elif defined(__AVX2__)
  typedef MulShapeAvx2 Shape;
#else
  typedef MulShapeSse2 Shape;
#endif
};
template <>
struct MulShapeFor<KernelsAvx2> {
  typedef MulShapeAvx2 Shape;
};
template <>
struct MulShapeFor<KernelsAvx512> {
  typedef MulShapeAvx512 Shape;
};

template <typename K>
static VORN_INLINE void mulBlockedBody(double* C, const double* A, const double* B, int m, int n, int p,
                                       double* apack) {
  mulBlockedShape<typename MulShapeFor<K>::Shape>(C, A, B, m, n, p, apack);
}
VORN_KERNEL(void, mulBlocked, mulBlockedBody,
            (double* C, const double* A, const double* B, int m, int n, int p, double* apack),
            (C, A, B, m, n, p, apack))

// The blocked product's packed A block: 768 KiB, too large for the stack. Each thread takes
// its own on its first blocked product and keeps it for the later ones (which so allocate
// nothing), so mul stays re-entrant across threads; it is freed when the thread ends.
// nullptr when it cannot be had.
static double* mulPackBuffer() {
  struct Buffer {
    double* raw = nullptr;
    double* aligned = nullptr;
    ~Buffer() { delete[] raw; }
  };
  static thread_local Buffer buffer;
  if (buffer.aligned == nullptr) {
    buffer.raw = new (std::nothrow) double[kMulPackDoubles + 8];
    if (buffer.raw != nullptr) {
      const uintptr_t at = reinterpret_cast<uintptr_t>(buffer.raw);
      buffer.aligned = buffer.raw + (64 - at % 64) % 64 / sizeof(double);
    }
  }
  return buffer.aligned;
}

// The same product for small shapes, where packing does not pay: a tile of up to 8 result
// columns by two vectors of rows (or one) keeps its chains in registers over the whole k range
// (A and B read where they are), so no partial sum goes through memory. Rows left over
// after the full vectors take narrower vectors, the last one a scalar.
template <typename V>
struct LaneCount {
  static const long long value = sizeof(V) / sizeof(double);
};
template <>
struct LaneCount<double> {
  static const long long value = 1;
};

template <typename V, int NC, int MV = 1>
static VORN_INLINE void mulSmallTile(double* c, const double* a, const double* b, long long m, long long p) {
  const long long L = LaneCount<V>::value;
  V acc[NC][MV];
#pragma GCC unroll 8
  for (int j = 0; j < NC; j++)
#pragma GCC unroll 4
    for (int h = 0; h < MV; h++) acc[j][h] = VORN_SPLAT(V, 0.0);
  for (long long k = 0; k < p; k++) {
    V av[MV];
#pragma GCC unroll 4
    for (int h = 0; h < MV; h++) av[h] = loadV<V>(a + k * m + h * L);
#pragma GCC unroll 8
    for (int j = 0; j < NC; j++) {
      const V bk = VORN_SPLAT(V, b[k + j * p]);
#pragma GCC unroll 4
      for (int h = 0; h < MV; h++) acc[j][h] = bk * av[h] + acc[j][h];
    }
  }
#pragma GCC unroll 8
  for (int j = 0; j < NC; j++)
#pragma GCC unroll 4
    for (int h = 0; h < MV; h++) storeV<V>(c + j * m + h * L, acc[j][h]);
}

// Columns j0 .. j0+NC-1 of C, all rows.
template <typename V, int NC>
static VORN_INLINE void mulSmallColumns(double* C, const double* A, const double* B, int m, int j0, int p) {
  const int L = sizeof(V) / sizeof(double);
  double* c = C + static_cast<long long>(j0) * m;
  const double* b = B + static_cast<long long>(j0) * p;
  int i = 0;
  for (; i + 2 * L <= m; i += 2 * L) mulSmallTile<V, NC, 2>(c + i, A + i, b, m, p);
  for (; i + L <= m; i += L) mulSmallTile<V, NC>(c + i, A + i, b, m, p);
  if (L > 4 && i + 4 <= m) {
    mulSmallTile<v4d, NC>(c + i, A + i, b, m, p);
    i += 4;
  }
  if (L > 2 && i + 2 <= m) {
    mulSmallTile<v2d, NC>(c + i, A + i, b, m, p);
    i += 2;
  }
  if (i < m) mulSmallTile<double, NC>(c + i, A + i, b, m, p);
}

template <typename K>
static VORN_INLINE void mulSmallBody(double* __restrict__ C, const double* __restrict__ A,
                                     const double* __restrict__ B, int m, int n, int p) {
  typedef typename K::Vec V;
  int j = 0;
  for (; j + 8 <= n; j += 8) mulSmallColumns<V, 8>(C, A, B, m, j, p);
  switch (n - j) {
    case 7:
      mulSmallColumns<V, 7>(C, A, B, m, j, p);
      break;
    case 6:
      mulSmallColumns<V, 6>(C, A, B, m, j, p);
      break;
    case 5:
      mulSmallColumns<V, 5>(C, A, B, m, j, p);
      break;
    case 4:
      mulSmallColumns<V, 4>(C, A, B, m, j, p);
      break;
    case 3:
      mulSmallColumns<V, 3>(C, A, B, m, j, p);
      break;
    case 2:
      mulSmallColumns<V, 2>(C, A, B, m, j, p);
      break;
    case 1:
      mulSmallColumns<V, 1>(C, A, B, m, j, p);
      break;
    default:
      break;
  }
}
VORN_KERNEL(void, mulSmall, mulSmallBody,
            (double* __restrict__ C, const double* __restrict__ A, const double* __restrict__ B, int m, int n,
             int p),
            (C, A, B, m, n, p))

// Small shapes take the register-tile product on A and B in place, larger ones the blocked one.
// The in-place product reads all of A again for every group of result columns, which costs
// nothing while A fits in L1 beside a few columns of B and C: up to 4096 elements (32 KiB, as
// 64 x 64) it beats the blocked one whatever the column count, since it packs nothing and a
// row count that is no multiple of the blocked tile's wastes no lanes.
static const long long kMulInPlaceAElements = 4096;

// Without the packed block's buffer the in-place product, which needs none, takes every shape.
static void mulFast(double* C, const double* A, const double* B, int m, int n, int p) {
  const long long aElements = static_cast<long long>(m) * p;
  const bool small = m < 8 || n < 8 || p < 8 || aElements * n < 131072 || aElements <= kMulInPlaceAElements;
  double* apack = small ? nullptr : mulPackBuffer();
  if (apack == nullptr)
    mulSmall(C, A, B, m, n, p);
  else
    mulBlocked(C, A, B, m, n, p, apack);
}

//-----------------------------------------------------------------------------
// [SECTION] Fast kernels: convolution
//-----------------------------------------------------------------------------
// Result element (i, j) accumulates, from 0.0, v + element with v = B(iB, jB) * A(iA, jA)
// over jA ascending, then iA ascending (iB = i - iA descending). Rows are independent, so
// the whole chain of a block of rows is run in vector registers and stored once. In the
// rows where every term of every pair exists (p - 1 <= i <= m - 1) the plain vector path
// runs; blocks that reach the p - 1 rows at either end take the masked path, in which a
// lane whose term does not exist keeps its sum unchanged. When A has fewer rows than B
// the roles of the two columns swap: the full rows are m - 1 <= i <= p - 1, iA ascending.

// Result column j, rows [r0, r0 + L * NV) (L lanes of V): the vector path for full rows.
// When bFixed, each step broadcasts B(iB, jB) for iB = p-1 ... 0 and loads A(i - iB, jA);
// otherwise it broadcasts A(iA, jA) for iA = 0 ... m-1 and loads B(i - iA, jB).
template <typename V, int NV>
static VORN_INLINE void convRowsFull(double* out, const double* A, int m, const double* B, int p, int jA0,
                                     int jA1, int j, int r0, bool bFixed) {
  const int L = sizeof(V) / sizeof(double);
  V acc[NV];
  for (int v = 0; v < NV; v++) acc[v] = VORN_SPLAT(V, 0.0);
  for (int jA = jA0; jA <= jA1; jA++) {
    const double* a = A + static_cast<long long>(jA) * m;
    const double* b = B + static_cast<long long>(j - jA) * p;
    if (bFixed) {
      for (int iB = p - 1; iB >= 0; iB--) {
        const V bv = VORN_SPLAT(V, b[iB]);
        const double* src = a + (r0 - iB);
        for (int v = 0; v < NV; v++) acc[v] = bv * loadV<V>(src + static_cast<long long>(L) * v) + acc[v];
      }
    } else {
      for (int iA = 0; iA < m; iA++) {
        const V av = VORN_SPLAT(V, a[iA]);
        const double* src = b + (r0 - iA);
        for (int v = 0; v < NV; v++) acc[v] = loadV<V>(src + static_cast<long long>(L) * v) * av + acc[v];
      }
    }
  }
  for (int v = 0; v < NV; v++) storeV<V>(out + r0 + static_cast<long long>(L) * v, acc[v]);
}

// Result column j, rows [r0, r1), one row at a time with the exact ranges of iA.
static VORN_INLINE void convRowsExact(double* out, const double* A, int m, const double* B, int p, int jA0,
                                      int jA1, int j, int r0, int r1) {
  for (int i = r0; i < r1; i++) {
    const int iA0 = i - (p - 1) > 0 ? i - (p - 1) : 0;
    const int iA1 = i < m - 1 ? i : m - 1;
    double acc = 0.0;
    for (int jA = jA0; jA <= jA1; jA++) {
      const double* a = A + static_cast<long long>(jA) * m;
      const double* b = B + static_cast<long long>(j - jA) * p;
      for (int iA = iA0; iA <= iA1; iA++) acc = b[i - iA] * a[iA] + acc;
    }
    out[i] = acc;
  }
}

// The vectors of a row block: as wide as the instruction set allows, as many as leave
// registers for the operands.
template <typename V>
struct ConvBlock {
  static const int NV = sizeof(V) == 64 ? 4 : 8;
};

// The longest broadcast column the masked path takes; its window of the loaded column
// lives on the stack.
static const int kConvMaskedMax = 2048;

// Result column j, rows [r0, r0 + L * NV), any rows: the masked vector path. Written for
// the broadcast column x (length lx) and the loaded column y (length ly): row i takes the
// terms t with max(0, i - (ly - 1)) <= t <= min(lx - 1, i), adding x[t] * y[i - t] (as
// B * A), t descending when x is B's column (bFixed), ascending when x is A's. Loads go
// through a zero-padded copy of y wherever the block reaches past its ends.
template <typename V, int NV>
static VORN_INLINE void convRowsMasked(double* out, const double* A, int m, const double* B, int p, int jA0,
                                       int jA1, int j, int r0, bool bFixed, bool xFinite) {
  typedef typename VecLanes<V>::Mask M;
  const int L = sizeof(V) / sizeof(double);
  const int lx = bFixed ? p : m;
  const int ly = bFixed ? m : p;
  const int rLast = r0 + L * NV - 1;
  alignas(32) double window[kConvMaskedMax + L * NV];
  V acc[NV], lo[NV], hi[NV];
  for (int v = 0; v < NV; v++) {
    acc[v] = VORN_SPLAT(V, 0.0);
    lo[v] = acc[v];
    hi[v] = acc[v];
    if (!xFinite)
      for (int l = 0; l < L; l++) {
        const int i = r0 + L * v + l;
        lo[v][l] = i - (ly - 1) > 0 ? i - (ly - 1) : 0;
        hi[v][l] = i < lx - 1 ? i : lx - 1;
      }
  }
  // Terms present in some row of the block, and in every row of it.
  const int tlo = r0 - (ly - 1) > 0 ? r0 - (ly - 1) : 0;
  const int thi = rLast < lx - 1 ? rLast : lx - 1;
  const int fullLo = rLast - (ly - 1) > 0 ? rLast - (ly - 1) : 0;
  const int fullHi = r0 < lx - 1 ? r0 : lx - 1;
  // Rows of y read: [r0 - thi, rLast - tlo].
  const int ylo = r0 - thi;
  const int yhi = rLast - tlo;
  for (int jA = jA0; jA <= jA1; jA++) {
    const double* a = A + static_cast<long long>(jA) * m;
    const double* b = B + static_cast<long long>(j - jA) * p;
    const double* x = bFixed ? b : a;
    const double* y = bFixed ? a : b;
    const double* ysrc = y;
    int ystart = 0;
    if (ylo < 0 || yhi > ly - 1) {
      for (int k = ylo; k <= yhi; k++) window[k - ylo] = (k >= 0 && k < ly) ? y[k] : 0.0;
      ysrc = window;
      ystart = ylo;
    }
    // The terms in order, as up to three runs: only terms missing from some row of the
    // block are masked. (Written in place: a lambda here would be compiled for the
    // baseline target before being inlined into a wider kernel.)
    int runFirst[3], runCount[3];
    bool runMasked[3];
    int runs = 0;
    const int dir = bFixed ? -1 : 1;
    if (xFinite) {
      // A term missing from a row reads one of the window's zeros; x[t] * 0.0 is a zero
      // when x[t] is finite, and adding a zero leaves the sum as it is (a sum that starts
      // at +0.0 is never -0.0), so no lane needs its mask.
      runFirst[0] = bFixed ? thi : tlo;
      runCount[0] = thi - tlo + 1;
      runMasked[0] = false;
      runs = 1;
    } else if (fullLo > fullHi) {
      runFirst[0] = bFixed ? thi : tlo;
      runCount[0] = thi - tlo + 1;
      runMasked[0] = true;
      runs = 1;
    } else {
      const int outerFirst = bFixed ? thi : tlo;
      const int outerCount = bFixed ? thi - fullHi : fullLo - tlo;
      const int innerCount = bFixed ? fullLo - tlo : thi - fullHi;
      runFirst[0] = outerFirst;
      runCount[0] = outerCount;
      runMasked[0] = true;
      runFirst[1] = bFixed ? fullHi : fullLo;
      runCount[1] = fullHi - fullLo + 1;
      runMasked[1] = false;
      runFirst[2] = bFixed ? fullLo - 1 : fullHi + 1;
      runCount[2] = innerCount;
      runMasked[2] = true;
      runs = 3;
    }
    for (int run = 0; run < runs; run++) {
      const bool masked = runMasked[run];
      for (int c = 0, t = runFirst[run]; c < runCount[run]; c++, t += dir) {
        const V xv = VORN_SPLAT(V, x[t]);
        const double* src = ysrc + (r0 - t - ystart);
        const V tv = VORN_SPLAT(V, static_cast<double>(t));
        for (int v = 0; v < NV; v++) {
          const V yv = loadV<V>(src + static_cast<long long>(L) * v);
          const V sum = bFixed ? xv * yv + acc[v] : yv * xv + acc[v];
          if (masked) {
            const M in = (tv >= lo[v]) & (tv <= hi[v]);
            acc[v] =
                reinterpret_cast<V>((reinterpret_cast<M>(sum) & in) | (reinterpret_cast<M>(acc[v]) & ~in));
          } else {
            acc[v] = sum;
          }
        }
      }
    }
  }
  for (int v = 0; v < NV; v++) storeV<V>(out + r0 + static_cast<long long>(L) * v, acc[v]);
}

// R ((m+p-1) x (n+q-1)) = full convolution of A (m x n) and B (p x q); R is overwritten.
template <typename K>
static VORN_INLINE void convFullBody(double* R, const double* A, int m, int n, const double* B, int p,
                                     int q) {
  typedef typename K::Vec ConvVec;
  const int kConvNV = ConvBlock<ConvVec>::NV;
  const int kLanes = sizeof(ConvVec) / sizeof(double);
  const int kBlock = kLanes * kConvNV;
  const int rows = m + p - 1;
  const int cols = n + q - 1;
  const bool bFixed = m >= p;
  const int full0 = bFixed ? p - 1 : m - 1;  // first row with every term present
  const int full1 = bFixed ? m : p;          // one past the last such row
  const bool masked = (m < p ? m : p) <= kConvMaskedMax;
  // Whether every element of the broadcast operand (B when bFixed, else A) is finite.
  bool xFinite = true;
  {
    const double* x = bFixed ? B : A;
    const long long count = bFixed ? static_cast<long long>(p) * q : static_cast<long long>(m) * n;
    for (long long t = 0; t < count; t++)
      if (!(fabs(x[t]) <= 1.79769313486231570815e308)) xFinite = false;
  }
  for (int j = 0; j < cols; j++) {
    double* out = R + static_cast<long long>(j) * rows;
    const int jA0 = j - (q - 1) > 0 ? j - (q - 1) : 0;
    const int jA1 = j < n - 1 ? j : n - 1;
    if (!masked) convRowsExact(out, A, m, B, p, jA0, jA1, j, 0, full0);
    int r = masked ? 0 : full0;
    for (; r + kBlock <= rows; r += kBlock) {
      if (r >= full0 && r + kBlock <= full1)
        convRowsFull<ConvVec, kConvNV>(out, A, m, B, p, jA0, jA1, j, r, bFixed);
      else if (masked)
        convRowsMasked<ConvVec, kConvNV>(out, A, m, B, p, jA0, jA1, j, r, bFixed, xFinite);
      else
        break;
    }
    for (; r + kLanes <= rows; r += kLanes) {
      if (r >= full0 && r + kLanes <= full1)
        convRowsFull<ConvVec, 1>(out, A, m, B, p, jA0, jA1, j, r, bFixed);
      else if (masked)
        convRowsMasked<ConvVec, 1>(out, A, m, B, p, jA0, jA1, j, r, bFixed, xFinite);
      else
        break;
    }
    convRowsExact(out, A, m, B, p, jA0, jA1, j, r, rows);
  }
}
VORN_KERNEL(void, convFull, convFullBody,
            (double* R, const double* A, int m, int n, const double* B, int p, int q), (R, A, m, n, B, p, q))

//-----------------------------------------------------------------------------
// [SECTION] Fast kernels: Gauss-Jordan elimination
//-----------------------------------------------------------------------------
// Each pass works column by column: every column l is reduced with the multipliers kept in
// the pivot column (which is reduced last, after A's other columns and B), and the pivot
// search of the next pass runs over each column while it is being reduced. The pivot of a
// pass is the largest |A(i, j)| over rows and columns not yet used; ties go to the larger
// row, then the larger column, which is the last one met in a row-major scan with ">=".
// A NaN never wins (NaN >= x is false).

struct PivotChoice {
  double value;  // -1.0 while there is no candidate
  int row;
  int col;
};

static VORN_INLINE void pivotOffer(PivotChoice& best, double value, int row, int col) {
  if (value > best.value ||
      (value == best.value && (row > best.row || (row == best.row && col > best.col)))) {
    best.value = value;
    best.row = row;
    best.col = col;
  }
}

// The largest lane of a vector of running maxima (no lane is NaN), folded in halves.
static VORN_INLINE double gjLargest(const v2d& x) { return x[0] > x[1] ? x[0] : x[1]; }
static VORN_INLINE double gjLargest(const v4d& x) {
  const v2d lo = __builtin_shufflevector(x, x, 0, 1);
  const v2d hi = __builtin_shufflevector(x, x, 2, 3);
  return gjLargest(lo > hi ? lo : hi);
}
static VORN_INLINE double gjLargest(const v8d& x) {
  const v4d lo = __builtin_shufflevector(x, x, 0, 1, 2, 3);
  const v4d hi = __builtin_shufflevector(x, x, 4, 5, 6, 7);
  return gjLargest(lo > hi ? lo : hi);
}
[[maybe_unused]] static VORN_INLINE double gjLargest(double x) { return x; }
// The largest lanes of two vectors of running maxima at once: the folds share their steps.
static VORN_INLINE void gjLargestPair(const v2d& x, const v2d& y, double& mx, double& my) {
  const v2d a = __builtin_shufflevector(x, y, 0, 2);
  const v2d b = __builtin_shufflevector(x, y, 1, 3);
  const v2d m = a > b ? a : b;
  mx = m[0];
  my = m[1];
}
static VORN_INLINE void gjLargestPair(const v4d& x, const v4d& y, double& mx, double& my) {
  const v4d a = __builtin_shufflevector(x, y, 0, 1, 4, 5);
  const v4d b = __builtin_shufflevector(x, y, 2, 3, 6, 7);
  const v4d m = a > b ? a : b;
  gjLargestPair(__builtin_shufflevector(m, m, 0, 1), __builtin_shufflevector(m, m, 2, 3), mx, my);
}
static VORN_INLINE void gjLargestPair(const v8d& x, const v8d& y, double& mx, double& my) {
  const v8d a = __builtin_shufflevector(x, y, 0, 1, 2, 3, 8, 9, 10, 11);
  const v8d b = __builtin_shufflevector(x, y, 4, 5, 6, 7, 12, 13, 14, 15);
  const v8d m = a > b ? a : b;
  gjLargestPair(__builtin_shufflevector(m, m, 0, 1, 2, 3), __builtin_shufflevector(m, m, 4, 5, 6, 7), mx, my);
}

// Rows [r0, r1) of one column: x[r] = x[r] - c * mult[r] when reduce; returns the largest
// |x[r]| (after the reduction) over rows with used[r] == 0, NaN left out, or a value
// below zero when there is no such row. Rows in use may count as 0.0: the caller rescans
// any column whose result could win (gjOffer), so only the comparison must be safe.
template <typename V>
static VORN_INLINE double gjColumnMax(double* x, const double* mult, double c, int r0, int r1,
                                      const int* used, bool reduce, bool search) {
  typedef typename VecLanes<V>::Mask M;
  const int L = sizeof(V) / sizeof(double);
  const V cv = VORN_SPLAT(V, c);
  V big = VORN_SPLAT(V, -1.0);
  int r = r0;
  if (search) {
    const M magnitude = ~reinterpret_cast<M>(VORN_SPLAT(V, -0.0));  // every bit but the sign
    for (; r + L <= r1; r += L) {
      V v = loadV<V>(x + r);
      if (reduce) {
        v = v - cv * loadV<V>(mult + r);
        storeV<V>(x + r, v);
      }
      const M open = openLanes<V>(used + r);
      const V mag = reinterpret_cast<V>(reinterpret_cast<M>(v) & magnitude & open);
      const M more = mag > big;
      big = reinterpret_cast<V>((reinterpret_cast<M>(mag) & more) | (reinterpret_cast<M>(big) & ~more));
    }
  } else if (reduce) {
    for (; r + L <= r1; r += L) storeV<V>(x + r, loadV<V>(x + r) - cv * loadV<V>(mult + r));
  }
  double most = gjLargest(big);
  for (; r < r1; r++) {
    if (reduce) x[r] = x[r] - c * mult[r];
    if (search && used[r] == 0 && fabs(x[r]) > most) most = fabs(x[r]);
  }
  return most;
}

// gjColumnMax for two columns at once (both reduced and searched), sharing the loads of
// the multipliers and of the open-row flags. Returns the two maxima in most0 and most1.
template <typename V>
static VORN_INLINE void gjColumnPairMax(double* x0, double* x1, const double* mult, double c0, double c1,
                                        int n, const int* used, double& most0, double& most1) {
  typedef typename VecLanes<V>::Mask M;
  const int L = sizeof(V) / sizeof(double);
  const V cv0 = VORN_SPLAT(V, c0);
  const V cv1 = VORN_SPLAT(V, c1);
  const M magnitude = ~reinterpret_cast<M>(VORN_SPLAT(V, -0.0));
  V big0 = VORN_SPLAT(V, -1.0);
  V big1 = big0;
  int r = 0;
  for (; r + L <= n; r += L) {
    const V mu = loadV<V>(mult + r);
    const V v0 = loadV<V>(x0 + r) - cv0 * mu;
    const V v1 = loadV<V>(x1 + r) - cv1 * mu;
    storeV<V>(x0 + r, v0);
    storeV<V>(x1 + r, v1);
    const M open = openLanes<V>(used + r) & magnitude;
    const V mag0 = reinterpret_cast<V>(reinterpret_cast<M>(v0) & open);
    const V mag1 = reinterpret_cast<V>(reinterpret_cast<M>(v1) & open);
    const M more0 = mag0 > big0;
    const M more1 = mag1 > big1;
    big0 = reinterpret_cast<V>((reinterpret_cast<M>(mag0) & more0) | (reinterpret_cast<M>(big0) & ~more0));
    big1 = reinterpret_cast<V>((reinterpret_cast<M>(mag1) & more1) | (reinterpret_cast<M>(big1) & ~more1));
  }
  gjLargestPair(big0, big1, most0, most1);
  for (; r < n; r++) {
    x0[r] = x0[r] - c0 * mult[r];
    x1[r] = x1[r] - c1 * mult[r];
    if (used[r] == 0) {
      if (fabs(x0[r]) > most0) most0 = fabs(x0[r]);
      if (fabs(x1[r]) > most1) most1 = fabs(x1[r]);
    }
  }
}

// Offers column col (n rows) to the pivot choice when its largest remaining magnitude
// `most` can beat or tie the best so far: the exact row is the last open row holding it.
// No open row holds it when `most` is a row in use counted as 0.0 over open rows of NaN
// only, or -1.0 for no value at all: then the column offers nothing.
static VORN_INLINE void gjOffer(PivotChoice& best, double most, const double* x, int n, const int* used,
                                int col) {
  if (!(most >= best.value)) return;
  for (int r = n - 1; r >= 0; r--)
    if (used[r] == 0 && fabs(x[r]) == most) {
      pivotOffer(best, most, r, col);
      return;
    }
}

// The elimination's last step: for the passes from the last to the first, the columns of
// the pass's pivot row and pivot column change places (where they differ). Inlined into each
// kernel variant: called out of an AVX kernel, it returned with the registers' upper halves
// still in use (the compiler takes a call as clearing them and put no vzeroupper after it),
// which made every SSE instruction of the thread after gaussJordan or invert about five
// times slower on this processor until other vector code cleared them.
static VORN_INLINE void gjUnscrambleColumns(double* a, int n, const int* pivRow, const int* pivCol) {
  const long long ld = n;
  for (int pass = n - 1; pass >= 0; pass--) {
    if (pivRow[pass] == pivCol[pass]) continue;
    double* x = a + pivRow[pass] * ld;
    double* y = a + pivCol[pass] * ld;
    for (int r = 0; r < n; r++) {
      const double t = x[r];
      x[r] = y[r];
      y[r] = t;
    }
  }
}

// The elimination of gaussJordan (b != nullptr, k columns) and invert (b == nullptr) on the
// n x n column-major array a, 0-based. used, pivRow and pivCol hold n ints each.
template <typename K>
static VORN_INLINE bool gaussJordanBody(double* a, int n, double* b, int k, int* used, int* pivRow,
                                        int* pivCol) {
  typedef typename K::Vec WideVec;
  const long long ld = n;
  for (int i = 0; i < n; i++) used[i] = 0;
  PivotChoice best = {-1.0, -1, -1};
  for (int j = 0; j < n; j++) {
    const double most = gjColumnMax<WideVec>(a + j * ld, nullptr, 0.0, 0, n, used, false, true);
    gjOffer(best, most, a + j * ld, n, used, j);
  }
  for (int pass = 0; pass < n; pass++) {
    if (best.value < 0.0) return false;  // every remaining entry is NaN
    const int irow = best.row;
    const int q = best.col;
    used[q]++;
    if (irow != q) {
      for (int l = 0; l < n; l++) {
        const double t = a[irow + l * ld];
        a[irow + l * ld] = a[q + l * ld];
        a[q + l * ld] = t;
      }
      for (int l = 0; l < k; l++) {
        const double t = b[irow + l * ld];
        b[irow + l * ld] = b[q + l * ld];
        b[q + l * ld] = t;
      }
    }
    pivRow[pass] = irow;
    pivCol[pass] = q;
    double* pc = a + q * ld;                 // the pivot column: its entries are the multipliers
    if (!(fabs(pc[q]) > 0.0)) return false;  // zero (or NaN) pivot
    const double pivinv = 1.0 / pc[q];
    pc[q] = 1.0;
    for (int l = 0; l < n; l++) a[q + l * ld] *= pivinv;
    for (int l = 0; l < k; l++) b[q + l * ld] *= pivinv;
    best = {-1.0, -1, -1};
    int l = 0;
    while (l < n) {
      if (l == q) {
        l++;
        continue;
      }
      // Two open columns side by side where possible.
      int l2 = l + 1 == q ? l + 2 : l + 1;
      if (l2 < n && used[l] == 0 && used[l2] == 0) {
        double* x0 = a + l * ld;
        double* x1 = a + l2 * ld;
        const double c0 = x0[q];
        const double c1 = x1[q];
        double most0, most1;
        gjColumnPairMax<WideVec>(x0, x1, pc, c0, c1, n, used, most0, most1);
        x0[q] = c0;
        x1[q] = c1;
        gjOffer(best, most0, x0, n, used, l);
        gjOffer(best, most1, x1, n, used, l2);
        l = l2 + 1;
        continue;
      }
      double* x = a + l * ld;
      const double c = x[q];
      const bool search = used[l] == 0;
      // Row q is reduced with the others and then put back (it is in use, so the search
      // leaves it out).
      const double most = gjColumnMax<WideVec>(x, pc, c, 0, n, used, true, search);
      x[q] = c;
      if (search) gjOffer(best, most, x, n, used, l);
      l++;
    }
    for (int l = 0; l < k; l++) {
      double* x = b + l * ld;
      const double c = x[q];
      gjColumnMax<WideVec>(x, pc, c, 0, n, used, true, false);
      x[q] = c;
    }
    // Row r of the pivot column: dum = A(r, q); A(r, q) = 0.0; A(r, q) = A(r, q) - A(q, q) * dum.
    const double d = pc[q];
    for (int r = 0; r < n; r++) pc[r] = 0.0 - d * pc[r];
    pc[q] = d;
  }
  gjUnscrambleColumns(a, n, pivRow, pivCol);
  return true;
}
VORN_KERNEL(bool, gaussJordanPasses, gaussJordanBody,
            (double* a, int n, double* b, int k, int* used, int* pivRow, int* pivCol),
            (a, n, b, k, used, pivRow, pivCol))

// ---- Deferred updates ----
// The pivot search of a pass reads only the rows and columns not used yet, so the columns
// already pivoted and all of B are never read again until the end: their updates can wait.
// gaussJordanDeferred keeps the open columns up to date pass by pass, as above, but records
// each pass (its row exchange, pivinv and multipliers) and applies a block of up to
// kGjBlock passes to the waiting columns at once, strip by strip of rows, with each strip
// held in registers across the block's passes: every element still sees its own
// operations in its own order, with one trip through the caches per block instead of one
// per pass. The record keeps the multipliers by the row each value held when the block
// began, so a waiting column is reduced in that order and its row exchanges are replayed
// afterwards (they only move values).
static const int kGjBlock = 16;
// How many waiting columns share each multiplier load: AVX-512's 32 registers hold the
// tiles of four columns, the 16 of the narrower sets two.
template <typename V>
static constexpr int kGjPanelColumns = sizeof(V) == 64 ? 4 : 2;

struct GjBlock {
  double* mult;    // mult[j * ldm + s]: pass j's multiplier of the block's starting row s
  long long ldm;   // at least n
  double* pivinv;  // pass j's pivinv
  int* srow;       // the starting row of pass j's pivot row
  int* rowA;       // pass j's row exchange: rows rowA[j] and rowB[j] (equal when none)
  int* rowB;
  int* start;  // start[r]: the starting row of the value now in row r
  int* now;    // now[s]: the row that now holds starting row s's value
  int* open;   // n: the columns not pivoted yet
  // gaussJordanOpen only:
  double* w;  // n x n: A in a private row order, position pos holding A's row rowOf[pos]
  int* rowOf;
  int* posOf;     // posOf[r]: the position of A's row r in w
  double* most;   // n: per open column, its largest magnitude in the pass
  double* cval;   // kGjBlock x n: pass j's scaled pivot-row value in open column l at j * n + l
  double* mw;     // kGjBlock x n: pass j's pivot column by position, at j * n
  double* tri;    // kGjBlock x kGjBlock: the multipliers of the block's pivot rows
  double* c;      // per waiting column: its pivot rows' values, 2 * kGjBlock
  double** cols;  // the waiting columns
  int* from;      // per waiting column: its first pass of the block (later for a column
                  // pivoted in the block)
};

// The pivot rows of the waiting columns, which the strips below cannot reduce alone: each
// pass's pivot-row value is the row's value after the block's earlier passes, times
// pivinv. For column t (from its first pass j0 on), c[t * 2 * kGjBlock + j] receives pass
// j's scaled pivot-row value and c[t * 2 * kGjBlock + kGjBlock + j] the value row srow[j]
// ends the block with. tri[j * kGjBlock + i] is pass j's multiplier of pass i's pivot row.
static VORN_INLINE void gjPivotRows(const GjBlock& blk, const double* x, int j0, int passes, double* c) {
  double v[kGjBlock];
  for (int j = j0; j < passes; j++) v[j] = x[blk.srow[j]];
  for (int j = j0; j < passes; j++) {
    const double cj = v[j] * blk.pivinv[j];
    c[j] = cj;
    v[j] = cj;
    const double* m = blk.tri + j * static_cast<long long>(kGjBlock);
    for (int i = j0; i < j; i++) v[i] = v[i] - cj * m[i];
    for (int i = j + 1; i < passes; i++) v[i] = v[i] - cj * m[i];
  }
  for (int j = j0; j < passes; j++) c[kGjBlock + j] = v[j];
}

// gjPivotRows for the lanes of V at once: columns t0 ... t0 + lanes - 1, all from pass 0.
template <typename V>
static VORN_INLINE void gjPivotRowsLanes(const GjBlock& blk, int t0, int passes) {
  const int L = sizeof(V) / sizeof(double);
  V v[kGjBlock];
  for (int j = 0; j < passes; j++)
    for (int t = 0; t < L; t++) v[j][t] = blk.cols[t0 + t][blk.srow[j]];
  for (int j = 0; j < passes; j++) {
    const V cj = v[j] * VORN_SPLAT(V, blk.pivinv[j]);
    v[j] = cj;
    for (int t = 0; t < L; t++) blk.c[(static_cast<long long>(t0) + t) * 2 * kGjBlock + j] = cj[t];
    const double* m = blk.tri + j * static_cast<long long>(kGjBlock);
    for (int i = 0; i < j; i++) v[i] = v[i] - cj * VORN_SPLAT(V, m[i]);
    for (int i = j + 1; i < passes; i++) v[i] = v[i] - cj * VORN_SPLAT(V, m[i]);
  }
  for (int j = 0; j < passes; j++)
    for (int t = 0; t < L; t++)
      blk.c[(static_cast<long long>(t0) + t) * 2 * kGjBlock + kGjBlock + j] = v[j][t];
}

// All ones in the lanes u >= from of a vector of V (from is clamped to [0, lanes]).
static const long long kGjLanesFrom[32] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
                                           -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
template <typename V>
static VORN_INLINE typename VecLanes<V>::Mask gjLanesFrom(int from) {
  const int L = sizeof(V) / sizeof(double);
  const int f = from < 0 ? 0 : from > L ? L : from;
  typename VecLanes<V>::Mask m;
  memcpy(&m, kGjLanesFrom + 16 - f, sizeof m);
  return m;
}

// Rows [r0, r1) of NC waiting columns take the passes [j0, j1) in order: x[r] = x[r] -
// c * m[r] with column t's coefficient c = cs[t][j * cstep] and pass j's multipliers m =
// mult + j * ldm. Each multiplier vector loaded serves all NC columns, and the NC x 4
// vectors of a tile are independent chains, enough to keep both arithmetic pipes busy.
template <typename V, int NC>
static VORN_INLINE void gjPanel(double* const* xs, const double* const* cs, long long cstep,
                                const double* mult, long long ldm, int r0, int r1, int j0, int j1) {
  const long long L = sizeof(V) / sizeof(double);
  int r = r0;
  for (; r + 4 * L <= r1; r += 4 * L) {
    V x[NC][4];
#pragma GCC unroll 4
    for (int t = 0; t < NC; t++)
#pragma GCC unroll 4
      for (int u = 0; u < 4; u++) x[t][u] = loadV<V>(xs[t] + r + u * L);
    for (int j = j0; j < j1; j++) {
      const double* m = mult + j * ldm + r;
      const V m0 = loadV<V>(m), m1 = loadV<V>(m + L), m2 = loadV<V>(m + 2 * L), m3 = loadV<V>(m + 3 * L);
#pragma GCC unroll 4
      for (int t = 0; t < NC; t++) {
        const V cv = VORN_SPLAT(V, cs[t][j * cstep]);
        x[t][0] = x[t][0] - cv * m0;
        x[t][1] = x[t][1] - cv * m1;
        x[t][2] = x[t][2] - cv * m2;
        x[t][3] = x[t][3] - cv * m3;
      }
    }
#pragma GCC unroll 4
    for (int t = 0; t < NC; t++)
#pragma GCC unroll 4
      for (int u = 0; u < 4; u++) storeV<V>(xs[t] + r + u * L, x[t][u]);
  }
  for (; r + L <= r1; r += L) {
    V x[NC];
#pragma GCC unroll 4
    for (int t = 0; t < NC; t++) x[t] = loadV<V>(xs[t] + r);
    for (int j = j0; j < j1; j++) {
      const V m0 = loadV<V>(mult + j * ldm + r);
#pragma GCC unroll 4
      for (int t = 0; t < NC; t++) x[t] = x[t] - VORN_SPLAT(V, cs[t][j * cstep]) * m0;
    }
#pragma GCC unroll 4
    for (int t = 0; t < NC; t++) storeV<V>(xs[t] + r, x[t]);
  }
  if (r < r1 && r1 >= L) {
    // The last rows as one vector ending at r1, whose lanes below r are left as they are.
    const long long at = r1 - L;
    typedef typename VecLanes<V>::Mask M;
    const M live = gjLanesFrom<V>(r - static_cast<int>(at));
    V x[NC];
#pragma GCC unroll 4
    for (int t = 0; t < NC; t++) x[t] = loadV<V>(xs[t] + at);
    for (int j = j0; j < j1; j++) {
      const V m0 = loadV<V>(mult + j * ldm + at);
#pragma GCC unroll 4
      for (int t = 0; t < NC; t++) {
        const V u = x[t] - VORN_SPLAT(V, cs[t][j * cstep]) * m0;
        x[t] = reinterpret_cast<V>((reinterpret_cast<M>(u) & live) | (reinterpret_cast<M>(x[t]) & ~live));
      }
    }
#pragma GCC unroll 4
    for (int t = 0; t < NC; t++) storeV<V>(xs[t] + at, x[t]);
    r = r1;
  }
  for (; r < r1; r++)
    for (int t = 0; t < NC; t++) {
      double x0 = xs[t][r];
      for (int j = j0; j < j1; j++) x0 = x0 - cs[t][j * cstep] * mult[j * ldm + r];
      xs[t][r] = x0;
    }
}

// The waiting columns' rows [r0, r1) take the block's passes, each column from its own
// first pass; columns that start together go through gjPanel in groups.
template <typename V>
static VORN_INLINE void gjStripPasses(const GjBlock& blk, int ncols, int r0, int r1, int passes) {
  const int G = kGjPanelColumns<V>;
  int t = 0;
  while (t < ncols) {
    const int j0 = blk.from[t];
    const double* cs[G];
    int g = 0;
    while (g < G && t + g < ncols && blk.from[t + g] == j0) {
      cs[g] = blk.c + static_cast<long long>(t + g) * 2 * kGjBlock;
      g++;
    }
    if (g == G) {
      gjPanel<V, G>(blk.cols + t, cs, 1, blk.mult, blk.ldm, r0, r1, j0, passes);
    } else {
      for (int u = 0; u < g; u++)
        gjPanel<V, 1>(blk.cols + t + u, cs + u, 1, blk.mult, blk.ldm, r0, r1, j0, passes);
    }
    t += g;
  }
}

// Applies the block's first `passes` passes to every waiting column (the columns pivoted
// before the block, those pivoted in it, from the pass after their own, and B), then
// replays the first `swaps` row exchanges on them. Afterwards every column is in the
// current row order, and the block is empty (every row its own starting row).
template <typename V>
static VORN_INLINE void gjFlush(GjBlock& blk, double* a, int n, double* b, int k, const int* pivCol, int p0,
                                int passes, int swaps) {
  const long long ld = n;
  const int L = sizeof(V) / sizeof(double);
  // The columns that wait for the whole block first (pivoted before it, and B), then those
  // pivoted in it.
  int ncols = 0;
  for (int i = 0; i < p0; i++) {
    blk.cols[ncols] = a + pivCol[i] * ld;
    blk.from[ncols++] = 0;
  }
  for (int l = 0; l < k; l++) {
    blk.cols[ncols] = b + l * ld;
    blk.from[ncols++] = 0;
  }
  const int whole = ncols;
  for (int i = p0; i < p0 + passes; i++) {
    blk.cols[ncols] = a + pivCol[i] * ld;
    blk.from[ncols++] = i - p0 + 1;
  }
  if (passes > 0) {
    for (int j = 0; j < passes; j++)
      for (int i = 0; i < passes; i++)
        blk.tri[j * static_cast<long long>(kGjBlock) + i] = blk.mult[j * blk.ldm + blk.srow[i]];
    int t = 0;
    for (; t + L <= whole; t += L) gjPivotRowsLanes<V>(blk, t, passes);
    for (; t < ncols; t++)
      gjPivotRows(blk, blk.cols[t], blk.from[t], passes, blk.c + static_cast<long long>(t) * 2 * kGjBlock);
    // Strips of rows small enough that their multipliers stay in L1 over all the columns.
    const int strip = 64;
    for (int r0 = 0; r0 < n; r0 += strip)
      gjStripPasses<V>(blk, ncols, r0, r0 + strip < n ? r0 + strip : n, passes);
  }
  // Column by column, so that each column's rows stay in L1 across its exchanges.
  for (int t = 0; t < ncols; t++) {
    double* x = blk.cols[t];
    const double* c = blk.c + static_cast<long long>(t) * 2 * kGjBlock;
    for (int j = blk.from[t]; j < passes; j++) x[blk.srow[j]] = c[kGjBlock + j];
    for (int j = 0; j < swaps; j++) {
      const double s = x[blk.rowA[j]];
      x[blk.rowA[j]] = x[blk.rowB[j]];
      x[blk.rowB[j]] = s;
    }
  }
  for (int r = 0; r < n; r++) blk.start[r] = blk.now[r] = r;
}

// gaussJordanBody with the updates of the pivoted columns and of B deferred (see above).
template <typename K>
static VORN_INLINE bool gaussJordanDeferredBody(double* a, int n, double* b, int k, int* used, int* pivRow,
                                                int* pivCol, GjBlock* blkp) {
  typedef typename K::Vec WideVec;
  GjBlock& blk = *blkp;
  const long long ld = n;
  for (int i = 0; i < n; i++) used[i] = 0;
  for (int r = 0; r < n; r++) blk.start[r] = blk.now[r] = r;
  int* open = blk.open;  // the columns not pivoted yet, in increasing order
  int nopen = n;
  for (int l = 0; l < n; l++) open[l] = l;
  PivotChoice best = {-1.0, -1, -1};
  for (int j = 0; j < n; j++) {
    const double most = gjColumnMax<WideVec>(a + j * ld, nullptr, 0.0, 0, n, used, false, true);
    gjOffer(best, most, a + j * ld, n, used, j);
  }
  int p0 = 0;  // the block's first pass
  for (int pass = 0; pass < n; pass++) {
    const int j = pass - p0;  // the pass within the block
    if (best.value < 0.0) {   // every remaining entry is NaN
      gjFlush<WideVec>(blk, a, n, b, k, pivCol, p0, j, j);
      return false;
    }
    const int irow = best.row;
    const int q = best.col;
    used[q]++;
    blk.rowA[j] = irow;
    blk.rowB[j] = q;
    if (irow != q) {
      for (int o = 0; o < nopen; o++) {  // the waiting columns have theirs replayed later
        double* x = a + open[o] * ld;
        const double t = x[irow];
        x[irow] = x[q];
        x[q] = t;
      }
      const int s = blk.start[irow];
      blk.start[irow] = blk.start[q];
      blk.start[q] = s;
      blk.now[blk.start[irow]] = irow;
      blk.now[blk.start[q]] = q;
    }
    blk.srow[j] = blk.start[q];
    pivRow[pass] = irow;
    pivCol[pass] = q;
    double* pc = a + q * ld;     // the pivot column: its entries are the multipliers
    if (!(fabs(pc[q]) > 0.0)) {  // zero (or NaN) pivot: its row exchange is done
      gjFlush<WideVec>(blk, a, n, b, k, pivCol, p0, j, j + 1);
      return false;
    }
    const double pivinv = 1.0 / pc[q];
    blk.pivinv[j] = pivinv;
    pc[q] = 1.0;
    int keep = 0;
    for (int o = 0; o < nopen; o++) {
      a[q + open[o] * ld] *= pivinv;
      if (open[o] != q) open[keep++] = open[o];
    }
    nopen = keep;
    // The multipliers by starting row (the pivot row's entry is never used).
    double* m = blk.mult + j * blk.ldm;
    for (int s = 0; s < n; s++) m[s] = pc[blk.now[s]];
    best = {-1.0, -1, -1};
    for (int o = 0; o < nopen;) {
      const int l = open[o];
      if (o + 1 < nopen) {
        const int l2 = open[o + 1];
        double* x0 = a + l * ld;
        double* x1 = a + l2 * ld;
        const double c0 = x0[q];
        const double c1 = x1[q];
        double most0, most1;
        gjColumnPairMax<WideVec>(x0, x1, pc, c0, c1, n, used, most0, most1);
        x0[q] = c0;
        x1[q] = c1;
        gjOffer(best, most0, x0, n, used, l);
        gjOffer(best, most1, x1, n, used, l2);
        o += 2;
        continue;
      }
      double* x = a + l * ld;
      const double c = x[q];
      const double most = gjColumnMax<WideVec>(x, pc, c, 0, n, used, true, true);
      x[q] = c;
      gjOffer(best, most, x, n, used, l);
      o++;
    }
    // Row r of the pivot column: dum = A(r, q); A(r, q) = 0.0; A(r, q) = A(r, q) - A(q, q) * dum,
    // written by starting row: the column waits from here on.
    const double d = pc[q];
    for (int s = 0; s < n; s++) pc[s] = 0.0 - d * m[s];
    pc[blk.srow[j]] = d;
    if (j + 1 == kGjBlock) {
      gjFlush<WideVec>(blk, a, n, b, k, pivCol, p0, kGjBlock, kGjBlock);
      p0 = pass + 1;
    }
  }
  gjFlush<WideVec>(blk, a, n, b, k, pivCol, p0, n - p0, n - p0);
  gjUnscrambleColumns(a, n, pivRow, pivCol);
  return true;
}
VORN_KERNEL(bool, gaussJordanDeferred, gaussJordanDeferredBody,
            (double* a, int n, double* b, int k, int* used, int* pivRow, int* pivCol, GjBlock* blk),
            (a, n, b, k, used, pivRow, pivCol, blk))

// ---- Deferred updates of the pivoted rows too ----
// The search reads only the open rows of the open columns, so the pivoted rows of the open
// columns can wait as well. gaussJordanOpen works on a private copy w of A whose rows are in
// an order of their own: position pos holds A's row rowOf[pos]; the open rows come first,
// and each pass moves its pivot row to the end of them, so the rows pivoted before the
// block, those pivoted in it and the open ones each lie together. A pass then reduces
// only the open rows of the open columns, without masks; the pivoted rows of an open
// column take the passes of their block at its end (or when the column becomes a pivot
// column), from the scaled pivot-row values recorded per column (cval) and the pivot
// columns recorded by position (mw). An exchange of two open rows in A is an exchange of
// their labels in w. The pivoted columns and B wait in A itself, as in gaussJordanDeferred.

// The passes [0, passes) of the block that began with pass p0 for the pivoted positions of
// the open column x of w (A's column l): the positions pivoted before the block take every
// pass, with the strip held in registers; a position pivoted in pass i of the block, the
// passes after i.
template <typename V, int NC>
static VORN_INLINE void gjOpenCatchUp(const GjBlock& blk, double* const* xs, const int* ls, int n, int p0,
                                      int passes) {
  typedef typename VecLanes<V>::Mask M;
  const int L = sizeof(V) / sizeof(double);
  const long long ldc = n;
  const double* cs[NC];
  for (int t = 0; t < NC; t++) cs[t] = blk.cval + ls[t];
  const int end = n - p0;  // the positions pivoted before the block: [end, n)
  gjPanel<V, NC>(xs, cs, ldc, blk.mw, ldc, end, n, 0, passes);
  // Pass i's pivot row sits at end - 1 - i and takes the passes after i: position pos takes
  // the passes j >= end - pos. Vectors over these positions leave the other lanes as they
  // are, by masks read from kGjLanesFrom (comparisons would give the compiler a select,
  // which it may build lane by lane).
  for (int t = 0; t < NC; t++) {
    double* x = xs[t];
    const double* cl = cs[t];
    int r = end - passes;
    for (; r < end && r + L <= n; r += L) {
      const M below = ~gjLanesFrom<V>(end - r);
      V x0 = loadV<V>(x + r);
      // Lane u takes the passes j >= end - r - u: none before end - r - (L - 1).
      const int first = end - r - (L - 1) > 1 ? end - r - (L - 1) : 1;
      for (int j = first; j < passes; j++) {
        const M live = below & gjLanesFrom<V>(end - j - r);
        const V u = x0 - VORN_SPLAT(V, cl[j * ldc]) * loadV<V>(blk.mw + j * ldc + r);
        x0 = reinterpret_cast<V>((reinterpret_cast<M>(u) & live) | (reinterpret_cast<M>(x0) & ~live));
      }
      storeV<V>(x + r, x0);
    }
    for (; r < end; r++)
      for (int j = end - r; j < passes; j++) x[r] = x[r] - cl[j * ldc] * blk.mw[j * ldc + r];
  }
}

// The end of a block: every open column of w takes its pivoted rows' passes, in groups that
// share the multiplier loads.
template <typename V>
static VORN_INLINE void gjOpenCatchUpAll(const GjBlock& blk, double* w, const int* open, int nopen, int n,
                                         int p0) {
  const int G = kGjPanelColumns<V>;
  const long long ld = n;
  int o = 0;
  for (; o + G <= nopen; o += G) {
    double* xs[G];
    for (int t = 0; t < G; t++) xs[t] = w + open[o + t] * ld;
    gjOpenCatchUp<V, G>(blk, xs, open + o, n, p0, kGjBlock);
  }
  for (; o < nopen; o++) {
    double* x = w + open[o] * ld;
    gjOpenCatchUp<V, 1>(blk, &x, open + o, n, p0, kGjBlock);
  }
}

// Rows [0, len) of one column of w: x[r] = x[r] - c * m[r] when reduce; returns the largest
// |x[r]| after it, NaN left out, or -1.0 when there is none. The column has `room` rows, so
// the last part-filled vector may be loaded whole: its lanes from len on are stored back
// unchanged and left out of the maximum.
template <typename V>
static VORN_INLINE double gjOpenMax(double* x, const double* m, double c, int len, int room, bool reduce) {
  typedef typename VecLanes<V>::Mask M;
  const int L = sizeof(V) / sizeof(double);
  const V cv = VORN_SPLAT(V, c);
  const M magnitude = ~reinterpret_cast<M>(VORN_SPLAT(V, -0.0));
  V big = VORN_SPLAT(V, -1.0);
  int r = 0;
  for (; r + L <= len; r += L) {
    V v = loadV<V>(x + r);
    if (reduce) {
      v = v - cv * loadV<V>(m + r);
      storeV<V>(x + r, v);
    }
    const V mag = reinterpret_cast<V>(reinterpret_cast<M>(v) & magnitude);
    big = mag > big ? mag : big;
  }
  if (r < len && r + L <= room) {
    const M live = ~gjLanesFrom<V>(len - r);
    const M none = reinterpret_cast<M>(VORN_SPLAT(V, -1.0)) & ~live;
    V v = loadV<V>(x + r);
    if (reduce) {
      const V u = v - cv * loadV<V>(m + r);
      v = reinterpret_cast<V>((reinterpret_cast<M>(u) & live) | (reinterpret_cast<M>(v) & ~live));
      storeV<V>(x + r, v);
    }
    const V mag = reinterpret_cast<V>((reinterpret_cast<M>(v) & magnitude & live) | none);
    big = mag > big ? mag : big;
    r = len;
  }
  double most = gjLargest(big);
  for (; r < len; r++) {
    if (reduce) x[r] = x[r] - c * m[r];
    if (fabs(x[r]) > most) most = fabs(x[r]);
  }
  return most;
}

// gjOpenMax for two columns at once, sharing the loads of the multipliers.
template <typename V>
static VORN_INLINE void gjOpenPairMax(double* x0, double* x1, const double* m, double c0, double c1, int len,
                                      int room, double& most0, double& most1, const double* next0,
                                      const double* next1) {
  typedef typename VecLanes<V>::Mask M;
  const int L = sizeof(V) / sizeof(double);
  const V cv0 = VORN_SPLAT(V, c0);
  const V cv1 = VORN_SPLAT(V, c1);
  const M magnitude = ~reinterpret_cast<M>(VORN_SPLAT(V, -0.0));
  V big0 = VORN_SPLAT(V, -1.0);
  V big1 = big0;
  int r = 0;
  for (; r + L <= len; r += L) {
    __builtin_prefetch(next0 + r, 1);
    __builtin_prefetch(next1 + r, 1);
    const V mu = loadV<V>(m + r);
    const V v0 = loadV<V>(x0 + r) - cv0 * mu;
    const V v1 = loadV<V>(x1 + r) - cv1 * mu;
    storeV<V>(x0 + r, v0);
    storeV<V>(x1 + r, v1);
    const V mag0 = reinterpret_cast<V>(reinterpret_cast<M>(v0) & magnitude);
    const V mag1 = reinterpret_cast<V>(reinterpret_cast<M>(v1) & magnitude);
    big0 = mag0 > big0 ? mag0 : big0;
    big1 = mag1 > big1 ? mag1 : big1;
  }
  if (r < len && r + L <= room) {
    const M live = ~gjLanesFrom<V>(len - r);
    const M none = reinterpret_cast<M>(VORN_SPLAT(V, -1.0)) & ~live;
    const V mu = loadV<V>(m + r);
    const V u0 = loadV<V>(x0 + r);
    const V u1 = loadV<V>(x1 + r);
    const V v0 =
        reinterpret_cast<V>((reinterpret_cast<M>(u0 - cv0 * mu) & live) | (reinterpret_cast<M>(u0) & ~live));
    const V v1 =
        reinterpret_cast<V>((reinterpret_cast<M>(u1 - cv1 * mu) & live) | (reinterpret_cast<M>(u1) & ~live));
    storeV<V>(x0 + r, v0);
    storeV<V>(x1 + r, v1);
    const V mag0 = reinterpret_cast<V>((reinterpret_cast<M>(v0) & magnitude & live) | none);
    const V mag1 = reinterpret_cast<V>((reinterpret_cast<M>(v1) & magnitude & live) | none);
    big0 = mag0 > big0 ? mag0 : big0;
    big1 = mag1 > big1 ? mag1 : big1;
    r = len;
  }
  gjLargestPair(big0, big1, most0, most1);
  for (; r < len; r++) {
    x0[r] = x0[r] - c0 * m[r];
    x1[r] = x1[r] - c1 * m[r];
    if (fabs(x0[r]) > most0) most0 = fabs(x0[r]);
    if (fabs(x1[r]) > most1) most1 = fabs(x1[r]);
  }
}

// Offers the open column x of w (A's column col, open rows at [0, len)) when its largest
// magnitude `most` can beat or tie the best so far: the row is the largest of A's rows
// holding it (the positions are in an order of their own).
static VORN_INLINE void gjOfferOpen(PivotChoice& best, double most, const double* x, int len,
                                    const int* rowOf, int col) {
  if (!(most >= best.value)) return;
  int row = -1;
  for (int pos = 0; pos < len; pos++)
    if (fabs(x[pos]) == most && rowOf[pos] > row) row = rowOf[pos];
  if (row >= 0) pivotOffer(best, most, row, col);
}

// The pivot among the open columns of w (open rows at [0, len)), given each column's
// largest magnitude: only the columns holding the overall largest can win, and usually
// there is one, so the search for the row (the largest of A's rows holding it) and the tie
// rule between columns run on those alone.
static VORN_INLINE PivotChoice gjChooseOpen(const double* most, const double* w, long long ld,
                                            const int* open, int nopen, int len, const int* rowOf) {
  double top = -1.0;
  for (int o = 0; o < nopen; o++)
    if (most[o] > top) top = most[o];
  PivotChoice best = {-1.0, -1, -1};
  if (top < 0.0) return best;  // nothing but NaN is left
  for (int o = 0; o < nopen; o++)
    if (most[o] == top) gjOfferOpen(best, top, w + open[o] * ld, len, rowOf, open[o]);
  return best;
}

// A false return: the waiting columns take the block's passes (and `swaps` exchanges), the
// open columns their pivoted rows' passes, and then go back to A in A's row order.
template <typename V>
static VORN_INLINE void gjOpenStop(GjBlock& blk, double* a, int n, double* b, int k, const int* pivCol,
                                   int p0, int passes, int swaps, const int* open, int nopen) {
  const long long ld = n;
  gjFlush<V>(blk, a, n, b, k, pivCol, p0, passes, swaps);
  for (int o = 0; o < nopen; o++) {
    double* x = blk.w + open[o] * ld;
    gjOpenCatchUp<V, 1>(blk, &x, open + o, n, p0, passes);
    double* y = a + open[o] * ld;
    for (int pos = 0; pos < n; pos++) y[blk.rowOf[pos]] = x[pos];
  }
}

template <typename K>
static VORN_INLINE bool gaussJordanOpenBody(double* a, int n, double* b, int k, int* used, int* pivRow,
                                            int* pivCol, GjBlock* blkp) {
  typedef typename K::Vec WideVec;
  GjBlock& blk = *blkp;
  const long long ld = n;
  double* w = blk.w;
  int* rowOf = blk.rowOf;
  int* posOf = blk.posOf;
  memcpy(w, a, sizeof(double) * static_cast<size_t>(ld * n));
  for (int i = 0; i < n; i++) used[i] = 0;
  for (int r = 0; r < n; r++) blk.start[r] = blk.now[r] = rowOf[r] = posOf[r] = r;
  int* open = blk.open;  // the columns not pivoted yet, in increasing order
  int nopen = n;
  for (int l = 0; l < n; l++) open[l] = l;
  PivotChoice best = {-1.0, -1, -1};
  for (int l = 0; l < n; l++) {
    const double most = gjOpenMax<WideVec>(w + l * ld, nullptr, 0.0, n, n, false);
    gjOfferOpen(best, most, w + l * ld, n, rowOf, l);
  }
  int p0 = 0;  // the block's first pass
  for (int pass = 0; pass < n; pass++) {
    const int j = pass - p0;        // the pass within the block
    const int last = n - pass - 1;  // where this pass's pivot row goes
    if (best.value < 0.0) {         // every remaining entry is NaN
      gjOpenStop<WideVec>(blk, a, n, b, k, pivCol, p0, j, j, open, nopen);
      return false;
    }
    const int irow = best.row;
    const int q = best.col;
    used[q]++;
    blk.rowA[j] = irow;
    blk.rowB[j] = q;
    if (irow != q) {
      const int pi = posOf[irow];
      const int pq = posOf[q];
      rowOf[pi] = q;
      rowOf[pq] = irow;
      posOf[q] = pi;
      posOf[irow] = pq;
      const int s = blk.start[irow];
      blk.start[irow] = blk.start[q];
      blk.start[q] = s;
      blk.now[blk.start[irow]] = irow;
      blk.now[blk.start[q]] = q;
    }
    blk.srow[j] = blk.start[q];
    pivRow[pass] = irow;
    pivCol[pass] = q;
    double* wq = w + q * ld;
    const int at = posOf[q];
    if (!(fabs(wq[at]) > 0.0)) {  // zero (or NaN) pivot: its row exchange is done
      gjOpenStop<WideVec>(blk, a, n, b, k, pivCol, p0, j, j + 1, open, nopen);
      return false;
    }
    const double pivinv = 1.0 / wq[at];
    blk.pivinv[j] = pivinv;
    // The pivot column's multipliers, its pivoted rows brought up to date first.
    gjOpenCatchUp<WideVec, 1>(blk, &wq, &q, n, p0, j);
    if (at != last) {
      const double t = wq[at];
      wq[at] = wq[last];
      wq[last] = t;
      const int r = rowOf[at];
      rowOf[at] = rowOf[last];
      rowOf[last] = r;
      posOf[rowOf[at]] = at;
      posOf[rowOf[last]] = last;
    }
    double* mw = blk.mw + j * ld;
    memcpy(mw, wq, sizeof(double) * static_cast<size_t>(n));
    double* m = blk.mult + j * blk.ldm;  // the multipliers by starting row, for A's columns
    for (int s = 0; s < n; s++) m[s] = wq[posOf[blk.now[s]]];
    int keep = 0;
    for (int o = 0; o < nopen; o++)
      if (open[o] != q) open[keep++] = open[o];
    nopen = keep;
    // The pivot row of each open column: moved to `last`, scaled, recorded; then its open
    // rows [0, last) are reduced and searched.
    double* cj = blk.cval + j * ld;
    // The columns go forwards and backwards in turn, so each pass begins on the columns the
    // pass before ended on, which are still in L1.
    double* most = blk.most;  // per open column: its largest magnitude
    const bool forwards = (pass & 1) == 0;
    for (int done = 0; done < nopen;) {
      const int o = forwards ? done : nopen - 1 - done;
      const int l = open[o];
      double* x0 = w + l * ld;
      if (at != last) {
        const double t = x0[at];
        x0[at] = x0[last];
        x0[last] = t;
      }
      const double c0 = x0[last] * pivinv;
      x0[last] = c0;
      cj[l] = c0;
      if (done + 1 < nopen) {
        const int o2 = forwards ? o + 1 : o - 1;
        const int l2 = open[o2];
        double* x1 = w + l2 * ld;
        if (at != last) {
          const double t = x1[at];
          x1[at] = x1[last];
          x1[last] = t;
        }
        const double c1 = x1[last] * pivinv;
        x1[last] = c1;
        cj[l2] = c1;
        // The next pair's columns are fetched into L1 while this pair streams.
        const int o3 = forwards ? o + 2 : o - 2;
        const int o4 = forwards ? o + 3 : o - 3;
        const double* next0 = done + 2 < nopen ? w + open[o3] * ld : x0;
        const double* next1 = done + 3 < nopen ? w + open[o4] * ld : x1;
        gjOpenPairMax<WideVec>(x0, x1, wq, c0, c1, last, n, most[o], most[o2], next0, next1);
        done += 2;
        continue;
      }
      most[o] = gjOpenMax<WideVec>(x0, wq, c0, last, n, true);
      done++;
    }
    best = gjChooseOpen(most, w, ld, open, nopen, last, rowOf);
    // The pivot column waits in A from here on, by starting row: dum = A(r, q);
    // A(r, q) = 0.0; A(r, q) = A(r, q) - A(q, q) * dum, with A(q, q) = 1.0 * pivinv.
    double* pc = a + q * ld;
    const double d = 1.0 * pivinv;
    for (int s = 0; s < n; s++) pc[s] = 0.0 - d * m[s];
    pc[blk.srow[j]] = d;
    if (j + 1 == kGjBlock) {
      gjFlush<WideVec>(blk, a, n, b, k, pivCol, p0, kGjBlock, kGjBlock);
      gjOpenCatchUpAll<WideVec>(blk, w, open, nopen, n, p0);
      p0 = pass + 1;
    }
  }
  gjFlush<WideVec>(blk, a, n, b, k, pivCol, p0, n - p0, n - p0);
  gjUnscrambleColumns(a, n, pivRow, pivCol);
  return true;
}
VORN_KERNEL(bool, gaussJordanOpen, gaussJordanOpenBody,
            (double* a, int n, double* b, int k, int* used, int* pivRow, int* pivCol, GjBlock* blk),
            (a, n, b, k, used, pivRow, pivCol, blk))

//-----------------------------------------------------------------------------
// [SECTION] Fast kernels: singular value decomposition
//-----------------------------------------------------------------------------
// The phases of plainSvd, with the loops that carry the cost regrouped only between
// independent elements: dot products run several columns' chains side by side (each chain
// still adds its products k by k), the row sums of the row step run for a block of rows at
// once, and the rotations run down whole columns.

// For each of the ncols columns c_j = cols + j * ldc: s_j = sum over k < dlen of
// x[k * xs] * c_j[doff + k] (from 0.0, k ascending); f_j = s_j, then f_j / div when
// useDiv, then f_j * mul when useMul; then c_j[t] = c_j[t] + f_j * u[t] for t < ulen.
// The columns are independent: each one's dot product reads only itself and x.
template <typename K>
static VORN_INLINE void svdColumnStepsBody(const double* x, long long xs, int dlen, double* cols,
                                           long long ldc, int doff, int ncols, const double* u, int ulen,
                                           bool useDiv, double div, bool useMul, double mul) {
  int j = 0;
  for (; j < ncols; j += 4) {
    const int nb = ncols - j < 4 ? ncols - j : 4;
    double* c[4];
    for (int t = 0; t < 4; t++) c[t] = cols + (j + (t < nb ? t : 0)) * ldc;
    double s[4] = {0.0, 0.0, 0.0, 0.0};
    if (nb == 4) {
      const double* c0 = c[0] + doff;
      const double* c1 = c[1] + doff;
      const double* c2 = c[2] + doff;
      const double* c3 = c[3] + doff;
      double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
      for (int k = 0; k < dlen; k++) {
        const double xk = x[k * xs];
        s0 = s0 + xk * c0[k];
        s1 = s1 + xk * c1[k];
        s2 = s2 + xk * c2[k];
        s3 = s3 + xk * c3[k];
      }
      s[0] = s0;
      s[1] = s1;
      s[2] = s2;
      s[3] = s3;
    } else {
      for (int t = 0; t < nb; t++) {
        const double* ct = c[t] + doff;
        double st = 0.0;
        for (int k = 0; k < dlen; k++) st = st + x[k * xs] * ct[k];
        s[t] = st;
      }
    }
    for (int t = 0; t < nb; t++) {
      double f = s[t];
      if (useDiv) f = f / div;
      if (useMul) f = f * mul;
      double* ct = c[t];
      int r = 0;
      for (; r + 4 <= ulen; r += 4) store4(ct + r, load4(ct + r) + VORN_SPLAT(v4d, f) * load4(u + r));
      for (; r < ulen; r++) ct[r] = ct[r] + f * u[r];
    }
  }
}
VORN_KERNEL(void, svdColumnSteps, svdColumnStepsBody,
            (const double* x, long long xs, int dlen, double* cols, long long ldc, int doff, int ncols,
             const double* u, int ulen, bool useDiv, double div, bool useMul, double mul),
            (x, xs, dlen, cols, ldc, doff, ncols, u, ulen, useDiv, div, useMul, mul))

// The row step's update of rows [j0, j1) (0-based, column stride ld) over the columns
// [k0, k1): s_j = sum over k of a(j, k) * a(i, k) (from 0.0, k ascending), then
// a(j, k) = a(j, k) + s_j * e[k]. Row i is not among the rows updated.
template <typename K>
static VORN_INLINE void svdRowStepsBody(double* a, long long ld, int j0, int j1, int k0, int k1,
                                        const double* rowI, const double* e) {
  int j = j0;
  for (; j + 16 <= j1; j += 16) {
    v4d s[4] = {VORN_SPLAT(v4d, 0.0), VORN_SPLAT(v4d, 0.0), VORN_SPLAT(v4d, 0.0), VORN_SPLAT(v4d, 0.0)};
    for (int k = k0; k < k1; k++) {
      const double* col = a + j + k * ld;
      const v4d aik = VORN_SPLAT(v4d, rowI[k * ld]);
      // NOLINTNEXTLINE(bugprone-implicit-widening-of-multiplication-result): lane offset 4 * v
      for (int v = 0; v < 4; v++) s[v] = s[v] + load4(col + 4 * v) * aik;
    }
    for (int k = k0; k < k1; k++) {
      double* col = a + j + k * ld;
      const v4d ek = VORN_SPLAT(v4d, e[k]);
      // NOLINTNEXTLINE(bugprone-implicit-widening-of-multiplication-result): lane offset 4 * v
      for (int v = 0; v < 4; v++) store4(col + 4 * v, load4(col + 4 * v) + s[v] * ek);
    }
  }
  for (; j + 4 <= j1; j += 4) {
    v4d s = VORN_SPLAT(v4d, 0.0);
    for (int k = k0; k < k1; k++) s = s + load4(a + j + k * ld) * VORN_SPLAT(v4d, rowI[k * ld]);
    for (int k = k0; k < k1; k++) store4(a + j + k * ld, load4(a + j + k * ld) + s * VORN_SPLAT(v4d, e[k]));
  }
  for (; j < j1; j++) {
    double s = 0.0;
    for (int k = k0; k < k1; k++) s = s + a[j + k * ld] * rowI[k * ld];
    for (int k = k0; k < k1; k++) a[j + k * ld] = a[j + k * ld] + s * e[k];
  }
}
VORN_KERNEL(void, svdRowSteps, svdRowStepsBody,
            (double* a, long long ld, int j0, int j1, int k0, int k1, const double* rowI, const double* e),
            (a, ld, j0, j1, k0, k1, rowI, e))

// One plane rotation down two columns: x' = x * c + y * s, y' = y * c - x * s.
template <typename K>
static VORN_INLINE void svdRotateBody(double* x, double* y, int len, double c, double s) {
  int r = 0;
  const v4d cv = VORN_SPLAT(v4d, c);
  const v4d sv = VORN_SPLAT(v4d, s);
  for (; r + 4 <= len; r += 4) {
    const v4d xr = load4(x + r);
    const v4d yr = load4(y + r);
    store4(x + r, xr * cv + yr * sv);
    store4(y + r, yr * cv - xr * sv);
  }
  for (; r < len; r++) {
    const double xr = x[r];
    const double yr = y[r];
    x[r] = xr * c + yr * s;
    y[r] = yr * c - xr * s;
  }
}
VORN_KERNEL(void, svdRotate, svdRotateBody, (double* x, double* y, int len, double c, double s),
            (x, y, len, c, s))

// The decomposition of plainSvd with its costly loops in the kernels above; the last phase
// is svdDiagonalise with the rotation kernel. Up to 10 x 10 the columns are too short for
// the kernels to pay for their calls and set-up, and plainSvd itself is faster, with the
// same bits (a 3 x 3 one by about a quarter, 5 x 5 to 10 x 10 by 4% to 9% under AVX-512
// and AVX2; at 12 x 12 the two are even, from 16 x 16 on and at 30 x 10 the kernels win). For 2 x 2
// and 3 x 3 it is compiled with the sizes as constants, so every loop has a known length
// and the rotations no overlap checks: the same operations in the same order, about a
// third fewer instructions (5% to 10% faster).
static SvdOutcome svdFast(double* ap, int m, int n, double* w0, double* e0, double* vp) {
  if (m == 3 && n == 3) return plainSvdSteps(ap, 3, 3, w0, e0, vp);
  if (m == 2 && n == 2) return plainSvdSteps(ap, 2, 2, w0, e0, vp);
  if (m <= 10 && n <= 10) return plainSvd(ap, m, n, w0, e0, vp);
  const long long ld = m;
  const long long ldv = n;
  const OneBased w = {w0};  // w[1] ... w[n]
  const OneBased e = {e0};  // e[1] ... e[n]
  auto A = [ap, ld](int i, int j) -> double& { return ap[(i - 1) + (j - 1) * ld]; };
  auto Vm = [vp, ldv](int i, int j) -> double& { return vp[(i - 1) + (j - 1) * ldv]; };

  double g = 0.0, scale = 0.0, bound = 0.0;
  double f, h, s;
  int l = 1;
  // Householder reduction to bidiagonal form.
  for (int i = 1; i <= n; i++) {
    l = i + 1;
    e[i] = scale * g;
    g = s = scale = 0.0;
    if (i <= m) {
      double* col = &A(i, i);
      const int len = m - i + 1;
      for (int k = 0; k < len; k++) scale = scale + fabs(col[k]);
      if (scale != 0.0) {
        for (int k = 0; k < len; k++) {
          col[k] = col[k] / scale;
          s = s + col[k] * col[k];
        }
        f = col[0];
        g = -signOf(sqrt(s), f);
        h = f * g - s;
        col[0] = f - g;
        if (l <= n) svdColumnSteps(col, 1, len, &A(i, l), ld, 0, n - l + 1, col, len, true, h, false, 1.0);
        for (int k = 0; k < len; k++) col[k] = col[k] * scale;
      }
    }
    w[i] = scale * g;
    g = s = scale = 0.0;
    if (i <= m && i != n) {
      for (int k = l; k <= n; k++) scale = scale + fabs(A(i, k));
      if (scale != 0.0) {
        for (int k = l; k <= n; k++) {
          A(i, k) = A(i, k) / scale;
          s = s + A(i, k) * A(i, k);
        }
        f = A(i, l);
        g = -signOf(sqrt(s), f);
        h = f * g - s;
        A(i, l) = f - g;
        for (int k = l; k <= n; k++) e[k] = A(i, k) / h;
        // 0-based: rows l-1 .. m-1, columns l-1 .. n-1; e[k] of 1-based k is ev.a[k - 1].
        svdRowSteps(ap, ld, l - 1, m, l - 1, n, &A(i, 1), e0);
        for (int k = l; k <= n; k++) A(i, k) = A(i, k) * scale;
      }
    }
    const double t = fabs(w[i]) + fabs(e[i]);
    bound = bound > t ? bound : t;
  }
  // Accumulation of the right-hand transformations into V.
  for (int i = n; i >= 1; i--) {
    if (i < n) {
      if (g != 0.0) {
        for (int j = l; j <= n; j++) Vm(j, i) = (A(i, j) / A(i, l)) / g;
        if (anyNotFinite(&Vm(l, i), n - l + 1)) return kSvdGraded;
        svdColumnSteps(&A(i, l), ld, n - l + 1, &Vm(l, l), ldv, 0, n - l + 1, &Vm(l, i), n - l + 1, false,
                       1.0, false, 1.0);
      }
      for (int j = l; j <= n; j++) Vm(i, j) = Vm(j, i) = 0.0;
    }
    Vm(i, i) = 1.0;
    g = e[i];
    l = i;
  }
  // Accumulation of the left-hand transformations into the working copy.
  for (int i = m < n ? m : n; i >= 1; i--) {
    l = i + 1;
    g = w[i];
    for (int j = l; j <= n; j++) A(i, j) = 0.0;
    double* col = &A(i, i);
    const int len = m - i + 1;
    if (reciprocalOverflows(g)) return kSvdGraded;
    if (g != 0.0) {
      g = 1.0 / g;
      // Dot products over rows l .. m (offset 1 into each column), updates over rows i .. m.
      if (l <= n)
        svdColumnSteps(col + 1, 1, len - 1, &A(i, l), ld, 1, n - l + 1, col, len, true, col[0], true, g);
      for (int j = 0; j < len; j++) col[j] = col[j] * g;
    } else {
      for (int j = 0; j < len; j++) col[j] = 0.0;
    }
    col[0] = 1.0 + col[0];
  }
  return svdDiagonalise<svdRotate>(ap, m, n, w0, e0, vp, bound) ? kSvdConverged : kSvdUnconverged;
}

//-----------------------------------------------------------------------------
// [SECTION] Choosing the variant: kernels, useKernels
//-----------------------------------------------------------------------------

// Up to 4 x 4 (gaussJordan and invert alike) the columns are too short for the vector
// kernels to pay for their set-up, and plainGaussJordan is faster, with the same bits.
// From kGjDeferFrom on, the pivoted columns and B wait for blocks of passes
// (gaussJordanDeferred); below it their columns are too short to repay the record. From
// kGjOpenFrom on, the pivoted rows of the open columns wait too (gaussJordanOpen), which
// pays for its private copy and its row bookkeeping there.
static const int kGjDeferFrom = 48;
static const int kGjOpenFrom = 96;

static bool gaussJordanFast(double* a, int n, double* b, int k, int* used, int* pivRow, int* pivCol) {
  if (n <= 4) return plainGaussJordan(a, n, b, k, used, pivRow, pivCol);
  if (n < kGjDeferFrom) return gaussJordanPasses(a, n, b, k, used, pivRow, pivCol);
  const long long waiting = static_cast<long long>(n) + k;
  const long long nn = static_cast<long long>(n) * n;
  const long long P = kGjBlock;
  // The work arrays start on a 64-byte line (the vector ones lie whole lines apart), so
  // a vector load of a column in them straddles two lines only where the column length makes
  // it: from array new the block lay 16 bytes past a line or a multiple of 32, as the heap
  // had it, and invert 300 under AVX2 took 2.6-2.8 ms in the first case, 2.2-2.3 in the second.
  double* block =
      allocElements<double>(P * (3 * static_cast<long long>(n) + 1 + P + 2 * waiting) + nn + n + 8);
  double* reals = block + (64 - reinterpret_cast<uintptr_t>(block) % 64) % 64 / sizeof(double);
  int* ints = allocElements<int>(3 * P + 5 * static_cast<long long>(n) + waiting);
  double** cols = allocElements<double*>(waiting);
  GjBlock blk;
  blk.mult = reals;
  blk.ldm = n;
  blk.pivinv = reals + P * n;
  blk.tri = blk.pivinv + P;
  blk.c = blk.tri + P * P;
  blk.cval = blk.c + 2 * P * waiting;
  blk.mw = blk.cval + P * n;
  blk.w = blk.mw + P * n;
  blk.most = blk.w + nn;
  blk.srow = ints;
  blk.rowA = ints + P;
  blk.rowB = ints + 2 * P;
  blk.start = ints + 3 * P;
  blk.now = blk.start + n;
  blk.open = blk.now + n;
  blk.from = blk.open + n;
  blk.rowOf = blk.from + waiting;
  blk.posOf = blk.rowOf + n;
  blk.cols = cols;
  const bool ok = n < kGjOpenFrom ? gaussJordanDeferred(a, n, b, k, used, pivRow, pivCol, &blk)
                                  : gaussJordanOpen(a, n, b, k, used, pivRow, pivCol, &blk);
  delete[] cols;
  delete[] ints;
  delete[] block;
  return ok;
}

static const MatrxPaths kFastPaths = {addArraysFast, scaleFast, mulFast, convFull, gaussJordanFast, svdFast};

static const MatrxPaths& paths() { return kernelLevel() == kKernelsReference ? kPlainPaths : kFastPaths; }

const char* Matrx::kernels() { return vornkernels::variantName(kernelLevel()); }

bool Matrx::useKernels(const char* name) {
  const int level = vornkernels::pickVariant(name, kMatrxVariants);
  if (level < 0) return false;
  gKernels = level;
  return true;
}

#else  // VORN_NO_SIMD

//-----------------------------------------------------------------------------
// [SECTION] Choosing the variant: kernels, useKernels
//-----------------------------------------------------------------------------
// Built without vector code, the reference algorithms are the only variant.

static const MatrxPaths& paths() { return kPlainPaths; }

const char* Matrx::kernels() { return "reference"; }

bool Matrx::useKernels(const char* name) {
  return vornkernels::pickVariant(name, 1u) == vornkernels::kReference;
}

#endif  // VORN_NO_SIMD

//-----------------------------------------------------------------------------
// [SECTION] Kernel variants shared by VORN's parts: names, processor checks, VORN_KERNELS
//-----------------------------------------------------------------------------
// No state: each part keeps its own choice, so this serves parts used from several threads.

#if !defined(VORN_NO_SIMD) && (defined(__x86_64__) || defined(__i386__)) && \
    (defined(__GNUC__) || defined(__clang__))
#define VORN_CPU_CHECKS 1
#endif

namespace vornkernels {

static const char* const kVariantNames[kVariantCount] = {"reference", "baseline", "avx2", "avx512"};

const char* variantName(int variant) {
  return variant >= 0 && variant < kVariantCount ? kVariantNames[variant] : nullptr;
}

int variantByName(const char* name) {
  if (name == nullptr) return -1;
  for (int v = 0; v < kVariantCount; v++)
    if (strcmp(name, kVariantNames[v]) == 0) return v;
  if (strcmp(name, "plain") == 0) return kReference;
  if (strcmp(name, "vector") == 0) return kBaseline;
  return -1;
}

bool variantRuns(int variant) {
  if (variant == kReference) return true;
#if defined(VORN_NO_SIMD)
  return false;
#else
  if (variant == kBaseline) return true;
#if defined(VORN_CPU_CHECKS)
  // The checks include the operating system's support for the wider registers.
  __builtin_cpu_init();
  if (variant == kAvx2) return __builtin_cpu_supports("avx2");
  if (variant == kAvx512)
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512bw");
#endif
  return false;
#endif
}

bool processorHas(Feature feature) {
#if defined(VORN_CPU_CHECKS)
  __builtin_cpu_init();
  if (feature == kByteShuffle) return __builtin_cpu_supports("ssse3");
  if (feature == kBytePermute) return variantRuns(kAvx512) && __builtin_cpu_supports("avx512vbmi");
#else
  (void)feature;
#endif
  return false;
}

int variantUpTo(unsigned has, int variant) {
  for (int v = variant < kVariantCount ? variant : kVariantCount - 1; v > kReference; v--)
    if ((has >> v & 1u) != 0 && variantRuns(v)) return v;
  return kReference;
}

int firstVariant(unsigned has) {
  const int wanted = variantByName(getenv("VORN_KERNELS"));
  return variantUpTo(has, wanted >= 0 ? wanted : kVariantCount - 1);
}

int pickVariant(const char* name, unsigned has) {
  const int v = variantByName(name);
  return v >= 0 && (has >> v & 1u) != 0 && variantRuns(v) ? v : -1;
}

}  // namespace vornkernels
