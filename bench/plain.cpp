/*
 * Turns raw arrays into the expected results that other code is checked against. The convolution
 * goes through Matrx with the reference kernels switched in for one call, while the two BMP
 * functions work byte by byte on vectors in memory and never touch a file. Reader and writer share
 * one layout: 54 header bytes, then rows of blue, green, red padded to a multiple of four.
 */
#include "plain.h"

#include <cmath>
#include <cstring>

#include "vornvecmat.h"

// The full convolution by the library's reference variant (its plain algorithms).
void referenceConv(const double* A, int m, int n, const double* B, int p, int q, double* R) {
  // r gets no size here; its dimensions are read only after conv has run, for the copy out.
  Matrx a, b, r;
  a.resize(m, n);
  b.resize(p, q);
  memcpy(a.a, A, sizeof(double) * m * n);
  memcpy(b.a, B, sizeof(double) * p * q);
  // The kernel choice is a static setting of Matrx, so the caller's variant is saved and put back
  // after the product.
  const char* before = Matrx::kernels();
  Matrx::useKernels("reference");
  r.conv(a, b);
  Matrx::useKernels(before);
  memcpy(R, r.a, sizeof(double) * r.getXsize() * r.getYsize());
}

namespace {

unsigned le32(const unsigned char* p) {
  // The top byte is cast first because shifting 128 or more left by 24 would overflow a signed
  // int.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<unsigned>(p[3]) << 24;
}

void put16(std::vector<unsigned char>& f, unsigned v) {
  f.push_back(v & 255);
  f.push_back(v >> 8 & 255);
}

void put32(std::vector<unsigned char>& f, unsigned v) {
  put16(f, v & 65535);
  put16(f, v >> 16);
}

}  // namespace

bool plainReadBmp(const std::vector<unsigned char>& file, std::vector<unsigned char>& rgba, int& width,
                  int& height) {
  if (file.size() < 54) return false;
  const int w = static_cast<int>(le32(&file[18]));
  const int h = static_cast<int>(le32(&file[22]));
  const unsigned bits = file[28] | file[29] << 8;
  if (le32(&file[30]) != 0 || bits != 24 || w < 0 || h < 0) return false;
  // A row of 5 pixels has 15 bytes and needs 1 of padding; the outer % 4 turns 4 into 0 when the
  // row already fits.
  const size_t pad = (4 - (static_cast<size_t>(w) * 3) % 4) % 4;
  // This check covers every read in the loops below. All refusals come before the first write to
  // rgba, width or height, so on false they keep their old values.
  if (file.size() < 54 + (static_cast<size_t>(w) * 3 + pad) * h) return false;
  rgba.assign(static_cast<size_t>(w) * h * 4, 0);
  size_t in = 54, out = 0;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      rgba[out++] = file[in + 2];
      rgba[out++] = file[in + 1];
      rgba[out++] = file[in];
      rgba[out++] = 255;
      in += 3;
    }
    in += pad;
  }
  width = w;
  height = h;
  return true;
}

void plainWriteBmp(const unsigned char* rgba, int width, int height, std::vector<unsigned char>& file) {
  const unsigned pad = (4 - (static_cast<unsigned>(width) * 3) % 4) % 4;
  // For 5 x 2 pixels the stride is 16, so the file size field holds 54 + 32 = 86.
  const unsigned stride = static_cast<unsigned>(width) * 3 + pad;
  file.clear();
  file.push_back('B');
  file.push_back('M');
  put32(file, 54 + height * stride);  // file size
  put16(file, 0);
  put16(file, 0);
  put32(file, 54);  // pixel data offset
  put32(file, 40);  // info header size
  put32(file, width);
  put32(file, height);
  put16(file, 1);   // planes
  put16(file, 24);  // bits per pixel
  put32(file, 0);   // compression
  put32(file, height * stride);
  put32(file, 1);  // pixels per metre, both directions
  put32(file, 1);
  put32(file, 0);
  put32(file, 0);
  size_t in = 0;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      file.push_back(rgba[in + 2]);
      file.push_back(rgba[in + 1]);
      file.push_back(rgba[in]);
      in += 4;
    }
    for (unsigned k = 0; k < pad; k++) file.push_back(0);
  }
}
