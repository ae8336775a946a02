// vorn-convert PICTURE OUT.bmp: any picture in, an uncompressed 24-bit BMP out, the kind
// the viewer and the library read. scripts/run turns the picture it is given into the
// viewer's image.bmp with it. PICTURE itself is only read.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "arguments.h"
#include "bmp.h"
#include "picture.h"

static void usage(FILE* out) {
  fprintf(out,
          "usage: vorn-convert [--] PICTURE OUT.bmp\n"
          "Reads PICTURE (PNG, JPEG, GIF, TGA, binary PNM, or a BMP of any common kind) and\n"
          "writes it as an uncompressed 24-bit BMP. Transparent parts become white.\n"
          "An OUT.bmp that exists is replaced only once the new one is completely written.\n"
          "Options: -h, --help this text; --version the version; -- ends the options.\n"
          "Exit status: 0 done, 1 PICTURE cannot be read or OUT.bmp written, 2 wrong arguments.\n");
}

int main(int argc, char** argv) {
  const char* files[2] = {nullptr, nullptr};
  int count = 0;
  bool options = true;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (options && strcmp(a, "--") == 0) {
      options = false;
    } else if (options && (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0)) {
      usage(stdout);
      return 0;
    } else if (options && strcmp(a, "--version") == 0) {
      return printVersion("vorn-convert");
    } else if (options && a[0] == '-' && a[1] != '\0') {
      return argumentError("vorn-convert", "unknown option", a);
    } else if (count == 2) {
      return argumentError("vorn-convert", "unexpected argument after OUT.bmp:", a);
    } else {
      files[count++] = a;
    }
  }
  if (count == 0) return argumentError("vorn-convert", "no PICTURE: give PICTURE and OUT.bmp", nullptr);
  if (count == 1) return argumentError("vorn-convert", "no OUT.bmp: give it after PICTURE", nullptr);

  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  char reason[256];
  if (loadPicture(files[0], &pixels, &width, &height, reason, sizeof reason) != kPictureOk) {
    fprintf(stderr, "vorn-convert: %s %s\n", files[0], reason);
    return 1;
  }
  const int written = writeBMP(files[1], pixels, width, height);
  free(pixels);
  if (written != kBmpOk) {
    fprintf(stderr, "vorn-convert: %s cannot be written\n", files[1]);
    return 1;
  }
  return 0;
}
