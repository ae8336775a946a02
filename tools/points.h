// Points files: point pairs ("this source point goes to that destination point") as text,
// one pair a line, for warp-bmp --points and the point-warp editor.
//
// FORMAT  One pair per line: four numbers "x y X Y", the source point (x, y) and the
//         destination point (X, Y), separated by spaces, tabs or commas (so "x,y X,Y" reads
//         too). "#" starts a comment that runs to the end of the line; blank lines are
//         skipped; a line may end in CR LF. Numbers are read by strtod and must be finite.
// FRAME   Pixel coordinates as image editors show them: the origin at the centre of the
//         top-left pixel, x to the right, y down (the user frame of models.h).
#ifndef VORN_TOOLS_POINTS_H
#define VORN_TOOLS_POINTS_H

#include <cstddef>
#include <string>
#include <vector>

struct PointPair {
  double x, y;  // source point, user frame
  double X, Y;  // destination point, user frame
};

// Results of the points file functions.
constexpr int kPointsOk = 0;
constexpr int kPointsCannotRead = 1;  // no such file, a folder, a read error
constexpr int kPointsBadLine = 2;     // a line that is not a pair; why says which and what

// Reads a points file into *pairs (replacing what it held). On failure *pairs is left alone
// and why receives one line that reads on from the file's name: "line 3: 3 numbers where a
// pair has 4 (x y X Y)", "cannot be opened: No such file or directory".
int readPointsFile(const char* path, std::vector<PointPair>* pairs, char* why, size_t whySize);
// Writes pairs in that format, each number with 17 significant digits so it reads back as
// the same double, through a temporary file in the same folder renamed over path when it is
// complete. 0, or -1 with why saying what failed (path is then as it was).
int writePointsFile(const char* path, const std::vector<PointPair>& pairs, char* why, size_t whySize);
// The text writePointsFile writes.
std::string formatPoints(const std::vector<PointPair>& pairs);

#endif  // VORN_TOOLS_POINTS_H
