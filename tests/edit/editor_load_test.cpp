// The editor under load. A flood of drag events on 50 pairs must leave it responsive, the
// dragged pair where the pointer let it go and its memory where it was; and the frame rate
// of a drag with 50 pairs (fit, warp of the mesh, drawing) is measured and reported.
#include <gtest/gtest.h>
#include <sched.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "editor.h"
#include "editor_session.h"
#include "gl_context.h"
#include "glut.h"

namespace {

// 49 pairs on a 7 x 7 grid and one more, each source at its destination.
std::vector<PointPair> fiftyPairs() {
  std::vector<PointPair> pairs;
  for (int i = 0; i < 7; i++)
    for (int j = 0; j < 7; j++) {
      const double x = 4 + 9 * j;
      const double y = 4 + 9 * i;
      pairs.push_back({x, y, x, y});
    }
  pairs.push_back({35.5, 35.5, 35.5, 35.5});
  return pairs;
}

// Point n of 1 000 on a wavy path from (x0, y0) to (x1, y1), in whole pixels: it swings up
// to 25 pixels to each side on the way and ends on (x1, y1).
void onPath(double x0, double y0, double x1, double y1, int n, long* x, long* y) {
  const double t = n / 1000.0;
  *x = std::lround(x0 + (x1 - x0) * t + 25 * std::sin(2 * M_PI * 4 * t));
  *y = std::lround(y0 + (y1 - y0) * t + 25 * std::sin(2 * M_PI * 3 * t));
}

class EditorLoad : public testing::Test {
 protected:
  void SetUp() override {
    requireHeadlessGl(&x_);
    if (x_ == nullptr) return;
    ASSERT_TRUE(writeBlockPicture(session_.path("blocks.bmp")));
    ASSERT_EQ(writePointsFile(session_.path("start.points").c_str(), fiftyPairs(), why_, sizeof why_), 0)
        << why_;
  }

  // Three drags of the last pair, 1 000 moves each, between two places 47 pixels apart,
  // each drag picking the marker up where the one before left it. Then "w": the written
  // points must put the pair where the last move left the pointer.
  void flood(int round, double* ms) {
    std::vector<std::string> c;
    for (int d = 0; d < 3; d++) {
      const double pressX = std::round(markerX_);
      const double pressY = std::round(markerY_);
      const double toX = std::round(screenX(35.5)) + (atStart_ ? 40 : 0);
      const double toY = std::round(screenY(35.5)) + (atStart_ ? -25 : 0);
      atStart_ = !atStart_;
      c.insert(c.end(), {"mousemove", "--window", "WINDOW", std::to_string(std::lround(pressX)),
                         std::to_string(std::lround(pressY)), "mousedown", "1"});
      for (int n = 1; n <= 1000; n++) {
        long x = 0;
        long y = 0;
        onPath(pressX, pressY, toX, toY, n, &x, &y);
        c.insert(c.end(), {"mousemove", "--window", "WINDOW", std::to_string(x), std::to_string(y)});
      }
      c.insert(c.end(), {"mouseup", "1"});
      // The marker keeps its offset from the pointer at the press.
      markerX_ += toX - pressX;
      markerY_ += toY - pressY;
    }
    const double t0 = nowMs();
    ASSERT_TRUE(session_.xdotool(c));
    const std::string before = session_.process().output();
    ASSERT_TRUE(session_.press({"w"}));
    ASSERT_TRUE(waitUntil(60000, [&] { return session_.process().output().size() > before.size(); }))
        << "no answer to \"w\" after round " << round;
    *ms = nowMs() - t0;
    Image frame;
    ASSERT_TRUE(session_.waitForStatus(
        std::string("tps, 50 pairs: wrote ") + kWarpedPicture + " and warped.points", &frame));
    std::vector<PointPair> written;
    ASSERT_EQ(readPointsFile(session_.path("warped.points").c_str(), &written, why_, sizeof why_), kPointsOk);
    ASSERT_EQ(written.size(), 50u);
    // The window pixel back in the picture's frame (the inverse of screenX and screenY).
    const double s = screenX(1) - screenX(0);
    EXPECT_NEAR(screenX(written[49].X), markerX_, 1e-6 * s) << "round " << round;
    EXPECT_NEAR(screenY(written[49].Y), markerY_, 1e-6 * s) << "round " << round;
  }

  const Xvfb* x_ = nullptr;
  EditorSession session_;
  char why_[160] = "";
  double markerX_ = screenX(35.5);
  double markerY_ = screenY(35.5);
  bool atStart_ = true;
};

TEST_F(EditorLoad, AFloodOfDragsLeavesItResponsiveAndItsMemoryFlat) {
  std::string why;
  // A fixed mmap threshold, as in the viewer's load test: large short-lived blocks (the
  // written picture, the renderer's) go back to the system when freed, small leaks still show.
  ASSERT_TRUE(session_.start(*x_, {"--points", "start.points", "blocks.bmp"}, &why,
                             {"GLIBC_TUNABLES=glibc.malloc.mmap_threshold=131072"}))
      << why;
  Image frame;
  ASSERT_TRUE(session_.waitForStatus("tps, 50 pairs", &frame));
  // The renderer's caches and the allocator settle during four first floods; the next two
  // must leave the memory where those left it. Each flood ends with the pair at the other of
  // its two places, and the renderer's working memory differs between them by megabytes:
  // both measurements are taken with the pair at the same place, each the lowest of many
  // readings (keptResidentKiB), as the viewer's load test takes them.
  double warmMs = 0;
  for (int round = 0; round < 4; round++) ASSERT_NO_FATAL_FAILURE(flood(round, &warmMs));
  long beforeHighest = 0;
  const long before = keptResidentKiB(session_.process().pid(), &beforeHighest);
  double ms = 0;
  ASSERT_NO_FATAL_FAILURE(flood(4, &ms));
  ASSERT_NO_FATAL_FAILURE(flood(5, &ms));
  long afterHighest = 0;
  const long after = keptResidentKiB(session_.process().pid(), &afterHighest);
  std::cout << "3000 drag events on 50 pairs and a write handled in " << ms << " ms (the fourth 3000 in "
            << warmMs << " ms); VmRSS kept before " << before << " KiB (highest " << beforeHighest
            << "), after " << after << " KiB (highest " << afterHighest << ")\n";
  RecordProperty("rss_before_kib", std::to_string(before));
  RecordProperty("rss_after_kib", std::to_string(after));
  ASSERT_GT(before, 0);
#ifdef VORN_SANITIZED_VIEWER
  std::cout << "sanitizer build: resident memory not compared\n";
#else
  EXPECT_LE(std::labs(after - before), 1024) << "resident memory moved by more than 1 MiB";
#endif
  EXPECT_EQ(session_.quitWith("Escape"), 0) << session_.process().errors();
}

// The editor's own drawing in this process's context: 50 pairs, one dragged a little each
// frame, each frame fitted, the mesh warped and drawn to the end (glFinish). The process is
// held to two cores, as a small machine has; the renderer runs on this thread.
TEST(EditorFrameRate, FiftyPairsDragged) {
  const Xvfb* x = nullptr;
  requireHeadlessGl(&x);
  if (x == nullptr) return;
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < 2; c++)
    if (CPU_ISSET(c, &allowed)) {
      CPU_SET(c, &two);
      taken++;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);

  pictureWidth = 512;
  pictureHeight = 512;
  std::vector<unsigned char> pixels(static_cast<size_t>(pictureWidth) * pictureHeight * 4);
  for (size_t k = 0; k < pixels.size(); k++) pixels[k] = static_cast<unsigned char>(k * 7 % 251);
  picturePixels = pixels.data();
  initMesh();
  loadTexture();
  reshape(kGlSize, kGlSize);
  pairList.pairs = fiftyPairs();
  for (PointPair& p : pairList.pairs) {
    p.x *= 8;
    p.y *= 8;
    p.X = p.x;
    p.Y = p.y;
  }
  glDrawBuffer(GL_BACK);
  auto run = [&](int frames, bool draw) {
    const double t0 = nowMs();
    for (int f = 0; f < frames; f++) {
      pairList.pairs[49].X = 284 + 40 * std::cos(f * 0.1);
      pairList.pairs[49].Y = 284 + 40 * std::sin(f * 0.1);
      meshStale = true;
      if (draw) {
        drawFrame();
        glFinish();
      } else {
        refreshMesh();
      }
      EXPECT_TRUE(modelFitted) << pointModelName(modelKind) << ": " << fitProblem;
    }
    return frames * 1000.0 / (nowMs() - t0);
  };
  // Every model under llvmpipe; softpipe, about ten times slower, draws tps alone.
  const bool fast = glRendererName().find("llvmpipe") != std::string::npos;
  std::cout << glRendererName()
            << ", 2 cores, 50 pairs: frames a second (fit, mesh and drawing), and fits and "
               "mesh warps a second alone\n";
  for (int k = 0; k < kPointModelKinds; k++) {
    modelKind = static_cast<PointModelKind>(k);
    if (!fast && modelKind != kModelTps) continue;
    const int frames = fast ? 30 : 8;
    run(2, true);
    const double fps = run(frames, true);
    const double fits = run(frames, false);
    std::cout << "  " << pointModelName(modelKind) << ": " << fps << " frames, " << fits << " fits\n";
    RecordProperty(std::string(pointModelName(modelKind)) + "_frames_per_second", std::to_string(fps));
  }
  modelKind = kModelTps;
  picturePixels = nullptr;
}

}  // namespace
