// The command line of every tool: --help on standard output with exit 0 and nothing
// written; usage on standard error with exit 2 for an unknown option or a wrong count;
// "--" ends the options, so what follows is a file name even when it starts with "-".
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

// Where a run must print its usage text; kNoUsage demands that neither stream has it.
enum Usage { kNoUsage, kUsageOnStdout, kUsageOnStderr };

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
  // Neither of these tools takes a file name, so "extra" is one argument too many, and so is
  // "--help" once "--" has made it a plain name. A lone "--" leaves nothing over and the tool runs
  // normally.
  for (const char* tool : {HOMOGRAPHY, LINEAR_SOLVE}) {
    rows.push_back({tool, {"--help"}, 0, kUsageOnStdout, {}});
    rows.push_back({tool, {"-h"}, 0, kUsageOnStdout, {}});
    rows.push_back({tool, {"--frobnicate"}, 2, kUsageOnStderr, {}});
    rows.push_back({tool, {"extra"}, 2, kUsageOnStderr, {}});
    rows.push_back({tool, {"--", "--help"}, 2, kUsageOnStderr, {}});
    rows.push_back({tool, {"--"}, 0, kNoUsage, {}});
  }
  rows.push_back({CONVERT, {"--help"}, 0, kUsageOnStdout, {}});
  // Help wins even after a complete pair of names, and out.bmp must not appear.
  rows.push_back({CONVERT, {"in.bmp", "out.bmp", "--help"}, 0, kUsageOnStdout, {}});
  rows.push_back({CONVERT, {"-x", "in.bmp", "out.bmp"}, 2, kUsageOnStderr, {}});
  rows.push_back({CONVERT, {"in.bmp"}, 2, kUsageOnStderr, {}});
  rows.push_back({CONVERT, {"in.bmp", "a.bmp", "b.bmp"}, 2, kUsageOnStderr, {}});
  rows.push_back({CONVERT, {}, 2, kUsageOnStderr, {}});
  rows.push_back({CONVERT, {"in.bmp", "out.bmp"}, 0, kNoUsage, {"out.bmp"}});
  rows.push_back({CONVERT, {"--", "in.bmp", "-out.bmp"}, 0, kNoUsage, {"-out.bmp"}});
  // The command line is valid here and only the input is absent, hence exit 1 without usage.
  rows.push_back({CONVERT, {"missing.png", "out.bmp"}, 1, kNoUsage, {}});
#ifdef PATTERN
  rows.push_back({PATTERN, {"--help"}, 0, kUsageOnStdout, {}});
  rows.push_back({PATTERN, {"--width=3", "x.bmp"}, 2, kUsageOnStderr, {}});
  rows.push_back({PATTERN, {}, 2, kUsageOnStderr, {}});
  rows.push_back({PATTERN, {"a.bmp", "b.bmp"}, 2, kUsageOnStderr, {}});
  // After "--" this is an output name, so a file called "--help" is expected.
  rows.push_back({PATTERN, {"--", "--help"}, 0, kNoUsage, {"--help"}});
  rows.push_back({PATTERN, {"p.bmp"}, 0, kNoUsage, {"p.bmp"}});
#endif

  for (const Row& row : rows) {
    std::string line = row.tool;
    for (const std::string& a : row.args) line += " '" + a + "'";
    SCOPED_TRACE(line);
    // A new folder for each row keeps one row's output from being counted in the next.
    TempFolder folder("vorn-arguments-");
    ASSERT_FALSE(folder.path.empty());
    const unsigned char pixel[4] = {1, 2, 3, 255};
    ASSERT_EQ(writeBMP(folder.file("in.bmp").c_str(), pixel, 1, 1), kBmpOk);
    std::vector<std::string> argv = {row.tool};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    // Declared after folder and so destroyed first: a child still running when an assertion fails
    // is killed before its folder is removed.
    Process p;
    std::string why;
    // The child runs inside the folder, so the relative names in args are read and written there.
    ASSERT_TRUE(p.start(argv, {}, folder.path, &why)) << why;
    int status = 0;
    ASSERT_TRUE(p.wait(20000, &status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), row.exit) << p.errors();
    // The tool must be given as a path with a slash, or strrchr returns null.
    const std::string name = strrchr(row.tool, '/') + 1;
    const std::string usage = "usage: " + name;
    // On standard output the usage must be the very first text; on standard error it may follow
    // other text, such as a message.
    EXPECT_EQ(p.output().compare(0, usage.size(), usage) == 0, row.usage == kUsageOnStdout) << p.output();
    EXPECT_EQ(p.errors().find(usage) != std::string::npos, row.usage == kUsageOnStderr) << p.errors();
    if (row.usage == kUsageOnStdout) {
      EXPECT_EQ(p.errors(), "");
    } else if (row.usage == kUsageOnStderr) {
      EXPECT_EQ(p.output(), "");
    }
    std::set<std::string> expected = row.files;
    expected.insert("in.bmp");
    // Comparing whole sets catches a stray file as well as an absent one.
    EXPECT_EQ(folder.names(), expected);
  }
}

}  // namespace
