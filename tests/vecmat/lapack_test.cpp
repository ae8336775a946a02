// Matrx's decomposition and inversion against an independent implementation (LAPACK's
// dgesvd, dgetrf and dgetri) on random matrices of many shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "matrx_test_util.h"
#include "vornvecmat.h"

#ifdef VORN_HAVE_LAPACK
extern "C" {
void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a, const int* lda,
             double* s, double* u, const int* ldu, double* vt, const int* ldvt, double* work,
             const int* lwork, int* info);
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetri_(const int* n, double* a, const int* lda, const int* ipiv, double* work, const int* lwork,
             int* info);
// Present when the LAPACK found is OpenBLAS's: its threads only slow these small problems.
void openblas_set_num_threads(int n) __attribute__((weak));
}
#endif

namespace {

#ifdef VORN_HAVE_LAPACK

// The singular values of A, largest first.
std::vector<double> lapackSingularValues(const Matrx& A) {
  if (openblas_set_num_threads) openblas_set_num_threads(1);
  const int m = A.getYsize(), n = A.getXsize();
  std::vector<double> a(A.a, A.a + static_cast<size_t>(m) * n), s(std::min(m, n));
  int lwork = -1, info = 0, one = 1;
  double query = 0.0, dummy = 0.0;
  dgesvd_("N", "N", &m, &n, a.data(), &m, s.data(), &dummy, &one, &dummy, &one, &query, &lwork, &info);
  lwork = static_cast<int>(query);
  std::vector<double> work(lwork);
  dgesvd_("N", "N", &m, &n, a.data(), &m, s.data(), &dummy, &one, &dummy, &one, work.data(), &lwork, &info);
  EXPECT_EQ(info, 0);
  return s;
}

Matrx lapackInverse(const Matrx& A) {
  if (openblas_set_num_threads) openblas_set_num_threads(1);
  const int n = A.getXsize();
  Matrx X = A;
  std::vector<int> piv(n);
  int info = 0, lwork = 64 * n;
  std::vector<double> work(lwork);
  dgetrf_(&n, &n, X.a, &n, piv.data(), &info);
  EXPECT_EQ(info, 0);
  dgetri_(&n, X.a, &n, piv.data(), work.data(), &lwork, &info);
  EXPECT_EQ(info, 0);
  return X;
}

double maxAbs(const Matrx& M) {
  double most = 0.0;
  for (long long t = 0; t < static_cast<long long>(M.getXsize()) * M.getYsize(); t++)
    most = std::max(most, fabs(M.a[t]));
  return most;
}

struct Shape {
  int rows, cols;
};

std::vector<Shape> svdShapes() {
  std::vector<Shape> shapes;
  for (int rows = 1; rows <= 10; rows++)
    for (int cols = 1; cols <= 10; cols++) shapes.push_back({rows, cols});
  shapes.push_back({50, 30});
  shapes.push_back({30, 50});
  shapes.push_back({200, 200});
  return shapes;
}

TEST(MatrxAgainstLapack, SingularValuesAndReconstruction) {
  for (const Shape& s : svdShapes()) {
    SCOPED_TRACE(testing::Message() << s.rows << "x" << s.cols);
    const Matrx A = randomMatrix(s.rows, s.cols, -1000.0, 1000.0);
    Matrx U, W, V;
    ASSERT_TRUE(A.svd(U, W, V));
    ASSERT_EQ(U.getYsize(), s.rows);
    ASSERT_EQ(U.getXsize(), s.cols);
    ASSERT_EQ(W.getYsize(), s.cols);
    ASSERT_EQ(V.getXsize(), s.cols);

    // Ours has n values, min(m, n) of them non-zero for a full-rank matrix.
    std::vector<double> ours(W.a, W.a + s.cols);
    std::sort(ours.rbegin(), ours.rend());
    const std::vector<double> theirs = lapackSingularValues(A);
    const double largest = theirs[0];
    for (size_t i = 0; i < ours.size(); i++) {
      const double expect = i < theirs.size() ? theirs[i] : 0.0;
      EXPECT_NEAR(ours[i], expect, 1e-10 * largest) << "singular value " << i;
    }

    Matrx US, S, Vt, R;
    S.resize(s.cols, s.cols);
    for (int t = 0; t < s.cols * s.cols; t++) S.a[t] = 0.0;
    for (int j = 0; j < s.cols; j++) S.put(j, j, W.get(j, 0));
    US.mul(U, S);
    Vt.transpose(V);
    R.mul(US, Vt);
    R.sub(R, A);
    EXPECT_LE(maxAbs(R), 1e-9 * largest) << "U * diag(W) * V^T reconstructs A";
    EXPECT_TRUE(Matrx::isOrthonormal(V, 1e-9));
    if (s.rows >= s.cols) {
      EXPECT_TRUE(Matrx::isOrthonormal(U, 1e-9));
    }
  }
}

TEST(MatrxAgainstLapack, InversesAgree) {
  const int sizes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 50, 200};
  for (int n : sizes) {
    SCOPED_TRACE(testing::Message() << "n = " << n);
    const Matrx A = randomMatrix(n, n);
    const Matrx expect = lapackInverse(A);
    const double scale = maxAbs(expect);
    Matrx X = A;
    ASSERT_TRUE(X.invert());
    Matrx D;
    D.sub(X, expect);
    EXPECT_LE(maxAbs(D), 1e-9 * scale);

    // gaussJordan gives the same inverse and solves A * X = B.
    Matrx G = A, B = randomMatrix(n, 3), B0 = B;
    ASSERT_TRUE(Matrx::gaussJordan(G, B));
    EXPECT_TRUE(sameBits(G, X));
    Matrx Xb;
    Xb.mul(expect, B0);
    D.sub(B, Xb);
    EXPECT_LE(maxAbs(D), 1e-9 * std::max(1.0, maxAbs(Xb)));
  }
}

#else

TEST(MatrxAgainstLapack, Skipped) { GTEST_SKIP() << "LAPACK was not found when the tests were configured"; }

#endif

}  // namespace
