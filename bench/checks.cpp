#include "checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// "bits = plain", or "FAIL: k of n differ from plain (first at t)".
std::string compareBits(const double* got, const double* want, size_t n, const char* what) {
  size_t differ = 0, first = 0;
  for (size_t t = 0; t < n; t++)
    if (memcmp(&got[t], &want[t], sizeof(double)) != 0 && differ++ == 0) first = t;
  char b[128];
  if (differ == 0)
    snprintf(b, sizeof b, "bits = %s", what);
  else
    snprintf(b, sizeof b, "FAIL: %zu of %zu differ from %s (first at %zu)", differ, n, what, first);
  return b;
}

// "; 3.1e-15 from LAPACK" (the largest absolute difference), or a FAIL when above tol.
std::string compareClose(const double* got, const std::vector<double>& want, double tol) {
  double worst = 0.0;
  for (size_t t = 0; t < want.size(); t++) worst = std::max(worst, std::fabs(got[t] - want[t]));
  char b[96];
  if (!(worst <= tol))
    snprintf(b, sizeof b, "; FAIL: %.1e from LAPACK (tolerance %.0e)", worst, tol);
  else
    snprintf(b, sizeof b, "; %.1e from LAPACK", worst);
  return b;
}

// A check text fails as a whole when any part of it does.
std::string joined(const std::string& a, const std::string& b) {
  const bool fail = a.find("FAIL") != std::string::npos || b.find("FAIL") != std::string::npos;
  return (fail && a.compare(0, 4, "FAIL") != 0 ? "FAIL: " : "") + a + b;
}

bool failed(const std::string& check) { return check.compare(0, 4, "FAIL") == 0; }

std::string psnrText(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  double sum = 0;
  size_t count = 0;
  for (size_t t = 0; t < a.size(); t++) {
    if (t % 4 == 3) continue;
    const double d = static_cast<double>(a[t]) - b[t];
    sum += d * d;
    count++;
  }
  if (sum == 0) return "inf";
  char text[32];
  snprintf(text, sizeof text, "%.1f", 10 * std::log10(255.0 * 255.0 * static_cast<double>(count) / sum));
  return text;
}
