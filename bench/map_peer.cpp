// warp-bmp --map as an OpenCV program, for timing the two whole processes side by side: read
// a 24-bit BMP and a NumPy .npy map (shape (H, W, 2), <f4 or <f8, C order; each output pixel's
// source position (x, y), origin at the centre of the top-left pixel, y down: remap's own
// convention), remap the picture with float maps and the named filter, black outside, write a
// 24-bit BMP. One thread.
//   map_peer IN.bmp MAP.npy OUT.bmp nearest|linear|cubic|lanczos4
// The map is read the way an OpenCV user loads one: the header checked, the values read
// straight into a CV_32FC2 matrix (a <f8 map converted once), so the peer pays no more than
// its own work.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

// Reads an (H, W, 2) little-endian float map into *map (CV_32FC2). False for any other file.
static bool readMap(const char* path, cv::Mat* map) {
  FILE* f = fopen(path, "rb");
  if (f == nullptr) return false;
  unsigned char head[10];
  bool ok =
      fread(head, 1, 10, f) == 10 && memcmp(head, "\x93NUMPY", 6) == 0 && (head[6] == 1 || head[6] == 2);
  size_t headerLength = 0;
  if (ok && head[6] == 1) {
    headerLength = head[8] | (head[9] << 8);
  } else if (ok) {
    unsigned char more[2];
    ok = fread(more, 1, 2, f) == 2;
    headerLength = head[8] | (head[9] << 8) | (static_cast<size_t>(more[0]) << 16) |
                   (static_cast<size_t>(more[1]) << 24);
  }
  ok = ok && headerLength < (1u << 20);
  std::vector<char> header(ok ? headerLength + 1 : 1, '\0');
  ok = ok && fread(header.data(), 1, headerLength, f) == headerLength;
  const char* descr = ok ? strstr(header.data(), "'descr': '<f") : nullptr;
  const char* shape = ok ? strstr(header.data(), "'shape': (") : nullptr;
  long dims[3] = {0, 0, 0};
  const char* at = shape != nullptr ? shape + 10 : nullptr;
  for (int k = 0; at != nullptr && k < 3; k++) {
    char* end = nullptr;
    dims[k] = strtol(at, &end, 10);
    at = end != at && *end == (k < 2 ? ',' : ')') ? end + 1 : nullptr;
  }
  const int h = static_cast<int>(dims[0]), w = static_cast<int>(dims[1]);
  ok = descr != nullptr && (descr[12] == '4' || descr[12] == '8') && at != nullptr &&
       strstr(header.data(), "'fortran_order': False") != nullptr && dims[0] > 0 && dims[0] <= 1 << 16 &&
       dims[1] > 0 && dims[1] <= 1 << 16 && dims[2] == 2;
  if (ok) {
    const size_t count = 2 * static_cast<size_t>(h) * static_cast<size_t>(w);
    map->create(h, w, CV_32FC2);
    if (descr[12] == '4') {
      ok = fread(map->ptr<float>(), sizeof(float), count, f) == count;
    } else {
      std::vector<double> values(count);
      ok = fread(values.data(), sizeof(double), count, f) == count;
      float* to = map->ptr<float>();
      for (size_t k = 0; ok && k < count; k++) to[k] = static_cast<float>(values[k]);
    }
  }
  fclose(f);
  return ok;
}

int main(int argc, char** argv) {
  static const char* const kNames[] = {"nearest", "linear", "cubic", "lanczos4"};
  static const int kFilters[] = {cv::INTER_NEAREST, cv::INTER_LINEAR, cv::INTER_CUBIC, cv::INTER_LANCZOS4};
  int filter = -1;
  for (int k = 0; argc == 5 && k < 4; k++)
    if (strcmp(argv[4], kNames[k]) == 0) filter = kFilters[k];
  if (filter < 0) {
    fprintf(stderr, "usage: map_peer IN.bmp MAP.npy OUT.bmp nearest|linear|cubic|lanczos4\n");
    return 2;
  }
  cv::setNumThreads(1);
  const cv::Mat in = cv::imread(argv[1], cv::IMREAD_COLOR);
  cv::Mat map;
  if (in.empty() || !readMap(argv[2], &map)) {
    fprintf(stderr, "map_peer: cannot read %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  cv::Mat out;
  cv::remap(in, out, map, cv::Mat(), filter, cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0));
  if (!cv::imwrite(argv[3], out)) {
    fprintf(stderr, "map_peer: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
