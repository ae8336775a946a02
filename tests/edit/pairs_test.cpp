// The editor without a window: its pairs and their undo, the points file it reads and
// writes, and what the program refuses before it opens its window.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bmp.h"
#include "editor.h"
#include "process.h"
#include "temp_folder.h"

namespace {

bool samePairs(const std::vector<PointPair>& a, const std::vector<PointPair>& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); k++)
    if (a[k].x != b[k].x || a[k].y != b[k].y || a[k].X != b[k].X || a[k].Y != b[k].Y) return false;
  return true;
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Every kind of change undone in reverse order brings back each earlier state exactly.
TEST(EditorPairs, UndoTakesBackEachChangeInTurn) {
  PairList list;
  std::vector<std::vector<PointPair>> states = {list.pairs};
  list.add({1, 2, 3, 4});
  states.push_back(list.pairs);
  list.add({5, 6, 7, 8});
  states.push_back(list.pairs);
  const PointPair before = list.pairs[0];
  list.pairs[0].X = 30;  // a drag moves the destination, then records where it was
  list.pairs[0].Y = 40;
  list.recordMove(0, before);
  states.push_back(list.pairs);
  list.remove(0);
  states.push_back(list.pairs);
  list.add({9, 9, 9, 9});
  states.push_back(list.pairs);
  list.clear();
  EXPECT_TRUE(list.pairs.empty());
  list.clear();  // nothing to remove: no change recorded
  for (size_t k = states.size(); k-- > 0;) {
    ASSERT_TRUE(list.undo()) << "state " << k;
    EXPECT_TRUE(samePairs(list.pairs, states[k])) << "state " << k;
  }
  EXPECT_FALSE(list.undo());
}

TEST(EditorPairs, HistoryIsBoundedAndNearestPicksWithinTheRadius) {
  PairList list;
  for (size_t k = 0; k < PairList::kHistoryLimit + 10; k++) list.add({0, 0, static_cast<double>(k), 0});
  EXPECT_EQ(list.history.size(), PairList::kHistoryLimit);
  // The oldest changes are gone: undo stops with the ten first pairs still there.
  while (list.undo()) {
  }
  EXPECT_EQ(list.pairs.size(), 10u);

  PairList few;
  few.add({0, 0, 10, 10});
  few.add({0, 0, 12, 10});
  // At 4 window pixels per picture pixel: 8 window pixels are 2 picture pixels.
  EXPECT_EQ(few.nearest(11.6, 10, 4, 8), 1);
  EXPECT_EQ(few.nearest(9, 10, 4, 8), 0);
  EXPECT_EQ(few.nearest(10, 12.1, 4, 8), -1);
}

// Refused before the window opens (no display is needed): the reason and the exit status.
TEST(EditorStart, RefusesUnreadablePicturesAndBadPointsFiles) {
  TempFolder folder("vorn-edit-start-");
  ASSERT_FALSE(folder.path.empty());
  const unsigned char pixel[4] = {1, 2, 3, 255};
  ASSERT_EQ(writeBMP(folder.file("in.bmp").c_str(), pixel, 1, 1), kBmpOk);
  writeText(folder.file("notes.png"), "not a picture");
  writeText(folder.file("bad.points"), "# pairs\n0 0 1 1\n0 0 1\n");
  struct Row {
    std::vector<std::string> args;
    int exit;
    const char* error;
  };
  const Row rows[] = {
      {{"missing.png"}, 1, "vorn-edit: missing.png cannot be opened"},
      {{"notes.png"}, 1, "vorn-edit: notes.png is not a picture"},
      {{"--points", "bad.points", "in.bmp"}, 2, "vorn-edit: bad.points line 3: 3 numbers"},
      {{"--points", "none.points", "in.bmp"}, 1, "vorn-edit: none.points cannot be opened"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> argv = {VORN_EDIT};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    SCOPED_TRACE(row.error);
    Process p;
    std::string why;
    // No display: the refusals come first, so none of these may need one.
    ASSERT_TRUE(p.start(argv, {"DISPLAY="}, folder.path, &why)) << why;
    int status = 0;
    ASSERT_TRUE(p.wait(20000, &status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), row.exit);
    EXPECT_EQ(p.errors().compare(0, strlen(row.error), row.error), 0) << p.errors();
    EXPECT_EQ(p.output(), "");
  }
  // --help names the mouse's buttons and every key.
  std::string out;
  ASSERT_EQ(runCommand({VORN_EDIT, "--help"}, {"DISPLAY="}, 20000, &out), 0);
  for (const char* part :
       {"usage: vorn-edit", "left press", "right press", "m, M", "u ", "r ", "w ", "q, Esc"})
    EXPECT_NE(out.find(part), std::string::npos) << part;
}

}  // namespace
