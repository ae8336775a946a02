// The model fitted to the pairs, and the mesh that shows its warp.
//
// The mesh is a fixed grid over the destination picture, and each vertex's texture
// coordinate is the source point that the model's destination-to-source map gives for it.
// That is the map the engine samples at every destination pixel when "w" writes the warp,
// so the window shows what will be written, interpolated linearly between grid points. The
// other way round, the vertices moved to where the source grid goes, would need the
// destination point of every grid point: an exact forward map exists only for the affine,
// similarity and projective models, and for the others it means inverting the map vertex by
// vertex, which has no answer, or several, where the warp folds or leaves the picture. The
// fixed grid needs neither: every model is evaluated only in the direction it is fitted in,
// folds show as the written picture shows them, and points outside the source fall on the
// texture's border colour, as on the written picture's constant border.
#include <cmath>
#include <cstdio>

#include "editor.h"

PairList pairList;
PointModelKind modelKind = kModelTps;
int pictureWidth = 0;
int pictureHeight = 0;
Mesh mesh;
double textureU = 1;
double textureV = 1;
bool meshStale = true;
bool modelFitted = false;
char fitProblem[160];

// Two models, so a new fit can fail without losing the one the mesh shows.
static PointModel models[2];
static int shown = -1;  // the model the mesh shows, -1 for none (the picture as it is)

int fitPairs(PointModel& model, PointModelKind kind, const std::vector<PointPair>& pairs, char* reason,
             size_t reasonSize) {
  // Kept between calls: a drag refits many times a second.
  static std::vector<double> source;
  static std::vector<double> destination;
  source.resize(pairs.size() * 2);
  destination.resize(pairs.size() * 2);
  for (size_t k = 0; k < pairs.size(); k++) {
    source[2 * k] = pairs[k].x;
    source[2 * k + 1] = pairs[k].y;
    destination[2 * k] = pairs[k].X;
    destination[2 * k + 1] = pairs[k].Y;
  }
  const PointModelOptions options;
  return fitPointModel(model, kind, source.data(), destination.data(), static_cast<int>(pairs.size()),
                       options, reason, reasonSize);
}

void initMesh() {
  mesh.init(kMeshSize, kMeshSize);
  for (int i = 0; i < mesh.rows; i++)
    for (int j = 0; j < mesh.columns; j++) {
      MeshVertex& v = mesh.vertices[i][j];
      v.position.row[0] = static_cast<double>(pictureWidth) * j / (mesh.columns - 1);
      v.position.row[1] = static_cast<double>(pictureHeight) * i / (mesh.rows - 1);
      v.position.row[2] = 1;
    }
  shown = -1;
  meshStale = true;
}

// Each vertex's texture coordinate: the source point of its position through `model`, or
// its own position without one.
static void warpMesh(const PointModel* model) {
  const double w = pictureWidth;
  const double h = pictureHeight;
  for (int i = 0; i < mesh.rows; i++)
    for (int j = 0; j < mesh.columns; j++) {
      MeshVertex& v = mesh.vertices[i][j];
      const double X = v.position.row[0] - 0.5;
      const double Y = h - 0.5 - v.position.row[1];
      double x = X;
      double y = Y;
      if (model != nullptr &&
          (!pointModelSource(*model, X, Y, &x, &y) || !std::isfinite(x) || !std::isfinite(y))) {
        // No source point: far outside the picture, where the texture shows its border.
        x = -4 * w;
        y = -4 * h;
      }
      v.texCoord.row[0] = (x + 0.5) / w * textureU;
      v.texCoord.row[1] = (h - 0.5 - y) / h * textureV;
    }
}

void refreshMesh() {
  meshStale = false;
  if (pairList.pairs.empty()) {
    modelFitted = false;
    snprintf(fitProblem, sizeof fitProblem, "press the left button on the picture to add a pair");
    shown = -1;
    warpMesh(nullptr);
    return;
  }
  const int spare = shown == 0 ? 1 : 0;
  modelFitted = fitPairs(models[spare], modelKind, pairList.pairs, fitProblem, sizeof fitProblem) == 0;
  if (!modelFitted) return;
  shown = spare;
  warpMesh(&models[shown]);
}

void shownSource(double X, double Y, double* x, double* y) {
  *x = X;
  *y = Y;
  if (shown < 0) return;
  double sx = 0;
  double sy = 0;
  if (pointModelSource(models[shown], X, Y, &sx, &sy) && std::isfinite(sx) && std::isfinite(sy)) {
    *x = sx;
    *y = sy;
  }
}
