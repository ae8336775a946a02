#include "editor_session.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>

#include "bmp.h"
#include "gl_context.h"

// How the editor lays the square picture out in a window: a 22-pixel status band along the
// bottom, 10 pixels free round the picture, which is as large as that leaves room for.
struct Layout {
  double scale, left, bottom;
};
static Layout layout(int width, int height) {
  const double scale = std::fmin(width - 20.0, height - 22.0 - 20.0) / kPictureSide;
  return Layout{scale, (width - scale * kPictureSide) / 2, 22 + (height - 22 - scale * kPictureSide) / 2};
}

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

double screenX(double X, int width, int height) {
  const Layout l = layout(width, height);
  return l.left + l.scale * (X + 0.5) - 0.5;
}
double screenY(double Y, int width, int height) {
  const Layout l = layout(width, height);
  return height - 0.5 - (l.bottom + l.scale * (kPictureSide - 0.5 - Y));
}
double blockCentre(int b) { return b * kBlockSide + kBlockSide / 2.0 - 0.5; }

bool nearly(const Rgb& a, const Rgb& b) {
  return std::abs(a.r - b.r) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.b - b.b) <= 1;
}

static std::string pixel(double v) { return std::to_string(static_cast<int>(std::lround(v))); }

bool EditorSession::start(const Xvfb& x, const std::vector<std::string>& args, std::string* why,
                          const std::vector<std::string>& env) {
  x_ = &x;
  if (folder_.path.empty()) {
    *why = "no temporary folder";
    return false;
  }
  std::vector<std::string> argv = {VORN_EDIT};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> environment = x.env();
  environment.insert(environment.end(), env.begin(), env.end());
  if (!editor_.start(argv, environment, folder_.path, why)) return false;
  if (!editor_.waitForOutput("q, Esc  quit\n", 20000)) {
    *why = "no start-up text; it printed: \"" + editor_.output() + "\", errors: " + editor_.errors();
    return false;
  }
  if (!x.findWindow("VORN Point Warp", 10000, &window_)) {
    *why = "no window titled \"VORN Point Warp\"";
    return false;
  }
  if (!x.focus(window_)) {
    *why = "the window does not take the keyboard focus";
    return false;
  }
  Image frame;
  if (!waitForFrame(
          [](const Image& f) {
            for (uint8_t v : f.rgb)
              if (v != 0) return true;
            return false;
          },
          &frame, 20000)) {
    *why = "the window shows nothing";
    return false;
  }
  return true;
}

bool EditorSession::xdotool(const std::vector<std::string>& commands) {
  std::vector<std::string> argv = {"xdotool"};
  for (const std::string& c : commands) argv.push_back(c == "WINDOW" ? window_ : c);
  return runCommand(argv, x_->env(), 60000) == 0;
}

bool EditorSession::press(const std::vector<std::string>& keys) { return x_->keys(keys); }

bool EditorSession::click(double x, double y, int button) {
  return xdotool({"mousemove", "--window", "WINDOW", pixel(x), pixel(y), "click", std::to_string(button)});
}

bool EditorSession::drag(double x0, double y0, double x1, double y1, int steps) {
  std::vector<std::string> c = {"mousemove", "--window", "WINDOW", pixel(x0), pixel(y0), "mousedown", "1"};
  for (int k = 1; k <= steps; k++) {
    const double t = static_cast<double>(k) / steps;
    c.insert(c.end(),
             {"mousemove", "--window", "WINDOW", pixel(x0 + t * (x1 - x0)), pixel(y0 + t * (y1 - y0))});
  }
  c.insert(c.end(), {"mouseup", "1"});
  return xdotool(c);
}

Image EditorSession::capture() {
  Image image;
  std::string why;
  if (!x_->capture(window_, &image, &why)) ADD_FAILURE() << "cannot capture the window: " << why;
  return image;
}

bool EditorSession::waitForFrame(const std::function<bool(const Image&)>& done, Image* frame, int timeoutMs) {
  std::string why;
  bool captured = true;
  const bool ok = waitUntil(timeoutMs, [&] {
    captured = x_->capture(window_, frame, &why);
    return !captured || done(*frame);
  });
  if (!captured) ADD_FAILURE() << "cannot capture the window: " << why;
  return ok && captured;
}

bool EditorSession::waitForStatus(const std::string& text, Image* frame, int timeoutMs) {
  // The editor draws it from window pixel (6, 6) on its black band, rows 0 to 21.
  const Image reference = renderTextReference(6.0f / 256 - 1, 6.0f / 256 - 1, text);
  return waitForFrame([&](const Image& f) { return differencesInRows(f, reference, 0, 22).empty(); }, frame,
                      timeoutMs);
}

int EditorSession::quitWith(const std::string& key) {
  if (!press({key})) return -1;
  int status = 0;
  if (!editor_.wait(10000, &status)) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
