/*
 * Feeds one DriverInput per step into the state of a car instance. The constructor fills the
 * driver's seat once. Each control call writes the raw pedals, lets the chosen automatic gearbox
 * and the shift alter them, limits how far they may move from where the step began, and turns the
 * wheels last.
 */
#include "vehicles/test_driver.h"

#include <algorithm>

#include "platform/math.h"
#include "vehicles/car_type.h"
#include "vehicles/gearbox.h"
#include "vehicles/vehicle_instances.h"

namespace {

constexpr float kPedalRate = 20;  // per second

// In a step of 0.01 s a pedal can move by at most 0.2.
float limitChange(float value, float from, float dt) {
  return std::clamp(value, from - kPedalRate * dt, from + kPedalRate * dt);
}

}  // namespace

TestDriver::TestDriver(const car& type, CarInstance& instance) : type_(type), car_(instance) {
  // The car's own object becomes the occupant. Without a valid driver seat the seats stay as they
  // are, but the seat owner is still updated.
  if (type.driverSeat >= 0 && type.driverSeat < type.seatCount)
    car_.seats[type.driverSeat].occupant.setNode(car_.object.target());
  type.updateSeatOwner(car_);
}

void TestDriver::control(const DriverInput& in, float dt) {
  // A negative step would also give std::clamp crossed limits in limitChange.
  if (dt <= 0) return;
  CarInstance& c = car_;
  // Read before the input overwrites them, since the gearbox, the shift and the rate limits work
  // from the pedals at the start of the step.
  const float throttleAtStart = c.throttle, clutchAtStart = c.clutchPedal;
  c.throttle = in.throttle;
  c.brakePedal = in.brake;
  c.clutchPedal = in.clutch;
  c.status = (c.status & ~kStatusGearboxModes) | (in.gearbox & kStatusGearboxModes);
  // The per-frame pass keeps this value; the gearbox reads it.
  c.smoothedEngineSpeed += (c.engineSpeed - c.smoothedEngineSpeed) * std::min(10 * dt, 1.0f);
  if (c.status & kStatusEnginePresent) {
    switch (c.status & kStatusGearboxModes) {
      case kStatusGearboxA:
        autoGearboxA(type_, c, dt, throttleAtStart);
        break;
      case kStatusGearboxB:
        autoGearboxB(type_, c, dt, throttleAtStart);
        break;
      case kStatusGearboxModes:
        autoGearboxC(type_, c, dt, throttleAtStart);
        break;
      default:
        break;
    }
  }
  updateShift(c, dt, clutchAtStart);
  // Limiting after the gearbox and the shift slows their pedal changes as well as the driver's.
  c.clutchPedal = limitChange(c.clutchPedal, clutchAtStart, dt);
  c.throttle = limitChange(c.throttle, throttleAtStart, dt);
  steer(in.steering);
}

void TestDriver::steer(float steering) {
  CarInstance& c = car_;
  c.steering = std::clamp(steering, -1.0f, 1.0f);
  for (int32_t i = 0; i < c.wheelCount; ++i) {
    WheelState& w = c.wheels[i];
    const float angle = w.steerFactor * c.steering * c.params->maxSteer;
    // A wheel without suspension keeps its old angle, so the turn is still due once it has one.
    if (angle == w.steerAngle || !w.suspension) continue;
    w.steerAngle = angle;
    // The probe's frame is the hub's: it turns with the wheel.
    Mat34 turn;
    turn.fromYpr({angle, 0, 0});
    Mat34 hub;
    hub.mul(w.orientation, turn);
    w.suspension->setMount(nullptr, &hub);
  }
}
