// Fuzz target: loadPicture on any bytes, every format the loader reads. A failure must
// touch nothing and give one bounded line of reason; a success a picture within the
// limits, opaque everywhere.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned char sentinel = 0;
  unsigned char* pixels = &sentinel;
  int width = -7, height = -9;
  char reason[64];
  memset(reason, 'x', sizeof reason);
  const int code = loadPicture(inputFile(data, size), &pixels, &width, &height, reason, sizeof reason - 8);
  if (code != kPictureOk) {
    FUZZ_CHECK(code >= kPictureCannotOpen && code <= kPictureNoMemory);
    FUZZ_CHECK(pixels == &sentinel && width == -7 && height == -9);
    FUZZ_CHECK(reason[0] != '\0' && strlen(reason) < sizeof reason - 8 && strchr(reason, '\n') == nullptr);
    FUZZ_CHECK(reason[sizeof reason - 8] == 'x');
    return 0;
  }
  FUZZ_CHECK(pixels != nullptr && pixels != &sentinel);
  FUZZ_CHECK(width >= 1 && height >= 1 && static_cast<long long>(width) * height <= kPictureMaxPixels);
  const size_t count = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < count; i++) FUZZ_CHECK(pixels[i * 4 + 3] == 255);
  free(pixels);
  return 0;
}
