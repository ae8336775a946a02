// Helpers for the fixed-size tests: building records from rows, and plain transcriptions
// of the products that the optimised ones must match bit for bit (same_bits.h compares).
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

// The products exactly as the library documents them: element (i, j) starts at 0.0 and
// is increased by A(i,k) * B(k,j) for k ascending; component i likewise.
template <int N, typename Mat>
Mat plainMul(const Mat& A, const Mat& B) {
  Mat t;
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) {
      double s = 0.0;
      for (int k = 0; k < N; k++) s = s + A.m[k][i] * B.m[j][k];
      t.m[j][i] = s;
    }
  return t;
}

template <int N, typename Mat, typename Vec>
Vec plainMul(const Mat& M, const Vec& v) {
  Vec t;
  for (int i = 0; i < N; i++) {
    double s = 0.0;
    for (int k = 0; k < N; k++) s = s + M.m[k][i] * v.row[k];
    t.row[i] = s;
  }
  return t;
}

#endif  // VORN_TESTS_VECMAT_FIXED_SUPPORT_H
