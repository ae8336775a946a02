// The project's Matrx and BMP rows: each operation on the same data as its peers, with a check of its
// result against the library's reference variant (bit for bit) or LAPACK (within a tolerance).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bmp.h"
#include "checks.h"
#include "data.h"
#include "harness.h"
#include "peers.h"
#include "plain.h"
#include "vornvecmat.h"

namespace {

// The copy length comes from b.v, so b.v must hold exactly rows * cols doubles, column by column
// as Matrx stores them.
Matrx toMatrx(const BenchMatrix& b) {
  Matrx m;
  m.resize(b.rows, b.cols);
  memcpy(m.a, b.v.data(), sizeof(double) * b.v.size());
  return m;
}

// ---- Matrx: product, elimination, decomposition, convolution ----
// Each operation is checked against the library's reference variant (its plain algorithms,
// Matrx::useKernels("reference")) bit for bit, and the reference's own time is a row of the
// table, so it shows what the fast kernels buy.

// Runs f under the reference variant, then goes back to the variant in use (kernels()
// names are static strings, so keeping the pointer costs nothing in a timed call).
template <typename F>
void underReference(F f) {
  // The variant is static state shared by every Matrx, so anything f computes uses the reference
  // kernels until the last line restores the old choice.
  const char* before = Matrx::kernels();
  Matrx::useKernels("reference");
  f();
  Matrx::useKernels(before);
}

std::string sameAsReference(const Matrx& got, const Matrx& want) {
  // The shapes must agree first, because the comparison below takes its length from got alone and
  // reads that many doubles from both.
  if (got.getXsize() != want.getXsize() || got.getYsize() != want.getYsize())
    return "FAIL: the reference gives another shape";
  return compareBits(got.a, want.a, static_cast<size_t>(got.getXsize()) * got.getYsize(), "reference");
}

void addMulCases(const BenchSizes& s) {
  for (int n : s.mul) {
    // The matrices are held by shared_ptr and captured by value, since the registered lambdas run
    // long after this function has returned.
    auto A = std::make_shared<Matrx>(toMatrx(benchMatrix("mul A", n, n)));
    auto B = std::make_shared<Matrx>(toMatrx(benchMatrix("mul B", n, n)));
    auto C = std::make_shared<Matrx>();
    C->resize(n, n);
    auto R = std::make_shared<Matrx>();
    R->resize(n, n);
    // The first lambda is the timed call and the second the check. The check repeats the product
    // itself, so it doesn't depend on a timed run having filled C.
    addCase(
        "mul", squareLabel(n), "vorn Matrx::mul", true, [A, B, C] { C->mul(*A, *B); },
        [A, B, C, R] {
          C->mul(*A, *B);
          underReference([&] { R->mul(*A, *B); });
          return sameAsReference(*C, *R);
        });
    // The reference row passes false and has no check, as it is the standard the other row is
    // compared with. Its time includes the two kernel switches.
    addCase("mul", squareLabel(n), "vorn reference", false,
            [A, B, R] { underReference([&] { R->mul(*A, *B); }); });
  }
}

void addInvertCases(const BenchSizes& s) {
  for (int n : s.invert) {
    const BenchMatrix data = benchMatrix("invert A", n, n);
    auto A = std::make_shared<Matrx>(toMatrx(data));
    auto M = std::make_shared<Matrx>();
    M->resize(n, n);
    auto R = std::make_shared<Matrx>();
    R->resize(n, n);
    std::vector<double> lapack;
    // LAPACK's answer is computed once at registration, outside any timed call, and the check
    // lambdas keep their own copies.
    lapackInverse(data.v, n, lapack);
    const double tol = 1e-9;
    addCase(
        "invert", squareLabel(n), "vorn invert", true,
        [A, M] {
          // invert overwrites its matrix, so each run starts again from A; otherwise every second
          // run would invert the inverse. The copy is therefore part of the time, here and in the
          // reference row.
          M->copy(*A);
          M->invert();
        },
        [A, M, R, lapack, tol] {
          M->copy(*A);
          if (!M->invert()) return std::string("FAIL: invert said singular");
          R->copy(*A);
          underReference([&] { R->invert(); });
          // Two independent verdicts are joined: the same bits as the reference, and closeness to
          // LAPACK. The first alone would miss an error that both variants share.
          return joined(sameAsReference(*M, *R), compareClose(M->a, lapack, tol));
        });
    addCase("invert", squareLabel(n), "vorn reference invert", false, [A, R] {
      R->copy(*A);
      underReference([&] { R->invert(); });
    });

    // gaussJordan gets a single right-hand column, so its row shows the cost of solving and
    // inverting together.
    const BenchMatrix rhs = benchMatrix("invert B", n, 1);
    auto B = std::make_shared<Matrx>(toMatrx(rhs));
    auto X = std::make_shared<Matrx>();
    X->resize(n, 1);
    auto RX = std::make_shared<Matrx>();
    RX->resize(n, 1);
    addCase(
        "invert", squareLabel(n), "vorn gaussJordan", true,
        [A, M, B, X] {
          // Both arguments are overwritten, M by the inverse and X by the solution, so both are
          // restored before every run.
          M->copy(*A);
          X->copy(*B);
          Matrx::gaussJordan(*M, *X);
        },
        [A, M, B, X, R, RX, lapack, tol] {
          M->copy(*A);
          X->copy(*B);
          if (!Matrx::gaussJordan(*M, *X)) return std::string("FAIL: gaussJordan said singular");
          R->copy(*A);
          RX->copy(*B);
          underReference([&] { Matrx::gaussJordan(*R, *RX); });
          std::string bits = sameAsReference(*M, *R);
          // The solution is compared only when the inverse matched, so the first failure is the
          // one reported. X is checked against the reference alone; LAPACK's tolerance test covers
          // just M.
          if (!failed(bits)) bits = sameAsReference(*X, *RX);
          return joined(bits, compareClose(M->a, lapack, tol));
        });
    addCase("invert", squareLabel(n), "vorn reference gaussJordan", false, [A, B, R, RX] {
      R->copy(*A);
      RX->copy(*B);
      underReference([&] { Matrx::gaussJordan(*R, *RX); });
    });
  }
}

void addSvdCases(const BenchSizes& s) {
  for (const auto& shape : s.svd) {
    // The shape may be tall or wide; W is read below as n values, one for each column of A,
    // whichever side is longer.
    const int m = shape.first, n = shape.second;
    const BenchMatrix data = benchMatrix("svd A", m, n);
    auto A = std::make_shared<Matrx>(toMatrx(data));
    // Unlike the product's targets these start without a size, so svd itself has to shape its
    // three results.
    auto U = std::make_shared<Matrx>(), W = std::make_shared<Matrx>(), V = std::make_shared<Matrx>();
    auto RU = std::make_shared<Matrx>(), RW = std::make_shared<Matrx>(), RV = std::make_shared<Matrx>();
    // A is handed to svd again and again without being restored, so these rows rely on svd leaving
    // its own matrix unchanged.
    addCase(
        "svd", shapeLabel(m, n), "vorn Matrx::svd", true, [A, U, W, V] { A->svd(*U, *W, *V); },
        [A, U, W, V, RU, RW, RV, data, m, n] {
          A->svd(*U, *W, *V);
          underReference([&] { A->svd(*RU, *RW, *RV); });
          std::string bits = sameAsReference(*U, *RU);
          if (!failed(bits)) bits = sameAsReference(*W, *RW);
          if (!failed(bits)) bits = sameAsReference(*V, *RV);
          // LAPACK gives the min(m, n) largest singular values, largest first.
          std::vector<double> sorted(W->a, W->a + n);
          // Sorting through reverse iterators gives descending order, so 1, 3, 2 becomes 3, 2, 1.
          // The library's order need not be LAPACK's, and only the copy is sorted, leaving W as
          // svd gave it.
          std::sort(sorted.rbegin(), sorted.rend());
          const std::vector<double> lapack = lapackSingularValues(data.v, m, n);
          // The tolerance grows with the largest singular value: if that is 50, it is 5e-11. An
          // empty LAPACK result falls back to 1.0, because lapack[0] would then read past the end.
          return joined(bits,
                        compareClose(sorted.data(), lapack, 1e-12 * (lapack.empty() ? 1.0 : lapack[0])));
        });
    addCase("svd", shapeLabel(m, n), "vorn reference", false,
            [A, RU, RW, RV] { underReference([&] { A->svd(*RU, *RW, *RV); }); });
  }
}

void addConvCases(const BenchSizes& s) {
  for (const auto& shape : s.conv) {
    const int n = shape.first, k = shape.second;
    auto A = std::make_shared<Matrx>(toMatrx(benchMatrix("conv A", n, n)));
    auto B = std::make_shared<Matrx>(toMatrx(benchMatrix("conv B", k, k)));
    auto C = std::make_shared<Matrx>();
    // A full convolution has n + k - 1 rows and columns: 100 x 100 with 5 x 5 gives 104 x 104.
    C->resize(n + k - 1, n + k - 1);
    auto R = std::make_shared<Matrx>();
    R->resize(n + k - 1, n + k - 1);
    addCase(
        "conv", convLabel(n, k), "vorn Matrx::conv", true, [A, B, C] { C->conv(*A, *B); },
        [A, B, C, R] {
          C->conv(*A, *B);
          underReference([&] { R->conv(*A, *B); });
          return sameAsReference(*C, *R);
        });
    addCase("conv", convLabel(n, k), "vorn reference", false,
            [A, B, R] { underReference([&] { R->conv(*A, *B); }); });
  }
}

// ---- BMP files ----

std::string compareBytes(const unsigned char* got, size_t gotSize, const std::vector<unsigned char>& want) {
  // Equal sizes are required before the loop, which indexes both buffers up to gotSize.
  if (gotSize != want.size())
    return "FAIL: " + std::to_string(gotSize) + " bytes, plain gives " + std::to_string(want.size());
  size_t differ = 0;
  for (size_t t = 0; t < gotSize; t++) differ += got[t] != want[t];
  return differ ? "FAIL: " + std::to_string(differ) + " bytes differ from plain" : "bytes = plain";
}

void addBmpCases(const BenchSizes& s) {
  const int side = s.bmpSide;
  const std::string size = shapeLabel(side, side);
  // The input file is prepared at registration, so the timed call covers reading it but not making
  // it.
  const std::string path = benchBmpFile(s.workDir, side);
  addCase(
      "readBMP", size, "vorn readBMP", true,
      [path] {
        unsigned char* buffer = nullptr;
        int w = 0, h = 0;
        // readBMP hands over the buffer and the caller frees it, so each timed run includes that
        // release.
        if (readBMP(path.c_str(), &buffer, &w, &h) == kBmpOk) free(buffer);
      },
      [path] {
        unsigned char* buffer = nullptr;
        int w = 0, h = 0;
        const int r = readBMP(path.c_str(), &buffer, &w, &h);
        if (r != kBmpOk) return "FAIL: readBMP gave " + std::to_string(r);
        std::vector<unsigned char> want;
        int ww = 0, wh = 0;
        // The return value isn't needed: on a refusal ww and wh stay 0, and the comparison of
        // dimensions then fails for any picture that isn't empty.
        plainReadBmp(fileBytes(path), want, ww, wh);
        std::string check = w == ww && h == wh ? compareBytes(buffer, static_cast<size_t>(w) * h * 4, want)
                                               : std::string("FAIL: wrong width or height");
        free(buffer);
        return check;
      });
  const std::string out = benchOutputFile(s.workDir, "vorn");
  // The lambdas hold a reference to this picture, not a copy, so the vector behind benchPicture
  // must live until the last case has run.
  const std::vector<unsigned char>& rgba = benchPicture(side);
  addCase(
      "writeBMP", size, "vorn writeBMP", true,
      [out, &rgba, side] { writeBMP(out.c_str(), rgba.data(), side, side); },
      [out, &rgba, side] {
        const int r = writeBMP(out.c_str(), rgba.data(), side, side);
        if (r != kBmpOk) return "FAIL: writeBMP gave " + std::to_string(r);
        std::vector<unsigned char> want;
        plainWriteBmp(rgba.data(), side, side, want);
        // The file is read back from disk and compared whole, so header fields and row padding
        // count as much as the pixels.
        const std::vector<unsigned char> got = fileBytes(out);
        return compareBytes(got.data(), got.size(), want);
      });
}

}  // namespace

// This only registers the rows; the inputs are built here, but timing and checks happen when the
// harness calls the lambdas.
void addVornCases(const BenchSizes& s) {
  addMulCases(s);
  addInvertCases(s);
  addSvdCases(s);
  addConvCases(s);
  addBmpCases(s);
}
