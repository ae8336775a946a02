// scripts/run --edit as a user runs it: the point-warp editor on a PNG with a space in its
// name, shown as it is, and run/ left alone. The script builds into this build folder
// (already up to date) and runs in a temporary folder instead of the repository's run/.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_script.h"

namespace {

// --edit starts the point-warp editor on the picture itself, in run/, which it leaves alone.
TEST_F(RunScript, EditStartsTheEditorOnThePicture) {
  const std::string png = writeQuarters();
  ASSERT_FALSE(png.empty());
  Process editor;
  std::string why;
  ASSERT_TRUE(start(&editor, {"--edit", png}, &why)) << why;
  // The editor's 512 x 512 window shows the square picture 470 pixels a side, from (21, 32).
  ASSERT_NO_FATAL_FAILURE(
      expectQuartersShown(&editor, "VORN Point Warp", [](double u, double v, int* x, int* y) {
        *x = static_cast<int>(21 + 470 * u);
        *y = static_cast<int>(32 + 470 * v);
      }));
  EXPECT_TRUE(std::filesystem::is_empty(runDir()));
}

}  // namespace
