// scripts/run end to end, as a user runs it, for the viewer's and the editor's tests: the
// script builds into this build folder (already up to date) and runs in a temporary folder
// whose name has a space, as users' folders have, with its run/ folder inside instead of the
// repository's. VORN_BUILD_DIR and VORN_RUN_SCRIPT come from the build.
#ifndef VORN_TESTS_RUN_SCRIPT_H
#define VORN_TESTS_RUN_SCRIPT_H

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "gl_context.h"
#include "headless.h"
#include "process.h"
#include "temp_folder.h"

class RunScript : public testing::Test {
 protected:
  void SetUp() override {
    requireHeadlessGl(&x_);
    if (x_ == nullptr) return;
    if (access("/usr/bin/convert", X_OK) != 0)
      GTEST_SKIP() << "ImageMagick is not installed (/usr/bin/convert)";
    ASSERT_FALSE(folder_.path.empty());
  }

  // scripts/run with the arguments, in the test's folder.
  bool start(Process* p, const std::vector<std::string>& args, std::string* why) {
    std::vector<std::string> env = x_->env();
    env.push_back("VORN_RUN_BUILD=" VORN_BUILD_DIR);
    env.push_back("VORN_RUN_DIR=" + runDir());
    env.push_back("VORN_JOBS=2");
    std::vector<std::string> argv = {"/bin/bash", VORN_RUN_SCRIPT};
    argv.insert(argv.end(), args.begin(), args.end());
    return p->start(argv, env, folder_.path, why);
  }
  std::string runDir() const { return folder_.path + "/run"; }

  // "my quarters.png", 64 x 64: blue top-left, yellow top-right, red bottom-left, green
  // bottom-right. Its path, or "" when ImageMagick fails to make it.
  std::string writeQuarters() {
    const std::string png = folder_.path + "/my quarters.png";
    const int made = runCommand({"/usr/bin/convert", "-size", "32x32", "xc:blue", "xc:yellow", "+append", "(",
                                 "xc:red", "xc:lime", "+append", ")", "-append", png},
                                {}, 30000);
    return made == 0 ? png : "";
  }

  // Waits for program's window titled title, expects each quarter's colour at the window
  // pixel at(u, v) of its centre's texture coordinates, then quits it with Escape and
  // expects it to end well.
  void expectQuartersShown(Process* program, const std::string& title,
                           const std::function<void(double u, double v, int* x, int* y)>& at) {
    std::string window;
    ASSERT_TRUE(x_->findWindow(title, 90000, &window))
        << "no window; the script printed: " << program->output() << program->errors();
    ASSERT_TRUE(x_->focus(window));
    struct Quarter {
      const char* name;
      double u, v;
      Rgb colour;
    };
    const Quarter quarters[] = {{"bottom-left", 0.25, 0.25, {255, 0, 0}},
                                {"bottom-right", 0.75, 0.25, {0, 255, 0}},
                                {"top-left", 0.25, 0.75, {0, 0, 255}},
                                {"top-right", 0.75, 0.75, {255, 255, 0}}};
    auto colourAt = [&](const Image& frame, const Quarter& q) {
      int x = 0;
      int y = 0;
      at(q.u, q.v, &x, &y);
      return frame.at(x, y);
    };
    Image frame;
    std::string why;
    const bool shown = waitUntil(20000, [&] {
      if (!x_->capture(window, &frame, &why)) return false;
      for (const Quarter& q : quarters)
        if (colourAt(frame, q) != q.colour) return false;
      return true;
    });
    for (const Quarter& q : quarters)
      EXPECT_EQ(toString(colourAt(frame, q)), toString(q.colour)) << q.name << (shown ? "" : " (timeout)");
    ASSERT_TRUE(x_->keys({"Escape"}));
    int status = 0;
    ASSERT_TRUE(program->wait(10000, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program->errors();
  }

  const Xvfb* x_ = nullptr;
  TempFolder folder_{"vorn run script "};
};

#endif  // VORN_TESTS_RUN_SCRIPT_H
