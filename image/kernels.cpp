// The image library's variant: one atomic choice, so warps on several threads read it safely.
#include "kernels.h"

#include <atomic>

namespace {

std::atomic<int> gVariant{-1};  // -1 until first use

}  // namespace

unsigned imageVariants() {
#if defined(VORN_NO_SIMD) || !(defined(__GNUC__) || defined(__clang__))
  return 1u << vornkernels::kReference;
#elif defined(__x86_64__) || defined(__i386__)
  return 0xfu;
#else
  return 1u << vornkernels::kReference | 1u << vornkernels::kBaseline;
#endif
}

int imageVariant() {
  int v = gVariant.load(std::memory_order_relaxed);
  if (v < 0) {
    // Two first calls at once compute the same value; either store is the answer.
    v = vornkernels::firstVariant(imageVariants());
    gVariant.store(v, std::memory_order_relaxed);
  }
  return v;
}

bool imageUseVariant(const char* name) {
  const int v = vornkernels::pickVariant(name, imageVariants());
  if (v < 0) return false;
  gVariant.store(v, std::memory_order_relaxed);
  return true;
}
