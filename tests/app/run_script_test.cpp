// scripts/run as a user runs it: a PNG with a space in its name is converted and shown,
// its quarters where they belong; a text file named .png is refused and changes nothing.
// The script builds into this build folder (already up to date) and runs in a temporary
// folder instead of the repository's run/.
#include "run_script.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(RunScript, ShowsAPngAndRefusesWhatIsNoPicture) {
  // 64 x 64 fills the mesh.
  const std::string png = writeQuarters();
  ASSERT_FALSE(png.empty());
  const std::string original = readAll(png);

  Process viewer;
  std::string why;
  ASSERT_TRUE(start(&viewer, {png}, &why)) << why;
  // Texture coordinate (u, v) lands at -0.8 + 1.6 u (and v) on the [-1, 1] square.
  auto pixel = [](double t) { return static_cast<int>((-0.8 + 1.6 * t + 1) * 256); };
  ASSERT_NO_FATAL_FAILURE(
      expectQuartersShown(&viewer, "VORN Starter Code", [&](double u, double v, int* x, int* y) {
        *x = pixel(u);
        *y = pixel(v);
      }));
  EXPECT_NE(viewer.output().find("Loaded BMP file. Width = 64, Height = 64\n"), std::string::npos)
      << viewer.output();
  EXPECT_EQ(readAll(png), original) << "the user's picture was changed";

  // A text file named .png: one line on standard error naming it and why, a failing exit,
  // no window, and run/ as it was.
  const std::string shownBmp = readAll(runDir() + "/image.bmp");
  ASSERT_FALSE(shownBmp.empty());
  const std::string notes = folder_.path + "/notes.png";
  std::ofstream(notes) << "These are my notes.\n";
  Process refused;
  ASSERT_TRUE(start(&refused, {notes}, &why)) << why;
  int status = 0;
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
