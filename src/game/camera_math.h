#pragma once
#include <cmath>

#include "platform/math.h"

// The vector algebra of the camera's steering.
namespace camera_math {

constexpr float kPi = 3.14159265358979f;

// m v and mᵀ v (Mat34 acts on column vectors).
inline Vec3 turn(const Mat34& m, const Vec3& v) {
  return {m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z, m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z,
          m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z};
}
inline Vec3 turnBack(const Mat34& m, const Vec3& v) {
  return {m.m[0][0] * v.x + m.m[1][0] * v.y + m.m[2][0] * v.z, m.m[0][1] * v.x + m.m[1][1] * v.y + m.m[2][1] * v.z,
          m.m[0][2] * v.x + m.m[1][2] * v.y + m.m[2][2] * v.z};
}
// The angle brought into [-pi, pi].
inline float wrapPi(float a) {
  a = std::fmod(a, 2 * kPi);
  if (a > kPi) a -= 2 * kPi;
  if (a < -kPi) a += 2 * kPi;
  return a;
}
inline Vec3 ypr(const Mat34& m) {
  Vec3 angles;
  angles.yprFromMat34(m);
  return angles;
}
// Every component finite and the square of the length too, so that products with the
// vector stay in range.
inline bool finite(const Vec3& v) { return std::isfinite(lengthSq(v)); }
// v shortened to the length when longer.
inline Vec3 capped(const Vec3& v, float most) {
  const float l = length(v);
  return l > most ? v * (most / l) : v;
}

}  // namespace camera_math
