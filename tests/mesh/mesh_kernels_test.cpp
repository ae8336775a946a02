// Mesh::transform under each variant this build and processor have (baseline, AVX2,
// AVX-512) gives the bits of the reference variant's plain loop.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "mesh.h"
#include "same_bits.h"

namespace {

TEST(MeshKernels, EveryVariantGivesTheReferenceBits) {
  const std::string previous = Matrx::kernels();
  Mat3 warp;
  warp.rotate(0.7);
  warp.m[2][0] = 0.25;  // a translation and a non-trivial last row, so every term counts
  warp.m[0][2] = -0.125;
  warp.m[2][2] = 1.5;
  for (int side : {1, 3, 7, 100}) {
    // Two steps, so the second works on values the first one produced.
    Mesh expect(side, side + 1);
    ASSERT_TRUE(Matrx::useKernels("reference"));
    expect.transform(warp);
    expect.transform(warp);
    for (const char* variant : {"baseline", "avx2", "avx512"}) {
      if (!Matrx::useKernels(variant)) {
        printf("no %s kernels in this build or on this processor: that variant is not tested\n", variant);
        continue;
      }
      Mesh mesh(side, side + 1);
      mesh.transform(warp);
      mesh.transform(warp);
      int differ = 0;
      for (int i = 0; i < mesh.getYsize(); i++)
        for (int j = 0; j < mesh.getXsize(); j++)
          differ += !sameBits(mesh.vertices[i][j].position, expect.vertices[i][j].position);
      EXPECT_EQ(differ, 0) << variant << ", " << side << " columns";
      mesh.release();
    }
    expect.release();
  }
  Matrx::useKernels(previous.c_str());
}

// Signed zeros, infinities and NaN in the warp and the positions: each row of a product
// starts at 0.0, so terms that are all -0.0 give +0.0, and a NaN stays a NaN. The texture
// coordinates, stored right after each position, keep their bits.
TEST(MeshKernels, EveryVariantGivesTheReferenceBitsForSpecialValues) {
  const std::string previous = Matrx::kernels();
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double warp[9];  // column by column
  };
  const Case cases[] = {
      {"negative zeros", {-0.0, 0.0, -0.0, -0.0, -0.0, 0.0, -0.0, 1.0, -0.0}},
      {"infinity", {inf, 1.0, -2.0, 0.5, -inf, 3.0, 1e308, 1e-310, 1.0}},
      {"NaN", {1.0, nan, 0.0, -0.0, 2.0, 1.0, 0.25, -0.5, nan}},
  };
  const double values[] = {0.0, -0.0, 1.0, -1.0, inf, -inf, nan, 1e-310, 1e308, 0.3};
  for (const Case& c : cases) {
    Mat3 warp;
    memcpy(warp.m, c.warp, sizeof warp.m);
    // The 1000 vertices take every (x, y, w) of the ten values.
    auto start = [&](Mesh& mesh) {
      for (int i = 0; i < 10; i++)
        for (int j = 0; j < 100; j++) {
          double* p = mesh.vertices[i][j].position.row;
          p[0] = values[j % 10];
          p[1] = values[j / 10];
          p[2] = values[i];
        }
    };
    Mesh expect(100, 10);
    start(expect);
    ASSERT_TRUE(Matrx::useKernels("reference"));
    expect.transform(warp);
    for (const char* variant : {"baseline", "avx2", "avx512"}) {
      if (!Matrx::useKernels(variant)) continue;
      Mesh mesh(100, 10);
      start(mesh);
      mesh.transform(warp);
      int differ = 0;
      for (int i = 0; i < 10; i++)
        for (int j = 0; j < 100; j++) {
          const MeshVertex& got = mesh.vertices[i][j];
          const MeshVertex& want = expect.vertices[i][j];
          for (int r = 0; r < 3; r++) differ += !sameResult(got.position.row[r], want.position.row[r]);
          differ += !sameBits(got.texCoord, want.texCoord);
        }
      EXPECT_EQ(differ, 0) << variant << ", " << c.name;
      mesh.release();
    }
    expect.release();
  }
  Matrx::useKernels(previous.c_str());
}

}  // namespace
