#pragma once
#include "platform/math.h"
#include "vehicles/vehicle_shared.h"

// A heat that grows by energy over its capacity and relaxes toward its rest value.
struct HeatValue {
  float capacity = 0;
  float heat = 20;
  float rest = 20;
  float rate = 0;
  void add(float energy) { heat += energy / capacity; }
  void relax(float dt) { heat = relaxToward(heat, rest, rate, dt); }
};

// What the drive step wears, heats and shakes on one wheel.
struct WheelWear {
  WearValue tyre, brake, suspension;
  HeatValue tyreHeat{30000, 20, 20, 0.0016666667f};
  HeatValue brakeHeat{3000, 20, 20, 0.002f};
  float wobblePhase = 0, wobbleAmplitude = 0;
  // Ground minus patch velocity in the link's frame, with the spin's surface speed.
  Vec3 contactSlip{};
};
