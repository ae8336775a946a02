// Tiles on threads (parallel.h): std::thread workers around one atomic counter.
#include "parallel.h"

#include <atomic>
#include <exception>
#include <thread>
#include <vector>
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
  std::vector<std::thread> helpers;
  // A thread the system refuses (too many threads, no memory) leaves its share to the others:
  // the counter hands every tile out all the same. (The standard library reports the refusal
  // as an exception; it goes no further than here.)
  try {
    if (threads > 1) helpers.reserve(static_cast<size_t>(threads - 1));
    for (int slot = 1; slot < threads; slot++) helpers.emplace_back(takeTiles, &s, slot);
  } catch (const std::exception&) {
  }
  takeTiles(&s, 0);
  for (std::thread& t : helpers) t.join();
}
