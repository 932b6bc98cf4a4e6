#pragma once
#include <cstdint>

#include "platform/math.h"

// Where the drive steps' time went, summed over every car and step since the last
// reset (main thread).
struct DriveProfile {
  enum Stage { kSuspension, kEngine, kTyres, kDrivetrain, kAero, kWear, kOther, kStages };
  double seconds[kStages] = {};
  int64_t steps = 0;
  void reset() { *this = DriveProfile{}; }
};

DriveProfile& driveProfile();

class car;
struct CarInstance;
class PhysicsNode;

// The body that carries the car's chassis (null without one), and its velocities as
// the physics layer has them now (the node caches lag behind within a step).
PhysicsNode* chassisOf(const CarInstance& instance);
Vec3 chassisVelocity(const CarInstance& instance);
Vec3 chassisAngularVelocity(const CarInstance& instance);
// A world vector in the frame of the node's body.
Vec3 toBodyFrame(const PhysicsNode& node, const Vec3& v);

// The speed stabiliser's chassis-frame torque against pitching and rolling, from the
// chassis speed, its pitch and roll angles and its angular velocity (chassis frame).
// Nothing below the type's bottom speed, all of it above the top speed.
Vec3 stabiliserTorque(const car& type, float speed, float pitch, float roll, const Vec3& omega, float inertia);
