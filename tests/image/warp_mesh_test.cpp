// Warping by a triangle mesh: the fill rule covers every pixel centre of a mesh exactly once,
// the later triangle wins where the mesh folds, pixels no triangle covers take the border or
// keep their value, the grid form is cut as documented, an affine mesh gives the matrix
// warp's pixels, and the errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "warp.h"
#include "warp_pictures.h"

namespace {

const WarpFilter kFilters[] = {kWarpNearest, kWarpBilinear, kWarpBicubic, kWarpLanczos, kWarpAntialias};

WarpOptions options(WarpFilter filter, WarpEdge edge) {
  WarpOptions o;
  o.filter = filter;
  o.edge = edge;
  return o;
}

Picture constantPicture(int w, int h, unsigned char r, unsigned char g, unsigned char b) {
  Picture p(w, h);
  for (int j = 0; j < h; j++)
    for (int i = 0; i < w; i++) {
      unsigned char* q = p.at(i, j);
      q[0] = r;
      q[1] = g;
      q[2] = b;
      q[3] = 255;
    }
  return p;
}

// A grid of cols x rows cells over a w x h destination: the outer vertices on its edges, the
// inner ones moved by up to `jitter` pixels, in steps of `quantum` (0: any double); the source
// positions a regular grid over a picture of sw x sh.
struct Grid {
  int cols, rows;
  std::vector<double> source, destination;
};

Grid jitteredGrid(int cols, int rows, int w, int h, int sw, int sh, double jitter, double quantum,
                  unsigned seed) {
  Grid g{cols, rows, {}, {}};
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> move(-jitter, jitter);
  for (int r = 0; r <= rows; r++)
    for (int c = 0; c <= cols; c++) {
      double x = static_cast<double>(w) * c / cols, y = static_cast<double>(h) * r / rows;
      if (c > 0 && c < cols && r > 0 && r < rows) {
        x += move(gen);
        y += move(gen);
        if (quantum > 0) {
          x = std::round(x / quantum) * quantum;
          y = std::round(y / quantum) * quantum;
        }
      }
      g.destination.push_back(x);
      g.destination.push_back(y);
      g.source.push_back((sw - 1.0) * c / cols + 0.5);
      g.source.push_back((sh - 1.0) * r / rows + 0.5);
    }
  return g;
}

// The grid's triangles as warpGrid documents them.
std::vector<int> gridTriangles(int cols, int rows) {
  std::vector<int> t;
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < cols; c++) {
      const int v0 = r * (cols + 1) + c, v1 = v0 + cols + 1, v2 = v1 + 1, v3 = v0 + 1;
      for (int v : {v0, v1, v2, v0, v2, v3}) t.push_back(v);
    }
  return t;
}

TEST(WarpMesh, EveryPixelCentreOfTheMeshIsCoveredExactlyOnce) {
  // Each triangle alone, under kWarpTransparent, writes the pixels it covers; over all the
  // triangles every pixel of the destination must be written once. Vertices on pixel centres
  // and half-pixels put many centres on edges and on vertices, where the fill rule decides.
  // Tall cells carry each edge's run ends across many rows and bands of rows.
  const int w = 40;
  const Picture white = constantPicture(8, 8, 255, 255, 255);
  struct Row {
    const char* what;
    double quantum;
    bool flipped;  // every triangle clockwise
    int cols, rows, h;
    double jitter;
  } const rows[] = {{"vertices on half pixels", 0.5, false, 7, 5, 30, 2.0},
                    {"vertices anywhere", 0.0, false, 7, 5, 30, 2.0},
                    {"clockwise triangles", 0.5, true, 7, 5, 30, 2.0},
                    {"tall cells", 0.0, false, 3, 2, 141, 9.0}};
  for (const Row& row : rows) {
    const int h = row.h;
    const Grid g = jitteredGrid(row.cols, row.rows, w, h, 8, 8, row.jitter, row.quantum, 3);
    std::vector<int> triangles = gridTriangles(g.cols, g.rows);
    if (row.flipped)
      for (size_t k = 0; k < triangles.size(); k += 3) std::swap(triangles[k + 1], triangles[k + 2]);
    std::vector<int> count(static_cast<size_t>(w) * h, 0);
    for (size_t t = 0; t < triangles.size() / 3; t++) {
      const WarpMesh one{g.source.data(), g.destination.data(), static_cast<int>(g.source.size() / 2),
                         &triangles[3 * t], 1};
      Picture out(w, h, 0);
      ASSERT_EQ(warpMesh(white.data(), 8, 8, out.data(), w, h, one, options(kWarpNearest, kWarpTransparent)),
                kWarpOk);
      for (size_t k = 0; k < count.size(); k++) count[k] += out.px[4 * k] == 255;
    }
    int holes = 0, doubles = 0;
    for (int c : count) {
      holes += c == 0;
      doubles += c > 1;
    }
    EXPECT_EQ(holes, 0) << row.what;
    EXPECT_EQ(doubles, 0) << row.what;
  }
}

TEST(WarpMesh, TheLaterTriangleWinsWhereTheMeshFoldsAndUncoveredPixelsTakeTheEdgeRule) {
  // Two triangles over the same destination corner, one carrying the red half of the source,
  // the other the blue half.
  Picture in(20, 10);
  for (int j = 0; j < 10; j++)
    for (int i = 0; i < 20; i++) {
      unsigned char* q = in.at(i, j);
      q[0] = i < 10 ? 255 : 0;
      q[1] = 0;
      q[2] = i < 10 ? 0 : 255;
      q[3] = 255;
    }
  const double source[] = {1, 1, 9, 1, 1, 9, 11, 1, 19, 1, 11, 9};
  const double destination[] = {0, 0, 12, 0, 0, 12, 0, 0, 12, 0, 0, 12};
  const int redThenBlue[] = {0, 1, 2, 3, 4, 5};
  const int blueThenRed[] = {3, 4, 5, 0, 1, 2};
  for (WarpEdge edge : {kWarpConstant, kWarpTransparent}) {
    for (const int* order : {redThenBlue, blueThenRed}) {
      const WarpMesh mesh{source, destination, 6, order, 2};
      Picture out(16, 16, 7);
      ASSERT_EQ(warpMesh(in.data(), 20, 10, out.data(), 16, 16, mesh, options(kWarpBilinear, edge)), kWarpOk);
      const std::string later = order == redThenBlue ? "0,0,255,255" : "255,0,0,255";
      EXPECT_EQ(rgba(out.at(2, 2)), later) << "edge " << edge;
      EXPECT_EQ(rgba(out.at(8, 2)), later) << "edge " << edge;
      // Beyond the hypotenuse no triangle covers the pixel.
      EXPECT_EQ(rgba(out.at(10, 10)), edge == kWarpTransparent ? "7,7,7,7" : "0,0,0,255");
    }
  }
}

TEST(WarpMesh, TheGridIsCutAlongTheDiagonalItDocuments) {
  // One cell whose destination is no parallelogram: the two cuts give different pictures, and
  // warpGrid's is the one listed.
  const Picture in = smoothPicture(32, 32);
  // Vertices in grid order: v0, v3 (the bottom row), then v1, v2.
  const double source[] = {0, 0, 32, 0, 0, 32, 32, 32};
  const double destination[] = {1, 2, 30, 0, 4, 27, 24, 31};
  const int documented[] = {0, 2, 3, 0, 3, 1};  // (v0, v1, v2), (v0, v2, v3)
  const int other[] = {0, 2, 1, 2, 3, 1};       // (v0, v1, v3), (v1, v2, v3)
  for (WarpFilter filter : kFilters) {
    const WarpOptions o = options(filter, kWarpReplicate);
    Picture grid(32, 32, 0), listed(32, 32, 0), cutOtherwise(32, 32, 0);
    ASSERT_EQ(warpGrid(in.data(), 32, 32, grid.data(), 32, 32, 1, 1, source, destination, o), kWarpOk);
    ASSERT_EQ(warpMesh(in.data(), 32, 32, listed.data(), 32, 32,
                       WarpMesh{source, destination, 4, documented, 2}, o),
              kWarpOk);
    ASSERT_EQ(warpMesh(in.data(), 32, 32, cutOtherwise.data(), 32, 32,
                       WarpMesh{source, destination, 4, other, 2}, o),
              kWarpOk);
    EXPECT_TRUE(grid.px == listed.px) << "filter " << filter;
    EXPECT_FALSE(grid.px == cutOtherwise.px) << "filter " << filter;
  }
}

TEST(WarpMesh, AnAffineMeshGivesTheMatrixWarp) {
  // The vertices of a grid carried by a turned shrink: every triangle's map is the matrix's up
  // to rounding, its Jacobian too, so every filter gives the matrix warp's pixels within a
  // level (nearest: but for picks on a tie).
  const Picture in = noisePicture(50, 40, 6);
  Mat3 r, s, f, inverse;
  r.rotate(0.3);
  s.scale(0.6, 0.8);
  f.mul(s, r);
  ASSERT_TRUE(inverse.invert(f));
  const int w = 36, h = 30, cols = 6, rows = 5;
  std::vector<double> source, destination;
  for (int j = 0; j <= rows; j++)
    for (int i = 0; i <= cols; i++) {
      const double x = static_cast<double>(w) * i / cols, y = static_cast<double>(h) * j / rows;
      destination.push_back(x);
      destination.push_back(y);
      const double cx = x - w / 2.0, cy = y - h / 2.0;
      source.push_back(inverse.m[0][0] * cx + inverse.m[1][0] * cy + inverse.m[2][0] + in.w / 2.0);
      source.push_back(inverse.m[0][1] * cx + inverse.m[1][1] * cy + inverse.m[2][1] + in.h / 2.0);
    }
  for (WarpFilter filter : kFilters)
    for (WarpEdge edge : {kWarpConstant, kWarpReflect}) {
      const WarpOptions o = options(filter, edge);
      Picture mesh(w, h, 0), matrix(w, h, 0);
      ASSERT_EQ(warpGrid(in.data(), in.w, in.h, mesh.data(), w, h, cols, rows, source.data(),
                         destination.data(), o),
                kWarpOk);
      ASSERT_EQ(warpPicture(in.data(), in.w, in.h, matrix.data(), w, h, f, o), kWarpOk);
      int worst = 0, differing = 0;
      for (size_t k = 0; k + 1 < mesh.px.size(); k++) {
        const int d = std::abs(mesh.px[k] - matrix.px[k]);
        worst = std::max(worst, d);
        differing += d > 0;
      }
      if (filter == kWarpNearest)
        EXPECT_LE(differing, 8) << "edge " << edge;
      else
        EXPECT_LE(worst, 1) << "filter " << filter << " edge " << edge;
    }
}

TEST(WarpMesh, EveryKernelFlavourGivesThePlainLoopsBits) {
  // Jittered grids whose source runs past the picture's edges, with uncovered pixels around;
  // the wide one spans several of the kernels' tiles, its cells a few groups of pixels across.
  const Picture in = noisePicture(21, 17, 5);
  struct Case {
    Grid g;
    int w, h;
  };
  Case cases[] = {{jitteredGrid(5, 4, 30, 20, 27, 23, 2.0, 0.5, 9), 37, 26},
                  {jitteredGrid(9, 3, 150, 20, 27, 23, 5.0, 0.0, 11), 157, 26}};
  for (Case& c : cases) {
    for (double& v : c.g.source) v -= 2.25;
    for (double& v : c.g.destination) v += 3.0;
  }
  const std::string initial = warpKernels();
  for (const Case& c : cases)
    for (WarpFilter filter : kFilters)
      for (WarpEdge edge : {kWarpConstant, kWarpReplicate, kWarpReflect, kWarpWrap, kWarpTransparent}) {
        const WarpOptions o = options(filter, edge);
        ASSERT_TRUE(warpUseKernels("plain"));
        Picture plain(c.w, c.h, 3);
        ASSERT_EQ(warpGrid(in.data(), in.w, in.h, plain.data(), c.w, c.h, c.g.cols, c.g.rows,
                           c.g.source.data(), c.g.destination.data(), o),
                  kWarpOk);
        for (const char* name : {"vector", "avx2", "avx512"}) {
          if (!warpUseKernels(name)) continue;
          Picture out(c.w, c.h, 3);
          ASSERT_EQ(warpGrid(in.data(), in.w, in.h, out.data(), c.w, c.h, c.g.cols, c.g.rows,
                             c.g.source.data(), c.g.destination.data(), o),
                    kWarpOk);
          EXPECT_TRUE(out.px == plain.px)
              << c.w << " wide, " << name << " filter " << filter << " edge " << edge;
        }
      }
  ASSERT_TRUE(warpUseKernels(initial.c_str()));
}

TEST(WarpMesh, AFoldInsideARowOfOneTriangleGivesThePlainLoopsBitsOnEveryKernelFlavour) {
  // Two triangles over the whole destination, then a later thin one inside their rows, so a
  // run of one triangle has another's pixels in its middle (groups of pixels whose ends share
  // a triangle but not all between).
  const Picture in = noisePicture(21, 17, 5);
  const double source[] = {0, 0, 21, 0, 21, 17, 0, 17, 14, 3, 15, 3, 14, 12};
  const double destination[] = {0, 0, 37, 0, 37, 26, 0, 26, 12, 2, 15, 2, 13, 24};
  const int triangles[] = {0, 1, 2, 0, 2, 3, 4, 5, 6};
  const WarpMesh mesh{source, destination, 7, triangles, 3};
  const std::string initial = warpKernels();
  for (WarpFilter filter : kFilters) {
    const WarpOptions o = options(filter, kWarpReplicate);
    ASSERT_TRUE(warpUseKernels("plain"));
    Picture plain(37, 26, 3);
    ASSERT_EQ(warpMesh(in.data(), in.w, in.h, plain.data(), 37, 26, mesh, o), kWarpOk);
    for (const char* name : {"vector", "avx2", "avx512"}) {
      if (!warpUseKernels(name)) continue;
      Picture out(37, 26, 3);
      ASSERT_EQ(warpMesh(in.data(), in.w, in.h, out.data(), 37, 26, mesh, o), kWarpOk);
      EXPECT_TRUE(out.px == plain.px) << name << " filter " << filter;
    }
  }
  ASSERT_TRUE(warpUseKernels(initial.c_str()));
}

TEST(WarpMesh, EveryThreadCountGivesTheSameBytes) {
  // Bands of rows on threads, each rasterising the triangles that reach it.
  const Picture in = noisePicture(64, 48, 2);
  const Grid g = jitteredGrid(9, 7, 300, 200, 64, 48, 6.0, 0.0, 4);
  for (WarpFilter filter : {kWarpNearest, kWarpBicubic, kWarpAntialias}) {
    WarpOptions o = options(filter, kWarpReflect);
    o.threads = 1;
    Picture one(300, 200, 3), many(300, 200, 3);
    ASSERT_EQ(warpGrid(in.data(), 64, 48, one.data(), 300, 200, g.cols, g.rows, g.source.data(),
                       g.destination.data(), o),
              kWarpOk);
    o.threads = 5;
    ASSERT_EQ(warpGrid(in.data(), 64, 48, many.data(), 300, 200, g.cols, g.rows, g.source.data(),
                       g.destination.data(), o),
              kWarpOk);
    EXPECT_TRUE(one.px == many.px) << "filter " << filter;
  }
}

TEST(WarpMesh, ErrorsLeaveTheDestinationAlone) {
  const Picture in = noisePicture(6, 6, 2);
  const double source[] = {0, 0, 6, 0, 0, 6};
  const double nanSource[] = {0, 0, std::numeric_limits<double>::quiet_NaN(), 0, 0, 6};
  const double destination[] = {0, 0, 6, 0, 0, 6};
  const double far[] = {0, 0, 3e6, 0, 0, 6};
  const int triangle[] = {0, 1, 2};
  const int outOfRange[] = {0, 1, 3};
  const int negative[] = {0, -1, 2};
  struct Row {
    const char* what;
    WarpMesh mesh;
  } const rows[] = {
      {"index past the vertices", {source, destination, 3, outOfRange, 1}},
      {"negative index", {source, destination, 3, negative, 1}},
      {"source not a number", {nanSource, destination, 3, triangle, 1}},
      {"destination beyond reach", {source, far, 3, triangle, 1}},
      {"null triangles", {source, destination, 3, nullptr, 1}},
      {"null vertices", {nullptr, destination, 3, triangle, 1}},
      {"negative count", {source, destination, -3, triangle, 1}},
  };
  Picture out(6, 6, 42);
  for (const Row& row : rows) {
    EXPECT_EQ(warpMesh(in.data(), 6, 6, out.data(), 6, 6, row.mesh, WarpOptions()), kWarpBadArgument)
        << row.what;
    for (unsigned char b : out.px) ASSERT_EQ(b, 42) << row.what;
  }
  EXPECT_EQ(warpGrid(in.data(), 6, 6, out.data(), 6, 6, -1, 1, source, destination, WarpOptions()),
            kWarpBadArgument);
  EXPECT_EQ(warpGrid(in.data(), 6, 6, out.data(), 6, 6, 70000, 70000, source, destination, WarpOptions()),
            kWarpBadArgument);
  // An empty mesh covers nothing: the border everywhere.
  ASSERT_EQ(
      warpMesh(in.data(), 6, 6, out.data(), 6, 6, WarpMesh{nullptr, nullptr, 0, nullptr, 0}, WarpOptions()),
      kWarpOk);
  EXPECT_EQ(rgba(out.at(3, 3)), "0,0,0,255");
}

}  // namespace
