// GSL's Golub-Reinsch singular value decomposition, gsl_linalg_SV_decomp.
#include <gsl/gsl_errno.h>
#include <gsl/gsl_linalg.h>

#include <cstring>
#include <memory>

#include "data.h"
#include "harness.h"

namespace {

// GSL wants at least as many rows as columns: a wider matrix is decomposed as its
// transpose, which has the same singular values. GSL is row-major, so the column-major
// input, read row by row, already is that transpose; a tall input is transposed on copy.
struct GslSvd {
  BenchMatrix src;
  bool wide;
  gsl_matrix* u;
  gsl_matrix* v;
  gsl_vector* s;
  gsl_vector* work;

  explicit GslSvd(const BenchMatrix& a) : src(a), wide(a.rows < a.cols) {
    const size_t rows = wide ? a.cols : a.rows;
    const size_t cols = wide ? a.rows : a.cols;
    u = gsl_matrix_alloc(rows, cols);
    v = gsl_matrix_alloc(cols, cols);
    s = gsl_vector_alloc(cols);
    work = gsl_vector_alloc(cols);
  }
  ~GslSvd() {
    gsl_matrix_free(u);
    gsl_matrix_free(v);
    gsl_vector_free(s);
    gsl_vector_free(work);
  }
  GslSvd(const GslSvd&) = delete;
  GslSvd& operator=(const GslSvd&) = delete;

  void run() {
    if (wide) {
      memcpy(u->data, src.v.data(), sizeof(double) * src.v.size());
    } else {
      for (int i = 0; i < src.rows; i++)
        for (int j = 0; j < src.cols; j++) u->data[i * u->tda + j] = src.at(i, j);
    }
    gsl_linalg_SV_decomp(u, v, s, work);
  }
};

}  // namespace

void addGslCases(const BenchSizes& s) {
  gsl_set_error_handler_off();
  for (const auto& shape : s.svd) {
    const int m = shape.first, n = shape.second;
    auto d = std::make_shared<GslSvd>(benchMatrix("svd A", m, n));
    addCase("svd", shapeLabel(m, n), m < n ? "GSL SV_decomp (A^T)" : "GSL SV_decomp", false,
            [d] { d->run(); });
  }
}
