// Every variant of the heavy operations gives the reference variant's results: each table
// runs under "reference" and under the variant on the same inputs, over the shapes around
// the variants' tile and vector widths, the singular and NaN cases, and destinations that
// are operands. Results must have the same bits, except that two NaNs are alike whatever
// their payloads. A variant this build or processor lacks is skipped, saying so.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "matrx_test_util.h"
#include "same_bits.h"
#include "vornvecmat.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string shapeText(const Matrx& M) {
  return std::to_string(M.getYsize()) + "x" + std::to_string(M.getXsize());
}

struct Pair {
  const char* name;
  Matrx A, B;
};

class Variant : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    previous_ = Matrx::kernels();
    if (!Matrx::useKernels(GetParam()))
      GTEST_SKIP() << "this build or processor has no " << GetParam() << " kernels";
    ASSERT_STREQ(Matrx::kernels(), GetParam());
  }
  void TearDown() override { Matrx::useKernels(previous_.c_str()); }

  // Runs f under "reference", then goes back to the variant under test.
  template <typename F>
  void underReference(F f) {
    ASSERT_TRUE(Matrx::useKernels("reference"));
    f();
    ASSERT_TRUE(Matrx::useKernels(GetParam()));
  }

  // gaussJordan(A, B) and A.invert() of every case give the reference's result and state.
  void expectEliminationsAsReference(const std::vector<Pair>& cases) {
    for (const Pair& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " " << shapeText(c.A) << ", B " << shapeText(c.B));
      Matrx refA = c.A, refB = c.B, refI = c.A;
      bool refOk = false, refInverted = false;
      underReference([&] {
        refOk = Matrx::gaussJordan(refA, refB);
        refInverted = refI.invert();
      });
      Matrx A = c.A, B = c.B, I = c.A;
      EXPECT_EQ(Matrx::gaussJordan(A, B), refOk);
      EXPECT_TRUE(sameResult(A, refA));
      EXPECT_TRUE(sameResult(B, refB));
      EXPECT_EQ(I.invert(), refInverted);
      EXPECT_TRUE(sameResult(I, refI)) << "invert";
    }
  }

  // op(dst, A, B) of the pair under this variant, into a separate destination and into
  // each operand, gives what it gives under "reference".
  template <typename Op>
  void expectAsReference(const Pair& c, Op op) {
    Matrx expect;
    underReference([&] { op(expect, c.A, c.B); });
    Matrx R;
    op(R, c.A, c.B);
    EXPECT_TRUE(sameResult(R, expect));
    Matrx x = c.A;
    op(x, x, c.B);
    EXPECT_TRUE(sameResult(x, expect)) << "destination = A";
    Matrx y = c.B;
    op(y, c.A, y);
    EXPECT_TRUE(sameResult(y, expect)) << "destination = B";
  }

  std::string previous_;
};

// Signed zeros every few elements, an infinity of each sign and a NaN: the special values
// must travel through every path as through the plain loops.
Matrx withSpecialValues(Matrx M, int seed) {
  const long long count = static_cast<long long>(M.getXsize()) * M.getYsize();
  for (long long t = seed % 5; t < count; t += 7) M.a[t] = -0.0;
  for (long long t = seed % 3; t < count; t += 11) M.a[t] = 0.0;
  if (count > 2) M.a[count / 2] = seed % 2 ? kInf : -kInf;
  if (count > 3) M.a[count / 3 + 1] = kNaN;
  return M;
}

TEST_P(Variant, AddSubAndScale) {
  std::vector<Pair> cases;
  for (int n : {1, 3, 4, 5, 17, 203}) cases.push_back({"random", randomMatrix(n, 3), randomMatrix(n, 3)});
  cases.push_back({"special values", withSpecialValues(randomMatrix(33, 5), 1),
                   withSpecialValues(randomMatrix(33, 5), 2)});
  for (const Pair& c : cases)
    for (bool subtract : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << " " << shapeText(c.A) << (subtract ? ", sub" : ", add"));
      Matrx expect = c.A, scaled = c.A;
      underReference([&] {
        subtract ? expect.sub(c.A, c.B) : expect.add(c.A, c.B);
        scaled.scale(-0.75);
      });
      Matrx sum = c.A;
      subtract ? sum.sub(c.A, c.B) : sum.add(c.A, c.B);
      EXPECT_TRUE(sameResult(sum, expect));
      Matrx x = c.A;
      subtract ? x.sub(x, c.B) : x.add(x, c.B);
      EXPECT_TRUE(sameResult(x, expect)) << "destination = A";
      Matrx y = c.B;
      subtract ? y.sub(c.A, y) : y.add(c.A, y);
      EXPECT_TRUE(sameResult(y, expect)) << "destination = B";
      Matrx s = c.A;
      s.scale(-0.75);
      EXPECT_TRUE(sameResult(s, scaled)) << "scale";
    }
}

// Around the register tiles (8 x 3, 8 x 6, 24 x 8) and the narrower ones for a block's last
// rows (written in place when they fill whole vectors: 56, 64 and 68 rows), the row blocks
// (64, 96), the k-blocks (256; up to 1024 as one, longer ranges split into equal blocks:
// 1100 in two, 2049 in three, with special values carried between them) and the switch
// between the small and the blocked product (by the multiply-add count, and by A's 4096
// elements whatever B's column count: 40 x 100 and 65 x 64).
TEST_P(Variant, Mul) {
  const int shapes[][3] = {
      {1, 1, 1},     {2, 3, 2},     {3, 2, 3},     {7, 9, 5},      {8, 8, 6},      {9, 8, 7},
      {16, 1, 16},   {23, 40, 8},   {24, 100, 8},  {25, 47, 9},    {31, 33, 32},   {32, 32, 33},
      {47, 24, 25},  {48, 257, 23}, {49, 255, 17}, {57, 256, 61},  {63, 64, 65},   {64, 64, 64},
      {70, 257, 50}, {97, 31, 33},  {100, 1, 100}, {129, 255, 13}, {130, 513, 67}, {8, 300, 6},
      {1, 200, 300}, {300, 200, 1}, {3, 0, 2},     {40, 100, 90},  {65, 64, 64},   {56, 70, 9},
      {64, 100, 16}, {68, 80, 24},  {97, 60, 30},  {193, 30, 40},  {50, 1100, 9},  {30, 2049, 9}};
  std::vector<Pair> cases;
  for (const auto& s : shapes)
    cases.push_back({"random", randomMatrix(s[0], s[1]), randomMatrix(s[1], s[2])});
  for (int n : {5, 70}) {
    Matrx A = withSpecialValues(randomMatrix(n, n), 1), B = withSpecialValues(randomMatrix(n, n), 2);
    for (int i = 0; i < n; i++) A.put(i, n - 1, -0.0), B.put(n - 1, i, 0.0);  // a sum of signed zeros
    cases.push_back({"special values", A, B});
  }
  cases.push_back({"special values", withSpecialValues(randomMatrix(40, 1100), 3),
                   withSpecialValues(randomMatrix(1100, 10), 4)});
  for (const Pair& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << shapeText(c.A) << " times " << shapeText(c.B));
    expectAsReference(c, [](Matrx& dst, const Matrx& A, const Matrx& B) { dst.mul(A, B); });
  }
}

// Large products running on several threads at once each give their own result: the
// blocked product's packed block of A belongs to one thread.
TEST(MulOnThreads, ConcurrentBlockedProductsKeepTheirResults) {
  const int kThreads = 4;
  const Matrx B = randomMatrix(150, 120);
  std::vector<Matrx> A, expect(kThreads);
  for (int t = 0; t < kThreads; t++) {
    A.push_back(randomMatrix(200, 150));
    expect[t].mul(A[t], B);
  }
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&, t] {
      Matrx C;
      for (int r = 0; r < 20; r++) {
        C.mul(A[t], B);
        if (!sameResult(C, expect[t])) wrong[t]++;
      }
    });
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; t++) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

// Around the vector widths and row blocks, both operand roles (the one with the shorter
// columns is broadcast), columns longer than the masked path takes, and special values in
// either operand.
TEST_P(Variant, Conv) {
  const int shapes[][4] = {{1, 1, 1, 1},     {1, 7, 3, 1},     {5, 5, 5, 5},      {40, 9, 5, 5},
                           {5, 3, 40, 2},    {36, 4, 1, 3},    {3, 2, 37, 4},     {35, 6, 4, 4},
                           {64, 3, 64, 2},   {70, 5, 9, 3},    {9, 4, 70, 3},     {100, 2, 31, 2},
                           {31, 2, 100, 3},  {2, 40, 3, 30},   {33, 33, 32, 32},  {64, 2, 65, 2},
                           {130, 2, 129, 3}, {17, 17, 17, 17}, {2100, 1, 2050, 1}};
  std::vector<Pair> cases;
  for (const auto& s : shapes)
    cases.push_back({"random", randomMatrix(s[0], s[1]), randomMatrix(s[2], s[3])});
  const Matrx tall = withSpecialValues(randomMatrix(45, 6), 1),
              shortOne = withSpecialValues(randomMatrix(7, 3), 2);
  cases.push_back({"special values in both", tall, shortOne});
  cases.push_back({"special values in both, swapped", shortOne, tall});
  cases.push_back({"special values in the tall operand", tall, randomMatrix(7, 3)});
  cases.push_back({"special values in the short operand", randomMatrix(45, 6), shortOne});
  Matrx zeros = randomMatrix(40, 5), zerosToo = randomMatrix(9, 4);
  for (long long t = 0; t < 40 * 5; t++) zeros.a[t] = (t % 3 == 0) ? -0.0 : (t % 7 == 0 ? 1.0 : 0.0);
  for (long long t = 0; t < 9 * 4; t++) zerosToo.a[t] = (t % 2 == 0) ? -0.0 : (t % 5 == 0 ? -1.0 : 0.0);
  cases.push_back({"signed zeros", zeros, zerosToo});
  cases.push_back({"signed zeros, swapped", zerosToo, zeros});
  for (const Pair& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << shapeText(c.A) << " by " << shapeText(c.B));
    expectAsReference(c, [](Matrx& dst, const Matrx& A, const Matrx& B) { dst.conv(A, B); });
  }
}

// Around the vector widths (2, 4, 8), with pivot ties among small integers, larger sizes,
// and singular matrices, which are left part-way through in the same state.
TEST_P(Variant, GaussJordanAndInvert) {
  std::vector<Pair> cases;
  for (int n : {1, 2, 3, 4, 5, 7, 8, 9, 13, 15, 16, 17, 31, 33, 64, 101}) {
    cases.push_back({"random", randomMatrix(n, n), randomMatrix(n, n % 3 + 1)});
    cases.push_back({"small integers", randomIntegers(n, 3), randomMatrix(n, n % 3 + 1)});
  }
  const Matrx b2 = fromRows(2, 1, {1, 2});
  cases.push_back({"zero", fromRows(2, 2, {0, 0, 0, 0}), b2});
  cases.push_back({"rank one", fromRows(3, 3, {1, 2, 3, 2, 4, 6, 3, 6, 9}), fromRows(3, 1, {1, 2, 3})});
  cases.push_back({"all NaN", fromRows(2, 2, {kNaN, kNaN, kNaN, kNaN}), b2});
  cases.push_back({"NaN remainder", fromRows(2, 2, {1, kNaN, kNaN, kNaN}), b2});
  cases.push_back({"NaN pivot left", fromRows(2, 2, {1, 0, 0, kNaN}), b2});
  cases.push_back({"1x1 NaN", fromRows(1, 1, {kNaN}), fromRows(1, 1, {1})});
  cases.push_back({"1x1 zero", fromRows(1, 1, {0}), fromRows(1, 1, {1})});
  cases.push_back({"infinity", fromRows(2, 2, {kInf, 1, 2, 3}), b2});
  Matrx big = randomIntegers(20, 2);
  for (int j = 0; j < 20; j++) big.put(7, j, big.get(3, j));  // two equal rows
  cases.push_back({"two equal rows", big, randomMatrix(20, 2)});
  expectEliminationsAsReference(cases);
}

// From 48 x 48 on, the pivoted columns and B take their updates in blocks of 16 passes,
// and from 96 x 96 on the pivoted rows too, in a private row order: sizes on both sides of
// each switch and of whole blocks, right-hand sides from none to more columns than rows,
// and matrices that stop part-way (at the first pass, in a block, at the last pass), whose
// state on the false return must be the reference's too. The waiting columns go in groups
// of up to four, so 103 leaves three over at each block's end, and seven rows past the last
// whole vector.
TEST_P(Variant, GaussJordanAndInvertInBlocks) {
  std::vector<Pair> cases;
  for (int n : {47, 48, 49, 64, 65, 95, 96, 97, 103, 130}) {
    cases.push_back({"random", randomMatrix(n, n), randomMatrix(n, n % 3 + 1)});
    cases.push_back({"small integers", randomIntegers(n, 2), randomMatrix(n, 2)});
  }
  for (int n : {50, 100}) {
    cases.push_back({"no right-hand side", randomMatrix(n, n), zeroMatrix(n, 0)});
    cases.push_back({"more right-hand sides than rows", randomMatrix(n, n), randomMatrix(n, n + 21)});
  }
  for (int n : {64, 112}) {
    Matrx zeroRow = randomMatrix(n, n);  // no pivot left in the last pass
    for (int j = 0; j < n; j++) zeroRow.put(21, j, 0.0);
    cases.push_back({"zero row", zeroRow, randomMatrix(n, 2)});
    Matrx nanRows = randomIntegers(n, 3);  // after 40 passes only NaN is left
    for (int i = 40; i < n; i++)
      for (int j = 0; j < n; j++) nanRows.put(i, j, kNaN);
    cases.push_back({"NaN rows", nanRows, randomMatrix(n, 3)});
    Matrx firstZero = zeroMatrix(n, n);  // the first pivot is a zero in another row: exchanged, then singular
    firstZero.put(n - 1, n - 1, kNaN);
    cases.push_back({"zero pivot in the first pass", firstZero, randomMatrix(n, 1)});
    Matrx near = randomMatrix(n, n);
    for (int j = 0; j < n; j++) near.put(30, j, near.get(9, j) * (1.0 + 1e-15));
    cases.push_back({"near singular", near, randomMatrix(n, 2)});
    Matrx inf = randomMatrix(n, n);
    inf.put(17, 40, kInf);
    inf.put(50, 3, -kInf);
    cases.push_back({"infinities", inf, randomMatrix(n, 2)});
    // Signed zeros: the exact zeros of the updates carry signs that must match.
    Matrx zeros = randomIntegers(n, 1);
    Matrx zerosB = randomIntegers(n, 1);
    for (long long t = 0; t < static_cast<long long>(n) * n; t++) {
      if (zeros.a[t] == 0.0 && t % 2 == 0) zeros.a[t] = -0.0;
      if (zerosB.a[t] == 0.0 && t % 3 == 0) zerosB.a[t] = -0.0;
    }
    for (int i = 0; i < n; i++) zeros.put(i, i, i % 2 == 0 ? 4.0 : -4.0);
    cases.push_back({"signed zeros", zeros, zerosB});
  }
  expectEliminationsAsReference(cases);
}

// Both sides of the row-block width (16) and the vector widths, tall and wide, rank
// deficient (also the shapes up to 10 x 10, which take the plain path, and beside them
// 11 x 11 and a side shorter than a vector in the kernels), and input that is not finite;
// the output may also be the input.
TEST_P(Variant, Svd) {
  const int shapes[][2] = {{1, 1},   {1, 5},   {5, 1},   {2, 2},   {3, 3},   {3, 2},   {2, 3},  {4, 4},
                           {5, 5},   {8, 9},   {9, 8},   {10, 10}, {11, 11}, {24, 5},  {5, 24}, {16, 16},
                           {17, 17}, {20, 15}, {15, 20}, {33, 18}, {18, 33}, {40, 40}, {70, 21}};
  std::vector<Matrx> cases;
  for (const auto& s : shapes) cases.push_back(randomMatrix(s[0], s[1], -1000.0, 1000.0));
  Matrx deficient = randomMatrix(12, 9);
  for (int i = 0; i < 12; i++) deficient.put(i, 4, 0.0), deficient.put(i, 7, deficient.get(i, 2));
  cases.push_back(deficient);
  cases.push_back(fromRows(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}));
  cases.push_back(fromRows(2, 2, {0, 1, 0, 0}));
  cases.push_back(fromRows(3, 3, {1, 2, 3, 4, kNaN, 6, 7, 8, 9}));
  cases.push_back(fromRows(2, 3, {1, kInf, 0, 0, 1, 2}));
  cases.push_back(fromRows(1, 2, {1, kNaN}));
  // Graded: decomposed again by Jacobi rotations (the plain path, and the kernels' above 10).
  cases.push_back(tinyBesideTwo(2, 3, 1e-300));
  cases.push_back(tinyBesideTwo(11, 12, 1e-308));
  cases.push_back(tinyBesideTwo(16, 12, 1e-308));
  for (const Matrx& A : cases) {
    SCOPED_TRACE(shapeText(A));
    Matrx rU, rW, rV;
    bool refOk = false;
    underReference([&] { refOk = A.svd(rU, rW, rV); });
    Matrx U, W, V;
    EXPECT_EQ(A.svd(U, W, V), refOk);
    EXPECT_TRUE(sameResult(U, rU));
    EXPECT_TRUE(sameResult(W, rW));
    EXPECT_TRUE(sameResult(V, rV));
    // W and V still hold the call above: storage of the right shape is reused, not read.
    Matrx X = A;
    EXPECT_EQ(X.svd(X, W, V), refOk);
    EXPECT_TRUE(sameResult(X, rU)) << "U = the input";
    EXPECT_TRUE(sameResult(W, rW)) << "U = the input";
    EXPECT_TRUE(sameResult(V, rV)) << "U = the input";
    EXPECT_EQ(A.svd(U, W, V), refOk);
    EXPECT_TRUE(sameResult(U, rU) && sameResult(W, rW) && sameResult(V, rV)) << "into filled U, W, V";
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, Variant, testing::Values("baseline", "avx2", "avx512"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

TEST(Kernels, NamesAndTheDefaultVariant) {
  const std::string before = Matrx::kernels();
  EXPECT_FALSE(Matrx::useKernels("sse9"));
  EXPECT_FALSE(Matrx::useKernels(nullptr));
  EXPECT_EQ(before, Matrx::kernels()) << "an unknown name changes nothing";
  EXPECT_TRUE(Matrx::useKernels("reference"));
  EXPECT_STREQ(Matrx::kernels(), "reference");
#if defined(VORN_NO_SIMD)
  EXPECT_EQ(before, "reference") << "the plain algorithms are the only variant";
  EXPECT_FALSE(Matrx::useKernels("baseline"));
#else
  EXPECT_NE(before, "reference") << "the reference is a variant to ask for, not the default";
  EXPECT_TRUE(Matrx::useKernels("baseline"));
#endif
  EXPECT_TRUE(Matrx::useKernels(before.c_str()));
}

// VORN_KERNELS caps the first choice of every part: the widest of the part's own variants up
// to the named one that runs here; an unknown name or none leaves the widest. The aliases
// name the same variants, and an explicit choice takes only what the part has.
TEST(Kernels, TheEnvironmentCapsTheFirstChoice) {
  using namespace vornkernels;
  const unsigned all = 0xf;
  const int widest = variantUpTo(all, kAvx512);
  struct Row {
    const char* env;  // null: unset
    unsigned has;     // the part's variants
    int want;         // -1: the widest that runs
  };
  const Row rows[] = {
      {nullptr, all, -1},
      {"avx512", all, -1},
      {"bogus", all, -1},
      {"reference", all, 0},
      {"plain", all, 0},
      {"baseline", all, variantUpTo(all, kBaseline)},
      {"vector", all, variantUpTo(all, kBaseline)},
      {"avx2", all, variantUpTo(all, kAvx2)},
      {"avx2", 1u | 1u << kAvx512, 0},
      {"avx512", 1u | 1u << kBaseline, variantUpTo(3u, 1)},
  };
  const char* saved = getenv("VORN_KERNELS");
  const std::string restore = saved ? saved : "";
  for (const Row& r : rows) {
    if (r.env)
      setenv("VORN_KERNELS", r.env, 1);
    else
      unsetenv("VORN_KERNELS");
    const int want = r.want < 0 ? variantUpTo(r.has, kAvx512) : r.want;
    EXPECT_EQ(firstVariant(r.has), want) << (r.env ? r.env : "(unset)") << ", variants " << r.has;
  }
  if (saved)
    setenv("VORN_KERNELS", restore.c_str(), 1);
  else
    unsetenv("VORN_KERNELS");
#if defined(VORN_NO_SIMD)
  EXPECT_EQ(widest, kReference);
#else
  EXPECT_GE(widest, kBaseline);
#endif
  EXPECT_EQ(pickVariant("plain", all), kReference);
  EXPECT_EQ(pickVariant("avx2", 1u), -1) << "a variant the part lacks";
  EXPECT_EQ(pickVariant(nullptr, all), -1);
  EXPECT_EQ(variantByName(variantName(widest)), widest);
  EXPECT_EQ(variantName(kVariantCount), nullptr);
}

}  // namespace
