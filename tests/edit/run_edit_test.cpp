// scripts/run --edit as a user runs it: the point-warp editor on a PNG with a space in its
// name, shown as it is, and run/ left alone. The script builds into this build folder
// (already up to date) and runs in a temporary folder instead of the repository's run/.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gl_context.h"
#include "headless.h"
#include "process.h"
#include "temp_folder.h"

namespace {

class RunScript : public testing::Test {
 protected:
  void SetUp() override {
    requireHeadlessGl(&x_);
    if (x_ == nullptr) return;
    if (access("/usr/bin/convert", X_OK) != 0)
      GTEST_SKIP() << "ImageMagick is not installed (/usr/bin/convert)";
    ASSERT_FALSE(folder_.path.empty());
  }

  std::string runDir() const { return folder_.path + "/run"; }

  const Xvfb* x_ = nullptr;
  TempFolder folder_{"vorn run script "};  // a space, as users have
};

// --edit starts the point-warp editor on the picture itself, in run/, which it leaves alone.
TEST_F(RunScript, EditStartsTheEditorOnThePicture) {
  // 64 x 64: blue top-left, yellow top-right, red bottom-left, green bottom-right.
  const std::string png = folder_.path + "/my quarters.png";
  ASSERT_EQ(runCommand({"/usr/bin/convert", "-size", "32x32", "xc:blue", "xc:yellow", "+append", "(",
                        "xc:red", "xc:lime", "+append", ")", "-append", png},
                       {}, 30000),
            0);
  std::vector<std::string> env = x_->env();
  env.push_back("VORN_RUN_BUILD=" VORN_BUILD_DIR);
  env.push_back("VORN_RUN_DIR=" + runDir());
  env.push_back("VORN_JOBS=2");
  Process editor;
  std::string why;
  ASSERT_TRUE(editor.start({"/bin/bash", VORN_RUN_SCRIPT, "--edit", png}, env, folder_.path, &why)) << why;
  std::string window;
  ASSERT_TRUE(x_->findWindow("VORN Point Warp", 90000, &window))
      << "no window; the script printed: " << editor.output() << editor.errors();
  ASSERT_TRUE(x_->focus(window));
  // The editor's 512 x 512 window shows the square picture 470 pixels a side, from (21, 32).
  auto pixel = [](double t, int from) { return static_cast<int>(from + 470 * t); };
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
      if (frame.at(pixel(q.u, 21), pixel(q.v, 32)) != q.colour) return false;
    return true;
  });
  for (const Quarter& q : quarters)
    EXPECT_EQ(toString(frame.at(pixel(q.u, 21), pixel(q.v, 32))), toString(q.colour))
        << q.name << (shown ? "" : " (timeout)");
  ASSERT_TRUE(x_->keys({"Escape"}));
  int status = 0;
  ASSERT_TRUE(editor.wait(10000, &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << editor.errors();
  EXPECT_TRUE(std::filesystem::is_empty(runDir()));
}

}  // namespace
