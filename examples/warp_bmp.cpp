// warp-bmp: warp a picture through a 3 x 3 matrix, without a display.
//
//   warp-bmp IN.bmp OUT.bmp [WARP]
//
// WARP is one of the names below (default "vorn", the viewer's warp) or nine numbers, the
// matrix row by row. The warp acts on homogeneous pixel coordinates (x, y, 1) whose origin is
// the centre of the picture, x to the right and y up, one unit per pixel; so a rotation
// turns the picture about its centre and a last column (tx, ty, 1) shifts it by whole pixels.
//
// The output has the input's size. Pushing every input pixel forward through the warp would
// leave holes wherever the warp enlarges, so the program goes the other way: for every output
// pixel it asks where it came from. That point is the inverse warp applied to the output
// pixel's centre; the output pixel takes the colour of the input pixel the point falls in
// (nearest sampling), or black when it falls outside the picture.
//
// Exit status: 0 done, 1 a file could not be read or written, 2 wrong arguments.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bmp.h"
#include "vornvecmat.h"

static const double kEighthTurn = 0.7853981633974483;  // the double nearest pi/4, as in the viewer

// ---- The named warps, each written with the library's Mat3 operations.

static void identity(Mat3& w) { w.identity(); }

static void rotate45(Mat3& w) { w.rotate(kEighthTurn); }

static void rotate90(Mat3& w) { w.rotate90(); }  // exact: no cos(pi/2) rounding

static void rotate180(Mat3& w) { w.rotate180(); }

static void rotate270(Mat3& w) { w.rotate270(); }

static void shear(Mat3& w) {
  w.identity();
  w.m[1][0] = 0.5;  // row 0, column 1: x' = x + 0.5 y
}

static void flip(Mat3& w) { w.scale(-1.0, 1.0); }  // mirror left to right

// The viewer's "h" key: rotate by pi/4, then scale x by 0.5 and y by 0.75 (composeWarp in
// app/keys.cpp). As a product, the matrix applied first stands on the right.
static void vorn(Mat3& w) {
  Mat3 s, r;
  s.scale(0.5, 0.75);
  r.rotate(kEighthTurn);
  w.mul(s, r);
}

struct NamedWarp {
  const char* name;
  void (*make)(Mat3&);
  const char* what;
};

static const NamedWarp kWarps[] = {
    {"vorn", vorn, "the viewer's warp: rotate by 45 degrees, then scale by 0.5 and 0.75"},
    {"identity", identity, "no change"},
    {"rotate45", rotate45, "rotate by 45 degrees counter-clockwise"},
    {"rotate90", rotate90, "rotate by 90 degrees counter-clockwise"},
    {"rotate180", rotate180, "rotate by 180 degrees, a half turn"},
    {"rotate270", rotate270, "rotate by 90 degrees clockwise"},
    {"shear", shear, "slant: x + 0.5 y"},
    {"flip", flip, "mirror left to right"},
};

static void usage(FILE* out) {
  fprintf(out,
          "usage: warp-bmp IN.bmp OUT.bmp [WARP]\n"
          "Warps a 24-bit BMP picture about its centre and writes the result as a 24-bit BMP.\n"
          "WARP is a name or nine numbers, a 3 x 3 matrix row by row, acting on (x, y, 1)\n"
          "in pixels from the picture's centre, y up. The names:\n");
  for (const NamedWarp& w : kWarps) fprintf(out, "  %-10s %s\n", w.name, w.what);
  fprintf(out, "The default is vorn.\n");
}

// Reads the nine numbers of argv[0..8] into w, row by row; false when one is not a number.
static bool parseMatrix(char** argv, Mat3& w) {
  for (int k = 0; k < 9; k++) {
    char* end = nullptr;
    errno = 0;
    const double v = strtod(argv[k], &end);
    if (end == argv[k] || *end != '\0' || errno == ERANGE || !std::isfinite(v)) {
      fprintf(stderr, "warp-bmp: '%s' is not a finite number\n", argv[k]);
      return false;
    }
    w.m[k % 3][k / 3] = v;  // m[column][row]
  }
  return true;
}

// The inverse of w, through Matrx::invert; false when w has none.
static bool inverse(const Mat3& w, Mat3& out) {
  Matrx m;
  w.toMatrx(m);
  if (!m.invert()) return false;
  m.toMat3(out);
  return true;
}

static const char* bmpError(int code) {
  switch (code) {
    case kBmpCannotOpen:
      return "cannot be opened or read";
    case kBmpCompressed:
      return "is compressed (only uncompressed pictures are read)";
    case kBmpNot24Bit:
      return "is not 24 bits per pixel";
    case kBmpUnsupported:
      return "is too large or malformed";
    default:
      return "failed";
  }
}

// out (width x height RGBA) = in pulled back through inv: every output pixel takes the input
// pixel that inv carries its centre into, or opaque black.
static void warpPixels(const unsigned char* in, unsigned char* out, int width, int height, const Mat3& inv) {
  const double cx = 0.5 * width;
  const double cy = 0.5 * height;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      Vec3 p;
      p.row[0] = x + 0.5 - cx;
      p.row[1] = y + 0.5 - cy;
      p.row[2] = 1.0;
      p.mul(inv, p);
      unsigned char* dst = out + (static_cast<size_t>(y) * width + x) * 4;
      dst[0] = dst[1] = dst[2] = 0;
      dst[3] = 255;
      if (p.row[2] == 0.0) continue;  // a point at infinity
      const double sx = std::floor(p.row[0] / p.row[2] + cx);
      const double sy = std::floor(p.row[1] / p.row[2] + cy);
      if (!(sx >= 0.0 && sx < width && sy >= 0.0 && sy < height)) continue;  // NaN too
      const unsigned char* src = in + (static_cast<size_t>(sy) * width + static_cast<size_t>(sx)) * 4;
      memcpy(dst, src, 4);
    }
}

int main(int argc, char** argv) {
  if (argc == 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
    usage(stdout);
    return 0;
  }
  if (argc != 3 && argc != 4 && argc != 12) {
    usage(stderr);
    return 2;
  }

  Mat3 warp;
  if (argc == 12) {
    if (!parseMatrix(argv + 3, warp)) return 2;
  } else {
    const char* name = argc == 4 ? argv[3] : "vorn";
    const NamedWarp* found = nullptr;
    for (const NamedWarp& w : kWarps)
      if (strcmp(w.name, name) == 0) found = &w;
    if (found == nullptr) {
      fprintf(stderr, "warp-bmp: unknown warp '%s'\n", name);
      usage(stderr);
      return 2;
    }
    found->make(warp);
  }
  Mat3 inv;
  if (!inverse(warp, inv)) {
    fprintf(stderr, "warp-bmp: the matrix is singular: it has no inverse to pull pixels back through\n");
    return 2;
  }

  unsigned char* in = nullptr;
  int width = 0;
  int height = 0;
  const int read = readBMP(argv[1], &in, &width, &height);
  if (read != kBmpOk) {
    fprintf(stderr, "warp-bmp: %s %s\n", argv[1], bmpError(read));
    return 1;
  }
  // readBMP guarantees width * height * 4 fits an int; a zero-sized picture still gets a byte.
  unsigned char* out = static_cast<unsigned char*>(malloc(static_cast<size_t>(width) * height * 4 + 1));
  if (out == nullptr) {
    fprintf(stderr, "warp-bmp: no memory for a %d x %d picture\n", width, height);
    free(in);
    return 1;
  }
  warpPixels(in, out, width, height, inv);
  const int written = writeBMP(argv[2], out, width, height);
  free(in);
  free(out);
  if (written != kBmpOk) {
    fprintf(stderr, "warp-bmp: %s cannot be written\n", argv[2]);
    return 1;
  }
  return 0;
}
