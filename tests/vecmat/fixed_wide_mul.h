// The fixed-size product as a program compiled for AVX-512 gets it from the header: only
// fixed_wide_mul.cpp is compiled for AVX-512, and its one function may be called only once
// the processor is known to have it. The test file itself is compiled for plain x86-64, so
// that its own code (the sanitizers' instrumentation, spills) never reaches for a 512-bit
// register before the check.
#ifndef VORN_TESTS_VECMAT_FIXED_WIDE_MUL_H
#define VORN_TESTS_VECMAT_FIXED_WIDE_MUL_H

#include "vornvecmat.h"

// dst.mul(A, B) with the header's AVX-512 forms; dst may be A or B.
void wideMat3Mul(Mat3& dst, const Mat3& A, const Mat3& B);

#endif  // VORN_TESTS_VECMAT_FIXED_WIDE_MUL_H
