// Mesh::transform under each instruction-set variant this processor has (baseline, AVX2,
// AVX-512) gives the bits of the plain Vec3 product, written out here term by term.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "mesh.h"

namespace {

// y = M x: each component 0.0 plus M(i, k) x[k] for k = 0, 1, 2 in order.
void plainMul(const Mat3& M, const double* x, double* y) {
  for (int i = 0; i < 3; i++) {
    double t = 0.0;
    for (int k = 0; k < 3; k++) t = t + M.m[k][i] * x[k];
    y[i] = t;
  }
}

TEST(MeshKernels, EveryVariantGivesThePlainProductsBits) {
  const std::string previous = Matrx::kernels();
  Mat3 warp;
  warp.rotate(0.7);
  warp.m[2][0] = 0.25;  // a translation and a non-trivial last row, so every term counts
  warp.m[0][2] = -0.125;
  warp.m[2][2] = 1.5;
  for (const char* variant : {"reference", "baseline", "avx2", "avx512"}) {
    if (!Matrx::useKernels(variant)) {
      printf("no %s kernels on this processor: that variant is not tested\n", variant);
      continue;
    }
    SCOPED_TRACE(variant);
    for (int side : {1, 3, 7, 100}) {
      Mesh mesh(side, side + 1);
      Mesh start(side, side + 1);
      // Two steps, so the second works on values the first one produced.
      mesh.transform(warp);
      mesh.transform(warp);
      int differ = 0;
      for (int i = 0; i < mesh.getYsize(); i++)
        for (int j = 0; j < mesh.getXsize(); j++) {
          double once[3], twice[3];
          plainMul(warp, start.vertices[i][j].position.row, once);
          plainMul(warp, once, twice);
          differ += memcmp(twice, mesh.vertices[i][j].position.row, sizeof twice) != 0;
        }
      EXPECT_EQ(differ, 0) << side << " columns";
      mesh.release();
      start.release();
    }
  }
  Matrx::useKernels(previous.c_str());
}

}  // namespace
