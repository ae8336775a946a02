// What the peers offer the project rows' checks: LAPACK's answers, against which the
// library's inverse and singular values are compared within a tolerance.
#ifndef VORN_BENCH_PEERS_H
#define VORN_BENCH_PEERS_H

#include <vector>

// The inverse of the n x n column-major A by LAPACK getrf + getri; false when singular.
bool lapackInverse(const std::vector<double>& A, int n, std::vector<double>& inverse);
// The singular values of the m x n column-major A by LAPACK dgesvd, largest first.
std::vector<double> lapackSingularValues(const std::vector<double>& A, int m, int n);

#endif  // VORN_BENCH_PEERS_H
