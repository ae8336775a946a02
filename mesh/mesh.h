// The warp mesh: a regular grid of vertices, each a homogeneous 2-D position and a
// texture coordinate. The grid is laid out over [-0.8, 0.8) in both directions, can be
// transformed by a Mat3 again and again (the texture coordinates stay, so the picture is
// carried along), reset to its start layout, and drawn with immediate-mode OpenGL.
#ifndef VORN_MESH_H
#define VORN_MESH_H

#include "vornvecmat.h"

// How Mesh::draw draws; read from the global displayMode. The underlying type is fixed to
// int so that any int value is a valid DisplayMode: values other than these three draw as
// FILL.
enum DisplayMode : int { LINE = 0, POINT = 1, FILL = 2 };

// The current drawing mode; starts as FILL. Only the viewer's "m" key changes it.
extern DisplayMode displayMode;

struct MeshVertex {
  Vec3 position;  // x, y, w; the point shown is (x / w, y / w)
  Vec2 texCoord;  // u, v in the texture's [0, 1] range
};

// Row i of the grid is vertices[i], an array of `columns` vertices; row 0 is the bottom
// row and column 0 the left column. Every row and the row-pointer array are separate
// malloc blocks owned by the mesh. The record has no destructor (the viewer keeps its
// mesh until exit); release() gives the storage back. Indices are 0-based, not checked.
class Mesh {
 public:
  int columns;
  int rows;
  MeshVertex** vertices;

  // An empty mesh: no storage, both sizes 0.
  Mesh();
  // Runs init(columns, rows).
  Mesh(int columns, int rows);

  // Stores the sizes, allocates the storage and lays the grid out as reset() does.
  // Storage held before is not released. When an allocation fails, or a size is below 0,
  // the mesh is left empty (no storage, both sizes 0).
  void init(int columns, int rows);
  // Lays the grid out again in the existing storage: vertex [i][j] at about
  // (-0.8 + 1.6 j / columns, -0.8 + 1.6 i / rows, 1) with texture coordinate about
  // (j / columns, i / rows), accumulated in single precision; restores init() bit for bit.
  void reset();
  // Replaces every position p by m * p (Vec3::mul); texture coordinates stay. Returns 1.
  int transform(Mat3 m);
  // Draws in the current displayMode: POINT as one point per vertex, LINE as an open line
  // strip through each cell's corners [i][j], [i+1][j], [i+1][j+1], [i][j+1], FILL (and any
  // other value) as one block of textured quads. Sets the colour to white first.
  void draw();
  // Frees the rows and the row-pointer array; then the mesh is empty (vertices null,
  // sizes 0), so a second release() or a draw() afterwards does nothing.
  void release();

  int getXsize();  // columns
  int getYsize();  // rows
  Vec3 getPosition(int row, int column);
  Vec2 getTexCoord(int row, int column);
};

#endif  // VORN_MESH_H
