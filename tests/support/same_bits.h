// Bitwise comparisons of the library's results, shared by the vecmat and mesh tests.
#ifndef VORN_TESTS_SAME_BITS_H
#define VORN_TESTS_SAME_BITS_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "vornvecmat.h"

// Bitwise equality of two records (fixed-size vectors and matrices, mesh vertices), so
// -0.0 and 0.0, and NaN payloads, are told apart.
template <typename T>
bool sameBits(const T& a, const T& b) {
  return memcmp(&a, &b, sizeof(T)) == 0;
}

// What two variants promise each other for one value: the same bits, except that two NaNs
// are the same result whatever their payloads and signs (where two NaNs meet, IEEE
// arithmetic does not fix which one the result carries, and the variants may differ).
inline bool sameResult(double x, double y) {
  return memcmp(&x, &y, sizeof x) == 0 || (std::isnan(x) && std::isnan(y));
}

namespace vorn_test_detail {

template <typename Equal>
::testing::AssertionResult compareMatrx(const Matrx& x, const Matrx& y, Equal equal) {
  if (x.getXsize() != y.getXsize() || x.getYsize() != y.getYsize())
    return ::testing::AssertionFailure() << "shape " << x.getYsize() << "x" << x.getXsize() << " vs "
                                         << y.getYsize() << "x" << y.getXsize();
  const long long count = static_cast<long long>(x.getXsize()) * x.getYsize();
  for (long long t = 0; t < count; t++)
    if (!equal(x.a[t], y.a[t]))
      return ::testing::AssertionFailure() << "element " << t << " (row " << t % x.getYsize() << ", column "
                                           << t / x.getYsize() << "): " << x.a[t] << " vs " << y.a[t];
  return ::testing::AssertionSuccess();
}

}  // namespace vorn_test_detail

// Same shape and the same bits in every element; the failure names the first that differs.
inline ::testing::AssertionResult sameBits(const Matrx& x, const Matrx& y) {
  return vorn_test_detail::compareMatrx(x, y,
                                        [](double a, double b) { return memcmp(&a, &b, sizeof a) == 0; });
}

// Same shape and sameResult in every element: what every variant must give "reference".
inline ::testing::AssertionResult sameResult(const Matrx& x, const Matrx& y) {
  return vorn_test_detail::compareMatrx(x, y, [](double a, double b) { return sameResult(a, b); });
}

#endif  // VORN_TESTS_SAME_BITS_H
