// Small RGBA pictures for the warping tests, and the measures they are judged by.
#ifndef VORN_TESTS_WARP_PICTURES_H
#define VORN_TESTS_WARP_PICTURES_H

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "vornvecmat.h"

// width * height RGBA pixels, bottom row first, as the library holds them.
struct Picture {
  int w = 0;
  int h = 0;
  std::vector<unsigned char> px;

  Picture() = default;
  Picture(int width, int height, unsigned char fill = 0)
      : w(width), h(height), px(static_cast<size_t>(width) * height * 4 + 1, fill) {}
  unsigned char* data() { return px.data(); }
  const unsigned char* data() const { return px.data(); }
  unsigned char* at(int i, int j) { return &px[(static_cast<size_t>(j) * w + i) * 4]; }
  const unsigned char* at(int i, int j) const { return &px[(static_cast<size_t>(j) * w + i) * 4]; }
};

inline std::string rgba(const unsigned char* p) {
  char b[32];
  snprintf(b, sizeof b, "%d,%d,%d,%d", p[0], p[1], p[2], p[3]);
  return b;
}

// Independent random bytes in every channel (alpha too), from a fixed seed.
inline Picture noisePicture(int w, int h, unsigned seed) {
  Picture p(w, h);
  std::mt19937 gen(seed);
  for (size_t k = 0; k + 1 < p.px.size(); k++) p.px[k] = static_cast<unsigned char>(gen() >> 24);
  return p;
}

// Slow waves in each channel (a few periods across the picture), opaque.
inline Picture smoothPicture(int w, int h) {
  Picture p(w, h);
  for (int j = 0; j < h; j++)
    for (int i = 0; i < w; i++) {
      unsigned char* q = p.at(i, j);
      const double x = (i + 0.5) / w, y = (j + 0.5) / h;
      q[0] = static_cast<unsigned char>(std::lround(127.5 + 100 * std::sin(18.3 * x + 6.9 * y)));
      q[1] = static_cast<unsigned char>(std::lround(127.5 + 100 * std::cos(14.1 * y - 5.7 * x)));
      q[2] = static_cast<unsigned char>(std::lround(127.5 + 100 * std::sin(9.9 * x * y + 1.0)));
      q[3] = 255;
    }
  return p;
}

// The RMS deviation of the red channel from mid-grey (127.5), `margin` pixels in from each side.
inline double rmsFromGrey(const Picture& p, int margin) {
  double sum = 0.0;
  long n = 0;
  for (int j = margin; j < p.h - margin; j++)
    for (int i = margin; i < p.w - margin; i++) {
      const double d = p.at(i, j)[0] - 127.5;
      sum += d * d;
      n++;
    }
  return n == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(n));
}

// The inverse through long double cofactors: independent of the engine's own.
inline void inverseLong(const Mat3& f, long double h[3][3]) {
  long double a[3][3];
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) a[r][c] = f.m[c][r];
  const long double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                          a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                          a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) {
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      h[r][c] = (a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]) / det;
    }
}

#endif  // VORN_TESTS_WARP_PICTURES_H
