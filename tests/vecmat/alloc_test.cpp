// Repeated Matrx arithmetic into a destination that already has the result's shape (and is
// not an operand) allocates nothing: every operator new / new[] and malloc call of this
// program is counted while the operations repeat.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "vornvecmat.h"

namespace {

bool counting = false;
long allocations = 0;

void* counted(std::size_t n) {
  if (counting) allocations++;
  return std::malloc(n ? n : 1);
}

}  // namespace

// The replaceable allocation functions: the library's arrays and any scratch a kernel
// might take come through these (or malloc, below).
void* operator new(std::size_t n) {
  void* p = counted(n);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted(n); }
// GCC takes the pointer a replacement operator delete receives for one from the operator
// new it replaces, and warns about free(); here both sides are malloc and free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

// malloc is counted too where glibc offers its own entry point, except under
// AddressSanitizer, which must own malloc itself.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#define VORN_COUNT_MALLOC 1
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#undef VORN_COUNT_MALLOC
#endif
#endif
#endif

#if defined(VORN_COUNT_MALLOC)
// malloc itself, through glibc's own entry point (free stays glibc's, the same allocator).
// NOLINTNEXTLINE(bugprone-reserved-identifier): glibc's name for it
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* malloc(std::size_t n) {
  if (counting) allocations++;
  return __libc_malloc(n);
}
#endif

namespace {

Matrx filled(int rows, int cols, double seed) {
  Matrx m;
  m.resize(rows, cols);
  for (int t = 0; t < rows * cols; t++) m.a[t] = seed + 0.25 * (t % 13) - 0.125 * (t % 7);
  return m;
}

Matrx shaped(int rows, int cols) {
  Matrx m;
  m.resize(rows, cols);
  return m;
}

// The number of allocations while `op` runs five times, after one call that may set up
// what later calls reuse (conv's shared temporary, for one).
long allocationsOf(const std::function<void()>& op) {
  op();
  allocations = 0;
  counting = true;
  for (int r = 0; r < 5; r++) op();
  counting = false;
  return allocations;
}

TEST(MatrxAllocation, RepeatedResultsIntoAShapedDestinationAllocateNothing) {
  // Sizes on both sides of any blocking or small-size path a kernel may take.
  Matrx A3 = filled(3, 3, 1.0), B3 = filled(3, 3, -2.0);
  Matrx A = filled(70, 90, 0.5), B = filled(90, 60, -1.5), S = filled(70, 90, 2.0);
  Matrx P = filled(300, 300, 0.75), Q = filled(300, 300, -0.5);
  Matrx top = filled(20, 90, 3.0), left = filled(70, 30, 4.0);
  Matrx sig = filled(64, 64, 1.25), ker = filled(5, 5, -0.75), big = filled(40, 40, 0.5);
  Matrx sum = shaped(70, 90), prod3 = shaped(3, 3), prod = shaped(70, 60), prodBig = shaped(300, 300);
  Matrx tr = shaped(90, 70), lr = shaped(70, 120), tb = shaped(90, 90), cv = shaped(68, 68),
        cvBig = shaped(79, 79);
  Matrx copyDst = shaped(70, 90);

  struct Row {
    const char* what;
    std::function<void()> op;
  };
  const Row rows[] = {
      {"add", [&] { sum.add(A, S); }},
      {"sub", [&] { sum.sub(A, S); }},
      {"scale", [&] { sum.scale(0.5); }},
      {"copy", [&] { copyDst.copy(A); }},
      {"transpose", [&] { tr.transpose(A); }},
      {"mul 3x3", [&] { prod3.mul(A3, B3); }},
      {"mul 70x90 by 90x60", [&] { prod.mul(A, B); }},
      {"mul 300x300", [&] { prodBig.mul(P, Q); }},
      {"concatLR", [&] { lr.concatLR(A, left); }},
      {"concatTB", [&] { tb.concatTB(top, A); }},
      {"conv 64^2 by 5^2", [&] { cv.conv(sig, ker); }},
      {"conv 40^2 by 40^2", [&] { cvBig.conv(big, big); }},
  };
  for (const Row& r : rows) EXPECT_EQ(allocationsOf(r.op), 0) << r.what;
}

// The counter itself works: malloc, a result of a new shape, and a destination that is
// an operand are all seen.
TEST(MatrxAllocation, TheCounterSeesMallocReshapingAndTemporaries) {
#if defined(VORN_COUNT_MALLOC)
  EXPECT_GT(allocationsOf([] {
              void* volatile p = malloc(16);
              free(p);
            }),
            0);
#endif
  Matrx A = filled(4, 5, 1.0), B = filled(5, 6, 2.0);
  EXPECT_GT(allocationsOf([&] {
              Matrx C;
              C.mul(A, B);
            }),
            0);
  Matrx M = filled(5, 3, 1.0);
  EXPECT_GT(allocationsOf([&] { M.transpose(M); }), 0);
}

}  // namespace
