/*
 * Works out the torque an engine delivers in one time step, and ages, heats and cools it.
 * engineStep takes the closed-throttle and full-throttle torque at the present speed, mixes them
 * by pedal and idle governor, adds the starter, and lets the rev limiter cut the result. Wear
 * comes after the torque, so the multipliers it writes act from the next step on. The torque is
 * returned to the caller; the engine speed is not advanced here, merely zeroed when no engine is
 * present.
 */
#include "vehicles/engine_state.h"

#include <algorithm>
#include <cmath>

#include "physics/physics_node.h"
#include "platform/messages.h"
#include "script/natives/sfx_ref.h"
#include "vehicles/car_type.h"
#include "vehicles/vehicle_constants.h"
#include "vehicles/vehicle_instances.h"
#include "vehicles/vehicle_settings.h"
#include "vehicles/vehicle_shared.h"

namespace {

constexpr float kStoppedRpm = 0.001f;
// Far above a usual starter torque, so the std::min in engineStep gives a stopped engine all the
// starter has.
constexpr float kStoppedDemand = 10000000;
constexpr float kIgnitionOffFriction = 100;
constexpr float kGovernorThrottle = 0.2f;

// Carries the sign of the speed, so subtracting it brakes rotation either way. The polynomial
// takes thousands of RPM: 3000 RPM is evaluated at 3. With the ignition off a constant drag is
// added.
float friction(float rpm, const CarInstance& c) {
  return signOf(rpm) *
         (evalPolynomial(std::fabs(rpm) * 0.001f, c.params->lossA, 4) + (c.ignition <= 0 ? kIgnitionOffFriction : 0));
}

// An engine at or past the curve's last point (or without a curve) makes no torque.
bool pastCurve(float rpm, const TorqueCurve& curve) {
  return curve.points.empty() || rpm >= curve.points.back().x;
}

// The closed-throttle torque and what full throttle adds to it, as the ignition allows.
struct TorqueSpan {
  float base = 0, span = 0;
};

TorqueSpan torqueSpan(float rpm, const CarInstance& c, float dt) {
  TorqueSpan s;
  s.base = engineTorque(rpm, c, 0, dt);
  s.span = c.ignition > 0 ? engineTorque(rpm, c, 1, dt) - s.base : 0;
  // Between off and half ignition the throttle's share rises linearly from 0.1 to 1: at 0.25 it is
  // 0.25 × 2 × 0.9 + 0.1 = 0.55. It meets the full share at 0.5 without a jump.
  if (c.ignition > 0 && c.ignition < 0.5f) s.span *= c.ignition * 2 * 0.9f + 0.1f;
  return s;
}

// What the pedal and the idle governor make a turning engine deliver; a stopped one
// has no idle control and an endless demand.
struct PedalTorque {
  float torque = 0, response = 0, demand = kStoppedDemand;
  bool running = false;  // on its own: at or above idle and meeting the governor's demand
};

PedalTorque pedalTorque(const CarInstance& c, float rpm, const TorqueSpan& span) {
  const CarParams& p = *c.params;
  const float throttle = std::fabs(c.throttle);
  PedalTorque t;
  // Reads t.demand, which therefore has to be set before the first call. A second call overwrites
  // the results of the first.
  auto deliver = [&](float pedal) {
    t.response = throttleResponse(rpm, pedal, c);
    t.torque = t.response * span.span + span.base;
    t.running = t.torque >= t.demand && c.engineSpeed >= p.idleSpeed;
  };
  // The torque that would bring the engine to idle speed in a tenth of a second; negative above
  // idle.
  t.demand = (p.idleSpeed - c.engineSpeed) * 10 * p.engineInertia;
  deliver(throttle);
  // Below idle the governor opens the throttle further, by what one unit of torque over friction
  // needs, but by no more than 0.2 and never past full pedal. It needs ignition and a
  // forward-turning engine.
  if (!t.running && c.ignition > 0 && t.demand > 0 && c.engineSpeed > 0)
    deliver(throttle + std::min({throttleForTorque(rpm, 1, c), kGovernorThrottle, 1 - throttle}));
  return t;
}

// The rev limiter; answers whether a cut holds this step.
bool limiterCuts(CarInstance& c, float rpm, float dt) {
  const CarParams& p = *c.params;
  // In gear slot 1 with the clutch pedal nearly down, a second limit applies besides the normal
  // one. This is judged afresh each step, so a cut may begin under one band and be released under
  // the other.
  const bool secondBand = c.gear == 1 && c.clutchPedal > 0.8f;
  constexpr uint32_t kCuts = kLimiterCut | kLimiterSecondCut;
  // Crossing a limit starts a cut and its timer. While time is left the cut can end early, once
  // the speed falls below the release speed; when the timer has run out it ends regardless. The
  // step that ends a cut does not test the limits again, so a new one can start in the next step
  // at the earliest.
  if (!(c.limiterState & kCuts)) {
    if (rpm > p.revLimit || (secondBand && rpm > p.secondRevLimit)) {
      c.limiterState |= secondBand ? kLimiterSecondCut : kLimiterCut;
      c.limiterTimer = p.limiterCutTime;
    }
  } else if (c.limiterTimer > 0) {
    c.limiterTimer -= dt;
    if (rpm < (secondBand ? p.secondReleaseRpm : p.releaseRpm)) c.limiterState &= ~kCuts;
  } else {
    c.limiterState &= ~kCuts;
  }
  return (c.limiterState & kCuts) != 0;
}

float rootSpeed(const CarInstance& c) {
  const PhysicsNode* root = c.rootNode.get();
  return root ? length(root->linearVel) : 0.0f;
}

void playEngineFailure(const car& type, CarInstance& c) {
  // A car without a chassis has no position: the sound plays at the listener.
  const PhysicsNode* root = c.rootNode.get();
  const Vec3 at = root ? root->localToWorld(nullptr) : Vec3{};
  SfxRef::play(type.tyreSounds[0], &c.object, 1.0f, 1.0f, 0, root ? &at : nullptr, 0, 0, nullptr, nullptr, 1.0f, 0, 0);
}

// Sets the cooling rate, then overheating wear, then engine wear, and derives the torque
// multipliers from the result.
void wearEngine(const car& type, CarInstance& c, float rpm, float dt, float damage) {
  const CarParams& p = *c.params;
  const float t = c.engineTemperature;
  // Above 90 degrees the airflow adds cooling that grows with the square of the car's speed,
  // scaled by wearFactor of the overheating wear. At full overheating wear, or below 90, the base
  // rate alone remains.
  if (t > 90 && c.overheatWear.wear < 1) {
    const float v = rootSpeed(c);
    const float moving = (p.cooling[2] * v * v + p.cooling[1]) * wearFactor(c.overheatWear.wear);
    c.coolingRate = (moving + p.cooling[0]) / c.thermalMass;
  } else {
    c.coolingRate = p.cooling[0] / c.thermalMass;
  }
  // Quadratic in the excess: 120 degrees wears four times as fast as 110.
  if (t > 100) accumulateWear(c.overheatWear, (t - 100) * (t - 100) * damage * dt);
  // A fully worn engine stops here, so the halving and the failure sound below happen in the one
  // step in which the wear reaches 1.
  if (c.engineWear.wear >= 1) return;
  // Without a maximum speed there is no scale to wear the engine against.
  if (p.maxRpm > 0) {
    const float x = std::fabs(rpm) / p.maxRpm;
    // The sixteenth power confines wear to speeds near the maximum: at half of maxRpm the factor
    // is about 0.000015, at 0.9 about 0.19, and beyond maxRpm it climbs steeply.
    const float x4 = x * x * x * x, x16 = x4 * x4 * x4 * x4;
    // Least at 90 degrees, where the wear factor is 1; 100 degrees to either side doubles it, so a
    // cold engine wears faster too.
    const float heat = std::fabs(t - 90) * 0.01f;
    const float d = (heat * heat + 1) * x16 * dt * 2 * damage;
    if (d > 0) {
      c.engineWear.wear += d;
      if (c.engineWear.wear < 0) RLFatal("Invalid wear!");
      c.engineWear.wear = std::min(c.engineWear.wear, 1.0f);
    }
  }
  const float factor = wearFactor(c.engineWear.wear);
  c.engineTorqueMultiplier = p.torqueFactors[0] * factor;
  c.secondTorqueMultiplier = p.torqueFactors[1] * factor;
  if (c.engineWear.wear >= 1) {
    c.engineTorqueMultiplier *= 0.5f;
    c.secondTorqueMultiplier *= 0.5f;
    playEngineFailure(type, c);
  }
}

}  // namespace

// The share of full torque at a given speed and pedal: 1 below l, 0 above l + g, and a half sine
// between, giving 0.5 in the middle. At full throttle c and band are 1, so l equals start and the
// fall spans fullWidth. A smaller pedal shifts the fall and changes its width.
float throttleResponse(float rpm, float throttle, const CarInstance& instance) {
  const float* k = instance.params->throttleResponse;
  const float start = k[0], idleWidth = k[1], fullWidth = k[2], floor = k[3], blend = k[4];
  const float g = idleWidth + throttle * (fullWidth - idleWidth);
  const float c = floor + throttle * (1 - floor);
  const float band = std::cos((1 - c) * kPi / 2) * blend + c * (1 - blend);
  const float l = band * (g + start) - g;
  if (rpm < l) return 1;
  if (rpm > l + g) return 0;
  return (std::sin(((rpm - l) / g + 0.5f) * kPi) + 1) * 0.5f;
}

// With the pedal at 0 or past the curve, friction alone remains. Otherwise the result moves from
// -f at response 0 to the scaled curve value at response 1, so the curve counts as torque with
// friction already taken off.
float engineTorque(float rpm, const CarInstance& instance, float throttle, float dt) {
  const CarParams& p = *instance.params;
  const float f = friction(rpm, instance);
  float net = -f;
  if (!pastCurve(rpm, p.torque) && throttle != 0) {
    float full = lookupCurve(rpm, p.torque) * instance.aiTorqueFactor * instance.engineTorqueMultiplier;
    if (instance.nitroControl > 0.1f && rpm > p.nitroMinRpm && instance.nitroLevel > 0)
      full *= 1 + p.nitroPower * instance.nitroControl;
    const float r = throttleResponse(rpm, throttle, instance);
    if (full > 0) net = r * full - (1 - r) * f;
  }
  // Half the torque that would stop the engine within dt. Capping a braking torque at this keeps
  // one step from throwing the speed past 0 and into reverse. For 1000 RPM, inertia 0.2 and dt
  // 0.01 the cap is about 1047.
  const float limit = 0.5f * std::fabs(rpm * kRpmToRadPerSec) * p.engineInertia / dt;
  if (net * rpm < 0 && std::fabs(net) > limit) net = -signOf(rpm) * limit;
  return net;
}

float throttleForTorque(float rpm, float extraTorque, const CarInstance& instance) {
  const TorqueCurve& curve = instance.params->torque;
  const float f = friction(rpm, instance);
  if (pastCurve(rpm, curve)) return 1;
  const float denominator = lookupCurve(rpm, curve) + f;
  // No torque left over friction: nothing less than full throttle helps.
  if (denominator <= 0) return 1;
  // Solves r × full - (1 - r) × f = extraTorque for r. With full 200, friction 50 and 1 extra, r =
  // 51 / 250 = 0.204. The curve is taken without wear, nitro or the AI factor.
  return std::clamp((f + extraTorque) / denominator, 0.0f, 1.0f);
}

float engineLoad(float rpm, float throttle, const CarInstance& instance) {
  const TorqueCurve& curve = instance.params->torque;
  const float f = friction(rpm, instance);
  if (pastCurve(rpm, curve)) return 0;
  const float v = lookupCurve(rpm, curve);
  const float w = throttleResponse(rpm, throttle, instance);
  // Adding f back below turns this into w × (v + f), so the load is w × (v + f) / (v + f + 1).
  // With v 200, f 50 and w 0.5 that is 125 / 251 = 0.498. Where the curve gives nothing, the load
  // is 0.
  const float d = v > 0 ? w * v - (1 - w) * f : -f;
  return std::max(0.0f, (d + f) / (v + f + 1));
}

float engineStep(const car& type, CarInstance& c, float dt) {
  if (!(c.status & kStatusEnginePresent)) {
    c.engineSpeed = 0;
    return 0;
  }
  const CarParams& p = *c.params;
  const float rpm = c.engineSpeed * kRadPerSecToRpm;
  const bool turning = std::fabs(rpm) > kStoppedRpm;
  // A stopped engine skips the torque functions and keeps the defaults: no torque and an endless
  // demand.
  const TorqueSpan span = turning ? torqueSpan(rpm, c, dt) : TorqueSpan{};
  const PedalTorque pedal = turning ? pedalTorque(c, rpm, span) : PedalTorque{};
  float torque = pedal.torque, starter = 0;
  if (c.throttle > 0.1f && !pedal.running && c.engineSpeed <= p.idleSpeed) {
    // What is missing between the closed-throttle torque and the governor's demand. The starter
    // supplies it up to its own strength.
    const float s = pedal.demand - span.base;
    torque = pedal.response * span.span + span.base + std::min(s, p.starterTorque);
    // Kept apart so that a limiter cut below still leaves the starter its share. When the demand
    // exceeds the starter's strength this stays 0.
    if (s <= p.starterTorque) starter = s;
  }
  if (turning) {
    if (limiterCuts(c, rpm, dt)) torque = span.base + starter;
    const float damage = vehicleSettings().internalDamage;
    if (!(c.status & kStatusNoDamage) && damage > 0) wearEngine(type, c, rpm, dt, damage);
  }
  // Comes after wearEngine, so it uses the cooling rate set in this step.
  c.engineTemperature = relaxToward(c.engineTemperature, c.ambientTemperature, c.coolingRate, dt);
  // A gear outside the slots gets ratio 0 instead of reading past the array.
  c.gearRatio = c.gear >= 0 && c.gear < kGearSlots ? p.gearRatios[c.gear] : 0;
  return torque;
}
