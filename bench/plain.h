// References for the bench's checks beside the library's own plain forms (Matrx's
// useKernels("reference") and the fixed-size mulReference): the convolution set up as the
// peers' checks need it, and the BMP files, written out plainly.
#ifndef VORN_BENCH_PLAIN_H
#define VORN_BENCH_PLAIN_H

#include <cstddef>
#include <vector>

// Matrices are column by column: element (i, j) of an r-row matrix at [i + j * r].

// R ((m + p - 1) x (n + q - 1)) = the full 2-D convolution of A (m x n) and B (p x q), by
// the library's reference variant; for checking how a peer's convolution is set up.
void referenceConv(const double* A, int m, int n, const double* B, int p, int q, double* R);

// A 24-bit BMP file's bytes to the RGBA buffer the library gives (bottom row first, alpha
// 255), and an RGBA buffer to the bytes of the file the library writes.
bool plainReadBmp(const std::vector<unsigned char>& file, std::vector<unsigned char>& rgba, int& width,
                  int& height);
void plainWriteBmp(const unsigned char* rgba, int width, int height, std::vector<unsigned char>& file);

#endif  // VORN_BENCH_PLAIN_H
