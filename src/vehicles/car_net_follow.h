#pragma once
#include "platform/math.h"

class car;
class PhysicsNode;
struct CarInstance;
struct NetInterp;

// The follower that pulls a remote car's top body toward the state its owner publishes,
// through a heavy puppet body fixed to it, and teleports the car when it is too far off.
class RemoteFollower {
public:
  // Beyond this position error (strictly) the car jumps instead of being pulled.
  static constexpr float kTeleportDistance = 2.0f;
  // Beyond this one the car is woken.
  static constexpr float kWakeDistance = 0.02f;

  RemoteFollower(NetInterp& interp, PhysicsNode& top) : interp_(interp), top_(top) {}

  // One step at physics time `now`: nothing but the joint off once the correction's
  // end has passed; the pull, teleport and driving values while the car is placed.
  void step(CarInstance& instance, float now, float dt, bool placed);
  // The puppet body, its fixed joint to the top body (off), its box and the sweep
  // capsule on the top body (both off), at the top body's pose and motion.
  void build();
  // e: the step's share of the correction time. The puppet is placed e of the way along
  // the correction and the joint switched on; answers whether a teleport is due.
  bool pull(float e);
  // After the car was moved to the interpolated pose from `before` (its top body's
  // position): the interpolated motion, awake, the correction cleared, the joint off,
  // and the capsule along the jump.
  void finishTeleport(const Vec3& before);
  // Without a teleport: the capsule parked and off.
  void settle();
  void switchOff();

private:
  NetInterp& interp_;
  PhysicsNode& top_;
};

// The owner's driving values taken over e of the way, aimed `ahead` seconds on.
void followDrivingValues(CarInstance& instance, const NetInterp& interp, float e, float ahead);

// The per-step follower of a car with a network interpolation record; nothing without
// one. Called by the drive step with the sub-step time.
void remoteFollowStep(const car& type, CarInstance& instance, float dt);

// The animation pass's share of a remote car while its correction runs at physics time
// `now`: the horn and nitro of the owner's state, and a shift to the owner's gear.
void puppetValues(CarInstance& instance, float now);
