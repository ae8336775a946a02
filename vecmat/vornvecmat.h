// vornvecmat: vectors and matrices for 2-D and 3-D warping experiments.
//
// CONVENTIONS
//  - Every element is a 64-bit IEEE double (int for Ivec and Imat).
//  - Matrices are stored column by column: in Mat2/Mat3/Mat4, m[j][i] is the element in
//    row i, column j; in Matrx and Imat, element (i, j) is a[i + j * ysize]. Element
//    (i, j) always means row i, column j, and a shape is always given as (rows, columns).
//  - Operations whose names end in 1 (get1, put1, swapRows1, ...) take 1-based indices.
//  - The result of an operation goes into the object it is called on ("this"); operands
//    are passed by reference and left unchanged. Products and other operations that
//    combine operands build their result in a temporary, so the destination may be one
//    of the operands. The exceptions are named where they occur (dot, Vec2::cross,
//    Mat2::scaleEntries, Vec4::cross, the elimination routines).
//  - Angles are in radians; a positive angle turns counter-clockwise in a y-up frame.
//  - Printing goes to standard output with "%f" (six decimals) unless a FILE* is given.
//  - Misuse is reported by a failed assert() whose report names this library's source
//    file (as "vecmat/vornvecmat.cpp" when built by the project's CMake, whatever the
//    folder it was built in), the expression and the line; an empty source given to
//    Matrx::sizer or Imat::sizer prints a message and ends the process with exit status 1.
//    Assertions stay on in every build type.
//  - The numerics follow a fixed operation order, each multiply and add rounded on its own,
//    so results are bit-exact. The two files carry their own floating-point rules: nothing
//    of theirs is contracted into fused multiply-adds, whatever the compiler's defaults,
//    and the rules for the inline code below are scoped so that a user's own code stays as
//    the user compiled it. Do not build them with fast-math (nor with Clang's
//    -ffp-contract=fast, which overrides every pragma). With GCC, the inline code is
//    inlined into callers compiled with -ffp-contract=off (the CMake target adds it for its
//    users) and is called out of line from code compiled with another contraction setting.
//  - Every fixed-size product (the mul of Mat2, Mat3, Mat4 and of Vec2, Vec3, Vec4) keeps
//    one documented operation order: element (i, j) starts at 0.0 and adds A(i,k) * B(k,j)
//    for k ascending, component i likewise with M(i,k) v[k]. Its plain form is mulReference,
//    beside each mul: that order as a plain loop, compiled out of line in vornvecmat.cpp
//    under the library's floating-point rules and never by a vector path. The inline mul
//    and its vector forms give mulReference's bits, and are tested against it; use it to
//    read the order or to check a product of your own, not for speed.
//  - Identical bits, wherever this header promises them, means identical for every result
//    that is not NaN; a NaN result is a NaN. Where two NaNs meet in one operation, IEEE
//    arithmetic does not fix which payload and sign the result carries (the instruction's
//    operand order decides), so variants and compilers may differ there.
//  - Defining VORN_NO_SIMD (for both files) builds the library without vector extensions,
//    target attributes or intrinsics: the plain algorithms are then the only path.
//
// INDEX
//  [SECTION] Floating-point rules and kernel variants (shared with VORN's other parts)
//  [SECTION] Fixed-size records: Vec2, Vec3, Vec4, Mat2, Mat3, Mat4
//  [SECTION] Fixed-size inline operations
//  [SECTION] Ivec
//  [SECTION] Matrx
//  [SECTION] Imat
#ifndef VORN_VORNVECMAT_H
#define VORN_VORNVECMAT_H

#include <cmath>
#include <cstdio>

//-----------------------------------------------------------------------------
// [SECTION] Floating-point rules and kernel variants (shared with VORN's other parts)
//-----------------------------------------------------------------------------
// Every source of VORN with numerics (this library's, the mesh's, the warp's) states its
// floating-point rules with these macros, and every part with fast paths (Matrx, Mesh::transform,
// the BMP conversion, the warp) chooses among them here, so the rules, the processor checks,
// the variant names and the environment variable are written once.
//
// The rules: no multiply and add is contracted into a fused multiply-add, whatever the
// compiler's default (GCC's for C++ is to contract); round-to-nearest is assumed. GCC and
// Clang each have their form; other compilers take the standard pragma.
//   VORN_FP_RULES        from here to the end of the source file;
//   VORN_FP_RULES_PUSH   from here to VORN_FP_RULES_POP (a header's inline code, leaving
//   VORN_FP_RULES_POP    the including file's own code as its author compiled it).
#if defined(__clang__)
#define VORN_FP_RULES _Pragma("clang fp contract(off)")
#define VORN_FP_RULES_PUSH _Pragma("float_control(push)") _Pragma("clang fp contract(off)")
#define VORN_FP_RULES_POP _Pragma("float_control(pop)")
#elif defined(__GNUC__)
#define VORN_FP_RULES _Pragma("GCC optimize(\"-ffp-contract=off\")")
#define VORN_FP_RULES_PUSH _Pragma("GCC push_options") _Pragma("GCC optimize(\"-ffp-contract=off\")")
#define VORN_FP_RULES_POP _Pragma("GCC pop_options")
#else
#define VORN_FP_RULES _Pragma("STDC FP_CONTRACT OFF")
#define VORN_FP_RULES_PUSH _Pragma("STDC FP_CONTRACT OFF")  // may hold to the end of the file
#define VORN_FP_RULES_POP
#endif

// The variants, narrowest first. Each part has the reference and any of the others:
//   "reference"  the plain algorithms, which define the results ("plain" names it too);
//   "baseline"   vector code for the instruction set the library is built for ("vector");
//   "avx2"       compiled for AVX2 (x86 with GCC or Clang);
//   "avx512"     compiled for AVX-512 (F, DQ, VL and BW).
// All give the same bits; only the speed differs. Built with VORN_NO_SIMD, or by a compiler
// without GCC's and Clang's extensions, "reference" is the only one.
//
// A part starts with the widest variant it has that this build and processor run, at most
// the one the environment variable VORN_KERNELS names (VORN_KERNELS=avx2 runs AVX2 code in
// every part, on a processor with AVX-512 too; an unknown name is ignored). Matrx::useKernels
// and warpUseKernels change the choice later. The mesh follows Matrx's choice; the BMP
// conversion follows the warp's.
namespace vornkernels {

enum Variant : int { kReference = 0, kBaseline = 1, kAvx2 = 2, kAvx512 = 3 };
constexpr int kVariantCount = 4;

// "reference", "baseline", "avx2" or "avx512"; null for any other number.
const char* variantName(int variant);
// The variant of that name (the two aliases above included); -1 for any other, or null.
int variantByName(const char* name);
// True when this build has the variant's code and the processor and the operating system
// run it (the wider registers' state saved on a switch).
bool variantRuns(int variant);
// Instructions a path needs beyond its variant's set, checked on their own: byte shuffles
// in 16-byte registers (SSSE3, which the baseline may lack) and byte permutes in 64-byte
// registers (AVX-512 VBMI, which some AVX-512 processors lack).
enum Feature : int { kByteShuffle, kBytePermute };
bool processorHas(Feature feature);
// The variant a part with the variants `has` (bit v for variant v) starts with, as above.
int firstVariant(unsigned has);
// The widest variant of `has` up to `variant` that runs here (the reference at least).
int variantUpTo(unsigned has, int variant);
// For a part's useKernels: the named variant when the part has it and it runs here, else -1.
int pickVariant(const char* name, unsigned has);

}  // namespace vornkernels

class Matrx;
class Vec2;
class Vec3;
class Vec4;
class Mat2;
class Mat3;
class Mat4;

//-----------------------------------------------------------------------------
// [SECTION] Fixed-size records: Vec2, Vec3, Vec4, Mat2, Mat3, Mat4
//-----------------------------------------------------------------------------
// Plain value types; the default constructor sets every element to 0.0. An operation
// writes into "this"; where its result combines operands it is built in a temporary and
// copied in at the end, so this may be any operand. Sums start from 0.0 and add their
// terms in ascending index order (so they never end as -0.0); products never fuse.

class Vec2 {
 public:
  double row[2];

  Vec2() : row{0.0, 0.0} {}

  // "\n--VEC2:--\t", then "%f\t%f\n".
  void print() const;
  // "\nTITLE: %f\t%f\n".
  void print(const char* title) const;
  // this = (1.0 / |src|) * src; returns |src|. A sum of squares of exactly 1.0 copies src
  // bit for bit and returns 1.0; a zero src returns 0.0 and leaves this as it was. this may be src.
  inline double normalize(const Vec2& src);
  // this = a + b.
  inline void add(const Vec2& a, const Vec2& b);
  // this = this + a (a may be this).
  inline void add(const Vec2& a);
  // this = a - b.
  inline void sub(const Vec2& a, const Vec2& b);
  // this = s * src.
  inline void scale(const Vec2& src, double s);
  // Returns a . b; this is neither read nor written.
  inline double dot(const Vec2& a, const Vec2& b) const;
  // Returns row[0] * v.row[1] - row[1] * v.row[0], the signed area of this and v (positive
  // when v lies counter-clockwise of this); nothing is written.
  inline double cross(const Vec2& v) const;
  // this = M * v, component i summed over k = 0, 1 in order. this may be v.
  inline void mul(const Mat2& M, const Vec2& v);
  // The same product by the plain loop (see CONVENTIONS): mul's bits, out of line.
  // this may be v.
  void mulReference(const Mat2& M, const Vec2& v);
  // True when every component == 0.0 (-0.0 included).
  inline bool isZero() const;
};

class Vec3 {
 public:
  double row[3];

  Vec3() : row{0.0, 0.0, 0.0} {}

  // "\nvec3:\t", then "%f\t%f\t%f\n".
  void print() const;
  // "\nTITLE: %f\t%f\t%f\n".
  void print(const char* title) const;
  // As Vec2::normalize: reciprocal multiply, exact-1.0 copy, zero src leaves this unchanged.
  inline double normalize(const Vec3& src);
  // this = a + b.
  inline void add(const Vec3& a, const Vec3& b);
  // this = a - b.
  inline void sub(const Vec3& a, const Vec3& b);
  // this = s * src.
  inline void scale(const Vec3& src, double s);
  // Returns a . b; this is neither read nor written.
  inline double dot(const Vec3& a, const Vec3& b) const;
  // this = a x b = (a1 b2 - a2 b1, a2 b0 - a0 b2, a0 b1 - a1 b0). this may be a or b.
  inline void cross(const Vec3& a, const Vec3& b);
  // this = M * v, component i summed over k = 0, 1, 2 in order. this may be v.
  inline void mul(const Mat3& M, const Vec3& v);
  // The same product by the plain loop (see CONVENTIONS): mul's bits, out of line.
  // this may be v.
  void mulReference(const Mat3& M, const Vec3& v);
  // True when every component == 0.0 (-0.0 included).
  inline bool isZero() const;
};

class Vec4 {
 public:
  double row[4];

  Vec4() : row{0.0, 0.0, 0.0, 0.0} {}

  // All four components 0.0.
  inline void zero();
  // "\nvec4:\t %f,\t%f,\t%f\t%f\n" (a space before the first value, commas after the first two).
  void print() const;
  // "\nTITLE:\t%f\t%f\t%f\t%f\n".
  void print(const char* title) const;
  // As Vec2::normalize over all four components (w counts in the length), but prints
  // "Vec4:doublenorm" (no newline) whenever the sum of squares is not exactly 1.0, the
  // zero vector included.
  inline double normalize(const Vec4& src);
  // this = a + b.
  inline void add(const Vec4& a, const Vec4& b);
  // this = a - b.
  inline void sub(const Vec4& a, const Vec4& b);
  // this = s * src.
  inline void scale(const Vec4& src, double s);
  // Returns a . b over all four components; this is neither read nor written.
  inline double dot(const Vec4& a, const Vec4& b) const;
  // Cross product of homogeneous points; MODIFIES both operands. If src1.row[3] == 0.0 it prints
  // "\n!!!Vec4::cross(): src1.row[3]=0.0, so NOP!!!\n", else if src2.row[3] == 0.0
  // "\n!!!Vec4::cross(): src2->row[3]=0.0, so NOP!!!\n", and changes nothing. Otherwise each
  // operand with w != 1.0 is dehomogenised in place (x, y, z times 1.0 / w, then w = 1.0) and
  // this = (xyz1 x xyz2, 1.0). this may be src1 or src2; cross(p, p) gives (0, 0, 0, 1).
  inline void cross(Vec4& src1, Vec4& src2);
  // this = M * v, component i summed over k = 0..3 in order. this may be v.
  inline void mul(const Mat4& M, const Vec4& v);
  // The same product by the plain loop (see CONVENTIONS): mul's bits, out of line.
  // this may be v.
  void mulReference(const Mat4& M, const Vec4& v);
  // True when every component == 0.0 (-0.0 included).
  inline bool isZero() const;
};

class Mat2 {
 public:
  double m[2][2];  // m[j][i]: row i, column j

  Mat2() : m{} {}

  // All four elements 0.0.
  inline void zero();
  // zero(), then 1.0 on the diagonal.
  inline void identity();
  // "\n-------Mat2---------\n", then each row as two "%f\t" and "\n".
  void print() const;
  // "\n-------Mat2:TITLE----------\n", then the rows as above.
  void print(const char* title) const;
  // this = A * B; element (i, j) is the sum over k = 0, 1 in order of A(i,k) * B(k,j).
  // this may be A or B.
  inline void mul(const Mat2& A, const Mat2& B);
  // The same product by the plain loop (see CONVENTIONS): mul's bits, out of line.
  // this may be A or B.
  void mulReference(const Mat2& A, const Mat2& B);
  // Transposes this in place.
  inline void transpose();
  // True when every element == 0.0 (-0.0 included).
  inline bool isZero() const;
  // Multiplies the entries of a (not this) by s in place and returns a; this takes no part.
  inline Mat2& scaleEntries(Mat2& a, double s) const;
  // diag(s, 1): carries the homogeneous 1-D point (x, w) to (s x, w).
  inline void scale(double s);
  // Rows (1, t) and (0, 1): carries (x, w) to (x + t w, w).
  inline void translate(double t);
  // The exact quarter turns: rotate90 has rows (0, -1), (1, 0) and carries (x, y) to (-y, x);
  // rotate180 carries it to (-x, -y); rotate270 (rows (0, 1), (-1, 0)) to (y, -x).
  inline void rotate90();
  inline void rotate180();
  inline void rotate270();
  // dst.resize(2, 2), then dst(i, j) = element (i, j).
  void toMatrx(Matrx& dst) const;
};

class Mat3 {
 public:
  double m[3][3];  // m[j][i]: row i, column j

  Mat3() : m{} {}

  // All nine elements 0.0.
  inline void zero();
  // zero(), then 1.0 on the diagonal.
  inline void identity();
  // diag(sx, sy, 1).
  inline void scale(double sx, double sy);
  // The rotation by angle about the origin: identity, then (0,0) = cos, (0,1) = -sin,
  // (1,0) = sin, (1,1) = cos. rotate(0) leaves -0.0 at (0,1).
  void rotate(double angle);
  // this = A * B; element (i, j) is the sum over k = 0, 1, 2 in order of A(i,k) * B(k,j).
  // this may be A or B.
  inline void mul(const Mat3& A, const Mat3& B);
  // The same product by the plain loop (see CONVENTIONS): mul's bits, out of line.
  // this may be A or B.
  void mulReference(const Mat3& A, const Mat3& B);
  // "\n-------Mat3---------\n", then each row as three "%f\t" and "\n".
  void print() const;
  // "\n-------Mat3:TITLE----------\n", then the rows as above.
  void print(const char* title) const;
  // Transposes this in place.
  inline void transpose();
  // True when every element == 0.0 (-0.0 included).
  inline bool isZero() const;
  // this = an element copy of a.
  inline void copy(const Mat3& a);
  // this = the inverse of a; this may be a. With the cofactors c(i,j) = a(i+1,j+1) a(i+2,j+2)
  // - a(i+1,j+2) a(i+2,j+1) (indices mod 3) and det = a(0,0) c(0,0) + a(0,1) c(0,1) +
  // a(0,2) c(0,2), element (i, j) of the inverse is c(j,i) / det, computed on a copy of a
  // scaled by the power of two that brings its largest |element| into [1, 2) (exact; it
  // keeps the products clear of overflow and underflow) and scaled back. Returns false,
  // leaving this unchanged, when an element is not finite, when the matrix is singular or
  // so close to it that the determinant is within its own rounding error (|det| <= 3 eps
  // times the sum of the six |products| it is made of), or when the inverse overflows.
  bool invert(const Mat3& a);
  // identity(), then the upper-left 2 x 2 block of the matching Mat2 quarter turn (exact values).
  inline void rotate90();
  inline void rotate180();
  inline void rotate270();
  // The rotation by angle about the point (a, b), all nine elements written: with d = 1 - cos,
  // rows (cos, -sin, d a + sin b), (sin, cos, (-sin) a + d b), (0, 0, 1).
  void rotateAbout(double a, double b, double angle);
  // this = the full 2-D convolution of p with q: zero(), then for each column j and row i of p
  // (both ascending) p(i,j) * q(0,0), q(1,0), q(0,1), q(1,1) are added to (i,j), (i+1,j),
  // (i,j+1), (i+1,j+1) in that order.
  inline void conv(const Mat2& p, const Mat2& q);
  // dst.resize(3, 3), then dst(i, j) = element (i, j).
  void toMatrx(Matrx& dst) const;
};

class Mat4 {
 public:
  double m[4][4];  // m[j][i]: row i, column j

  Mat4() : m{} {}

  // All sixteen elements 0.0.
  inline void zero();
  // zero(), then 1.0 on the diagonal.
  inline void identity();
  // "\n----------Mat4------------\n", then each row as four "%f\t" and "\n".
  void print() const;
  // "\n---------Mat4:TITLE------------\n", then the rows as above.
  void print(const char* title) const;
  // this = A * B; element (i, j) is the sum over k = 0..3 in order of A(i,k) * B(k,j).
  // this may be A or B.
  inline void mul(const Mat4& A, const Mat4& B);
  // The same product by the plain loop (see CONVENTIONS): mul's bits, out of line.
  // this may be A or B.
  void mulReference(const Mat4& A, const Mat4& B);
  // Transposes this in place.
  inline void transpose();
  // True when every element == 0.0 (-0.0 included).
  inline bool isZero() const;
  // identity(), then (0,3) = tx, (1,3) = ty, (2,3) = tz.
  inline void translate(double tx, double ty, double tz);
  // The rotation by angle about axis through the origin. The axis is normalised with
  // Vec4::normalize over all four components (so "Vec4:doublenorm" is printed unless its sum of
  // squares is exactly 1.0); with n = (x, y, z) that unit axis and e = 1 - cos: (i,i) =
  // (1 - n_i n_i) cos + n_i n_i, (0,1) = (x y) e - z sin, (1,0) = (x y) e + z sin, (0,2) =
  // (x z) e + y sin, (2,0) = (x z) e - y sin, (1,2) = (y z) e - x sin, (2,1) = (y z) e + x sin;
  // row and column 3 are the identity's. A zero axis gives diag(cos, cos, cos, 1); an axis with
  // w != 0 shortens n, and the result is then no rotation. The axis is not modified.
  void rotate(const Vec4& axis, double angle);
  // this = the full 2-D convolution of the Mat3 p with the Mat2 q, as Mat3::conv; both
  // argument orders perform the same arithmetic and give identical results.
  inline void conv(const Mat3& p, const Mat2& q);
  inline void conv(const Mat2& q, const Mat3& p);
  // dst.resize(4, 4), then dst(i, j) = element (i, j).
  void toMatrx(Matrx& dst) const;
};

//-----------------------------------------------------------------------------
// [SECTION] Fixed-size inline operations
//-----------------------------------------------------------------------------
// Defined here, after every record is complete, so callers' loops inline them. The products
// are written so the compiler can vectorise them (see mulVec and mulMat); each element still
// sees exactly the operations, in the order, that the comments above give. The nested loops
// carry an unroll pragma so that -O2 unrolls them too and keeps the temporaries in registers.
//
// The floating-point rules of this code, up to the end of the section (the caller's own
// code is not affected).
VORN_FP_RULES_PUSH

namespace vornvecmat_detail {

// The common normalize: sum of squares in ascending order, the exact-1.0 copy, the
// reciprocal multiply; trace is printed when a square root is taken.
template <int N>
inline double normalize(double (&dst)[N], const double (&src)[N], const char* trace) {
  double sum = 0.0;
#pragma GCC unroll 16
  for (int i = 0; i < N; i++) sum += src[i] * src[i];
  if (sum == 1.0) {
#pragma GCC unroll 16
    for (int i = 0; i < N; i++) dst[i] = src[i];
    return 1.0;
  }
  const double len = std::sqrt(sum);
  if (trace) printf("%s", trace);
  if (len == 0.0) return 0.0;
  const double f = 1.0 / len;
#pragma GCC unroll 16
  for (int i = 0; i < N; i++) dst[i] = f * src[i];
  return len;
}

// The products take the records themselves (not their arrays) so that the compiler sees
// that storing into a vector cannot change a matrix: in a caller's loop such as
// "v[n].mul(M, v[n])" it then keeps M in registers and vectorises across the vectors.

// dst = M * v, N components: component i is 0.0 plus M(i,k) v[k] for k ascending.
template <int N, typename Vec, typename Mat>
inline void mulVec(Vec& dst, const Mat& M, const Vec& v) {
  Vec t;
#pragma GCC unroll 16
  for (int i = 0; i < N; i++)
#pragma GCC unroll 16
    for (int k = 0; k < N; k++) t.row[i] += M.m[k][i] * v.row[k];
  dst = t;
}

// dst = A * B: for each column j of the result, the products A(i,k) B(k,j) are added for
// k ascending to all rows i at once. Every element (i, j) is 0.0 plus its terms in k order,
// exactly as the plain (i, j, k) loop computes it, since each element's sum is independent.
template <int N, typename Mat>
inline void mulMat(Mat& dst, const Mat& A, const Mat& B) {
  Mat t;
#pragma GCC unroll 16
  for (int j = 0; j < N; j++)
#pragma GCC unroll 16
    for (int k = 0; k < N; k++) {
      const double b = B.m[j][k];
#pragma GCC unroll 16
      for (int i = 0; i < N; i++) t.m[j][i] += A.m[k][i] * b;
    }
  dst = t;
}

#if defined(__AVX__) && !defined(VORN_NO_SIMD) && \
    (defined(__clang__) || (defined(__GNUC__) && __GNUC__ >= 12))
// With 4-lane vectors each column of the result is one vector: for each k, a multiply of
// A's column k by B(k, j), broadcast from memory, and an add, so no lane ever needs a
// shuffle of B. Lane 3 repeats row 0 (same operands, same operations), so it computes
// nothing that the real lanes do not and is dropped when the columns are stored. Each lane
// performs the same IEEE operations in the same order as the loop above.
typedef double Quad __attribute__((vector_size(32)));
typedef double Pair __attribute__((vector_size(16)));

template <>
inline void mulMat<3, Mat3>(Mat3& dst, const Mat3& A, const Mat3& B) {
  // Columns 0 and 1 are read four elements at a time from their own start; column 2 from
  // one element earlier, so that no read passes the end of A.
  Quad a0, a1, a2;
  __builtin_memcpy(&a0, &A.m[0][0], sizeof(Quad));
  __builtin_memcpy(&a1, &A.m[1][0], sizeof(Quad));
  __builtin_memcpy(&a2, &A.m[1][2], sizeof(Quad));
  a0 = __builtin_shufflevector(a0, a0, 0, 1, 2, 0);
  a1 = __builtin_shufflevector(a1, a1, 0, 1, 2, 0);
  a2 = __builtin_shufflevector(a2, a2, 1, 2, 3, 1);
  Quad t[3];
#pragma GCC unroll 16
  for (int j = 0; j < 3; j++) {
    Quad s = Quad{} + a0 * B.m[j][0];
    s += a1 * B.m[j][1];
    s += a2 * B.m[j][2];
    t[j] = s;
  }
  // Every operand element has been read: dst may be A or B. Each four-element store of a
  // column is overwritten in its lane 3 by the next column; the last one is stored as a
  // pair and a scalar.
  __builtin_memcpy(&dst.m[0][0], &t[0], sizeof(Quad));
  __builtin_memcpy(&dst.m[1][0], &t[1], sizeof(Quad));
  const Pair top = __builtin_shufflevector(t[2], t[2], 0, 1);
  __builtin_memcpy(&dst.m[2][0], &top, sizeof(Pair));
  dst.m[2][2] = t[2][2];
}
#elif defined(__GNUC__) && !defined(__clang__) && !defined(VORN_NO_SIMD)
// GCC vectorises the 3 x 3 loop above in pairs that straddle columns, paying in shuffles;
// rows 0-1 of each column as one two-lane vector plus row 2 as a scalar is about 15% faster.
// Each lane performs the same IEEE operations in the same order as the loop above.
typedef double Pair __attribute__((vector_size(16)));

template <>
inline void mulMat<3, Mat3>(Mat3& dst, const Mat3& A, const Mat3& B) {
  Pair a[3], top[3];
  double bottom[3];
#pragma GCC unroll 16
  for (int k = 0; k < 3; k++) __builtin_memcpy(&a[k], &A.m[k][0], sizeof(Pair));
#pragma GCC unroll 16
  for (int j = 0; j < 3; j++) {
    const double b0 = B.m[j][0], b1 = B.m[j][1], b2 = B.m[j][2];
    Pair t = Pair{0.0, 0.0} + a[0] * b0;
    t += a[1] * b1;
    t += a[2] * b2;
    top[j] = t;
    double s = 0.0 + A.m[0][2] * b0;
    s += A.m[1][2] * b1;
    s += A.m[2][2] * b2;
    bottom[j] = s;
  }
  // Every operand element has been read: dst may be A or B.
#pragma GCC unroll 16
  for (int j = 0; j < 3; j++) {
    __builtin_memcpy(&dst.m[j][0], &top[j], sizeof(Pair));
    dst.m[j][2] = bottom[j];
  }
}
#endif

template <int N>
inline void transpose(double (&a)[N][N]) {
#pragma GCC unroll 16
  for (int i = 0; i < N; i++)
#pragma GCC unroll 16
    for (int j = i + 1; j < N; j++) {
      const double x = a[j][i];
      a[j][i] = a[i][j];
      a[i][j] = x;
    }
}

// Scans row by row, stopping at the first non-zero element.
template <int N>
inline bool isZero(const double (&a)[N][N]) {
#pragma GCC unroll 16
  for (int i = 0; i < N; i++)
#pragma GCC unroll 16
    for (int j = 0; j < N; j++)
      if (a[j][i] != 0.0) return false;
  return true;
}

template <int N>
inline bool isZero(const double (&v)[N]) {
  for (int i = 0; i < N; i++)
    if (v[i] != 0.0) return false;
  return true;
}

template <int N>
inline void zero(double (&a)[N][N]) {
#pragma GCC unroll 16
  for (int j = 0; j < N; j++)
#pragma GCC unroll 16
    for (int i = 0; i < N; i++) a[j][i] = 0.0;
}

template <int N>
inline void identity(double (&a)[N][N]) {
  zero(a);
  for (int i = 0; i < N; i++) a[i][i] = 1.0;
}

// r ((N+1) x (N+1)) = the full convolution of p (N x N) with the 2 x 2 q.
template <int N>
inline void conv(double (&r)[N + 1][N + 1], const double (&p)[N][N], const Mat2& q) {
  zero(r);
#pragma GCC unroll 16
  for (int j = 0; j < N; j++)
#pragma GCC unroll 16
    for (int i = 0; i < N; i++) {
      const double x = p[j][i];
      r[j][i] += x * q.m[0][0];
      r[j][i + 1] += x * q.m[0][1];
      r[j + 1][i] += x * q.m[1][0];
      r[j + 1][i + 1] += x * q.m[1][1];
    }
}

template <int N>
inline double dot(const double (&a)[N], const double (&b)[N]) {
  double s = 0.0;
#pragma GCC unroll 16
  for (int i = 0; i < N; i++) s += a[i] * b[i];
  return s;
}

// (x, y, z, w) becomes (f x, f y, f z, 1.0) with f = 1.0 / w, unless w is already 1.0.
inline void dehomogenize(Vec4& p) {
  if (p.row[3] == 1.0) return;
  const double f = 1.0 / p.row[3];
  for (int i = 0; i < 3; i++) p.row[i] = f * p.row[i];
  p.row[3] = 1.0;
}

}  // namespace vornvecmat_detail

// ---- Vec2

inline double Vec2::normalize(const Vec2& src) { return vornvecmat_detail::normalize(row, src.row, nullptr); }

inline void Vec2::add(const Vec2& a, const Vec2& b) {
  Vec2 t;
  for (int i = 0; i < 2; i++) t.row[i] = a.row[i] + b.row[i];
  *this = t;
}

inline void Vec2::add(const Vec2& a) {
  Vec2 t;
  for (int i = 0; i < 2; i++) t.row[i] = row[i] + a.row[i];
  *this = t;
}

inline void Vec2::sub(const Vec2& a, const Vec2& b) {
  Vec2 t;
  for (int i = 0; i < 2; i++) t.row[i] = a.row[i] - b.row[i];
  *this = t;
}

inline void Vec2::scale(const Vec2& src, double s) {
  Vec2 t;
  for (int i = 0; i < 2; i++) t.row[i] = s * src.row[i];
  *this = t;
}

inline double Vec2::dot(const Vec2& a, const Vec2& b) const { return vornvecmat_detail::dot(a.row, b.row); }

inline double Vec2::cross(const Vec2& v) const { return row[0] * v.row[1] - row[1] * v.row[0]; }

inline void Vec2::mul(const Mat2& M, const Vec2& v) { vornvecmat_detail::mulVec<2>(*this, M, v); }

inline bool Vec2::isZero() const { return vornvecmat_detail::isZero(row); }

// ---- Vec3

inline double Vec3::normalize(const Vec3& src) { return vornvecmat_detail::normalize(row, src.row, nullptr); }

inline void Vec3::add(const Vec3& a, const Vec3& b) {
  Vec3 t;
  for (int i = 0; i < 3; i++) t.row[i] = a.row[i] + b.row[i];
  *this = t;
}

inline void Vec3::sub(const Vec3& a, const Vec3& b) {
  Vec3 t;
  for (int i = 0; i < 3; i++) t.row[i] = a.row[i] - b.row[i];
  *this = t;
}

inline void Vec3::scale(const Vec3& src, double s) {
  Vec3 t;
  for (int i = 0; i < 3; i++) t.row[i] = s * src.row[i];
  *this = t;
}

inline double Vec3::dot(const Vec3& a, const Vec3& b) const { return vornvecmat_detail::dot(a.row, b.row); }

inline void Vec3::cross(const Vec3& a, const Vec3& b) {
  Vec3 t;
  t.row[0] = a.row[1] * b.row[2] - a.row[2] * b.row[1];
  t.row[1] = a.row[2] * b.row[0] - a.row[0] * b.row[2];
  t.row[2] = a.row[0] * b.row[1] - a.row[1] * b.row[0];
  *this = t;
}

inline void Vec3::mul(const Mat3& M, const Vec3& v) { vornvecmat_detail::mulVec<3>(*this, M, v); }

inline bool Vec3::isZero() const { return vornvecmat_detail::isZero(row); }

// ---- Vec4

inline void Vec4::zero() {
  for (int i = 0; i < 4; i++) row[i] = 0.0;
}

inline double Vec4::normalize(const Vec4& src) {
  return vornvecmat_detail::normalize(row, src.row, "Vec4:doublenorm");
}

inline void Vec4::add(const Vec4& a, const Vec4& b) {
  Vec4 t;
  for (int i = 0; i < 4; i++) t.row[i] = a.row[i] + b.row[i];
  *this = t;
}

inline void Vec4::sub(const Vec4& a, const Vec4& b) {
  Vec4 t;
  for (int i = 0; i < 4; i++) t.row[i] = a.row[i] - b.row[i];
  *this = t;
}

inline void Vec4::scale(const Vec4& src, double s) {
  Vec4 t;
  for (int i = 0; i < 4; i++) t.row[i] = s * src.row[i];
  *this = t;
}

inline double Vec4::dot(const Vec4& a, const Vec4& b) const { return vornvecmat_detail::dot(a.row, b.row); }

inline void Vec4::cross(Vec4& src1, Vec4& src2) {
  if (src1.row[3] == 0.0) {
    printf("\n!!!Vec4::cross(): src1.row[3]=0.0, so NOP!!!\n");
    return;
  }
  if (src2.row[3] == 0.0) {
    printf("\n!!!Vec4::cross(): src2->row[3]=0.0, so NOP!!!\n");
    return;
  }
  vornvecmat_detail::dehomogenize(src1);
  vornvecmat_detail::dehomogenize(src2);  // nothing left to do when src2 is src1
  const Vec4& a = src1;
  const Vec4& b = src2;
  Vec4 t;
  t.row[0] = a.row[1] * b.row[2] - a.row[2] * b.row[1];
  t.row[1] = a.row[2] * b.row[0] - a.row[0] * b.row[2];
  t.row[2] = a.row[0] * b.row[1] - a.row[1] * b.row[0];
  t.row[3] = 1.0;
  *this = t;
}

inline void Vec4::mul(const Mat4& M, const Vec4& v) { vornvecmat_detail::mulVec<4>(*this, M, v); }

inline bool Vec4::isZero() const { return vornvecmat_detail::isZero(row); }

// ---- Mat2

inline void Mat2::zero() { vornvecmat_detail::zero(m); }

inline void Mat2::identity() { vornvecmat_detail::identity(m); }

inline void Mat2::mul(const Mat2& A, const Mat2& B) { vornvecmat_detail::mulMat<2>(*this, A, B); }

inline void Mat2::transpose() { vornvecmat_detail::transpose(m); }

inline bool Mat2::isZero() const { return vornvecmat_detail::isZero(m); }

inline Mat2& Mat2::scaleEntries(Mat2& a, double s) const {
#pragma GCC unroll 16
  for (int j = 0; j < 2; j++)
#pragma GCC unroll 16
    for (int i = 0; i < 2; i++) a.m[j][i] = s * a.m[j][i];
  return a;
}

inline void Mat2::scale(double s) {
  zero();
  m[0][0] = s;
  m[1][1] = 1.0;
}

inline void Mat2::translate(double t) {
  identity();
  m[1][0] = t;
}

inline void Mat2::rotate90() {
  m[0][0] = 0.0;
  m[0][1] = 1.0;
  m[1][0] = -1.0;
  m[1][1] = 0.0;
}

inline void Mat2::rotate180() {
  m[0][0] = -1.0;
  m[0][1] = 0.0;
  m[1][0] = 0.0;
  m[1][1] = -1.0;
}

inline void Mat2::rotate270() {
  m[0][0] = 0.0;
  m[0][1] = -1.0;
  m[1][0] = 1.0;
  m[1][1] = 0.0;
}

// ---- Mat3

inline void Mat3::zero() { vornvecmat_detail::zero(m); }

inline void Mat3::identity() { vornvecmat_detail::identity(m); }

inline void Mat3::scale(double sx, double sy) {
  zero();
  m[0][0] = sx;
  m[1][1] = sy;
  m[2][2] = 1.0;
}

inline void Mat3::mul(const Mat3& A, const Mat3& B) { vornvecmat_detail::mulMat<3>(*this, A, B); }

inline void Mat3::transpose() { vornvecmat_detail::transpose(m); }

inline bool Mat3::isZero() const { return vornvecmat_detail::isZero(m); }

inline void Mat3::copy(const Mat3& a) {
#pragma GCC unroll 16
  for (int j = 0; j < 3; j++)
#pragma GCC unroll 16
    for (int i = 0; i < 3; i++) m[j][i] = a.m[j][i];
}

inline void Mat3::rotate90() {
  identity();
  m[0][0] = 0.0;
  m[0][1] = 1.0;
  m[1][0] = -1.0;
  m[1][1] = 0.0;
}

inline void Mat3::rotate180() {
  identity();
  m[0][0] = -1.0;
  m[0][1] = 0.0;
  m[1][0] = 0.0;
  m[1][1] = -1.0;
}

inline void Mat3::rotate270() {
  identity();
  m[0][0] = 0.0;
  m[0][1] = -1.0;
  m[1][0] = 1.0;
  m[1][1] = 0.0;
}

inline void Mat3::conv(const Mat2& p, const Mat2& q) { vornvecmat_detail::conv<2>(m, p.m, q); }

// ---- Mat4

inline void Mat4::zero() { vornvecmat_detail::zero(m); }

inline void Mat4::identity() { vornvecmat_detail::identity(m); }

inline void Mat4::mul(const Mat4& A, const Mat4& B) { vornvecmat_detail::mulMat<4>(*this, A, B); }

inline void Mat4::transpose() { vornvecmat_detail::transpose(m); }

inline bool Mat4::isZero() const { return vornvecmat_detail::isZero(m); }

inline void Mat4::translate(double tx, double ty, double tz) {
  identity();
  m[3][0] = tx;
  m[3][1] = ty;
  m[3][2] = tz;
}

inline void Mat4::conv(const Mat3& p, const Mat2& q) { vornvecmat_detail::conv<3>(m, p.m, q); }

inline void Mat4::conv(const Mat2& q, const Mat3& p) { vornvecmat_detail::conv<3>(m, p.m, q); }

// The end of the inline code's floating-point rules.
VORN_FP_RULES_POP

//-----------------------------------------------------------------------------
// [SECTION] Ivec
//-----------------------------------------------------------------------------
// A dynamically sized vector of ints. `a` is null (and `size` 0) until an array is
// allocated; a vector resized to 0 holds a non-null empty array. New elements are not
// initialised. Indices are not checked: 0-based operations address a[i], 1-based ones
// (names ending in 1) address a[i - 1]. Copies are deep; moves take the array over.
class Ivec {
 public:
  int* a;
  int size;

  Ivec() : a(nullptr), size(0) {}
  ~Ivec() { release(); }
  Ivec(const Ivec& src);
  Ivec& operator=(const Ivec& src);
  Ivec(Ivec&& src) noexcept;
  Ivec& operator=(Ivec&& src) noexcept;

  // Frees the array; true when there was one. Afterwards a is null and size 0.
  bool release();
  // n elements; keeps the array (and its values) when size is already n and an array
  // exists, else allocates a new, uninitialised one.
  void resize(int n);
  // src's size without copying elements (kept as they are when the size already matches).
  // Asserts "src.a!=NULL && src.size!=0", and "a!=NULL" when the new array cannot be had.
  void sizer(const Ivec& src);
  // An element copy of src; true when the existing array was reused (same size), false
  // when it was replaced. Asserts nothing: an empty src into an empty vector returns true.
  bool copy(const Ivec& src);

  int get(int i) const { return a[i]; }
  void put(int i, int value) { a[i] = value; }
  int get1(int i) const { return a[i - 1]; }
  void put1(int i, int value) { a[i - 1] = value; }
  void inc(int i) { a[i]++; }
  void inc1(int i) { a[i - 1]++; }
  void dec(int i) { a[i]--; }
  void dec1(int i) { a[i - 1]--; }
  // a[i] += src.a[i] (sub: -=) for every i; asserts "size==src.size". Returns true.
  bool add(const Ivec& src);
  bool sub(const Ivec& src);
  // a[i] = i.
  void identity();
};

//-----------------------------------------------------------------------------
// [SECTION] Matrx
//-----------------------------------------------------------------------------
// A matrix of doubles whose shape is chosen at run time. Element (i, j), row i and
// column j, is a[i + j * ysize] (column by column). The empty matrix has a null `a` and
// both sizes 0; storage is allocated only by resize, sizer and copy (and the copy
// operations), freed by release and the destructor, and reused whenever the shape stays.
// Fresh storage is not initialised. Indices are not checked. Copy construction and
// assignment are deep (assignment reuses the storage when the shape matches); moves take
// the array over, so returning a Matrx from a function costs no copy.
class Matrx {
 public:
  double* a;
  int xsize;  // columns
  int ysize;  // rows

  Matrx() : a(nullptr), xsize(0), ysize(0) {}
  ~Matrx() { release(); }
  Matrx(const Matrx& src);
  Matrx& operator=(const Matrx& src);
  Matrx(Matrx&& src) noexcept;
  Matrx& operator=(Matrx&& src) noexcept;

  // ---- Lifetime and shape ----
  // Frees the array; true when there was one. Both sizes become 0 in either case.
  bool release();
  int getXsize() const { return xsize; }  // columns
  int getYsize() const { return ysize; }  // rows
  // rows x cols. Keeps storage and elements when the shape is already that; otherwise
  // allocates new, uninitialised storage (an empty matrix always allocates, even 0 x 0).
  void resize(int rows, int cols);
  // src's shape without copying elements. An empty src (no storage, or 0 rows or columns)
  // prints "\n!!Matrx::sizer called with empty src object!\n" and exits with status 1.
  void sizer(const Matrx& src);
  // An element copy of src; true when the existing storage was reused. A shape change goes
  // through release() and sizer(src) (so an empty src of another shape ends the program).
  bool copy(const Matrx& src);

  // ---- Element access (0-based, then 1-based) ----
  double get(int i, int j) const { return a[i + j * ysize]; }
  void put(int i, int j, double v) { a[i + j * ysize] = v; }
  double get1(int i, int j) const { return a[(i - 1) + (j - 1) * ysize]; }
  void put1(int i, int j, double v) { a[(i - 1) + (j - 1) * ysize] = v; }
  // element (i, j) = v + element (i, j)
  void addAt(int i, int j, double v) { a[i + j * ysize] = v + a[i + j * ysize]; }
  void addAt1(int i, int j, double v) { a[(i - 1) + (j - 1) * ysize] = v + a[(i - 1) + (j - 1) * ysize]; }

  // ---- Rows, columns, fills, comparison, conversions, printing ----
  // Row r (0-based), columns 0, 1, ... in turn = first and then getXsize() - 1 further
  // values. The values are read as doubles: pass 1.0, never 1.
  void setRow(int r, double first, ...);
  // (r, 0) ... (r, 3) = v.row[0] ... v.row[3]; needs at least 4 columns.
  void setRow(int r, const Vec4& v);
  // Column j (0-based), rows 0, 1, ... in turn = first and then getYsize() - 1 further
  // values, read as doubles.
  void setCol(int j, double first, ...);
  // (0, j) ... (3, j) = v.row[0] ... v.row[3]; needs at least 4 rows.
  void setCol(int j, const Vec4& v);
  // Column j = column srcCol of src, rows 0 .. src's row count - 1; the rows below keep
  // their values. A src with more rows than this fails the assertion "FALSE".
  void copyCol(int j, const Matrx& src, int srcCol);
  // Exchange two rows (columns), 1-based; equal indices change nothing.
  void swapRows1(int i1, int i2);
  void swapCols1(int j1, int j2);
  // Every element 0.0.
  void zero();
  // zero(), then 1.0 on the diagonal; a matrix that is not square fails the assertion
  // "getYsize()==imax".
  void identity();
  // 1.0, 2.0, 3.0, ... row after row: element (i, j) = 1 + i * xsize + j.
  void fillByRows();
  // 1.0, 2.0, 3.0, ... column after column, which is storage order.
  void fillByCols();
  // One draw r = rand() % 32768 per element, rows outer, columns inner. lo < hi: element =
  // lo + (r / 32767.0) * (hi - lo), covering [lo, hi]; otherwise (also NaN) element = r.
  void fillRandom(double lo, double hi);
  // Same shape and, element by element, (other - this)^2 <= tol: tol bounds the squared
  // difference (0.01 accepts differences up to 0.1). A NaN difference makes them unequal;
  // equal infinities are equal.
  bool isEqual(const Matrx& other, double tol) const;
  // out(i, j) = element (i, j) of the top-left 2 x 2 (3 x 3, 4 x 4) block; the shape is
  // not tested, so the matrix must have at least that many rows and columns.
  void toMat2(Mat2& out) const;
  void toMat3(Mat3& out) const;
  void toMat4(Mat4& out) const;
  // To standard output: "\n-----------LABEL: R rows, C cols----------\n", then each row
  // on one line: a non-negative value gets a leading space, and from the second column on
  // each "%f " value is right-aligned to the next multiple of 8. A value that would make
  // the line 119 characters or longer starts a continuation line "     " instead, so lines
  // stay below 119 characters for values below 1e100. A null label prints
  // "\n-----------R rows, C cols----------\n".
  void print(const char* label) const;
  // To file: "\n\n------------------LABEL--------------------------\n" (with a null label 46
  // dashes), then each row: every "%f " value padded to the next tab stop of 8; a value
  // that takes the line to width or beyond starts a continuation line "     " holding that
  // value alone. Ends with "\n\n". Any width and any value print without overflow.
  void fprint(FILE* file, const char* label, int width) const;

  // ---- Arithmetic, concatenation, convolution, elimination ----
  // Each writes its result into this matrix; this may be an operand (the result is then
  // built in a temporary and copied in). A destination that is not an operand and already
  // has the result's shape keeps its storage: nothing is allocated. Every result element is
  // computed with exactly the operations, in exactly the order, given below, so results are
  // the same bit for bit on every machine and at every size: identical for every result
  // that is not NaN; a NaN result is a NaN (see CONVENTIONS).
  // A matrix with 0 rows or 0 columns is a valid operand of each of them whose shape rule
  // it meets, also when this is that operand: the result has the shape the rule gives
  // (without elements when a side is 0), and an element summing no terms is 0.0, so a
  // 2 x 0 times a 0 x 3 matrix is the 2 x 3 zero matrix. Only add and sub with an empty B
  // into an operand end the program, as their line says.

  // this[t] = A[t] + B[t] (sub: A[t] - B[t]) for every stored element t; A, B and this
  // must have one shape. An empty B with this aliasing an operand ends the program through
  // sizer(). Return true.
  bool add(const Matrx& A, const Matrx& B);
  bool sub(const Matrx& A, const Matrx& B);
  // Every element multiplied by s.
  void scale(double s);
  // this = the transpose of src (rows and columns exchanged); this may be src, also when it
  // is not square. Returns true.
  bool transpose(const Matrx& src);
  // this = A * B (A m x p, B p x n, this becomes m x n). Element (i, j) is accumulated in a
  // double as sum = B(k, j) * A(i, k) + sum for k = 0 ... p - 1 in order, starting from 0.0.
  // Returns true. Large products pack A into a scratch block of at most 768 KiB that each
  // thread takes on its first such product and keeps until it ends.
  bool mul(const Matrx& A, const Matrx& B);
  // this = [left rt] (equal row counts, asserted). Returns true.
  bool concatLR(const Matrx& left, const Matrx& rt);
  // this = [top; bot] (equal column counts, asserted). Returns true.
  bool concatTB(const Matrx& top, const Matrx& bot);
  // this = the full 2-D convolution of A (m x n) and B (p x q): (m + p - 1) x (n + q - 1),
  // element (i, j) = the sum of B(i - s, j - t) * A(s, t) over the pairs where both exist,
  // accumulated from 0.0 with (t, s) increasing (t outer). With an empty operand a side
  // that comes out below 0 is 0, and every element is 0.0 (conv of a 0 x 0 and a 2 x 2 is
  // the 1 x 1 zero matrix).
  // When this is an operand, the result goes through one temporary shared by all calls
  // (kept between calls, released at program exit): conv is not re-entrant.
  void conv(const Matrx& A, const Matrx& B);
  // Gauss-Jordan elimination with full pivoting, in place on its arguments (the object it
  // is called through takes no part): A (n x n) becomes its inverse and B (n x k) the
  // solution X of A * X = B. The pivot of each pass is the largest remaining |A(i, j)|;
  // among equal magnitudes the last one in row-major order wins. Returns false, leaving
  // A and B part-way through the elimination, when A is singular (a zero pivot, or no
  // remaining entry that is a number).
  static bool gaussJordan(Matrx& A, Matrx& B);
  // this becomes its own inverse (square), with the steps and pivot rule of gaussJordan;
  // false when it is singular (this is then left part-way through).
  bool invert();

  // ---- Singular value decomposition ----
  // A = U * diag(W) * V^T for this matrix A (m x n, any shape): U becomes m x n, W n x 1
  // (the singular values, neither sorted nor reordered: W(i, 0) belongs to column i of U
  // and V), V n x n. With m < n, U has zero columns. this is read once at the start, so it
  // may also be one of the outputs. Any finite magnitudes work, subnormal ones too: a
  // matrix whose largest magnitude is below 2^-457 or at least 2^457 is decomposed as a
  // copy scaled by a power of two to a largest magnitude in [1, 2), and W is scaled back
  // (only elements below 2^-1022 of the largest can round). So exact power-of-two multiples
  // of one matrix outside the band give the same U and V, and W scaled by that power.
  // Inside the band nothing is scaled.
  // The singular values are right to a few times 2^-52 of the largest one. A graded matrix,
  // whose tiny elements beside large ones (2^-996 of them, say) would make the reduction
  // divide by a subnormal number, is instead decomposed by one-sided Jacobi rotations (of
  // its columns, or of its rows when it is wide), which gives each singular value from
  // small columns, or small rows of a wide matrix, to about 1e-12 of itself or better.
  // Returns true only when every singular value converged in 30 iterations (Jacobi: in 60
  // sweeps) and U, W and V are all finite: false for input holding NaN or an infinity and
  // for a singular value beyond the largest double. The outputs are written in every case.
  // An empty matrix ends the program through sizer() (W would be 0 x 1).
  bool svd(Matrx& U, Matrx& W, Matrx& V) const;
  // sqrt(a * a + b * b) without destructive overflow or underflow.
  static double safeHypot(double a, double b);
  // True when every column of M has a squared norm within tol of 1 and every two columns
  // have a dot product of magnitude at most tol (NaN fails). Matrices of 0 or 1 columns
  // need only the norm test.
  static bool isOrthonormal(const Matrx& M, double tol);
  // Randomised self-test: seeds rand() with the clock, then decomposes `trials` random
  // matrices (1 to 10 rows and columns, elements in [-1000, 1000]) and prints, for each,
  // the matrices of a failed orthonormality test ("A matrix", "U matrix", "S vector",
  // "V matrix"), then "A matrix", "USVT matrix" (the reconstruction) and "Error: USVT-A"
  // (preceded by the same three when the reconstruction is off by more than 0.1).
  static void testSvd(int trials);

  // ---- Variants ----
  // The hot loops of add, sub, scale, mul, conv, gaussJordan, invert and svd (and
  // Mesh::transform) come in variants. "reference" runs the plain algorithms, which the
  // library's source writes out first, in the order documented above; the fast kernels
  // exist for the baseline instruction set the library was built for ("baseline") and, on
  // x86 with GCC or Clang, for AVX2 and AVX-512 ("avx2", "avx512"). The widest one the
  // processor supports is used unless another is asked for. Every variant gives the same
  // results bit for bit (every result that is not NaN; a NaN result is a NaN): only the
  // speed differs. Built with VORN_NO_SIMD, "reference" is the only variant.
  // The variant in use: "avx512", "avx2", "baseline" or "reference".
  static const char* kernels();
  // Uses the named variant from now on and returns true; false, changing nothing, when
  // the name is unknown or this build or processor lacks that variant. For tests and
  // speed comparisons.
  static bool useKernels(const char* name);
};

//-----------------------------------------------------------------------------
// [SECTION] Imat
//-----------------------------------------------------------------------------
// A matrix of ints with Matrx's layout and names: element (i, j), row i and column j, is
// a[i + j * ysize]; names ending in 1 take 1-based indices; indices are not checked. The
// empty matrix has a null `a` and both sizes 0; resize, sizer and copy reuse the array
// whenever the shape stays, and fresh elements are not initialised. Copy construction and
// assignment are deep (assignment reuses the array when the shape matches); moves take
// the array over.
class Imat {
 public:
  int* a;
  int xsize;  // columns
  int ysize;  // rows

  Imat() : a(nullptr), xsize(0), ysize(0) {}
  ~Imat() { release(); }
  Imat(const Imat& src);
  Imat& operator=(const Imat& src);
  Imat(Imat&& src) noexcept;
  Imat& operator=(Imat&& src) noexcept;

  // ---- Lifetime and shape ----
  // Frees the array; true when there was one. Both sizes become 0 in either case.
  bool release();
  int getXsize() const { return xsize; }  // columns
  int getYsize() const { return ysize; }  // rows
  // rows x cols. Keeps the array and its elements when the shape is already that;
  // otherwise allocates a new, uninitialised one (an empty matrix always allocates).
  void resize(int rows, int cols);
  // src's shape without copying elements. An empty src (no array, or 0 rows or columns)
  // prints "\n!!Imat::sizer called with empty src object!\n" and exits with status 1.
  void sizer(const Imat& src);
  // An element copy of src; true when the existing array was reused. Never ends the
  // program: an empty src leaves this without elements.
  bool copy(const Imat& src);

  // ---- Element access and bitwise element operations (0-based, then 1-based) ----
  int get(int i, int j) const { return a[i + j * ysize]; }
  void put(int i, int j, int value) { a[i + j * ysize] = value; }
  int get1(int i, int j) const { return a[(i - 1) + (j - 1) * ysize]; }
  void put1(int i, int j, int value) { a[(i - 1) + (j - 1) * ysize] = value; }
  // element |= mask
  void orAt(int i, int j, int mask) { a[i + j * ysize] |= mask; }
  void orAt1(int i, int j, int mask) { a[(i - 1) + (j - 1) * ysize] |= mask; }
  // element &= mask
  void andAt(int i, int j, int mask) { a[i + j * ysize] &= mask; }
  void andAt1(int i, int j, int mask) { a[(i - 1) + (j - 1) * ysize] &= mask; }
  // The bits set in mask come from value, the others stay: (element & ~mask) | (value & mask).
  void putMasked(int i, int j, int value, int mask) {
    int& e = a[i + j * ysize];
    e = (e & ~mask) | (value & mask);
  }
  void putMasked1(int i, int j, int value, int mask) { putMasked(i - 1, j - 1, value, mask); }

  // ---- Rows, columns, fills ----
  // Row r (0-based) = first and then getXsize() - 1 further int values, column 0 first.
  void setRow(int r, int first, ...);
  // Column j (0-based) = first and then getYsize() - 1 further int values, row 0 first.
  void setCol(int j, int first, ...);
  // Exchange two rows (columns), 1-based; equal indices change nothing.
  void swapRows1(int r1, int r2);
  void swapCols1(int c1, int c2);
  // Every element 0.
  void zero();
  // 1, 2, 3, ... row after row: element (i, j) = 1 + i * xsize + j.
  void fillByRows();
  // 1, 2, 3, ... column after column (storage order): element (i, j) = 1 + j * ysize + i.
  void fillByCols();

  // ---- Product and concatenation; this may be either operand. All return true. ----
  // this = A * B in int arithmetic (overflow wraps around). The sum for (i, j) runs over
  // k < B's rows; when A's columns differ from B's rows it stops at the smaller count.
  bool mul(const Imat& A, const Imat& B);
  // this = left with rt to its right; asserts "left.getYsize()==rt.getYsize()".
  bool concatLR(const Imat& left, const Imat& rt);
  // this = top with bot below it; asserts "top.getXsize()==bot.getXsize()".
  bool concatTB(const Imat& top, const Imat& bot);

  // ---- Printing ----
  // Each element is "%d " padded with spaces to the next multiple of 8 of the line's width
  // (never past the pad limit); an element that would take the line to the line limit or
  // beyond starts a continuation line "     " holding it unpadded.
  // fprint: both limits are width. Header "\n\n------------------LABEL--------------------------\n"
  // (46 dashes for a null label), the rows, then "\n\n". Any width prints without overflow.
  void fprint(FILE* file, const char* label, int width) const;
  // print, to standard output: line limit 81 and pad limit 80, so no line is longer than 80
  // characters. Header "\n---------------LABEL: R rows x C columns--------------------\n"; a
  // null label prints "\n---------------R rows x C columns--------------------\n".
  void print(const char* label) const;
};

#endif  // VORN_VORNVECMAT_H
