/*
 * Picks gears for an automatic car and carries each change through over several steps. The
 * automatic modes compare pedals, speeds and the pull of neighbouring gears, and end in a shift
 * request, which records a target gear, an end time and two lock times in the car instance. Later
 * timing steps work clutch and throttle from that record and finally write the new gear, so the
 * gear itself changes in one place only. The locks bar the next automatic change in each direction
 * for a while, which keeps the choice from flipping back and forth.
 */
#include "vehicles/gearbox.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "script/natives/sfx_ref.h"
#include "vehicles/car_drive.h"
#include "vehicles/car_type.h"
#include "vehicles/engine_state.h"
#include "vehicles/vehicle_instances.h"

namespace {

// Indexed by the gear being left. It scales that gear's pull in the comparison: 1 compares the
// pulls as they are, and 0 at gear 6 lets any positive pull of the other gear win.
constexpr float kGearFactors[] = {1.05f, 1, 1, 1, 1, 1, 0};
constexpr float kUpshiftLimitFactor = 0.99f;
constexpr float kDownshiftLimitFactor = 100;
constexpr float kUpshiftRpmCap = 100000;
constexpr float kAdviceMargin = 1.05f;
constexpr float kSlipBound = 0.4f;
constexpr float kClutchHeld = 0.9f;
constexpr float kClutchConfirmDelay = 0.2f;
constexpr float kClutchFree = 0.01f;
constexpr float kClutchRatioBound = 0.05f;
constexpr float kMovingSpeed = 1;
constexpr float kPedalDeadband = 0.1f;
constexpr float kNoSlip = 999;
constexpr float kGearboxDrivenFactor = 0.001f;
// The gear's engine speed at a road speed, in RPM with a 5% margin.
constexpr float kSpeedToRpmMargin = 10.026761f;
// Lever position x, y, with the gear as row. Gears 1 and 2 share the column x = -0.33 at opposite
// ends, row 0 is the centre and row 7 is kReverseGear.
constexpr float kLever[kGearSlots][2] = {{0, 0},     {-0.33f, -1}, {-0.33f, 1}, {0.33f, -1},
                                         {0.33f, 1}, {1, -1},      {1, 1},      {-1, -1}};

float now() { return PhysicsWorld::instance().simulationTime(); }
// Answers 0 for a gear outside the table, so callers must test the ratio before dividing by it.
float ratioOf(const CarParams& p, int32_t g) { return g >= 0 && g < kGearSlots ? p.gearRatios[g] : 0; }
float gearFactor(int32_t g) { return g >= 0 && g < int32_t(std::size(kGearFactors)) ? kGearFactors[g] : 0; }
float rpmLimit(const CarParams& p) { return std::min(p.maxRpm, p.revLimit); }
float idleRpm(const CarParams& p) { return p.idleSpeed * kRadPerSecToRpm; }
// A negative end time means that no shift runs. Unlike the locks below, which need an end above 0,
// a shift ending at time 0 still counts.
bool shifting(const CarInstance& c) { return c.shiftEndTime >= 0; }
bool upLocked(const CarInstance& c) { return c.upLockEndTime > 0; }
bool downLocked(const CarInstance& c) { return c.downLockEndTime > 0; }
bool forwardGear(const CarInstance& c) { return c.gear >= 1 && c.gear <= c.params->gearCount; }

// A gear that would turn the engine at or past the rev limit counts as giving nothing, so it
// cannot beat a gear that still pulls.
float fullTorqueBelowLimit(const CarInstance& c, float rpm, float dt) {
  return rpm < c.params->revLimit ? engineTorque(rpm, c, 1, dt) : 0;
}

float wheelSideRpm(const CarInstance& c) {
  return c.driveshaftSpin * c.gearRatio * c.params->finalDrive * kRadPerSecToRpm;
}

float chassisSpeed(const CarInstance& c) {
  return length(chassisVelocity(c));
}

void setLever(CarInstance& c, int32_t gear) {
  if (gear < 0 || gear >= kGearSlots) return;
  c.stickX = kLever[gear][0];
  c.stickY = kLever[gear][1];
}

// The shift a wanted change asks for; a player who shifted keeps the gear.
int32_t decide(CarInstance& c, bool wanted, int32_t gear, uint32_t kind) {
  // The flag holds back automatic changes while one is still wanted, yet 1 is returned as if it
  // had been requested. The first check that wants no change clears it, whichever direction was
  // checked; a locked direction returns before it gets here.
  if (c.status & kStatusPlayerShifted) {
    if (!wanted) c.status &= ~kStatusPlayerShifted;
    return wanted ? 1 : 0;
  }
  if (wanted) requestShift(*c.params, c, kind, gear);
  return wanted ? 1 : 0;
}

void confirmClutch(CarInstance& c, float clutchAtStart, float t) {
  // Runs once per shift: when the pedal is found past 0.9, the end moves to 0.2 s from now,
  // whether that is earlier or later than the requested end.
  if (c.shiftState & kShiftClutchConfirmed || clutchAtStart <= kClutchHeld) return;
  c.shiftEndTime = t + kClutchConfirmDelay;
  c.shiftState |= kShiftClutchConfirmed;
}

// A downshift cuts the throttle until the clutch is down, then blips it until the
// engine turns as fast as the target gear wants.
void matchRevs(CarInstance& c, float clutchAtStart, float t) {
  if (!(c.shiftState & kShiftRevMatch)) {
    if (clutchAtStart > kClutchHeld) {
      c.shiftState |= kShiftRevMatch;
      if (!(c.shiftState & kShiftKeepLever)) setLever(c, 0);
    }
    c.throttle = 0;
  } else if (c.shiftState & kShiftClutchConfirmed) {
    c.throttle = 0;
  } else if (ratioOf(*c.params, c.targetGear) * c.driveshaftSpin * c.params->finalDrive <= c.engineSpeed) {
    // Ratio 2, final drive 4 and a driveshaft at 50 rad/s want 400 rad/s. Once the engine reaches
    // that, the end time becomes now and the next timing step engages the gear. If the requested
    // end comes first, the gear engages without a match.
    c.shiftEndTime = t;
    c.shiftState |= kShiftClutchConfirmed;
  } else {
    c.throttle = 1;
  }
}

// Shifts out of neutral and those flagged as clutch-pressed only wait for the clutch; a downshift
// from another gear matches revs. The pedal is written last, and the checks use the value passed
// in by the caller.
void holdShift(CarInstance& c, float clutchAtStart, float t) {
  const bool pressed = (c.shiftState & kShiftClutchPressed) != 0;
  if (c.gear == 0 || pressed) {
    if (pressed) c.throttle = 0;
    confirmClutch(c, clutchAtStart, t);
  } else {
    matchRevs(c, clutchAtStart, t);
  }
  c.clutchPedal = 1;
}

void engage(CarInstance& c, float t) {
  const CarParams& p = *c.params;
  c.gear = c.targetGear;
  c.gearRatio = ratioOf(p, c.gear);
  if (c.gear == kReverseGear) {
    // Reverse swaps the pedals, so that the brake pedal drives the car backwards, and ends any
    // hold left from braking in a forward gear.
    c.shiftState = (c.shiftState | kShiftPedalsSwapped) & ~kShiftHold;
  } else {
    c.shiftState &= ~kShiftPedalsSwapped;
  }
  if (!(c.shiftState & kShiftKeepLever)) setLever(c, c.gear);
  const float* times = p.transmissionTimes;
  const bool pressed = (c.shiftState & kShiftClutchPressed) != 0;
  // Both locks start afresh at engagement: an up lock time of 1 s requested at 10.0 and engaged at
  // 10.4 ends at 11.4, not 11.0. The flag read into pressed tells downshifts from the rest and is
  // cleared only at the end.
  c.upLockEndTime = t + (pressed ? times[1] : times[5]);
  c.downLockEndTime = t + (pressed ? times[2] : times[4]);
  if (!(c.status & kStatusNoImpactDamage)) {
    const PhysicsNode* root = c.rootNode.get();
    const Vec3 at = root ? root->localToWorld(nullptr) : Vec3{};
    SfxRef::play(p.gearChange[pressed ? 0 : 1], &c.object, 1.0f, soundVolume(kVolumeEffects), 0,
                 root ? &at : nullptr, 0, 0, nullptr, nullptr, 1.0f, 0, 0);
  }
  c.shiftEndTime = -1;
  c.shiftState &= ~(kShiftClutchConfirmed | kShiftRevMatch | kShiftClutchPressed);
}

void expireLock(CarInstance& c, float& end, float t) {
  if (end <= 0) return;
  c.status |= kStatusStateChanged;
  // The comparison is strict, so a lock that ends exactly now still holds for this step.
  if (t > end) end = -1;
}

bool gearboxOff(const CarInstance& c, float dt) { return dt <= 0 || c.ignition <= 0 || c.params->gearCount <= 0; }

// A forward gear's automatic change at full throttle, when the drive is steady.
void shiftForward(const car& type, CarInstance& c, float rpm, float dt) {
  const float torque = engineTorque(rpm, c, 1, dt);
  // With no driven wheel loaded the mean slip is 999, far above the bound of 0.4, so a car in the
  // air does not shift up. After an upshift request the downshift check finds its lock set or its
  // request refused.
  if (meanDriveSlip(c) < kSlipBound) autoUpshift(type, c, rpm, torque, dt);
  autoDownshift(c, rpm, torque, dt);
}

void movingStartAndReverse(const car& type, CarInstance& c, float d, float dt, float throttleAtStart, bool modeA) {
  const CarParams& p = *c.params;
  const float rpm = wheelSideRpm(c);
  const bool moves = throttleMoving(c, throttleAtStart, dt);
  if (d < 0 && forwardGear(c)) {
    c.shiftState |= kShiftHold;
    // While braking, the downshift is judged with the torque at the present throttle instead of
    // full throttle.
    if (modeA && c.gear >= 2) autoDownshift(c, rpm, engineTorque(rpm, c, c.throttle, dt), dt);
  }
  if (d > kPedalDeadband) {
    c.shiftState &= ~kShiftPedalsSwapped;
    if (c.gear == 0) {
      if (!upLocked(c) && c.smoothedEngineSpeed > 1.5f * p.idleSpeed) requestShift(p, c, kShiftUp, 1);
    } else if (c.gear == kReverseGear) {
      if (downLocked(c)) {
        // The swap was cleared just above. While the lock still bars leaving reverse it is set
        // again, so the pedals keep their reversed roles.
        c.shiftState |= kShiftPedalsSwapped;
      } else {
        requestShift(p, c, kShiftToNeutral, 0);
      }
    } else if (modeA && !moves && clutchSpeedRatio(c) < kClutchRatioBound) {
      shiftForward(type, c, rpm, dt);
    }
  } else if (d < -kPedalDeadband) {
    if (c.gear != kReverseGear && !upLocked(c) && c.smoothedEngineSpeed > 1.5f * p.idleSpeed)
      requestShift(p, c, kShiftDown, kReverseGear);
  } else if (modeA && !downLocked(c) && c.gear != 0 && c.gear != kReverseGear) {
    const float torque = engineTorque(rpm, c, c.throttle, dt);
    if (!moves) autoUpshift(type, c, rpm, torque, dt);
    autoDownshift(c, rpm, torque, dt);
  }
  // Catches a driveshaft turning against the engaged gear. If a shift was already requested in
  // this step, that one stands, because an automatic request cannot replace a running shift.
  if (rpm < 0 && !downLocked(c)) requestShift(p, c, kShiftToNeutral, 0);
}

void standingStartAndReverse(CarInstance& c, float d, bool modeA) {
  const CarParams& p = *c.params;
  // The hold comes from braking in a forward gear while moving and keeps a stopped car from going
  // straight into reverse. At d = -0.8 nothing happens; easing to d = -0.4 ends the hold and asks
  // for neutral.
  if (c.shiftState & kShiftHold) {
    if (d > -0.5f) {
      c.shiftState &= ~kShiftHold;
      requestShift(p, c, kShiftToNeutral, 0);
    }
  } else if (d > kPedalDeadband) {
    c.shiftState &= ~kShiftPedalsSwapped;
    // Mode A asks for first gear at once, and the request is dropped if it is already in. Mode B
    // waits in neutral for three times idle speed: 240 rad/s for an idle of 80.
    if (modeA || (c.gear == 0 && c.smoothedEngineSpeed > 3 * p.idleSpeed)) requestShift(p, c, kShiftUp, 1);
  } else if (d < -kPedalDeadband) {
    // The swap comes before reverse is engaged: from the next call on, the brake pedal acts as
    // throttle and can rev the engine past the threshold below.
    c.shiftState |= kShiftPedalsSwapped;
    if (c.smoothedEngineSpeed > 3 * p.idleSpeed) requestShift(p, c, kShiftDown, kReverseGear);
  } else {
    c.shiftState &= ~kShiftPedalsSwapped;
    if (c.gear != 0 && (c.smoothedEngineSpeed < 1.2f * p.idleSpeed || std::abs(c.driveshaftSpin) < 0.1f))
      requestShift(p, c, kShiftToNeutral, 0);
  }
}

// Modes A and B. The pedal difference is taken before the swap: with the pedals swapped
// for reversing, the brake pedal the driver holds must keep the car in reverse.
void startAndReverse(const car& type, CarInstance& c, float dt, float throttleAtStart, bool modeA) {
  if (gearboxOff(c, dt)) return;
  if (c.status & kStatusParked) c.shiftState &= ~kShiftPedalsSwapped;
  const float d = c.throttle - c.brakePedal;
  // The swap is redone on the live pedals in each call and also during a shift, hence its place
  // before the return below. A second call on the same pedals would swap them back and see d with
  // its sign reversed.
  if (c.shiftState & kShiftPedalsSwapped) std::swap(c.throttle, c.brakePedal);
  if (c.clutchPedal > kClutchFree || shifting(c)) return;
  if (d > 0 || c.driveshaftSpin < 0) c.shiftState &= ~kShiftHold;
  if (chassisSpeed(c) > kMovingSpeed) {
    movingStartAndReverse(type, c, d, dt, throttleAtStart, modeA);
  } else {
    standingStartAndReverse(c, d, modeA);
  }
}

// The chassis's filtered acceleration along its own z axis (backwards).
float backwardAcceleration(const CarInstance& c) {
  const PhysicsNode* root = c.rootNode.get();
  return root ? dot(root->bodyVectorToWorld({0, 0, 1}), c.smoothedAcceleration) : 0.0f;
}

}  // namespace

void requestShift(const CarParams& p, CarInstance& c, uint32_t flags, int32_t gear) {
  const bool player = (flags & kShiftRequestPlayer) != 0;
  const bool running = shifting(c);
  // A player may redirect a running shift, an automatic request may not. Asking for the gear
  // already engaged, or already targeted during a shift, changes nothing.
  if ((running && !player) || gear == (running ? c.targetGear : c.gear)) return;
  const float t = now();
  const float* times = p.transmissionTimes;
  c.shiftState &= ~(kShiftRevMatch | kShiftClutchPressed);
  if (player) c.status |= kStatusPlayerShifted;
  // The time table reads: 0 upshift duration, 1 and 2 the up and down locks after it, 3 downshift
  // duration, 4 and 5 the down and up locks after it. Neutral mixes the two sets; a direct change
  // ends now, so the next timing step engages it.
  switch (flags & kShiftKindMask) {
    case kShiftDown:
      c.downLockEndTime = t + times[4];
      c.upLockEndTime = t + times[5];
      c.shiftEndTime = t + times[3];
      break;
    case kShiftUp:
      c.upLockEndTime = t + times[1];
      c.downLockEndTime = t + times[2];
      c.shiftEndTime = t + times[0];
      break;
    case kShiftToNeutral:
      c.downLockEndTime = t + times[4];
      c.upLockEndTime = t + times[1];
      c.shiftEndTime = t + times[3];
      break;
    default:
      c.downLockEndTime = t + times[4];
      c.upLockEndTime = t + times[1];
      c.shiftEndTime = t;
      break;
  }
  // Only downshifts go without this bit, which sends them to rev matching instead of a closed
  // throttle.
  if ((flags & kShiftKindMask) != kShiftDown) c.shiftState |= kShiftClutchPressed;
  c.targetGear = gear;
  c.shiftState = (c.shiftState & ~kShiftKeepLever) | (flags & kShiftRequestKeepLever ? kShiftKeepLever : 0);
}

void updateShift(CarInstance& c, float dt, float clutchAtStart) {
  // Without elapsed time neither the shift nor the locks advance.
  if (dt <= 0) return;
  const float t = now();
  if (shifting(c)) {
    c.status |= kStatusStateChanged;
    if (t < c.shiftEndTime) {
      holdShift(c, clutchAtStart, t);
    } else {
      engage(c, t);
    }
  }
  expireLock(c, c.upLockEndTime, t);
  expireLock(c, c.downLockEndTime, t);
}

void autoGearboxA(const car& type, CarInstance& c, float dt, float throttleAtStart) {
  startAndReverse(type, c, dt, throttleAtStart, true);
}

void autoGearboxB(const car& type, CarInstance& c, float dt, float throttleAtStart) {
  startAndReverse(type, c, dt, throttleAtStart, false);
}

void autoGearboxC(const car& type, CarInstance& c, float dt, float throttleAtStart) {
  // This mode works only within the forward gears, with the clutch released and the throttle
  // steady; it neither starts from neutral nor selects reverse.
  if (gearboxOff(c, dt) || c.status & (kStatusParked | kStatusStopped) || !forwardGear(c) ||
      throttleMoving(c, throttleAtStart, dt) || c.clutchPedal > kClutchFree || clutchSpeedRatio(c) > kClutchRatioBound)
    return;
  const float rpm = wheelSideRpm(c);
  if (rpm >= 0) {
    shiftForward(type, c, rpm, dt);
  } else if (c.gear != 1 && !downLocked(c)) {
    requestShift(*c.params, c, kShiftDown, 1);
  }
}

int32_t autoUpshift(const car& type, CarInstance& c, float rpm, float torque, float dt) {
  const CarParams& p = *c.params;
  const int32_t g = c.gear;
  if (upLocked(c) || std::abs(c.gearRatio) <= 0.01f || g >= p.gearCount || g < 0) return 0;
  const float next = ratioOf(p, g + 1);
  // The road speed stays, so engine speed scales with the ratio: 6000 RPM in a 2.0 gear becomes
  // 4200 in a 1.4 gear. If the engine gives 200 there, the wheel side gets 280, and the shift pays
  // once the present torque falls below 140.
  const float nextRpm = rpm * next / c.gearRatio;
  const float wheelTorque = fullTorqueBelowLimit(c, nextRpm, dt) * next;
  bool wanted = wheelTorque > gearFactor(g) * torque * c.gearRatio && nextRpm > idleRpm(p);
  const float radius = c.wheelCount > 0 ? c.wheels[0].radius : 0;
  if (!wanted && radius > 0 && rpm > std::min(rpmLimit(p) * kUpshiftLimitFactor, kUpshiftRpmCap)) {
    // At the limit: shift when the next gear pulls harder than the car's inertia and
    // the current gear together.
    const float perRadius = p.finalDrive / radius;
    // Backward acceleration is negative while the car gains speed, which lowers the bar. With mass
    // 1000, 2 m/s² forwards and a present force of 5000, the next gear needs more than 3000:
    // enough to keep the car accelerating.
    wanted = wheelTorque * perRadius > type.mass * backwardAcceleration(c) + perRadius * torque * c.gearRatio;
  }
  return decide(c, wanted, g + 1, kShiftUp);
}

int32_t autoDownshift(CarInstance& c, float rpm, float torque, float dt) {
  const CarParams& p = *c.params;
  const int32_t g = c.gear;
  if (downLocked(c) || g <= 1 || g > p.gearCount) return 0;
  // With a limit of 7000 RPM the second term is 700000, so furtherLimit decides unless it is
  // larger still.
  const float bound = std::min(p.furtherLimit, kDownshiftLimitFactor * rpmLimit(p));
  int32_t best = g;
  // Walks down one gear at a time, carrying speed and torque along, so one shift can skip gears:
  // ratios 1.0, 1.4 and 2.0 take 3000 RPM to 4200 and then 6000. The first gear that gains nothing
  // ends the search, even if a lower one would gain.
  for (int32_t j = g - 1; j >= 1; --j) {
    const float above = ratioOf(p, j + 1);
    if (above == 0) break;
    const float lowerRpm = rpm * ratioOf(p, j) / above;
    const float lowerTorque = fullTorqueBelowLimit(c, lowerRpm, dt);
    if (!(lowerRpm < bound && gearFactor(j + 1) * torque * above < ratioOf(p, j) * lowerTorque)) break;
    best = j;
    rpm = lowerRpm;
    torque = lowerTorque;
  }
  return decide(c, best < g, best, kShiftDown);
}

int32_t shiftAdvice(const CarInstance& c, float rpm, float torque, float dt) {
  const CarParams& p = *c.params;
  // During a shift the advice already refers to the target gear. The function only reads the car,
  // so it can be asked at any time.
  const int32_t g = shifting(c) ? c.targetGear : c.gear;
  const float ratio = ratioOf(p, g);
  if (std::abs(ratio) <= 0.01f) return 0;
  const float limit = rpmLimit(p);
  // Another gear must beat the present one by 5%: 200 at ratio 2 has to be exceeded by more than
  // 420, which keeps the light from flickering between near equals.
  const float current = kAdviceMargin * torque * ratio;
  if (g >= 0 && g < p.gearCount) {
    const float next = ratioOf(p, g + 1);
    const float nextRpm = rpm * next / ratio;
    if ((fullTorqueBelowLimit(c, nextRpm, dt) * next > current && nextRpm > idleRpm(p)) ||
        rpm > kUpshiftLimitFactor * limit)
      return 1;
  }
  if (g >= 2 && g <= p.gearCount) {
    const float lower = ratioOf(p, g - 1);
    const float lowerRpm = rpm * lower / ratio;
    const float bound = kDownshiftLimitFactor * limit;
    if ((fullTorqueBelowLimit(c, lowerRpm, dt) * lower > current && lowerRpm < bound) || rpm > bound) return 2;
  }
  return 0;
}

float meanDriveSlip(const CarInstance& c) {
  float sum = 0, weight = 0;
  bool any = false;
  for (int32_t i = 0; i < c.wheelCount; ++i) {
    const WheelState& w = c.wheels[i];
    if (w.driveFactor == 0 || !w.suspension || w.suspension->tyreLoad <= 0) continue;
    any = true;
    // Two wheels with drive factor 0.5 and slips of 0.1 and -0.3 give 0.2; the sign is dropped so
    // that opposite slips do not cancel.
    sum += w.driveFactor * std::abs(w.slip.slipRatio);
    weight += w.driveFactor;
  }
  if (!any) return kNoSlip;
  return weight > 0 ? sum / weight : 0;
}

float clutchSpeedRatio(const CarInstance& c) {
  if (c.clutchPedal < kClutchHeld) return 0;
  // The 1 added to both speeds keeps the division defined at standstill: 99 against 49 rad/s gives
  // 100 / 50 - 1 = 1.
  return (std::abs(c.engineSpeed) + 1) / (std::abs(c.gearboxOutputSpeed * c.gearRatio) + 1) - 1;
}

bool throttleMoving(const CarInstance& c, float throttleAtStart, float dt) {
  // The bound is a rate of 0.1 per second, so at a step of 0.02 s a change above 0.002 counts as
  // moving.
  return std::abs(c.throttle - throttleAtStart) > 0.1f * dt;
}

int32_t bestGearForSpeed(const car& type, const CarInstance& c, float speed, float throttle, float dt) {
  const CarParams& p = *c.params;
  const int32_t n = c.wheelCount;
  float radiusSum = 0;
  int32_t driven = 0;
  for (int32_t i = 0; i < n; ++i) {
    const WheelState& w = c.wheels[i];
    if (w.driveFactor <= kGearboxDrivenFactor) continue;
    const WheelPhysics* link = w.suspension.get();
    // The tyre's compression under an even share of the mass over all wheels, capped at the tyre
    // radius: 1200 / (4 * 30000) = 0.01.
    const float squash = link ? std::min(link->tyreRadius, type.mass / (float(n) * link->tyreStiffness)) : 0;
    radiusSum += w.radius - squash;
    ++driven;
  }
  if (driven == 0) return -1;
  const float meanRadius = radiusSum / float(driven);
  const float forceRadius = c.wheels[std::min(2, n - 1)].radius;
  int32_t best = -1;
  float bestForce = 0;
  for (int32_t i = 1; i <= std::min(p.gearCount, kGearSlots - 1); ++i) {
    const float ratio = ratioOf(p, i);
    // At low speed the engine is taken to run at idle. Otherwise speed 20, mean radius 0.3 and an
    // overall ratio of 8 give about 5348 RPM, margin included.
    const float rpm = std::max(idleRpm(p), ratio * p.finalDrive * speed / meanRadius * kSpeedToRpmMargin);
    if (rpm > rpmLimit(p)) continue;
    const float force = engineTorque(rpm, c, throttle, dt) * p.finalDrive * ratio / forceRadius;
    // The first gear within the limit is taken even if its force is negative, and a tie keeps the
    // lower gear. If every gear passes the limit, the answer stays -1.
    if (best < 0 || force > bestForce) {
      best = i;
      bestForce = force;
    }
  }
  return best;
}
