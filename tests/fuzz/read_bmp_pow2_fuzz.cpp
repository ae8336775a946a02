// Fuzz target: readBMPPow2 on any bytes, against readBMP on the same file. Both must give
// the result the header fields call for (readBMPPow2 refuses with -4 what only its larger
// buffer makes too large), and a success must hold readBMP's picture in its lower-left
// corner and opaque black everywhere else.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bmp.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (tooLargeToFuzz(data, size, true)) return 0;
  const char* path = inputFile(data, size);
  unsigned char sentinel = 0;
  unsigned char* buffer = &sentinel;
  int width = -7, height = -9;
  const int code = readBMPPow2(path, &buffer, &width, &height);
  unsigned char* plain = nullptr;
  int plainWidth = 0, plainHeight = 0;
  const int plainCode = readBMP(path, &plain, &plainWidth, &plainHeight);
  FUZZ_CHECK(code == expectedCode(data, size, true));
  FUZZ_CHECK(plainCode == expectedCode(data, size, false));
  if (code != kBmpOk) {
    FUZZ_CHECK(buffer == &sentinel && width == -7 && height == -9);
    if (plainCode == kBmpOk) free(plain);
    return 0;
  }
  FUZZ_CHECK(plainCode == kBmpOk);
  FUZZ_CHECK(width == nextPow2(plainWidth) && height == nextPow2(plainHeight));
  const std::vector<unsigned char> blackRow = opaqueBlackRow(width);
  for (int y = 0; y < height; y++) {
    const unsigned char* out = buffer + static_cast<size_t>(y) * width * 4;
    const size_t pictureBytes = y < plainHeight ? static_cast<size_t>(plainWidth) * 4 : 0;
    FUZZ_CHECK(memcmp(out, plain + static_cast<size_t>(y) * pictureBytes, pictureBytes) == 0);
    FUZZ_CHECK(memcmp(out + pictureBytes, blackRow.data(), blackRow.size() - pictureBytes) == 0);
  }
  free(buffer);
  free(plain);
  return 0;
}
