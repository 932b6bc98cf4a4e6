#pragma once
#include <cstdint>

#include "vehicles/tyre_contact.h"
#include "vehicles/vehicle_records.h"

struct CarInstance;

// One wheel's values of the current drive step.
struct WheelDrive {
  TyreDriveInput tyre;  // from the tyre contact
  float brakeTorque = 0;  // magnitude
  // The road torque linearised in the spin.
  float slope = 0, offset = 0;
  float driveTorque = 0, openTransfer = 0, lockTorque = 0;
  float startSpin = 0, newSpin = 0, spinChange = 0;
  float inertia = 1;
  float share = 0;  // the drive share; 0 for a wheel that is not driven
  float uncoupledSpin = 0;
};

// The drivetrain's values of one drive step, cleared at its start.
struct DriveScratch {
  WheelDrive wheels[kMaxWheels];
  int32_t evaluations = 0;  // of the clutch torque search
};

// The whole coupling of engine and wheels for one step: brakes, driven shares, the
// clutch torque search, the differentials, the new spins and engine speed, and the
// tyre and brake forces on the chassis (where the car has one).
void solveDrivetrain(CarInstance& instance, DriveScratch& scratch, float engineTorque, float dt);
// The lock value of a differential for its kind; writes its input value to inputOut.
float differentialLock(const Differential& differential, const CarInstance& instance, float inputTorque,
                       float sideTorqueA, float sideTorqueB, float spinA, float spinB, float& inputOut);
// Sets the drive torques of wheels 0 to 3 from the input (minus the clutch torque).
void centreDifferential(CarInstance& instance, DriveScratch& scratch, float inputTorque, float dt);
// Adds the open transfer and the lock torque to the wheels wheelA and wheelA + 1.
void axleDifferential(CarInstance& instance, DriveScratch& scratch, int32_t wheelA, float dt);
// A stopped car: every wheel at rest, the driveshaft too, the clutch pressed.
void settleStoppedCar(CarInstance& instance);
