// Mesh::transform under each variant this build and processor have (baseline, AVX2,
// AVX-512) gives the bits of the reference variant's plain loop.
#include <gtest/gtest.h>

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

}  // namespace
