// Ivec: sizing and array reuse, element access in both bases, element-wise operations,
// copies and moves, and the assertions that guard misuse.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "address_space.h"
#include "vornvecmat.h"

namespace {

// counting(3, 1) holds 1, 2, 3. Each element is written, since a freshly resized vector has no
// values to rely on.
Ivec counting(int n, int base) {
  Ivec v;
  v.resize(n);
  for (int i = 0; i < n; i++) v.a[i] = base + i;
  return v;
}

// Copies the elements out, so a result stays valid after the vector is resized or released.
std::vector<int> elements(const Ivec& v) { return std::vector<int>(v.a, v.a + v.size); }

TEST(Ivec, ReleaseReportsWhetherThereWasAnArray) {
  Ivec v;
  EXPECT_EQ(v.a, nullptr);
  EXPECT_EQ(v.size, 0);
  EXPECT_FALSE(v.release());
  EXPECT_EQ(v.a, nullptr);
  // The size is already 0, but the array is null, so resize must still allocate; an equal size
  // alone is no reason to skip it.
  v.resize(0);
  EXPECT_NE(v.a, nullptr) << "a vector sized to 0 holds an empty array";
  EXPECT_EQ(v.size, 0);
  EXPECT_TRUE(v.release());
  EXPECT_EQ(v.a, nullptr);
}

// One row per way of sizing a vector: its size before (-1: empty), the operation and the
// source size (-1: empty source), what it holds after and whether the array was kept.
struct SizeCase {
  const char* name;
  int before;
  char op;  // 'r' resize(n), 's' sizer(src), 'c' copy(src)
  int n;
  int wantSize;
  // For resize and sizer this also means the same values. Copying empty to empty counts as kept
  // because the pointer stays null.
  bool kept;
  // True where copy finds the sizes already equal, two empty vectors included; read only for 'c'
  // rows.
  bool copyResult;
};

TEST(Ivec, ResizeSizerAndCopyReuseTheArrayOnlyForTheSameSize) {
  const SizeCase cases[] = {
      {"resize 5 to 5 keeps values", 5, 'r', 5, 5, true, false},
      {"resize 5 to 6", 5, 'r', 6, 6, false, false},
      {"resize empty to 3", -1, 'r', 3, 3, false, false},
      {"sizer 3 from 3 keeps values", 3, 's', 3, 3, true, false},
      {"sizer empty from 3", -1, 's', 3, 3, false, false},
      {"sizer 2 from 4", 2, 's', 4, 4, false, false},
      {"copy 3 from 3", 3, 'c', 3, 3, true, true},
      {"copy 3 from 5", 3, 'c', 5, 5, false, false},
      {"copy empty from 4", -1, 'c', 4, 4, false, false},
      {"copy empty from empty", -1, 'c', -1, 0, true, true},
      {"copy 3 from empty", 3, 'c', -1, 0, false, false},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Ivec v;
    if (c.before >= 0) v = counting(c.before, 1);
    // Compared afterwards only when kept is set: a new array may happen to get the freed one's
    // address, so a difference proves nothing.
    const int* before = v.a;
    const std::vector<int> beforeElems = v.a ? elements(v) : std::vector<int>();
    Ivec src;
    // Values from 50 up cannot be mistaken for the vector's own, which start at 1.
    if (c.n >= 0) src = counting(c.n, 50);

    if (c.op == 'r') v.resize(c.n);
    if (c.op == 's') v.sizer(src);
    if (c.op == 'c') {
      EXPECT_EQ(v.copy(src), c.copyResult);
    }

    EXPECT_EQ(v.size, c.wantSize);
    if (c.kept) {
      EXPECT_EQ(v.a, before);
    }
    if (c.wantSize > 0) {
      EXPECT_NE(v.a, nullptr);
    }
    if (c.op == 'c' && src.a != nullptr) {
      EXPECT_EQ(elements(v), elements(src));
    }
    // Sizing to the current size must not disturb the values.
    if (c.op != 'c' && c.kept) {
      EXPECT_EQ(elements(v), beforeElems);
    }
  }
}

TEST(Ivec, ElementAccessInBothBases) {
  Ivec v = counting(4, 10);
  EXPECT_EQ(v.get(0), 10);
  EXPECT_EQ(v.get1(v.size), 13) << "get1(size) reads the last element";
  v.put1(1, 7);
  EXPECT_EQ(v.a[0], 7);
  v.put(3, -2);
  EXPECT_EQ(v.get1(4), -2);
  // The vector is now 7, 11, 12, -2. The four calls each touch a different element, two by each
  // index base: 11 becomes 12, 7 becomes 8, 12 becomes 11 and -2 becomes -3.
  v.inc(1);
  v.inc1(1);
  v.dec(2);
  v.dec1(4);
  EXPECT_EQ(elements(v), (std::vector<int>{8, 12, 11, -3}));
}

TEST(Ivec, IdentityAddAndSub) {
  Ivec v = counting(4, 99);
  // Each element becomes its own index, counted from 0, whatever was there before.
  v.identity();
  EXPECT_EQ(elements(v), (std::vector<int>{0, 1, 2, 3}));

  Ivec w;
  w.resize(3);
  w.put(0, 10), w.put(1, 20), w.put(2, 30);
  Ivec d;
  d.resize(3);
  d.put(0, 1), d.put(1, 2), d.put(2, 3);
  EXPECT_TRUE(w.add(d));
  EXPECT_EQ(elements(w), (std::vector<int>{11, 22, 33}));
  EXPECT_TRUE(w.sub(d));
  EXPECT_EQ(elements(w), (std::vector<int>{10, 20, 30}));
  // Every element is doubled, so each must be read before it is overwritten.
  EXPECT_TRUE(w.add(w)) << "an operand may be the vector itself";
  EXPECT_EQ(elements(w), (std::vector<int>{20, 40, 60}));
}

TEST(Ivec, CopiesAreDeepAndMovesHandTheArrayOver) {
  Ivec src = counting(3, 1);
  Ivec copied(src);
  EXPECT_NE(copied.a, src.a);
  // The copy must still start with 1, which shows that it has an array of its own.
  src.put(0, 100);
  EXPECT_EQ(elements(copied), (std::vector<int>{1, 2, 3}));

  Ivec same = counting(3, 0);
  const int* kept = same.a;
  same = src;
  EXPECT_EQ(same.a, kept) << "same size reuses the array";
  EXPECT_EQ(elements(same), elements(src));
  Ivec& alias = same;
  // Assigning a vector to itself must not free the array it is about to read.
  same = alias;
  EXPECT_EQ(elements(same), elements(src));
  const Ivec empty;
  // Assigning an empty vector drops the array instead of keeping one of size 0.
  same = empty;
  EXPECT_EQ(same.a, nullptr);
  EXPECT_EQ(same.size, 0);

  // The address must arrive unchanged in moved and then in target, which gives up its own eight
  // elements for it.
  const int* array = src.a;
  Ivec moved(std::move(src));
  EXPECT_EQ(moved.a, array);
  // NOLINTNEXTLINE(bugprone-use-after-move): the moved-from state is what is tested
  EXPECT_EQ(src.a, nullptr);
  EXPECT_EQ(src.size, 0);
  Ivec target = counting(8, 0);
  target = std::move(moved);
  EXPECT_EQ(target.a, array);
  EXPECT_EQ(target.size, 3);
  // NOLINTNEXTLINE(bugprone-use-after-move): the moved-from state is what is tested
  EXPECT_EQ(moved.a, nullptr);

  std::vector<Ivec> many(3, target);
  // Growing the vector usually relocates the three copies, which must keep their elements; 100 is
  // the value put into src above.
  many.push_back(counting(2, 5));
  EXPECT_EQ(many[1].get(0), 100);
}

TEST(IvecDeathTest, MisuseFailsTheNamedAssertion) {
  EXPECT_DEATH(
      {
        Ivec empty;
        Ivec v;
        v.sizer(empty);
      },
      "vornvecmat\\.cpp:[0-9]+: .*Assertion `src\\.a!=NULL && src\\.size!=0' failed");
  // This source does have an array, so only the size half of the condition can fail.
  EXPECT_DEATH(
      {
        Ivec zero;
        zero.resize(0);
        Ivec v;
        v.sizer(zero);
      },
      "Assertion `src\\.a!=NULL && src\\.size!=0' failed");
  // The vector is shorter than the operand here and longer in the sub case below, so the sizes
  // must be equal, not merely large enough.
  EXPECT_DEATH(
      {
        const Ivec a = counting(3, 0);
        Ivec b = counting(2, 0);
        b.add(a);
      },
      "vornvecmat\\.cpp:[0-9]+: .*Assertion `size==src\\.size' failed");
  EXPECT_DEATH(
      {
        const Ivec a = counting(3, 0);
        Ivec b = counting(4, 0);
        b.sub(a);
      },
      "vornvecmat\\.cpp:[0-9]+: .*Assertion `size==src\\.size' failed");
}

// The source has to pass sizer's first assertion, so it gets a non-null pointer and a nonzero
// size. The failed allocation must then come back as null for the second assertion to be the one
// that fires.
TEST(IvecDeathTest, SizerAssertsThatItsArrayWasAllocated) {
#ifdef VORN_UNDER_ASAN
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#else
  // A source that claims INT_MAX elements (8 GiB of ints) while the child's address
  // space may grow by only 64 MiB, so the allocation fails.
  EXPECT_DEATH(
      {
        limitAddressSpace(64 << 20);
        int one = 0;
        Ivec huge;
        huge.a = &one;
        huge.size = INT_MAX;
        Ivec v;
        v.sizer(huge);
      },
      "vornvecmat\\.cpp:[0-9]+: .*Assertion `a!=NULL' failed");
#endif
}

}  // namespace
