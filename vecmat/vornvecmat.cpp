// vornvecmat: the out-of-line operations (printing, trigonometry, the dynamic matrices).
//
// INDEX
//  [SECTION] Mat3
//  [SECTION] Fixed-size printing and rotations
//  [SECTION] Storage helpers
//  [SECTION] Ivec
//  [SECTION] Matrx: lifetime and shape
//  [SECTION] Matrx: rows, columns, fills, comparison, conversions, printing
//  [SECTION] Matrx: arithmetic, concatenation, convolution, elimination
//  [SECTION] Matrx: singular value decomposition
//  [SECTION] Imat

// The library reports misuse through assert(); keep it on whatever the build type.
#undef NDEBUG
#include "vornvecmat.h"

#include <cassert>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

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

Matrx::Matrx(const Matrx& src) : Matrx() {
  if (src.a != nullptr) {
    resize(src.ysize, src.xsize);
    const long long n = elementCount(ysize, xsize);
    if (n > 0) memcpy(a, src.a, sizeof(double) * n);
  }
}

Matrx& Matrx::operator=(const Matrx& src) {
  if (this == &src) return *this;
  if (src.a == nullptr) {
    release();
    return *this;
  }
  resize(src.ysize, src.xsize);
  const long long n = elementCount(ysize, xsize);
  if (n > 0) memcpy(a, src.a, sizeof(double) * n);
  return *this;
}

Matrx::Matrx(Matrx&& src) noexcept : a(src.a), xsize(src.xsize), ysize(src.ysize) {
  src.a = nullptr;
  src.xsize = 0;
  src.ysize = 0;
}

Matrx& Matrx::operator=(Matrx&& src) noexcept {
  if (this != &src) {
    release();
    a = src.a;
    xsize = src.xsize;
    ysize = src.ysize;
    src.a = nullptr;
    src.xsize = 0;
    src.ysize = 0;
  }
  return *this;
}

bool Matrx::release() {
  const bool had = a != nullptr;
  delete[] a;
  a = nullptr;
  xsize = 0;
  ysize = 0;
  return had;
}

void Matrx::resize(int rows, int cols) {
  if (a != nullptr && ysize == rows && xsize == cols) return;
  const long long n = elementCount(rows, cols);
  release();
  a = allocElements<double>(n);
  ysize = rows;
  xsize = cols;
}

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
  const long long n = elementCount(ysize, xsize);
  if (n > 0) memcpy(a, src.a, sizeof(double) * n);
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
// NOTE for the merge: enable this block (and the MatrxConvert.ToMatrxMakesAnNByNCopy test)
// once Mat2, Mat3 and Mat4 declare `void toMatrx(Matrx& dst) const;`.
#if 0
template <int N>
static void fixedToMatrx(const double (&m)[N][N], Matrx& dst) {
  dst.resize(N, N);
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) dst.put(i, j, m[j][i]);
}

void Mat2::toMatrx(Matrx& dst) const { fixedToMatrx<2>(m, dst); }
void Mat3::toMatrx(Matrx& dst) const { fixedToMatrx<3>(m, dst); }
void Mat4::toMatrx(Matrx& dst) const { fixedToMatrx<4>(m, dst); }
#endif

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
// [SECTION] Matrx: arithmetic, concatenation, convolution, elimination
//-----------------------------------------------------------------------------

//-----------------------------------------------------------------------------
// [SECTION] Matrx: singular value decomposition
//-----------------------------------------------------------------------------

//-----------------------------------------------------------------------------
// [SECTION] Imat
//-----------------------------------------------------------------------------

Imat::Imat(const Imat& src) : Imat() {
  if (src.a != nullptr) {
    resize(src.ysize, src.xsize);
    const long long n = elementCount(ysize, xsize);
    if (n > 0) memcpy(a, src.a, sizeof(int) * n);
  }
}

Imat& Imat::operator=(const Imat& src) {
  if (this == &src) return *this;
  if (src.a == nullptr) {
    release();
    return *this;
  }
  resize(src.ysize, src.xsize);
  const long long n = elementCount(ysize, xsize);
  if (n > 0) memcpy(a, src.a, sizeof(int) * n);
  return *this;
}

Imat::Imat(Imat&& src) noexcept : a(src.a), xsize(src.xsize), ysize(src.ysize) {
  src.a = nullptr;
  src.xsize = 0;
  src.ysize = 0;
}

Imat& Imat::operator=(Imat&& src) noexcept {
  if (this != &src) {
    release();
    a = src.a;
    xsize = src.xsize;
    ysize = src.ysize;
    src.a = nullptr;
    src.xsize = 0;
    src.ysize = 0;
  }
  return *this;
}

bool Imat::release() {
  const bool had = a != nullptr;
  delete[] a;
  a = nullptr;
  xsize = 0;
  ysize = 0;
  return had;
}

void Imat::resize(int rows, int cols) {
  if (a != nullptr && ysize == rows && xsize == cols) return;
  const long long n = elementCount(rows, cols);
  release();
  a = allocElements<int>(n);
  ysize = rows;
  xsize = cols;
}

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
  const long long n = elementCount(ysize, xsize);
  if (n > 0) memcpy(a, src.a, sizeof(int) * n);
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
