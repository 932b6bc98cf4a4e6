#pragma once
#include <cmath>

#include "platform/math.h"

// The vector algebra of the camera's steering.
namespace camera_math {

constexpr float kPi = 3.14159265358979f;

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
