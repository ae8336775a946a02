// Fuzz target: every kernel variant of the library against its "reference" variant, the
// plain algorithms. The input picks an operation (mul, conv, gaussJordan, invert, svd,
// add, sub, scale or Mesh::transform), its shapes, which operand the result is written
// into, and the values. Every variant this build and processor have must give the
// reference's results bit for bit (a NaN may carry another payload and sign), with any
// destination the operation allows, and the same return value.
//
// Input: byte 0 the operation, then (where the operation has a choice) one byte for the
// destination, one byte per side, then the values in storage order. A value byte below 16
// picks a special value (signed zeros, subnormals, the largest doubles, infinities, NaN),
// 16 to 31 take the next 8 bytes as the double's bits, the others stand for small
// multiples of 1/8 (which tie pivots). Once the input is used up the values come from a
// generator seeded by the input, so large shapes need no large inputs.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "fuzz_support.h"
#include "mesh.h"
#include "vornvecmat.h"

namespace {

// The reference variant, which the others are compared with.
const char* const kReference = "reference";
const char* const kVariants[] = {"reference", "baseline", "avx2", "avx512"};

// Sides: the dense small range (0 to 39 holds every vector width and register tile, with
// their neighbours), then the sides around the row blocks (48, 64), the k-block (256) and
// the longest column of the convolution's masked path (2048).
const int kLargeSides[] = {47,  48,  49,  63,  64,  65,  95,  96,   97,   127,  128,  129,
                           255, 256, 257, 300, 511, 512, 513, 1023, 2047, 2048, 2049, 2100};

// Every operation's work (multiply-adds, about) and every matrix stay below these, so an
// input takes milliseconds and no allocation nears the run's limit. The work still reaches
// past the product's blocks (97 x 47 times 47 x 30 takes the blocked path with two row
// blocks, 8 x 2048 times 2048 x 9 with two k-blocks).
const long long kMaxWork = 1LL << 18;
const long long kMaxElements = 1LL << 18;

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint64_t state;  // the generator behind the input's end

  Input(const uint8_t* d, size_t n) : data(d), size(n), state(0x9e3779b97f4a7c15ULL ^ n) {
    for (size_t i = 0; i < n; i++) state = (state ^ d[i]) * 0x100000001b3ULL;
  }
  bool more() const { return at < size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
  uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }

  int side() {
    const uint8_t b = byte();
    return b < 160 ? b % 40 : kLargeSides[(b - 160) % (sizeof kLargeSides / sizeof kLargeSides[0])];
  }

  double value() {
    if (!more()) return static_cast<double>(static_cast<int64_t>(next() >> 11) - (1LL << 52)) / (1LL << 52);
    const uint8_t b = byte();
    if (b < 16) {
      static const double kSpecial[16] = {
          0.0,
          -0.0,
          1.0,
          -1.0,
          std::numeric_limits<double>::denorm_min(),
          -std::numeric_limits<double>::denorm_min(),
          DBL_MIN - std::numeric_limits<double>::denorm_min(),  // largest subnormal
          DBL_MIN,
          DBL_MAX,
          -DBL_MAX,
          1e300,
          -1e-300,
          std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::quiet_NaN(),
          -std::numeric_limits<double>::quiet_NaN()};
      return kSpecial[b];
    }
    if (b < 32) {
      uint64_t bits = 0;
      for (int k = 0; k < 8; k++) bits = bits << 8 | byte();
      double v;
      memcpy(&v, &bits, sizeof v);
      return v;
    }
    return (static_cast<int>(b) - 144) / 8.0;
  }

  Matrx matrix(int rows, int cols) {
    Matrx m;
    m.resize(rows, cols);
    for (long long t = 0; t < static_cast<long long>(rows) * cols; t++) m.a[t] = value();
    return m;
  }
};

// Halves the largest of the sides until `cost` of them is within kMaxWork and every
// matrix within kMaxElements.
template <typename Cost>
void fit(int* sides, int count, Cost cost) {
  for (;;) {
    long long work = 0, largest = 0;
    cost(sides, &work, &largest);
    if (work <= kMaxWork && largest <= kMaxElements) return;
    int* big = sides;
    for (int i = 1; i < count; i++)
      if (sides[i] > *big) big = sides + i;
    *big /= 2;
  }
}

// Equal bits, or both NaN.
FUZZ_NO_COVERAGE bool sameValues(const double* x, const double* y, size_t n) {
  if (n == 0 || memcmp(x, y, n * sizeof(double)) == 0) return true;
  for (size_t i = 0; i < n; i++)
    if (memcmp(x + i, y + i, sizeof(double)) != 0 && !(std::isnan(x[i]) && std::isnan(y[i]))) return false;
  return true;
}

bool same(const Matrx& x, const Matrx& y) {
  return x.getYsize() == y.getYsize() && x.getXsize() == y.getXsize() &&
         sameValues(x.a, y.a, static_cast<size_t>(x.getXsize()) * x.getYsize());
}

// Runs `run` under every variant this build and processor have, the reference first, and
// gives each result to `check` with the reference's. The variant in use before is restored.
template <typename Result, typename Run, typename Check>
void acrossVariants(Run run, Check check) {
  const char* previous = Matrx::kernels();
  FUZZ_CHECK(Matrx::useKernels(kReference));
  const Result reference = run(true);
  for (const char* variant : kVariants) {
    if (!Matrx::useKernels(variant)) continue;
    check(reference, run(false));
  }
  FUZZ_CHECK(Matrx::useKernels(previous));
}

struct One {
  Matrx m;
};

// this = A op B for the products and sums. `where` picks the destination: a fresh matrix
// (0), A (1), B (2), or A with B the same matrix (3: A op A, B's sides then being A's). The
// reference always writes into a fresh matrix.
template <typename Op>
void binary(Input& in, int where, int rowsA, int colsA, int rowsB, int colsB, Op op) {
  const Matrx A = in.matrix(rowsA, colsA);
  const Matrx B = where == 3 ? A : in.matrix(rowsB, colsB);
  acrossVariants<One>(
      [&](bool reference) {
        One r;
        Matrx a = A, b = B;
        if (reference || where == 0) {
          op(r.m, a, b);
        } else if (where == 1) {
          op(a, a, b);
          r.m = a;
        } else if (where == 2) {
          op(b, a, b);
          r.m = b;
        } else {
          op(a, a, a);
          r.m = a;
        }
        return r;
      },
      [](const One& want, const One& got) { FUZZ_CHECK(same(want.m, got.m)); });
}

void fuzzMul(Input& in) {
  const int where = in.byte() % 4;
  int s[3] = {in.side(), in.side(), in.side()};  // m, p, n; A * A takes m for all three
  fit(s, where == 3 ? 1 : 3, [where](const int* d, long long* work, long long* largest) {
    const long long m = d[0], p = where == 3 ? m : d[1], n = where == 3 ? m : d[2];
    *work = m * p * n;
    *largest = std::max({m * p, p * n, m * n});
  });
  if (where == 3) s[1] = s[2] = s[0];
  binary(in, where, s[0], s[1], s[1], s[2], [](Matrx& r, const Matrx& a, const Matrx& b) { r.mul(a, b); });
}

void fuzzConv(Input& in) {
  const int where = in.byte() % 4;
  int s[4] = {in.side(), in.side(), in.side(), in.side()};  // A m x n, B p x q; A conv A
  fit(s, where == 3 ? 2 : 4, [where](const int* d, long long* work, long long* largest) {
    const long long m = d[0], n = d[1], p = where == 3 ? m : d[2], q = where == 3 ? n : d[3];
    *work = m * n * p * q;
    *largest = (m + p) * (n + q);
  });
  binary(in, where, s[0], s[1], s[2], s[3], [](Matrx& r, const Matrx& a, const Matrx& b) { r.conv(a, b); });
}

void fuzzAddSub(Input& in, bool subtract) {
  int where = in.byte() % 4;
  int s[2] = {in.side(), in.side()};
  fit(s, 2, [](const int* d, long long* work, long long* largest) {
    *work = *largest = static_cast<long long>(d[0]) * d[1];
  });
  // An empty B written into an operand ends the program by design: that form is left out.
  if (s[0] == 0 || s[1] == 0) where = 0;
  binary(in, where, s[0], s[1], s[0], s[1], [subtract](Matrx& r, const Matrx& a, const Matrx& b) {
    // A destination apart from the operands must have their shape already.
    if (&r != &a && &r != &b) r.resize(a.getYsize(), a.getXsize());
    if (subtract)
      r.sub(a, b);
    else
      r.add(a, b);
  });
}

void fuzzScale(Input& in) {
  int s[2] = {in.side(), in.side()};
  fit(s, 2, [](const int* d, long long* work, long long* largest) {
    *work = *largest = static_cast<long long>(d[0]) * d[1];
  });
  const double factor = in.value();
  const Matrx A = in.matrix(s[0], s[1]);
  acrossVariants<One>(
      [&](bool) {
        One r;
        r.m = A;
        r.m.scale(factor);
        return r;
      },
      [](const One& want, const One& got) { FUZZ_CHECK(same(want.m, got.m)); });
}

struct Solved {
  Matrx a, b;
  bool ok;
};

void fuzzElimination(Input& in, bool invert) {
  int s[2] = {in.side(), in.side() % 17};  // A n x n, B n x k
  // An eighth of the work counts, so that A reaches the blocked forms of 96 x 96 and more.
  fit(s, 2, [](const int* d, long long* work, long long* largest) {
    *work = static_cast<long long>(d[0]) * d[0] * (d[0] + d[1]) / 8;
    *largest = static_cast<long long>(d[0]) * d[0];
  });
  const Matrx A = in.matrix(s[0], s[0]);
  const Matrx B = in.matrix(s[0], s[1]);
  acrossVariants<Solved>(
      [&](bool) {
        Solved r{A, B, false};
        r.ok = invert ? r.a.invert() : Matrx::gaussJordan(r.a, r.b);
        return r;
      },
      [](const Solved& want, const Solved& got) {
        FUZZ_CHECK(want.ok == got.ok);
        FUZZ_CHECK(same(want.a, got.a));
        FUZZ_CHECK(same(want.b, got.b));
      });
}

struct Decomposed {
  Matrx u, w, v;
  bool ok;
};

void fuzzSvd(Input& in) {
  // An empty matrix ends the program through sizer() by design: at least 1 x 1.
  int s[2] = {in.side(), in.side()};
  fit(s, 2, [](const int* d, long long* work, long long* largest) {
    const long long m = d[0], n = d[1];
    *work = 4 * (m + n) * n * n;  // reduction, accumulation and the sweeps
    *largest = std::max(m * n, n * n);
  });
  const int rows = std::max(s[0], 1), cols = std::max(s[1], 1);
  // 0 decomposes into fresh matrices; 1, 2, 3 into this as U, W or V.
  const int where = in.byte() % 4;
  const Matrx A = in.matrix(rows, cols);
  acrossVariants<Decomposed>(
      [&](bool reference) {
        Decomposed r;
        if (reference || where == 0) {
          r.ok = A.svd(r.u, r.w, r.v);
        } else {
          Matrx a = A;
          if (where == 1) {
            r.ok = a.svd(a, r.w, r.v);
            r.u = a;
          } else if (where == 2) {
            r.ok = a.svd(r.u, a, r.v);
            r.w = a;
          } else {
            r.ok = a.svd(r.u, r.w, a);
            r.v = a;
          }
        }
        return r;
      },
      [](const Decomposed& want, const Decomposed& got) {
        FUZZ_CHECK(want.ok == got.ok);
        FUZZ_CHECK(same(want.u, got.u));
        FUZZ_CHECK(same(want.w, got.w));
        FUZZ_CHECK(same(want.v, got.v));
      });
}

// The positions and texture coordinates of a mesh, row after row.
FUZZ_NO_COVERAGE std::vector<double> vertexValues(const Mesh& mesh) {
  std::vector<double> out;
  out.reserve(static_cast<size_t>(mesh.rows) * mesh.columns * 5);
  for (int i = 0; i < mesh.rows; i++)
    for (int j = 0; j < mesh.columns; j++) {
      const MeshVertex& v = mesh.vertices[i][j];
      out.insert(out.end(), v.position.row, v.position.row + 3);
      out.insert(out.end(), v.texCoord.row, v.texCoord.row + 2);
    }
  return out;
}

void fuzzMeshTransform(Input& in) {
  int s[2] = {in.side(), in.side()};  // columns, rows
  fit(s, 2, [](const int* d, long long* work, long long* largest) {
    *largest = static_cast<long long>(d[0]) * d[1];
    *work = 16 * *largest;  // laying out, up to three steps and reading back, per vertex
  });
  const int steps = 1 + in.byte() % 3;  // later steps work on what earlier ones produced
  Mat3 warp[3];
  for (int k = 0; k < steps; k++)
    for (int j = 0; j < 3; j++)
      for (int i = 0; i < 3; i++) warp[k].m[j][i] = in.value();
  acrossVariants<std::vector<double>>(
      [&](bool) {
        Mesh mesh(s[0], s[1]);
        for (int k = 0; k < steps; k++) mesh.transform(warp[k]);
        std::vector<double> values = vertexValues(mesh);
        mesh.release();
        return values;
      },
      [](const std::vector<double>& want, const std::vector<double>& got) {
        FUZZ_CHECK(want.size() == got.size());
        FUZZ_CHECK(sameValues(want.data(), got.data(), want.size()));
      });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Input in(data, size);
  switch (in.byte() % 9) {
    case 0:
      fuzzMul(in);
      break;
    case 1:
      fuzzConv(in);
      break;
    case 2:
      fuzzElimination(in, false);
      break;
    case 3:
      fuzzElimination(in, true);
      break;
    case 4:
      fuzzSvd(in);
      break;
    case 5:
      fuzzAddSub(in, false);
      break;
    case 6:
      fuzzAddSub(in, true);
      break;
    case 7:
      fuzzScale(in);
      break;
    default:
      fuzzMeshTransform(in);
      break;
  }
  return 0;
}
