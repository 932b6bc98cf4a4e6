#pragma once
#include <cmath>

#include "physics/ode_ext.h"
#include "platform/math.h"

// Vector helpers that several of the physics sources share. Sources include this
// header, headers never do: its names stay out of the libraries that include the
// physics headers.

inline double dot(const ode_ext::Vector& a, const ode_ext::Vector& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline ode_ext::Vector cross(const ode_ext::Vector& a, const ode_ext::Vector& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline ode_ext::Vector minus(const ode_ext::Vector& a, const ode_ext::Vector& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

inline Vec3 toVec3(const ode_ext::Vector& v) { return {float(v[0]), float(v[1]), float(v[2])}; }
inline float lengthOf(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
