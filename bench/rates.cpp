// vorn_rates: this processor's single-thread rates for the operations the library's hot
// loops are made of, so each row of vorn_bench's table can be set against what the machine
// can do at all. Every rate is the best of several runs, in the unit given on its line.
//
//   vorn_rates [--quick]
//
// The arithmetic rows run many independent chains of one operation on 8 doubles (AVX-512)
// or 4 (AVX2), enough to hide each operation's latency, so they measure issue throughput:
// "mul" and "add" alone; "mul | add", independent multiplies and adds issued together (if
// the two use different pipes, this is twice either alone); "mul then add", a multiply
// feeding an add, never fused, which is one step of the library's products; "fused", one
// fused multiply-add per step, which is what the peers run; and the step of the library's
// 24 x 8 product tile with its own loads and loop control, which shows what they leave of
// "mul | add". The clock comes from a chain of dependent integer adds. The memory rows time
// the elimination's column update (x = x - c * y) over a 300 x 300 matrix that stays in L2,
// reading a buffer that stays in L2 and one that does not, copying a large buffer into one
// that exists, and into fresh pages.
#include <sys/mman.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Each arithmetic kernel is written in assembly, so that the chains stay in registers and
// the loop is exactly the instructions named: 24 independent chains of 8 doubles (zmm0 to
// zmm23) or 12 of 4 (ymm0 to ymm11), all starting at 1.0; the multiplier is 1.0 and the
// addend 0.0, so every value stays 1.0 (no slow subnormal cases). One step runs the
// operation once on every chain.
#define VORN_CHAINS12(OP) OP(0) OP(1) OP(2) OP(3) OP(4) OP(5) OP(6) OP(7) OP(8) OP(9) OP(10) OP(11)
#define VORN_CHAINS24(OP) \
  VORN_CHAINS12(OP) OP(12) OP(13) OP(14) OP(15) OP(16) OP(17) OP(18) OP(19) OP(20) OP(21) OP(22) OP(23)
#define VORN_CLOBBER_Z                                                                                       \
  "zmm0", "zmm1", "zmm2", "zmm3", "zmm4", "zmm5", "zmm6", "zmm7", "zmm8", "zmm9", "zmm10", "zmm11", "zmm12", \
      "zmm13", "zmm14", "zmm15", "zmm16", "zmm17", "zmm18", "zmm19", "zmm20", "zmm21", "zmm22", "zmm23",     \
      "zmm30", "zmm31"
#define VORN_CLOBBER_Y                                                                                       \
  "ymm0", "ymm1", "ymm2", "ymm3", "ymm4", "ymm5", "ymm6", "ymm7", "ymm8", "ymm9", "ymm10", "ymm11", "ymm14", \
      "ymm15"

#define Z_INIT(n) "vmovapd %%zmm31, %%zmm" #n "\n\t"
#define Z_INIT_FROM0(n) "vmovapd %%zmm0, %%zmm" #n "\n\t"
#define Z_MUL(n) "vmulpd %%zmm31, %%zmm" #n ", %%zmm" #n "\n\t"
#define Z_ADD(n) "vaddpd %%zmm30, %%zmm" #n ", %%zmm" #n "\n\t"
#define Z_MUL_ADD(n) Z_MUL(n) Z_ADD(n)
#define Z_FMA(n) "vfmadd132pd %%zmm31, %%zmm30, %%zmm" #n "\n\t"
#define Y_INIT(n) "vmovapd %%ymm15, %%ymm" #n "\n\t"
#define Y_MUL(n) "vmulpd %%ymm15, %%ymm" #n ", %%ymm" #n "\n\t"
#define Y_ADD(n) "vaddpd %%ymm14, %%ymm" #n ", %%ymm" #n "\n\t"
#define Y_MUL_ADD(n) Y_MUL(n) Y_ADD(n)
#define Y_FMA(n) "vfmadd132pd %%ymm15, %%ymm14, %%ymm" #n "\n\t"

const double kOne = 1.0;
const double kZero = 0.0;

#define VORN_ZLOOP(NAME, BODY)                                                     \
  __attribute__((target("avx512f"))) double NAME(long steps) {                     \
    __asm__ volatile(                                                              \
        "vbroadcastsd %[one], %%zmm31\n\t"                                         \
        "vbroadcastsd %[zero], %%zmm30\n\t" VORN_CHAINS24(Z_INIT) "1:\n\t" BODY    \
                                                                  "dec %[n]\n\t"   \
                                                                  "jnz 1b\n\t"     \
                                                                  "vzeroupper\n\t" \
        : [n] "+r"(steps)                                                          \
        : [one] "m"(kOne), [zero] "m"(kZero)                                       \
        : VORN_CLOBBER_Z, "cc");                                                   \
    return 0.0;                                                                    \
  }
#define VORN_YLOOP(NAME, BODY)                                                     \
  __attribute__((target("avx2"))) double NAME(long steps) {                        \
    __asm__ volatile(                                                              \
        "vbroadcastsd %[one], %%ymm15\n\t"                                         \
        "vbroadcastsd %[zero], %%ymm14\n\t" VORN_CHAINS12(Y_INIT) "1:\n\t" BODY    \
                                                                  "dec %[n]\n\t"   \
                                                                  "jnz 1b\n\t"     \
                                                                  "vzeroupper\n\t" \
        : [n] "+r"(steps)                                                          \
        : [one] "m"(kOne), [zero] "m"(kZero)                                       \
        : VORN_CLOBBER_Y, "cc");                                                   \
    return 0.0;                                                                    \
  }

VORN_ZLOOP(zMul, VORN_CHAINS24(Z_MUL))
VORN_ZLOOP(zAdd, VORN_CHAINS24(Z_ADD))
VORN_ZLOOP(zMulOrAdd, Z_MUL(0) Z_ADD(1) Z_MUL(2) Z_ADD(3) Z_MUL(4) Z_ADD(5) Z_MUL(6) Z_ADD(7) Z_MUL(8)
                          Z_ADD(9) Z_MUL(10) Z_ADD(11) Z_MUL(12) Z_ADD(13) Z_MUL(14) Z_ADD(15) Z_MUL(16)
                              Z_ADD(17) Z_MUL(18) Z_ADD(19) Z_MUL(20) Z_ADD(21) Z_MUL(22) Z_ADD(23))
VORN_ZLOOP(zMulThenAdd, VORN_CHAINS24(Z_MUL_ADD))
VORN_ZLOOP(zFused, VORN_CHAINS24(Z_FMA))
VORN_YLOOP(yMul, VORN_CHAINS12(Y_MUL))
VORN_YLOOP(yAdd, VORN_CHAINS12(Y_ADD))
VORN_YLOOP(yMulOrAdd, Y_MUL(0) Y_ADD(1) Y_MUL(2) Y_ADD(3) Y_MUL(4) Y_ADD(5) Y_MUL(6) Y_ADD(7) Y_MUL(8)
                          Y_ADD(9) Y_MUL(10) Y_ADD(11))
VORN_YLOOP(yMulThenAdd, VORN_CHAINS12(Y_MUL_ADD))
VORN_YLOOP(yFused, VORN_CHAINS12(Y_FMA))

// The step of the library's 24 x 8 product tile, with nothing else in the loop: 3 loads of
// packed A (24 doubles), then for each of the 8 columns a broadcast of B(k, j), 3 multiplies
// and 3 adds into that column's 3 chains (never fused), then the loop control. A (12 KiB)
// and B (8 columns of 64 doubles, 4 KiB) stay in L1, so this is the rate any tile of that
// shape can reach on this core at the documented operation order. A is 1.0, B 0.0, the
// chains stay 1.0.
#define Z_TILE_COLUMN(j, c0, c1, c2)        \
  "vbroadcastsd " #j                        \
  "*512(%[b],%[k],8), %%zmm27\n\t"          \
  "vmulpd %%zmm27, %%zmm24, %%zmm28\n\t"    \
  "vaddpd %%zmm28, %%zmm" #c0 ", %%zmm" #c0 \
  "\n\t"                                    \
  "vmulpd %%zmm27, %%zmm25, %%zmm29\n\t"    \
  "vaddpd %%zmm29, %%zmm" #c1 ", %%zmm" #c1 \
  "\n\t"                                    \
  "vmulpd %%zmm27, %%zmm26, %%zmm27\n\t"    \
  "vaddpd %%zmm27, %%zmm" #c2 ", %%zmm" #c2 "\n\t"
alignas(64) double gTileA[64 * 24];
alignas(64) double gTileB[8 * 64];

// steps is a multiple of 64: the loop walks the 64 steps of A and B, then starts again.
__attribute__((target("avx512f"))) double zTileStep(long steps) {
  for (int t = 0; t < 64 * 24; t++) gTileA[t] = 1.0;
  for (int t = 0; t < 8 * 64; t++) gTileB[t] = 0.0;
  const double* a = gTileA;
  const double* b = gTileB;
  long rounds = steps / 64;
  long k = 0;
  __asm__ volatile(
      "vbroadcastsd %[one], %%zmm0\n\t" VORN_CHAINS24(Z_INIT_FROM0)
      "2:\n\t"
      "mov %[a0], %%rax\n\t"
      "xor %[k], %[k]\n\t"
      ".p2align 6\n\t"
      "1:\n\t"
      "vmovapd (%%rax), %%zmm24\n\t"
      "vmovapd 64(%%rax), %%zmm25\n\t"
      "vmovapd 128(%%rax), %%zmm26\n\t"
      Z_TILE_COLUMN(0, 0, 1, 2) Z_TILE_COLUMN(1, 3, 4, 5) Z_TILE_COLUMN(2, 6, 7, 8) Z_TILE_COLUMN(3, 9, 10, 11)
      Z_TILE_COLUMN(4, 12, 13, 14) Z_TILE_COLUMN(5, 15, 16, 17) Z_TILE_COLUMN(6, 18, 19, 20)
      Z_TILE_COLUMN(7, 21, 22, 23)
      "add $192, %%rax\n\t"
      "inc %[k]\n\t"
      "cmp $64, %[k]\n\t"
      "jne 1b\n\t"
      "dec %[n]\n\t"
      "jnz 2b\n\t"
      "vzeroupper\n\t"
      : [n] "+r"(rounds), [k] "+&r"(k)
      : [a0] "r"(a), [b] "r"(b), [one] "m"(kOne)
      : VORN_CLOBBER_Z, "zmm24", "zmm25", "zmm26", "zmm27", "zmm28", "zmm29", "rax", "cc", "memory");
  return 0.0;
}

// One dependent chain of register-to-register integer adds: one add per clock cycle on
// x86 cores, so adds/ns is the clock in GHz while this thread runs. (An add of a small
// constant is not used: some cores fold chains of those before they execute.)
double clockChain(long steps) {
  long x = 0;
  long one = 1;
  __asm__ volatile(
      "1:\n\t"
      ".rept 100\n\t"
      "add %[one], %[x]\n\t"
      ".endr\n\t"
      "dec %[n]\n\t"
      "jnz 1b\n\t"
      : [x] "+r"(x), [n] "+r"(steps)
      : [one] "r"(one)
      : "cc");
  return static_cast<double>(x);
}

double gSink = 0.0;

// Best rate over `reps` runs of fn(steps); `perStep` is the number of units one step does.
template <typename F>
double bestRate(F fn, long steps, double perStep, int reps) {
  double best = 0.0;
  for (int r = 0; r < reps; r++) {
    const double t0 = now();
    gSink += fn(steps);
    const double dt = now() - t0;
    const double rate = perStep * static_cast<double>(steps) / dt / 1e9;
    if (rate > best) best = rate;
  }
  return best;
}

// Reads n doubles again and again (8 independent sums, so the adds never limit it).
__attribute__((target("avx512f"))) double readRepeatedly(const double* p, long n, int rounds) {
  typedef double V __attribute__((vector_size(64)));
  V s[8] = {};
  for (int r = 0; r < rounds; r++)
    for (long i = 0; i + 64 <= n; i += 64)
      for (int h = 0; h < 8; h++) {
        V v;
        memcpy(&v, p + i + 8 * h, sizeof v);
        s[h] += v;
      }
  V t = s[0];
  for (int h = 1; h < 8; h++) t += s[h];
  return t[0];
}

// One pass of the elimination's update over an n x n column-major matrix: every column
// but the first loses c times the first (n * (n - 1) multiply-add pairs).
__attribute__((target("avx512f"))) double updateColumns(double* a, int n, int rounds) {
  typedef double V __attribute__((vector_size(64)));
  for (int r = 0; r < rounds; r++)
    for (int l = 1; l < n; l++) {
      double* x = a + static_cast<long>(l) * n;
      const V c = x[0] * 1e-300 - V{};  // tiny, so the values stay put
      int i = 0;
      for (; i + 8 <= n; i += 8) {
        V v, m;
        memcpy(&v, x + i, sizeof v);
        memcpy(&m, a + i, sizeof m);
        v = v - c * m;
        memcpy(x + i, &v, sizeof v);
      }
      for (; i < n; i++) x[i] = x[i] - c[0] * a[i];
    }
  return a[n];
}

void printRate(const char* what, double rate, const char* unit) {
  printf("%-44s %9.2f %s\n", what, rate, unit);
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && strcmp(argv[1], "--quick") == 0;
  const int reps = quick ? 3 : 15;
  const long steps = quick ? 2000000 : 10000000;
  __builtin_cpu_init();
  const bool has512 = __builtin_cpu_supports("avx512f");
  const bool has256 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");

  printf("Single-thread rates (best of %d runs)\n", reps);
  const double ghz = bestRate(clockChain, steps / 10, 100.0, reps);
  printRate("clock (dependent integer adds)", ghz, "GHz");
  struct Row {
    const char* what;
    double (*fn)(long);
    double doubles;  // per step
    const char* unit;
  };
  const Row z[] = {{"AVX-512 mul alone", zMul, 8.0 * 24, "multiplies/ns"},
                   {"AVX-512 add alone", zAdd, 8.0 * 24, "adds/ns"},
                   {"AVX-512 mul | add, independent", zMulOrAdd, 8.0 * 24, "multiplies and adds/ns"},
                   {"AVX-512 mul then add (never fused)", zMulThenAdd, 8.0 * 24, "multiply-add pairs/ns"},
                   {"AVX-512 fused multiply-add", zFused, 8.0 * 24, "multiply-add pairs/ns"},
                   {"AVX-512 24 x 8 tile step (never fused)", zTileStep, 8.0 * 24, "multiply-add pairs/ns"}};
  const Row y[] = {{"AVX2 mul alone", yMul, 4.0 * 12, "multiplies/ns"},
                   {"AVX2 add alone", yAdd, 4.0 * 12, "adds/ns"},
                   {"AVX2 mul | add, independent", yMulOrAdd, 4.0 * 12, "multiplies and adds/ns"},
                   {"AVX2 mul then add (never fused)", yMulThenAdd, 4.0 * 12, "multiply-add pairs/ns"},
                   {"AVX2 fused multiply-add", yFused, 4.0 * 12, "multiply-add pairs/ns"}};
  if (has512)
    for (const Row& r : z) {
      const double rate = bestRate(r.fn, steps, r.doubles, reps);
      printf("%-44s %9.2f %-24s (%.2f vector instructions per cycle)\n", r.what, rate, r.unit,
             rate / 8.0 * (strstr(r.what, "then") || strstr(r.what, "tile") ? 2.0 : 1.0) / ghz);
    }
  if (has256)
    for (const Row& r : y) {
      const double rate = bestRate(r.fn, steps, r.doubles, reps);
      printf("%-44s %9.2f %-24s (%.2f vector instructions per cycle)\n", r.what, rate, r.unit,
             rate / 4.0 * (strstr(r.what, "then") ? 2.0 : 1.0) / ghz);
    }

  if (has512) {
    const int n = 300;
    double* a = static_cast<double*>(aligned_alloc(64, sizeof(double) * n * n));
    for (int t = 0; t < n * n; t++) a[t] = 1.0 + 1e-3 * (t % 1000);
    const int rounds = quick ? 20 : 100;
    const double pairs = static_cast<double>(n) * (n - 1) * rounds;
    const double r = bestRate([&](long) { return updateColumns(a, n, rounds); }, 1, pairs, reps);
    printf("%-44s %9.2f %-24s (%.1f bytes/ns read and written)\n",
           "update 300 x 300 in place (L2), x -= c * y", r, "multiply-add pairs/ns", r * 16.0);
    free(a);
  }

  // Memory: 256 KiB read over and over (stays in L2, not in L1), 8 MiB (beyond L2, in L3),
  // then 64 MiB buffers.
  if (has512) {
    struct Span {
      const char* what;
      long doubles;
      int rounds;
    };
    const Span spans[] = {{"read 256 KiB again and again (L2)", 32768, quick ? 200 : 1000},
                          {"read 8 MiB again and again (beyond L2)", 1048576, quick ? 6 : 30}};
    for (const Span& span : spans) {
      double* p = static_cast<double*>(aligned_alloc(64, span.doubles * sizeof(double)));
      if (p == nullptr) continue;
      for (long i = 0; i < span.doubles; i++) p[i] = 1.0;
      const double r = bestRate([&](long) { return readRepeatedly(p, span.doubles, span.rounds); }, 1,
                                static_cast<double>(span.doubles) * 8.0 * span.rounds, reps);
      printRate(span.what, r, "bytes/ns");
      free(p);
    }
  }
  const size_t big = size_t{64} << 20;
  char* src = static_cast<char*>(malloc(big));
  char* dst = static_cast<char*>(malloc(big));
  if (src && dst) {
    memset(src, 1, big);
    memset(dst, 2, big);
    const int bigReps = quick ? 2 : 5;
    double best = 0;
    for (int r = 0; r < bigReps; r++) {
      const double t0 = now();
      memcpy(dst, src, big);
      const double rate = static_cast<double>(big) / (now() - t0) / 1e9;
      if (rate > best) best = rate;
    }
    printRate("memcpy 64 MiB into an existing buffer", best, "bytes/ns");
    for (int pass = 0; pass < 2; pass++) {
      best = 0;
      for (int r = 0; r < bigReps; r++) {
        const double t0 = now();
        void* fresh = mmap(nullptr, big, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (fresh == MAP_FAILED) break;
        if (pass == 1) madvise(fresh, big, MADV_HUGEPAGE);
        memcpy(fresh, src, big);
        const double rate = static_cast<double>(big) / (now() - t0) / 1e9;
        munmap(fresh, big);
        if (rate > best) best = rate;
      }
      printRate(pass == 0 ? "memcpy 64 MiB into fresh pages (4 KiB)" : "memcpy 64 MiB into fresh huge pages",
                best, "bytes/ns");
    }
  }
  free(src);
  free(dst);
  if (gSink == 12345.678) printf("\n");
  return 0;
}
