#pragma once
#include <cstddef>
#include <type_traits>

// What the AI knows of a car: the vehicle subsystem's 144-float information block
// (filled by estimateCarPerformance), the grip of each tyre type and an extra drive
// factor. Speeds m/s, forces N, masses kg.
//
// Evaluation arguments: v speed, gf/gr front and rear grip, s the sine of the slope
// (the y of the unit direction), R a curve radius (<= 0 straight), k rolling
// resistance. A model that was never filled (mass 0) gives limits of 0 and a load
// factor of 1; brake uses are always within 0..1.
struct CarPerformanceModel {
  static constexpr int kInfoCount = 144;
  static constexpr int kTyreGripCount = 32;
  static constexpr int kDriveForceCount = 100;
  // m/s^2, for the limits and for the speed plan's cornering.
  static constexpr float kGravity = 9.81f;

  // Block indices the AI reads. The top speed the AI scales the drive table with is
  // the speed scale (22), which the caller sets before the estimate, not the estimated
  // top speed at 16: the drive table samples 0..99 % of index 22.
  enum Index : int {
    kMass = 0,
    kFrontArm = 1,
    kRearArm = 2,
    kFrontShare = 3,
    kRearShare = 4,
    kFrontStaticLoad = 5,
    kRearStaticLoad = 6,
    kDragCoef = 7,
    kDragScale = 8,
    kFrontDownforce = 9,
    kRearDownforce = 10,
    kFrontBrakeForce = 11,
    kRearBrakeForce = 12,
    kHandbrakeForce = 13,
    kFrontDriveShare = 14,
    kRearDriveShare = 15,
    kEstimatedTopSpeed = 16,
    kPeakHp = 18,
    kPeakHpRpm = 19,
    kPeakTorque = 20,
    kPeakTorqueRpm = 21,
    kTopSpeed = 22,
    kAccelerationTime = 23,
    kBrakingTime = 24,
    kBrakingDistance = 25,
    kGripCoef = 26,
    kTrackRatio = 27,
    kDriveForce = 28,
    kShiftSpeed = 127,  // + gear 1..8
    kShiftRpm = 135,    // + gear 1..8
  };

  float info[kInfoCount];
  float tyreGrip[kTyreGripCount];
  float driveBoost;

#define CRVN_PERFORMANCE_FIELD(name, index)                 \
  float& name() { return info[index]; }                     \
  float name() const { return info[index]; }
  CRVN_PERFORMANCE_FIELD(mass, kMass)
  CRVN_PERFORMANCE_FIELD(frontArm, kFrontArm)
  CRVN_PERFORMANCE_FIELD(rearArm, kRearArm)
  CRVN_PERFORMANCE_FIELD(frontShare, kFrontShare)
  CRVN_PERFORMANCE_FIELD(rearShare, kRearShare)
  CRVN_PERFORMANCE_FIELD(frontStaticLoad, kFrontStaticLoad)
  CRVN_PERFORMANCE_FIELD(rearStaticLoad, kRearStaticLoad)
  CRVN_PERFORMANCE_FIELD(dragCoef, kDragCoef)
  CRVN_PERFORMANCE_FIELD(dragScale, kDragScale)
  CRVN_PERFORMANCE_FIELD(frontDownforce, kFrontDownforce)
  CRVN_PERFORMANCE_FIELD(rearDownforce, kRearDownforce)
  CRVN_PERFORMANCE_FIELD(frontBrakeForce, kFrontBrakeForce)
  CRVN_PERFORMANCE_FIELD(rearBrakeForce, kRearBrakeForce)
  CRVN_PERFORMANCE_FIELD(handbrakeForce, kHandbrakeForce)
  CRVN_PERFORMANCE_FIELD(frontDriveShare, kFrontDriveShare)
  CRVN_PERFORMANCE_FIELD(rearDriveShare, kRearDriveShare)
  CRVN_PERFORMANCE_FIELD(topSpeed, kTopSpeed)
#undef CRVN_PERFORMANCE_FIELD
  // Drive force at i % of topSpeed, i = 0..99.
  float* driveForce() { return info + kDriveForce; }
  const float* driveForce() const { return info + kDriveForce; }

  float brakingLimit(float v, float gf, float gr, float s, float R) const;
  float drivingLimit(float v, float gf, float gr, float s, float R, float k) const;
  float loadFactor(float v) const;
  float frontBrakeUse(float, float a, float b, float s) const;
  float rearBrakeUse(float, float a, float b, float, float s) const;
  float handbrakeUse(float, float a, float b, float f, float s) const;
  float throttleNeed(float v, float k) const;
  // The mean grip of four tyre types; -1 (or a type outside the table) stands for
  // type 0 in the first place, the first in the second and third, the third in the last.
  float averageTyreGrip(int i0, int i1, int i2, int i3) const;

private:
  // The turn's lateral force, the axle loads on slope s and the drag at speed v.
  struct Loads {
    float lateral, front, rear, drag;
  };
  Loads loadsAt(float v, float s, float R) const;
  bool hasMass() const;
  // The drive table entry for speed v, scaled by `topSpeed`.
  float driveForceAt(float v) const;
};

static_assert(std::is_trivial_v<CarPerformanceModel>);
static_assert(offsetof(CarPerformanceModel, info) == 0);
static_assert(offsetof(CarPerformanceModel, tyreGrip) == CarPerformanceModel::kInfoCount * sizeof(float));
static_assert(offsetof(CarPerformanceModel, driveBoost) ==
              (CarPerformanceModel::kInfoCount + CarPerformanceModel::kTyreGripCount) * sizeof(float));
static_assert(CarPerformanceModel::kRearDriveShare == 15 && CarPerformanceModel::kTopSpeed == 22);
static_assert(CarPerformanceModel::kDriveForce + CarPerformanceModel::kDriveForceCount == 128,
              "the drive table ends where the gear tables begin");
