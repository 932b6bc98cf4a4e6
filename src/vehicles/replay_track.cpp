/*
 * Interpolates between recorded positions and tests poses for usable numbers. The position
 * function rules out a jump first, then evaluates a cubic through outer points it places itself,
 * or falls back to a straight line.
 */
#include "vehicles/replay_track.h"

#include <cmath>

namespace replay_track {

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A quaternion of length 0 describes no rotation, so it fails along with infinities and NaN.
bool finite(const Quat& q) {
  return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w) && q.lengthSq() > 0;
}

Vec3 catmullRom(const Vec3& c0, const Vec3& p0, const Vec3& p1, const Vec3& c3, float s) {
  const float s2 = s * s, s3 = s2 * s;
  return 0.5f * (2.0f * p0 + (p1 - c0) * s + (2.0f * c0 - 5.0f * p0 + 4.0f * p1 - c3) * s2 +
                 (3.0f * p0 - c0 - 3.0f * p1 + c3) * s3);
}

bool position(const Vec3* before, const Vec3& p0, const Vec3& p1, const Vec3* after, float dt, float s, Vec3& out) {
  const float span = dt * kSplineSpeed;
  const float apartSq = lengthSq(p1 - p0);
  // Both tests are negated, so a NaN time or distance also counts as a jump. With dt 0.1 the limit
  // is 20 units.
  if (!(dt > 0) || !(span * span > apartSq)) return false;
  const float d = std::sqrt(apartSq);
  const float toBefore = before ? std::sqrt(lengthSq(*before - p0)) : 0;
  const float toAfter = after ? std::sqrt(lengthSq(*after - p1)) : 0;
  if (d > 0 && toBefore > 0 && toAfter > 0) {
    // Only the direction of the neighbour is kept: with p0 at 0, p1 at 2 and the neighbour at -10,
    // c0 lands at -2.
    const Vec3 c0 = p0 + (*before - p0) * (d / toBefore);
    const Vec3 c3 = p1 + (*after - p1) * (d / toAfter);
    out = catmullRom(c0, p0, p1, c3, s);
  } else {
    out = p0 + (p1 - p0) * s;
  }
  return true;
}

}  // namespace replay_track
