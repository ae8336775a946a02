// Uses the installed package through the consumer's shared library, then itself with the
// headers' bare names: reads back the picture the library wrote.
#include <cstdio>
#include <cstdlib>

#include "bmp.h"
#include "plugin.h"
#include "vornvecmat.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  char text[128];
  if (!pluginRoundTrip(argv[1], text, sizeof text)) {
    fprintf(stderr, "the plug-in's BMP round trip failed\n");
    return 1;
  }
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  if (readBMP(argv[1], &pixels, &width, &height) != kBmpOk) {
    fprintf(stderr, "readBMP failed\n");
    return 1;
  }
  Vec2 v;
  v.row[0] = 3.0;
  v.row[1] = 4.0;
  Vec2 unit;
  const double length = unit.normalize(v);
  printf("%s | %dx%d %d %g\n", text, width, height, pixels[1], length);
  free(pixels);
  return 0;
}
