// Computes a fixed set of results under every variant the build and processor have, checks
// that each variant gives the reference's results (the same bits; two NaNs are alike), and
// prints one digest of the reference's bits. Uses nothing but vornvecmat.h, so it builds
// with any compiler and flags, as a user's program does: drop_in_test.sh compiles it and
// the library's two files under several compilers and flags, and every build must print
// the same digest. The fixed-size products run in this file, compiled with its flags.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "vornvecmat.h"

namespace {

// Deterministic values in [-1, 1): the same inputs whatever the compiler's library. This
// file's own arithmetic has no multiply followed by an add, so any fused multiply-add in
// its object code comes from the header's inline operations.
struct Lcg {
  unsigned long long state = 20261221;
  double next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const long long centred = static_cast<long long>(state >> 11) - (1LL << 52);
    return static_cast<double>(centred) / 4503599627370496.0;
  }
};

Matrx filled(Lcg& r, int rows, int cols) {
  Matrx M;
  M.resize(rows, cols);
  for (long long t = 0; t < static_cast<long long>(rows) * cols; t++) M.a[t] = r.next();
  return M;
}

// Every result in one list of doubles.
void append(std::vector<double>& out, const Matrx& M) {
  out.insert(out.end(), M.a, M.a + static_cast<long long>(M.getXsize()) * M.getYsize());
}

std::vector<double> results() {
  Lcg r;
  std::vector<double> out;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Products on both sides of the small and the blocked paths, with special values.
  const int mulShapes[][3] = {{3, 4, 5}, {9, 8, 7}, {70, 257, 50}, {130, 64, 67}};
  for (const auto& s : mulShapes) {
    Matrx A = filled(r, s[0], s[1]), B = filled(r, s[1], s[2]), C;
    A.a[1] = -0.0;
    B.a[2] = inf;
    A.a[5] = nan;
    C.mul(A, B);
    append(out, C);
  }
  const int convShapes[][4] = {{5, 5, 5, 5}, {40, 9, 5, 5}, {9, 4, 70, 3}, {33, 33, 32, 32}};
  for (const auto& s : convShapes) {
    Matrx A = filled(r, s[0], s[1]), B = filled(r, s[2], s[3]), R;
    B.a[3] = -inf;
    R.conv(A, B);
    append(out, R);
  }
  for (int n : {1, 4, 9, 17, 64}) {
    Matrx A = filled(r, n, n), B = filled(r, n, 2), I = A;
    out.push_back(Matrx::gaussJordan(A, B) ? 1.0 : 0.0);
    append(out, A);
    append(out, B);
    out.push_back(I.invert() ? 1.0 : 0.0);
    append(out, I);
  }
  const int svdShapes[][2] = {{1, 1}, {3, 2}, {2, 3}, {8, 9}, {17, 17}, {33, 18}};
  for (const auto& s : svdShapes) {
    Matrx A = filled(r, s[0], s[1]), U, W, V;
    out.push_back(A.svd(U, W, V) ? 1.0 : 0.0);
    append(out, U);
    append(out, W);
    append(out, V);
  }
  Matrx S = filled(r, 7, 5), T = filled(r, 7, 5);
  S.add(S, T);
  S.scale(0.3);
  append(out, S);
  // The header's inline fixed-size operations, compiled in this file.
  Mat3 a3, b3, c3;
  Mat4 a4, b4, c4;
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++) a3.m[j][i] = r.next(), b3.m[j][i] = r.next();
  for (int j = 0; j < 4; j++)
    for (int i = 0; i < 4; i++) a4.m[j][i] = r.next(), b4.m[j][i] = r.next();
  c3.mul(a3, b3);
  c4.mul(a4, b4);
  Vec3 v3;
  Vec4 v4;
  for (double& x : v3.row) x = r.next();
  for (double& x : v4.row) x = r.next();
  v3.mul(c3, v3);
  v4.mul(c4, v4);
  Mat2 p, q;
  p.rotate90();
  q.m[0][0] = r.next(), q.m[1][1] = r.next();
  Mat4 k4;
  Mat3 k3;
  k3.conv(p, q);
  k4.conv(k3, q);
  const double d = v3.dot(v3, v3) + v4.dot(v4, v4);
  for (const double* x : {&c3.m[0][0], &k3.m[0][0]}) out.insert(out.end(), x, x + 9);
  for (const double* x : {&c4.m[0][0], &k4.m[0][0]}) out.insert(out.end(), x, x + 16);
  out.insert(out.end(), v3.row, v3.row + 3);
  out.insert(out.end(), v4.row, v4.row + 4);
  out.push_back(d);
  return out;
}

bool sameResult(double x, double y) {
  return memcmp(&x, &y, sizeof x) == 0 || (std::isnan(x) && std::isnan(y));
}

}  // namespace

int main() {
  if (!Matrx::useKernels("reference")) {
    printf("no reference variant\n");
    return 1;
  }
  const std::vector<double> want = results();
  int failures = 0;
  printf("variants: reference");
  for (const char* variant : {"baseline", "avx2", "avx512"}) {
    if (!Matrx::useKernels(variant)) continue;
    printf(" %s", variant);
    const std::vector<double> got = results();
    size_t differ = 0;
    for (size_t t = 0; t < want.size(); t++) differ += !sameResult(got[t], want[t]);
    if (got.size() != want.size() || differ != 0) {
      printf(" (%zu of %zu results differ from the reference)", differ, want.size());
      failures++;
    }
  }
  // FNV-1a over the bits; every NaN counts as one value.
  unsigned long long h = 14695981039346656037ULL;
  for (double x : want) {
    unsigned char bytes[sizeof x];
    const double v = std::isnan(x) ? std::nan("") : x;
    memcpy(bytes, &v, sizeof v);
    for (unsigned char b : bytes) h = (h ^ b) * 1099511628211ULL;
  }
  printf("\ndigest %016llx over %zu results\n", h, want.size());
  return failures == 0 ? 0 : 1;
}
