// scripts/run as a user runs it: a PNG with a space in its name is converted and shown,
// its quarters where they belong; a text file named .png is refused and changes nothing.
// The script builds into this build folder (already up to date) and runs in a temporary
// folder instead of the repository's run/.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gl_context.h"
#include "headless.h"
#include "process.h"
#include "temp_folder.h"

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RunScript : public testing::Test {
 protected:
  void SetUp() override {
    requireHeadlessGl(&x_);
    if (x_ == nullptr) return;
    if (access("/usr/bin/convert", X_OK) != 0)
      GTEST_SKIP() << "ImageMagick is not installed (/usr/bin/convert)";
    ASSERT_FALSE(folder_.path.empty());
  }

  // scripts/run with the picture, its run folder in the test's folder.
  bool start(Process* p, const std::string& picture, std::string* why) {
    std::vector<std::string> env = x_->env();
    env.push_back("VORN_RUN_BUILD=" VORN_BUILD_DIR);
    env.push_back("VORN_RUN_DIR=" + runDir());
    env.push_back("VORN_JOBS=2");
    return p->start({"/bin/bash", VORN_RUN_SCRIPT, picture}, env, folder_.path, why);
  }
  std::string runDir() const { return folder_.path + "/run"; }

  const Xvfb* x_ = nullptr;
  TempFolder folder_{"vorn run script "};  // a space, as users have
};

TEST_F(RunScript, ShowsAPngAndRefusesWhatIsNoPicture) {
  // 64 x 64 fills the mesh: blue top-left, yellow top-right, red bottom-left, green
  // bottom-right.
  const std::string png = folder_.path + "/my quarters.png";
  ASSERT_EQ(runCommand({"/usr/bin/convert", "-size", "32x32", "xc:blue", "xc:yellow", "+append", "(",
                        "xc:red", "xc:lime", "+append", ")", "-append", png},
                       {}, 30000),
            0);
  const std::string original = readAll(png);

  Process viewer;
  std::string why;
  ASSERT_TRUE(start(&viewer, png, &why)) << why;
  std::string window;
  ASSERT_TRUE(x_->findWindow("VORN Starter Code", 90000, &window))
      << "no window; the script printed: " << viewer.output() << viewer.errors();
  ASSERT_TRUE(x_->focus(window));
  ASSERT_TRUE(viewer.waitForOutput("Loaded BMP file. Width = 64, Height = 64\n", 20000)) << viewer.output();

  // Texture coordinate (u, v) lands at -0.8 + 1.6 u (and v) on the [-1, 1] square.
  auto pixel = [](double t) { return static_cast<int>((-0.8 + 1.6 * t + 1) * 256); };
  struct Quarter {
    const char* name;
    double u, v;
    Rgb colour;
  };
  const Quarter quarters[] = {{"bottom-left", 0.25, 0.25, {255, 0, 0}},
                              {"bottom-right", 0.75, 0.25, {0, 255, 0}},
                              {"top-left", 0.25, 0.75, {0, 0, 255}},
                              {"top-right", 0.75, 0.75, {255, 255, 0}}};
  Image frame;
  const bool shown = waitUntil(20000, [&] {
    if (!x_->capture(window, &frame, &why)) return false;
    for (const Quarter& q : quarters)
      if (frame.at(pixel(q.u), pixel(q.v)) != q.colour) return false;
    return true;
  });
  for (const Quarter& q : quarters)
    EXPECT_EQ(toString(frame.at(pixel(q.u), pixel(q.v))), toString(q.colour))
        << q.name << (shown ? "" : " (timeout)");
  ASSERT_TRUE(x_->keys({"Escape"}));
  int status = 0;
  ASSERT_TRUE(viewer.wait(10000, &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << viewer.errors();
  EXPECT_EQ(readAll(png), original) << "the user's picture was changed";

  // A text file named .png: one line on standard error naming it and why, a failing exit,
  // no window, and run/ as it was.
  const std::string shownBmp = readAll(runDir() + "/image.bmp");
  ASSERT_FALSE(shownBmp.empty());
  const std::string notes = folder_.path + "/notes.png";
  std::ofstream(notes) << "These are my notes.\n";
  Process refused;
  ASSERT_TRUE(start(&refused, notes, &why)) << why;
  ASSERT_TRUE(refused.wait(120000, &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  const std::string errors = refused.errors();
  EXPECT_NE(errors.find("notes.png is not a picture"), std::string::npos) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_EQ(readAll(runDir() + "/image.bmp"), shownBmp);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(runDir())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"image.bmp"});
}

}  // namespace
