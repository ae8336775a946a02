// References for the bench's checks that the library's own reference variant does not
// cover: the fixed-size products, whose inline code compiles in the caller's translation
// unit, and the BMP files, written out plainly. (Matrx's operations are checked against
// useKernels("reference").) Compiled like the library (no contraction).
#ifndef VORN_BENCH_PLAIN_H
#define VORN_BENCH_PLAIN_H

#include <cstddef>
#include <vector>

// Matrices are column by column: element (i, j) of an r-row matrix at [i + j * r].

// R ((m + p - 1) x (n + q - 1)) = the full 2-D convolution of A (m x n) and B (p x q), by
// the library's reference variant; for checking how a peer's convolution is set up.
void referenceConv(const double* A, int m, int n, const double* B, int p, int q, double* R);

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
