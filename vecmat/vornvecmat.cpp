// vornvecmat: the out-of-line operations (printing, trigonometry, the dynamic matrices).
//
// INDEX
//  [SECTION] Mat3
//  [SECTION] Fixed-size printing and rotations
//  [SECTION] Ivec
//  [SECTION] Matrx
//  [SECTION] Imat

// The library reports misuse through assert(); keep it on whatever the build type.
#undef NDEBUG
#include "vornvecmat.h"

#include <cassert>
#include <cmath>
#include <cstdio>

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
