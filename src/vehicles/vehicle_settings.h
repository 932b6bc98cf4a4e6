#pragma once
#include <cstdint>

// The vehicle options of the configuration, after conversion, with the values that
// stand until the first copy. The configuration copy below the vehicles writes them,
// so they live in this header alone.
struct VehicleSettings {
  float externalDamage = 1.0f;
  float internalDamage = 1.0f;
  float deformationR = 1.0f;
  float deformationD = 1.0f;
  float wheelDeformation = 1.0f;
  float wheelDeformationFriction = 5000.0f;
  float airDensity = 1.0f;
  float steeringLock = 1.0f;
  float steerControllerRange = 4.18879f;
  float steerControllerRefSpeed = 27.7778f;
  float steerControllerMinSpeed = 1.38889f;
  float steeringRangeCentering = 0.25f;
  float steeringRatioSmoothing = 0.5f;
  int32_t tuneSteeringRatio = 1;
  float steerhelpTurn = 1.0f;
  float steerhelpTurnScale = 0.15f;
  float steerhelpOversteer = 2.0f;
  float steerhelpAngvelMax = 3.5f;
  float espSteerScale = 0;
  float espAngvelScale = 1.5f;
  float espYawAllowed = 0.1f;
  float espBrakeLevel = 2.0f;
  float espPowerLevel = 2.0f;
  float dirtLevel = 2e-5f;
  float dirtFactor = 1.0f;
  float headMoveSteer = 1.0f;
  float headMoveVel = 1.0f;
  float headMoveAcc = 1.0f;
  float headMoveDamping = 1.0f;
  float vstickSensitivity = 10.0f;
  float vstickSensitivity2 = 20.0f;
  float vstickSpring = 0.02f;
  float replayDetail = 0.01f;
  int32_t vehicleDetailOwn = 3;
  int32_t vehicleDetailOpp = 1;
};

inline VehicleSettings& vehicleSettings() {
  static VehicleSettings settings;
  return settings;
}
