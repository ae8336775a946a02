// Fuzz target: readBMP on any bytes. Checks the result code against the header fields,
// that failures touch nothing, and every pixel of a success against a plain decoding.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bmp.h"
#include "fuzz_support.h"

namespace {

// The input byte at `at`, or 0 past its end (a short file reads as if padded with zeros).
uint8_t byteAt(const uint8_t* data, size_t size, unsigned long long at) { return at < size ? data[at] : 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (tooLargeToFuzz(data, size, false)) return 0;
  unsigned char sentinel = 0;
  unsigned char* buffer = &sentinel;
  int width = -7, height = -9;
  const int code = readBMP(inputFile(data, size), &buffer, &width, &height);
  FUZZ_CHECK(code == expectedCode(data, size, false));
  if (code != kBmpOk) {
    FUZZ_CHECK(buffer == &sentinel && width == -7 && height == -9);
    return 0;
  }
  long long fileWidth, rows;
  FUZZ_CHECK(declaredSize(data, size, &fileWidth, &rows));
  FUZZ_CHECK(width == fileWidth && height == rows);
  FUZZ_CHECK(buffer != nullptr);

  const bool topDown = static_cast<int32_t>(le32(data + 22)) < 0;
  const uint32_t offsetField = le32(data + 10);
  const unsigned long long rowsAt = offsetField >= 54 ? offsetField : 54;
  const unsigned long long stride = (width * 3ULL + 3) / 4 * 4;
  // An empty picture may still be 2^31 - 1 pixels wide or high.
  const std::vector<unsigned char> blackRow = opaqueBlackRow(height > 0 ? width : 0);
  for (int y = 0; width > 0 && y < height; y++) {
    const unsigned char* out = buffer + static_cast<size_t>(y) * width * 4;
    const unsigned long long row = rowsAt + (topDown ? height - 1 - y : y) * stride;
    if (row >= size) {  // most rows of a huge declared picture: quicker in one comparison
      FUZZ_CHECK(memcmp(out, blackRow.data(), blackRow.size()) == 0);
      continue;
    }
    for (int x = 0; x < width; x++) {
      const unsigned char* p = out + x * 4;
      const unsigned long long at = row + x * 3ULL;
      FUZZ_CHECK(p[0] == byteAt(data, size, at + 2));
      FUZZ_CHECK(p[1] == byteAt(data, size, at + 1));
      FUZZ_CHECK(p[2] == byteAt(data, size, at));
      FUZZ_CHECK(p[3] == 255);
    }
  }
  free(buffer);
  return 0;
}
