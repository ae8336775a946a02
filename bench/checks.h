// How a project row's result compares with its reference, as the table's check text.
#ifndef VORN_BENCH_CHECKS_H
#define VORN_BENCH_CHECKS_H

#include <cstddef>
#include <string>
#include <vector>

// "bits = WHAT", or "FAIL: k of n differ from WHAT (first at t)".
std::string compareBits(const double* got, const double* want, size_t n, const char* what);
// "; 3.1e-15 from LAPACK" (the largest absolute difference), or a FAIL above tol.
std::string compareClose(const double* got, const std::vector<double>& want, double tol);
// a + b; it starts with "FAIL" when either part failed.
std::string joined(const std::string& a, const std::string& b);
// The PSNR of RGBA pictures a against b over the colour channels, in dB, with one decimal
// ("inf" when they are equal).
std::string psnrText(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b);
// True when a check text reports a failure.
bool failed(const std::string& check);

#endif  // VORN_BENCH_CHECKS_H
