// Writes the picture the viewer's screenshot for the README shows: a checkerboard whose
// colours run from corner to corner, so a warp's rotation, scaling and direction are plain.
//   demo_picture OUT.bmp
#include <cstdio>
#include <vector>

#include "bmp.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: demo_picture OUT.bmp\n");
    return 2;
  }
  const int size = 256;
  const int square = 32;
  std::vector<unsigned char> pixels(size_t{size} * size * 4);
  auto at = [&](int x, int y) { return &pixels[(static_cast<size_t>(y) * size + x) * 4]; };
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      unsigned char* p = at(x, y);
      const bool light = ((x / square) + (y / square)) % 2 == 0;
      const int shade = light ? 255 : 150;
      p[0] = static_cast<unsigned char>(shade * x / (size - 1));               // red grows to the right
      p[1] = static_cast<unsigned char>(shade * y / (size - 1));               // green grows upwards
      p[2] = static_cast<unsigned char>(shade * (size - 1 - x) / (size - 1));  // blue to the left
      p[3] = 255;
    }
  // The bottom-left square white, so the picture's orientation shows after any warp.
  for (int y = 0; y < square; y++)
    for (int x = 0; x < square; x++)
      for (int c = 0; c < 3; c++) at(x, y)[c] = 255;
  if (writeBMP(argv[1], pixels.data(), size, size) != kBmpOk) {
    fprintf(stderr, "demo_picture: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
