// Compiled for AVX-512 (see fixed_wide_mul.h). Everything the header gives is inlined into
// the one function (flatten), so this object defines no out-of-line copy of a header
// function that the linker could pick for the plain code of another object.
#include "fixed_wide_mul.h"

__attribute__((flatten)) void wideMat3Mul(Mat3& dst, const Mat3& A, const Mat3& B) { dst.mul(A, B); }
