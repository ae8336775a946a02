// The editor end to end: the real program under a private Xvfb in a temporary folder,
// driven with the mouse and the keys, watched through its window, its console and the
// files it writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "editor_session.h"
#include "gl_context.h"
#include "models.h"
#include "picture.h"

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Occurrences of text in s.
size_t count(const std::string& s, const std::string& text) {
  size_t n = 0;
  for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) n++;
  return n;
}

// What "w" writes, and what warp-bmp makes from warped.points to compare it with.
const std::string kPicture = "warped.png";
const std::string kExpected = "expected.png";

class Editor : public testing::Test {
 protected:
  void SetUp() override {
    requireHeadlessGl(&x_);
    if (x_ == nullptr) return;
    ASSERT_TRUE(writeBlockPicture(session_.path("blocks.bmp")));
  }

  // "" when every block of the unwarped picture shows its colour round its centre in the
  // frame, whatever the window's size; else the first block that does not.
  static std::string wrongBlocks(const Image& f) {
    for (int by = 0; by < kBlocks; by++)
      for (int bx = 0; bx < kBlocks; bx++)
        for (double d : {-0.3, 0.3}) {
          // d of a block's side from its centre, beside any marker there.
          const double x = screenX(blockCentre(bx) + d * kBlockSide, f.width, f.height);
          const double y = screenY(blockCentre(by) + d * kBlockSide, f.width, f.height);
          if (!nearly(at(f, x, y), blockColour(bx, by)))
            return "block " + std::to_string(bx) + ", " + std::to_string(by) + " shows " +
                   toString(at(f, x, y));
        }
    return "";
  }

  // The colour the window shows at (x, y), counted from its top-left corner.
  static Rgb at(const Image& f, double x, double y) {
    return f.at(static_cast<int>(std::lround(x)), f.height - 1 - static_cast<int>(std::lround(y)));
  }

  // warp-bmp's warp of `picture` through the model fitted to warped.points, into kExpected.
  void writeExpected(const std::string& picture, const char* model) {
    Process p;
    std::string why;
    ASSERT_TRUE(p.start({WARP_BMP, picture, kExpected, "--points", "warped.points", "--model", model,
                         "--filter", "antialias"},
                        {}, session_.folder().path, &why))
        << why;
    int status = 0;
    ASSERT_TRUE(p.wait(60000, &status));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << p.errors();
  }

  const Xvfb* x_ = nullptr;
  EditorSession session_;
};

TEST_F(Editor, ADragCarriesThePictureAndARightPressTakesThePairAway) {
  std::string why;
  ASSERT_TRUE(session_.start(*x_, {"blocks.bmp"}, &why)) << why;
  Image frame;
  ASSERT_TRUE(
      session_.waitForStatus("tps, 0 pairs: press the left button on the picture to add a pair", &frame));
  EXPECT_EQ(frame.width, 512);
  EXPECT_EQ(frame.height, 512);
  EXPECT_EQ(wrongBlocks(frame), "");

  // Three pairs that stay where they are, then block (1, 1)'s centre dragged to block (2, 2)'s.
  for (const int b : {0, 3})
    ASSERT_TRUE(session_.click(screenX(blockCentre(b)), screenY(blockCentre(3 - b))));
  ASSERT_TRUE(session_.click(screenX(blockCentre(0)), screenY(blockCentre(0))));
  ASSERT_TRUE(session_.waitForStatus("tps, 3 pairs", &frame));
  const double toX = screenX(blockCentre(2));
  const double toY = screenY(blockCentre(2));
  ASSERT_TRUE(session_.drag(screenX(blockCentre(1)), screenY(blockCentre(1)), toX, toY, 12));
  ASSERT_TRUE(session_.waitForStatus("tps, 4 pairs", &frame));
  // Round the pointer (beside its marker) the picture shows block (1, 1) now.
  auto showsAround = [&](const Image& f, const Rgb& c) {
    return nearly(at(f, toX + 14, toY), c) && nearly(at(f, toX - 14, toY), c) &&
           nearly(at(f, toX, toY + 14), c);
  };
  EXPECT_TRUE(
      session_.waitForFrame([&](const Image& f) { return showsAround(f, blockColour(1, 1)); }, &frame))
      << "beside the pointer: " << toString(at(frame, toX + 14, toY));

  // poly2 (two models back) needs six pairs: the status line gives the library's reason, and
  // the picture stays as the spline warped it. "m" twice goes back to the spline.
  const double four[8] = {0, 0, 63, 0, 0, 63, 20, 20};  // the reason names only the counts
  PointModel refused;
  char reason[160] = "";
  ASSERT_EQ(fitPointModel(refused, kModelPoly2, four, four, 4, PointModelOptions(), reason, sizeof reason),
            kModelTooFewPairs);
  ASSERT_TRUE(session_.press({"M", "M"}));
  ASSERT_TRUE(session_.waitForStatus(std::string("poly2, 4 pairs: ") + reason, &frame)) << reason;
  EXPECT_TRUE(showsAround(frame, blockColour(1, 1)));
  ASSERT_TRUE(session_.press({"m", "m"}));
  ASSERT_TRUE(session_.waitForStatus("tps, 4 pairs", &frame));

  // A right press near the marker (within 8 pixels) removes the pair; the three left fit the
  // picture as it is.
  ASSERT_TRUE(session_.click(toX + 5, toY - 4, 3));
  ASSERT_TRUE(session_.waitForStatus("tps, 3 pairs", &frame));
  EXPECT_TRUE(
      session_.waitForFrame([&](const Image& f) { return showsAround(f, blockColour(2, 2)); }, &frame))
      << "beside the pointer: " << toString(at(frame, toX + 14, toY));
  // "u" puts it back, "r" removes every pair, "u" brings them back.
  ASSERT_TRUE(session_.press({"u"}));
  ASSERT_TRUE(session_.waitForStatus("tps, 4 pairs", &frame));
  EXPECT_TRUE(
      session_.waitForFrame([&](const Image& f) { return showsAround(f, blockColour(1, 1)); }, &frame));
  ASSERT_TRUE(session_.press({"r"}));
  ASSERT_TRUE(
      session_.waitForStatus("tps, 0 pairs: press the left button on the picture to add a pair", &frame));
  EXPECT_TRUE(
      session_.waitForFrame([&](const Image& f) { return showsAround(f, blockColour(2, 2)); }, &frame));
  // The window resized: the unwarped picture whole and undistorted in it again.
  ASSERT_TRUE(session_.xdotool({"windowsize", "WINDOW", "600", "400"}));
  EXPECT_TRUE(session_.waitForFrame(
      [&](const Image& f) { return f.width == 600 && f.height == 400 && wrongBlocks(f).empty(); }, &frame))
      << frame.width << " x " << frame.height << ": " << wrongBlocks(frame);
  ASSERT_TRUE(session_.press({"u"}));
  EXPECT_TRUE(session_.waitForFrame([&](const Image& f) { return !wrongBlocks(f).empty(); }, &frame))
      << "the pairs are back, the picture warped again";
  EXPECT_EQ(session_.quitWith("q"), 0) << session_.process().errors();
}

// "w" writes the bytes warp-bmp writes for the same pairs and model, for each model "m"
// reaches; a write that fails says why and leaves what is on disk.
TEST_F(Editor, WritesWhatWarpBmpWritesAndLosesNothingWhenItCannot) {
  // Six pairs; 30.1 is written with the 17 digits that read back as the same double.
  std::ofstream(session_.path("start.points")) << "# source, destination\n"
                                                  "4 4 6 5\n"
                                                  "60,4, 57,8\n"
                                                  "4 60 8 56\n"
                                                  "60 60 58 62\n"
                                                  "32 32 30.1 35\n"
                                                  "20 44 22 40\n";
  // A folder where the picture goes: it cannot be replaced.
  ASSERT_EQ(mkdir(session_.path(kPicture).c_str(), 0755), 0);
  std::ofstream(session_.path(kPicture + "/keep")) << "kept";
  std::ofstream(session_.path("warped.points")) << "old\n";

  // The blocks as a PNG whose top row is half transparent and whose corner is transparent:
  // warped.png keeps the transparency, as warp-bmp's PNG does.
  unsigned char* pixels = nullptr;
  int w = 0;
  int h = 0;
  char reason[256] = "";
  ASSERT_EQ(loadPicture(session_.path("blocks.bmp").c_str(), &pixels, &w, &h, reason, sizeof reason),
            kPictureOk);
  for (int y = h - kBlockSide; y < h; y++)
    for (int x = 0; x < w; x++) pixels[(static_cast<size_t>(y) * w + x) * 4 + 3] = x < kBlockSide ? 0 : 128;
  const int saved =
      savePicture(session_.path("blocks.png").c_str(), pixels, w, h, kPictureQuality, reason, sizeof reason);
  free(pixels);
  ASSERT_EQ(saved, kPictureOk) << reason;
  ASSERT_EQ(unlink(session_.path("blocks.bmp").c_str()), 0);

  std::string why;
  ASSERT_TRUE(session_.start(*x_, {"--model", "affine", "--points", "start.points", "blocks.png"}, &why))
      << why;
  Image frame;
  ASSERT_TRUE(session_.waitForStatus("affine, 6 pairs", &frame));
  ASSERT_TRUE(session_.press({"w"}));
  ASSERT_TRUE(waitUntil(20000, [&] { return session_.process().errors().find('\n') != std::string::npos; }));
  const std::string error = session_.process().errors();
  ASSERT_EQ(error.compare(0, 11 + kPicture.size() + 1, "vorn-edit: " + kPicture + " "), 0) << error;
  ASSERT_TRUE(session_.waitForStatus("affine, 6 pairs: " + error.substr(11, error.size() - 12), &frame));
  EXPECT_EQ(readAll(session_.path(kPicture + "/keep")), "kept");
  EXPECT_EQ(readAll(session_.path("warped.points")), "old\n");
  EXPECT_EQ(session_.folder().names(),
            (std::set<std::string>{"blocks.png", "start.points", kPicture, "warped.points"}));
  ASSERT_EQ(unlink(session_.path(kPicture + "/keep").c_str()), 0);
  ASSERT_EQ(rmdir(session_.path(kPicture).c_str()), 0);

  struct Step {
    std::vector<std::string> keys;  // pressed before "w"
    const char* model;
  };
  const Step steps[] = {{{}, "affine"}, {{"m", "m"}, "projective"}, {{"m", "m", "m"}, "tps"}};
  size_t written = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.model);
    if (!step.keys.empty()) {
      // "m" goes round the models, and a change clears the last write's words.
      ASSERT_TRUE(session_.press(step.keys));
      ASSERT_TRUE(session_.waitForStatus(std::string(step.model) + ", 6 pairs", &frame));
    }
    ASSERT_TRUE(session_.press({"w"}));
    const std::string done =
        "wrote " + kPicture + " and warped.points (" + std::string(step.model) + ", 6 pairs)\n";
    ASSERT_TRUE(waitUntil(20000, [&] { return count(session_.process().output(), "wrote ") > written; }))
        << session_.process().output() << session_.process().errors();
    written++;
    EXPECT_EQ(count(session_.process().output(), done), 1u) << session_.process().output();
    ASSERT_TRUE(session_.waitForStatus(
        std::string(step.model) + ", 6 pairs: wrote " + kPicture + " and warped.points", &frame));
    EXPECT_NE(readAll(session_.path("warped.points")).find(" 30.100000000000001 35\n"), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(writeExpected("blocks.png", step.model));
    const std::string expected = readAll(session_.path(kExpected));
    EXPECT_FALSE(expected.empty());
    EXPECT_TRUE(readAll(session_.path(kPicture)) == expected) << kPicture << " differs from warp-bmp's";
  }
  EXPECT_EQ(session_.folder().names(),
            (std::set<std::string>{"blocks.png", "start.points", kPicture, "warped.points", kExpected}));
  EXPECT_EQ(session_.quitWith("Escape"), 0) << session_.process().errors();
}

}  // namespace
