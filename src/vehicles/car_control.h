#pragma once
#include <cstdint>

// Car status bits of the control step and the assists beside those the car commands
// set (vehicle_instances.h) and the gearbox's.
constexpr uint32_t kStatusShiftLight = 0x20000;
constexpr uint32_t kStatusShiftButtonHeld = 0x400000;
constexpr uint32_t kStatusAntiLockActed = 0x1000000;
constexpr uint32_t kStatusTractionActed = 0x2000000;
constexpr uint32_t kStatusAutoHandbrake = 0x10000000;

// The controller axes the control step reads of the seat's player.
namespace car_axis {
constexpr int32_t kSteering = 1, kHeadYaw = 7, kHeadPitch = 8, kHeadRoll = 9, kThrottle = 28, kBrake = 29, kNitro = 31,
                  kLeanA = 39, kLeanB = 40, kHandbrake = 48, kClutch = 49, kSequential = 50, kDirectGear = 51,
                  kHorn = 54, kStickX = 76, kStickY = 77, kHeadX = 80, kHeadY = 81, kHeadZ = 82;
}  // namespace car_axis

// At most this maximum steering angle, the terms that divide by it are left out.
constexpr float kNoSteerAngle = 1e-4f;

// The engine vibration's force-feedback effect.
constexpr int32_t kEngineEffect = 10;
