// The project's fixed-size rows (Mat3, Mat4 and Vec3 products) and the mesh. The inline
// operations are compiled here with the same flags as GLM's rows, as a user's program
// compiles both.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "checks.h"
#include "data.h"
#include "harness.h"
#include "mesh.h"
#include "vornvecmat.h"

namespace {

// ---- Fixed-size products and the mesh ----

template <typename M>
LineAlignedVector<M> fixedMatrices(const std::string& name, int count) {
  // Doubles per matrix, 9 for Mat3 and 16 for Mat4, so matrix i takes its values from v[i * kSize]
  // on. The memcpy below fills sizeof(M) bytes starting at m[0][0], which holds only while M is
  // nothing but its elements.
  constexpr size_t kSize = sizeof(M) / sizeof(double);
  const std::vector<double> v = uniformValues(count * kSize, name);
  LineAlignedVector<M> out(count);
  for (int i = 0; i < count; i++) memcpy(&out[i].m[0][0], v.data() + i * kSize, sizeof(M));
  return out;
}

void addFixedCases(const BenchSizes& s) {
  const int count = s.fixedCount;
  const std::string size = std::to_string(count);
  {
    // The operands live behind shared pointers that the closures copy, so they outlast this
    // function for as long as a registered case holds them.
    auto A = std::make_shared<LineAlignedVector<Mat3>>(fixedMatrices<Mat3>("Mat3 A", count));
    auto B = std::make_shared<LineAlignedVector<Mat3>>(fixedMatrices<Mat3>("Mat3 B", count));
    auto C = std::make_shared<LineAlignedVector<Mat3>>(count);
    auto call = [A, B, C, count] {
      Mat3* c = C->data();
      const Mat3* a = A->data();
      const Mat3* b = B->data();
      for (int i = 0; i < count; i++) c[i].mul(a[i], b[i]);
      // Makes the compiler treat the results as read, so it cannot drop the stores of a loop whose
      // output nobody uses.
      benchmark::ClobberMemory();
    };
    // The check runs the product itself before comparing, so it does not depend on a timed run
    // having filled C.
    addCase("Mat3 mul", size, "vorn Mat3::mul", true, call, [A, B, C, call, count] {
      call();
      std::vector<Mat3> want(count);
      for (int i = 0; i < count; i++) want[i].mulReference((*A)[i], (*B)[i]);
      // Compares the whole array as one run of doubles, 18 for two matrices, which needs Mat3 to
      // have no padding.
      return compareBits(&(*C)[0].m[0][0], &want[0].m[0][0], 9u * count, "plain");
    });
  }
  {
    auto A = std::make_shared<LineAlignedVector<Mat4>>(fixedMatrices<Mat4>("Mat4 A", count));
    auto B = std::make_shared<LineAlignedVector<Mat4>>(fixedMatrices<Mat4>("Mat4 B", count));
    auto C = std::make_shared<LineAlignedVector<Mat4>>(count);
    auto call = [A, B, C, count] {
      Mat4* c = C->data();
      const Mat4* a = A->data();
      const Mat4* b = B->data();
      for (int i = 0; i < count; i++) c[i].mul(a[i], b[i]);
      benchmark::ClobberMemory();
    };
    addCase("Mat4 mul", size, "vorn Mat4::mul", true, call, [A, B, C, call, count] {
      call();
      std::vector<Mat4> want(count);
      for (int i = 0; i < count; i++) want[i].mulReference((*A)[i], (*B)[i]);
      return compareBits(&(*C)[0].m[0][0], &want[0].m[0][0], 16u * count, "plain");
    });
  }
  {
    const std::vector<double> m = uniformValues(9, "Vec3 M");
    const std::vector<double> x = uniformValues(static_cast<size_t>(count) * 3, "Vec3 x");
    auto M = std::make_shared<Mat3>();
    // One matrix serves every vector, so only the vectors and results stream through memory.
    memcpy(M->m, m.data(), sizeof M->m);
    auto X = std::make_shared<LineAlignedVector<Vec3>>(count);
    auto Y = std::make_shared<LineAlignedVector<Vec3>>(count);
    for (int i = 0; i < count; i++) memcpy((*X)[i].row, x.data() + 3 * i, sizeof(double) * 3);
    auto call = [M, X, Y, count] {
      Vec3* y = Y->data();
      const Vec3* xs = X->data();
      const Mat3& mm = *M;
      for (int i = 0; i < count; i++) y[i].mul(mm, xs[i]);
      benchmark::ClobberMemory();
    };
    addCase("Vec3 mul", size, "vorn Vec3::mul", true, call, [M, X, Y, call, count] {
      call();
      std::vector<Vec3> want(count);
      for (int i = 0; i < count; i++) want[i].mulReference(*M, (*X)[i]);
      return compareBits((*Y)[0].row, want[0].row, 3u * count, "plain");
    });
    // The floor of both products in this layout: records of three doubles are moved into and
    // out of vector registers by the same shuffles whatever is computed in between. This
    // loop has the same loads, shuffles and stores as the product, with one add per
    // component in place of its multiplies and adds.
    addCase("Vec3 mul", size, "pair sums (same shuffles)", false, [X, Y, count] {
      // Writes into the same Y as the product. That is harmless because the product's check
      // recomputes Y before it compares.
      Vec3* y = Y->data();
      const Vec3* xs = X->data();
      for (int i = 0; i < count; i++) {
        // All three components are loaded before any store; (1, 2, 3) gives (5, 4, 3).
        const double a = xs[i].row[0], b = xs[i].row[1], c = xs[i].row[2];
        y[i].row[0] = b + c;
        y[i].row[1] = c + a;
        y[i].row[2] = a + b;
      }
      benchmark::ClobberMemory();
    });
  }
  {
    const int side = s.meshSide;
    const std::vector<double> r = meshRotation();
    const std::vector<double> p = uniformValues(static_cast<size_t>(side) * side * 2, "mesh positions");
    // A Mesh keeps its storage until release(): the last owner gives it back.
    std::shared_ptr<Mesh> mesh(new Mesh(side, side), [](Mesh* m) {
      m->release();
      delete m;
    });
    // Puts every vertex back to its starting position (p[t], p[t + 1], 1). With side 4, vertex (1,
    // 2) has t = 2 * (1 * 4 + 2) = 12 and takes p[12] and p[13].
    auto start = [mesh, p, side] {
      for (int i = 0; i < side; i++)
        for (int j = 0; j < side; j++) {
          const size_t t = 2 * (static_cast<size_t>(i) * side + j);
          Vec3& q = mesh->vertices[i][j].position;
          q.row[0] = p[t];
          q.row[1] = p[t + 1];
          q.row[2] = 1.0;
        }
    };
    start();
    Mat3 M;
    memcpy(M.m, r.data(), sizeof M.m);
    // The transform works in place and nothing resets the mesh between timed calls, so each call
    // starts from the positions the last one left.
    auto call = [mesh, M] {
      mesh->transform(M);
      benchmark::ClobberMemory();
    };
    addCase("Mesh transform", shapeLabel(side, side), "vorn Mesh", true, call, [mesh, M, start, p, side] {
      // Timed runs may already have moved the vertices, while the expected values are for exactly
      // one transform of the starting positions.
      start();
      mesh->transform(M);
      std::vector<double> got, want;
      for (int i = 0; i < side; i++)
        for (int j = 0; j < side; j++) {
          // Positions are gathered into a packed array, three doubles per vertex, in the same
          // order as want.
          const Vec3& q = mesh->vertices[i][j].position;
          got.insert(got.end(), q.row, q.row + 3);
          const size_t t = 2 * (static_cast<size_t>(i) * side + j);
          // The input is rebuilt from p because the transform has overwritten the mesh's own copy.
          Vec3 in;
          in.row[0] = p[t];
          in.row[1] = p[t + 1];
          in.row[2] = 1.0;
          Vec3 out;
          out.mulReference(M, in);
          want.insert(want.end(), out.row, out.row + 3);
        }
      // Leaves the mesh at its starting positions for whatever runs after the check.
      start();
      return compareBits(got.data(), want.data(), got.size(), "plain");
    });
  }
}

}  // namespace

void VORN_PEER_ENTRY(addVornFixedCases)(const BenchSizes& s) { addFixedCases(s); }
