// Fuzz target: writeBMP then readBMP. The first two input bytes give the width and height
// (0 to 64 each), the rest the RGBA pixels (repeated as needed). The file must have the
// documented size, and reading it must give the buffer back with every alpha 255.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bmp.h"
#include "bmp_fuzz_support.h"

namespace {

// `bytes` bytes of p[0, n) repeated; zeros when n is 0. What is done is copied on, so
// the copies double in length.
FUZZ_NO_COVERAGE std::vector<unsigned char> repeated(const uint8_t* p, size_t n, size_t bytes) {
  std::vector<unsigned char> out(bytes, 0);
  if (n == 0 || bytes == 0) return out;
  size_t done = std::min(n, bytes);
  memcpy(out.data(), p, done);
  while (done < bytes) {
    const size_t more = std::min(done / n * n, bytes - done);  // whole repeats, so the pattern stays
    memcpy(&out[done], out.data(), more);
    done += more;
  }
  return out;
}

FUZZ_NO_COVERAGE void makeOpaque(std::vector<unsigned char>& rgba) {
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int width = data[0] % 65;
  const int height = data[1] % 65;
  const size_t bytes = static_cast<size_t>(width) * height * 4;
  std::vector<unsigned char> pixels = repeated(data + 2, size - 2, bytes);

  const char* path = memoryFile(1).path;
  FUZZ_CHECK(writeBMP(path, pixels.data(), width, height) == kBmpOk);
  FUZZ_CHECK(memoryFileSize(1) == 54 + height * ((width * 3 + 3) / 4 * 4));

  unsigned char* back = nullptr;
  int w = 0, h = 0;
  FUZZ_CHECK(readBMP(path, &back, &w, &h) == kBmpOk);
  FUZZ_CHECK(w == width && h == height);
  makeOpaque(pixels);
  FUZZ_CHECK(bytes == 0 || memcmp(back, pixels.data(), bytes) == 0);
  free(back);
  return 0;
}
