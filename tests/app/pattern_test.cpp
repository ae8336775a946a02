// vorn-pattern, the demo picture scripts/run shows on a fresh machine.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>

#include "bmp.h"
#include "process.h"

namespace {

// Runs the pattern program as a separate process and checks the picture it writes and the results
// of its failing runs. The picture goes into a temporary folder that lasts as long as the test's
// Folder object, and is read back through readBMP to compare pixels.
struct Folder {
  std::string path;
  Folder() {
    char pattern[] = "/tmp/vorn-pattern-XXXXXX";
    // mkdtemp fills in the X's in place, hence the writable array; on failure path stays empty,
    // which the test asserts against.
    if (mkdtemp(pattern) != nullptr) path = pattern;
  }
  ~Folder() {
    // The image goes first, since rmdir removes only an empty folder.
    unlink((path + "/image.bmp").c_str());
    rmdir(path.c_str());
  }
};

TEST(Pattern, WritesAColourful512SquareWithDistinctCorners) {
  Folder folder;
  ASSERT_FALSE(folder.path.empty());
  const std::string file = folder.path + "/image.bmp";
  ASSERT_EQ(runCommand({VORN_PATTERN, file}, {}, 20000), 0);

  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  ASSERT_EQ(readBMP(file.c_str(), &pixels, &width, &height), kBmpOk);
  ASSERT_EQ(width, 512);
  ASSERT_EQ(height, 512);
  auto at = [&](int x, int y) {
    // Row 0 is the bottom; (25, 480) starts at byte (480 * 512 + 25) * 4 = 983140.
    const unsigned char* p = pixels + (static_cast<size_t>(y) * 512 + x) * 4;
    return (p[0] << 16) | (p[1] << 8) | p[2];
  };
  // The corners as the mesh shows them (it stops 5 pixels short of the top and right).
  struct Row {
    const char* name;
    int x, y, rgb;
  };
  const Row rows[] = {
      {"bottom-left red", 25, 25, 0xff0000},  {"bottom-right green", 480, 25, 0x00c800},
      {"top-left yellow", 25, 480, 0xffe600}, {"top-right blue", 480, 480, 0x0000ff},
      {"a grid line", 128, 300, 0xffffff},    {"the circle", 256 + 160, 250, 0x000000},
  };
  for (const Row& row : rows) EXPECT_EQ(at(row.x, row.y), row.rgb) << row.name;
  // The gradient: many colours.
  std::set<int> colours;
  // Steps of 7 give 74 positions per axis, so 5476 samples.
  for (int y = 0; y < 512; y += 7)
    for (int x = 0; x < 512; x += 7) colours.insert(at(x, y));
  EXPECT_GT(colours.size(), 2000u);
  free(pixels);
}

TEST(Pattern, ReportsAFileItCannotWrite) {
  std::string out;
  EXPECT_EQ(runCommand({VORN_PATTERN, "/nonexistent-folder/image.bmp"}, {}, 20000, &out), 1);
  EXPECT_EQ(runCommand({VORN_PATTERN}, {}, 20000, &out), 2);
}

}  // namespace
