// The viewer end to end: the real program started under a private Xvfb in a temporary
// folder, watched through its console, its window and its screenshot files, and driven
// from the keyboard. Each test starts the viewer once and checks a whole session.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "gl_context.h"
#include "mesh.h"
#include "viewer_session.h"

namespace {

const char kSaved[] = "Current display saved to file screenshot.bmp.\n";
const char kNotSaved[] = "Could not save to file screenshot.bmp.\n";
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

// ---- the test picture: 300 x 200, blocks of 30 x 20 pixels, each its own colour ----

const int kPictureW = 300;
const int kPictureH = 200;

Rgb blockColour(int bx, int by) {
  return Rgb{static_cast<uint8_t>(40 + 20 * bx), static_cast<uint8_t>(40 + 15 * by),
             static_cast<uint8_t>(200 - 10 * (bx + by))};
}
Rgb pictureColour(int x, int y) { return blockColour(x / 30, y / 20); }

// What the start mesh shows at texel (tx, ty) of the 512 x 256 texture, or false where a
// pixel may show either of two texels (near a block edge or the picture's edge).
bool texelColour(double tx, double ty, Rgb* c) {
  const double margin = 1.0;
  if (tx >= kPictureW + margin || ty >= kPictureH + margin) {
    *c = Rgb{0, 0, 0};
    return true;
  }
  if (tx > kPictureW - margin || ty > kPictureH - margin) return false;
  const double fx = fmod(tx, 30);
  const double fy = fmod(ty, 20);
  if (fx < margin || fx > 30 - margin || fy < margin || fy > 20 - margin) return false;
  *c = blockColour(static_cast<int>(tx / 30), static_cast<int>(ty / 20));
  return true;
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
std::string checkStartPicture(const Image& f, int y0, int y1) {
  const double left = toPixel(-0.8f);
  const double right = toPixel(0.7839991);
  int bad = 0;
  std::string first;
  for (int y = 0; y < f.height; y++) {
    if (y >= y0 && y < y1) continue;
    for (int x = 0; x < f.width; x++) {
      const double cx = x + 0.5;
      const double cy = y + 0.5;
      const double inside = std::min(std::min(cx - left, right - cx), std::min(cy - left, right - cy));
      Rgb expected{0, 0, 0};
      if (inside > 1) {
        // u = (x + 0.8) / 1.6 across the 512-wide texture, v likewise up the 256 rows.
        const double tx = (cx - left) / (right - left) * 0.99 * 512;
        const double ty = (cy - left) / (right - left) * 0.99 * 256;
        if (!texelColour(tx, ty, &expected)) continue;
      } else if (inside > -1) {
        continue;
      }
      if (f.at(x, y) != expected && bad++ == 0)
        first = pixelText(x, y, f.at(x, y), toString(expected).c_str());
    }
  }
  return describe(bad, first);
}

// The mesh after n warps, textured: the pixel under each vertex shows the texel the vertex
// carries, and everything outside the mesh is black.
std::string checkWarpedPicture(const Image& f, int n, int y0, int y1) {
  int bad = 0;
  std::string first;
  for (int i = 1; i < 99; i++)
    for (int j = 1; j < 99; j++) {
      Rgb expected;
      // Texture coordinate (j / 100, i / 100) of the 512 x 256 texture.
      if (!texelColour(j * 5.12, i * 2.56, &expected)) continue;
      const Point p = warped(i, j, n);
      const int x = static_cast<int>(p.x);
      const int y = static_cast<int>(p.y);
      if (f.at(x, y) != expected && bad++ == 0)
        first = "vertex [" + std::to_string(i) + "][" + std::to_string(j) + "] " +
                pixelText(x, y, f.at(x, y), toString(expected).c_str());
    }
  const std::vector<Point> mesh = outline(n);
  for (int y = 0; y < f.height; y++) {
    if (y >= y0 && y < y1) continue;
    for (int x = 0; x < f.width; x++)
      if (insideBy(mesh, Point{x + 0.5, y + 0.5}) < -1 && !f.at(x, y).isBlack() && bad++ == 0)
        first = pixelText(x, y, f.at(x, y), "black outside the mesh");
  }
  return describe(bad, first);
}

// The mesh after n warps, untextured and filled: white inside, black outside.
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

bool whiteNear(const Image& f, double px, double py) {
  for (int dy = -1; dy <= 1; dy++)
    for (int dx = -1; dx <= 1; dx++)
      if (f.at(static_cast<int>(px) + dx, static_cast<int>(py) + dy).isWhite()) return true;
  return false;
}

// LINE mode, untextured, start layout: each cell's open strip draws its left, top and
// right edges, so the cells' insides and the bottom edge of row 0 stay black.
std::string checkLines(const Image& f) {
  int bad = 0;
  std::string first;
  auto fail = [&](const std::string& what) {
    if (bad++ == 0) first = what;
  };
  for (int i = 0; i < 99; i++)
    for (int j = 0; j < 99; j++) {
      const Point a = warped(i, j, 0);
      const Point b = warped(i + 1, j + 1, 0);
      const Point mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
      if (!f.at(static_cast<int>(mid.x), static_cast<int>(mid.y)).isBlack())
        fail("the inside of cell [" + std::to_string(i) + "][" + std::to_string(j) + "] is lit");
      if (!whiteNear(f, a.x, mid.y))
        fail("no left edge in cell [" + std::to_string(i) + "][" + std::to_string(j) + "]");
      if (!whiteNear(f, mid.x, b.y))
        fail("no top edge in cell [" + std::to_string(i) + "][" + std::to_string(j) + "]");
      if (i == 0)
        for (int dy = -1; dy <= 1; dy++)
          if (!f.at(static_cast<int>(mid.x), static_cast<int>(a.y) + dy).isBlack())
            fail("the bottom edge of cell [0][" + std::to_string(j) + "] is drawn");
    }
  return describe(bad, first);
}

// POINT mode, untextured, start layout: one white pixel per vertex and nothing else.
std::string checkPoints(const Image& f, int y0, int y1) {
  int white = 0;
  for (int y = 0; y < f.height; y++)
    for (int x = 0; x < f.width; x++)
      if ((y < y0 || y >= y1) && !f.at(x, y).isBlack()) white += f.at(x, y).isWhite() ? 1 : 100000;
  if (white != 10000)
    return std::to_string(white) + " lit pixels (non-white ones count 100000), expected 10000";
  for (int i = 0; i < 100; i++)
    for (int j = 0; j < 100; j++) {
      const Point p = warped(i, j, 0);
      if (!whiteNear(f, p.x, p.y))
        return "no point for vertex [" + std::to_string(i) + "][" + std::to_string(j) + "]";
    }
  return "";
}

uint32_t le32(const std::string& d, size_t at) {
  return static_cast<uint8_t>(d[at]) | static_cast<uint8_t>(d[at + 1]) << 8 |
         static_cast<uint8_t>(d[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d[at + 3])) << 24;
}
uint32_t le16(const std::string& d, size_t at) {
  return static_cast<uint8_t>(d[at]) | static_cast<uint8_t>(d[at + 1]) << 8;
}

// A 512 x 512 screenshot file: its header fields, and its pixels decoded here (rows of
// blue, green, red from the bottom up, no padding at this width).
std::string checkScreenshot(const std::string& path, Image* pixels) {
  const std::string d = readFile(path);
  if (d.size() != 54 + 512 * 512 * 3) return "screenshot.bmp has " + std::to_string(d.size()) + " bytes";
  struct Field {
    const char* name;
    size_t at, bytes;
    uint32_t value;
  };
  const Field fields[] = {
      {"magic", 0, 2, 'B' | 'M' << 8}, {"file size", 2, 4, 786486},   {"reserved", 6, 4, 0},
      {"pixel offset", 10, 4, 54},     {"info size", 14, 4, 40},      {"width", 18, 4, 512},
      {"height", 22, 4, 512},          {"planes", 26, 2, 1},          {"bits", 28, 2, 24},
      {"compression", 30, 4, 0},       {"image size", 34, 4, 786432}, {"x resolution", 38, 4, 1},
      {"y resolution", 42, 4, 1},      {"colours", 46, 4, 0},         {"important", 50, 4, 0},
  };
  for (const Field& field : fields) {
    const uint32_t v = field.bytes == 2 ? le16(d, field.at) : le32(d, field.at);
    if (v != field.value)
      return std::string("header field ") + field.name + " is " + std::to_string(v) + ", expected " +
             std::to_string(field.value);
  }
  return decodeScreenshot(d, pixels) ? "" : "screenshot.bmp cannot be decoded";
}

std::set<std::string> folderEntries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.insert(e.path().filename().string());
  return names;
}

class Viewer : public testing::Test {
 protected:
  void SetUp() override {
    requireHeadlessGl(&x_);
    if (x_ == nullptr) return;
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

  EXPECT_EQ(session_.quitWith("Escape"), 0) << "the viewer's errors: " << session_.process().errors();
  expectConsoleUnchanged();
}

TEST_F(Viewer, ShowsThePictureAndFollowsEveryKey) {
  ASSERT_TRUE(writePicture(session_.path("image.bmp"), kPictureW, kPictureH, pictureColour));
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(consoleAtStart_,
            std::string("Loaded BMP file. Width = 512, Height = 256\n") + kWarpListing + kKeyList);

  // The start frame: the picture in the lower-left part of the mesh, black elsewhere.
  Image start;
  ASSERT_TRUE(session_.waitForStatus(kWelcome, kTextStartX, kTextStartY, &start));
  EXPECT_EQ(checkStartPicture(start, bandLo_, bandHi_), "");

  // "s" saves what the window shows, the welcome text included, then says so.
  Image frame;
  Image shot;
  ASSERT_TRUE(pressAndExpectStatus({"s"}, kSaved, &frame));
  EXPECT_EQ(checkScreenshot(session_.path("screenshot.bmp"), &shot), "");
  EXPECT_EQ(differencesOutsideRows(shot, start, 0, 0), "") << "the screenshot is not the window";
  EXPECT_EQ(differencesOutsideRows(frame, start, bandLo_, bandHi_), "");

  // "h" warps: the corner vertex (-0.8, -0.8) goes to about (0, -0.8485), the picture
  // carried along.
  ASSERT_TRUE(pressAndExpectStatus({"h"}, "H key pressed: Applied transformation", &frame));
  EXPECT_EQ(checkWarpedPicture(frame, 1, bandLo_, bandHi_), "");
  int lowX = -1;
  int lowY = -1;
  for (int y = 0; y < 512 && lowY < 0; y++)
    for (int x = 0; x < 512 && lowY < 0; x++)
      if (!frame.at(x, y).isBlack()) {
        lowX = x;
        lowY = y;
      }
  ASSERT_GE(lowY, 0) << "nothing drawn";
  EXPECT_NEAR(lowY, toPixel(-0.8485281), 1.5) << "the lowest lit row";
  EXPECT_NEAR(lowX, toPixel(0), 3) << "the lowest lit pixel's column";
  EXPECT_EQ(frame.at(lowX, lowY + 1), blockColour(0, 0));
  const Image warpedOnce = frame;

  // A second screenshot replaces the first, with the frame now shown.
  ASSERT_TRUE(pressAndExpectStatus({"S"}, kSaved, &frame));
  EXPECT_EQ(checkScreenshot(session_.path("screenshot.bmp"), &shot), "");
  EXPECT_EQ(differencesOutsideRows(shot, warpedOnce, 0, 0), "");

  ASSERT_TRUE(pressAndExpectStatus({"T"}, "Texture Mapping turned OFF", &frame));
  EXPECT_EQ(checkWhiteMesh(frame, 1, bandLo_, bandHi_), "");
  ASSERT_TRUE(pressAndExpectStatus({"H"}, "H key pressed: Applied transformation", &frame));
  EXPECT_EQ(checkWhiteMesh(frame, 2, bandLo_, bandHi_), "") << "two presses: warp squared";
  ASSERT_TRUE(pressAndExpectStatus({"r"}, "resetting the mesh", &frame));
  EXPECT_EQ(checkWhiteMesh(frame, 0, bandLo_, bandHi_), "");

  ASSERT_TRUE(pressAndExpectStatus({"m"}, "Mesh Display Mode: LINE", &frame));
  EXPECT_EQ(checkLines(frame), "");
  ASSERT_TRUE(pressAndExpectStatus({"M"}, "Mesh Display Mode: POINT", &frame));
  EXPECT_EQ(checkPoints(frame, bandLo_, bandHi_), "");
  ASSERT_TRUE(pressAndExpectStatus({"m"}, "Mesh Display Mode: FILL", &frame));
  EXPECT_EQ(checkWhiteMesh(frame, 0, bandLo_, bandHi_), "");

  // Texturing back on after "h", "h", "r": exactly the start picture.
  ASSERT_TRUE(pressAndExpectStatus({"t"}, "Texture Mapping turned ON", &frame));
  EXPECT_EQ(differencesOutsideRows(frame, start, bandLo_, bandHi_), "");

  // The arrows move the text in single precision. Ten steps left reach about
  // -0.99999988, still drawn; the eleventh leaves the window and nothing is drawn.
  const char* on = "Texture Mapping turned ON";
  float x = kTextStartX;
  float y = kTextStartY;
  for (int k = 0; k < 10; k++) x = moveText(x, -0.01);
  EXPECT_NEAR(x, -0.99999988, 1e-8);
  ASSERT_TRUE(pressAndExpectStatus(std::vector<std::string>(10, "Left"), on, &frame, x));
  x = moveText(x, -0.01);
  ASSERT_TRUE(pressAndExpectStatus({"Left"}, "", &frame, x));
  x = moveText(x, 0.01);
  ASSERT_TRUE(pressAndExpectStatus({"Right"}, on, &frame, x));
  y = moveText(y, 0.01);
  ASSERT_TRUE(pressAndExpectStatus({"Up"}, on, &frame, x, y));
  y = moveText(y, -0.01);
  x = moveText(x, 0.01);
  ASSERT_TRUE(pressAndExpectStatus({"Down", "Right"}, on, &frame, x, y));

  // Keys the viewer does not list change nothing, the status line included.
  x = moveText(x, 0.01);
  ASSERT_TRUE(pressAndExpectStatus({"x", "F1", "space", "Right"}, on, &frame, x, y));
  EXPECT_EQ(differencesOutsideRows(frame, start, bandLo_, bandHi_), "");

  EXPECT_EQ(session_.quitWith("q"), 0) << "the viewer's errors: " << session_.process().errors();
  expectConsoleUnchanged();
}

TEST_F(Viewer, ReportsAScreenshotThatCannotBeWritten) {
  ASSERT_NO_FATAL_FAILURE(start());
  // A folder where the file would go: the save fails and says so, and nothing else changes.
  ASSERT_EQ(mkdir(session_.path("screenshot.bmp").c_str(), 0755), 0);
  Image before;
  ASSERT_TRUE(session_.waitForStatus(kWelcome, kTextStartX, kTextStartY, &before));
  Image frame;
  ASSERT_TRUE(pressAndExpectStatus({"s"}, kNotSaved, &frame));
  EXPECT_EQ(differencesOutsideRows(frame, before, bandLo_, bandHi_), "");
  EXPECT_EQ(folderEntries(session_.folder()), std::set<std::string>{"screenshot.bmp"});
  EXPECT_TRUE(std::filesystem::is_empty(session_.path("screenshot.bmp")));

  // A full device: the writes fail although the file opens; that is a failure too.
  ASSERT_EQ(rmdir(session_.path("screenshot.bmp").c_str()), 0);
  ASSERT_EQ(symlink("/dev/full", session_.path("screenshot.bmp").c_str()), 0);
  ASSERT_TRUE(pressAndExpectStatus({"t"}, "Texture Mapping turned ON", &frame));
  ASSERT_TRUE(pressAndExpectStatus({"s"}, kNotSaved, &frame));
  EXPECT_EQ(differencesOutsideRows(frame, before, bandLo_, bandHi_), "");

  EXPECT_EQ(session_.quitWith("Q"), 0) << "the viewer's errors: " << session_.process().errors();
  expectConsoleUnchanged();
}

// The 54-byte header of a BMP file with the given fields, and no pixel rows.
std::string bmpHeader(int width, int height, int bitsPerPixel, int compression) {
  std::string h(54, '\0');
  auto put = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; k++) h[at + k] = static_cast<char>((v >> (8 * k)) & 0xff);
  };
  h[0] = 'B';
  h[1] = 'M';
  put(10, 54);
  put(14, 40);
  put(18, static_cast<uint32_t>(width));
  put(22, static_cast<uint32_t>(height));
  h[26] = 1;
  put(28, static_cast<uint32_t>(bitsPerPixel));
  put(30, static_cast<uint32_t>(compression));
  return h;
}

// A picture the viewer cannot use: the standard output is exactly what it always was, and
// standard error adds one line with the reason and the way out.
TEST_F(Viewer, SaysOnStandardErrorWhyThePictureCannotBeUsed) {
  struct Row {
    const char* what;
    std::string content;  // of image.bmp; "-" for none
    const char* reason;
  };
  const Row rows[] = {
      {"no file", "-", "image.bmp does not exist"},
      {"a PNG under the name", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(60, '\0'),
       "is not a BMP file"},
      {"compressed", bmpHeader(4, 4, 8, 1), "is compressed"},
      {"32 bits", bmpHeader(4, 4, 32, 0), "is not 24 bits per pixel"},
      {"too large", bmpHeader((1 << 30) + 1, 2, 24, 0), "is too large"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ViewerSession session;
    if (row.content != "-") {
      std::ofstream out(session.path("image.bmp"), std::ios::binary);
      out << row.content;
    }
    std::string why;
    ASSERT_TRUE(session.start(*x_, &why)) << why;
    EXPECT_EQ(session.process().output(),
              std::string("could not load bmp file image.bmp\n") + kWarpListing + kKeyList);
    EXPECT_EQ(session.quitWith("Escape"), 0);
    const std::string errors = session.process().errors();
    EXPECT_NE(errors.find(row.reason), std::string::npos) << errors;
    EXPECT_NE(errors.find("scripts/run PICTURE"), std::string::npos) << errors;
    // One line of the viewer's own (a sanitizer build adds its report after it).
    size_t lines = 0;
    for (size_t at = 0; (at = errors.find("vorn: ", at)) != std::string::npos; at++) lines++;
    EXPECT_EQ(lines, 1u) << errors;
    EXPECT_EQ(errors.compare(0, 6, "vorn: "), 0) << errors;
  }
}

// 20000 x 64 pads to a 32768 x 64 texture, wider than the software renderers take: it is
// halved until it fits and its colours show where they belong, the left half of the
// picture red, the right half blue, the rest of the texture black.
TEST_F(Viewer, ShowsAPictureWiderThanTheLargestTexture) {
  const int width = 20000;
  ASSERT_TRUE(writePicture(session_.path("image.bmp"), width, 64, [](int x, int) {
    return x < width / 2 ? Rgb{255, 0, 0} : Rgb{0, 0, 255};
  }));
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(consoleAtStart_,
            std::string("Loaded BMP file. Width = 32768, Height = 64\n") + kWarpListing + kKeyList);
  EXPECT_NE(session_.process().errors().find("halved"), std::string::npos) << session_.process().errors();

  // The mesh spans [-0.8, 0.784] and shows texture coordinates 0 to 0.99: texture
  // coordinate u lands at x = -0.8 + 1.6 u. The red half ends at u = 10000 / 32768, the
  // picture at u = 20000 / 32768.
  auto atU = [](double u) { return static_cast<int>(toPixel(-0.8 + 1.6 * u)); };
  const int y = static_cast<int>(toPixel(0.0));
  Image frame;
  ASSERT_TRUE(session_.waitForStatus(kWelcome, kTextStartX, kTextStartY, &frame));
  struct Sample {
    double u;
    Rgb colour;
  };
  for (const Sample& s : {Sample{0.02, {255, 0, 0}}, Sample{0.28, {255, 0, 0}}, Sample{0.33, {0, 0, 255}},
                          Sample{0.58, {0, 0, 255}}, Sample{0.64, {0, 0, 0}}, Sample{0.95, {0, 0, 0}}})
    EXPECT_EQ(frame.at(atU(s.u), y), s.colour) << "texture coordinate " << s.u;
  EXPECT_EQ(frame.at(atU(0.1), static_cast<int>(toPixel(0.75))), (Rgb{255, 0, 0})) << "near the top";
  EXPECT_EQ(session_.quitWith("Escape"), 0) << session_.process().errors();
}

}  // namespace
