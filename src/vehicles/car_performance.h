#pragma once
#include <cstdint>

#include "vehicles/tyre_model.h"

class car;
struct CarInstance;

// What the AI knows of a car before it drives it, computed from the live instance:
// the grip of each tyre table, and the information block (CarPerformanceModel's 144
// floats; the caller sets the speed scale at index 22 first).

// Per tyre table number: the mean normalised peak grip, c2 and c13 over the wheels.
// Nothing without grip or friction.
void estimateTyreGrip(const CarInstance& instance, float* grip, float* friction, float* rolling);
void estimateTyreGrip(const CarInstance& instance, float mass, float* grip, float* friction, float* rolling);
// Nothing without a block or a chassis node.
void estimateCarPerformance(const car& type, CarInstance& instance, float* block);

// One axle's tyres at speed v: the load on the axle and the force its tyres give at
// slip 0.25.
struct AxleTyres {
  TyreTable table;
  float staticLoad = 0;
  float downforce = 0;  // coefficient of v²
  float load(float v) const;
  float limit(float v) const;
};

// What the straight-line runs read beside the block.
struct StraightLineCar {
  float mass = 0;
  AxleTyres front, rear;
  int32_t gearCount = 1;
  float shiftTime = 0;  // the second transmission time
  float bearing[2] = {};  // the bearing friction of the front and of the rear pair
};

// The runs over a filled block (drive table, shift speeds, drag, brakes, shares).
// Top speed: the largest sample speed whose drive beats the resistance, -1 for none.
float topSpeed(const float* block, const StraightLineCar& car);
// Seconds from 0.1 m/s to 100 km/h; 0 when the run ends below.
float accelerationTime(const float* block, const StraightLineCar& car);
// Seconds and metres from 100 km/h to rest; both 0 for a car that cannot stop within
// two minutes of simulated braking.
void brakingRun(const float* block, const StraightLineCar& car, float& time, float& distance);
