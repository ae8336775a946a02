// Tiles on threads (image/parallel.h): every tile once, each slot on one thread at a time, the
// caller among the threads, none left running afterwards, two calls at once, and the thread
// counts taken from the affinity mask.
#include "parallel.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

struct Record {
  std::vector<std::atomic<int>> runs;  // per tile
  std::vector<std::atomic<int>> busy;  // per slot: 1 while a tile runs on it
  std::atomic<int> overlaps{0};
  std::atomic<int> badSlots{0};
  std::atomic<int> callerTiles{0};
  std::thread::id caller = std::this_thread::get_id();
  int threads;
  Record(int tiles, int threads_) : runs(tiles), busy(threads_ > 0 ? threads_ : 1), threads(threads_) {}
};

void note(void* context, int tile, int slot) {
  Record& r = *static_cast<Record*>(context);
  if (slot < 0 || slot >= static_cast<int>(r.busy.size())) {
    r.badSlots++;
    return;
  }
  if (r.busy[slot].exchange(1) != 0) r.overlaps++;
  r.runs[tile]++;
  if (std::this_thread::get_id() == r.caller) r.callerTiles++;
  // Some work, so that the threads overlap.
  volatile double x = tile;
  for (int k = 0; k < 2000; k++) x = x * 1.0000001 + 1.0;
  r.busy[slot] = 0;
}

// The threads /proc lists for the process. A joined thread has finished its work but may be
// listed a moment longer while the kernel takes it down, so a count expected to fall back is
// polled for up to a second.
int threadsOfTheProcess() {
  int n = 0;
  DIR* d = opendir("/proc/self/task");
  if (d == nullptr) return -1;
  while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
  closedir(d);
  return n;
}

int threadsSettledAt(int expected) {
  int n = threadsOfTheProcess();
  for (int k = 0; k < 1000 && n != expected; k++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    n = threadsOfTheProcess();
  }
  return n;
}

TEST(Parallel, EveryTileRunsOnceAndEachSlotOnOneThreadAtATime) {
  // Counted after a first call: a sanitizer's runtime starts a thread of its own at the first
  // thread the process makes.
  Record warm(4, 2);
  runTiles(4, 2, note, &warm);
  const int before = threadsSettledAt(1);
  for (int threads : {1, 2, 3, 7, 16})
    for (int tiles : {0, 1, 5, 1000}) {
      Record r(tiles, threads);
      runTiles(tiles, threads, note, &r);
      int wrong = 0;
      for (auto& n : r.runs) wrong += n != 1;
      EXPECT_EQ(wrong, 0) << threads << " threads, " << tiles << " tiles";
      EXPECT_EQ(r.overlaps, 0) << threads << " threads, " << tiles << " tiles";
      EXPECT_EQ(r.badSlots, 0) << threads << " threads, " << tiles << " tiles";
      if (threads == 1) {
        EXPECT_EQ(r.callerTiles, tiles) << "one thread is the caller alone";
      }
      EXPECT_EQ(threadsSettledAt(before), before) << "a thread outlived the call";
    }
}

TEST(Parallel, TwoCallsAtOnceKeepTheirOwnTiles) {
  Record a(3000, 4), b(2000, 3);
  std::thread other([&] {
    b.caller = std::this_thread::get_id();
    runTiles(2000, 3, note, &b);
  });
  runTiles(3000, 4, note, &a);
  other.join();
  for (Record* r : {&a, &b}) {
    int wrong = 0;
    for (auto& n : r->runs) wrong += n != 1;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(r->overlaps, 0);
    EXPECT_GT(r->callerTiles, 0) << "the calling thread takes tiles too";
  }
}

TEST(Parallel, ThreadCountsFollowTheAffinityMask) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  const int cores = CPU_COUNT(&saved);
  EXPECT_EQ(parallelThreads(0), cores);
  EXPECT_EQ(parallelThreads(1), 1);
  EXPECT_EQ(parallelThreads(cores + 5), cores) << "at most one per processor";
  EXPECT_EQ(parallelThreads(-3), cores);
  if (cores >= 2) {
    // Two processors of the mask: 0 then means two threads.
    cpu_set_t two;
    CPU_ZERO(&two);
    int kept = 0;
    for (int c = 0; c < CPU_SETSIZE && kept < 2; c++)
      if (CPU_ISSET(c, &saved)) {
        CPU_SET(c, &two);
        kept++;
      }
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    EXPECT_EQ(parallelThreads(0), 2);
    EXPECT_EQ(parallelThreads(2), 2);
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  }
  struct Row {
    int threads;
    long long work, perThread;
    int want;
  } const rows[] = {
      {8, 0, 100, 1}, {8, 99, 100, 1}, {8, 250, 100, 2}, {8, 10000, 100, 8}, {1, 10000, 100, 1}};
  for (const Row& r : rows)
    EXPECT_EQ(threadsForWork(r.threads, r.work, r.perThread), r.want) << r.threads << " " << r.work;
}

}  // namespace
