// Mesh layout, reset, transform, accessors and storage (drawing is tested with a real
// OpenGL context in the viewer tests).
#include "mesh.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Sizes are compared first, so memcmp() stays inside the rows of both meshes. It compares bytes,
// positions and texture coordinates alike, so 0.0 and -0.0 count as different.
bool sameLayout(const Mesh& a, const Mesh& b) {
  if (a.rows != b.rows || a.columns != b.columns) return false;
  for (int i = 0; i < a.rows; i++)
    if (memcmp(a.vertices[i], b.vertices[i], sizeof(MeshVertex) * a.columns) != 0) return false;
  return true;
}

TEST(Mesh, DefaultIsEmpty) {
  Mesh m;
  EXPECT_EQ(m.getXsize(), 0);
  EXPECT_EQ(m.getYsize(), 0);
  EXPECT_EQ(m.vertices, nullptr);
  EXPECT_EQ(displayMode, FILL);
}

TEST(Mesh, StartLayoutIsTheSinglePrecisionAccumulation) {
  Mesh m(100, 100);
  ASSERT_EQ(m.getXsize(), 100);
  ASSERT_EQ(m.getYsize(), 100);
  const Vec3 corner = m.getPosition(0, 0);
  EXPECT_EQ(corner.row[0], static_cast<double>(-0.8f));  // about -0.800000012
  EXPECT_EQ(corner.row[1], static_cast<double>(-0.8f));
  EXPECT_EQ(m.getTexCoord(0, 0).row[0], 0.0);
  EXPECT_EQ(m.getTexCoord(0, 0).row[1], 0.0);

  // Ninety-nine exact steps of 0.016 from -0.8 would end at 0.784. The sum expected here is about
  // 9e-7 lower, outside the 1e-7 tolerance, so positions computed as start + j * step fail.
  const Vec3 last = m.getPosition(99, 99);
  EXPECT_NEAR(last.row[0], 0.7839991, 1e-7);
  EXPECT_NEAR(last.row[1], 0.7839991, 1e-7);
  EXPECT_NEAR(m.getTexCoord(99, 99).row[0], 0.99, 1e-6);
  EXPECT_NEAR(m.getTexCoord(99, 99).row[1], 0.99, 1e-6);
  EXPECT_NE(static_cast<float>(m.getTexCoord(99, 99).row[0]), 0.99f);  // accumulated, not 99 * 0.01

  // Column 50 is not at 0: the running float sum has drifted to about -4.2e-7.
  const double middle = m.getPosition(7, 50).row[0];
  // Computed directly, column 50 would be -0.8 + 50 * 0.016, about 0, and fail this bound.
  EXPECT_LT(middle, -4.0e-7);
  EXPECT_GT(middle, -4.4e-7);

  for (int i = 0; i < 100; i++)
    for (int j = 0; j < 100; j++) {
      ASSERT_EQ(m.vertices[i][j].position.row[2], 1.0);
      // Every stored value is a float widened to double.
      ASSERT_EQ(static_cast<double>(static_cast<float>(m.vertices[i][j].position.row[0])),
                m.vertices[i][j].position.row[0]);
    }
  m.release();
}

TEST(Mesh, ResetRestoresTheStartBitForBitAfterTransforms) {
  Mesh start(100, 100);
  Mesh m(100, 100);
  ASSERT_TRUE(sameLayout(start, m));
  Mat3 warp;
  warp.rotate(0.7853981633974483);
  for (int n = 0; n < 5; n++) EXPECT_EQ(m.transform(warp), 1);
  // Without this check the test would also pass if transform() did nothing, as reset() would have
  // nothing to undo.
  EXPECT_FALSE(sameLayout(start, m));
  m.reset();
  EXPECT_TRUE(sameLayout(start, m));
  start.release();
  m.release();
}

// The constructor takes columns before rows, but getPosition() and getTexCoord() take the row
// first: Mesh(4, 3) has rows 0 to 2 and columns 0 to 3.
TEST(Mesh, TransformMovesPositionsOnly) {
  Mesh start(4, 3);
  Mesh m(4, 3);
  Mat3 identity;
  identity.identity();
  m.transform(identity);
  EXPECT_TRUE(sameLayout(start, m));

  Mat3 shift;
  shift.identity();
  shift.m[2][0] = 0.25;  // row 0, column 2: x += 0.25 w
  m.transform(shift);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 4; j++) {
      // Exact equality holds because x * 1 + y * 0 + 1 * 0.25 can round in its last sum alone, the
      // same sum as on the right.
      EXPECT_EQ(m.getPosition(i, j).row[0], start.getPosition(i, j).row[0] + 0.25);
      EXPECT_EQ(m.getPosition(i, j).row[1], start.getPosition(i, j).row[1]);
      EXPECT_EQ(m.getPosition(i, j).row[2], 1.0);
      EXPECT_EQ(memcmp(&m.vertices[i][j].texCoord, &start.vertices[i][j].texCoord, sizeof(Vec2)), 0);
    }
  start.release();
  m.release();
}

TEST(Mesh, NegativeSizesGiveAnEmptyMeshAndReleaseIsIdempotent) {
  // One negative size empties both: 5 columns by -1 rows must report 0x0, not 5x0.
  const struct { int columns, rows; } cases[] = {{-1, 5}, {5, -1}, {-3, -3}};
  for (const auto& c : cases) {
    Mesh m(c.columns, c.rows);
    EXPECT_EQ(m.getXsize(), 0) << c.columns << "x" << c.rows;
    EXPECT_EQ(m.getYsize(), 0) << c.columns << "x" << c.rows;
    EXPECT_EQ(m.vertices, nullptr) << c.columns << "x" << c.rows;
  }
  Mesh m(3, 2);
  m.release();
  EXPECT_EQ(m.vertices, nullptr);
  EXPECT_EQ(m.getXsize(), 0);
  EXPECT_EQ(m.getYsize(), 0);
  m.release();  // harmless
  // With no rows left there is no vertex to visit, so the matrix's contents do not matter and
  // transform() still returns 1.
  m.reset();
  EXPECT_EQ(m.transform(Mat3()), 1);
}

}  // namespace
