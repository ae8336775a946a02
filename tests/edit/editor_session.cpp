/*
 * Drives the point-warp editor for the tests and works out where its picture appears. Tests turn
 * picture coordinates into window pixels through screenX and screenY, which share one layout
 * calculation, and pass those pixels to click and drag, which send each gesture as one xdotool
 * call. Waiting for a status line compares captured frames with a rendered reference.
 */
#include "editor_session.h"

#include <cmath>
#include <cstdlib>

#include "bmp.h"
#include "gl_context.h"

// How the editor lays the square picture out in a window: a 22-pixel status band along the
// bottom, 10 pixels free round the picture, which is as large as that leaves room for.
struct Layout {
  double scale, left, bottom;
};
// The tighter side sets the scale, and the spare room is split evenly. A 512 x 512 window gives
// min(492, 470) / 64 = 7.34375, left 21 and bottom 32.
static Layout layout(int width, int height) {
  const double scale = std::fmin(width - 20.0, height - 22.0 - 20.0) / kPictureSide;
  return Layout{scale, (width - scale * kPictureSide) / 2, 22 + (height - 22 - scale * kPictureSide) / 2};
}

// With block indices 0 to 3 the channels stay between 30 and 230, so the casts lose nothing.
Rgb blockColour(int bx, int by) {
  return Rgb{static_cast<uint8_t>(30 + 60 * bx), static_cast<uint8_t>(30 + 60 * by),
             static_cast<uint8_t>(230 - 25 * (bx + by))};
}

bool writeBlockPicture(const std::string& path) {
  std::vector<unsigned char> rgba(static_cast<size_t>(kPictureSide) * kPictureSide * 4);
  for (int y = 0; y < kPictureSide; y++)
    for (int x = 0; x < kPictureSide; x++) {
      // Rows bottom first; block rows counted from the top.
      const Rgb c = blockColour(x / kBlockSide, (kPictureSide - 1 - y) / kBlockSide);
      unsigned char* p = &rgba[(static_cast<size_t>(y) * kPictureSide + x) * 4];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = 255;
    }
  return writeBMP(path.c_str(), rgba.data(), kPictureSide, kPictureSide) == kBmpOk;
}

// Whole coordinates name pixel centres in both frames, hence half a pixel added before scaling and
// taken off after.
double screenX(double X, int width, int height) {
  const Layout l = layout(width, height);
  return l.left + l.scale * (X + 0.5) - 0.5;
}
// Y counts down from the picture's top but the layout measures up from the window's bottom, so
// both are flipped.
double screenY(double Y, int width, int height) {
  const Layout l = layout(width, height);
  return height - 0.5 - (l.bottom + l.scale * (kPictureSide - 0.5 - Y));
}
// Block 0 covers pixels 0 to 15, so its centre is 7.5.
double blockCentre(int b) { return b * kBlockSide + kBlockSide / 2.0 - 0.5; }

bool nearly(const Rgb& a, const Rgb& b) {
  return std::abs(a.r - b.r) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.b - b.b) <= 1;
}

static std::string pixel(double v) { return std::to_string(static_cast<int>(std::lround(v))); }

bool EditorSession::start(const Xvfb& x, const std::vector<std::string>& args, std::string* why,
                          const std::vector<std::string>& env) {
  std::vector<std::string> argv = {VORN_EDIT};
  argv.insert(argv.end(), args.begin(), args.end());
  return editor_.start(x, argv, env, folder_.path, "q, Esc  quit\n", "VORN Point Warp", why);
}

bool EditorSession::click(double x, double y, int button) {
  return xdotool({"mousemove", "--window", "WINDOW", pixel(x), pixel(y), "click", std::to_string(button)});
}

bool EditorSession::drag(double x0, double y0, double x1, double y1, int steps) {
  std::vector<std::string> c = {"mousemove", "--window", "WINDOW", pixel(x0), pixel(y0), "mousedown", "1"};
  // Starts at 1 because the press already sits at the start; the last step has t = 1 and lands on
  // the end point.
  for (int k = 1; k <= steps; k++) {
    const double t = static_cast<double>(k) / steps;
    c.insert(c.end(),
             {"mousemove", "--window", "WINDOW", pixel(x0 + t * (x1 - x0)), pixel(y0 + t * (y1 - y0))});
  }
  c.insert(c.end(), {"mouseup", "1"});
  return xdotool(c);
}

bool EditorSession::waitForStatus(const std::string& text, Image* frame, int timeoutMs) {
  // The editor draws it from window pixel (6, 6) on its black band, rows 0 to 21.
  const Image reference = renderTextReference(6.0f / 256 - 1, 6.0f / 256 - 1, text);
  return waitForFrame([&](const Image& f) { return differencesInRows(f, reference, 0, 22).empty(); }, frame,
                      timeoutMs);
}
