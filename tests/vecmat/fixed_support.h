// Helpers for the fixed-size tests: building records from rows and filling them (the
// products are checked against the library's mulReference; same_bits.h compares).
#ifndef VORN_TESTS_VECMAT_FIXED_SUPPORT_H
#define VORN_TESTS_VECMAT_FIXED_SUPPORT_H

#include <cstring>
#include <string>

#include "same_bits.h"
#include "vornvecmat.h"

// A matrix from its rows as written on paper: r[i][j] is row i, column j.
template <typename Mat, int N>
Mat fromRows(const double (&r)[N][N]) {
  static_assert(sizeof(Mat) == sizeof(r), "N must match the matrix type");
  Mat a;
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) a.m[j][i] = r[i][j];
  return a;
}

template <typename Vec, int N>
Vec vec(const double (&r)[N]) {
  static_assert(sizeof(Vec) == sizeof(r), "N must match the vector type");
  Vec v;
  for (int i = 0; i < N; i++) v.row[i] = r[i];
  return v;
}

// Distinct non-zero values in every element, for checking that an operation overwrites
// everything it should.
template <typename T>
T garbage() {
  T t;
  double* p = reinterpret_cast<double*>(&t);
  for (size_t k = 0; k < sizeof(T) / sizeof(double); k++) p[k] = 7.25 + 3.5 * static_cast<double>(k);
  return t;
}

#endif  // VORN_TESTS_VECMAT_FIXED_SUPPORT_H
