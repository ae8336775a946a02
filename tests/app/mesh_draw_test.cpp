// Mesh::draw against a real OpenGL context (a hidden GLUT window on a private Xvfb).
//
// Two independent views of one draw: the calls the mesh makes (glBegin, glTexCoord2f,
// glVertex2f and glEnd are wrapped at link time and recorded), and what OpenGL made of
// them (feedback mode: the points, line segments and polygons it rasterises).
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "gl_context.h"
#include "mesh.h"

// ---- the recorded calls ----
namespace {

struct SentVertex {
  float u, v, x, y;
  bool texCoordFirst;  // a glTexCoord2f came after the previous vertex
};
struct Block {
  GLenum mode;
  std::vector<SentVertex> vertices;
};
struct Trace {
  bool recording = false;
  std::vector<Block> blocks;
  float u = 0, v = 0;
  bool texCoordPending = false;
  int verticesOutsideBlocks = 0;
};
Trace trace;

}  // namespace

// The linker's --wrap names, reserved identifiers by design.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" {
void __real_glBegin(GLenum mode);
void __real_glEnd();
void __real_glVertex2f(GLfloat x, GLfloat y);
void __real_glTexCoord2f(GLfloat u, GLfloat v);

void __wrap_glBegin(GLenum mode) {
  if (trace.recording) trace.blocks.push_back(Block{mode, {}});
  __real_glBegin(mode);
}
void __wrap_glEnd() { __real_glEnd(); }
void __wrap_glTexCoord2f(GLfloat u, GLfloat v) {
  trace.u = u;
  trace.v = v;
  trace.texCoordPending = true;
  __real_glTexCoord2f(u, v);
}
void __wrap_glVertex2f(GLfloat x, GLfloat y) {
  if (trace.recording) {
    if (trace.blocks.empty())
      trace.verticesOutsideBlocks++;
    else
      trace.blocks.back().vertices.push_back(SentVertex{trace.u, trace.v, x, y, trace.texCoordPending});
  }
  trace.texCoordPending = false;
  __real_glVertex2f(x, y);
}
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

namespace {

// ---- what OpenGL rasterised, from feedback ----
struct FeedbackVertex {
  float x, y;        // window coordinates
  float r, g, b, a;  // colour
  float s, t;        // texture coordinate
};
struct Feedback {
  std::vector<FeedbackVertex> points;
  std::vector<std::pair<FeedbackVertex, FeedbackVertex>> lines;  // line segments
  std::vector<std::vector<FeedbackVertex>> polygons;
  bool overflow = false;
};

// Draws the mesh once in feedback mode (GL_3D_COLOR_TEXTURE: x, y, z, rgba, strq per
// vertex) while recording its calls into `trace`.
Feedback drawWithFeedback(Mesh& mesh) {
  static std::vector<GLfloat> buffer(4 << 20);
  glViewport(0, 0, kGlSize, kGlSize);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-1, 1, -1, 1, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
  glRenderMode(GL_FEEDBACK);
  glColor3f(0.25f, 0.5f, 0.75f);  // draw() must set white itself
  trace = Trace();
  trace.recording = true;
  mesh.draw();
  trace.recording = false;
  const GLint used = glRenderMode(GL_RENDER);

  Feedback f;
  if (used < 0) {
    f.overflow = true;
    return f;
  }
  auto vertexAt = [&](GLint k) {
    const GLfloat* p = &buffer[k];
    return FeedbackVertex{p[0], p[1], p[3], p[4], p[5], p[6], p[7], p[8]};
  };
  const GLint size = 11;  // floats per vertex
  for (GLint k = 0; k < used;) {
    const GLint token = static_cast<GLint>(buffer[k++]);
    if (token == GL_POINT_TOKEN) {
      f.points.push_back(vertexAt(k));
      k += size;
    } else if (token == GL_LINE_RESET_TOKEN || token == GL_LINE_TOKEN) {
      f.lines.push_back({vertexAt(k), vertexAt(k + size)});
      k += 2 * size;
    } else if (token == GL_POLYGON_TOKEN) {
      const GLint n = static_cast<GLint>(buffer[k++]);
      std::vector<FeedbackVertex> polygon;
      for (GLint i = 0; i < n; i++) polygon.push_back(vertexAt(k + i * size));
      f.polygons.push_back(polygon);
      k += n * size;
    } else {
      ADD_FAILURE() << "unexpected feedback token " << token;
      break;
    }
  }
  return f;
}

double polygonArea(const std::vector<FeedbackVertex>& p) {
  double twice = 0;
  for (size_t i = 0; i < p.size(); i++) {
    const FeedbackVertex& a = p[i];
    const FeedbackVertex& b = p[(i + 1) % p.size()];
    twice += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
  }
  return std::fabs(twice) / 2;
}

// The vertex [i][j] as the mesh must send it: texture coordinate, then position / w,
// narrowed to float.
SentVertex expectedVertex(Mesh& mesh, int i, int j) {
  const Vec3 p = mesh.getPosition(i, j);
  const Vec2 t = mesh.getTexCoord(i, j);
  return SentVertex{static_cast<float>(t.row[0]), static_cast<float>(t.row[1]),
                    static_cast<float>(p.row[0] / p.row[2]), static_cast<float>(p.row[1] / p.row[2]), true};
}

// The vertices in the order the mode sends them: row by row for points, the four corners
// [i][j], [i+1][j], [i+1][j+1], [i][j+1] of each cell for lines and quads.
std::vector<SentVertex> expectedOrder(Mesh& mesh, bool points) {
  std::vector<SentVertex> order;
  if (points) {
    for (int i = 0; i < mesh.rows; i++)
      for (int j = 0; j < mesh.columns; j++) order.push_back(expectedVertex(mesh, i, j));
    return order;
  }
  for (int i = 0; i + 1 < mesh.rows; i++)
    for (int j = 0; j + 1 < mesh.columns; j++) {
      order.push_back(expectedVertex(mesh, i, j));
      order.push_back(expectedVertex(mesh, i + 1, j));
      order.push_back(expectedVertex(mesh, i + 1, j + 1));
      order.push_back(expectedVertex(mesh, i, j + 1));
    }
  return order;
}

// The first place where the sent vertices differ from the expected ones, or "".
std::string firstMismatch(const std::vector<SentVertex>& sent, const std::vector<SentVertex>& expected) {
  if (sent.size() != expected.size())
    return "sent " + std::to_string(sent.size()) + " vertices, expected " + std::to_string(expected.size());
  for (size_t k = 0; k < sent.size(); k++) {
    const SentVertex& s = sent[k];
    const SentVertex& e = expected[k];
    if (!s.texCoordFirst) return "vertex " + std::to_string(k) + " sent without its texture coordinate";
    if (s.u != e.u || s.v != e.v || s.x != e.x || s.y != e.y)
      return "vertex " + std::to_string(k) + " differs: sent (" + std::to_string(s.x) + ", " +
             std::to_string(s.y) + ") tex (" + std::to_string(s.u) + ", " + std::to_string(s.v) + ")";
  }
  return "";
}

class MeshDraw : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    bool absent = false;
    if (headlessGl(&why, &absent) == nullptr) {
      if (absent) GTEST_SKIP() << "no headless OpenGL: " << why;
      FAIL() << "no headless OpenGL: " << why;
    }
    displayMode = FILL;
  }
  void TearDown() override { displayMode = FILL; }
};

TEST_F(MeshDraw, RunsOnTheRequestedDriver) {
  const std::string renderer = glRendererName();
  std::cout << "GL_RENDERER: " << renderer << "\n";
  const char* driver = getenv("GALLIUM_DRIVER");
  if (driver != nullptr) {
    EXPECT_NE(renderer.find(driver), std::string::npos) << renderer;
  }
}

TEST_F(MeshDraw, EachModeSendsItsVerticesAndOpenGlDrawsThem) {
  // "7" is no DisplayMode at all: it draws as FILL.
  struct Row {
    const char* name;
    int columns, rows;
    int mode;
    GLenum blockMode;
    int blocks, verticesPerBlock;  // the glBegin/glEnd blocks and their sizes
    int points, lines, polygonsAtLeast;
  };
  const Row rows[] = {
      {"POINT 100x100", 100, 100, POINT, GL_POINTS, 1, 10000, 10000, 0, 0},
      {"LINE 100x100", 100, 100, LINE, GL_LINE_STRIP, 99 * 99, 4, 0, 99 * 99 * 3, 0},
      {"FILL 100x100", 100, 100, FILL, GL_QUADS, 1, 99 * 99 * 4, 0, 0, 99 * 99},
      {"mode 7 100x100", 100, 100, 7, GL_QUADS, 1, 99 * 99 * 4, 0, 0, 99 * 99},
      {"POINT 1 column", 1, 5, POINT, GL_POINTS, 1, 5, 5, 0, 0},
      {"LINE 1 column", 1, 5, LINE, GL_LINE_STRIP, 0, 0, 0, 0, 0},
      {"FILL 1 column", 1, 5, FILL, GL_QUADS, 1, 0, 0, 0, 0},
      {"POINT 1 row", 6, 1, POINT, GL_POINTS, 1, 6, 6, 0, 0},
      {"LINE 1 row", 6, 1, LINE, GL_LINE_STRIP, 0, 0, 0, 0, 0},
      {"FILL 1 row", 6, 1, FILL, GL_QUADS, 1, 0, 0, 0, 0},
      {"POINT 0 rows", 4, 0, POINT, GL_POINTS, 1, 0, 0, 0, 0},
      {"LINE 0 columns", 0, 4, LINE, GL_LINE_STRIP, 0, 0, 0, 0, 0},
      {"FILL 0 columns", 0, 4, FILL, GL_QUADS, 1, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Mesh mesh(row.columns, row.rows);
    displayMode = static_cast<DisplayMode>(row.mode);
    const Feedback f = drawWithFeedback(mesh);
    ASSERT_FALSE(f.overflow);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // The calls.
    EXPECT_EQ(trace.verticesOutsideBlocks, 0);
    ASSERT_EQ(trace.blocks.size(), static_cast<size_t>(row.blocks));
    std::vector<SentVertex> sent;
    for (const Block& b : trace.blocks) {
      EXPECT_EQ(b.mode, row.blockMode);
      ASSERT_EQ(b.vertices.size(), static_cast<size_t>(row.verticesPerBlock));
      sent.insert(sent.end(), b.vertices.begin(), b.vertices.end());
    }
    EXPECT_EQ(firstMismatch(sent, expectedOrder(mesh, row.blockMode == GL_POINTS)), "");

    // What OpenGL drew: every vertex white, at (x + 1) * 256 in the 512-pixel viewport;
    // each strip of four vertices as three segments, open (no segment back to its start).
    EXPECT_EQ(f.points.size(), static_cast<size_t>(row.points));
    ASSERT_EQ(f.lines.size(), static_cast<size_t>(row.lines));
    EXPECT_GE(f.polygons.size(), static_cast<size_t>(row.polygonsAtLeast));
    if (row.polygonsAtLeast == 0) {
      EXPECT_EQ(f.polygons.size(), 0u);
    }
    std::vector<std::pair<const FeedbackVertex*, size_t>> drawn;  // a drawn vertex, its sent index
    for (size_t k = 0; k < f.points.size(); k++) drawn.push_back({&f.points[k], k});
    for (size_t k = 0; k < f.lines.size(); k++) {
      drawn.push_back({&f.lines[k].first, k / 3 * 4 + k % 3});
      drawn.push_back({&f.lines[k].second, k / 3 * 4 + k % 3 + 1});
    }
    for (const auto& [d, k] : drawn) {
      const SentVertex& s = sent[k];
      ASSERT_EQ(d->r + d->g + d->b + d->a, 4.0f) << "vertex " << k << " is not white";
      ASSERT_NEAR(d->x, (s.x + 1) * 256, 1e-3) << "vertex " << k;
      ASSERT_NEAR(d->y, (s.y + 1) * 256, 1e-3) << "vertex " << k;
      ASSERT_EQ(d->s, s.u) << "vertex " << k;
      ASSERT_EQ(d->t, s.v) << "vertex " << k;
    }
    // The quads tile the mesh's square once, without gaps or overlaps.
    if (row.polygonsAtLeast > 0) {
      double area = 0;
      for (const auto& p : f.polygons) {
        area += polygonArea(p);
        for (const FeedbackVertex& v : p) ASSERT_EQ(v.r + v.g + v.b + v.a, 4.0f) << "a polygon is not white";
      }
      const double side = (mesh.getPosition(99, 99).row[0] - mesh.getPosition(0, 0).row[0]) * 256;
      EXPECT_NEAR(area, side * side, 0.5);
    }
    mesh.release();
  }
}

TEST_F(MeshDraw, PositionsAreDividedByW) {
  // A transform whose last row is (0, 0, 2) leaves x and y and doubles w: every vertex is
  // drawn at half its start position.
  Mesh mesh(10, 10);
  Mesh start(10, 10);
  Mat3 m;
  m.identity();
  m.m[2][2] = 2;
  mesh.transform(m);
  displayMode = POINT;
  const Feedback f = drawWithFeedback(mesh);
  ASSERT_EQ(trace.blocks.size(), 1u);
  ASSERT_EQ(trace.blocks[0].vertices.size(), 100u);
  ASSERT_EQ(f.points.size(), 100u);
  for (int i = 0; i < 10; i++)
    for (int j = 0; j < 10; j++) {
      const SentVertex& s = trace.blocks[0].vertices[i * 10 + j];
      const Vec3 p = start.getPosition(i, j);
      EXPECT_EQ(s.x, static_cast<float>(p.row[0] / 2)) << i << "," << j;
      EXPECT_EQ(s.y, static_cast<float>(p.row[1] / 2)) << i << "," << j;
      EXPECT_NEAR(f.points[i * 10 + j].x, (p.row[0] / 2 + 1) * 256, 1e-3);
    }
  mesh.release();
  start.release();
}

TEST_F(MeshDraw, DrawingAReleasedMeshIsHarmless) {
  const int modes[] = {POINT, LINE, FILL};
  for (int mode : modes) {
    SCOPED_TRACE(mode);
    Mesh mesh(100, 100);
    mesh.release();
    mesh.release();  // a second release is harmless too
    displayMode = static_cast<DisplayMode>(mode);
    const Feedback f = drawWithFeedback(mesh);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    size_t vertices = 0;
    for (const Block& b : trace.blocks) vertices += b.vertices.size();
    EXPECT_EQ(vertices, 0u);
    EXPECT_TRUE(f.points.empty() && f.lines.empty() && f.polygons.empty());
  }
}

}  // namespace
