#pragma once
#include <cstdint>

class car;
struct CarInstance;

// What the test driver is told for one control step. gearbox: 0 manual, else the
// automatic mode bits (kStatusGearboxA, kStatusGearboxB, both for mode C).
struct DriverInput {
  float throttle = 0, brake = 0, clutch = 0, steering = 0;
  uint32_t gearbox = 0;
};

// Stands in for the car's control step: seats a driver (the ignition follows), writes
// the pedals and the steering, and runs the automatic gearbox and the shift timing in
// the control step's order.
class TestDriver {
public:
  TestDriver(const car& type, CarInstance& instance);
  void control(const DriverInput& input, float dt);

private:
  void steer(float steering);

  const car& type_;
  CarInstance& car_;
};
