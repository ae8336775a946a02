// Every operation whose destination may be one of its operands gives, with the destination
// being each operand in turn, bit for bit what it gives into a separate destination.
#include <gtest/gtest.h>

#include <cmath>

#include "fixed_support.h"

namespace {

// op(dst, a, b) calls the operation on dst with a and b as operands (b unused by the
// one-operand ones). Vec4::cross changes its operands, so they are compared afterwards too.
template <typename T>
struct AliasRow {
  const char* name;
  void (*op)(T& dst, T& a, T& b);
  bool usesB;
  bool readsDst;  // this is itself an operand (Vec2::add(a)): the separate dst starts as a
};

template <typename T>
void checkAliasing(const AliasRow<T>& r, const T& a0, const T& b0) {
  T a = a0, b = b0;
  T separate = r.readsDst ? a0 : garbage<T>();
  r.op(separate, a, b);
  const T aAfter = a, bAfter = b;

  T x = a0, y = b0;
  r.op(x, x, y);  // this is a
  EXPECT_TRUE(sameBits(x, separate)) << r.name << ": this is a";
  EXPECT_TRUE(sameBits(y, bAfter)) << r.name << ": this is a, b afterwards";
  if (!r.usesB) return;

  x = a0;
  y = b0;
  r.op(y, x, y);  // this is b
  EXPECT_TRUE(sameBits(y, separate)) << r.name << ": this is b";
  EXPECT_TRUE(sameBits(x, aAfter)) << r.name << ": this is b, a afterwards";

  // One object as both operands and destination, against two copies of it.
  T s1 = a0, s2 = a0;
  T square = r.readsDst ? a0 : garbage<T>();
  r.op(square, s1, s2);
  x = a0;
  r.op(x, x, x);
  EXPECT_TRUE(sameBits(x, square)) << r.name << ": this is a and b";
}

const Mat2& M2() {
  static const Mat2 m = fromRows<Mat2>({{1.5, -2}, {0.25, 3}});
  return m;
}
const Mat3& M3() {
  static const Mat3 m = fromRows<Mat3>({{1.5, -2, 0.5}, {0.25, 3, -1}, {2, 0.125, 1}});
  return m;
}
const Mat4& M4() {
  static const Mat4 m =
      fromRows<Mat4>({{1.5, -2, 0.5, 1}, {0.25, 3, -1, 2}, {2, 0.125, 1, -3}, {0, 0, 0.5, 1}});
  return m;
}

TEST(Aliasing, EveryOperandMayBeTheDestination) {
  const AliasRow<Vec2> vec2Rows[] = {
      {"Vec2::normalize", [](Vec2& d, Vec2& a, Vec2&) { d.normalize(a); }, false, false},
      {"Vec2::add(a, b)", [](Vec2& d, Vec2& a, Vec2& b) { d.add(a, b); }, true, false},
      {"Vec2::add(a)", [](Vec2& d, Vec2& a, Vec2&) { d.add(a); }, false, true},
      {"Vec2::sub", [](Vec2& d, Vec2& a, Vec2& b) { d.sub(a, b); }, true, false},
      {"Vec2::scale", [](Vec2& d, Vec2& a, Vec2&) { d.scale(a, -1.5); }, false, false},
      {"Vec2::mul", [](Vec2& d, Vec2& a, Vec2&) { d.mul(M2(), a); }, false, false},
  };
  for (const auto& r : vec2Rows) checkAliasing(r, vec<Vec2>({3, -4}), vec<Vec2>({0.5, 7}));

  const AliasRow<Vec3> vec3Rows[] = {
      {"Vec3::normalize", [](Vec3& d, Vec3& a, Vec3&) { d.normalize(a); }, false, false},
      {"Vec3::add", [](Vec3& d, Vec3& a, Vec3& b) { d.add(a, b); }, true, false},
      {"Vec3::sub", [](Vec3& d, Vec3& a, Vec3& b) { d.sub(a, b); }, true, false},
      {"Vec3::scale", [](Vec3& d, Vec3& a, Vec3&) { d.scale(a, -1.5); }, false, false},
      {"Vec3::cross", [](Vec3& d, Vec3& a, Vec3& b) { d.cross(a, b); }, true, false},
      {"Vec3::mul", [](Vec3& d, Vec3& a, Vec3&) { d.mul(M3(), a); }, false, false},
  };
  for (const auto& r : vec3Rows) checkAliasing(r, vec<Vec3>({3, -4, 12}), vec<Vec3>({0.5, 7, -2}));

  const AliasRow<Vec4> vec4Rows[] = {
      {"Vec4::normalize", [](Vec4& d, Vec4& a, Vec4&) { d.normalize(a); }, false, false},
      {"Vec4::add", [](Vec4& d, Vec4& a, Vec4& b) { d.add(a, b); }, true, false},
      {"Vec4::sub", [](Vec4& d, Vec4& a, Vec4& b) { d.sub(a, b); }, true, false},
      {"Vec4::scale", [](Vec4& d, Vec4& a, Vec4&) { d.scale(a, -1.5); }, false, false},
      {"Vec4::cross", [](Vec4& d, Vec4& a, Vec4& b) { d.cross(a, b); }, true, false},
      {"Vec4::mul", [](Vec4& d, Vec4& a, Vec4&) { d.mul(M4(), a); }, false, false},
  };
  testing::internal::CaptureStdout();  // Vec4::normalize's trace
  for (const auto& r : vec4Rows) checkAliasing(r, vec<Vec4>({3, -4, 12, 2}), vec<Vec4>({0.5, 7, -2, 4}));
  testing::internal::GetCapturedStdout();

  const AliasRow<Mat2> mat2Rows[] = {
      {"Mat2::mul", [](Mat2& d, Mat2& a, Mat2& b) { d.mul(a, b); }, true, false}};
  const AliasRow<Mat3> mat3Rows[] = {
      {"Mat3::mul", [](Mat3& d, Mat3& a, Mat3& b) { d.mul(a, b); }, true, false}};
  const AliasRow<Mat4> mat4Rows[] = {
      {"Mat4::mul", [](Mat4& d, Mat4& a, Mat4& b) { d.mul(a, b); }, true, false}};
  for (const auto& r : mat2Rows) checkAliasing(r, M2(), fromRows<Mat2>({{0.5, 1}, {-3, 2}}));
  for (const auto& r : mat3Rows) {
    Mat3 b;
    b.rotateAbout(1, -2, 0.3);
    checkAliasing(r, M3(), b);
  }
  for (const auto& r : mat4Rows) {
    Mat4 b;
    b.rotate(vec<Vec4>({1.0 / 3, 2.0 / 3, 2.0 / 3, 0}), 0.3);
    checkAliasing(r, M4(), b);
  }
}

}  // namespace
