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
// frame becomes the engine's by two exact translations. The point models and the lens take
// the user frame themselves and warp bottom-first buffers: their pictures are flipped on the
// way in and out, so their results are the library's bytes (as warp-bmp's).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bmp.h"
#include "models.h"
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

// A picture as it lies in memory: H x W (grey), H x W x 1, 3 or 4 bytes a pixel, top row first.
struct Picture {
  const unsigned char* data;
  int width, height, channels;
  int ndim;  // 2 for H x W, else 3
};

// ValueError for any other shape, or a picture beyond the library's 2^29 pixels.
Picture pictureOf(const Pixels& a, const char* name) {
  const bool grey = a.ndim() == 2;
  if (!grey && !(a.ndim() == 3 && (a.shape(2) == 1 || a.shape(2) == 3 || a.shape(2) == 4)))
    throw py::value_error(std::string(name) + ": an H x W, H x W x 3 or H x W x 4 array of uint8 is needed");
  if (a.shape(0) > INT_MAX / 4 || a.shape(1) > INT_MAX / 4 || a.shape(0) * a.shape(1) > INT_MAX / 4)
    throw py::value_error(std::string(name) + ": too large (at most 2^29 pixels)");
  return {a.data(), static_cast<int>(a.shape(1)), static_cast<int>(a.shape(0)),
          grey ? 1 : static_cast<int>(a.shape(2)), grey ? 2 : 3};
}

// A new picture of `like`'s channels and dimensions, w x h.
Pixels newPicture(const Picture& like, int width, int height) {
  if (width < 1 || height < 1 || width > INT_MAX / 4 / height)
    throw py::value_error("dsize: a canvas of at least 1 x 1 and at most 2^29 pixels is needed");
  if (like.ndim == 2) return Pixels({height, width});
  return Pixels({height, width, like.channels});
}

// c bytes a pixel (grey, RGB or RGBA) into RGBA, the rows in the same order or flipped;
// grey becomes (g, g, g, 255), RGB (r, g, b, 255).
void toRgba(const unsigned char* from, int c, unsigned char* to, int width, int height, bool flip) {
  for (int y = 0; y < height; y++) {
    const unsigned char* p = from + static_cast<size_t>(y) * width * c;
    unsigned char* q = to + static_cast<size_t>(flip ? height - 1 - y : y) * width * 4;
    if (c == 4) {
      memcpy(q, p, static_cast<size_t>(width) * 4);
    } else if (c == 3) {
      for (int x = 0; x < width; x++, p += 3, q += 4) q[0] = p[0], q[1] = p[1], q[2] = p[2], q[3] = 255;
    } else {
      for (int x = 0; x < width; x++, p++, q += 4) q[0] = q[1] = q[2] = p[0], q[3] = 255;
    }
  }
}

// RGBA back to c bytes a pixel: the first c channels.
void fromRgba(const unsigned char* from, unsigned char* to, int c, int width, int height, bool flip) {
  for (int y = 0; y < height; y++) {
    const unsigned char* p = from + static_cast<size_t>(flip ? height - 1 - y : y) * width * 4;
    unsigned char* q = to + static_cast<size_t>(y) * width * c;
    if (c == 4) {
      memcpy(q, p, static_cast<size_t>(width) * 4);
    } else {
      for (int x = 0; x < width; x++, p += 4, q += c)
        for (int k = 0; k < c; k++) q[k] = p[k];
    }
  }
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

// Rows in the other order: top first <-> bottom first.
void flipRows(const unsigned char* from, unsigned char* to, int width, int height) {
  const size_t row = static_cast<size_t>(width) * 4;
  for (int y = 0; y < height; y++) memcpy(to + row * (height - 1 - y), from + row * y, row);
}

// The engine's warp of a picture into a new one of its channels, dstWidth x dstHeight, that
// starts as the border colour or as a copy of `initial`: `run` warps RGBA buffers, bottom
// first when `flip`, else as the arrays lie. An RGBA picture the engine can take as it lies
// is not copied. The GIL is released while it runs.
template <typename Run>
Pixels warpInto(const Pixels& src, int dstWidth, int dstHeight, const WarpOptions& o,
                const py::object& initial, bool flip, Run run) {
  const Picture in = pictureOf(src, "image");
  Pixels out = newPicture(in, dstWidth, dstHeight);
  Pixels start;
  if (!initial.is_none()) {
    start = initial.cast<Pixels>();
    const Picture s = pictureOf(start, "dst");
    if (s.width != dstWidth || s.height != dstHeight || s.channels != in.channels || s.ndim != in.ndim)
      throw py::value_error("dst: the result's shape is needed");
  }
  const unsigned char* first = initial.is_none() ? nullptr : start.data();
  unsigned char* result = out.mutable_data();
  const bool direct = in.channels == 4 && !flip;
  int code = kWarpOk;
  {
    py::gil_scoped_release unlocked;
    const size_t pixels = static_cast<size_t>(dstWidth) * dstHeight;
    unsigned char* a =
        direct ? nullptr
               : static_cast<unsigned char*>(malloc(static_cast<size_t>(in.width) * in.height * 4 + 1));
    unsigned char* b = direct ? result : static_cast<unsigned char*>(malloc(pixels * 4 + 1));
    if ((!direct && a == nullptr) || b == nullptr) {
      code = kWarpNoMemory;
    } else {
      if (first != nullptr) {
        toRgba(first, in.channels, b, dstWidth, dstHeight, flip);
      } else {
        for (size_t k = 0; k < pixels; k++) memcpy(b + 4 * k, o.border, 4);
      }
      if (!direct) toRgba(in.data, in.channels, a, in.width, in.height, flip);
      code = run(direct ? in.data : a, in.width, in.height, b);
      if (code == kWarpOk && !direct) fromRgba(b, result, in.channels, dstWidth, dstHeight, flip);
    }
    free(a);
    if (!direct) free(b);
  }
  check(code);
  return out;
}

Pixels warpPerspective(const Pixels& src, const Doubles& M, int dstWidth, int dstHeight, int filter, int edge,
                       const std::string& border, int threads, const py::object& initial) {
  const Picture in = pictureOf(src, "image");
  const WarpOptions o = options(filter, edge, border, threads);
  const Mat3 engine = engineMatrix(M, in.width, in.height, dstWidth, dstHeight);
  return warpInto(src, dstWidth, dstHeight, o, initial, false,
                  [&](const unsigned char* in, int sw, int sh, unsigned char* to) {
                    return warpPicture(in, sw, sh, to, dstWidth, dstHeight, engine, o);
                  });
}

// A map of H x W x 2 absolute source positions in the user frame (as cv2.remap takes it).
Pixels remap(const Pixels& src, const py::array& map, int filter, int edge, const std::string& border,
             int threads, const py::object& initial) {
  if (map.ndim() != 3 || map.shape(2) != 2)
    throw py::value_error("map: an H x W x 2 array of source positions is needed");
  if (!py::isinstance<py::array_t<float>>(map) && !py::isinstance<py::array_t<double>>(map))
    throw py::value_error("map: float32 or float64 is needed");
  const Doubles positions = map.cast<Doubles>();  // float32 widens exactly
  const WarpOptions o = options(filter, edge, border, threads);
  const int dstHeight = static_cast<int>(map.shape(0)), dstWidth = static_cast<int>(map.shape(1));
  const double* user = positions.data();
  return warpInto(src, dstWidth, dstHeight, o, initial, false,
                  [&](const unsigned char* in, int w, int h, unsigned char* to) {
                    // From the top-left pixel's centre to the top-left corner: + 0.5, exact in doubles.
                    const size_t n = static_cast<size_t>(dstWidth) * dstHeight * 2;
                    double* engine = static_cast<double*>(malloc(n * sizeof(double) + 1));
                    if (engine == nullptr) return kWarpNoMemory;
                    for (size_t k = 0; k < n; k++) engine[k] = user[k] + 0.5;
                    const int code = warpMapDouble(in, w, h, to, dstWidth, dstHeight, engine, o);
                    free(engine);
                    return code;
                  });
}

// ---- Point models

// n x 2 points of doubles; ValueError otherwise.
Doubles points(const py::object& p, const char* name) {
  Doubles a = Doubles::ensure(p);
  if (!a || a.ndim() != 2 || a.shape(1) != 2)
    throw py::value_error(std::string(name) + ": an N x 2 array of points is needed");
  if (a.shape(0) > INT_MAX / 2) throw py::value_error(std::string(name) + ": too many points");
  return a;
}

PointModel fit(const py::object& src, const py::object& dst, const std::string& kind, double lambda,
               double alpha, double power, double ransac) {
  const Doubles s = points(src, "src"), d = points(dst, "dst");
  if (s.shape(0) != d.shape(0)) throw py::value_error("src and dst: as many points in each are needed");
  PointModelKind k;
  if (!pointModelByName(kind.c_str(), &k)) throw py::value_error("model '" + kind + "': not a point model");
  PointModelOptions o;
  o.lambda = lambda;
  o.alpha = alpha;
  o.power = power;
  o.ransac = ransac;
  PointModel model;
  char reason[256] = "";
  int code = kModelOk;
  {
    py::gil_scoped_release unlocked;
    code =
        fitPointModel(model, k, s.data(), d.data(), static_cast<int>(s.shape(0)), o, reason, sizeof reason);
  }
  if (code == kModelNoMemory) throw std::bad_alloc();
  if (code != kModelOk)
    throw py::value_error(std::string(pointModelError(code)) + (reason[0] ? ": " : "") + reason);
  return model;
}

// Each point through the model (to its source point, or with `forward` to its destination
// point); NaN where the model has no value.
Doubles evaluate(const PointModel& m, const py::object& p, bool forward) {
  const Doubles a = points(p, "points");
  const py::ssize_t n = a.shape(0);
  Doubles out({n, static_cast<py::ssize_t>(2)});
  const double* in = a.data();
  double* to = out.mutable_data();
  for (py::ssize_t k = 0; k < n; k++) {
    const bool ok = forward ? pointModelDestination(m, in[2 * k], in[2 * k + 1], &to[2 * k], &to[2 * k + 1])
                            : pointModelSource(m, in[2 * k], in[2 * k + 1], &to[2 * k], &to[2 * k + 1]);
    if (!ok) to[2 * k] = to[2 * k + 1] = std::nan("");
  }
  return out;
}

// The model's map for a width x height destination: H x W x 2 source positions, user frame.
py::array_t<float> modelMap(const PointModel& m, int width, int height) {
  if (width < 1 || height < 1 || width > INT_MAX / 8 / height)
    throw py::value_error("size: too small or too large");
  py::array_t<float> out({height, width, 2});
  float* to = out.mutable_data();
  int code = kWarpOk;
  {
    py::gil_scoped_release unlocked;
    // The engine's map for a source one row high, bottom row first: y_engine = 0.5 - y.
    const size_t n = static_cast<size_t>(width) * height * 2;
    float* engine = static_cast<float*>(malloc(n * sizeof(float) + 1));
    code = engine == nullptr ? kWarpNoMemory : pointModelMap(m, 1, width, height, engine);
    if (code == kWarpOk)
      for (int y = 0; y < height; y++) {
        const float* from = engine + static_cast<size_t>(height - 1 - y) * width * 2;
        float* row = to + static_cast<size_t>(y) * width * 2;
        for (size_t x = 0; x < static_cast<size_t>(width); x++) {
          row[2 * x] = from[2 * x] - 0.5f;
          row[2 * x + 1] = 0.5f - from[2 * x + 1];
        }
      }
    free(engine);
  }
  check(code);
  return out;
}

Pixels warpPoints(const Pixels& src, const PointModel& m, int dstWidth, int dstHeight, int filter, int edge,
                  const std::string& border, int threads) {
  const WarpOptions o = options(filter, edge, border, threads);
  return warpInto(src, dstWidth, dstHeight, o, py::none(), true,
                  [&](const unsigned char* in, int w, int h, unsigned char* to) {
                    return warpPointModel(in, w, h, to, dstWidth, dstHeight, m, o);
                  });
}

// cv2.undistort's camera matrix and coefficients (k1, k2, p1, p2[, k3]).
LensModel lens(const Doubles& K, const Doubles& coefficients) {
  if (K.ndim() != 2 || K.shape(0) != 3 || K.shape(1) != 3)
    throw py::value_error("camera_matrix: 3 x 3 is needed");
  const py::ssize_t n = coefficients.size();
  if (n != 4 && n != 5) throw py::value_error("dist_coeffs: k1, k2, p1, p2 and maybe k3 are needed");
  const double* k = K.data();
  const double* c = coefficients.data();
  LensModel l;
  l.fx = k[0], l.fy = k[4], l.cx = k[2], l.cy = k[5];
  l.k1 = c[0], l.k2 = c[1], l.p1 = c[2], l.p2 = c[3], l.k3 = n == 5 ? c[4] : 0.0;
  if (!lensValid(l))
    throw py::value_error("camera_matrix, dist_coeffs: finite numbers and fx, fy not 0 are needed");
  return l;
}

Pixels lensWarp(const Pixels& src, const Doubles& K, const Doubles& coefficients, bool undistort,
                int dstWidth, int dstHeight, int filter, int edge, const std::string& border, int threads) {
  const LensModel l = lens(K, coefficients);
  const WarpOptions o = options(filter, edge, border, threads);
  return warpInto(src, dstWidth, dstHeight, o, py::none(), true,
                  [&](const unsigned char* in, int w, int h, unsigned char* to) {
                    return warpLens(in, w, h, to, dstWidth, dstHeight, l, undistort, o);
                  });
}

// A picture file as H x W x 4, top row first, with the file's alpha.
Pixels readPicture(const std::string& path) {
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
#ifdef VORN_HAVE_PICTURE
  char reason[256];
  if (loadPictureRgba(path.c_str(), &pixels, &w, &h, reason, sizeof reason) != kPictureOk)
    raiseOSError(path + " " + reason);
#else
  const int code = readBMP(path.c_str(), &pixels, &w, &h);
  if (code != kBmpOk) raiseOSError(path + " " + bmpResultText(code));
#endif
  Pixels out({h, w, 4});
  flipRows(pixels, out.mutable_data(), w, h);
  free(pixels);
  return out;
}

// H x W x 4, top row first, as a file; the format by the name's extension.
void writePicture(const std::string& path, const Pixels& image, int quality) {
  const Picture p = pictureOf(image, "image");
  const int w = p.width, h = p.height;
  if (quality < 1 || quality > 100) throw py::value_error("quality: 1 to 100");
#ifdef VORN_HAVE_PICTURE
  if (!pictureFormatSupported(path.c_str()))
    throw py::value_error(path + " " + pictureResultText(kPictureUnknownFormat));
#else
  const size_t dot = path.rfind('.');
  std::string extension = dot == std::string::npos ? "" : path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (extension != "bmp") throw py::value_error(path + ": this build writes .bmp files only");
#endif
  unsigned char* flipped = static_cast<unsigned char*>(malloc(static_cast<size_t>(w) * h * 4 + 1));
  if (flipped == nullptr) throw std::bad_alloc();
  toRgba(p.data, p.channels, flipped, w, h, true);
#ifdef VORN_HAVE_PICTURE
  char reason[256] = "";
  const int code = savePicture(path.c_str(), flipped, w, h, quality, reason, sizeof reason);
  free(flipped);
  if (code == kPictureNoMemory) throw std::bad_alloc();
  if (code == kPictureTooLarge) throw py::value_error(path + " " + reason);
  if (code != kPictureOk) raiseOSError(path + " " + reason);
#else
  const int code = writeBMP(path.c_str(), flipped, w, h);
  free(flipped);
  if (code != kBmpOk) raiseOSError(path + " " + bmpResultText(code));
#endif
}

}  // namespace

PYBIND11_MODULE(_vorn, m) {
  m.doc() = "The VORN engine's entry points; use the module vorn, which documents them.";
  m.def("warp_perspective", &warpPerspective, py::arg("src"), py::arg("M"), py::arg("width"),
        py::arg("height"), py::arg("filter"), py::arg("edge"), py::arg("border"), py::arg("threads"),
        py::arg("dst"));
  m.def("fit_canvas", &fitCanvas, py::arg("M"), py::arg("width"), py::arg("height"));
  m.def("remap", &remap, py::arg("src"), py::arg("map"), py::arg("filter"), py::arg("edge"),
        py::arg("border"), py::arg("threads"), py::arg("dst"));
  py::class_<PointModel>(m, "PointModel")
      .def_property_readonly("kind", [](const PointModel& p) { return pointModelName(p.kind); })
      .def_readonly("count", &PointModel::count)
      .def_readonly("rms", &PointModel::rms)
      .def_readonly("largest", &PointModel::largest)
      .def_property_readonly("inliers",
                             [](const PointModel& p) {
                               py::array_t<bool> a(p.count);
                               for (int k = 0; k < p.count; k++)
                                 a.mutable_data()[k] = p.inliers == nullptr || p.inliers[k] != 0;
                               return a;
                             })
      .def_property_readonly(
          "matrix",
          [](const PointModel& p) -> py::object {
            if (p.kind != kModelAffine && p.kind != kModelSimilarity && p.kind != kModelProjective)
              return py::none();
            Doubles a({3, 3});
            memcpy(a.mutable_data(), p.forward, sizeof p.forward);
            return a;
          })
      .def("source", [](const PointModel& p, const py::object& q) { return evaluate(p, q, false); })
      .def("destination", [](const PointModel& p, const py::object& q) { return evaluate(p, q, true); })
      .def("map", &modelMap);
  m.def("fit", &fit, py::arg("src"), py::arg("dst"), py::arg("model"), py::arg("lam"), py::arg("alpha"),
        py::arg("power"), py::arg("ransac"));
  m.def("warp_points", &warpPoints, py::arg("src"), py::arg("model"), py::arg("width"), py::arg("height"),
        py::arg("filter"), py::arg("edge"), py::arg("border"), py::arg("threads"));
  m.def("warp_lens", &lensWarp, py::arg("src"), py::arg("K"), py::arg("coefficients"), py::arg("undistort"),
        py::arg("width"), py::arg("height"), py::arg("filter"), py::arg("edge"), py::arg("border"),
        py::arg("threads"));
  m.def("read", &readPicture, py::arg("path"));
  m.def("write", &writePicture, py::arg("path"), py::arg("image"), py::arg("quality"));
  m.attr("FILTERS") = py::make_tuple("nearest", "bilinear", "bicubic", "lanczos", "antialias");
  m.attr("EDGES") = py::make_tuple("constant", "replicate", "reflect", "wrap", "transparent");
#ifdef VORN_VERSION
  m.attr("__version__") = VORN_VERSION;
#endif
}
