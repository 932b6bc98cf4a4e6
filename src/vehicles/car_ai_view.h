#pragma once
#include <cstdint>

#include "platform/math.h"
#include "resources/resource_node.h"

class PhysicsNode;

// What a computer driver reads of the car it drives, straight from the car's records.
// The motion and the wheels are the values the car's info queries answer; the rest is
// read while the car is locked.
struct CarAiWheel {
  float angularVelocity = 0, force = 0, grip = 0, slipForce = 0, slipAngle = 0, damage = 0;
  int32_t surface = -1;
  Vec3 vector{0, 0, 0};
};

struct CarAiView {
  static constexpr int kWheels = 4;

  Vec3 position{0, 0, 0}, velocity{0, 0, 0}, forward{0, 0, 0}, angular{0, 0, 0};
  Mat34 rotation = Mat34::identity();
  // 0 neutral, 1.. forward gears, 7 reverse.
  int32_t gear = 0;
  int32_t wheelCount = 0;
  CarAiWheel wheel[kWheels];
  float wheelbase = 0;

  float ignition = 0;
  // rad/s.
  float engineSpeed = 0;
  // The present ratio, the type's reference ratio and a second type value the ratio
  // share needs positive.
  float ratio = 0, referenceRatio = 0, ratioScale = 0;
  // rpm and rad/s.
  float rpmLimit = 7000, engineThreshold = 0;
  bool hasEngine = false;
  // The rest of the car file's "ai_info" line; null without one. Valid while the type is.
  const char* aiInfo = nullptr;
  PhysicsNode* rootBody = nullptr;
  Vec3 acceleration{0, 0, 0};
};

// False (out untouched) when the handle names no car or the car does not lock.
bool readCarAiView(const res::ResRef& car, CarAiView& out);
// The car's engine torque at the speed (rpm) with the throttle closed and fully open;
// false (both untouched) when the car does not lock.
bool carEngineTorques(const res::ResRef& car, float rpm, float& closed, float& open);
// The car's grip tables (kWheelTyreTables entries each: peak grip, friction, rolling
// resistance) and its performance block, whose speed scale the caller sets first;
// false (all untouched) when the car does not lock.
bool measureCar(const res::ResRef& car, float* grip, float* friction, float* rolling, float* block);
