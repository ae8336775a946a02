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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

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

//-----------------------------------------------------------------------------
// [SECTION] Matrx: arithmetic, concatenation, convolution, elimination
//-----------------------------------------------------------------------------

//-----------------------------------------------------------------------------
// [SECTION] Matrx: singular value decomposition
//-----------------------------------------------------------------------------

//-----------------------------------------------------------------------------
// [SECTION] Imat
//-----------------------------------------------------------------------------
