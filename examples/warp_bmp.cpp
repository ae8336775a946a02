// warp-bmp: warp a picture through a 3 x 3 matrix, without a display.
//
//   warp-bmp [OPTIONS] IN OUT [WARP...]
//
// WARP is one or more steps applied left to right: names (default "vorn", the viewer's
// warp), names with parameters (rotate:DEG, scale:SX[,SY], translate:TX,TY, shear:K) and
// matrices of nine numbers row by row, as nine words, one quoted word or a comma list. The
// warp acts on homogeneous pixel coordinates (x, y, 1) whose origin is the centre of the
// picture, x to the right and y up, one unit per pixel; so a rotation turns the picture
// about its centre and a last column (tx, ty, 1) shifts it by whole pixels.
//
// The resampling is the library's warpPicture (image/warp.h): for every output pixel it asks
// where the pixel came from, the inverse warp applied to the pixel's centre, and filters the
// input there. The output canvas is centred on the origin too: the input's size, --size, or
// with --fit the bounding box of the warped input (warpFitCanvas). The canvas starts in the
// border colour, which is what a transparent edge leaves where nothing maps (there with
// alpha 0, so a PNG or TGA is transparent there).
//
// The input is read with loadPicture (tools/picture.h: PNG, JPEG, ... and every common BMP)
// when the project was built with it, else with readBMP; the output is written by savePicture
// (PNG, JPEG, BMP or TGA, by OUT's extension or --format) there, else as a 24-bit BMP. "-" as
// IN reads standard input, as OUT writes standard output.
//
// The options are one table (kOptions): a row gives the option's name, its value's name, its
// help and the function that stores the value; the help is printed from the table. An
// argument error is one line naming the argument and what is wrong, then one line pointing
// at --help.
//
// Exit status: 0 done, 1 a file could not be read or written, 2 wrong arguments.
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bmp.h"
#include "large_buffer.h"
#include "models.h"
#include "npy.h"
#include "parallel.h"
#include "points.h"
#include "standard_streams.h"
#include "vornvecmat.h"
#include "warp.h"
#ifdef VORN_HAVE_PICTURE
#include "picture.h"
#endif

static const double kPi = 3.141592653589793;           // the double nearest pi
static const double kEighthTurn = 0.7853981633974483;  // the double nearest pi/4, as in the viewer

// ---- Argument errors.

// One line naming what is wrong, one pointing at the help, both on standard error; gives
// the exit status 2.
__attribute__((format(printf, 1, 2))) static int argumentError(const char* format, ...) {
  va_list list;
  va_start(list, format);
  fputs("warp-bmp: ", stderr);
  vfprintf(stderr, format, list);
  va_end(list);
  fputs("\nwarp-bmp: see 'warp-bmp --help' for the options and warps\n", stderr);
  return 2;
}

// ---- The named warps, each written with the library's Mat3 operations. A warp takes up to
// two numbers after a colon ("scale:2,3"); p holds them, n their count.

static void identity(const double*, int, Mat3& w) { w.identity(); }

static void rotate45(const double*, int, Mat3& w) { w.rotate(kEighthTurn); }

static void rotate90(const double*, int, Mat3& w) { w.rotate90(); }  // exact: no cos(pi/2) rounding

static void rotate180(const double*, int, Mat3& w) { w.rotate180(); }

static void rotate270(const double*, int, Mat3& w) { w.rotate270(); }

static void flip(const double*, int, Mat3& w) { w.scale(-1.0, 1.0); }  // mirror left to right

// The viewer's "h" key: rotate by pi/4, then scale x by 0.5 and y by 0.75 (composeWarp in
// app/keys.cpp). As a product, the matrix applied first stands on the right.
static void vorn(const double*, int, Mat3& w) {
  Mat3 s, r;
  s.scale(0.5, 0.75);
  r.rotate(kEighthTurn);
  w.mul(s, r);
}

// Quarter turns are exact; any other angle goes through cos and sin of DEG / 180 * pi, which
// for 45 is the viewer's pi/4 (a division by 180 and a product by a power of two).
static void rotateDegrees(const double* p, int, Mat3& w) {
  const double turns = p[0] / 90.0;
  if (turns == std::floor(turns) && std::fabs(turns) < 1e15) {
    const long long quarter = static_cast<long long>(turns) % 4;
    switch (quarter < 0 ? quarter + 4 : quarter) {
      case 0:
        w.identity();
        return;
      case 1:
        w.rotate90();
        return;
      case 2:
        w.rotate180();
        return;
      default:
        w.rotate270();
        return;
    }
  }
  w.rotate(p[0] / 180.0 * kPi);
}

static void scaleBy(const double* p, int n, Mat3& w) { w.scale(p[0], n > 1 ? p[1] : p[0]); }

static void translate(const double* p, int, Mat3& w) {
  w.identity();
  w.m[2][0] = p[0];  // column 2: the shift
  w.m[2][1] = p[1];
}

static void shear(const double* p, int n, Mat3& w) {
  w.identity();
  w.m[1][0] = n > 0 ? p[0] : 0.5;  // row 0, column 1: x' = x + K y
}

struct NamedWarp {
  const char* name;
  int fewest, most;    // how many numbers it takes after a colon
  const char* params;  // their names in the help, or "" for none
  void (*make)(const double* p, int n, Mat3&);
  const char* what;
};

static const NamedWarp kWarps[] = {
    {"vorn", 0, 0, "", vorn, "the viewer's warp: rotate by 45 degrees, then scale by 0.5 and 0.75"},
    {"identity", 0, 0, "", identity, "no change"},
    {"rotate", 1, 1, ":DEG", rotateDegrees, "rotate by DEG degrees counter-clockwise"},
    {"rotate45", 0, 0, "", rotate45, "rotate by 45 degrees counter-clockwise"},
    {"rotate90", 0, 0, "", rotate90, "rotate by 90 degrees counter-clockwise"},
    {"rotate180", 0, 0, "", rotate180, "rotate by 180 degrees, a half turn"},
    {"rotate270", 0, 0, "", rotate270, "rotate by 90 degrees clockwise"},
    {"scale", 1, 2, ":SX[,SY]", scaleBy, "scale x by SX and y by SY (default SX)"},
    {"translate", 2, 2, ":TX,TY", translate, "move by TX pixels right and TY up"},
    {"shear", 0, 1, "[:K]", shear, "slant: x + K y (default K 0.5)"},
    {"flip", 0, 0, "", flip, "mirror left to right"},
};

// ---- The filter, edge and format names, in the order of their enums.

static const char* const kFilters[] = {"nearest", "bilinear", "bicubic", "lanczos", "antialias"};
static const char* const kEdges[] = {"constant", "replicate", "reflect", "wrap", "transparent"};
#ifdef VORN_HAVE_PICTURE
static const char* const kFormats[] = {"bmp", "png", "jpg", "tga"};
static const char kFormatsWritten[] = ".bmp, .png, .jpg, .jpeg or .tga";
#else
static const char* const kFormats[] = {"bmp"};
static const char kFormatsWritten[] = ".bmp (this build writes no other: it has no stb_image)";
#endif
static const int kFormatCount = static_cast<int>(sizeof kFormats / sizeof kFormats[0]);

// ---- The command line.

static const int kMaxWarpWords = 256;

struct Arguments {
  const char* files[2] = {nullptr, nullptr};
  const char* warp[kMaxWarpWords] = {};  // the WARP words after the two files
  int filesGiven = 0;
  int warpGiven = 0;
  WarpOptions options;
  int width = 0, height = 0;  // --size; 0 when not given
  bool fit = false;
  const char* format = nullptr;  // --format; nullptr: by OUT, bmp for "-"
  int quality = 92;              // --quality, for a JPEG
  // A warp from point pairs (--points, --model and the model's options) or a lens.
  const char* points = nullptr;
  int model = -1;  // a PointModelKind; -1 when --model is not given
  PointModelOptions fitOptions;
  const char* modelOption = nullptr;  // the last of --lambda, --alpha, --power, --ransac
  LensModel lens;
  bool lensGiven = false;
  int lensWay = 0;  // 1 --undistort, 2 --distort
  bool verbose = false;
  const char* map = nullptr;       // --map FILE
  const char* writeMap = nullptr;  // --write-map FILE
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

// Reads a finite number that fills text[0, length); false otherwise.
static bool parseNumber(const char* text, size_t length, double* out) {
  char buffer[64];
  if (length == 0 || length >= sizeof buffer) return false;
  memcpy(buffer, text, length);
  buffer[length] = '\0';
  char* end = nullptr;
  errno = 0;
  const double v = strtod(buffer, &end);
  if (end != buffer + length || errno == ERANGE || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// The index of name in names[0, count), or -1.
static int lookUp(const char* name, const char* const* names, int count) {
  for (int k = 0; k < count; k++)
    if (strcmp(names[k], name) == 0) return k;
  return -1;
}

// "a, b or c" for the names[0, count), into text.
static void listNames(const char* const* names, int count, char* text, size_t size) {
  size_t used = 0;
  text[0] = '\0';
  for (int k = 0; k < count && used < size; k++) {
    const char* joint = k == 0 ? "" : k == count - 1 ? " or " : ", ";
    const int n = snprintf(text + used, size - used, "%s%s", joint, names[k]);
    if (n < 0) break;
    used += static_cast<size_t>(n);
  }
}

// A name from a list, or false with the list in why.
static bool pickName(const char* value, const char* const* names, int count, const char* kind, int* k,
                     char* why, size_t size) {
  *k = lookUp(value, names, count);
  if (*k >= 0) return true;
  char list[256];
  listNames(names, count, list, sizeof list);
  snprintf(why, size, "not %s; one of %s", kind, list);
  return false;
}

// The largest canvas: its RGBA buffer must fit an int's count of bytes, as bmp.h's do.
static bool canvasFits(long width, long height) {
  return width >= 1 && height >= 1 && width <= INT_MAX / 4 / height;
}

// Each option's value goes through one of these: false with what is wrong in why.
using SetOption = bool (*)(Arguments& args, const char* value, char* why, size_t size);

static bool setFilter(Arguments& args, const char* value, char* why, size_t size) {
  int k = 0;
  if (!pickName(value, kFilters, 5, "a filter", &k, why, size)) return false;
  args.options.filter = static_cast<WarpFilter>(k);
  return true;
}

static bool setEdge(Arguments& args, const char* value, char* why, size_t size) {
  int k = 0;
  if (!pickName(value, kEdges, 5, "an edge rule", &k, why, size)) return false;
  args.options.edge = static_cast<WarpEdge>(k);
  return true;
}

// "R,G,B", three whole numbers 0 to 255.
static bool setBorder(Arguments& args, const char* value, char* why, size_t size) {
  const char* text = value;
  for (int c = 0; c < 3; c++) {
    const char* end = c < 2 ? strchr(text, ',') : text + strlen(text);
    long v = 0;
    if (end == nullptr || !parseInt(text, static_cast<size_t>(end - text), 0, 255, &v)) {
      snprintf(why, size, "not R,G,B: three whole numbers from 0 to 255");
      return false;
    }
    args.options.border[c] = static_cast<unsigned char>(v);
    text = end + 1;
  }
  args.options.border[3] = 255;
  return true;
}

// "WxH", two whole numbers of at least 1 whose canvas fits.
static bool setSize(Arguments& args, const char* value, char* why, size_t size) {
  const char* x = strpbrk(value, "xX");
  long w = 0, h = 0;
  if (x == nullptr || !parseInt(value, static_cast<size_t>(x - value), 1, LONG_MAX, &w) ||
      !parseInt(x + 1, strlen(x + 1), 1, LONG_MAX, &h)) {
    snprintf(why, size, "not WxH: two whole numbers of at least 1");
    return false;
  }
  if (!canvasFits(w, h)) {
    snprintf(why, size, "too large: a canvas holds at most 2^29 pixels (%ld x %ld is %.3g)", w, h,
             static_cast<double>(w) * static_cast<double>(h));
    return false;
  }
  args.width = static_cast<int>(w);
  args.height = static_cast<int>(h);
  return true;
}

// A whole number of threads, 0 for one per processor.
static bool setThreads(Arguments& args, const char* value, char* why, size_t size) {
  long n = 0;
  if (!parseInt(value, strlen(value), 0, 1 << 16, &n)) {
    snprintf(why, size, "not a thread count: a whole number from 0 (every processor) to 65536");
    return false;
  }
  args.options.threads = static_cast<int>(n);
  return true;
}

static bool setFit(Arguments& args, const char*, char*, size_t) {
  args.fit = true;
  return true;
}

static bool setFormat(Arguments& args, const char* value, char* why, size_t size) {
  int k = 0;
  if (!pickName(value, kFormats, kFormatCount, "an output format", &k, why, size)) return false;
  args.format = kFormats[k];
  return true;
}

#ifdef VORN_HAVE_PICTURE
static bool setQuality(Arguments& args, const char* value, char* why, size_t size) {
  long q = 0;
  if (!parseInt(value, strlen(value), 1, 100, &q)) {
    snprintf(why, size, "a JPEG quality is a whole number from 1 to 100");
    return false;
  }
  args.quality = static_cast<int>(q);
  return true;
}
#endif

static bool setPoints(Arguments& args, const char* value, char*, size_t) {
  args.points = value;
  return true;
}

static bool setModel(Arguments& args, const char* value, char* why, size_t size) {
  const char* names[kPointModelKinds];
  for (int k = 0; k < kPointModelKinds; k++) names[k] = pointModelName(static_cast<PointModelKind>(k));
  return pickName(value, names, kPointModelKinds, "a model", &args.model, why, size);
}

// --lambda, --alpha, --power and --ransac: a finite number of at least 0 (alpha and power
// above 0), which the fit checks again.
static bool setModelNumber(Arguments& args, const char* value, double* to, const char* option, char* why,
                           size_t size) {
  if (!parseNumber(value, strlen(value), to) || *to < 0) {
    snprintf(why, size, "not a finite number of at least 0");
    return false;
  }
  args.modelOption = option;
  return true;
}
static bool setLambda(Arguments& args, const char* value, char* why, size_t size) {
  return setModelNumber(args, value, &args.fitOptions.lambda, "--lambda", why, size);
}
static bool setAlpha(Arguments& args, const char* value, char* why, size_t size) {
  return setModelNumber(args, value, &args.fitOptions.alpha, "--alpha", why, size);
}
static bool setPower(Arguments& args, const char* value, char* why, size_t size) {
  return setModelNumber(args, value, &args.fitOptions.power, "--power", why, size);
}
static bool setRansac(Arguments& args, const char* value, char* why, size_t size) {
  return setModelNumber(args, value, &args.fitOptions.ransac, "--ransac", why, size);
}

// "fx,fy,cx,cy,k1,k2,p1,p2,k3": nine finite numbers, fx and fy not 0.
static bool setLens(Arguments& args, const char* value, char* why, size_t size) {
  double v[9];
  const char* text = value;
  for (int k = 0; k < 9; k++) {
    const char* end = k < 8 ? strchr(text, ',') : text + strlen(text);
    if (end == nullptr || !parseNumber(text, static_cast<size_t>(end - text), &v[k])) {
      snprintf(why, size, "not fx,fy,cx,cy,k1,k2,p1,p2,k3: nine finite numbers");
      return false;
    }
    text = end + 1;
  }
  args.lens = {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]};
  if (!lensValid(args.lens)) {
    snprintf(why, size, "fx and fy must not be 0");
    return false;
  }
  args.lensGiven = true;
  return true;
}
static bool setUndistort(Arguments& args, const char*, char*, size_t) {
  args.lensWay = 1;
  return true;
}
static bool setDistort(Arguments& args, const char*, char*, size_t) {
  args.lensWay = 2;
  return true;
}
static bool setVerbose(Arguments& args, const char*, char*, size_t) {
  args.verbose = true;
  return true;
}
static bool setMap(Arguments& args, const char* value, char*, size_t) {
  args.map = value;
  return true;
}
static bool setWriteMap(Arguments& args, const char* value, char*, size_t) {
  args.writeMap = value;
  return true;
}

struct Option {
  const char* name;
  const char* value;  // the value's name in the help; nullptr for an option that takes none
  const char* help;   // lines after the first start with "\n" and are indented under it
  SetOption set;
};

static const Option kOptions[] = {
    {"--filter", "NAME",
     "how the input is sampled: nearest, bilinear, bicubic, lanczos or\n"
     "antialias (follows each pixel's footprint, for shrinking warps);\n"
     "default bilinear",
     setFilter},
    {"--edge", "NAME",
     "what the filter takes beyond the input's edge: constant (the border\n"
     "colour), replicate, reflect, wrap, or transparent (pixels that come\n"
     "from outside keep the canvas's colour); default constant",
     setEdge},
    {"--border", "R,G,B", "the border colour, which the canvas also starts in; each 0 to 255,\ndefault 0,0,0",
     setBorder},
    {"--size", "WxH", "an output canvas of W x H pixels, centred on the origin", setSize},
    {"--fit", nullptr,
     "an output canvas just large enough for the whole warped picture\n(default: the input's size)", setFit},
#ifdef VORN_HAVE_PICTURE
    {"--format", "NAME",
     "the output's format: bmp, png (RGBA where there is transparency), jpg\n"
     "or tga; default: by OUT's extension, bmp for '-' and a name without one",
     setFormat},
    {"--quality", "Q", "a JPEG output's quality, 1 to 100; default 92", setQuality},
#else
    {"--format", "NAME", "the output's format: bmp (the default)", setFormat},
#endif
    {"--threads", "N",
     "threads for the warp, the same bytes for any N; default 0: one per\nprocessor the program may run on",
     setThreads},
    {"--points", "FILE",
     "warp by point pairs instead of WARP: one pair a line, x y X Y (the\n"
     "source point, then where it goes), spaces or commas, # comments",
     setPoints},
    {"--model", "NAME",
     "the model fitted to the pairs: affine, similarity, projective, poly2,\n"
     "poly3, tps, mls-affine, mls-similarity, mls-rigid, piecewise, shepard",
     setModel},
    {"--lambda", "L", "tps: the smoothing (0, the default, goes through every pair)", setLambda},
    {"--alpha", "A", "mls-*: the weights' exponent, 1 / distance^(2 A); default 1", setAlpha},
    {"--power", "P", "shepard: the weights' exponent, 1 / distance^P; default 2", setPower},
    {"--ransac", "PX",
     "affine, similarity, projective: a robust fit, pairs further than PX\n"
     "pixels from the model left out",
     setRansac},
    {"--lens", "LENS",
     "a radial-tangential lens, LENS = fx,fy,cx,cy,k1,k2,p1,p2,k3 (the\n"
     "camera matrix in pixels, the coefficients), with --undistort\n"
     "(correct a photo) or --distort (apply the distortion)",
     setLens},
    {"--undistort", nullptr, "see --lens", setUndistort},
    {"--distort", nullptr, "see --lens", setDistort},
    {"--verbose", nullptr, "print the fitted model, its residuals and inliers on standard error", setVerbose},
    {"--map", "NPY",
     "warp by a map instead of WARP: a NumPy .npy file, shape (H, W, 2), <f4\n"
     "or <f8, for each output pixel (rows top first) the point x y it comes\n"
     "from (origin at the centre of the top-left pixel, y down), NaN for\n"
     "none; the output is W x H",
     setMap},
    {"--write-map", "NPY", "also write the map the warp used, in --map's form (<f8)", setWriteMap},
};

static void usage(FILE* out) {
  fprintf(out,
          "usage: warp-bmp [OPTIONS] IN OUT [WARP...]\n"
#ifdef VORN_HAVE_PICTURE
          "Warps a picture about its centre and writes the result as a PNG, JPEG, BMP or TGA.\n"
#else
          "Warps a picture about its centre and writes the result as a 24-bit BMP.\n"
#endif
#ifdef VORN_HAVE_PICTURE
          "IN is a PNG, JPEG, GIF, TGA, binary PNM or BMP picture of any common kind.\n"
#else
          "IN is an uncompressed 24-bit BMP picture.\n"
#endif
          "IN '-' reads standard input, OUT '-' writes standard output.\n"
          "Options, anywhere on the line (-- ends them), as --name VALUE or --name=VALUE:\n");
  for (const Option& o : kOptions) {
    char head[40];
    snprintf(head, sizeof head, "%s%s%s", o.name, o.value != nullptr ? " " : "",
             o.value != nullptr ? o.value : "");
    fprintf(out, "  %-15s ", head);
    for (const char* c = o.help; *c != '\0'; c++) {
      fputc(*c, out);
      if (*c == '\n') fprintf(out, "%18s", "");
    }
    fputc('\n', out);
  }
  fprintf(out,
          "  -h, --help      this text\n"
          "  --version       the program's version\n"
          "WARP is one or more steps, applied left to right, on (x, y, 1) in pixels from the\n"
          "picture's centre, y up: a matrix of nine numbers row by row (nine words, one quoted\n"
          "word, or a comma list such as 1,0,5,0,1,0,0,0,1), or one of these names:\n");
  for (const NamedWarp& w : kWarps) {
    char head[40];
    snprintf(head, sizeof head, "%s%s", w.name, w.params);
    fprintf(out, "  %-17s %s\n", head, w.what);
  }
  fprintf(out,
          "The default is vorn. For example: warp-bmp --fit photo.png out.bmp rotate:30 scale:0.5\n"
          "Point pairs are \"source point, destination point\", in pixels with the origin at the\n"
          "centre of the top-left pixel, x right and y down: the source point's pixel lands on\n"
          "the destination point. affine, similarity and projective are fitted from the source\n"
          "points and inverted; the others from the destination points to the source points.\n"
          "Exit status: 0 done, 1 a file cannot be read or written, 2 wrong arguments.\n");
}

// True for text that starts like a number ("2", ".5", "-1", "+3"): in WARP, a number or a
// list or quoted matrix of them rather than a name, and not an option though it starts with '-'.
static bool startsNumber(const char* a) {
  const char* digits = a[0] == '-' || a[0] == '+' ? a + 1 : a;
  return (digits[0] >= '0' && digits[0] <= '9') || digits[0] == '.';
}

// Fills args from argv. Returns -1 when the command line is good, else the exit status:
// 0 after the help or the version, 2 after an argument error.
static int parseArguments(int argc, char** argv, Arguments* args) {
  // The help and the version win wherever they stand among the options.
  for (int i = 1; i < argc && strcmp(argv[i], "--") != 0; i++) {
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
      usage(stdout);
      return 0;
    }
    if (strcmp(argv[i], "--version") == 0) {
      printf("warp-bmp (VORN) %s\n", VORN_VERSION);
      return 0;
    }
  }
  bool options = true;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (options && strcmp(a, "--") == 0) {
      options = false;
      continue;
    }
    if (options && a[0] == '-' && a[1] != '\0' && !startsNumber(a)) {
      // --name VALUE or --name=VALUE
      const char* eq = strchr(a, '=');
      const size_t nameLength = eq != nullptr ? static_cast<size_t>(eq - a) : strlen(a);
      const Option* option = nullptr;
      for (const Option& o : kOptions)
        if (strlen(o.name) == nameLength && strncmp(o.name, a, nameLength) == 0) option = &o;
      if (option == nullptr) return argumentError("unknown option '%s'", a);
      const char* value = eq != nullptr ? eq + 1 : nullptr;
      if (option->value == nullptr && value != nullptr)
        return argumentError("%s takes no value", option->name);
      if (option->value != nullptr && value == nullptr) {
        if (i + 1 >= argc) return argumentError("%s needs a value (%s)", option->name, option->value);
        value = argv[++i];
      }
      char why[320] = "";
      if (!option->set(*args, value, why, sizeof why))
        return argumentError("%s '%s': %s", option->name, value != nullptr ? value : "", why);
      continue;
    }
    if (args->filesGiven < 2) {
      args->files[args->filesGiven++] = a;
    } else {
      if (args->warpGiven == kMaxWarpWords) return argumentError("WARP: more than %d words", kMaxWarpWords);
      args->warp[args->warpGiven++] = a;
    }
  }
  if (args->fit && args->width != 0) return argumentError("--size and --fit: give one of them");
  if ((args->points != nullptr) != (args->model >= 0))
    return argumentError(args->points != nullptr ? "--points: give --model NAME too"
                                                 : "--model: give --points FILE too");
  if (args->lensGiven != (args->lensWay != 0))
    return argumentError(args->lensGiven ? "--lens: give --undistort or --distort"
                                         : "--undistort, --distort: give --lens too");
  if (args->points != nullptr || args->lensGiven || args->map != nullptr) {
    const char* by = args->points != nullptr ? "--points" : args->lensGiven ? "--lens" : "--map";
    if ((args->points != nullptr) + args->lensGiven + (args->map != nullptr) > 1)
      return argumentError("--points, --lens and --map: give one of them");
    if (args->map != nullptr && args->width != 0)
      return argumentError("--map: the output takes the map's size");
    if (args->warpGiven > 0) return argumentError("%s warps by itself: no WARP after OUT", by);
    if (args->fit) return argumentError("%s: --fit takes a matrix warp; give --size WxH", by);
  }
  if (args->modelOption != nullptr) {
    const PointModelKind kind = static_cast<PointModelKind>(args->model);
    const char* o = args->modelOption;
    const bool fits = args->model >= 0 &&
                      (strcmp(o, "--lambda") == 0 ? kind == kModelTps
                       : strcmp(o, "--alpha") == 0
                           ? kind == kModelMlsAffine || kind == kModelMlsSimilarity || kind == kModelMlsRigid
                       : strcmp(o, "--power") == 0
                           ? kind == kModelShepard
                           : kind == kModelAffine || kind == kModelSimilarity || kind == kModelProjective);
    if (!fits)
      return argumentError("%s does not apply to --model %s", o,
                           args->model >= 0 ? pointModelName(kind) : "(none)");
  }
  if (args->filesGiven == 0) return argumentError("no input: give IN and OUT");
  if (args->filesGiven == 1) return argumentError("no output: give OUT after IN '%s'", args->files[0]);
  return -1;
}

// ---- WARP: the steps, composed left to right.

// Numbers of the matrices being read, nine to a matrix.
struct PendingNumbers {
  double v[9 * 8];
  int count = 0;
};

// Composes the matrices of the pending numbers onto warp; false (after the error line) when
// they are not a whole number of matrices.
static bool takeMatrices(PendingNumbers& numbers, Mat3& warp) {
  if (numbers.count % 9 != 0) {
    argumentError("WARP: %d numbers in a row, where a matrix is nine, row by row", numbers.count);
    return false;
  }
  for (int first = 0; first < numbers.count; first += 9) {
    Mat3 step, composed;
    for (int k = 0; k < 9; k++) step.m[k % 3][k / 3] = numbers.v[first + k];  // m[column][row]
    composed.mul(step, warp);
    warp = composed;
  }
  numbers.count = 0;
  return true;
}

// One WARP token that starts like a number: a comma list of numbers, added to the pending ones.
static bool takeNumbers(const char* token, size_t length, PendingNumbers& numbers) {
  for (size_t at = 0; at <= length;) {
    const char* comma = static_cast<const char*>(memchr(token + at, ',', length - at));
    const size_t end = comma != nullptr ? static_cast<size_t>(comma - token) : length;
    double v = 0;
    if (!parseNumber(token + at, end - at, &v)) {
      argumentError("WARP: '%.*s' is not a finite number", static_cast<int>(end - at), token + at);
      return false;
    }
    if (numbers.count == static_cast<int>(sizeof numbers.v / sizeof numbers.v[0])) {
      argumentError("WARP: more than %d numbers in a row", numbers.count);
      return false;
    }
    numbers.v[numbers.count++] = v;
    at = end + 1;
  }
  return true;
}

// One WARP token that names a warp, with its numbers after a colon; composed onto warp.
static bool takeName(const char* token, size_t length, Mat3& warp) {
  const char* colon = static_cast<const char*>(memchr(token, ':', length));
  const size_t nameLength = colon != nullptr ? static_cast<size_t>(colon - token) : length;
  const NamedWarp* named = nullptr;
  for (const NamedWarp& w : kWarps)
    if (strlen(w.name) == nameLength && strncmp(w.name, token, nameLength) == 0) named = &w;
  const int shown = static_cast<int>(length);
  if (named == nullptr) {
    argumentError("WARP: unknown warp '%.*s'", shown, token);
    return false;
  }
  double p[2] = {0, 0};
  int n = 0;
  if (colon != nullptr) {
    for (size_t at = nameLength + 1; at <= length && n <= 2;) {
      const char* comma = static_cast<const char*>(memchr(token + at, ',', length - at));
      const size_t end = comma != nullptr ? static_cast<size_t>(comma - token) : length;
      double v = 0;
      if (!parseNumber(token + at, end - at, &v)) {
        argumentError("WARP: '%.*s': '%.*s' is not a finite number", shown, token, static_cast<int>(end - at),
                      token + at);
        return false;
      }
      if (n < 2) p[n] = v;
      n++;
      at = end + 1;
    }
  }
  if (n < named->fewest || n > named->most) {
    if (named->most == 0)
      argumentError("WARP: '%.*s': %s takes no numbers", shown, token, named->name);
    else
      argumentError("WARP: '%.*s': give %s%s", shown, token, named->name, named->params);
    return false;
  }
  Mat3 step, composed;
  named->make(p, n, step);
  composed.mul(step, warp);
  warp = composed;
  return true;
}

// The warp that the WARP words give; false (after the error line) when they give none.
static bool makeWarp(const Arguments& args, Mat3& warp) {
  if (args.warpGiven == 0) {
    vorn(nullptr, 0, warp);
    return true;
  }
  warp.identity();
  PendingNumbers numbers;
  for (int k = 0; k < args.warpGiven; k++) {
    // A word may hold several tokens, as a quoted matrix does.
    const char* word = args.warp[k];
    for (size_t at = 0;;) {
      at += strspn(word + at, " \t\n");
      if (word[at] == '\0') break;
      const size_t length = strcspn(word + at, " \t\n");
      if (startsNumber(word + at) ? !takeNumbers(word + at, length, numbers)
                                  : !takeMatrices(numbers, warp) || !takeName(word + at, length, warp))
        return false;
      at += length;
    }
  }
  return takeMatrices(numbers, warp);
}

// ---- Reading the input.

// Reads path into a new RGBA buffer; false after a message that calls the file `name`.
// With keepAlpha the file's transparency is kept, else it is shown over white.
static bool readFile(const char* path, const char* name, bool keepAlpha, unsigned char** pixels, int* width,
                     int* height) {
#ifdef VORN_HAVE_PICTURE
  char reason[256];
  const int read = keepAlpha ? loadPictureRgba(path, pixels, width, height, reason, sizeof reason)
                             : loadPicture(path, pixels, width, height, reason, sizeof reason);
  if (read == kPictureOk) return true;
  fprintf(stderr, "warp-bmp: %s %s\n", name, reason);
#else
  (void)keepAlpha;
  const int read = readBMP(path, pixels, width, height);
  if (read == kBmpOk) return true;
  fprintf(stderr, "warp-bmp: %s %s\n", name, bmpResultText(read));
#endif
  return false;
}

// Reads IN, or standard input for "-" (standard_streams.h).
static bool readInput(const char* in, bool keepAlpha, unsigned char** pixels, int* width, int* height) {
  if (strcmp(in, "-") != 0) return readFile(in, in, keepAlpha, pixels, width, height);
  char path[4096];
  if (!spoolStandardInput("warp-bmp", path, sizeof path)) return false;
  const bool ok = readFile(path, "standard input", keepAlpha, pixels, width, height);
  remove(path);
  return ok;
}

// ---- Writing the output.

// The output's format: --format, else OUT's extension (in any case); bmp for "-" and a name
// without one. nullptr for an extension of no format written.
static const char* outputFormat(const Arguments& args) {
  if (args.format != nullptr) return args.format;
  const char* dot = strrchr(args.files[1], '.');
  const char* slash = strrchr(args.files[1], '/');
  if (strcmp(args.files[1], "-") == 0 || dot == nullptr || (slash != nullptr && slash > dot)) return "bmp";
  for (const char* f : kFormats)
    if (strcasecmp(dot + 1, f) == 0) return f;
  return kFormatCount > 1 && strcasecmp(dot + 1, "jpeg") == 0 ? "jpg" : nullptr;
}

// Writes the picture to path in the format; false after a message that calls it `name`.
static bool writeFile(const char* path, const char* name, const char* format, int quality,
                      const unsigned char* pixels, int width, int height) {
#ifdef VORN_HAVE_PICTURE
  char reason[256];
  if (savePictureAs(path, format, pixels, width, height, quality, reason, sizeof reason) == kPictureOk)
    return true;
  fprintf(stderr, "warp-bmp: %s %s\n", name, reason);
#else
  (void)format;
  (void)quality;
  if (writeBMP(path, pixels, width, height) == kBmpOk) return true;
  fprintf(stderr, "warp-bmp: %s cannot be written\n", name);
#endif
  return false;
}

// Writes the picture as OUT, or to standard output for "-"; false after a message.
static bool writeOutput(const char* out, const char* format, int quality, const unsigned char* pixels,
                        int width, int height) {
  if (strcmp(out, "-") != 0) return writeFile(out, out, format, quality, pixels, width, height);
  char path[4096];
  char suffix[8];
  snprintf(suffix, sizeof suffix, ".%s", format);
  if (!makeTemporary("warp-bmp", suffix, path, sizeof path)) return false;
  const bool ok =
      writeFile(path, path, format, quality, pixels, width, height) && copyToStandardOutput("warp-bmp", path);
  remove(path);
  return ok;
}

// ---- Maps.

// --map FILE, its values as the file stores them, which the warp reads where they lie
// (warpMapUser). With an interpolating filter every pixel is computed from its own pair, so on
// one thread the map is read and warped a band of rows at a time, through one small buffer
// (4096 x 4096, one core: 136 MiB at the peak in place of 260, and faster). It is read whole
// on several threads, which a warp per band would start and stop band by band while the band
// is read (a fifth slower on 15 cores), for the antialiasing filter, which takes differences
// between rows, and for --write-map, which writes the map again.
struct MapFile {
  bool banded = false;
  NpyRows rows;      // banded
  NpyValues values;  // whole
  int width = 0, height = 0;
};

// The bytes of map rows read and warped at a time: a band that stays in the caches.
static const size_t kMapBandBytes = size_t{4} << 20;

// Opens --map FILE (judging all of it as a map before the picture is read). Returns -1 when
// done, else the exit status after one line naming the file and what is wrong: 1 when it
// cannot be read, 2 when it is no map.
static int readMapFile(const Arguments& args, MapFile* map) {
  char why[320];
  map->banded = args.options.filter != kWarpAntialias && args.writeMap == nullptr &&
                parallelThreads(args.options.threads) == 1;
  int read = kNpyOk;
  if (map->banded) {
    read = openNpyRows(args.map, kMapBandBytes, &map->rows, why, sizeof why);
    map->width = map->rows.width;
    map->height = map->rows.height;
  } else {
    read = readNpyValues(args.map, &map->values, why, sizeof why);
    map->width = map->values.width;
    map->height = map->values.height;
  }
  if (read == kNpyOk) return -1;
  fprintf(stderr, "warp-bmp: --map %s %s\n", args.map, why);
  return read == kNpyRefused ? 2 : 1;
}

static void freeMapFile(MapFile* map) {
  closeNpyRows(&map->rows);
  freeNpyValues(&map->values);
}

// Warps src into dst (the map's size) by the map: a warp result code, or 1 after a line saying
// the map could not be read on.
static int warpByMapFile(const Arguments& args, MapFile& map, const unsigned char* src, int sw, int sh,
                         unsigned char* dst) {
  const int w = map.width, h = map.height;
  if (!map.banded)
    return map.values.floats != nullptr
               ? warpMapUser(src, sw, sh, dst, w, h, map.values.floats, args.options)
               : warpMapUserDouble(src, sw, sh, dst, w, h, map.values.doubles, args.options);
  // Map rows [r, r + n) from the top are the destination's buffer rows [h - r - n, h - r).
  for (int r = 0; r < h;) {
    const int n = map.rows.bandRows < h - r ? map.rows.bandRows : h - r;
    const void* values = nullptr;
    char why[320];
    if (readNpyRows(&map.rows, n, &values, why, sizeof why) != kNpyOk) {
      fprintf(stderr, "warp-bmp: --map %s %s\n", args.map, why);
      return 1;
    }
    unsigned char* band = dst + 4 * static_cast<size_t>(w) * static_cast<size_t>(h - r - n);
    const int warped =
        map.rows.floats
            ? warpMapUser(src, sw, sh, band, w, n, static_cast<const float*>(values), args.options)
            : warpMapUserDouble(src, sw, sh, band, w, n, static_cast<const double*>(values), args.options);
    if (warped != kWarpOk) return warped;
    r += n;
  }
  return kWarpOk;
}

// A map from the engine's frame (rows bottom first, the origin at the source's lower-left
// corner, y up) to the files' (rows top first, the origin at the centre of the source's
// top-left pixel, y down), for a source `sh` rows high: x - 0.5 and sh - 0.5 - y.
template <typename T>
static void userMap(const T* engine, int w, int h, int sh, double* user) {
  for (int r = 0; r < h; r++)
    for (int i = 0; i < w; i++) {
      const T* e = engine + 2 * (static_cast<size_t>(h - 1 - r) * w + i);
      double* u = user + 2 * (static_cast<size_t>(r) * w + i);
      u[0] = static_cast<double>(e[0]) - 0.5;
      u[1] = (sh - 0.5) - static_cast<double>(e[1]);
    }
}

// --write-map: the map of the warp the run made, in the files' frame. Returns -1 when
// written, else the exit status after a message.
static int writeMapFile(const Arguments& args, const Mat3& warp, const PointModel& model,
                        const NpyValues& given, int sw, int sh, int w, int h) {
  // --map with --write-map reads the map whole (readMapFile).
  char why[320];
  if (args.map != nullptr) {  // the map given, as it was read
    const int written = given.floats != nullptr
                            ? writeNpyMap(args.writeMap, given.floats, w, h, why, sizeof why)
                            : writeNpyMap(args.writeMap, given.doubles, w, h, why, sizeof why);
    if (written == kNpyOk) return -1;
    fprintf(stderr, "warp-bmp: --write-map %s %s\n", args.writeMap, why);
    return 1;
  }
  const size_t count = static_cast<size_t>(w) * h * 2;
  std::vector<double> user(count);
  int made = kWarpOk;
  if (args.points != nullptr || args.lensGiven) {
    std::vector<float> engine(count);
    made = args.points != nullptr ? pointModelMap(model, sh, w, h, engine.data())
                                  : lensMap(args.lens, args.lensWay == 1, sh, w, h, engine.data());
    userMap(engine.data(), w, h, sh, user.data());
  } else {
    std::vector<double> engine(count);
    made = warpMatrixMap(warp, sw, sh, w, h, engine.data());
    userMap(engine.data(), w, h, sh, user.data());
  }
  if (made != kWarpOk) {
    fprintf(stderr, "warp-bmp: --write-map %s: %s\n", args.writeMap, warpResultText(made));
    return 1;
  }
  if (writeNpyMap(args.writeMap, user.data(), w, h, why, sizeof why) == kNpyOk) return -1;
  fprintf(stderr, "warp-bmp: --write-map %s %s\n", args.writeMap, why);
  return 1;
}

// ---- Point pairs.

// --verbose: the fitted model on standard error.
static void describeModel(const PointModel& m) {
  fprintf(stderr, "warp-bmp: %s fitted to %d pairs\n", pointModelName(m.kind), m.count);
  if (m.kind == kModelAffine || m.kind == kModelSimilarity || m.kind == kModelProjective) {
    for (size_t r = 0; r < 3; r++)
      fprintf(stderr, "  %s %.10g %.10g %.10g\n",
              r == 0 ? "source -> destination:" : "                       ", m.forward[3 * r],
              m.forward[3 * r + 1], m.forward[3 * r + 2]);
  } else if (m.kind == kModelPoly2 || m.kind == kModelPoly3) {
    const int terms = m.kind == kModelPoly2 ? 6 : 10;
    fprintf(stderr, "  destination normalised: q = %.10g (P - (%.10g, %.10g))\n", m.scale, m.centre[0],
            m.centre[1]);
    for (int a = 0; a < 2; a++) {
      fprintf(stderr, "  %c(q) terms 1 X Y X2 XY Y2%s:", a == 0 ? 'x' : 'y',
              terms == 10 ? " X3 X2Y XY2 Y3" : "");
      for (int k = 0; k < terms; k++) fprintf(stderr, " %.10g", m.coefficients[10 * a + k]);
      fputc('\n', stderr);
    }
  } else if (m.kind == kModelTps) {
    const int n = m.count;
    fprintf(stderr, "  lambda %g; affine part x = %.10g %+.10g X' %+.10g Y', y = %.10g %+.10g X' %+.10g Y'\n",
            m.options.lambda, m.weights[n], m.weights[n + 1], m.weights[n + 2], m.weights[2 * n + 3],
            m.weights[2 * n + 4], m.weights[2 * n + 5]);
  } else if (m.kind == kModelPiecewise) {
    fprintf(stderr, "  %d triangles\n", m.triangleCount);
  } else if (m.kind == kModelShepard) {
    fprintf(stderr, "  power %g\n", m.options.power);
  } else {
    fprintf(stderr, "  alpha %g\n", m.options.alpha);
  }
  fprintf(stderr, "  residuals at the pairs: rms %.6g px, largest %.6g px\n", m.rms, m.largest);
  if (m.inliers != nullptr) {
    fprintf(stderr, "  %d inliers of %d; left out, by line order:", m.inlierCount, m.count);
    for (int k = 0; k < m.count; k++)
      if (!m.inliers[k]) fprintf(stderr, " %d", k + 1);
    fputc('\n', stderr);
  }
}

// Reads --points and fits --model. Returns -1 when done, else the exit status after the
// error line: 1 for a file that cannot be read, 2 for a line that is not a pair or pairs the
// model refuses.
static int fitPoints(const Arguments& args, PointModel& model) {
  std::vector<PointPair> pairs;
  char why[512];
  const int read = readPointsFile(args.points, &pairs, why, sizeof why);
  if (read == kPointsCannotRead) {
    fprintf(stderr, "warp-bmp: --points %s %s\n", args.points, why);
    return 1;
  }
  if (read != kPointsOk) return argumentError("--points %s %s", args.points, why);
  std::vector<double> source, destination;
  for (const PointPair& p : pairs) {
    source.insert(source.end(), {p.x, p.y});
    destination.insert(destination.end(), {p.X, p.Y});
  }
  const PointModelKind kind = static_cast<PointModelKind>(args.model);
  if (fitPointModel(model, kind, source.data(), destination.data(), static_cast<int>(pairs.size()),
                    args.fitOptions, why, sizeof why) != kModelOk)
    return argumentError("--points %s: %s", args.points, why);
  if (args.verbose) describeModel(model);
  return -1;
}

int main(int argc, char** argv) {
  Arguments args;
  const int parsed = parseArguments(argc, argv, &args);
  if (parsed >= 0) return parsed;
  if (strcmp(args.files[1], "-") == 0 && isatty(STDOUT_FILENO))
    return argumentError("OUT '-': standard output is a terminal; send it to a file or a pipe");
  const char* format = outputFormat(args);
  if (format == nullptr)
    return argumentError("OUT '%s': a picture's name ends in %s", args.files[1], kFormatsWritten);
  // PNG and TGA keep the input's transparency and the transparent edge's; BMP and JPEG have
  // none, so the input is shown over white, as before.
  const bool keepAlpha = strcmp(format, "png") == 0 || strcmp(format, "tga") == 0;

  // A warp by point pairs is fitted before the picture is read: a bad file costs nothing.
  PointModel model;
  const int fitted = args.points != nullptr ? fitPoints(args, model) : -1;
  if (fitted >= 0) return fitted;
  MapFile map;
  const int mapRead = args.map != nullptr ? readMapFile(args, &map) : -1;
  if (mapRead >= 0) return mapRead;
  Mat3 warp;
  if (!makeWarp(args, warp)) {
    freeMapFile(&map);
    return 2;
  }
  // A matrix and its negative are the same projective warp; the engine draws what lands in
  // front (w > 0), so the picture's centre is put there.
  if (warp.m[2][2] < 0.0)
    for (int j = 0; j < 3; j++)
      for (int i = 0; i < 3; i++) warp.m[j][i] = -warp.m[j][i];
  Mat3 inverse;
  if (!inverse.invert(warp)) return argumentError("WARP: %s", warpResultText(kWarpSingular));

  unsigned char* in = nullptr;
  int width = 0;
  int height = 0;
  if (!readInput(args.files[0], keepAlpha, &in, &width, &height)) {
    freeMapFile(&map);
    return 1;
  }

  int outWidth = width, outHeight = height;
  if (args.map != nullptr) {
    outWidth = map.width;
    outHeight = map.height;
  } else if (args.width != 0) {
    outWidth = args.width;
    outHeight = args.height;
  } else if (args.fit) {
    const int fit = warpFitCanvas(warp, width, height, &outWidth, &outHeight, &warp);
    if (fit != kWarpOk) {
      free(in);
      freeMapFile(&map);
      return argumentError("--fit: %s", warpResultText(fit));
    }
  }

  const size_t pixels = static_cast<size_t>(outWidth) * outHeight;
  unsigned char* out = static_cast<unsigned char*>(mallocLarge(pixels * 4 + 1));
  if (out == nullptr) {
    fprintf(stderr, "warp-bmp: no memory for a %d x %d picture\n", outWidth, outHeight);
    free(in);
    freeMapFile(&map);
    return 1;
  }
  // Under the transparent edge the pixels nothing maps to keep the canvas, fully transparent;
  // under every other edge the warp writes every pixel itself.
  if (args.options.edge == kWarpTransparent) {
    unsigned char canvas[4];
    memcpy(canvas, args.options.border, 4);
    canvas[3] = 0;
    for (size_t p = 0; p < pixels; p++) memcpy(out + 4 * p, canvas, 4);
  }
  const int warped =
      args.points != nullptr
          ? warpPointModel(in, width, height, out, outWidth, outHeight, model, args.options)
      : args.lensGiven
          ? warpLens(in, width, height, out, outWidth, outHeight, args.lens, args.lensWay == 1, args.options)
      : args.map != nullptr ? warpByMapFile(args, map, in, width, height, out)
                            : warpPicture(in, width, height, out, outWidth, outHeight, warp, args.options);
  free(in);
  if (warped != kWarpOk) {
    if (warped > 0) {  // the map could not be read on (warpByMapFile said why)
      free(out);
      freeMapFile(&map);
      return 1;
    }
    fprintf(stderr, "warp-bmp: the warp failed: %s\n", warpResultText(warped));
    free(out);
    freeMapFile(&map);
    return warped == kWarpNoMemory ? 1 : 2;
  }
  const bool written = writeOutput(args.files[1], format, args.quality, out, outWidth, outHeight);
  free(out);
  const int mapWritten = written && args.writeMap != nullptr
                             ? writeMapFile(args, warp, model, map.values, width, height, outWidth, outHeight)
                             : -1;
  freeMapFile(&map);
  return !written ? 1 : mapWritten >= 0 ? mapWritten : 0;
}
