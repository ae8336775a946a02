// OpenBLAS (one thread) and the LAPACK it carries: dgemm, getrf + getri, dgesvd.
#include <cblas.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "data.h"
#include "harness.h"
#include "peers.h"

// LAPACK's Fortran interface; the trailing arguments are the hidden lengths of the
// character arguments.
extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetri_(const int* n, double* a, const int* lda, const int* ipiv, double* work, const int* lwork,
             int* info);
void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a, const int* lda,
             double* s, double* u, const int* ldu, double* vt, const int* ldvt, double* work,
             const int* lwork, int* info, size_t jobuLength, size_t jobvtLength);
}

namespace {

// getrf + getri on a copy of the input, with the work space sized once.
struct Inverter {
  int n;
  std::vector<double> a;
  std::vector<int> ipiv;
  std::vector<double> work;

  explicit Inverter(int size) : n(size), a(static_cast<size_t>(size) * size), ipiv(size) {
    int info = 0, query = -1;
    double best = 0;
    dgetri_(&n, a.data(), &n, ipiv.data(), &best, &query, &info);
    work.resize(std::max(1, static_cast<int>(best)));
  }
  bool run(const double* src) {
    memcpy(a.data(), src, sizeof(double) * a.size());
    int info = 0;
    dgetrf_(&n, &n, a.data(), &n, ipiv.data(), &info);
    if (info != 0) return false;
    const int lwork = static_cast<int>(work.size());
    dgetri_(&n, a.data(), &n, ipiv.data(), work.data(), &lwork, &info);
    return info == 0;
  }
};

// dgesvd with the thin U and the full V^T, as the library gives U (m x n) and V (n x n).
struct Decomposer {
  int m, n, k;
  std::vector<double> a, s, u, vt, work;

  Decomposer(int rows, int cols)
      : m(rows),
        n(cols),
        k(std::min(rows, cols)),
        a(static_cast<size_t>(rows) * cols),
        s(k),
        u(static_cast<size_t>(rows) * k),
        vt(static_cast<size_t>(cols) * cols) {
    int info = 0, query = -1;
    double best = 0;
    dgesvd_("S", "A", &m, &n, a.data(), &m, s.data(), u.data(), &m, vt.data(), &n, &best, &query, &info, 1,
            1);
    work.resize(std::max(1, static_cast<int>(best)));
  }
  void run(const double* src) {
    memcpy(a.data(), src, sizeof(double) * a.size());
    int info = 0;
    const int lwork = static_cast<int>(work.size());
    dgesvd_("S", "A", &m, &n, a.data(), &m, s.data(), u.data(), &m, vt.data(), &n, work.data(), &lwork, &info,
            1, 1);
  }
};

}  // namespace

std::string blasDescription() {
  return std::string("OpenBLAS ") + openblas_get_corename() + " kernels, " +
         std::to_string(openblas_get_num_threads()) + " thread";
}

void blasUseOneThread() { openblas_set_num_threads(1); }

const char* blasBetterCore() {
  // An OpenBLAS older than the processor does not know its model and falls back to its
  // oldest kernels (SSE3 "Prescott" on a current Xeon, four times slower than its AVX-512
  // ones): then the newest core type whose instructions this processor has is named.
  static const char* const kAvx512Cores[] = {"skylakex", "cooperlake", "sapphirerapids"};
  static const char* const kAvx2Cores[] = {"haswell", "zen", "skylakex", "cooperlake", "sapphirerapids"};
  std::string core = openblas_get_corename();
  for (char& c : core) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  auto among = [&core](const char* const* names, size_t count) {
    return std::find(names, names + count, core) != names + count;
  };
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f"))
    return among(kAvx512Cores, std::size(kAvx512Cores)) ? nullptr : "SkylakeX";
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
    return among(kAvx2Cores, std::size(kAvx2Cores)) ? nullptr : "Haswell";
  return nullptr;
}

bool lapackInverse(const std::vector<double>& A, int n, std::vector<double>& inverse) {
  Inverter inv(n);
  if (!inv.run(A.data())) return false;
  inverse = inv.a;
  return true;
}

std::vector<double> lapackSingularValues(const std::vector<double>& A, int m, int n) {
  Decomposer d(m, n);
  d.run(A.data());
  return d.s;
}

void addBlasCases(const BenchSizes& s) {
  for (int n : s.mul) {
    auto A = std::make_shared<BenchMatrix>(benchMatrix("mul A", n, n));
    auto B = std::make_shared<BenchMatrix>(benchMatrix("mul B", n, n));
    auto C = std::make_shared<std::vector<double>>(static_cast<size_t>(n) * n);
    addCase("mul", squareLabel(n), "OpenBLAS dgemm", false, [A, B, C, n] {
      cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, n, n, n, 1.0, A->v.data(), n, B->v.data(), n,
                  0.0, C->data(), n);
    });
  }
  for (int n : s.invert) {
    auto A = std::make_shared<BenchMatrix>(benchMatrix("invert A", n, n));
    auto inv = std::make_shared<Inverter>(n);
    addCase("invert", squareLabel(n), "LAPACK getrf+getri", false, [A, inv] { inv->run(A->v.data()); });
  }
  for (const auto& shape : s.svd) {
    const int m = shape.first, n = shape.second;
    auto A = std::make_shared<BenchMatrix>(benchMatrix("svd A", m, n));
    auto d = std::make_shared<Decomposer>(m, n);
    addCase("svd", shapeLabel(m, n), "LAPACK dgesvd", false, [A, d] { d->run(A->v.data()); });
  }
}
