// Fuzz target: writeBMP then readBMP. The first two input bytes give the width and height
// (0 to 64 each), the rest the RGBA pixels (repeated as needed). The file must have the
// documented size, and reading it must give the buffer back with every alpha 255.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bmp.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int width = data[0] % 65;
  const int height = data[1] % 65;
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = size > 2 ? data[2 + i % (size - 2)] : 0;

  const char* path = memoryFile(1);
  FUZZ_CHECK(writeBMP(path, pixels.data(), width, height) == kBmpOk);
  FILE* f = fopen(path, "rb");
  FUZZ_CHECK(f != nullptr);
  FUZZ_CHECK(fseek(f, 0, SEEK_END) == 0);
  const long fileSize = ftell(f);
  fclose(f);
  FUZZ_CHECK(fileSize == 54 + height * ((width * 3 + 3) / 4 * 4));

  unsigned char* back = nullptr;
  int w = 0, h = 0;
  FUZZ_CHECK(readBMP(path, &back, &w, &h) == kBmpOk);
  FUZZ_CHECK(w == width && h == height);
  for (size_t i = 0; i < pixels.size(); i++) FUZZ_CHECK(back[i] == (i % 4 == 3 ? 255 : pixels[i]));
  free(back);
  return 0;
}
