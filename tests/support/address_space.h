// Capping the process's address space, for tests of what a failed allocation does. Run the
// cap in a death-test child: it stays until the process ends.
#ifndef VORN_TESTS_ADDRESS_SPACE_H
#define VORN_TESTS_ADDRESS_SPACE_H

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

// AddressSanitizer reserves terabytes of address space for its shadow memory, so under it no
// cap can make a large allocation fail while the program still runs: such tests skip there.
#if defined(__SANITIZE_ADDRESS__)
#define VORN_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORN_UNDER_ASAN 1
#endif
#endif

// The process's address space may grow by only `extra` bytes from now on.
inline void limitAddressSpace(size_t extra) {
  long pages = 0;
  FILE* statm = fopen("/proc/self/statm", "r");
  // NOLINTNEXTLINE(cert-err34-c): the kernel's page count; a failed conversion aborts the test
  if (statm == nullptr || fscanf(statm, "%ld", &pages) != 1) abort();
  fclose(statm);
  rlimit limit;
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + extra;
  if (setrlimit(RLIMIT_AS, &limit) != 0) abort();
}

#endif
