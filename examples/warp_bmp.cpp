// warp-bmp: warp a picture through a 3 x 3 matrix, without a display.
//
//   warp-bmp IN OUT.bmp [--filter NAME] [--edge NAME] [--border R,G,B] [--size WxH | --fit] [WARP]
//
// WARP is one of the names below (default "vorn", the viewer's warp) or nine numbers, the
// matrix row by row. The warp acts on homogeneous pixel coordinates (x, y, 1) whose origin is
// the centre of the picture, x to the right and y up, one unit per pixel; so a rotation
// turns the picture about its centre and a last column (tx, ty, 1) shifts it by whole pixels.
//
// The resampling is the library's warpPicture (image/warp.h): for every output pixel it asks
// where the pixel came from, the inverse warp applied to the pixel's centre, and filters the
// input there. The output canvas is centred on the origin too: the input's size, --size, or
// with --fit the bounding box of the warped input (warpBounds), the warp then shifted so the
// box's centre is the canvas's. The canvas starts in the border colour, which is what a
// transparent edge leaves where nothing maps.
//
// The input is read with loadPicture (tools/picture.h: PNG, JPEG, ... and every common BMP)
// when the project was built with it, else with readBMP; the output is a 24-bit BMP.
//
// Exit status: 0 done, 1 a file could not be read or written, 2 wrong arguments.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bmp.h"
#include "vornvecmat.h"
#include "warp.h"
#ifdef VORN_HAVE_PICTURE
#include "picture.h"
#endif

static const double kEighthTurn = 0.7853981633974483;  // the double nearest pi/4, as in the viewer

// ---- The named warps, each written with the library's Mat3 operations.

static void identity(Mat3& w) { w.identity(); }

static void rotate45(Mat3& w) { w.rotate(kEighthTurn); }

static void rotate90(Mat3& w) { w.rotate90(); }  // exact: no cos(pi/2) rounding

static void rotate180(Mat3& w) { w.rotate180(); }

static void rotate270(Mat3& w) { w.rotate270(); }

static void shear(Mat3& w) {
  w.identity();
  w.m[1][0] = 0.5;  // row 0, column 1: x' = x + 0.5 y
}

static void flip(Mat3& w) { w.scale(-1.0, 1.0); }  // mirror left to right

// The viewer's "h" key: rotate by pi/4, then scale x by 0.5 and y by 0.75 (composeWarp in
// app/keys.cpp). As a product, the matrix applied first stands on the right.
static void vorn(Mat3& w) {
  Mat3 s, r;
  s.scale(0.5, 0.75);
  r.rotate(kEighthTurn);
  w.mul(s, r);
}

struct NamedWarp {
  const char* name;
  void (*make)(Mat3&);
  const char* what;
};

static const NamedWarp kWarps[] = {
    {"vorn", vorn, "the viewer's warp: rotate by 45 degrees, then scale by 0.5 and 0.75"},
    {"identity", identity, "no change"},
    {"rotate45", rotate45, "rotate by 45 degrees counter-clockwise"},
    {"rotate90", rotate90, "rotate by 90 degrees counter-clockwise"},
    {"rotate180", rotate180, "rotate by 180 degrees, a half turn"},
    {"rotate270", rotate270, "rotate by 90 degrees clockwise"},
    {"shear", shear, "slant: x + 0.5 y"},
    {"flip", flip, "mirror left to right"},
};

// ---- The filter and edge names, in the order of their enums.

static const char* const kFilters[] = {"nearest", "bilinear", "bicubic", "lanczos", "antialias"};
static const char* const kEdges[] = {"constant", "replicate", "reflect", "wrap", "transparent"};

static void usage(FILE* out) {
  fprintf(out,
          "usage: warp-bmp IN OUT.bmp [--filter NAME] [--edge NAME] [--border R,G,B] [--size WxH | --fit] "
          "[WARP]\n"
          "Warps a picture about its centre and writes the result as a 24-bit BMP.\n"
#ifdef VORN_HAVE_PICTURE
          "IN is a PNG, JPEG, GIF, TGA, binary PNM or BMP picture of any common kind.\n"
#else
          "IN is an uncompressed 24-bit BMP picture.\n"
#endif
          "Options, anywhere on the line (-- ends them):\n"
          "  --filter NAME   how the input is sampled: nearest, bilinear, bicubic, lanczos or\n"
          "                  antialias (follows each pixel's footprint, for shrinking warps);\n"
          "                  default bilinear\n"
          "  --edge NAME     what the filter takes beyond the input's edge: constant (the border\n"
          "                  colour), replicate, reflect, wrap, or transparent (pixels that come\n"
          "                  from outside keep the canvas's colour); default constant\n"
          "  --border R,G,B  the border colour, which the canvas also starts in; each 0 to 255,\n"
          "                  default 0,0,0\n"
          "  --size WxH      an output canvas of W x H pixels, centred on the origin\n"
          "  --fit           an output canvas just large enough for the whole warped picture\n"
          "                  (default: the input's size)\n"
          "  -h, --help      this text\n"
          "WARP is a name or nine numbers, a 3 x 3 matrix row by row, acting on (x, y, 1)\n"
          "in pixels from the picture's centre, y up. The names:\n");
  for (const NamedWarp& w : kWarps) fprintf(out, "  %-10s %s\n", w.name, w.what);
  fprintf(out,
          "The default is vorn.\n"
          "Exit status: 0 done, 1 a file cannot be read or written, 2 wrong arguments.\n");
}

// ---- The command line.

struct Arguments {
  const char* files[2] = {nullptr, nullptr};
  const char* warp[9] = {};  // the WARP words after the two files
  int filesGiven = 0;
  int warpGiven = 0;
  WarpOptions options;
  int width = 0, height = 0;  // --size; 0 when not given
  bool fit = false;
};

// Reads a whole decimal int in [lo, hi] from text[0, length); false otherwise.
static bool parseInt(const char* text, size_t length, long lo, long hi, long* out) {
  if (length == 0 || length > 10) return false;
  long v = 0;
  for (size_t k = 0; k < length; k++) {
    if (text[k] < '0' || text[k] > '9') return false;
    v = v * 10 + (text[k] - '0');
  }
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

// "R,G,B", three whole numbers 0 to 255.
static bool parseBorder(const char* text, unsigned char border[4]) {
  for (int c = 0; c < 3; c++) {
    const char* end = c < 2 ? strchr(text, ',') : text + strlen(text);
    long v = 0;
    if (end == nullptr || !parseInt(text, static_cast<size_t>(end - text), 0, 255, &v)) return false;
    border[c] = static_cast<unsigned char>(v);
    text = end + 1;
  }
  border[3] = 255;
  return true;
}

// The largest canvas: its RGBA buffer must fit an int's count of bytes, as bmp.h's do.
static bool canvasFits(long width, long height) {
  return width >= 1 && height >= 1 && width <= INT_MAX / 4 / height;
}

// "WxH", two whole numbers of at least 1 whose canvas fits.
static bool parseSize(const char* text, int* width, int* height) {
  const char* x = strpbrk(text, "xX");
  long w = 0, h = 0;
  if (x == nullptr || !parseInt(text, static_cast<size_t>(x - text), 1, INT_MAX, &w) ||
      !parseInt(x + 1, strlen(x + 1), 1, INT_MAX, &h) || !canvasFits(w, h))
    return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

// The index of name in names[0, count), or -1.
static int lookUp(const char* name, const char* const* names, int count) {
  for (int k = 0; k < count; k++)
    if (strcmp(names[k], name) == 0) return k;
  return -1;
}

// True when a word that starts with '-' is a number (a matrix element such as -1 or -0.5).
static bool isNumber(const char* a) {
  char* end = nullptr;
  strtod(a, &end);
  return end != a && *end == '\0';
}

// Argument errors: a message, then the usage, both on standard error; exit status 2.
static int argumentError(const char* format, const char* what) {
  fprintf(stderr, "warp-bmp: ");
  fprintf(stderr, format, what);
  fprintf(stderr, "\n");
  usage(stderr);
  return 2;
}

// Fills args from argv. Returns -1 when the command line is good, else the exit status:
// 0 after the help, 2 after an argument error.
static int parseArguments(int argc, char** argv, Arguments* args) {
  // The help wins wherever it stands among the options.
  for (int i = 1; i < argc && strcmp(argv[i], "--") != 0; i++)
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
      usage(stdout);
      return 0;
    }
  bool options = true;
  for (int i = 1; i < argc; i++) {
    char* a = argv[i];
    if (options && strcmp(a, "--") == 0) {
      options = false;
      continue;
    }
    if (options && a[0] == '-' && a[1] == '-') {
      // --name VALUE or --name=VALUE
      const char* eq = strchr(a, '=');
      const size_t nameLength = eq != nullptr ? static_cast<size_t>(eq - a) : strlen(a);
      char name[16] = "";
      if (nameLength < sizeof name) memcpy(name, a, nameLength), name[nameLength] = '\0';
      if (strcmp(name, "--fit") == 0) {
        if (eq != nullptr) return argumentError("%s takes no value", "--fit");
        args->fit = true;
        continue;
      }
      const bool known = strcmp(name, "--filter") == 0 || strcmp(name, "--edge") == 0 ||
                         strcmp(name, "--border") == 0 || strcmp(name, "--size") == 0;
      if (!known) return argumentError("unknown option '%s'", a);
      const char* value = eq != nullptr ? eq + 1 : nullptr;
      if (value == nullptr) {
        if (i + 1 >= argc) return argumentError("%s needs a value", name);
        value = argv[++i];
      }
      if (strcmp(name, "--filter") == 0) {
        const int k = lookUp(value, kFilters, 5);
        if (k < 0)
          return argumentError("unknown filter '%s' (nearest, bilinear, bicubic, lanczos, antialias)", value);
        args->options.filter = static_cast<WarpFilter>(k);
      } else if (strcmp(name, "--edge") == 0) {
        const int k = lookUp(value, kEdges, 5);
        if (k < 0)
          return argumentError("unknown edge '%s' (constant, replicate, reflect, wrap, transparent)", value);
        args->options.edge = static_cast<WarpEdge>(k);
      } else if (strcmp(name, "--border") == 0) {
        if (!parseBorder(value, args->options.border))
          return argumentError("--border '%s' is not R,G,B: three whole numbers from 0 to 255", value);
      } else if (!parseSize(value, &args->width, &args->height)) {
        return argumentError("--size '%s' is not WxH: two whole numbers of at least 1, at most 2^29 pixels",
                             value);
      }
      continue;
    }
    if (options && a[0] == '-' && a[1] != '\0' && !isNumber(a))
      return argumentError("unknown option '%s'", a);
    if (args->filesGiven < 2) {
      args->files[args->filesGiven++] = a;
    } else {
      if (args->warpGiven < 9) args->warp[args->warpGiven] = a;
      args->warpGiven++;
    }
  }
  if (args->fit && args->width != 0) return argumentError("%s: give one of them", "--size and --fit");
  if (args->filesGiven != 2 || (args->warpGiven != 0 && args->warpGiven != 1 && args->warpGiven != 9)) {
    usage(stderr);
    return 2;
  }
  return -1;
}

// Reads the nine numbers of words[0..8] into w, row by row; false when one is not a number.
static bool parseMatrix(const char* const* words, Mat3& w) {
  for (int k = 0; k < 9; k++) {
    char* end = nullptr;
    errno = 0;
    const double v = strtod(words[k], &end);
    if (end == words[k] || *end != '\0' || errno == ERANGE || !std::isfinite(v)) {
      fprintf(stderr, "warp-bmp: '%s' is not a finite number\n", words[k]);
      return false;
    }
    w.m[k % 3][k / 3] = v;  // m[column][row]
  }
  return true;
}

// The warp that WARP names; false (after a message) when it names none.
static bool makeWarp(const Arguments& args, Mat3& warp) {
  if (args.warpGiven == 9) return parseMatrix(args.warp, warp);
  const char* name = args.warpGiven == 1 ? args.warp[0] : "vorn";
  for (const NamedWarp& w : kWarps)
    if (strcmp(w.name, name) == 0) {
      w.make(warp);
      return true;
    }
  fprintf(stderr, "warp-bmp: unknown warp '%s'\n", name);
  usage(stderr);
  return false;
}

// ---- Reading the input.

#ifndef VORN_HAVE_PICTURE
static const char* bmpError(int code) {
  switch (code) {
    case kBmpCannotOpen:
      return "cannot be opened or read";
    case kBmpCompressed:
      return "is compressed (only uncompressed pictures are read)";
    case kBmpNot24Bit:
      return "is not 24 bits per pixel";
    case kBmpUnsupported:
      return "is too large or malformed";
    default:
      return "failed";
  }
}
#endif

// Reads path into a new RGBA buffer; false after a message naming the file.
static bool readInput(const char* path, unsigned char** pixels, int* width, int* height) {
#ifdef VORN_HAVE_PICTURE
  char reason[256];
  if (loadPicture(path, pixels, width, height, reason, sizeof reason) == kPictureOk) return true;
  fprintf(stderr, "warp-bmp: %s %s\n", path, reason);
#else
  const int read = readBMP(path, pixels, width, height);
  if (read == kBmpOk) return true;
  fprintf(stderr, "warp-bmp: %s %s\n", path, bmpError(read));
#endif
  return false;
}

int main(int argc, char** argv) {
  Arguments args;
  const int parsed = parseArguments(argc, argv, &args);
  if (parsed >= 0) return parsed;

  Mat3 warp;
  if (!makeWarp(args, warp)) return 2;
  // A matrix and its negative are the same projective warp; the engine draws what lands in
  // front (w > 0), so the picture's centre is put there.
  if (warp.m[2][2] < 0.0)
    for (int j = 0; j < 3; j++)
      for (int i = 0; i < 3; i++) warp.m[j][i] = -warp.m[j][i];
  Mat3 inverse;
  if (!inverse.invert(warp)) {
    fprintf(stderr, "warp-bmp: the matrix is singular: it has no inverse to pull pixels back through\n");
    return 2;
  }

  unsigned char* in = nullptr;
  int width = 0;
  int height = 0;
  if (!readInput(args.files[0], &in, &width, &height)) return 1;

  int outWidth = width, outHeight = height;
  if (args.width != 0) {
    outWidth = args.width;
    outHeight = args.height;
  } else if (args.fit) {
    double xmin, ymin, xmax, ymax;
    if (!warpBounds(warp, width, height, &xmin, &ymin, &xmax, &ymax)) {
      fprintf(stderr,
              "warp-bmp: --fit: the warped picture reaches the line at infinity; no canvas holds it\n");
      free(in);
      return 2;
    }
    // The box's sides rounded up, forgiving a millionth of a pixel of rounding in the corners.
    const double w = std::ceil(xmax - xmin - 1e-6), h = std::ceil(ymax - ymin - 1e-6);
    if (!(w <= INT_MAX && h <= INT_MAX &&
          canvasFits(static_cast<long>(std::fmax(w, 1.0)), static_cast<long>(std::fmax(h, 1.0))))) {
      fprintf(stderr,
              "warp-bmp: --fit: the warped picture is %.0f x %.0f pixels, more than a picture holds\n", w, h);
      free(in);
      return 2;
    }
    outWidth = static_cast<int>(std::fmax(w, 1.0));
    outHeight = static_cast<int>(std::fmax(h, 1.0));
    Mat3 shift, shifted;
    shift.identity();
    shift.m[2][0] = -0.5 * (xmin + xmax);
    shift.m[2][1] = -0.5 * (ymin + ymax);
    shifted.mul(shift, warp);
    warp = shifted;
  }

  unsigned char* out = static_cast<unsigned char*>(malloc(static_cast<size_t>(outWidth) * outHeight * 4 + 1));
  if (out == nullptr) {
    fprintf(stderr, "warp-bmp: no memory for a %d x %d picture\n", outWidth, outHeight);
    free(in);
    return 1;
  }
  for (size_t p = 0; p < static_cast<size_t>(outWidth) * outHeight; p++)
    memcpy(out + 4 * p, args.options.border, 4);
  const int warped = warpPicture(in, width, height, out, outWidth, outHeight, warp, args.options);
  free(in);
  if (warped != kWarpOk) {
    fprintf(stderr, "warp-bmp: the warp failed (%s)\n",
            warped == kWarpNoMemory   ? "no memory"
            : warped == kWarpSingular ? "singular"
                                      : "bad argument");
    free(out);
    return warped == kWarpNoMemory ? 1 : 2;
  }
  const int written = writeBMP(args.files[1], out, outWidth, outHeight);
  free(out);
  if (written != kBmpOk) {
    fprintf(stderr, "warp-bmp: %s cannot be written\n", args.files[1]);
    return 1;
  }
  return 0;
}
