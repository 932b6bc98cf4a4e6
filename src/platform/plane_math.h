#pragma once
#include <cmath>

#include "platform/math.h"

// Small helpers of the computer drivers' geometry.

// v scaled to unit length into out; a zero vector is copied unchanged.
inline void normalized(const Vec3& v, Vec3& out) {
  const float l = length(v);
  out = l > 0 ? Vec3{v.x / l, v.y / l, v.z / l} : v;
}
// lo when lo > v, else the smaller of hi and v.
constexpr float clampf(float lo, float hi, float v) { return lo > v ? lo : (hi < v ? hi : v); }
// The angle from unit vector a to unit vector b of the plane (x, y): its magnitude from
// the dot product (0 above 1, pi below -1), positive when the cross product is.
inline float signedAngle2D(float ax, float ay, float bx, float by) {
  const float d = ax * bx + ay * by, c = ax * by - ay * bx;
  const float magnitude = d > 1 ? 0.0f : d < -1 ? 3.14159265f : std::acos(d);
  return c > 0 ? magnitude : -magnitude;
}
