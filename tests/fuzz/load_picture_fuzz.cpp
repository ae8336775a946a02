// Fuzz target: loadPicture on any bytes, every format the loader reads. A failure must
// touch nothing and give one bounded line of reason; a success a picture within the
// limits, opaque everywhere.
#include <stb/stb_image.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bmp_fuzz_support.h"
#include "fuzz_support.h"
#include "picture.h"

namespace {

// As in the BMP targets, a picture of more than kFuzzPixels is not decoded while fuzzing:
// it takes the time (and memory beyond the fuzzer's limits) without reaching new code.
// The sizes come from a BMP's header (the loader decodes run-length encoded ones itself)
// and from stb_image's size query; what neither can size is refused before any large
// allocation.
bool tooLargeToFuzz(const uint8_t* data, size_t size) {
  long long w = 0, h = 0;
  if (size >= 26 && data[0] == 'B' && data[1] == 'M') {
    const bool os2 = le32(data + 14) == 12;
    w = os2 ? data[18] | data[19] << 8 : static_cast<int32_t>(le32(data + 18));
    h = os2 ? data[20] | data[21] << 8 : static_cast<int32_t>(le32(data + 22));
  }
  int sw = 0, sh = 0, channels = 0;
  if (size <= INT_MAX && stbi_info_from_memory(data, static_cast<int>(size), &sw, &sh, &channels) != 0) {
    w = w > sw ? w : sw;
    h = h > sh ? h : sh;
  }
  return std::llabs(w) * std::llabs(h) > kFuzzPixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (tooLargeToFuzz(data, size)) return 0;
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
  FUZZ_CHECK(width >= 1 && height >= 1 && static_cast<long long>(width) * height <= kFuzzPixels);
  const size_t count = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < count; i++) FUZZ_CHECK(pixels[i * 4 + 3] == 255);
  free(pixels);
  return 0;
}
