// vornvecmat: the out-of-line operations (printing, trigonometry, the dynamic matrices).
//
// INDEX
//  [SECTION] Mat3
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
