// vorn-edit, the point-warp editor: the picture on a 100 x 100 mesh, point pairs placed and
// dragged with the mouse, the warp they fit shown live, and "w" writing it at full
// resolution. main() (main.cpp) reads the arguments, the picture and the points, opens the
// window and enters GLUT's loop, which calls the callbacks below on the one thread.
//
//   main.cpp    the start: arguments, picture, points, window, loop
//   pairs.cpp   the pairs and their undo history (no OpenGL)
//   model.cpp   the model fitted to the pairs and the mesh it warps (no OpenGL)
//   view.cpp    the texture, the picture's place in the window, drawing, the status line
//   input.cpp   the mouse and the keys
//   output.cpp  what "w" writes
//
// FRAMES. Pairs are kept in the user frame that points files use: origin at the centre of
// the top-left pixel, x right, y down. The mesh lies in the picture frame: origin at the
// picture's lower-left corner, y up, one unit per pixel (x = X + 0.5, y = H - 0.5 - Y for a
// picture H pixels high). The window maps the picture frame to its pixels by one scale and
// one offset, which keep the picture whole and undistorted.
#ifndef VORN_EDIT_EDITOR_H
#define VORN_EDIT_EDITOR_H

#include <cstddef>
#include <deque>
#include <vector>

#include "mesh.h"
#include "models.h"
#include "points.h"

// ---- The pairs and their history (pairs.cpp)

enum EditKind : int { kEditAdd, kEditMove, kEditRemove, kEditClear };

// One change that "u" takes back: the pair added at index, the pair at index moved from
// `pair`, the pair `pair` removed from index, or every pair (`cleared`) removed.
struct Edit {
  EditKind kind;
  int index;
  PointPair pair;
  std::vector<PointPair> cleared;
};

// The pairs, in the order they were added, and the changes made to them, the newest last.
// The history keeps the last kHistoryLimit changes, so a long session's memory stays bounded.
class PairList {
 public:
  static constexpr size_t kHistoryLimit = 4096;
  std::vector<PointPair> pairs;
  std::deque<Edit> history;

  // Appends p and records the addition; returns its index.
  int add(const PointPair& p);
  // Records that the pair at index was moved, `before` being where it was (a drag moves
  // the destination through pairs[index] directly, and records once when it ends).
  void recordMove(int index, const PointPair& before);
  // Removes the pair at index and records it.
  void remove(int index);
  // Removes every pair and records them; nothing when there is none.
  void clear();
  // Takes back the newest change; false when there is none.
  bool undo();
  // The pair whose destination lies nearest to (X, Y) within `radius` after both are
  // scaled by `scale` (window pixels per picture pixel), or -1.
  int nearest(double X, double Y, double scale, double radius) const;
};

// ---- The model and the mesh (model.cpp)

extern PairList pairList;
extern PointModelKind modelKind;  // starts as tps
extern int pictureWidth;          // the picture's size in pixels
extern int pictureHeight;
// The mesh: a fixed grid over the picture frame's [0, W] x [0, H], each vertex's texture
// coordinate the source point the shown model maps it to (see model.cpp for why).
extern Mesh mesh;
constexpr int kMeshSize = 100;
// The texture coordinates of the picture frame's point (W, H): 1 when the texture holds the
// picture alone, less when it is padded to a power of two.
extern double textureU;
extern double textureV;

// Whether the pairs or the model changed since the mesh was last warped.
extern bool meshStale;
// Whether the current pairs fit the current model; the reason when they do not.
extern bool modelFitted;
extern char fitProblem[160];

// Lays the mesh out over the picture, unwarped. Once, after pictureWidth/Height are set.
void initMesh();
// Fits the model to the pairs and, when it fits, warps the mesh through it; when it does not,
// the mesh stays as it was and fitProblem says why. No pairs show the picture as it is.
void refreshMesh();
// The source point that the picture shows at destination (X, Y), both in the user frame:
// through the model the mesh shows now, or (X, Y) itself while it shows none.
void shownSource(double X, double Y, double* x, double* y);
// Fits a model of `kind` to pairs with the options warp-bmp uses; 0, or the fit's code with
// the reason in reason (bounded by reasonSize).
int fitPairs(PointModel& model, PointModelKind kind, const std::vector<PointPair>& pairs, char* reason,
             size_t reasonSize);

// ---- The window (view.cpp)

// The picture at full resolution, RGBA, bottom row first, its transparency kept.
extern unsigned char* picturePixels;
extern char statusNote[256];  // what the last command did, shown after the model

// The picture frame to window pixels: x_window = viewX + viewScale * x (y likewise).
extern double viewScale;
extern double viewX;
extern double viewY;
extern int windowHeight;

// The first window size: an area of 512 x 512 with the picture's aspect.
void firstWindowSize(int width, int height, int* windowWidth, int* windowHeight);
// Uploads the picture as the texture, shown over white where it is transparent (halved while
// OpenGL refuses it as it is, padded to a power of two where OpenGL needs that); the
// standard error says what was changed.
void loadTexture();
// Sets statusNote (bounded) and asks for a redisplay.
void setNote(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The status line as it is drawn: the model, the pair count, then the note or the reason
// the model does not fit.
void statusLine(char* text, size_t size);
// Window pixel (x, y), counted from the top-left as GLUT gives it, in the user frame.
void windowToUser(int x, int y, double* X, double* Y);
void display();
void reshape(int width, int height);
// Warps the mesh when stale and draws picture, markers and status line into the current
// draw buffer, without swapping.
void drawFrame();

// ---- Mouse and keys (input.cpp)

// The pair being dragged, or -1.
extern int dragged;
void mouse(int button, int state, int x, int y);
void motion(int x, int y);
void keyboard(unsigned char key, int x, int y);

// ---- "w" (output.cpp)

extern const char kWarpedPicture[];  // "warped.png"
extern const char kWarpedPoints[];   // "warped.points"
// Writes the warp at full resolution and the pairs into the current folder; the note says
// what was written or why nothing was.
void writeResult();

#endif  // VORN_EDIT_EDITOR_H
