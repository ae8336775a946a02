// The warp mesh: layout, the transform's plain loop, drawing and storage; the transform's
// faster variants and the choice among them come last.
//
// INDEX
//  [SECTION] Layout
//  [SECTION] Transform: the reference loop
//  [SECTION] Drawing
//  [SECTION] Storage and accessors
//  [SECTION] Transform: variants and the choice among them
#include "mesh.h"

#include <cstdlib>
#include <cstring>

#ifndef VORN_MESH_NO_GL
#ifdef __APPLE__
#define GL_SILENCE_DEPRECATION
#include <OpenGL/gl.h>
#else
#include <GL/gl.h>
#endif
#endif

// The positions are products in a fixed order: no multiply and add of this file may be
// contracted into a fused multiply-add, whatever the flags it is compiled with.
VORN_FP_RULES

DisplayMode displayMode = FILL;

//-----------------------------------------------------------------------------
// [SECTION] Layout
//-----------------------------------------------------------------------------

Mesh::Mesh() : columns(0), rows(0), vertices(nullptr) {}

Mesh::Mesh(int columns, int rows) : Mesh() { init(columns, rows); }

void Mesh::init(int newColumns, int newRows) {
  columns = 0;
  rows = 0;
  vertices = nullptr;
  if (newColumns < 0 || newRows < 0) return;

  // NOLINTNEXTLINE(bugprone-sizeof-expression): the row-pointer array holds pointers
  const size_t pointerBytes = sizeof(MeshVertex*) * static_cast<size_t>(newRows > 0 ? newRows : 1);
  MeshVertex** rowPointers = static_cast<MeshVertex**>(malloc(pointerBytes));
  if (rowPointers == nullptr) return;
  for (int i = 0; i < newRows; i++) {
    rowPointers[i] = static_cast<MeshVertex*>(malloc(sizeof(MeshVertex) * (newColumns > 0 ? newColumns : 1)));
    if (rowPointers[i] == nullptr) {
      for (int k = 0; k < i; k++) free(rowPointers[k]);
      free(rowPointers);
      return;
    }
  }
  columns = newColumns;
  rows = newRows;
  vertices = rowPointers;
  reset();
}

void Mesh::reset() {
  // Each step is a double quotient narrowed to float; the running values are floats, so
  // every sum is rounded to single precision, exactly as the layout has always been made.
  const float stepX = static_cast<float>(1.6 / columns);
  const float stepY = static_cast<float>(1.6 / rows);
  const float stepU = static_cast<float>(1.0 / columns);
  const float stepV = static_cast<float>(1.0 / rows);
  float y = -0.8f;
  float v = 0.0f;
  for (int i = 0; i < rows; i++) {
    float x = -0.8f;
    float u = 0.0f;
    MeshVertex* row = vertices[i];
    for (int j = 0; j < columns; j++) {
      row[j].position.row[0] = x;
      row[j].position.row[1] = y;
      row[j].position.row[2] = 1.0;
      row[j].texCoord.row[0] = u;
      row[j].texCoord.row[1] = v;
      x = x + stepX;
      u = u + stepU;
    }
    y = y + stepY;
    v = v + stepV;
  }
}

//-----------------------------------------------------------------------------
// [SECTION] Transform: the reference loop
//-----------------------------------------------------------------------------
// Every position p becomes m * p: component i is 0.0 plus m(i, k) * p[k] for k = 0, 1, 2 in
// order, which is Vec3::mul written out. Every variant gives these bits.
static void transformPlain(MeshVertex** vertices, int rows, int columns, const Mat3& m) {
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < columns; j++) {
      double* p = vertices[i][j].position.row;
      double t[3];
      for (int r = 0; r < 3; r++) {
        t[r] = 0.0;
        for (int k = 0; k < 3; k++) t[r] = t[r] + m.m[k][r] * p[k];
      }
      for (int r = 0; r < 3; r++) p[r] = t[r];
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Drawing
//-----------------------------------------------------------------------------

#ifndef VORN_MESH_NO_GL
// One vertex: its texture coordinate, then its position divided by w, all as floats.
static void sendVertex(const MeshVertex& p) {
  glTexCoord2f(static_cast<float>(p.texCoord.row[0]), static_cast<float>(p.texCoord.row[1]));
  glVertex2f(static_cast<float>(p.position.row[0] / p.position.row[2]),
             static_cast<float>(p.position.row[1] / p.position.row[2]));
}

// The four corners of cell (i, j) in drawing order.
static void sendCell(MeshVertex** v, int i, int j) {
  sendVertex(v[i][j]);
  sendVertex(v[i + 1][j]);
  sendVertex(v[i + 1][j + 1]);
  sendVertex(v[i][j + 1]);
}
#endif

void Mesh::draw() {
#ifndef VORN_MESH_NO_GL
  glColor3f(1, 1, 1);
  if (displayMode == POINT) {
    glPointSize(1);
    glBegin(GL_POINTS);
    for (int i = 0; i < rows; i++)
      for (int j = 0; j < columns; j++) sendVertex(vertices[i][j]);
    glEnd();
  } else if (displayMode == LINE) {
    glLineWidth(1);
    for (int i = 0; i < rows - 1; i++)
      for (int j = 0; j < columns - 1; j++) {
        glBegin(GL_LINE_STRIP);
        sendCell(vertices, i, j);
        glEnd();
      }
  } else {
    glBegin(GL_QUADS);
    for (int i = 0; i < rows - 1; i++)
      for (int j = 0; j < columns - 1; j++) sendCell(vertices, i, j);
    glEnd();
  }
#endif
}

//-----------------------------------------------------------------------------
// [SECTION] Storage and accessors
//-----------------------------------------------------------------------------

void Mesh::release() {
  if (vertices != nullptr) {
    for (int i = 0; i < rows; i++) free(vertices[i]);
    free(vertices);
  }
  vertices = nullptr;
  columns = 0;
  rows = 0;
}

int Mesh::getXsize() { return columns; }

int Mesh::getYsize() { return rows; }

Vec3 Mesh::getPosition(int row, int column) { return vertices[row][column].position; }

Vec2 Mesh::getTexCoord(int row, int column) { return vertices[row][column].texCoord; }

//-----------------------------------------------------------------------------
// [SECTION] Transform: variants and the choice among them
//-----------------------------------------------------------------------------
// The transform follows the variant the vector library uses (Matrx::kernels): "reference"
// runs the plain loop above; "baseline" the loop over Vec3::mul, compiled for the build's
// own instruction set; on x86 with GCC or Clang, "avx2" and "avx512" a loop compiled for
// those instruction sets that keeps the matrix's columns in 4-lane vectors. Each performs
// the plain loop's operations in its order, so the bits agree.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(VORN_NO_SIMD)
#define VORN_MESH_DISPATCH 1
#endif

static void transformRows(MeshVertex** vertices, int rows, int columns, const Mat3& m) {
  for (int i = 0; i < rows; i++) {
    MeshVertex* row = vertices[i];
    for (int j = 0; j < columns; j++) row[j].position.mul(m, row[j].position);
  }
}

#if defined(VORN_MESH_DISPATCH)
// The vectors pass only between this file's inline code, never across an ABI.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

typedef double MeshQuad __attribute__((vector_size(32)));
typedef double MeshPair __attribute__((vector_size(16)));

// Each vertex's new position is one vector, (0.0 + column 0 * x) + column 1 * y + column 2
// * w, with x, y and w broadcast from memory: lane i is row i of the product in the plain
// loop's order. Lane 3 repeats row 0 (same operands, same operations) and is not stored, so
// the texture coordinate after the position is never written.
__attribute__((always_inline)) static inline void transformRowsByColumns(MeshVertex** vertices, int rows,
                                                                         int columns, const Mat3& m) {
  MeshQuad c[3];
  for (int k = 0; k < 3; k++) c[k] = MeshQuad{m.m[k][0], m.m[k][1], m.m[k][2], m.m[k][0]};
  for (int i = 0; i < rows; i++) {
    MeshVertex* row = vertices[i];
    for (int j = 0; j < columns; j++) {
      double* p = row[j].position.row;
      MeshQuad t = MeshQuad{} + c[0] * p[0];
      t += c[1] * p[1];
      t += c[2] * p[2];
      const MeshPair top = __builtin_shufflevector(t, t, 0, 1);
      memcpy(p, &top, sizeof top);
      p[2] = t[2];
    }
  }
}

__attribute__((target("avx2"))) static void transformRowsAvx2(MeshVertex** v, int rows, int columns,
                                                              const Mat3& m) {
  transformRowsByColumns(v, rows, columns, m);
}
__attribute__((target("avx512f"))) static void transformRowsAvx512(MeshVertex** v, int rows, int columns,
                                                                   const Mat3& m) {
  transformRowsByColumns(v, rows, columns, m);
}

#pragma GCC diagnostic pop
#endif

// The paths by variant, registered as Matrx's are; a variant without one takes the widest
// below it.
typedef void (*TransformPath)(MeshVertex**, int, int, const Mat3&);
#if defined(VORN_MESH_DISPATCH)
static const TransformPath kTransformPaths[vornkernels::kVariantCount] = {
    transformPlain, transformRows, transformRowsAvx2, transformRowsAvx512};
static const unsigned kTransformVariants = 0xf;
#else
static const TransformPath kTransformPaths[vornkernels::kVariantCount] = {transformPlain, transformRows,
                                                                          nullptr, nullptr};
static const unsigned kTransformVariants = 0x3;
#endif

int Mesh::transform(Mat3 m) {
  const int variant =
      vornkernels::variantUpTo(kTransformVariants, vornkernels::variantByName(Matrx::kernels()));
  kTransformPaths[variant](vertices, rows, columns, m);
  return 1;
}
