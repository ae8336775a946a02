// vorn-pattern [--] FILE.bmp: writes the demo picture that scripts/run shows when its run
// folder has no image.bmp. It is 512 x 512, so it fills the whole mesh, and made for
// watching a warp: a colour gradient, white grid lines every 64 pixels, a black circle
// that the warp's unequal scaling turns into an ellipse, and a different colour in each
// corner (red bottom-left, green bottom-right, yellow top-left, blue top-right), outlined
// in black, that shows the rotation.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "arguments.h"
#include "bmp.h"

static const int kSize = 512;
static const int kGrid = 64;
static const int kCorner = 52;

struct Colour {
  int r, g, b;
};

static Colour colourAt(int x, int y) {
  if (x % kGrid < 2 || y % kGrid < 2) return {255, 255, 255};
  if (std::fabs(std::hypot(x + 0.5 - 0.5 * kSize, y + 0.5 - 0.5 * kSize) - 160) < 2.5) return {0, 0, 0};
  // The mesh shows the texture up to 0.99 of its width and height, so the top and right
  // corner squares sit that far in, to stay whole on screen.
  const int far = kSize - 6 - kCorner;
  const int cx = x < kCorner ? x : (x >= far && x < far + kCorner ? x - far : -1);
  const int cy = y < kCorner ? y : (y >= far && y < far + kCorner ? y - far : -1);
  if (cx >= 0 && cy >= 0) {
    if (cx < 3 || cy < 3 || cx >= kCorner - 3 || cy >= kCorner - 3) return {0, 0, 0};
    if (x < kCorner && y < kCorner) return {255, 0, 0};
    if (y < kCorner) return {0, 200, 0};
    if (x < kCorner) return {255, 230, 0};
    return {0, 0, 255};
  }
  // Red grows to the right, green upwards, blue towards the bottom-left.
  return {x / 2, y / 2, 255 - (x + y) / 4};
}

static void usage(FILE* out) {
  fprintf(out,
          "usage: vorn-pattern [--] FILE.bmp\n"
          "Writes the viewer's 512 x 512 demo picture as a 24-bit BMP: a colour gradient, a\n"
          "grid every 64 pixels, a circle and a different colour in each corner.\n"
          "Options: -h, --help this text; --version the version; -- ends the options.\n");
}

int main(int argc, char** argv) {
  const char* file = nullptr;
  for (int i = 1, options = 1; i < argc; i++) {
    if (options && strcmp(argv[i], "--") == 0) {
      options = 0;
    } else if (options && (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0)) {
      usage(stdout);
      return 0;
    } else if (options && strcmp(argv[i], "--version") == 0) {
      return printVersion("vorn-pattern");
    } else if (options && argv[i][0] == '-' && argv[i][1] != '\0') {
      return argumentError("vorn-pattern", "unknown option", argv[i]);
    } else if (file != nullptr) {
      return argumentError("vorn-pattern", "unexpected argument after FILE.bmp:", argv[i]);
    } else {
      file = argv[i];
    }
  }
  if (file == nullptr) return argumentError("vorn-pattern", "no FILE.bmp: give the file to write", nullptr);
  unsigned char* rgba = static_cast<unsigned char*>(malloc(static_cast<size_t>(kSize) * kSize * 4));
  if (rgba == nullptr) {
    fprintf(stderr, "vorn-pattern: out of memory\n");
    return 1;
  }
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kSize; x++) {
      const Colour c = colourAt(x, y);
      unsigned char* p = rgba + (static_cast<size_t>(y) * kSize + x) * 4;
      p[0] = static_cast<unsigned char>(c.r);
      p[1] = static_cast<unsigned char>(c.g);
      p[2] = static_cast<unsigned char>(c.b);
      p[3] = 255;
    }
  const int result = writeBMP(file, rgba, kSize, kSize);
  free(rgba);
  if (result != kBmpOk) {
    fprintf(stderr, "vorn-pattern: cannot write %s\n", file);
    return 1;
  }
  return 0;
}
