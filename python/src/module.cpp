// vorn._vorn: the library's engine for Python. The module vorn (python/vorn/__init__.py)
// speaks NumPy's conventions and calls these, which take and give C-contiguous RGBA arrays
// (H x W x 4 uint8, top row first) and turn result codes into exceptions at this edge:
// ValueError for arguments, OSError for files, MemoryError for memory.
//
// FRAMES A NumPy picture's row 0 is its top row. Handed to the engine as it lies in memory,
// that row is the engine's row 0 (its "bottom"), so the engine's frame and the user's
// (origin at the top-left pixel's centre, x right, y down) differ by a shift only, no
// mirror: x_engine = x + 0.5 - W / 2, y_engine = y + 0.5 - H / 2 about the centre, and
// x + 0.5, y + 0.5 from the corner for maps. So nothing is flipped, and a matrix of the user
// frame becomes the engine's by two exact translations.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bmp.h"
#include "vornvecmat.h"
#include "warp.h"
#ifdef VORN_HAVE_PICTURE
#include "picture.h"
#endif

namespace py = pybind11;

namespace {

using Pixels = py::array_t<unsigned char, py::array::c_style | py::array::forcecast>;
using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;

[[noreturn]] void raiseOSError(const std::string& what) {
  PyErr_SetString(PyExc_OSError, what.c_str());
  throw py::error_already_set();
}

// The engine's result as an exception: no memory is MemoryError, every other failure an
// argument the engine refused.
void check(int code) {
  if (code == kWarpOk) return;
  if (code == kWarpNoMemory) throw std::bad_alloc();
  throw py::value_error(warpResultText(code));
}

// WarpOptions::threads where the library has it; nothing where it does not.
template <typename Options>
auto setThreads(Options& o, int threads, int) -> decltype(o.threads = threads, void()) {
  o.threads = threads;
}
template <typename Options>
void setThreads(Options&, int, long) {}

WarpOptions options(int filter, int edge, const std::string& border, int threads) {
  WarpOptions o;
  o.filter = static_cast<WarpFilter>(filter);
  o.edge = static_cast<WarpEdge>(edge);
  if (border.size() != 4) throw py::value_error("border: four bytes, RGBA");
  memcpy(o.border, border.data(), 4);
  setThreads(o, threads, 0);
  return o;
}

// An RGBA picture's height and width; ValueError for any other shape.
void shapeOf(const Pixels& a, const char* name, int* height, int* width) {
  if (a.ndim() != 3 || a.shape(2) != 4)
    throw py::value_error(std::string(name) + ": an H x W x 4 array of uint8 is needed");
  if (a.shape(0) > INT_MAX / 4 || a.shape(1) > INT_MAX / 4 || a.shape(0) * a.shape(1) > INT_MAX / 4)
    throw py::value_error(std::string(name) + ": too large (at most 2^29 pixels)");
  *height = static_cast<int>(a.shape(0));
  *width = static_cast<int>(a.shape(1));
}

// A new H x W x 4 picture, every pixel `fill` (or zeros).
Pixels canvas(int width, int height, const WarpOptions& o) {
  if (width < 1 || height < 1 || width > INT_MAX / 4 / height)
    throw py::value_error("dsize: a canvas of at least 1 x 1 and at most 2^29 pixels is needed");
  Pixels out({height, width, 4});
  unsigned char* p = out.mutable_data();
  for (size_t k = 0; k < static_cast<size_t>(width) * height; k++) memcpy(p + 4 * k, o.border, 4);
  return out;
}

Mat3 translation(double tx, double ty) {
  Mat3 t;
  t.identity();
  t.m[2][0] = tx;
  t.m[2][1] = ty;
  return t;
}

// A 3 x 3 matrix of the user frame (row by row, as NumPy holds it) in the engine's frame for
// these sizes, scaled to a positive last element (a homography and its negative are one
// warp; the engine draws what lands at w > 0).
Mat3 engineMatrix(const Doubles& M, int srcWidth, int srcHeight, int dstWidth, int dstHeight) {
  if (M.ndim() != 2 || M.shape(0) != 3 || M.shape(1) != 3)
    throw py::value_error("M: a 3 x 3 matrix is needed");
  Mat3 user;
  const double* m = M.data();
  const double sign = m[8] < 0 ? -1.0 : 1.0;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) user.m[j][i] = sign * m[3 * i + j];  // m[column][row]
  // engine = T(dst) * user * T(src)^-1, each T the exact shift by half-integers.
  const Mat3 fromSource = translation(0.5 * srcWidth - 0.5, 0.5 * srcHeight - 0.5);
  const Mat3 toDestination = translation(0.5 - 0.5 * dstWidth, 0.5 - 0.5 * dstHeight);
  Mat3 a, engine;
  a.mul(user, fromSource);
  engine.mul(toDestination, a);
  return engine;
}

Pixels warpPerspective(const Pixels& src, const Doubles& M, int dstWidth, int dstHeight, int filter, int edge,
                       const std::string& border, int threads, const py::object& initial) {
  int h = 0, w = 0;
  shapeOf(src, "image", &h, &w);
  const WarpOptions o = options(filter, edge, border, threads);
  Pixels out = canvas(dstWidth, dstHeight, o);
  if (!initial.is_none()) {
    const Pixels start = initial.cast<Pixels>();
    int ih = 0, iw = 0;
    shapeOf(start, "dst", &ih, &iw);
    if (ih != dstHeight || iw != dstWidth) throw py::value_error("dst: its size must be dsize");
    memcpy(out.mutable_data(), start.data(), static_cast<size_t>(iw) * ih * 4);
  }
  const Mat3 engine = engineMatrix(M, w, h, dstWidth, dstHeight);
  int code = 0;
  {
    const unsigned char* in = src.data();
    unsigned char* to = out.mutable_data();
    py::gil_scoped_release unlocked;
    code = warpPicture(in, w, h, to, dstWidth, dstHeight, engine, o);
  }
  check(code);
  return out;
}

// The canvas that holds the whole warped picture: (width, height, M moved onto it), M in the
// user frame.
py::tuple fitCanvas(const Doubles& M, int srcWidth, int srcHeight) {
  // From the source's centred frame to the user frame about the destination's origin (the
  // shift for a 1 x 1 canvas is none): what warpFitCanvas then centres on its canvas.
  const Mat3 centred = engineMatrix(M, srcWidth, srcHeight, 1, 1);
  int w = 0, h = 0;
  Mat3 fitted;
  const int code = warpFitCanvas(centred, srcWidth, srcHeight, &w, &h, &fitted);
  if (code == kWarpNoMemory) throw std::bad_alloc();
  if (code != kWarpOk) throw py::value_error(warpResultText(code));
  // Back to the user frame of a w x h canvas: user = T(dst)^-1 * fitted * T(src).
  Mat3 a, user;
  a.mul(fitted, translation(0.5 - 0.5 * srcWidth, 0.5 - 0.5 * srcHeight));
  user.mul(translation(0.5 * w - 0.5, 0.5 * h - 0.5), a);
  Doubles out({3, 3});
  double* m = out.mutable_data();
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) m[3 * i + j] = user.m[j][i];
  return py::make_tuple(w, h, out);
}

// A picture file as H x W x 4, top row first.
Pixels readPicture(const std::string& path) {
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
#ifdef VORN_HAVE_PICTURE
  char reason[256];
  if (loadPicture(path.c_str(), &pixels, &w, &h, reason, sizeof reason) != kPictureOk)
    raiseOSError(path + " " + reason);
#else
  const int code = readBMP(path.c_str(), &pixels, &w, &h);
  if (code != kBmpOk) raiseOSError(path + " " + bmpResultText(code));
#endif
  Pixels out({h, w, 4});
  const size_t row = static_cast<size_t>(w) * 4;
  for (int y = 0; y < h; y++) memcpy(out.mutable_data() + row * y, pixels + row * (h - 1 - y), row);
  free(pixels);
  return out;
}

// H x W x 4, top row first, as a file; the format by the name's extension.
void writePicture(const std::string& path, const Pixels& image, int quality) {
  int h = 0, w = 0;
  shapeOf(image, "image", &h, &w);
  if (quality < 1 || quality > 100) throw py::value_error("quality: 1 to 100");
  const size_t row = static_cast<size_t>(w) * 4;
  unsigned char* flipped = static_cast<unsigned char*>(malloc(row * h + 1));
  if (flipped == nullptr) throw std::bad_alloc();
  for (int y = 0; y < h; y++) memcpy(flipped + row * (h - 1 - y), image.data() + row * y, row);
  const size_t dot = path.rfind('.');
  std::string extension = dot == std::string::npos ? "" : path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (extension != "bmp") {
    free(flipped);
    throw py::value_error(path + ": this build writes .bmp files only");
  }
  const int code = writeBMP(path.c_str(), flipped, w, h);
  free(flipped);
  if (code != kBmpOk) raiseOSError(path + " " + bmpResultText(code));
}

}  // namespace

PYBIND11_MODULE(_vorn, m) {
  m.doc() = "The VORN engine's entry points; use the module vorn, which documents them.";
  m.def("warp_perspective", &warpPerspective, py::arg("src"), py::arg("M"), py::arg("width"),
        py::arg("height"), py::arg("filter"), py::arg("edge"), py::arg("border"), py::arg("threads"),
        py::arg("dst"));
  m.def("fit_canvas", &fitCanvas, py::arg("M"), py::arg("width"), py::arg("height"));
  m.def("read", &readPicture, py::arg("path"));
  m.def("write", &writePicture, py::arg("path"), py::arg("image"), py::arg("quality"));
  m.attr("FILTERS") = py::make_tuple("nearest", "bilinear", "bicubic", "lanczos", "antialias");
  m.attr("EDGES") = py::make_tuple("constant", "replicate", "reflect", "wrap", "transparent");
#ifdef VORN_VERSION
  m.attr("__version__") = VORN_VERSION;
#endif
}
