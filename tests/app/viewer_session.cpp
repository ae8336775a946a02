/*
 * Gives a test one viewer run in its own temporary folder: the input picture goes in there, the
 * viewer starts with that folder as its working directory, and screenshots are read back from it.
 * Pictures must be written before start(). Waiting on the status line compares captured frames
 * with a reference rendering, limited to the rows the text can touch.
 */
#include "viewer_session.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "bmp.h"
#include "gl_context.h"

const char kWelcome[] = "Welcome to VORN. Please see console for options";
const char kWarpListing[] =
    "\n-------Mat3---------\n"
    "0.353553\t-0.353553\t0.000000\t\n"
    "0.530330\t0.530330\t0.000000\t\n"
    "0.000000\t0.000000\t1.000000\t\n";
const char kKeyList[] =
    "List of keys:\n"
    "t : Toggle Texture ON/OFF\n"
    "m : Toggle display mode between POINT/LINE/FILL\n"
    "h : Apply Transformation recursively\n"
    "r : Reset mesh to start\n"
    "q,Esc : Quit\n"
    "Arrow keys: change text location\n";

static const char kTitle[] = "VORN Starter Code";

void statusRows(float y, int* y0, int* y1) {
  // At y = 0.9 the baseline is floor(1.9 * 256) = 486, giving rows 478 to 501. Clamping keeps the
  // range inside the window.
  const int baseline = static_cast<int>(std::floor((y + 1.0) * 256));
  *y0 = std::max(0, baseline - 8);
  *y1 = std::min(kGlSize, baseline + 16);
}

bool writePicture(const std::string& path, int width, int height,
                  const std::function<Rgb(int, int)>& colour) {
  // The cast widens the product before it can overflow int; the extra byte keeps the buffer
  // non-empty for a zero-sized picture.
  std::vector<unsigned char> rgba(static_cast<size_t>(width) * height * 4 + 1);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      const Rgb c = colour(x, y);
      unsigned char* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = 255;
    }
  return writeBMP(path.c_str(), rgba.data(), width, height) == kBmpOk;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool decodeScreenshot(const std::string& file, Image* image) {
  const size_t pixels = static_cast<size_t>(kGlSize) * kGlSize;
  if (file.size() != 54 + pixels * 3) return false;
  image->width = kGlSize;
  image->height = kGlSize;
  image->rgb.resize(pixels * 3);
  // Reading at 2 - c turns blue, green, red into red, green, blue: the red of pixel 1 comes from
  // byte 54 + 3 + 2 = 59.
  for (size_t k = 0; k < pixels; k++)
    for (size_t c = 0; c < 3; c++) image->rgb[k * 3 + c] = static_cast<uint8_t>(file[54 + k * 3 + 2 - c]);
  return true;
}

ViewerSession::ViewerSession() {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vorn-viewer-XXXXXX";
  // mkdtemp fills in the X's in place, so it needs a writable string. On failure folder_ stays
  // empty, and the destructor then removes nothing.
  if (mkdtemp(&pattern[0]) != nullptr) folder_ = pattern;
}

ViewerSession::~ViewerSession() {
  // Killed first, so that the viewer is not still writing into the folder while it is deleted.
  viewer_.process.kill();
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

bool ViewerSession::start(const Xvfb& x, std::string* why, const std::vector<std::string>& env) {
  const double t0 = nowMs();
  // A failed start leaves startMs_ at 0.
  if (!viewer_.start(x, {VORN_VIEWER}, env, folder_, kKeyList, kTitle, why)) return false;
  startMs_ = nowMs() - t0;
  return true;
}

bool ViewerSession::waitForStatus(const std::string& text, float x, float y, Image* frame, int timeoutMs) {
  // Rendered once, outside the lambda, since every captured frame is compared with the same image.
  const Image reference = renderTextReference(x, y, text);
  int y0 = 0;
  int y1 = 0;
  statusRows(y, &y0, &y1);
  return waitForFrame([&](const Image& f) { return differencesInRows(f, reference, y0, y1).empty(); }, frame,
                      timeoutMs);
}
