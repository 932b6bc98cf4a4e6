/*
 * Turns a car's figures and a driving state into acceleration limits in m/s^2 and pedal shares.
 * The two limits take lateral force, axle loads and drag from loadsAt, let axleForce find what
 * each axle can still give along the track, then divide the sum by the mass. The brake uses and
 * the throttle need instead divide a wanted force by the available one. Nothing here writes to the
 * model, so calls need no order once it is filled.
 */
#include "ai/car_performance_model.h"

#include <cmath>

namespace {

float positiveOrZero(float x) { return x > 0.0f ? x : 0.0f; }

// Not-a-number counts as no use.
float clampUse(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

// What an axle's grip has left along the track once it carries the turn's lateral
// force, at most cap.
float axleForce(float load, float grip, float lateral, float cap) {
  float total = load * grip;
  // Grip is shared as on a circle: a total of 5000 N with 3000 N lateral leaves 4000 N. Lateral
  // force beyond the total leaves 0, not the root of a negative number.
  float f = std::sqrt(positiveOrZero(total * total - lateral * lateral));
  return f < cap ? f : cap;
}

// sqrt(1 - s^2), also for a sine a rounding step beyond 1.
float slopeCosine(float s) { return std::sqrt(positiveOrZero(1.0f - s * s)); }

// min(demand, force) / force; a car without that force uses all it has.
float brakeUse(float demand, float force) {
  // The negated test also catches a force that is not a number, before the division.
  if (!(force > 0.0f)) return 1.0f;
  return clampUse((demand < force ? demand : force) / force);
}

}  // namespace

bool CarPerformanceModel::hasMass() const { return mass() > 0.0f && std::isfinite(mass()); }

float CarPerformanceModel::driveForceAt(float v) const {
  float i = v / topSpeed() * 100.0f;
  // Clamped in float: the quotient is infinite or not a number without a top speed.
  if (!(i > 0.0f)) i = 0.0f;
  // Must come before the cast, as converting an out-of-range float to int is undefined. The cast
  // truncates: 50.9 % reads entry 50.
  if (i > float(kDriveForceCount - 1)) i = float(kDriveForceCount - 1);
  return driveForce()[int(i)];
}

CarPerformanceModel::Loads CarPerformanceModel::loadsAt(float v, float s, float R) const {
  const float c = slopeCosine(s), v2 = v * v;
  return {R > 0.0f ? mass() * v2 / R : 0.0f, frontDownforce() * v2 + frontStaticLoad() * c,
          rearDownforce() * v2 + rearStaticLoad() * c, dragScale() * dragCoef() * v2 * 0.645f};
}

float CarPerformanceModel::brakingLimit(float v, float gf, float gr, float s, float R) const {
  if (!hasMass()) return 0.0f;
  const Loads l = loadsAt(v, s, R);
  const float front = axleForce(l.front, gf, frontShare() * l.lateral, frontBrakeForce());
  const float rear = axleForce(l.rear, gr, rearShare() * l.lateral, rearBrakeForce());
  // A positive s is downhill for the travelling car, so gravity takes from the braking, while drag
  // adds to it.
  return positiveOrZero((front + rear - s * mass() * kGravity + l.drag) / mass());
}

float CarPerformanceModel::drivingLimit(float v, float gf, float gr, float s, float R, float k) const {
  if (!hasMass()) return 0.0f;
  const Loads l = loadsAt(v, s, R);
  const float t = driveForceAt(v) * (1.0f + driveBoost);
  const float front = axleForce(l.front, gf, frontShare() * l.lateral, frontDriveShare() * t);
  const float rear = axleForce(l.rear, gr, rearShare() * l.lateral, rearDriveShare() * t);
  const float resist = (l.front + l.rear) * v * k + l.drag;
  return positiveOrZero((front + rear - resist) / mass());
}

float CarPerformanceModel::loadFactor(float v) const {
  if (!hasMass()) return 1.0f;
  const float v2 = v * v;
  return (rearDownforce() * v2 + rearStaticLoad() + frontDownforce() * v2 + frontStaticLoad()) / (mass() * kGravity);
}

float CarPerformanceModel::frontBrakeUse(float, float a, float b, float s) const {
  return brakeUse(mass() * slopeCosine(s) * a * b * kGravity, frontBrakeForce());
}

float CarPerformanceModel::rearBrakeUse(float, float a, float b, float, float s) const {
  return brakeUse(mass() * slopeCosine(s) * a * b * kGravity, rearBrakeForce());
}

float CarPerformanceModel::handbrakeUse(float, float a, float b, float f, float s) const {
  // The handbrake covers only what the rear brakes leave at use f; a negative rest ends as 0.
  return brakeUse(mass() * slopeCosine(s) * a * b * kGravity - rearBrakeForce() * f, handbrakeForce());
}

float CarPerformanceModel::throttleNeed(float v, float k) const {
  const float v2 = v * v;
  const float resist = (rearDownforce() * v2 + rearStaticLoad() + frontDownforce() * v2 + frontStaticLoad()) * v * k +
                       dragScale() * dragCoef() * v2 * 0.645f;
  const float power = (frontDriveShare() + rearDriveShare()) * driveForceAt(v);
  if (!(power > 0.0f)) return 1.0f;
  // Not clamped: above 1 the drive force cannot hold this speed.
  return resist / power;
}

float CarPerformanceModel::averageTyreGrip(int i0, int i1, int i2, int i3) const {
  auto known = [](int i) { return i >= 0 && i < kTyreGripCount; };
  // The order matters: i0 is repaired first because i1 and i2 copy it, and i3 copies the repaired
  // i2.
  if (!known(i0)) i0 = 0;
  if (!known(i1)) i1 = i0;
  if (!known(i2)) i2 = i0;
  if (!known(i3)) i3 = i2;
  return (tyreGrip[i0] + tyreGrip[i1] + tyreGrip[i2] + tyreGrip[i3]) * 0.25f;
}
