// Matrx's decomposition and inversion against an independent implementation (LAPACK's
// dgesvd, dgetrf and dgetri) on random matrices of many shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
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

// The kinds of matrix LAPACK's own SVD tests use, each with its largest magnitude about 1.
Matrx gradedMatrix(int rows, int cols) {
  Matrx A = randomMatrix(rows, cols);
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < cols; j++) A.put(i, j, A.get(i, j) * pow(10.0, -2.0 * (i + j)));
  return A;
}

// Upper triangular: row i is s^i * (0 ... 0, 1, -c, ..., -c) with c = 0.285, s = sqrt(1 - c^2).
Matrx kahanMatrix(int n) {
  const double c = 0.285, s = sqrt(1.0 - c * c);
  Matrx K;
  K.resize(n, n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) K.put(i, j, j < i ? 0.0 : pow(s, i) * (j == i ? 1.0 : -c));
  return K;
}

Matrx rankOneMatrix(int rows, int cols) {
  const Matrx u = randomMatrix(rows, 1), v = randomMatrix(1, cols);
  Matrx A;
  A.mul(u, v);
  return A;
}

// U * diag(W) * V^T - A, all scaled by 2^k (exact), so that the check itself runs on normal
// numbers whatever the scale of A.
double rebuildError(const Matrx& A, const Matrx& U, const Matrx& W, const Matrx& V, int k) {
  const int n = A.getXsize();
  Matrx S, US, Vt, R, As = A;
  S.resize(n, n);
  S.zero();
  for (int j = 0; j < n; j++) S.put(j, j, ldexp(W.get(j, 0), k));
  for (int t = 0; t < n * A.getYsize(); t++) As.a[t] = ldexp(As.a[t], k);
  US.mul(U, S);
  Vt.transpose(V);
  R.mul(US, Vt);
  R.sub(R, As);
  return maxAbs(R);
}

// The decomposition of A succeeds and agrees with dgesvd (or with the exact values when
// given): the singular values to 1e-12 of the largest (to 1e-12 of each one itself with
// eachValue), V (and U when A is not wide) orthonormal, and U diag(W) V^T rebuilding A.
// Subnormal results are only as exact as their spacing (2^-1074), so a few of those
// spacings are allowed besides.
void expectAgreesWithLapack(const Matrx& A, bool eachValue = false, std::vector<double> exact = {}) {
  const double spacing = 0x1p-1074;
  const int rows = A.getYsize(), cols = A.getXsize();
  Matrx U, W, V;
  ASSERT_TRUE(A.svd(U, W, V));
  std::vector<double> ours(W.a, W.a + cols);
  std::sort(ours.rbegin(), ours.rend());
  std::vector<double> theirs = exact;
  std::sort(theirs.rbegin(), theirs.rend());
  if (exact.empty() && eachValue) {
    // dgesvd sets a value below about n^2 times the smallest normal double to zero, so it
    // decomposes A times 2^k, its largest element near 2^400 (exact), and the values are
    // scaled back.
    const double amax = maxAbs(A);
    const int k = amax > 0.0 ? 400 - ilogb(amax) : 0;
    Matrx B = A;
    for (long long t = 0; t < static_cast<long long>(rows) * cols; t++) B.a[t] = ldexp(B.a[t], k);
    theirs = lapackSingularValues(B);
    for (double& v : theirs) v = ldexp(v, -k);
  } else if (exact.empty()) {
    theirs = lapackSingularValues(A);
  }
  const double largest = theirs[0];
  for (size_t i = 0; i < ours.size(); i++) {
    const double expect = i < theirs.size() ? theirs[i] : 0.0;
    EXPECT_NEAR(ours[i], expect, 1e-12 * (eachValue ? expect : largest) + 4 * spacing)
        << "singular value " << i;
  }
  EXPECT_TRUE(Matrx::isOrthonormal(V, 1e-12));
  if (rows >= cols) {
    EXPECT_TRUE(Matrx::isOrthonormal(U, 1e-12));
  }
  const double amax = maxAbs(A);
  const int k = amax > 0.0 ? -ilogb(amax) : 0;
  EXPECT_LE(rebuildError(A, U, W, V, k), ldexp(1e-12 * largest + rows * cols * spacing, k))
      << "U * diag(W) * V^T rebuilds A";
}

// From the subnormals up to 1e300 the decomposition succeeds and agrees with dgesvd.
TEST(MatrxAgainstLapack, SingularValuesOverTheWholeRange) {
  struct Case {
    const char* kind;
    Matrx A;
  };
  const Case cases[] = {
      {"random 5x5", randomMatrix(5, 5)},
      {"random tall 8x3", randomMatrix(8, 3)},
      {"random wide 3x8", randomMatrix(3, 8)},
      {"graded 6x6", gradedMatrix(6, 6)},
      {"graded tall 7x4", gradedMatrix(7, 4)},
      {"graded wide 4x7", gradedMatrix(4, 7)},
      {"Kahan 6x6", kahanMatrix(6)},
      {"rank one 5x4", rankOneMatrix(5, 4)},
      {"rank one wide 3x6", rankOneMatrix(3, 6)},
      {"zero 4x3", zeroMatrix(4, 3)},
      {"random 1x1", randomMatrix(1, 1)},
      // Rows far below the largest element: the accumulation of V divides by a subnormal.
      {"1e-300 beside 2, 2x3", tinyBesideTwo(2, 3, 1e-300)},
      {"1e-300 beside 2, 11x12", tinyBesideTwo(11, 12, 1e-300)},
  };
  const double scales[] = {1e-318, 1e-310, 1e-300, 1e-250, 1e-200, 1e-160, 1e-140, 1e-137, 1e-100, 1e-30,
                           1.0,    1e30,   1e100,  1e137,  1e140,  1e160,  1e200,  1e250,  1e300};
  for (const Case& c : cases) {
    for (double scale : scales) {
      SCOPED_TRACE(testing::Message() << c.kind << " times " << std::setprecision(3) << scale);
      Matrx A = c.A;
      A.scale(scale);
      expectAgreesWithLapack(A);
    }
  }
}

// Rows of magnitudes far apart, unscaled. Where the accumulations divide by a subnormal
// (their quotients would overflow) the matrix is decomposed again by Jacobi rotations, and
// every singular value agrees with dgesvd's to 1e-12 of itself; 11 x 12 with 1e-300 never
// meets such a divisor, so its smallest value (1.414e-300 for 1e-300) is only right to
// 1e-12 of the largest, as for any matrix the reduction handles.
TEST(MatrxAgainstLapack, RowsFarApartInSize) {
  Matrx mixed = fromRows(3, 3, {1e-300, 0, 0, -1e-300, 2, 1e-300, 1e300, -1e300, 0});
  Matrx mixedSmall = mixed;
  mixedSmall.scale(1e-318);  // 1e-18 beside the subnormal 2e-318: 1 / w overflows for U
  // The singular values of tinyBesideTwo(rows, cols, t) for rows, cols > 3 are its diagonal
  // (t, 2, 1.2, 1.3, ...) up to t^2: the elements t couple it only there. dgesvd gives 0
  // for its t = 1e-308, even scaled up, so these two are checked against that diagonal.
  auto diagonal = [](const Matrx& A) {
    std::vector<double> d;
    for (int i = 0; i < std::min(A.getYsize(), A.getXsize()); i++) d.push_back(fabs(A.get(i, i)));
    return d;
  };
  const Matrx wide = tinyBesideTwo(11, 12, 1e-308), tall = tinyBesideTwo(16, 12, 1e-308);
  const struct {
    const char* kind;
    Matrx A;
    bool eachValue;
    std::vector<double> exact;
  } cases[] = {
      {"1e-300 beside 2, 2x3", tinyBesideTwo(2, 3, 1e-300), true, {}},
      {"1e-308 beside 2, 2x3", tinyBesideTwo(2, 3, 1e-308), true, {}},
      {"1e-308 beside 2, 11x12", wide, true, diagonal(wide)},
      {"1e-308 beside 2, 16x12", tall, true, diagonal(tall)},
      {"rows of 1e-300 and 1e300, 3x3", mixed, true, {}},
      {"rows of 1e-318 and 1e-18, 3x3", mixedSmall, true, {}},
      {"1e-300 beside 2, 11x12", tinyBesideTwo(11, 12, 1e-300), false, {}},
  };
  forEachVariant([&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.kind);
      expectAgreesWithLapack(c.A, c.eachValue, c.exact);
    }
  });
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
