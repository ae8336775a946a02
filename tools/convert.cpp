// vorn-convert PICTURE OUT: any picture in, a PNG, JPEG, BMP or TGA out, the format chosen
// by OUT's extension. scripts/run turns the picture it is given into the viewer's image.bmp
// (an uncompressed 24-bit BMP, the kind the viewer and the library read) with it. PICTURE
// itself is only read.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "arguments.h"
#include "picture.h"
#include "standard_streams.h"

// Converts one picture file into another, with a dash standing for standard input or output. The
// command line is judged completely first, so a wrong argument ends with status 2 before any
// picture data is read. The pixels are then loaded, as RGBA or RGB depending on the output format,
// and saved in that format. The loader and the saver both work on named files, so the standard
// streams pass through temporary files, which main removes once they have been used. From the load
// on, each failure gives status 1.
static void usage(FILE* out) {
  fprintf(out,
          "usage: vorn-convert [--quality Q] [--format NAME] [--] PICTURE OUT\n"
          "Reads PICTURE (PNG, JPEG, GIF, TGA, binary PNM, or a BMP of any common kind) and\n"
          "writes it as OUT, in the format OUT's extension names:\n"
          "  .png         RGBA where PICTURE has transparency, RGB otherwise\n"
          "  .jpg, .jpeg  JPEG at quality Q (1 to 100, default %d); transparent parts become white\n"
          "  .bmp         uncompressed 24 bits, as the viewer reads; transparent parts become white\n"
          "  .tga         run-length encoded, RGBA or RGB as for .png\n"
          "An OUT that exists is replaced only once the new one is completely written.\n"
          "PICTURE '-' reads standard input, OUT '-' writes standard output (as bmp unless\n"
          "--format NAME, one of png, jpg, bmp, tga, says otherwise; --format also overrides\n"
          "OUT's extension).\n"
          "Options: --quality Q the JPEG quality; --format NAME the output's format; -h, --help\n"
          "this text; --version the version; -- ends the options.\n"
          "Exit status: 0 done, 1 PICTURE cannot be read or OUT written, 2 wrong arguments.\n",
          kPictureQuality);
  if (!pictureFormatSupported("x.png"))
    fprintf(out, "This build reads BMP and PNM and writes BMP only: it has no stb_image.\n");
}

// Reads a whole number in [1, 100].
static bool parseQuality(const char* text, int* quality) {
  // strtol stops at the first character that is not a digit: "85x" leaves end at the x and is
  // refused, and an empty text leaves end at text. A number too large for a long comes back as
  // LONG_MAX and fails the test against 100.
  char* end = nullptr;
  const long q = strtol(text, &end, 10);
  if (end == text || *end != '\0' || q < 1 || q > 100) return false;
  *quality = static_cast<int>(q);
  return true;
}

int main(int argc, char** argv) {
  const char* files[2] = {nullptr, nullptr};
  int count = 0;
  int quality = kPictureQuality;
  const char* format = nullptr;  // --format; by OUT's extension when null
  bool options = true;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    // Only the first "--" ends the options; a second one, or a name such as "-a.png" after it,
    // counts as a file.
    if (options && strcmp(a, "--") == 0) {
      options = false;
    } else if (options && (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0)) {
      usage(stdout);
      return 0;
    } else if (options && strcmp(a, "--version") == 0) {
      return printVersion("vorn-convert");
    } else if (options && strcmp(a, "--quality") == 0) {
      if (i + 1 == argc)
        return argumentError("vorn-convert", "--quality needs a number from 1 to 100", nullptr);
      // The increment consumes the value, so argv[i] in the message below is already the refused
      // text.
      if (!parseQuality(argv[++i], &quality))
        return argumentError("vorn-convert", "--quality takes a whole number from 1 to 100, not", argv[i]);
    } else if (options && strcmp(a, "--format") == 0) {
      if (i + 1 == argc)
        return argumentError("vorn-convert", "--format needs a name: png, jpg, bmp or tga", nullptr);
      format = argv[++i];
      if (!pictureFormatNamed(format))
        return argumentError("vorn-convert", "--format takes png, jpg, jpeg, bmp or tga, not", format);
    } else if (options && a[0] == '-' && a[1] != '\0') {
      return argumentError("vorn-convert", "unknown option", a);
    } else if (count == 2) {
      return argumentError("vorn-convert", "unexpected argument after OUT:", a);
    } else {
      files[count++] = a;
    }
  }
  if (count == 0) return argumentError("vorn-convert", "no PICTURE: give PICTURE and OUT", nullptr);
  if (count == 1) return argumentError("vorn-convert", "no OUT: give it after PICTURE", nullptr);
  const bool toStandardOutput = strcmp(files[1], "-") == 0;
  // With format set here, the extension check below is skipped and the search for a dot in OUT
  // never sees "-".
  if (toStandardOutput && format == nullptr) format = "bmp";
  // Before anything is read, so a wrong name costs nothing.
  if (format == nullptr && !pictureFormatSupported(files[1])) {
    // The precision in the format cuts the name at 4000 bytes, which leaves room for the words
    // around it.
    char what[4200];
    snprintf(what, sizeof what, "OUT '%.4000s': a picture's name ends in %s", files[1],
             pictureFormatsWritten());
    return argumentError("vorn-convert", what, nullptr);
  }
  if (toStandardOutput && isatty(STDOUT_FILENO))
    return argumentError("vorn-convert",
                         "OUT '-': standard output is a terminal; send it to a file or a pipe", nullptr);

  // PNG and TGA keep the transparency; JPEG and BMP show it over white, as a page does.
  const char* dot = format != nullptr ? format : strrchr(files[1], '.') + 1;
  const bool keepsAlpha = strcasecmp(dot, "png") == 0 || strcasecmp(dot, "tga") == 0;
  char in[4096];
  const bool fromStandardInput = strcmp(files[0], "-") == 0;
  if (fromStandardInput && !spoolStandardInput("vorn-convert", in, sizeof in)) return 1;
  const char* inName = fromStandardInput ? "standard input" : files[0];
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  char reason[256];
  const char* from = fromStandardInput ? in : files[0];
  const int read = keepsAlpha ? loadPictureRgba(from, &pixels, &width, &height, reason, sizeof reason)
                              : loadPicture(from, &pixels, &width, &height, reason, sizeof reason);
  // Removed before the result is looked at, so a failed load leaves no temporary file either.
  // Messages use inName because this file's name would mean nothing to the user.
  if (fromStandardInput) remove(in);
  if (read != kPictureOk) {
    fprintf(stderr, "vorn-convert: %s %s\n", inName, reason);
    return 1;
  }
  char out[4096];
  if (toStandardOutput) {
    // The longest format name, jpeg, needs six bytes with its dot and terminator.
    char suffix[8];
    snprintf(suffix, sizeof suffix, ".%s", format);
    if (!makeTemporary("vorn-convert", suffix, out, sizeof out)) {
      free(pixels);
      return 1;
    }
  }
  const int written = savePictureAs(toStandardOutput ? out : files[1], format, pixels, width, height, quality,
                                    reason, sizeof reason);
  free(pixels);
  bool ok = written == kPictureOk;
  if (!ok) fprintf(stderr, "vorn-convert: %s %s\n", toStandardOutput ? out : files[1], reason);
  if (toStandardOutput) {
    // A failed save skips the copy, so no partial picture reaches standard output; the temporary
    // file is removed in either case.
    ok = ok && copyToStandardOutput("vorn-convert", out);
    remove(out);
  }
  return ok ? 0 : 1;
}
