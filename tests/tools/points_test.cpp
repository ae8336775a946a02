// Points files: what reads as pairs, what is refused with its line, and writes that read
// back as the same doubles and lose nothing when they fail.
#include "points.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace {

// Compares with exact ==, in order and without tolerance, so a value that comes back one bit off
// after a round trip counts as different. A NaN would never match itself, while 0 and -0 would.
bool samePairs(const std::vector<PointPair>& a, const std::vector<PointPair>& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); k++)
    if (a[k].x != b[k].x || a[k].y != b[k].y || a[k].X != b[k].X || a[k].Y != b[k].Y) return false;
  return true;
}

// The stream is a temporary, destroyed at the end of the statement, so the text is flushed and the
// file closed before a test reads it. Opening truncates, which lets the rows reuse one path, and
// binary mode keeps "\r\n" as given.
void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(PointsFile, ReadsPairsAndRefusesBadLinesByNumber) {
  struct Row {
    const char* name;
    const char* text;
    int result;
    const char* why;  // part of the reason, for a refusal
    std::vector<PointPair> pairs;
  };
  const Row rows[] = {
      {"spaces, tabs, a comment, blank lines",
       "# pairs\n1 2 3 4\n\n\t5\t6  7 8 # note\n   \n",
       kPointsOk,
       "",
       {{1, 2, 3, 4}, {5, 6, 7, 8}}},
      {"commas, CRLF, no last newline",
       "1,2 3,4\r\n-1.5e1, 0x10, .5 ,7",
       kPointsOk,
       "",
       {{1, 2, 3, 4}, {-15, 16, 0.5, 7}}},
      {"empty", "", kPointsOk, "", {}},
      {"three numbers", "1 2 3 4\n1 2 3\n", kPointsBadLine, "line 2: 3 numbers", {}},
      {"five numbers", "\n\n1 2 3 4 5\n", kPointsBadLine, "line 3: 5 numbers", {}},
      {"a word", "1 2 3 4\n1 two 3 4\n", kPointsBadLine, "line 2: \"two\" is not a finite number", {}},
      {"a number with a tail", "1 2 3 4px\n", kPointsBadLine, "line 1: \"4px\"", {}},
      {"infinity", "1 2 inf 4\n", kPointsBadLine, "line 1: \"inf\"", {}},
      {"not a number", "nan 2 3 4\n", kPointsBadLine, "line 1: \"nan\"", {}},
      {"too large for a double", "1e999 2 3 4\n", kPointsBadLine, "line 1: \"1e999\"", {}},
  };
  TempFolder folder("vorn-points-");
  ASSERT_FALSE(folder.path.empty());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    writeText(folder.file("p.points"), row.text);
    // The made-up pair shows both outcomes: a successful read must replace it, even with nothing
    // for the empty file, and a refused read must leave it as it was.
    std::vector<PointPair> pairs = {{42, 42, 42, 42}};
    const std::vector<PointPair> untouched = pairs;
    char why[160] = "";
    EXPECT_EQ(readPointsFile(folder.file("p.points").c_str(), &pairs, why, sizeof why), row.result) << why;
    if (row.result == kPointsOk) {
      EXPECT_TRUE(samePairs(pairs, row.pairs));
    } else {
      EXPECT_NE(std::string(why).find(row.why), std::string::npos) << why;
      EXPECT_TRUE(samePairs(pairs, untouched));
    }
  }
  std::vector<PointPair> pairs;
  char why[160] = "";
  EXPECT_EQ(readPointsFile(folder.file("missing").c_str(), &pairs, why, sizeof why), kPointsCannotRead);
  EXPECT_EQ(readPointsFile(folder.path.c_str(), &pairs, why, sizeof why), kPointsCannotRead);
  EXPECT_STREQ(why, "is a folder");
}

// What is written reads back as the same doubles, and a write that cannot finish leaves the
// file that was there and no temporary.
TEST(PointsFile, WritesExactlyAndLosesNothingOnFailure) {
  TempFolder folder("vorn-points-");
  ASSERT_FALSE(folder.path.empty());
  // These values expose lost digits: 63.499999999999993 is the double just below 63.5, and
  // printing it with 15 significant digits would give 63.5. Seventeen are enough for any double.
  const std::vector<PointPair> pairs = {{0.1, 1.0 / 3, -2.5e-7, 123456.789},
                                        {-0.5, 63.499999999999993, 1e300, 0}};
  char why[160] = "";
  const std::string path = folder.file("out.points");
  ASSERT_EQ(writePointsFile(path.c_str(), pairs, why, sizeof why), 0) << why;
  std::vector<PointPair> back;
  ASSERT_EQ(readPointsFile(path.c_str(), &back, why, sizeof why), kPointsOk) << why;
  EXPECT_TRUE(samePairs(back, pairs));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // 0044 is the read bit for group and others, and either one is enough. A file left with mode
  // 0600 fails here, as would one made under umask 077.
  EXPECT_NE(st.st_mode & 0044, 0u) << "readable by others as any new file (umask permitting)";

  // A folder in the file's place: the rename fails, the folder and everything else stay.
  ASSERT_EQ(mkdir(folder.file("dir.points").c_str(), 0755), 0);
  writeText(folder.file("dir.points/keep"), "x");
  EXPECT_EQ(writePointsFile(folder.file("dir.points").c_str(), pairs, why, sizeof why), -1);
  EXPECT_NE(std::string(why).find("cannot be written"), std::string::npos) << why;
  // The whole set of names is compared, so a temporary left beside the target by either write
  // would show up as an extra entry.
  EXPECT_EQ(folder.names(), (std::set<std::string>{"out.points", "dir.points"}));
}

}  // namespace
