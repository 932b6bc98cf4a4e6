#pragma once
#include <cstdint>
#include <memory>

#include "platform/math.h"
#include "resources/resource_node.h"
#include "vehicles/tyre_contact.h"
#include "vehicles/wheel_physics.h"
#include "vehicles/wheel_wear.h"

struct CarInstance;

// Wheel state flags.
constexpr uint32_t kWheelHasSlot = 0x10;
constexpr uint32_t kWheelDisplaced = 0x20;
constexpr uint32_t kWheelNoRadius = 0x40;

// One wheel of a car instance: its suspension link, its visual nodes and the values the
// scripts and the drive step see. Lengths here are without the radius.
struct WheelState {
  WheelState() = default;
  WheelState(const WheelState&) = delete;
  WheelState& operator=(const WheelState&) = delete;
  // Takes the link out of the world (its probe node goes) before the handles go.
  ~WheelState();

  res::ResRef wheelBone, hub, arm;
  std::unique_ptr<WheelPhysics> suspension;
  float spring[3] = {};
  float springStiffness = 0;
  float bumpDamping = 0;
  float reboundDamping = 0;
  float restLength = 0;
  float maxLength = 0;
  float minLength = -1;
  float restPlusRadius = 0;
  float patchSideOffset = 0.5f;
  float radius = 0, radiusCopy = 0;
  float inertia = 1;
  Vec3 mount{};
  Vec3 bonePosition{};
  Mat34 orientation = Mat34::identity();
  float spinSpeed = 0;
  float wheelConstant = 0;
  float steerFactor = 0, driveFactor = 0, brake = 0, handbrake = 0;
  float brakeDistribution[3] = {};
  // driveSign is the set drive factor; driveFactor the one in use, which the centre
  // differential and the stability control change.
  float effectiveBrake = 0, effectiveHandbrake = 0, driveSign = 0;
  float brakeModulation = 0;  // the stability control's brake, 0..1
  float bearing = 5.0f;
  // The displacement damage: the first and the second value; a repair clears both.
  float damage[2] = {};
  uint32_t flags = 0;
  Mat34 linkOrientation = Mat34::identity();
  float tyreCoefficientCache = 15.2f;
  int32_t tyreNumber = 0;
  float shownLength = 0, steerAngle = 0, spinAngle = 0;
  float halfWidth = 0.05f;
  CarInstance* car = nullptr;
  float deformation = 0;
  float armLength = 0;
  Vec3 armAxis{}, armPivot{};
  WheelState* opposite = nullptr;
  float hubDistance = 0;
  Vec3 hubPoints[3] = {};
  Vec3 instantCentres[2] = {};
  float torqueFactors[3] = {1, 1, 0};
  // The tyre: its tables (copies of the type's default), its kind for materials with
  // their own tables, its grip factor and its slip state.
  TyreTable tyreTables[kWheelTyreTables];
  int32_t tyreKind = 0;
  float grip = 1;
  TyreSlip slip;
  WheelWear wear;
};
