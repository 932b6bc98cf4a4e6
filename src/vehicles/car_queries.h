#pragma once
#include <cstddef>
#include <cstdint>

#include "vehicles/vehicle_instances.h"

class car;

// The information kinds a car answers through getInfo, and the fixed records some of
// them fill. The argument word is, by kind, an out pointer, an in value carried in the
// pointer-sized word itself (kinds 25 and 48), or a text.
namespace car_info {

constexpr int32_t kMainBody = 1;
constexpr int32_t kPosition = 2;
constexpr int32_t kVelocity = 3;
constexpr int32_t kHeading = 4;
constexpr int32_t kTypeNode = 6;
constexpr int32_t kCategory = 7;
constexpr int32_t kWantsControl = 8, kWantsDrive = 9, kWantsAnimate = 28, kWantsFurther = 62;
constexpr int32_t kFreeSeats = 10;
constexpr int32_t kSurface = 11;
constexpr int32_t kIntegrity = 15;
constexpr int32_t kTeam = 21;
constexpr int32_t kOwner = 24;
constexpr int32_t kControl = 25;
constexpr int32_t kViewCamera = 34;
constexpr int32_t kFreeSlots = 39;
constexpr int32_t kNearestSlot = 40;
constexpr int32_t kFirstChild = 41;
constexpr int32_t kOwnerAnswer = 42;  // asked of the owner by the visibility timer
constexpr int32_t kVehicle = 43;
constexpr int32_t kOwnNode = 46;
constexpr int32_t kSlotBody = kInfoSlotBody;  // 47, the record SlotQuery
constexpr int32_t kCameraCount = 48;
constexpr int32_t kNextAdded = 49;
constexpr int32_t kRotation = 50;
constexpr int32_t kBodySpin = 51;
constexpr int32_t kDriveLayout = 52;
constexpr int32_t kWheelSummary = 53;
constexpr int32_t kGear = 54;
constexpr int32_t kTypeCategory = 55;
constexpr int32_t kColour = 60;
constexpr int32_t kOwnerId = 63;
constexpr int32_t kWheelbase = 64;
constexpr int32_t kCentreOffset = 65;
constexpr int32_t kAssistFlags = 66;
constexpr int32_t kNotifyFlag = 69;
constexpr int32_t kFrontShare = 70;
constexpr int32_t kReplayRegister = 75;
constexpr int32_t kRecentlyHit = 78;
constexpr int32_t kDamageGroups = 79;

constexpr int32_t kCarCategory = 5;
// Control ids of kind 25.
constexpr int32_t kSteeringId = 1, kThrottleId = 28, kBrakeId = 29, kNitroId = 31, kHandbrakeId = 48,
                  kClutchId = 49;
// Kind 52.
constexpr uint32_t kNoDrive = 0, kAllDriven = 1, kDrivenSteer = 2, kDrivenFixed = 3, kSomeDrivenSteer = 4;
// The flags word bits that kind 66 answers.
constexpr uint32_t kAssistMask = 0x40401f4;
// Kinds 64 and 70 without wheels.
constexpr float kNoWheelsValue = 2.0f;

// Kind 53: one wheel in ten 32-bit words. Words 4 and 5 are the tyre's lateral slip
// force per unit vertical load (unitless, hub frame) and slip angle (radians); the AI
// driver relies on both.
struct WheelSummary {
  float spin;            // the drive accumulator
  float load;            // the link's axial force x mass / gravity while touching
  float grip;            // the tyre table's grip entry, 0 without contact
  float slipForce;       // word 4
  float slipAngle;       // word 5
  float wearCombined;    // 1 - (1 - tyre)(1 - suspension)(1 - heat), 1 for a lost tyre
  int32_t material;      // the contact material id, 0 without
  float tyreLoad, deflection, impact;  // the link's contact accumulators
};
constexpr int kWheelSummaryWheels = 4;
constexpr int kWheelSummaryWords = 10;
struct WheelSummaryBlock {
  int32_t count;
  WheelSummary wheels[kWheelSummaryWheels];
};
static_assert(sizeof(WheelSummary) == kWheelSummaryWords * 4);
static_assert(sizeof(WheelSummaryBlock) == (1 + kWheelSummaryWheels * kWheelSummaryWords) * 4);
static_assert(offsetof(WheelSummary, slipForce) == 3 * 4 && offsetof(WheelSummary, slipAngle) == 4 * 4);

// Kind 47's record is SlotQuery (vehicle_instances.h): the slot id in, the slot's body
// out and, for a wheel slot, the car's node, the wheel's position and orientation.
constexpr int32_t kWheelSlotFirst = 101, kWheelSlotEnd = 401;

}  // namespace car_info

// The integrity of the part or car behind a handle; 0 when it has no live node.
float integrityOf(const res::ResRef& handle);
// The slot of the car that holds wheel i's part, or null; whether the car has such a
// slot for the wheel and it holds no part.
const PartSlot* wheelSlot(const car& type, const CarInstance& instance, int32_t i);
bool wheelSlotEmpty(const car& type, const CarInstance& instance, int32_t i);
