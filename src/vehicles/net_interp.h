#pragma once
#include <cstdint>

#include "physics/ode_ext.h"
#include "platform/math.h"

struct CarNetUpdate;

// One received sample of a remote car.
struct NetSnapshot {
  float time = -1;  // -1: empty
  Vec3 position{}, linearVel{}, angularVel{}, ypr{};
  Quat rotation{0, 0, 0, 1};
  Mat34 matrix = Mat34::identity();
  float steering = 0;
  float controls[4] = {};  // throttle, brake, handbrake, clutch
  float engineValue = 0;
  uint8_t gearBits = 0, hornBits = 0, nitro = 0;

  bool empty() const { return time == -1; }
};

// The remote car's state for one moment, from the two snapshots.
struct NetInterpState {
  float localTime = 0;
  Vec3 position{}, linearVel{}, angularVel{}, ypr{};
  Quat rotation{0, 0, 0, 1};
  Mat34 matrix = Mat34::identity();
  float steering = 0;
  float controls[4] = {};
  float engineValue = 0;
  uint8_t gearBits = 0, hornBits = 0, nitro = 0;
  // Per second, over the snapshots' span.
  float engineRate = 0, steeringRate = 0, controlRates[4] = {};
};

// What the follower pulls the car's top body by over the correction time.
struct NetCorrection {
  Vec3 position{}, linearVel{}, angularVel{};
  // Added to the body's quaternion (scaled by the step's share) to turn it.
  Quat rotation{0, 0, 0, 0};
  float inverseTime = 0;
};

// The top body's pose and motion as the correction compares them.
struct NetBodyState {
  Vec3 position{};
  Quat rotation{0, 0, 0, 1};
  Vec3 linearVel{}, angularVel{};
};

// The network state of a car: 1 remote (it follows its owner's samples), 0 local.
// Owns the follower's puppet body, its joint and the two geoms.
struct NetInterp {
  // The correction time's bounds.
  static constexpr float kMinCorrection = 0.01f, kMaxCorrection = 0.5f;
  static constexpr float kMaxMeanInterval = 0.5f;

  NetInterp() = default;
  ~NetInterp();
  NetInterp(const NetInterp&) = delete;
  NetInterp& operator=(const NetInterp&) = delete;

  // Stores a sample newer than the newest held into the older snapshot; false when it
  // is not newer. now: game time; frameTime: the frame's length; offset: the owner's
  // clock difference.
  bool receive(const CarNetUpdate& sample, float now, float frameTime, float offset);
  // The errors between the state interpolated for (now - offset) and the body, over the
  // time left until the correction end.
  void correct(const NetBodyState& body, float now);
  // Clears the correction and the receive times, after a teleport.
  void clearCorrection();

  int32_t remote = 0;
  NetSnapshot a, b;
  NetInterpState state;
  float newestTime = -1;
  float meanInterval = 0;
  float correctionEnd = 0;
  float receiveTime[2] = {};
  float peerOffset = 0;
  NetCorrection correction;

  ode_ext::BodyRef puppet;
  ode_ext::JointRef followJoint;
  ode_ext::GeomRef puppetBox;
  // The capsule that sweeps a teleport's jump, held in a transform on the top body.
  ode_ext::GeomRef sweep;
};

// The state for the time: 1, or 0 when no snapshot holds a sample.
int interpolateNetState(NetInterp& interp, float time);
// q advanced by the angular velocity over the time: q + 0.5 (w q) t, normalised.
Quat advanceRotation(const Quat& q, const Vec3& w, float time);
