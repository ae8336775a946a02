// Plain transcriptions of the library's algorithms: each loop written out in the order the
// library's documentation gives, on raw column-major arrays, with nothing clever. The
// bench compares the library's results with these bit for bit, so a fast path that
// changed one rounding shows up in the table. Compiled like the library (no contraction).
#ifndef VORN_BENCH_PLAIN_H
#define VORN_BENCH_PLAIN_H

#include <cstddef>
#include <vector>

// Matrices are column by column: element (i, j) of an r-row matrix at [i + j * r].

// C (m x n) = A (m x p) * B (p x n): each element is 0.0 plus B(k, j) * A(i, k) for
// k = 0 ... p - 1 in order, every partial sum rounded.
void plainMul(const double* A, const double* B, double* C, int m, int p, int n);

// R ((m + p - 1) x (n + q - 1)) = the full 2-D convolution of A (m x n) and B (p x q):
// R starts at zero; for each column, then row, of A, and each column, then row, of B,
// R(iA + iB, jA + jB) += B(iB, jB) * A(iA, jA).
void plainConv(const double* A, int m, int n, const double* B, int p, int q, double* R);

// Gauss-Jordan elimination with full pivoting, in place: A (n x n) becomes its inverse and
// B (n x k) the solution of A X = B. False when A is singular. plainInvert: no B.
bool plainGaussJordan(double* A, int n, double* B, int k);
bool plainInvert(double* A, int n);

// sqrt(a^2 + b^2) without destructive overflow or underflow.
double plainSafeHypot(double a, double b);

// The Golub-Reinsch decomposition of A (m x n): U (m x n), W (n singular values, in the
// order the sweeps leave them), V (n x n), with A = U diag(W) V^T.
void plainSvd(const double* A, int m, int n, double* U, double* W, double* V);

// The fixed-size products, on flat column-major arrays: C = A * B (3x3 or 4x4), y = M * x.
void plainMat3Mul(const double* A, const double* B, double* C);
void plainMat4Mul(const double* A, const double* B, double* C);
void plainVec3Mul(const double* M, const double* x, double* y);

// A 24-bit BMP file's bytes to the RGBA buffer the library gives (bottom row first, alpha
// 255), and an RGBA buffer to the bytes of the file the library writes.
bool plainReadBmp(const std::vector<unsigned char>& file, std::vector<unsigned char>& rgba, int& width,
                  int& height);
void plainWriteBmp(const unsigned char* rgba, int width, int height, std::vector<unsigned char>& file);

#endif  // VORN_BENCH_PLAIN_H
