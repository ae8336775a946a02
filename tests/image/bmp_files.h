// Building BMP files byte by byte, independently of the writer, and reading them back
// through the readers into plain vectors.
#ifndef VORN_TESTS_BMP_FILES_H
#define VORN_TESTS_BMP_FILES_H

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bmp.h"

using Bytes = std::vector<unsigned char>;

// What a file built by bmpBytes() says and holds. The defaults are what writeBMP writes.
struct BmpLayout {
  int width = 1;
  int height = 1;  // below 0: rows stored top row first
  int bitsPerPixel = 24;
  uint32_t compression = 0;
  uint32_t infoSize = 40;
  uint32_t offsetField = 54;  // bytes 10-13
  size_t rowsAt = 54;         // where the rows really start; junk fills the gap
  unsigned char padByte = 0;
};

inline void put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = v & 0xff;
  b[at + 1] = (v >> 8) & 0xff;
}
inline void put32(Bytes& b, size_t at, uint32_t v) {
  put16(b, at, v & 0xffff);
  put16(b, at + 2, v >> 16);
}

inline int padOf(long long width) { return static_cast<int>((4 - width * 3 % 4) % 4); }
inline long long strideOf(long long width) { return width * 3 + padOf(width); }

// The colour of the test picture's pixel (x, y), y = 0 at the bottom: every channel
// differs from its neighbours, so a swapped channel, row or column shows.
struct Rgb {
  unsigned char r, g, b;
};
inline Rgb colourAt(int x, int y) {
  return {static_cast<unsigned char>(x * 53 + y * 17 + 1), static_cast<unsigned char>((x * 29) ^ (y * 71)),
          static_cast<unsigned char>(x + y * 131 + 7)};
}

// The header and the gap up to layout.rowsAt, without pixel rows.
inline Bytes bmpHeader(const BmpLayout& s) {
  const long long rows = s.height < 0 ? -static_cast<long long>(s.height) : s.height;
  // Cut to 32 bits for the huge sizes of the limit tests, as the field would be.
  const uint32_t dataBytes = static_cast<uint32_t>(static_cast<unsigned long long>(rows) * strideOf(s.width));
  Bytes b(s.rowsAt, 0xa5);
  b[0] = 'B';
  b[1] = 'M';
  put32(b, 2, static_cast<uint32_t>(s.rowsAt + dataBytes));
  put32(b, 6, 0);
  put32(b, 10, s.offsetField);
  put32(b, 14, s.infoSize);
  put32(b, 18, static_cast<uint32_t>(s.width));
  put32(b, 22, static_cast<uint32_t>(s.height));
  put16(b, 26, 1);
  put16(b, 28, s.bitsPerPixel);
  put32(b, 30, s.compression);
  put32(b, 34, dataBytes);
  put32(b, 38, 1);
  put32(b, 42, 1);
  put32(b, 46, 0);
  put32(b, 50, 0);
  return b;
}

// A whole file of the test picture (colourAt) in the layout `s` describes.
inline Bytes bmpBytes(const BmpLayout& s) {
  Bytes b = bmpHeader(s);
  const int rows = s.height < 0 ? -s.height : s.height;
  for (int i = 0; i < rows; i++) {
    const int y = s.height < 0 ? rows - 1 - i : i;
    for (int x = 0; x < s.width; x++) {
      const Rgb c = colourAt(x, y);
      b.insert(b.end(), {c.b, c.g, c.r});
    }
    b.insert(b.end(), padOf(s.width), s.padByte);
  }
  return b;
}

// The RGBA buffer of the test picture, bottom row first.
inline Bytes rgbaPicture(int width, int height) {
  Bytes p;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      const Rgb c = colourAt(x, y);
      p.insert(p.end(), {c.r, c.g, c.b, 255});
    }
  return p;
}

// A file name in the test's temporary folder, unique to this process, removed again when
// the object goes.
struct TempFile {
  std::string path;
  explicit TempFile(const std::string& name)
      : path(std::string(P_tmpdir) + "/vorn_bmp_" + std::to_string(getpid()) + "_" + name) {
    remove(path.c_str());
  }
  ~TempFile() { remove(path.c_str()); }
  const char* c_str() const { return path.c_str(); }
};

inline void writeFile(const std::string& path, const Bytes& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) abort();
  if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) abort();
  if (fclose(f) != 0) abort();
}

inline Bytes readFile(const std::string& path) {
  Bytes bytes;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  unsigned char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  fclose(f);
  return bytes;
}

// What a reader gave back. `untouched` tells whether the out-parameters kept their
// values, as every failure must leave them.
struct Read {
  int code = 0;
  int width = 0;
  int height = 0;
  Bytes pixels;
  bool untouched = false;
  bool gotBuffer = false;  // success handed over a pointer (also for an empty picture)
};

inline Read readWith(bool pow2, const std::string& path) {
  static unsigned char sentinel;
  unsigned char* buffer = &sentinel;
  Read r;
  r.width = -77;
  r.height = -88;
  r.code = pow2 ? readBMPPow2(path.c_str(), &buffer, &r.width, &r.height)
                : readBMP(path.c_str(), &buffer, &r.width, &r.height);
  r.untouched = buffer == &sentinel && r.width == -77 && r.height == -88;
  r.gotBuffer = r.code == kBmpOk && buffer != nullptr && buffer != &sentinel;
  if (r.gotBuffer) {
    r.pixels.assign(buffer, buffer + static_cast<size_t>(r.width) * r.height * 4);
    free(buffer);
  }
  return r;
}

#endif  // VORN_TESTS_BMP_FILES_H
