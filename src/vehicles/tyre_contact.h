#pragma once
#include <cstdint>

#include "platform/math.h"
#include "vehicles/tyre_model.h"

struct GroundMaterial;
struct WheelState;
class PhysicsNode;
class WheelPhysics;

constexpr int kWheelTyreTables = 32;

// The slip state a wheel keeps from step to step for its tyre.
struct TyreSlip {
  float slipRatio = 0;
  float slipAngle = 0;
  float spinSlipAngle = 0;
  float totalSlip = 0;
  float smoothedSlip = 0;
  float smoothedSuspensionSpeed = 0;
  float previousLateralSpeed = 0;
  float contactSpeed = 0;
  float planarSpeedSq = 0;
  float corneringStiffness = 0;
  // The step's lateral force over the vertical load: the share of the load the tyre
  // turns sideways, unitless.
  float lateralPerLoad = 0;
  // From the instant centres; the drive step passes it to the link the next step.
  float jackingForce = 0;
};

// The car's steering feedback sums of one step, for the control step's force feedback.
class SteeringFeedback {
public:
  // Clears the sums; the aligning angle of the step before is kept for the blend.
  void beginStep();
  void addSteerForce(float weight, float angle);
  void addAligning(float weight, float angle);
  // After every wheel: the weighted means, the steer force angle within the lock.
  void finish(float maxSteer);

  float steerForceWeight = 0, steerForceAngle = 0;
  float aligningWeight = 0, aligningAngle = 0;
  float rackForce = 0, suspensionRackForce = 0;

private:
  float previousAligningAngle_ = 0;
  float aligningAbsWeight_ = 0;
};

// What the tyre pass reads of a wheel's suspension link: a narrow view, so that it
// runs on contacts fed by hand as well as on the physics world's.
struct TyreContactView {
  bool touching = false;  // the link's maximum length reaches past its ground distance
  float load = 0;         // the tyre's vertical load, N
  float deflection = 0;   // the tyre's own compression
  float lengthRate = 0;   // the suspension length's velocity
  Vec3 velocity{};        // ground minus patch velocity, hub frame (x lateral, y up, z forward)
  Vec3 normal{0, 1, 0};   // contact normal, hub frame
  const GroundMaterial* material = nullptr;
  float length = 0;       // the suspension's current length
  float yawRate = 0;                   // the chassis's, about its own vertical axis
  Vec3 chassisForce{};                 // the chassis body's accumulated force, chassis frame
  Vec3 suspensionForce{};              // the link's force, chassis frame
  Mat34 hubToChassis = Mat34::identity();
  Vec3 patchPoint{};                   // chassis frame
  // The contact patch shift of the wheel; a full-shift sine of 0 turns it off.
  float fullShiftSine = 0, shiftOffset = 0, shiftAmplitude = 0, fullLeanFactor = 1;
};

// What one wheel's tyre hands to the drivetrain for the current step.
struct TyreDriveInput {
  float roadTorque = 0;
  float freeSpin = 0;
  float effectiveRadius = 0;
  Vec3 force{};  // chassis frame
  Vec3 point{};  // chassis frame
  Mat34 hubToChassis = Mat34::identity();
  // The jacking force along the hub's vertical axis at its point (chassis frame).
  float jacking = 0;
  Vec3 jackingPoint{};
};

// What the tyre reads of a suspension link on the chassis. The probe node's frame is the
// hub frame: the fixed quarter turn from the probe ray's frame is in its node mapping.
TyreContactView contactViewOf(const WheelPhysics& link, const PhysicsNode& chassis);

// The tyre table the contact selects: the material's own row for the wheel's tyre kind,
// else the wheel's table the material names (table 0 without a material).
void selectTyreTable(const GroundMaterial* material, const WheelState& wheel, TyreTable& out);

// One wheel's slip, tyre force and drivetrain inputs for the step (the wheel's slip state
// carries over), and a steered wheel's share of the feedback. The wheel's spin, radius,
// mount, steering and instant centres are read from the wheel state.
void tyreContact(const TyreContactView& view, WheelState& wheel, TyreDriveInput& out, SteeringFeedback& feedback,
                 float dt);
