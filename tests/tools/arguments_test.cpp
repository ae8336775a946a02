// The command line of every tool: --help on standard output with exit 0 and nothing
// written, --version likewise; an unknown option or a wrong count is exit 2 and two lines
// on standard error, what is wrong and where the help is, without the usage; "--" ends the
// options, so what follows is a file name even when it starts with "-".
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bmp.h"
#include "process.h"
#include "temp_folder.h"

namespace {

// kError: the two error lines on standard error; kVersion: the version on standard output.
enum Usage { kNoUsage, kUsageOnStdout, kError, kVersion };

// One command line and everything expected of its run.
struct Row {
  const char* tool;  // its path
  std::vector<std::string> args;
  int exit;
  Usage usage;
  std::set<std::string> files;  // what the folder holds afterwards, besides in.bmp
};

TEST(ToolArguments, EveryToolAnswersHelpAndRefusesWhatItDoesNotKnow) {
  std::vector<Row> rows;
  std::vector<const char*> every = {HOMOGRAPHY, LINEAR_SOLVE, CONVERT, WARP_BMP};
#ifdef PATTERN
  every.push_back(PATTERN);
#endif
#ifdef EDIT
  every.push_back(EDIT);
#endif
  for (const char* tool : every) {
    rows.push_back({tool, {"--version"}, 0, kVersion, {}});
    rows.push_back({tool, {"--frobnicate"}, 2, kError, {}});
  }
  for (const char* tool : {HOMOGRAPHY, LINEAR_SOLVE}) {
    rows.push_back({tool, {"--help"}, 0, kUsageOnStdout, {}});
    rows.push_back({tool, {"-h"}, 0, kUsageOnStdout, {}});
    rows.push_back({tool, {"extra"}, 2, kError, {}});
    rows.push_back({tool, {"--", "--help"}, 2, kError, {}});
    rows.push_back({tool, {"--"}, 0, kNoUsage, {}});
  }
  rows.push_back({CONVERT, {"--help"}, 0, kUsageOnStdout, {}});
  rows.push_back({CONVERT, {"in.bmp", "out.bmp", "--help"}, 0, kUsageOnStdout, {}});
  rows.push_back({CONVERT, {"-x", "in.bmp", "out.bmp"}, 2, kError, {}});
  rows.push_back({CONVERT, {"in.bmp"}, 2, kError, {}});
  rows.push_back({CONVERT, {"in.bmp", "a.bmp", "b.bmp"}, 2, kError, {}});
  rows.push_back({CONVERT, {}, 2, kError, {}});
  rows.push_back({CONVERT, {"in.bmp", "out.bmp"}, 0, kNoUsage, {"out.bmp"}});
  rows.push_back({CONVERT, {"--", "in.bmp", "-out.bmp"}, 0, kNoUsage, {"-out.bmp"}});
  rows.push_back({CONVERT, {"missing.png", "out.bmp"}, 1, kNoUsage, {}});
  // A damaged file (its header chunk's CRC-32 is wrong) is refused; nothing is written.
  rows.push_back({CONVERT, {"damaged.png", "out.bmp"}, 1, kNoUsage, {"damaged.png"}});
#ifdef VORN_PICTURE_STB
  rows.push_back({CONVERT, {"in.bmp", "out.png"}, 0, kNoUsage, {"out.png"}});
  rows.push_back({CONVERT, {"--quality", "40", "in.bmp", "out.jpg"}, 0, kNoUsage, {"out.jpg"}});
#else
  // Without stb_image a PNG is refused before anything is read, saying so.
  rows.push_back({CONVERT, {"in.bmp", "out.png"}, 2, kNoUsage, {}});
#endif
  // The output's name is judged before the input is read.
  rows.push_back({CONVERT, {"missing.png", "out.gif"}, 2, kNoUsage, {}});
  rows.push_back({CONVERT, {"--quality", "101", "in.bmp", "out.jpg"}, 2, kNoUsage, {}});
  rows.push_back({CONVERT, {"in.bmp", "out.jpg", "--quality"}, 2, kNoUsage, {}});
#ifdef PATTERN
  rows.push_back({PATTERN, {"--help"}, 0, kUsageOnStdout, {}});
  rows.push_back({PATTERN, {"--width=3", "x.bmp"}, 2, kError, {}});
  rows.push_back({PATTERN, {}, 2, kError, {}});
  rows.push_back({PATTERN, {"a.bmp", "b.bmp"}, 2, kError, {}});
  rows.push_back({PATTERN, {"--", "--help"}, 0, kNoUsage, {"--help"}});
  rows.push_back({PATTERN, {"p.bmp"}, 0, kNoUsage, {"p.bmp"}});
#endif
#ifdef EDIT
  // Each refused before the editor opens its window.
  rows.push_back({EDIT, {"--help"}, 0, kUsageOnStdout, {}});
  rows.push_back({EDIT, {}, 2, kError, {}});
  rows.push_back({EDIT, {"in.bmp", "b.bmp"}, 2, kError, {}});
  rows.push_back({EDIT, {"--model", "nope", "in.bmp"}, 2, kError, {}});
  rows.push_back({EDIT, {"in.bmp", "--points"}, 2, kError, {}});
#endif

  for (const Row& row : rows) {
    std::string line = row.tool;
    for (const std::string& a : row.args) line += " '" + a + "'";
    SCOPED_TRACE(line);
    TempFolder folder("vorn-arguments-");
    ASSERT_FALSE(folder.path.empty());
    const unsigned char pixel[4] = {1, 2, 3, 255};
    ASSERT_EQ(writeBMP(folder.file("in.bmp").c_str(), pixel, 1, 1), kBmpOk);
    if (row.files.count("damaged.png") != 0) {
      const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0,   0, 0, 13,
                                   'I',  'H', 'D', 'R', 0,    0,    0,    1,    0,   0, 0, 1,
                                   8,    2,   0,   0,   0,    1,    2,    3,    4,   0, 0, 0,
                                   0,    'I', 'E', 'N', 'D',  0xae, 0x42, 0x60, 0x82};
      FILE* f = fopen(folder.file("damaged.png").c_str(), "wb");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(fwrite(png, 1, sizeof png, f), sizeof png);
      ASSERT_EQ(fclose(f), 0);
    }
    std::vector<std::string> argv = {row.tool};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    Process p;
    std::string why;
    ASSERT_TRUE(p.start(argv, {}, folder.path, &why)) << why;
    int status = 0;
    ASSERT_TRUE(p.wait(20000, &status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), row.exit) << p.errors();
    const std::string name = strrchr(row.tool, '/') + 1;
    const std::string usage = "usage: " + name;
    EXPECT_EQ(p.output().compare(0, usage.size(), usage) == 0, row.usage == kUsageOnStdout) << p.output();
    EXPECT_EQ(p.errors().find(usage), std::string::npos) << p.errors();
    if (row.usage == kUsageOnStdout || row.usage == kVersion) {
      EXPECT_EQ(p.errors(), "");
    } else if (row.usage == kError) {
      EXPECT_EQ(p.output(), "");
      // "name: what is wrong\nname: see 'name --help'...\n"
      const std::string& e = p.errors();
      const size_t first = e.find('\n');
      ASSERT_NE(first, std::string::npos) << e;
      EXPECT_EQ(e.compare(0, name.size() + 2, name + ": "), 0) << e;
      const std::string see = name + ": see '" + name + " --help'";
      EXPECT_EQ(e.compare(first + 1, see.size(), see), 0) << e;
      EXPECT_EQ(e.find('\n', first + 1), e.size() - 1) << "more than two lines: " << e;
    }
    if (row.usage == kVersion) {
      EXPECT_EQ(p.output(), name + " (VORN) " VORN_VERSION "\n");
    }
    std::set<std::string> expected = row.files;
    expected.insert("in.bmp");
    EXPECT_EQ(folder.names(), expected);
  }
}

// "-" is standard input as PICTURE and standard output as OUT (BMP unless --format says),
// the same bytes as through files.
TEST(ToolArguments, ConvertReadsStandardInputAndWritesStandardOutput) {
  TempFolder folder("vorn-streams-");
  ASSERT_FALSE(folder.path.empty());
  const unsigned char pixels[8] = {1, 2, 3, 255, 200, 100, 50, 255};
  ASSERT_EQ(writeBMP(folder.file("in.bmp").c_str(), pixels, 2, 1), kBmpOk);
  auto shell = [&](const std::string& line) {
    Process p;
    std::string why;
    EXPECT_TRUE(p.start({"/bin/sh", "-c", line}, {}, folder.path, &why)) << why;
    int status = 0;
    EXPECT_TRUE(p.wait(20000, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << line << ": " << p.errors();
  };
  const std::string convert = std::string("'") + CONVERT + "'";
  shell(convert + " in.bmp file.png");
  shell(convert + " - - < in.bmp > piped.bmp");
  shell(convert + " --format png in.bmp - > piped.png");
  shell(convert + " - stdin.png < in.bmp");
  auto bytes = [&](const std::string& name) {
    FILE* f = fopen(folder.file(name).c_str(), "rb");
    std::string b;
    if (f == nullptr) return b;
    for (int c; (c = fgetc(f)) != EOF;) b += static_cast<char>(c);
    fclose(f);
    return b;
  };
  EXPECT_EQ(bytes("piped.bmp"), bytes("in.bmp"));
  EXPECT_EQ(bytes("piped.png"), bytes("file.png"));
  EXPECT_EQ(bytes("stdin.png"), bytes("file.png"));
  EXPECT_FALSE(bytes("file.png").empty());
}

}  // namespace
