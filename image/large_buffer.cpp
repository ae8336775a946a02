// Large buffers with huge pages asked for (large_buffer.h).
#include "large_buffer.h"

#include <cstdint>
#include <cstdlib>
#if defined(__linux__)
#include <sys/mman.h>
#endif

void adviseHugePages(void* p, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const size_t huge = size_t{2} << 20;
  // A p that is 16 bytes past a 2 MiB boundary gives lead 2097136. For a p already on one, the
  // outer % turns huge into 0.
  const size_t lead = (huge - reinterpret_cast<uintptr_t>(p) % huge) % huge;  // to the first boundary
  if (p == nullptr || bytes <= lead) return;
  const size_t span = (bytes - lead) / huge * huge;
  // Only advice: a refusal is ignored, since the memory works either way.
  if (span > 0) madvise(static_cast<unsigned char*>(p) + lead, span, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

void* mallocLarge(size_t bytes) {
  void* p = malloc(bytes);
  adviseHugePages(p, bytes);
  return p;
}
