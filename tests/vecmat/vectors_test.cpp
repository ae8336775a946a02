// Vec2, Vec3 and Vec4: printing, normalize, dot and cross products, sums and isZero.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "capture.h"
#include "fixed_support.h"

namespace {

// The expected strings pin separators that differ by type and by title: the untitled Vec4 has a
// space after its first tab and commas after its first two numbers only, while the titled one has
// neither.
TEST(Vectors, PrintFormsAreExact) {
  const Vec2 v2 = vec<Vec2>({1, 2});
  const Vec3 v3 = vec<Vec3>({1, -2.5, 3});
  const Vec4 v4 = vec<Vec4>({1, 2, 3, 4});
  // Each row holds a callable because the titled and untitled forms are different calls;
  // captureStdout then runs them alike.
  struct Row {
    const char* name;
    std::function<void()> print;
    const char* expected;
  } rows[] = {
      {"Vec2 untitled", [&] { v2.print(); }, "\n--VEC2:--\t1.000000\t2.000000\n"},
      {"Vec2 titled", [&] { v2.print("uv"); }, "\nuv: 1.000000\t2.000000\n"},
      {"Vec3 untitled", [&] { v3.print(); }, "\nvec3:\t1.000000\t-2.500000\t3.000000\n"},
      {"Vec3 titled", [&] { v3.print("p"); }, "\np: 1.000000\t-2.500000\t3.000000\n"},
      {"Vec4 untitled", [&] { v4.print(); }, "\nvec4:\t 1.000000,\t2.000000,\t3.000000\t4.000000\n"},
      {"Vec4 titled", [&] { v4.print("q"); }, "\nq:\t1.000000\t2.000000\t3.000000\t4.000000\n"},
  };
  for (const Row& r : rows) EXPECT_EQ(captureStdout(r.print), r.expected) << r.name;
}

TEST(Vectors, NormalizeMultipliesByTheReciprocalLength) {
  Vec2 n;
  // The return value is the length before normalizing, here sqrt(9 + 16) = 5.
  EXPECT_EQ(n.normalize(vec<Vec2>({3, 4})), 5.0);
  EXPECT_EQ(n.row[0], 0.6000000000000001);  // 3 * (1 / 5), not 3 / 5
  EXPECT_EQ(n.row[1], 0.8);

  Vec3 n3;
  EXPECT_EQ(n3.normalize(vec<Vec3>({2, -3, 6})), 7.0);
  // The expected vector is built with the same rounded reciprocal, since f * 6 and 6.0 / 7.0 need
  // not agree in the last bit.
  const double f = 1.0 / 7.0;
  EXPECT_TRUE(sameBits(n3, vec<Vec3>({f * 2, f * -3, f * 6})));

  Vec4 n4;
  // Vec4's normalize writes to stdout, so the call runs inside the capture and its return value is
  // checked there too.
  std::string out = captureStdout([&] { EXPECT_EQ(n4.normalize(vec<Vec4>({1, 1, 1, 1})), 2.0); });
  EXPECT_EQ(out, "Vec4:doublenorm");  // w counts in the length; no newline
  EXPECT_TRUE(sameBits(n4, vec<Vec4>({0.5, 0.5, 0.5, 0.5})));
}

TEST(Vectors, NormalizeOfAUnitVectorCopiesItAndVec4StaysQuiet) {
  // Starting from garbage shows that the unit-length path really writes the destination and does
  // not merely return 1.
  Vec2 n2 = garbage<Vec2>();
  EXPECT_EQ(n2.normalize(vec<Vec2>({0.6, 0.8})), 1.0);  // 0.36 + 0.64 is exactly 1.0
  EXPECT_TRUE(sameBits(n2, vec<Vec2>({0.6, 0.8})));
  Vec3 n3 = garbage<Vec3>();
  // The -0.0 component would become indistinguishable from 0.0 under ==, which is why the copy is
  // compared by bits.
  EXPECT_EQ(n3.normalize(vec<Vec3>({-0.0, 1, 0})), 1.0);
  EXPECT_TRUE(sameBits(n3, vec<Vec3>({-0.0, 1, 0})));
  Vec4 n4 = garbage<Vec4>();
  // The squares 1/9 + 4/9 + 4/9 have to come out as exactly 1.0 in doubles for the quiet path to
  // be taken.
  const Vec4 axis = vec<Vec4>({1.0 / 3, 2.0 / 3, 2.0 / 3, 0});
  EXPECT_EQ(captureStdout([&] { EXPECT_EQ(n4.normalize(axis), 1.0); }), "");
  EXPECT_TRUE(sameBits(n4, axis));
}

// A zero length has no reciprocal, so the destination must keep its former contents. Vec4 still
// prints its text in this case, unlike for a unit vector.
TEST(Vectors, NormalizeOfZeroReturnsZeroAndLeavesTheDestination) {
  Vec2 n2 = garbage<Vec2>();
  EXPECT_EQ(n2.normalize(Vec2()), 0.0);
  EXPECT_TRUE(sameBits(n2, garbage<Vec2>()));
  Vec3 n3 = garbage<Vec3>();
  EXPECT_EQ(n3.normalize(vec<Vec3>({0, -0.0, 0})), 0.0);
  EXPECT_TRUE(sameBits(n3, garbage<Vec3>()));
  Vec4 n4 = garbage<Vec4>();
  EXPECT_EQ(captureStdout([&] { EXPECT_EQ(n4.normalize(Vec4()), 0.0); }), "Vec4:doublenorm");
  EXPECT_TRUE(sameBits(n4, garbage<Vec4>()));
}

TEST(Vectors, DotSumsInAscendingOrderAndIgnoresTheCallee) {
  const Vec3 callee = garbage<Vec3>();
  // Both operands are arguments, so a garbage callee and a zero one must give the same 4 - 10 + 18
  // = 12.
  EXPECT_EQ(callee.dot(vec<Vec3>({1, 2, 3}), vec<Vec3>({4, -5, 6})), 12.0);
  EXPECT_EQ(Vec3().dot(vec<Vec3>({1, 2, 3}), vec<Vec3>({4, -5, 6})), 12.0);
  EXPECT_TRUE(sameBits(callee, garbage<Vec3>()));
  // (1e16 + 1) rounds back to 1e16, so only the ascending order gives 0.
  EXPECT_EQ(Vec3().dot(vec<Vec3>({1e16, 1, -1e16}), vec<Vec3>({1, 1, 1})), 0.0);
  // The running sum goes 1e16, 1e16, 0, 2, whereas the exact sum is 3. The result also shows that
  // w takes part in the dot product.
  EXPECT_EQ(Vec4().dot(vec<Vec4>({1e16, 1, -1e16, 2}), vec<Vec4>({1, 1, 1, 1})), 2.0);
  EXPECT_EQ(Vec2().dot(vec<Vec2>({3, 4}), vec<Vec2>({-4, 3})), 0.0);
}

TEST(Vectors, CrossProducts) {
  const Vec2 x = vec<Vec2>({1, 0}), y = vec<Vec2>({0, 1});
  EXPECT_EQ(x.cross(y), 1.0);  // y lies counter-clockwise of x
  EXPECT_EQ(y.cross(x), -1.0);
  // The value is 14 - 15 = -1, negative because the second vector lies clockwise of the first.
  EXPECT_EQ(vec<Vec2>({2, 3}).cross(vec<Vec2>({5, 7})), 2.0 * 7 - 3.0 * 5);

  Vec3 c = garbage<Vec3>();
  c.cross(vec<Vec3>({1, 0, 0}), vec<Vec3>({0, 1, 0}));
  EXPECT_TRUE(sameBits(c, vec<Vec3>({0, 0, 1})));
  // Worked out: (2 * 6 - 3 * 5, 3 * 4 - 1 * 6, 1 * 5 - 2 * 4) = (-3, 6, -3).
  c.cross(vec<Vec3>({1, 2, 3}), vec<Vec3>({4, 5, 6}));
  EXPECT_TRUE(sameBits(c, vec<Vec3>({-3, 6, -3})));
}

// Vec4::cross dehomogenises its operands in place, or prints why it does nothing.
TEST(Vectors, Vec4CrossOfHomogeneousPoints) {
  // The two messages differ in more than the number, with "src1." in one and "src2->" in the
  // other, and the comparison is exact.
  const char* src1Zero = "\n!!!Vec4::cross(): src1.row[3]=0.0, so NOP!!!\n";
  const char* src2Zero = "\n!!!Vec4::cross(): src2->row[3]=0.0, so NOP!!!\n";
  struct Row {
    const char* name;
    Vec4 a, b;
    const char* printed;
    Vec4 aAfter, bAfter, result;  // result is the destination afterwards (garbage: untouched)
  } rows[] = {
      {"both dehomogenised", vec<Vec4>({2, 0, 0, 2}), vec<Vec4>({0, 3, 0, 3}), "", vec<Vec4>({1, 0, 0, 1}),
       vec<Vec4>({0, 1, 0, 1}), vec<Vec4>({0, 0, 1, 1})},
      {"w = 1 left alone", vec<Vec4>({1, 2, 3, 1}), vec<Vec4>({4, 5, 6, 1}), "", vec<Vec4>({1, 2, 3, 1}),
       vec<Vec4>({4, 5, 6, 1}), vec<Vec4>({-3, 6, -3, 1})},
      {"src1 w = 0", vec<Vec4>({1, 2, 3, 0}), vec<Vec4>({4, 5, 6, 2}), src1Zero, vec<Vec4>({1, 2, 3, 0}),
       vec<Vec4>({4, 5, 6, 2}), garbage<Vec4>()},
      {"both w = 0: only src1's text", vec<Vec4>({1, 2, 3, 0}), vec<Vec4>({4, 5, 6, 0}), src1Zero,
       vec<Vec4>({1, 2, 3, 0}), vec<Vec4>({4, 5, 6, 0}), garbage<Vec4>()},
      {"src2 w = 0: src1 not dehomogenised", vec<Vec4>({2, 4, 6, 2}), vec<Vec4>({1, 1, 1, -0.0}), src2Zero,
       vec<Vec4>({2, 4, 6, 2}), vec<Vec4>({1, 1, 1, -0.0}), garbage<Vec4>()},
  };
  // The rows are taken by non-const reference because cross may divide its operands by their w.
  // Both w are tested before either operand changes: with src2's w at -0.0, which counts as zero,
  // src1 keeps (2, 4, 6, 2).
  for (Row& r : rows) {
    Vec4 dst = garbage<Vec4>();
    EXPECT_EQ(captureStdout([&] { dst.cross(r.a, r.b); }), r.printed) << r.name;
    EXPECT_TRUE(sameBits(r.a, r.aAfter)) << r.name;
    EXPECT_TRUE(sameBits(r.b, r.bAfter)) << r.name;
    EXPECT_TRUE(sameBits(dst, r.result)) << r.name;
  }

  // One object as both operands is dehomogenised once; the product is (0, 0, 0, 1).
  Vec4 p = vec<Vec4>({2, 4, 6, 2});
  Vec4 dst = garbage<Vec4>();
  // Dividing through the first operand sets w to 1, so the second, being the same object, has
  // nothing left to divide.
  dst.cross(p, p);
  EXPECT_TRUE(sameBits(p, vec<Vec4>({1, 2, 3, 1})));
  EXPECT_TRUE(sameBits(dst, vec<Vec4>({0, 0, 0, 1})));
}

TEST(Vectors, SumsDifferencesAndScaling) {
  Vec2 v2 = vec<Vec2>({1, 2});
  v2.add(vec<Vec2>({3, 5}));
  EXPECT_TRUE(sameBits(v2, vec<Vec2>({4, 7})));
  // The two-operand form replaces the callee, unlike the one-operand form above, which
  // accumulates: the earlier (4, 7) leaves no trace in (1.5, -2).
  v2.add(vec<Vec2>({1, 2}), vec<Vec2>({0.5, -4}));
  EXPECT_TRUE(sameBits(v2, vec<Vec2>({1.5, -2})));
  v2.sub(vec<Vec2>({1, 2}), vec<Vec2>({0.5, -4}));
  EXPECT_TRUE(sameBits(v2, vec<Vec2>({0.5, 6})));
  v2.scale(vec<Vec2>({1, -2}), 3);
  EXPECT_TRUE(sameBits(v2, vec<Vec2>({3, -6})));

  Vec3 v3;
  v3.add(vec<Vec3>({1, 2, 3}), vec<Vec3>({4, 5, 6}));
  EXPECT_TRUE(sameBits(v3, vec<Vec3>({5, 7, 9})));
  v3.sub(vec<Vec3>({1, 2, 3}), vec<Vec3>({4, 5, 6}));
  EXPECT_TRUE(sameBits(v3, vec<Vec3>({-3, -3, -3})));
  // Zero times -2 is -0.0, so the expected vector has to carry that sign for the bits to match.
  v3.scale(vec<Vec3>({1, 0, 3}), -2);
  EXPECT_TRUE(sameBits(v3, vec<Vec3>({-2, -0.0, -6})));

  Vec4 v4;
  // Here w is an ordinary fourth component, 4 + 2 = 6, with none of the homogeneous treatment seen
  // in cross.
  v4.add(vec<Vec4>({1, 2, 3, 4}), vec<Vec4>({0.5, -1, 8, 2}));
  EXPECT_TRUE(sameBits(v4, vec<Vec4>({1.5, 1, 11, 6})));
  v4.sub(vec<Vec4>({1, 2, 3, 4}), vec<Vec4>({0.5, -1, 8, 2}));
  EXPECT_TRUE(sameBits(v4, vec<Vec4>({0.5, 3, -5, 2})));
  v4.scale(vec<Vec4>({1, 2, 3, 4}), 0.5);
  EXPECT_TRUE(sameBits(v4, vec<Vec4>({0.5, 1, 1.5, 2})));
  v4.zero();
  EXPECT_TRUE(sameBits(v4, Vec4()));
}

TEST(Vectors, IsZeroCountsNegativeZeroAsZero) {
  EXPECT_TRUE(Vec2().isZero());
  EXPECT_TRUE(Vec3().isZero());
  EXPECT_TRUE(Vec4().isZero());
  EXPECT_TRUE(vec<Vec2>({-0.0, 0.0}).isZero());
  EXPECT_TRUE(vec<Vec4>({0, -0.0, 0, -0.0}).isZero());
  // The square of 1e-300 underflows to 0, so a test based on squared length would wrongly call
  // this vector zero.
  EXPECT_FALSE(vec<Vec2>({1e-300, 0}).isZero());
  EXPECT_FALSE(vec<Vec3>({0, 0, -1e-300}).isZero());
  // A vector whose only non-zero component is w is not zero either.
  EXPECT_FALSE(vec<Vec4>({0, 0, 0, 1}).isZero());
}

}  // namespace
