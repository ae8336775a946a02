// The viewer under a flood of keys: 5 000 random presses in bursts must leave it running,
// its memory where it was, and its state exactly what the keys imply.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "gl_context.h"
#include "viewer_session.h"

namespace {

const char kSaved[] = "Current display saved to file screenshot.bmp.\n";

// The flood keeps the status line above the highest row the mesh can reach (one warp
// lifts its top corner to about 0.8315), so the line can be compared with a rendering of
// its text alone. Above the window's top it is simply not drawn.
const float kLowestText = 0.87f;
const float kHighestText = 1.03f;

// The viewer state that the keys change and the test can follow.
struct State {
  int mode = 2;  // FILL; "m" goes FILL -> LINE (0) -> POINT (1) -> FILL
  bool texture = true;
  float x = kTextStartX;
  float y = kTextStartY;
  std::string status = kWelcome;

  void apply(const std::string& key) {
    static const char* const kModes[] = {"Mesh Display Mode: LINE", "Mesh Display Mode: POINT",
                                         "Mesh Display Mode: FILL"};
    if (key == "h" || key == "H") status = "H key pressed: Applied transformation";
    if (key == "r" || key == "R") status = "resetting the mesh";
    if (key == "m" || key == "M") {
      mode = mode == 2 ? 0 : mode + 1;
      status = kModes[mode];
    }
    if (key == "t" || key == "T") {
      texture = !texture;
      status = texture ? "Texture Mapping turned ON" : "Texture Mapping turned OFF";
    }
    if (key == "Left") x = moveText(x, -0.01);
    if (key == "Right") x = moveText(x, 0.01);
    if (key == "Up") y = moveText(y, 0.01);
    if (key == "Down") y = moveText(y, -0.01);
  }
};

class ViewerLoad : public testing::Test {
 protected:
  void SetUp() override {
    requireHeadlessGl(&x_);
    if (x_ == nullptr) return;
  }

  // Presses "s" and waits for the new screenshot file, which the viewer writes only once
  // it has handled every key sent before, and for the save message at the state's text
  // position.
  bool screenshot(State* state, Image* shot) {
    const std::string path = session_.path("screenshot.bmp");
    unlink(path.c_str());
    if (!session_.press({"s"})) return false;
    struct stat st;
    if (!waitUntil(60000, [&] { return stat(path.c_str(), &st) == 0 && st.st_size == 54 + 512 * 512 * 3; })) {
      ADD_FAILURE() << "no complete screenshot.bmp";
      return false;
    }
    Image frame;
    if (!session_.waitForStatus(kSaved, state->x, state->y, &frame)) {
      ADD_FAILURE() << "no save message at (" << state->x << ", " << state->y << ")";
      return false;
    }
    state->status = kSaved;
    return decodeScreenshot(readFile(path), shot);
  }

  // Sends bursts of 250 random keys, one xdotool call each, and follows them in *state.
  // After each burst the status line must show what the burst's keys imply; waiting for
  // it also keeps the bursts from piling up in the X connection faster than the viewer
  // reads them.
  void flood(int bursts, std::mt19937* random, State* state) {
    static const std::vector<std::string> kKeys = {"h", "H",  "m",     "M",     "t",    "T",
                                                   "r", "R",  "Left",  "Right", "Up",   "Down",
                                                   "x", "F1", "space", "1",     "Home", "Tab"};
    std::uniform_int_distribution<size_t> pick(0, kKeys.size() - 1);
    for (int burst = 0; burst < bursts; burst++) {
      std::vector<std::string> keys;
      while (keys.size() < 250) {
        const std::string& k = kKeys[pick(*random)];
        State next = *state;
        next.apply(k);
        if (next.y < kLowestText || next.y > kHighestText) continue;
        keys.push_back(k);
        *state = next;
      }
      ASSERT_TRUE(session_.press(keys)) << "burst " << burst;
      Image frame;
      ASSERT_TRUE(session_.waitForStatus(state->status, state->x, state->y, &frame, 30000))
          << "after burst " << burst << " the status line does not show \"" << state->status << "\" at ("
          << state->x << ", " << state->y << ")";
    }
  }

  // Brings the drawing mode back to FILL, texturing on and the text back to where it
  // started (within half a step), presses "r" and "s": the screenshot must equal the one
  // taken at start-up everywhere but the status line, which shows "resetting the mesh"
  // where the text now is.
  void backToStart(State* state, const Image& startShot) {
    std::vector<std::string> keys;
    auto add = [&](const std::string& k) {
      keys.push_back(k);
      state->apply(k);
    };
    while (state->mode != 2) add("m");
    if (!state->texture) add("t");
    while (state->x < kTextStartX - 0.005f) add("Right");
    while (state->x > kTextStartX + 0.005f) add("Left");
    while (state->y < kTextStartY - 0.005f) add("Up");
    while (state->y > kTextStartY + 0.005f) add("Down");
    add("r");
    ASSERT_TRUE(session_.press(keys));
    Image frame;
    ASSERT_TRUE(session_.waitForStatus(state->status, state->x, state->y, &frame, 30000));
    Image shot;
    ASSERT_TRUE(screenshot(state, &shot));
    int y0 = 0, y1 = 0, z0 = 0, z1 = 0;
    statusRows(kTextStartY, &y0, &y1);
    statusRows(state->y, &z0, &z1);
    EXPECT_EQ(differencesOutsideRows(shot, startShot, std::min(y0, z0), std::max(y1, z1)), "");
    EXPECT_EQ(differencesInRows(shot, renderTextReference(state->x, state->y, "resetting the mesh"), z0, z1),
              "");
  }

  const Xvfb* x_ = nullptr;
  ViewerSession session_;
};

TEST_F(ViewerLoad, FiveThousandKeysChangeOnlyWhatTheySay) {
  unsigned seed = std::random_device()();
  if (const char* given = getenv("VORN_TEST_SEED")) seed = static_cast<unsigned>(strtoul(given, nullptr, 10));
  std::cout << "seed " << seed << " (set VORN_TEST_SEED to repeat)\n";
  RecordProperty("seed", std::to_string(seed));

  // A picture that fills the mesh, so every pixel of the comparison means something.
  ASSERT_TRUE(writePicture(session_.path("image.bmp"), 256, 256, [](int x, int y) {
    return Rgb{static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>((x * 7 + y * 3) % 256)};
  }));
  std::string why;
  // A fixed mmap threshold (the C library's starting value, which it otherwise raises to
  // the largest block freed) sends large short-lived blocks, such as the 1 MiB screenshot
  // buffer and the renderer's per-frame buffers, back to the system when they are freed,
  // instead of leaving them resident in the heap by chance. Small leaked blocks still
  // pile up in the heap, large ones stay mapped: a leak still shows.
  ASSERT_TRUE(session_.start(*x_, &why, {"GLIBC_TUNABLES=glibc.malloc.mmap_threshold=131072"})) << why;
  State state;
  Image frame;
  ASSERT_TRUE(session_.waitForStatus(kWelcome, state.x, state.y, &frame));
  Image startShot;
  ASSERT_TRUE(screenshot(&state, &startShot));

  // The renderer keeps caches (compiled shader variants, binning memory) that grow with
  // the scenes it has drawn until they reach their high-water mark (with llvmpipe that
  // takes a few thousand random keys), and the allocator keeps what it was given; its
  // working memory also depends on the scene of the moment. So the memory is measured
  // twice in the same state, the start picture: after a warm-up flood of 5 000 keys, and
  // after 5 000 more, each time as the lowest of many readings (keptResidentKiB). Both
  // times the screenshot must be the one taken at start-up.
  std::mt19937 random(seed);
  ASSERT_NO_FATAL_FAILURE(flood(20, &random, &state));
  ASSERT_NO_FATAL_FAILURE(backToStart(&state, startShot));
  long beforeHighest = 0;
  const long before = keptResidentKiB(session_.process().pid(), &beforeHighest);

  const double t0 = nowMs();
  ASSERT_NO_FATAL_FAILURE(flood(20, &random, &state));
  const double floodMs = nowMs() - t0;
  ASSERT_NO_FATAL_FAILURE(backToStart(&state, startShot));
  ASSERT_TRUE(session_.process().running());
  long afterHighest = 0;
  const long after = keptResidentKiB(session_.process().pid(), &afterHighest);
  std::cout << "5000 keys handled in " << floodMs << " ms; VmRSS kept before " << before << " KiB (highest "
            << beforeHighest << "), after " << after << " KiB (highest " << afterHighest << ")\n";
  RecordProperty("rss_before_kib", std::to_string(before));
  RecordProperty("rss_after_kib", std::to_string(after));
  ASSERT_GT(before, 0);
#ifdef VORN_SANITIZED_VIEWER
  // AddressSanitizer holds freed memory in quarantine and maps shadow memory, so the
  // resident size says nothing here; LeakSanitizer checks the viewer at its exit instead.
  std::cout << "sanitizer build: resident memory not compared\n";
#else
  EXPECT_LE(std::labs(after - before), 1024) << "resident memory moved by more than 1 MiB";
#endif

  EXPECT_EQ(session_.quitWith("Escape"), 0) << "the viewer's errors: " << session_.process().errors();
}

}  // namespace
