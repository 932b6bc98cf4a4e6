#pragma once
// Lines and car models built by hand, for the AI tests and benchmarks.
#include <cmath>
#include <initializer_list>
#include <limits>

#include "ai/car_performance_model.h"
#include "ai/spline.h"

namespace ai_test {

constexpr float kTwoPi = 6.28318531f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// An exact straight: tangents equal to the chord, so distance is linear in u.
inline cSplineSegment straight(Vec3 a, Vec3 b, float width = 6.0f) {
  cSplineSegment s;
  s.init();
  s.p0 = a;
  s.p1 = b;
  s.t0 = s.t1 = b - a;
  s.length = length(b - a);
  s.widthA0 = s.widthA1 = s.widthB0 = s.widthB1 = width;
  return s;
}

// Straights along x through the given x positions.
inline cSpline straightsAlongX(std::initializer_list<float> xs) {
  cSpline line;
  const float* x = xs.begin();
  for (size_t i = 1; i < xs.size(); ++i) line.appendSegment(straight({x[i - 1], 0, 0}, {x[i], 0, 0}));
  return line;
}

// An arc about centre (cx, cz) from angle a0 to a1 in n segments fitted by set;
// increasing angles run counter-clockwise, with the centre on side B.
inline void appendArc(cSpline& line, float cx, float cz, float radius, float a0, float a1, int n, float rake = 0.0f,
                      uint32_t flags = 0, int32_t type = -1) {
  const float turn = a1 > a0 ? 1.0f : -1.0f;
  for (int i = 0; i < n; ++i) {
    float u0 = a0 + (a1 - a0) * float(i) / float(n), u1 = a0 + (a1 - a0) * float(i + 1) / float(n);
    cSplineSegment s;
    s.init();
    s.set({cx + radius * std::cos(u0), 0, cz + radius * std::sin(u0)},
          {cx + radius * std::cos(u1), 0, cz + radius * std::sin(u1)},
          Vec3{-std::sin(u0), 0, std::cos(u0)} * turn, Vec3{-std::sin(u1), 0, std::cos(u1)} * turn, true);
    s.widthA0 = s.widthA1 = s.widthB0 = s.widthB1 = 6.0f;
    s.rake0 = s.rake1 = rake;
    s.flags = flags;
    s.type = type;
    line.appendSegment(s);
  }
}

// A closed circle about the origin starting at (radius, 0, 0).
inline cSpline circle(float radius, int n, bool counterClockwise = true, float rake = 0.0f) {
  cSpline line;
  appendArc(line, 0, 0, radius, 0, counterClockwise ? kTwoPi : -kTwoPi, n, rake);
  return line;
}

// 1000 kg, axles 1.3 m from the centre of mass, static loads summing to the weight,
// no drag or downforce, rear drive of `drive` m/s^2 x mass at every speed, brakes of
// `brake` m/s^2 x mass in all, a handbrake.
inline CarPerformanceModel carModel(float drive = 5.0f, float brake = 20.0f) {
  CarPerformanceModel m{};
  m.mass() = 1000.0f;
  m.frontArm() = m.rearArm() = 1.3f;
  m.frontShare() = m.rearShare() = 0.5f;
  m.frontStaticLoad() = m.rearStaticLoad() = 0.5f * 1000.0f * 9.81f;
  m.dragScale() = 2.0f;
  m.frontBrakeForce() = m.rearBrakeForce() = 0.5f * brake * 1000.0f;
  m.handbrakeForce() = 4000.0f;
  m.rearDriveShare() = 1.0f;
  m.topSpeed() = 97.22222f;
  for (int i = 0; i < CarPerformanceModel::kDriveForceCount; ++i) m.driveForce()[i] = drive * 1000.0f;
  for (float& g : m.tyreGrip) g = 1.0f;
  return m;
}

struct GripTable {
  float grip[cSpline::kTypeGripCount];
  explicit GripTable(float all = 1.0f) {
    for (float& g : grip) g = all;
  }
};

}  // namespace ai_test
