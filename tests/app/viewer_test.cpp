// The viewer end to end: the real program started under a private Xvfb in a temporary
// folder, watched through its console, its window and its screenshot files, and driven
// from the keyboard. Each test starts the viewer once and checks a whole session.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gl_context.h"
#include "mesh.h"
#include "viewer_session.h"

namespace {

const int kSize = 512;

// ---- geometry of the window: the [-1, 1] square on 512 x 512 pixels ----

double toPixel(double c) { return (c + 1) * kSize / 2; }

struct Point {
  double x, y;  // window pixels, y up
};

// The start position of mesh vertex [i][j] after n warps, in window pixels. The warp is
// written out here from its definition (rotate by pi/4, then scale by 0.5 and 0.75).
Point warped(int i, int j, int n) {
  static Mesh start(100, 100);
  const double c = cos(M_PI / 4);
  const double s = sin(M_PI / 4);
  double x = start.getPosition(i, j).row[0];
  double y = start.getPosition(i, j).row[1];
  for (int k = 0; k < n; k++) {
    const double nx = 0.5 * (c * x - s * y);
    const double ny = 0.75 * (s * x + c * y);
    x = nx;
    y = ny;
  }
  return Point{toPixel(x), toPixel(y)};
}

// The mesh outline after n warps: its corner vertices in order round the grid.
std::vector<Point> outline(int n) {
  return {warped(0, 0, n), warped(0, 99, n), warped(99, 99, n), warped(99, 0, n)};
}

// The signed distance of p from the convex polygon's boundary: positive inside.
double insideBy(const std::vector<Point>& polygon, Point p) {
  double area = 0;  // orientation
  for (size_t k = 0; k < polygon.size(); k++) {
    const Point& a = polygon[k];
    const Point& b = polygon[(k + 1) % polygon.size()];
    area += a.x * b.y - b.x * a.y;
  }
  double d = 1e9;
  for (size_t k = 0; k < polygon.size(); k++) {
    const Point& a = polygon[k];
    const Point& b = polygon[(k + 1) % polygon.size()];
    const double cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    d = std::min(d, (area > 0 ? cross : -cross) / std::hypot(b.x - a.x, b.y - a.y));
  }
  return d;
}

// ---- checks of whole frames; each returns "" or what is wrong ----

std::string describe(int bad, const std::string& first) {
  return bad == 0 ? "" : std::to_string(bad) + " pixels wrong, first: " + first;
}

std::string pixelText(int x, int y, const Rgb& got, const char* expected) {
  return "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + toString(got) + ", expected " +
         expected;
}

// The start layout, textured: the picture in the lower-left part of the mesh, black in the
// rest of the mesh and around it. Rows y0..y1 (the status line) are skipped.
std::string checkWhiteMesh(const Image& f, int n, int y0, int y1) {
  const std::vector<Point> mesh = outline(n);
  int bad = 0;
  std::string first;
  for (int y = 0; y < f.height; y++) {
    if (y >= y0 && y < y1) continue;
    for (int x = 0; x < f.width; x++) {
      const double d = insideBy(mesh, Point{x + 0.5, y + 0.5});
      if (d > 1 && !f.at(x, y).isWhite() && bad++ == 0) first = pixelText(x, y, f.at(x, y), "white");
      if (d < -1 && !f.at(x, y).isBlack() && bad++ == 0) first = pixelText(x, y, f.at(x, y), "black");
    }
  }
  return describe(bad, first);
}

class Viewer : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    x_ = headlessGl(&why);
    if (x_ == nullptr) GTEST_SKIP() << "no headless display: " << why;
    statusRows(kTextStartY, &bandLo_, &bandHi_);
  }
  void TearDown() override {
    if (session_.startMs() > 0) std::cout << "viewer start-up: " << session_.startMs() << " ms\n";
  }

  // Starts the viewer; a failure ends the test.
  void start() {
    std::string why;
    ASSERT_TRUE(session_.start(*x_, &why)) << why;
    consoleAtStart_ = session_.process().output();
  }

  // Presses the keys and waits for the status line to show text at (x, y); false, with
  // the difference reported, when it does not. Later steps build on it: ASSERT it.
  bool pressAndExpectStatus(const std::vector<std::string>& keys, const std::string& text, Image* frame,
                            float x = kTextStartX, float y = kTextStartY) {
    if (!session_.press(keys)) {
      ADD_FAILURE() << "xdotool cannot type " << keys.back();
      return false;
    }
    if (session_.waitForStatus(text, x, y, frame)) return true;
    int y0 = 0;
    int y1 = 0;
    statusRows(y, &y0, &y1);
    ADD_FAILURE() << "after " << keys.back() << " the status line does not show \"" << text
                  << "\": " << differencesInRows(*frame, renderTextReference(x, y, text), y0, y1);
    return false;
  }

  void expectConsoleUnchanged() {
    EXPECT_EQ(session_.process().output(), consoleAtStart_) << "a command printed";
  }

  const Xvfb* x_ = nullptr;
  ViewerSession session_;
  std::string consoleAtStart_;
  int bandLo_ = 0, bandHi_ = 0;
};

TEST_F(Viewer, StartsWithoutAPictureAsAWhiteMesh) {
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(consoleAtStart_, std::string("could not load bmp file image.bmp\n") + kWarpListing + kKeyList);

  Xvfb::Geometry g;
  ASSERT_TRUE(x_->windowGeometry(session_.window(), &g));
  EXPECT_EQ(g.x, 0);
  EXPECT_EQ(g.y, 0);
  EXPECT_EQ(g.width, 512);
  EXPECT_EQ(g.height, 512);

  Image frame;
  ASSERT_TRUE(session_.waitForStatus(kWelcome, kTextStartX, kTextStartY, &frame))
      << differencesInRows(frame, renderTextReference(kTextStartX, kTextStartY, kWelcome), bandLo_, bandHi_);
  ASSERT_EQ(frame.width, 512);
  ASSERT_EQ(frame.height, 512);
  EXPECT_EQ(checkWhiteMesh(frame, 0, bandLo_, bandHi_), "");

  // Texturing on, with no texture: still a white mesh.
  const Image before = frame;
  ASSERT_TRUE(pressAndExpectStatus({"t"}, "Texture Mapping turned ON", &frame));
  EXPECT_EQ(differencesOutsideRows(frame, before, bandLo_, bandHi_), "");

  // A resized window stretches the [-1, 1] square over it, the mesh with it.
  ASSERT_TRUE(x_->resize(session_.window(), 600, 300));
  ASSERT_TRUE(
      session_.waitForFrame([](const Image& f) { return f.width == 600 && f.height == 300; }, &frame));
  // A frame can arrive before the first redraw at the new size: wait for the mesh itself.
  ASSERT_TRUE(session_.waitForFrame(
      [](const Image& f) {
        return f.width == 600 && f.height == 300 && f.at(61, 31).isWhite() && f.at(58, 31).isBlack();
      },
      &frame))
      << "the mesh is not stretched to the 600 x 300 window";
  int bad = 0;
  for (int y = 0; y < 300; y++)
    for (int x = 0; x < 600; x++) {
      const double cx = (x + 0.5) / 300 - 1;
      const double cy = (y + 0.5) / 150 - 1;
      const double margin = 0.01;
      if (cy > 0.85) continue;  // the status line
      const bool inside =
          cx > -0.8 + margin && cx < 0.784 - margin && cy > -0.8 + margin && cy < 0.784 - margin;
      const bool outside =
          cx < -0.8 - margin || cx > 0.784 + margin || cy < -0.8 - margin || cy > 0.784 + margin;
      if ((inside && !frame.at(x, y).isWhite()) || (outside && !frame.at(x, y).isBlack())) bad++;
    }
  EXPECT_EQ(bad, 0) << "pixels off the stretched mesh";

  EXPECT_EQ(session_.quitWith("Escape"), 0);
  expectConsoleUnchanged();
}

}  // namespace
