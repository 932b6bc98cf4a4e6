#pragma once
// The position of a replayed pose track between two recorded frames.
#include "platform/math.h"

namespace replay_track {

// Faster than this (units per second) the track jumps instead of curving.
constexpr float kSplineSpeed = 200;

// The position at s in 0..1 from p0 to p1, recorded dt apart, into `out`: on the
// Catmull-Rom curve whose outer points lie as far from p0 and p1 as they are apart,
// towards the neighbours `before` and `after`; linearly when a neighbour is missing or a
// distance is 0. False for a jump (too fast, or dt not positive): the caller holds p0.
bool position(const Vec3* before, const Vec3& p0, const Vec3& p1, const Vec3* after, float dt, float s, Vec3& out);

// Whether a recorded pose may reach the physics and the renderer.
bool finite(const Vec3& v);
bool finite(const Quat& q);

// The Catmull-Rom point of the four points at s.
Vec3 catmullRom(const Vec3& c0, const Vec3& p0, const Vec3& p1, const Vec3& c3, float s);

}  // namespace replay_track
