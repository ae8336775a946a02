// Eigen: the matrix product, the FullPivLU inverse (full pivoting, like Gauss-Jordan),
// JacobiSVD and BDCSVD, and the Tensor module's convolution.
#include <Eigen/Dense>
#include <Eigen/SVD>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <unsupported/Eigen/CXX11/Tensor>

#include "data.h"
#include "harness.h"
#include "plain.h"

namespace {

using Eigen::MatrixXd;
using Tensor2 = Eigen::Tensor<double, 2>;

MatrixXd toEigen(const BenchMatrix& m) { return Eigen::Map<const MatrixXd>(m.v.data(), m.rows, m.cols); }

// Eigen's convolution is the "valid" correlation: the full convolution is that of the
// signal padded by the kernel's size less one on every side with the kernel reversed.
struct TensorConv {
  Tensor2 padded, kernel, out;

  TensorConv(const BenchMatrix& a, const BenchMatrix& b)
      : padded(a.rows + 2 * (b.rows - 1), a.cols + 2 * (b.cols - 1)),
        kernel(b.rows, b.cols),
        out(a.rows + b.rows - 1, a.cols + b.cols - 1) {
    padded.setZero();
    for (int j = 0; j < a.cols; j++)
      for (int i = 0; i < a.rows; i++) padded(i + b.rows - 1, j + b.cols - 1) = a.at(i, j);
    for (int j = 0; j < b.cols; j++)
      for (int i = 0; i < b.rows; i++) kernel(b.rows - 1 - i, b.cols - 1 - j) = b.at(i, j);
  }
  void run() {
    const Eigen::array<Eigen::Index, 2> dims{0, 1};
    out = padded.convolve(kernel, dims);
  }
};

// The set-up above is easy to get wrong, so the row's own call is compared once with the
// library's reference. (Through the row's call, not a second caller of run(): GCC then inlines
// Eigen's evaluator differently and the convolution runs four times slower.)
void checkTensorConv(const std::function<void()>& call, const TensorConv& c, const BenchMatrix& a,
                     const BenchMatrix& b) {
  call();
  const int rows = a.rows + b.rows - 1, cols = a.cols + b.cols - 1;
  std::vector<double> r(static_cast<size_t>(rows) * cols);
  referenceConv(a.v.data(), a.rows, a.cols, b.v.data(), b.rows, b.cols, r.data());
  for (int j = 0; j < cols; j++)
    for (int i = 0; i < rows; i++)
      if (std::fabs(c.out(i, j) - r[i + static_cast<size_t>(rows) * j]) > 1e-9) {
        fprintf(stderr, "vorn_bench: the Eigen Tensor convolution is not set up as the full convolution\n");
        exit(2);
      }
}

}  // namespace

void VORN_PEER_ENTRY(addEigenCases)(const BenchSizes& s) {
  for (int n : s.mul) {
    auto A = std::make_shared<MatrixXd>(toEigen(benchMatrix("mul A", n, n)));
    auto B = std::make_shared<MatrixXd>(toEigen(benchMatrix("mul B", n, n)));
    auto C = std::make_shared<MatrixXd>(n, n);
    addCase("mul", squareLabel(n), "Eigen", false, [A, B, C] { C->noalias() = (*A) * (*B); });
  }
  for (int n : s.invert) {
    auto A = std::make_shared<MatrixXd>(toEigen(benchMatrix("invert A", n, n)));
    auto lu = std::make_shared<Eigen::FullPivLU<MatrixXd>>(n, n);
    auto inv = std::make_shared<MatrixXd>(n, n);
    addCase("invert", squareLabel(n), "Eigen FullPivLU", false, [A, lu, inv] {
      lu->compute(*A);
      *inv = lu->inverse();
    });
  }
  for (const auto& shape : s.svd) {
    const int m = shape.first, n = shape.second;
    auto A = std::make_shared<MatrixXd>(toEigen(benchMatrix("svd A", m, n)));
    const unsigned opts = Eigen::ComputeThinU | Eigen::ComputeThinV;
    auto jacobi = std::make_shared<Eigen::JacobiSVD<MatrixXd>>(m, n, opts);
    auto bdc = std::make_shared<Eigen::BDCSVD<MatrixXd>>(m, n, opts);
    addCase("svd", shapeLabel(m, n), "Eigen JacobiSVD", false, [A, jacobi] { jacobi->compute(*A); });
    addCase("svd", shapeLabel(m, n), "Eigen BDCSVD", false, [A, bdc] { bdc->compute(*A); });
  }
  for (const auto& shape : s.conv) {
    const int n = shape.first, k = shape.second;
    const BenchMatrix a = benchMatrix("conv A", n, n), b = benchMatrix("conv B", k, k);
    auto c = std::make_shared<TensorConv>(a, b);
    const std::function<void()> call = [c] { c->run(); };
    checkTensorConv(call, *c, a, b);
    addCase("conv", convLabel(n, k), "Eigen Tensor", false, call);
  }
}
