// Work in tiles on several threads, for the warping engine (and the warps built on it): the
// calling thread and up to threads - 1 others take tile numbers from one shared counter, in
// order, until none is left, so tiles of uneven cost balance. The call returns when every tile
// is done, and no thread outlives it; there is no state between calls, so two calls may run at
// once from two threads of the caller. Which thread runs a tile never changes what the tile
// computes: the caller's work must depend only on the tile (and on scratch it keeps per slot).
// Internal to the library; not installed.
#ifndef VORN_IMAGE_PARALLEL_H
#define VORN_IMAGE_PARALLEL_H

// The threads a warp asking for `requested` may use: 0 asks for one per processor the process
// may run on (its affinity mask), 1 for the calling thread alone, n for at most n. Never below 1.
int parallelThreads(int requested);

// The threads worth starting for `work` units (pixels, say) when each thread should have at
// least `workPerThread` of them: at most `threads`, at least 1.
int threadsForWork(int threads, long long work, long long workPerThread);

// Runs work(context, tile, slot) for every tile in [0, tileCount), on `threads` threads (the
// calling thread included; at most one per tile). slot, in [0, threads), tells the running
// thread's own scratch apart: no two calls with one slot overlap. Where a thread cannot be
// started, the threads already running (at least the caller) do its share.
void runTiles(int tileCount, int threads, void (*work)(void* context, int tile, int slot), void* context);

#endif  // VORN_IMAGE_PARALLEL_H
