// Tiles on threads (parallel.h): POSIX threads around one atomic counter.
#include "parallel.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#if defined(__linux__)
#include <sched.h>
#endif

namespace {

int processorsOfTheProcess() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
#endif
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

struct Shared {
  std::atomic<int> next{0};
  int tileCount;
  void (*work)(void*, int, int);
  void* context;
};

void takeTiles(Shared* s, int slot) {
  for (;;) {
    const int tile = s->next.fetch_add(1, std::memory_order_relaxed);
    if (tile >= s->tileCount) return;
    s->work(s->context, tile, slot);
  }
}

struct Helper {
  Shared* shared;
  int slot;
};

void* helperMain(void* argument) {
  const Helper* h = static_cast<const Helper*>(argument);
  takeTiles(h->shared, h->slot);
  return nullptr;
}

// The helpers' stacks. The work needs little stack (a few kilobytes for the widest filter),
// and stacks this small stay in the C library's cache of stacks from one warp to the next,
// where the default 8 MiB ones (more than the cache holds for a dozen threads) are mapped
// and unmapped again on every call: on a 15-core machine starting and joining 14 threads took
// about 300 microseconds instead of 450 to 550, a good part of a 4096 x 4096 warp on every
// core (4 to 8 ms).
constexpr size_t kHelperStack = 2u << 20;

}  // namespace

int parallelThreads(int requested) {
  if (requested == 1) return 1;
  const int cores = processorsOfTheProcess();
  return requested <= 0 || requested > cores ? cores : requested;
}

int threadsForWork(int threads, long long work, long long workPerThread) {
  const long long worth = workPerThread > 0 ? work / workPerThread : threads;
  if (worth < threads) threads = static_cast<int>(worth);
  return threads > 1 ? threads : 1;
}

void runTiles(int tileCount, int threads, void (*work)(void* context, int tile, int slot), void* context) {
  if (threads > tileCount) threads = tileCount;
  Shared s;
  s.tileCount = tileCount;
  s.work = work;
  s.context = context;
  // A thread the system refuses (too many threads, no memory) leaves its share to the others:
  // the counter hands every tile out all the same; without memory for the helpers' records
  // the calling thread does it all.
  const int helperCount = threads > 1 ? threads - 1 : 0;
  Helper* helpers = helperCount > 0
                        ? static_cast<Helper*>(malloc(sizeof(Helper) * static_cast<size_t>(helperCount)))
                        : nullptr;
  pthread_t* started =
      helpers ? static_cast<pthread_t*>(malloc(sizeof(pthread_t) * static_cast<size_t>(helperCount)))
              : nullptr;
  int startedCount = 0;
  if (started != nullptr) {
    pthread_attr_t attributes;
    const bool sized = pthread_attr_init(&attributes) == 0;
    if (sized) pthread_attr_setstacksize(&attributes, kHelperStack);
    for (int k = 0; k < helperCount; k++) {
      helpers[k].shared = &s;
      helpers[k].slot = k + 1;
      if (pthread_create(&started[startedCount], sized ? &attributes : nullptr, helperMain, &helpers[k]) == 0)
        startedCount++;
    }
    if (sized) pthread_attr_destroy(&attributes);
  }
  takeTiles(&s, 0);
  for (int k = 0; k < startedCount; k++) pthread_join(started[k], nullptr);
  free(started);
  free(helpers);
}
