// Captures what a piece of code writes to standard output (printf and friends).
#ifndef VORN_TESTS_CAPTURE_H
#define VORN_TESTS_CAPTURE_H

#include <gtest/gtest.h>

#include <string>

// Runs fn and returns everything it printed on standard output.
template <typename Fn>
std::string captureStdout(Fn fn) {
  fflush(stdout);
  testing::internal::CaptureStdout();
  fn();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

#endif  // VORN_TESTS_CAPTURE_H
