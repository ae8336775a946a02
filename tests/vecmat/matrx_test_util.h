// Helpers shared by the Matrx tests: construction from listed rows, value comparison
// (same_bits.h has the bitwise ones), and seeded random matrices.
#ifndef VORN_TESTS_MATRX_TEST_UTIL_H
#define VORN_TESTS_MATRX_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>

#include "same_bits.h"
#include "vornvecmat.h"

// Each test file gets its own copy of these helpers.
namespace {  // NOLINT(cert-dcl59-cpp)

// rows x cols from values listed row by row.
inline Matrx fromRows(int rows, int cols, std::initializer_list<double> values) {
  Matrx M;
  M.resize(rows, cols);
  auto it = values.begin();
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < cols; j++) M.put(i, j, *it++);
  return M;
}

// The rows x cols matrix (rows >= 2) whose top-left corner is [t, 0, 0; -t, 2, t], with
// 1.2, 1.3, ... on the rest of the diagonal.
inline Matrx tinyBesideTwo(int rows, int cols, double t) {
  Matrx M;
  M.resize(rows, cols);
  M.zero();
  for (int i = 2; i < rows && i < cols; i++) M.put(i, i, 1.0 + 0.1 * i);
  M.put(0, 0, t);
  M.put(1, 0, -t);
  M.put(1, 1, 2.0);
  M.put(1, 2, t);
  return M;
}

// Runs body under each variant this build and processor have; the one in use is restored
// afterwards.
template <typename F>
void forEachVariant(F body) {
  const std::string before = Matrx::kernels();
  for (const char* name : {"reference", "baseline", "avx2", "avx512"}) {
    if (!Matrx::useKernels(name)) continue;
    SCOPED_TRACE(name);
    body();
  }
  Matrx::useKernels(before.c_str());
}

// Same shape and equal elements (0.0 == -0.0).
inline ::testing::AssertionResult sameValues(const Matrx& x, const Matrx& y) {
  if (x.getXsize() != y.getXsize() || x.getYsize() != y.getYsize())
    return ::testing::AssertionFailure() << "shape";
  for (long long t = 0; t < static_cast<long long>(x.getXsize()) * x.getYsize(); t++)
    if (!(x.a[t] == y.a[t]))
      return ::testing::AssertionFailure() << "element " << t << ": " << x.a[t] << " vs " << y.a[t];
  return ::testing::AssertionSuccess();
}

// One generator for the whole run, its seed printed so a failure can be repeated
// (VORN_SEED=... sets it).
inline std::mt19937_64& rng() {
  static std::mt19937_64 gen([] {
    const char* env = getenv("VORN_SEED");
    const unsigned long long seed = env ? strtoull(env, nullptr, 10) : std::random_device{}();
    printf("random seed: VORN_SEED=%llu\n", seed);
    return seed;
  }());
  return gen;
}

inline Matrx randomMatrix(int rows, int cols, double lo = -1.0, double hi = 1.0) {
  std::uniform_real_distribution<double> dist(lo, hi);
  Matrx M;
  M.resize(rows, cols);
  for (long long t = 0; t < static_cast<long long>(rows) * cols; t++) M.a[t] = dist(rng());
  return M;
}

// rows x cols of +0.0 (nothing when a side is 0).
inline Matrx zeroMatrix(int rows, int cols) {
  Matrx M;
  M.resize(rows, cols);
  M.zero();
  return M;
}

// Small whole numbers: many equal magnitudes, so pivot ties are common.
inline Matrx randomIntegers(int n, int range) {
  std::uniform_int_distribution<int> dist(-range, range);
  Matrx M;
  M.resize(n, n);
  for (int t = 0; t < n * n; t++) M.a[t] = dist(rng());
  return M;
}

}  // namespace

#endif  // VORN_TESTS_MATRX_TEST_UTIL_H
