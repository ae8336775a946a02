// GLM's double types: dmat3 and dmat4 products, dmat3 * dvec3, and a grid of vertices laid
// out like the mesh's (rows of {dvec3 position, dvec2 texture coordinate}).
#include <cstring>
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <memory>
#include <vector>

#include "data.h"
#include "harness.h"

namespace {

// count matrices from the same values the project's rows use (column by column).
template <typename M>
LineAlignedVector<M> matrices(const std::string& name, int count) {
  // length() counts columns, so squaring it gives the element count for square types only: 9 for
  // dmat3, 16 for dmat4.
  constexpr int kSize = M::length() * M::length();
  const std::vector<double> v = uniformValues(static_cast<size_t>(count) * kSize, name);
  LineAlignedVector<M> out(count);
  // Matrix i takes the kSize values from i * kSize on, so the third dmat3 starts at v[18]. The
  // copy is sizeof(M) bytes, which relies on M being kSize packed doubles.
  for (int i = 0; i < count; i++)
    memcpy(glm::value_ptr(out[i]), v.data() + static_cast<size_t>(i) * kSize, sizeof(M));
  return out;
}

// texCoord sits between successive positions, so the mesh loop strides over it instead of reading
// packed dvec3s.
struct GlmVertex {
  glm::dvec3 position;
  glm::dvec2 texCoord;
};

}  // namespace

// With VORN_PEER_BUILD set to Avx2 this defines addGlmCasesAvx2, so several builds of the same
// source can link together.
void VORN_PEER_ENTRY(addGlmCases)(const BenchSizes& s) {
  const int count = s.fixedCount;
  const std::string size = std::to_string(count);
  {
    auto A = std::make_shared<LineAlignedVector<glm::dmat3>>(matrices<glm::dmat3>("Mat3 A", count));
    auto B = std::make_shared<LineAlignedVector<glm::dmat3>>(matrices<glm::dmat3>("Mat3 B", count));
    auto C = std::make_shared<LineAlignedVector<glm::dmat3>>(count);
    // The registered call outlives this function, so it shares ownership of its operands and
    // result.
    addCase("Mat3 mul", size, "GLM dmat3", false, [A, B, C, count] {
      for (int i = 0; i < count; i++) (*C)[i] = (*A)[i] * (*B)[i];
    });
  }
  {
    auto A = std::make_shared<LineAlignedVector<glm::dmat4>>(matrices<glm::dmat4>("Mat4 A", count));
    auto B = std::make_shared<LineAlignedVector<glm::dmat4>>(matrices<glm::dmat4>("Mat4 B", count));
    auto C = std::make_shared<LineAlignedVector<glm::dmat4>>(count);
    addCase("Mat4 mul", size, "GLM dmat4", false, [A, B, C, count] {
      for (int i = 0; i < count; i++) (*C)[i] = (*A)[i] * (*B)[i];
    });
  }
  {
    const std::vector<double> m = uniformValues(9, "Vec3 M");
    const std::vector<double> x = uniformValues(static_cast<size_t>(count) * 3, "Vec3 x");
    const glm::dmat3 M = glm::make_mat3(m.data());
    auto X = std::make_shared<LineAlignedVector<glm::dvec3>>(count);
    auto Y = std::make_shared<LineAlignedVector<glm::dvec3>>(count);
    // Vector i reads x[3i] to x[3i + 2].
    for (int i = 0; i < count; i++) (*X)[i] = glm::make_vec3(x.data() + 3 * static_cast<size_t>(i));
    addCase("Vec3 mul", size, "GLM dmat3*dvec3", false, [M, X, Y, count] {
      for (int i = 0; i < count; i++) (*Y)[i] = M * (*X)[i];
    });
  }
  {
    const int side = s.meshSide;
    const std::vector<double> m = meshRotation();
    const glm::dmat3 M = glm::make_mat3(m.data());
    const std::vector<double> p = uniformValues(static_cast<size_t>(side) * side * 2, "mesh positions");
    auto rows = std::make_shared<std::vector<std::vector<GlmVertex>>>(side, std::vector<GlmVertex>(side));
    for (int i = 0; i < side; i++)
      for (int j = 0; j < side; j++) {
        // Two values per vertex, row by row: with side 100, vertex (1, 2) reads p[204] and p[205];
        // z is always 1.
        const size_t t = 2 * (static_cast<size_t>(i) * side + j);
        (*rows)[i][j].position = glm::dvec3(p[t], p[t + 1], 1.0);
      }
    // The transform is in place, so each call starts from the previous call's positions; a matrix
    // that scaled them would make the values drift over many calls.
    addCase("Mesh transform", shapeLabel(side, side), "GLM dmat3*dvec3", false, [M, rows] {
      for (auto& row : *rows)
        for (GlmVertex& v : row) v.position = M * v.position;
    });
  }
}

const char* VORN_PEER_ENTRY(peerFlags)() { return VORN_PEER_FLAGS; }
