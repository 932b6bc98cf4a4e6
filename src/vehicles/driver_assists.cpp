/*
 * Changes the driver's pedals, the throttle and the wheels' brake values from wheel slip, tyre
 * load and chassis motion. Anti-lock brakes and traction control share one slip controller and
 * differ in gains and in the wheels they average; its last error stays in the car between steps,
 * as does the automatic clutch's last pedal. Stability control works on a short-lived object that
 * takes the chassis motion in the body frame, then either brakes single wheels and reduces power
 * or resets both. The assists overwrite the pedal values they read, so each later one sees the
 * result of the earlier ones.
 */
#include "vehicles/driver_assists.h"

#include <algorithm>
#include <cmath>

#include "game/ground_materials.h"
#include "physics/physics_node.h"
#include "vehicles/car_control.h"
#include "vehicles/car_drive.h"
#include "vehicles/car_type.h"
#include "vehicles/engine_state.h"
#include "vehicles/gearbox.h"
#include "vehicles/tyre_contact.h"
#include "vehicles/vehicle_constants.h"
#include "vehicles/vehicle_instances.h"
#include "vehicles/vehicle_settings.h"

namespace {

constexpr float kPedalUsed = 0.01f;
constexpr float kSlipTarget = 0.2f;
constexpr float kAntiLockRange = 0.4f, kAntiLockGain = 4;
constexpr float kTractionRange = 0.3f, kTractionGain = 2;
constexpr float kActed = 0.9f;
constexpr float kClutchReleaseRate = 3.3333333f;
constexpr float kRevLimitFactor = 0.12566371f;  // 1.2 x the limit in rad/s
constexpr float kSlowSpeed = 5;
constexpr float kYawAccelerationWeight = 0.25f;
constexpr float kStandstill = 1e-3f;

bool loaded(const WheelState& w) { return w.suspension && w.suspension->tyreLoad > 0; }

// The slip controllers' error with its rate: the pedal factor, or 1 when it does not act.
float slipFactor(float slip, float rate, float gain, float range, float& error) {
  // With rate 1 and the anti-lock gain 4 and range 0.4, a slip of 0.3 gives e = 0.1. If the last
  // error was also 0.1 the factor is 1 - 0.1 / 0.4 = 0.75; if it was 0, the rise makes it 0.5 and
  // the factor drops to 0.
  const float e = slip - kSlipTarget * rate;
  const float rising = (e - error) * gain + e;
  // Stored even when the controller does not act, so the next step's rise is measured from this
  // step.
  error = e;
  return rising > 0 ? std::max(0.0f, 1 - rising / (range * rate)) : 1;
}

// Reads the suspension without a check, so callers must pass a wheel that has one. Without a
// ground material the wheel counts as having no grip.
float gripOf(const WheelState& w) {
  const GroundMaterial* material = groundMaterial(w.suspension->latched.node.get(), w.suspension->latched.material);
  if (!material) return 0;
  TyreTable table;
  selectTyreTable(material, w, table);
  return table[2] * w.suspension->tyreLoad;
}

// Holds the car by reference and the chassis motion as copies taken at construction, so it serves
// one step and must not be kept.
class StabilityControl {
public:
  StabilityControl(CarInstance& c, const PhysicsNode& body)
      : c_(c), v_(toBodyFrame(body, chassisVelocity(c))), omega_(toBodyFrame(body, chassisAngularVelocity(c))),
        alpha_(toBodyFrame(body, c.angularAcceleration)) {}

  void run() {
    const VehicleSettings& s = vehicleSettings();
    const float m = c_.params->maxSteer;
    const float speed = length(v_);
    // The car faces -z, so the slide angle is 0 when it moves straight ahead; a velocity of (-1,
    // 0, -2) gives atan2(1, 2), about 0.46. Turning that matches the slide or the steering cancels
    // out of the error.
    float yawError = std::clamp(std::atan2(-v_.x, -v_.z), -kPi, kPi) - s.espAngvelScale * omega_.y -
                     kYawAccelerationWeight * alpha_.y;
    if (m > kNoSteerAngle) yawError += c_.steering / m * s.espSteerScale;
    // The divisor is 1 at the speed limit of 5 and grows to 6 at rest, so the error fades at low
    // speed without a jump at the limit.
    if (speed < kSlowSpeed) yawError /= 6 - speed;
    const float band = s.espYawAllowed / c_.params->espLevel;
    if (std::abs(yawError) > band) {
      // Only the part beyond the band is corrected, so the braking starts from zero at its edge.
      correct(yawError - band * signOf(yawError));
    } else {
      for (int32_t i = 0; i < c_.wheelCount; ++i) {
        // Back inside the band the wheels must be reset, or the modulation of the last correction
        // would go on braking.
        c_.wheels[i].brakeModulation = 0;
        c_.wheels[i].driveFactor = c_.wheels[i].driveSign;
      }
    }
    if (speed > kSlowSpeed) airborneCut();
  }

private:
  // Brakes the wheels that turn the car back and takes power off; at a standstill the
  // direction of travel is not defined and nothing acts.
  void correct(float excess) {
    const float planar = std::hypot(v_.x, v_.z);
    if (planar < kStandstill) return;
    const VehicleSettings& s = vehicleSettings();
    const float ux = v_.x / planar, uz = v_.z / planar;
    float power = 0;
    for (int32_t i = 0; i < c_.wheelCount; ++i) {
      WheelState& w = c_.wheels[i];
      const Vec3& p = w.mount;
      // This is the wheel's lever arm about the vertical axis to the direction of travel. Straight
      // ahead (ux 0, uz -1) it becomes -p.x, so a positive excess brakes the wheels at negative x,
      // and the clamp leaves those on the other side at 0.
      w.brakeModulation = std::clamp(-(p.z * ux - p.x * uz) * s.espBrakeLevel * excess, 0.0f, 1.0f);
      const Vec3 x = w.linkOrientation.rotate({1, 0, 0}), z = w.linkOrientation.rotate({0, 0, 1});
      power += (-dot(p, x) * w.slip.slipRatio + dot(p, z) * w.slip.slipAngle) * excess * w.driveSign *
               s.espPowerLevel;
    }
    // A power sum of 0.4 leaves 60 percent of the throttle, and 1 or more leaves none; sums up to
    // 0.1 are ignored.
    if (power > 0.1f) c_.throttle *= std::max(0.0f, 1 - power);
  }

  void airborneCut() {
    int32_t driven = 0;
    float grip = 0;
    for (int32_t i = 0; i < c_.wheelCount; ++i) {
      const WheelState& w = c_.wheels[i];
      if (!w.suspension || w.driveFactor <= 0) continue;
      ++driven;
      if (loaded(w)) grip += gripOf(w);
    }
    // Without driven wheels this compares 0 with 0 and the throttle stays. Two driven wheels off
    // the ground give 2 > 0 and cut it.
    if (float(driven) > grip) c_.throttle = 0;
  }

  CarInstance& c_;
  const Vec3 v_, omega_, alpha_;
};

}  // namespace

void autoClutch(const car&, CarInstance& c, float dt) {
  const CarParams& p = *c.params;
  if (c.integrity <= 0 || c.ignition <= 0 || std::abs(c.gearRatio) < 0.01f) return;
  const float idle = p.idleSpeed, band = p.referenceRpm * kRpmToRadPerSec - idle;
  const float first = p.gearRatios[1];
  // Full throttle in first gear gives 1 * 0.7 + 0.3 = 1, and a closed throttle gives 0.3 in every
  // gear. The clutch therefore closes at higher engine speeds when more is asked of it.
  const float load = (first != 0 ? std::abs(c.gearRatio / first) : 0) * c.throttle * 0.7f + 0.3f;
  // First and reverse have to start the car from rest, so there the clutch begins to close only
  // above idle.
  const float start = c.gear == 1 || c.gear == kReverseGear ? idle + load * band * 0.3f : idle;
  const float end = idle + load * band * 0.8f;
  const float asked = c.driveshaftSpin * p.finalDrive * c.gearRatio, engine = c.engineSpeed;
  const float pedal = c.clutchPedal;
  float target;
  // The wheels would drive the engine far beyond its limit through this gear, so the pedal goes
  // fully down and keeps them apart.
  if (asked > std::min(p.revLimit, p.maxRpm) * kRevLimitFactor && engine < asked) {
    target = 1;
  } else if ((asked > 0 && asked > 1.1f * engine) || engine >= end) {
    target = pedal;
  } else if (engine > start) {
    target = std::max(pedal, 1 - (engine - start) / (end - start));
  } else {
    target = 1;
  }
  // The assist can only press the pedal further than the driver does. Pressing takes effect at
  // once, while releasing covers a share of the way per step: from 1 toward 0 with dt 0.02 the
  // pedal comes to 1 - 0.067 = 0.933.
  if (pedal <= target) {
    if (target < c.autoClutchMemory)
      target = c.autoClutchMemory + (target - c.autoClutchMemory) * std::min(1.0f, dt * kClutchReleaseRate);
    c.clutchPedal = target;
  }
  c.autoClutchMemory = c.clutchPedal;
}

void brakeDistribution(CarInstance& c) {
  if (c.brakePedal < kPedalUsed) return;
  for (int32_t i = 0; i < c.wheelCount; ++i) {
    WheelState& w = c.wheels[i];
    const float low = w.brakeDistribution[0], high = w.brakeDistribution[1], least = w.brakeDistribution[2];
    // A negative low bound or an empty band switches the distribution off for the wheel. The check
    // also keeps the division below from a zero width.
    if (!w.suspension || low < 0 || high <= low) continue;
    const float load = w.suspension->tyreLoad;
    float share = 1;
    if (load < low) {
      share = least;
    } else if (load <= high) {
      // With a band from 1000 to 3000 and a least share of 0.5, a load of 2000 gives 1000 * 0.5 /
      // 2000 + 0.5 = 0.75.
      share = (load - low) * (1 - least) / (high - low) + least;
    }
    w.effectiveBrake = w.brake * share;
  }
}

void antiLockBrakes(CarInstance& c) {
  if (c.brakePedal < kPedalUsed) return;
  float sum = 0;
  int32_t n = 0;
  for (int32_t i = 0; i < c.wheelCount; ++i) {
    const WheelState& w = c.wheels[i];
    // Wheels without a brake or without load are left out, as their slip says nothing about
    // braking and would distort the mean.
    if (w.brake == 0 || !loaded(w)) continue;
    sum += std::abs(w.slip.slipRatio);
    ++n;
  }
  if (n == 0) {
    // The old error is dropped while no wheel counts, so the first step back on the ground does
    // not take its rise from a stale value.
    c.antiLockError = 0;
    return;
  }
  const float rate = c.params->absRate;
  const float d = slipFactor(sum / float(n), rate, kAntiLockGain, kAntiLockRange, c.antiLockError);
  c.brakePedal = std::min(c.brakePedal, c.brakePedal * d);
  if (d < kActed) c.status |= kStatusAntiLockActed;
}

void tractionControl(CarInstance& c) {
  if (c.throttle < kPedalUsed) return;
  float sum = 0;
  int32_t n = 0;
  for (int32_t i = 0; i < c.wheelCount; ++i) {
    const WheelState& w = c.wheels[i];
    if (w.driveSign == 0 || !loaded(w)) continue;
    sum += std::abs(w.slip.slipRatio);
    ++n;
  }
  if (n == 0) {
    c.tractionError = 0;
    return;
  }
  const float d = slipFactor(sum / float(n), c.params->asrRate, kTractionGain, kTractionRange, c.tractionError);
  c.throttle *= d;
  // The factor applies to how far the clutch is closed, not to the pedal: a pedal of 0.2 and a
  // factor of 0.5 give 1 - 0.8 * 0.5 = 0.6.
  c.clutchPedal = 1 - (1 - c.clutchPedal) * d;
  if (d < kActed) c.status |= kStatusTractionActed;
}

void stabilityControl(CarInstance& c) {
  const PhysicsNode* body = chassisOf(c);
  // The level check also protects the yaw band, which is divided by it. In reverse the slide
  // angle, measured from -z, would be near pi and read as a spin.
  if (c.params->espLevel <= 0.001f || c.gear == kReverseGear || !body) return;
  StabilityControl(c, *body).run();
}
