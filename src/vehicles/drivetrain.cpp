/*
 * Advances engine, clutch, gearbox, differentials and wheels together by one time step. Wheel
 * states are loaded into the scratch, a pass without drive torque gives a fallback, and a bounded
 * search then looks for the clutch torque at which the wheel side, seen through the gear, turns as
 * fast as the engine. Every trial sends its torque through the differentials and integrates the
 * driven wheels again. At the end the speeds go back to the car, and tyre forces and brake
 * reactions go to the chassis. The tyre inputs in the scratch are only read here, so they must be
 * filled in beforehand.
 */
#include "vehicles/drivetrain.h"

#include <algorithm>
#include <cmath>

#include "physics/physics_node.h"
#include "vehicles/vehicle_instances.h"

namespace {

// A wheel whose drive factor is not above this counts as undriven.
constexpr float kDrivenFactor = 0.0001f;
// From this pedal position on the clutch passes nothing. Below it the capacity grows linearly: a
// pedal at 0.4 leaves 0.5 times clutchForce.
constexpr float kClutchReleased = 0.9f;
constexpr float kResidualTolerance = 0.0001f;
// Allows ten further evaluations after the first, so a step costs at most eleven.
constexpr int32_t kSearchCounter = 10;

float curve(const Differential& d, int32_t k, float x) { return lookupCurve(x, d.curves[k], d.counts[k]); }

// The share the torque-ratio differential gives its first side for a lock value.
float ratioShare(float m) { return m > 0 ? 1 / (1 + m) : -m / (1 - m); }

// The spin after dt under the drive torque, implicit in the tyre torque; the brake
// stops a wheel but never reverses it.
float updatedSpin(const WheelDrive& w, float drive, float dt) {
  // The tyre torque is taken to change with the spin by the slope. Because the slope is zero or
  // negative, the divisor a is at least 1, and a stiff tyre slows the change instead of making it
  // overshoot.
  const float k = dt / w.inertia;
  const float a = 1 - w.slope * k;
  const float road = w.tyre.roadTorque * k;
  const float torque = (drive + w.openTransfer + w.lockTorque) * k;
  const float brake = w.brakeTorque * k;
  // The two results have the brake pushing upwards and downwards. If they lie on both sides of
  // zero, the brake can hold the wheel and the spin is 0: with start 1, torque 2, brake 5 and a =
  // 1 they are 8 and -2. With brake 1 the lower one is 2 and is the answer.
  const float high = (torque + brake + road) / a + w.startSpin;
  const float low = (road - brake + torque) / a + w.startSpin;
  if (high >= 0) return low <= 0 ? 0 : low;
  return low > 0 ? 0 : high;
}

// Replaces the tyre torque by a line over the spin that reaches zero at freeSpin. Road torque 200
// with freeSpin 50 and startSpin 40 gives slope -20 and an offset of 1000, clamped to 200. A tiny
// spin gap or torque leaves both at zero, which also avoids dividing by almost nothing. Needs
// startSpin to be set.
void lineariseRoadTorque(WheelDrive& w) {
  const float road = w.tyre.roadTorque;
  const float e = w.tyre.freeSpin - w.startSpin;
  w.slope = w.offset = 0;
  if (std::fabs(e) <= 0.001f || std::fabs(road) <= 0.001f) return;
  w.slope = std::max(-std::fabs(road / e), -50000.0f);
  w.offset = clampAbs(-w.tyre.freeSpin * w.slope, std::fabs(road));
}

// The side torque a wheel offers its differential.
float sideTorque(const WheelDrive& w) {
  // Half the spin change takes the tyre torque to the middle of the step; the clamp keeps it
  // within the original magnitude.
  return clampAbs((w.newSpin - w.startSpin) * w.slope * 0.5f + w.tyre.roadTorque, std::fabs(w.tyre.roadTorque));
}

float brakeDirection(const WheelDrive& w) {
  const float a = w.startSpin, b = w.newSpin;
  if (a * b >= 0) return -signOf(a);
  // Reached only for spins of opposite sign, so neither is zero and the divisor cannot vanish.
  return (std::fabs(b) - std::fabs(a)) / (std::fabs(b) + std::fabs(a));
}

// The spin the wheel would reach under its tyre alone, for the lock torques.
struct Predicted {
  float spin, gain;  // gain: spin per unit of torque
};
// Solves the step implicitly, so the result is a weighted mean of startSpin and freeSpin: 40 and
// 50 with a = 1 give 45. A slope of zero leaves the spin unchanged and the gain at k. The caller
// passes one k for all wheels it compares.
Predicted predicted(const WheelDrive& w, float k) {
  const float a = -k * w.slope;
  return {(w.tyre.freeSpin * a + w.startSpin) / (1 + a), k / (1 + a)};
}

// The brake torque that acted on the wheel over the step, signed.
float brakeReaction(const WheelDrive& w) {
  // spinChange must already be up to date; with opposite signs it cannot be zero.
  if (w.newSpin * w.startSpin < 0) return (w.newSpin + w.startSpin) / w.spinChange * w.brakeTorque;
  const float s = w.newSpin + w.startSpin;
  // For a wheel that stands still the brake answers only as much as the tyre pushes: offset 300
  // against a brake of 500 gives a reaction of 300, not 500.
  if (std::fabs(s) <= 0.00001f) return -signOf(w.offset) * std::min(std::fabs(w.offset), w.brakeTorque);
  return -signOf(s) * w.brakeTorque;
}

// The coupling of one step; holds what the search's evaluations share.
class Drivetrain {
public:
  // Holds references only, so it must not outlive its arguments. dt must not be zero, because
  // solve() divides by it.
  Drivetrain(CarInstance& c, DriveScratch& s, float engineTorque, float dt)
      : c_(c), s_(s), p_(*c.params), engineTorque_(engineTorque), dt_(dt),
        count_(std::min(c.wheelCount, int32_t(kMaxWheels))) {}

  void solve() {
    c_.brakePedal = std::max(c_.brakePedal, 0.0f);
    c_.handbrake = std::max(c_.handbrake, 0.0f);
    for (int32_t i = 0; i < count_; ++i) startWheel(i);
    // Has to run before chooseDriven(), which reads the drive factors and the split that this
    // writes.
    if (p_.centre.kind == 8) runActiveCentre();
    chooseDriven();
    // firstGuess() divides by the gear ratio squared, so neutral must be ruled out before it is
    // called.
    const bool engaged = c_.gearRatio != 0 && c_.clutchPedal < kClutchReleased;
    const float guess = engaged ? firstGuess() : 0;
    uncoupledPass(guess);
    float clutch = 0, engineAfter = freeEngine_, wheelSide = wheelSide0_;
    // Without coupling the drive torques of the last trial are still in the scratch; they are
    // cleared so that the chassis forces don't count them.
    if (!engaged || !search(guess, clutch, engineAfter, wheelSide))
      for (int32_t i = 0; i < count_; ++i) s_.wheels[i].driveTorque = 0;
    for (int32_t i = 0; i < count_; ++i) finishWheel(i);
    c_.engineSpeed = engineAfter;
    // Uses the old gearbox speed, so it must come before the next assignment overwrites it.
    c_.drivetrainReaction = (c_.gearboxOutputSpeed - wheelSide) / dt_ * p_.drivetrainInertia - clutch * c_.gearRatio;
    c_.gearboxOutputSpeed = wheelSide;
    c_.driveshaftSpin = wheelSide / p_.finalDrive;
  }

private:
  WheelDrive& at(int32_t i) { return s_.wheels[i]; }
  bool driven(int32_t i) const { return s_.wheels[i].share > 0; }
  bool allFourDriven() const { return count_ >= 4 && driven(0) && driven(1) && driven(2) && driven(3); }

  void startWheel(int32_t i) {
    WheelState& wheel = c_.wheels[i];
    WheelDrive& w = at(i);
    w.startSpin = w.newSpin = wheel.spinSpeed;
    w.inertia = wheel.inertia;
    // A wheel without suspension, or a car at rest, keeps the brake torque that the scratch came
    // with.
    if (wheel.suspension && !(c_.status & kStatusAtRest)) brakeWheel(wheel, w);
    lineariseRoadTorque(w);
  }

  void brakeWheel(const WheelState& wheel, WheelDrive& w) {
    const float brake = (wheel.brakeModulation + c_.brakePedal) * p_.brakePower * wheel.effectiveBrake +
                        p_.handbrakePower * wheel.effectiveHandbrake * c_.handbrake;
    // Rolling drag grows with the load and acts without any pedal: load 3900 and bearing 1 add 4.
    const float total = (wheel.suspension->tyreLoad + 100) * 0.001f * wheel.bearing + brake;
    if (total > 0) w.brakeTorque = total;
  }

  // The active centre differential picks its split from the axles' slips.
  void runActiveCentre() {
    if (count_ < 4) return;
    const Differential& d = p_.centre;
    auto slipOf = [&](int32_t i) {
      const float a = std::fabs(c_.wheels[i].slip.slipRatio), b = std::fabs(c_.wheels[i + 1].slip.slipRatio);
      return std::max(0.0001f, (a + b) * 0.5f);
    };
    const float front = slipOf(0), rear = slipOf(2);
    float split;
    // Throttle takes precedence over the brake. Under power the curve sees the rear slip only if
    // it is the larger one, under braking the front slip likewise; otherwise it is read at 0.
    if (c_.throttle > 0.05f) split = curve(d, 0, rear > front ? rear : 0);
    else if (c_.brakePedal > 0.05f) split = curve(d, 1, rear < front ? front : 0);
    else split = curve(d, 2, (front + rear) * 0.5f);
    c_.centreSplit = c_.centreDiffInput = split;
    // A split of almost nothing for the front turns its wheels undriven, so the torque bypasses
    // the centre differential. A larger split brings all wheels back in.
    for (int32_t i = 0; i < count_; ++i) c_.wheels[i].driveFactor = split <= 0.01f && i < 2 ? 0 : 1;
  }

  float centreSplit() const { return p_.centre.kind == 8 ? c_.centreSplit : p_.centre.split; }

  void chooseDriven() {
    for (int32_t i = 0; i < count_; ++i) {
      const float f = c_.wheels[i].driveFactor;
      at(i).share = f > kDrivenFactor ? f : 0;
    }
    // With factors of 1 and a split of 0.4 the shares are 0.4, 0.4, 0.6 and 0.6. They add up to 2,
    // which is why later code divides by shareSum_. A split of 0 or 1 leaves one axle with no
    // share, and driven() then treats it as undriven.
    if (allFourDriven()) {
      const float split = centreSplit();
      for (int32_t i = 0; i < 4; ++i) at(i).share *= i < 2 ? split : 1 - split;
    }
    float sum = 0;
    for (int32_t i = 0; i < count_; ++i) sum += at(i).share;
    shareSum_ = sum < 0.001f ? 1 : sum;
  }

  float uncoupledWheelSide() {
    float sum = 0;
    for (int32_t i = 0; i < count_; ++i) sum += at(i).share * at(i).newSpin;
    // The gearbox side counts opposite to the wheels: driven wheels at 50 with a final drive of 4
    // give -200.
    return -sum / shareSum_ * p_.finalDrive;
  }

  float coupledWheelSide() {
    float sum = 0;
    for (int32_t i = 0; i < count_; ++i) sum += at(i).share / shareSum_ * at(i).newSpin;
    return -sum * p_.finalDrive;
  }

  float firstGuess() {
    float inertia = p_.drivetrainInertia;
    for (int32_t i = 0; i < count_; ++i)
      if (driven(i)) inertia += at(i).inertia / p_.finalDrive;
    // Inertia seen through a gear shrinks with the square of the ratio: 2 behind a ratio of 2
    // counts as 0.5. The guess may be rough, since search() bounds and improves it.
    const float reflected = inertia / (c_.gearRatio * c_.gearRatio);
    return (c_.gearboxOutputSpeed * c_.gearRatio - c_.engineSpeed) * reflected / (p_.engineInertia + reflected) -
           engineTorque_;
  }

  // The clutch torque's share to the driven wheels and the differentials' answer to it.
  void distribute(float clutch) {
    // The differentials add to the transfer and lock torques, so leftovers of the previous trial
    // would pile up without this reset.
    for (int32_t i = 0; i < count_; ++i) at(i).driveTorque = at(i).openTransfer = at(i).lockTorque = 0;
    if (allFourDriven()) {
      // Takes the clutch torque negated and sets the drive torque of all four wheels itself.
      centreDifferential(c_, s_, -clutch, dt_);
    } else {
      const float ratio = c_.gearRatio * p_.finalDrive;
      for (int32_t i = 0; i < count_; ++i)
        if (driven(i)) at(i).driveTorque = clutch * at(i).share / shareSum_ * ratio;
    }
    // Must follow the split above, because an axle differential reads the drive torques of its two
    // wheels as its input.
    for (int32_t i = 0; i + 1 < count_; i += 2)
      if (driven(i) && driven(i + 1)) axleDifferential(c_, s_, i, dt_);
  }

  // The guess only loads the differentials here; the spins are integrated with no drive torque.
  // They are kept in uncoupledSpin so that a failed search can go back to them, and mismatch0_
  // becomes the search's residual at zero clutch torque.
  void uncoupledPass(float guess) {
    distribute(guess);
    for (int32_t i = 0; i < count_; ++i) at(i).newSpin = at(i).uncoupledSpin = updatedSpin(at(i), 0, dt_);
    wheelSide0_ = uncoupledWheelSide();
    freeEngine_ = c_.engineSpeed + engineTorque_ / p_.engineInertia * dt_;
    mismatch0_ = wheelSide0_ * c_.gearRatio - freeEngine_;
  }

  // The residual of the clutch torque: how far the wheel side misses the engine.
  float evaluate(float clutch, float& engineAfter, float& side) {
    ++s_.evaluations;
    // The differentials read newSpin as the previous trial left it, so a trial depends slightly on
    // the one before it.
    distribute(clutch);
    for (int32_t i = 0; i < count_; ++i)
      if (driven(i)) at(i).newSpin = updatedSpin(at(i), at(i).driveTorque, dt_);
    side = coupledWheelSide();
    // Positive clutch torque speeds the engine up and lowers the signed wheel side, so the
    // residual falls as the torque rises.
    engineAfter = c_.engineSpeed + (clutch + engineTorque_) / p_.engineInertia * dt_;
    return side * c_.gearRatio - engineAfter;
  }

  // Useful torque has the sign of the initial mismatch. With a mismatch of -30 and a capacity of
  // 50, a proposed 80 becomes -50.
  float towardMismatch(float t, float capacity) const {
    if (t * mismatch0_ < 0) t = -t;
    return clampAbs(t, capacity);
  }

  // The bounded secant search for the clutch torque that makes engine and wheels agree;
  // false when no clutch torque does better than none.
  bool search(float guess, float& clutch, float& engineAfter, float& side) {
    const float capacity = (kClutchReleased - c_.clutchPedal) * p_.clutchForce;
    float t = towardMismatch(guess, capacity);
    float x0 = 0, r0 = mismatch0_, x1 = 0, r1 = mismatch0_;
    float r = evaluate(t, engineAfter, side);
    for (int32_t counter = kSearchCounter; std::fabs(r) > kResidualTolerance && --counter >= 0;) {
      keepPoint(t, r, x0, r0, x1, r1);
      // Nearly equal residuals would make the secant's divisor vanish.
      if (std::fabs(r0 - r1) < kResidualTolerance) break;
      // Points (100, -5) and (0, 20) give 100 - 20 = 80, where a straight line through them
      // crosses zero. Points that almost coincide are averaged instead.
      const float next = towardMismatch(
          std::fabs(x0 - x1) <= 0.01f ? (x0 + x1) * 0.5f : x0 - r0 * (x0 - x1) / (r0 - r1), capacity);
      // Also ends the search when the clutch is at its capacity and slips, since the clamp then
      // returns the same torque again.
      if (std::fabs(next - t) < kResidualTolerance) break;
      t = next;
      r = evaluate(t, engineAfter, side);
    }
    // A residual of the opposite sign is accepted even if it is larger. Otherwise everything that
    // the trials overwrote is put back: engine speed, wheel side and the driven wheels' spins.
    if (signOf(r) == signOf(mismatch0_) && std::fabs(r) >= std::fabs(mismatch0_)) {
      // Worse than no coupling at all: the engine runs free this step.
      engineAfter = freeEngine_;
      side = wheelSide0_;
      for (int32_t i = 0; i < count_; ++i)
        if (driven(i)) at(i).newSpin = at(i).uncoupledSpin;
      return false;
    }
    clutch = t;
    return true;
  }

  // Keeps the two best trials, the better one in x0. With residuals 5 and 20, a new 2 leaves 2 and
  // 5, a new 10 leaves 5 and 10, and a new 30 is dropped. While both points still coincide, as at
  // the start, the new one simply takes one of the places.
  static void keepPoint(float t, float r, float& x0, float& r0, float& x1, float& r1) {
    if (std::fabs(x0 - x1) >= 0.01f) {
      if (std::fabs(r0) <= std::fabs(r)) {
        if (std::fabs(r) < std::fabs(r1)) x1 = t, r1 = r;
      } else {
        x1 = x0, r1 = r0;
        x0 = t, r0 = r;
      }
    } else if (std::fabs(r) < std::fabs(r1)) {
      x0 = t, r0 = r;
    } else {
      x1 = t, r1 = r;
    }
  }

  void finishWheel(int32_t i) {
    WheelDrive& w = at(i);
    WheelState& wheel = c_.wheels[i];
    // brakeReaction() and applyToChassis() both read this, so it comes first.
    w.spinChange = w.newSpin - w.startSpin;
    const float reaction = brakeReaction(w);
    if (PhysicsNode* chassis = c_.rootNode.get()) applyToChassis(*chassis, wheel, w, reaction);
    wheel.spinSpeed = w.newSpin;
  }

  void applyToChassis(PhysicsNode& chassis, const WheelState& wheel, const WheelDrive& w, float reaction) {
    const TyreDriveInput& tyre = w.tyre;
    if (dot(tyre.force, tyre.force) > 0.01f && std::fabs(tyre.roadTorque) > 0.001f) {
      // The fraction of the tyre's torque that the spin change really needed. A net torque of 200
      // with drive 500 and reaction -100 leaves -200 for the road; against a road torque of -400
      // that is 0.5, so half the longitudinal force reaches the chassis.
      const float used = dt_ > 0.00001f ? std::clamp((w.spinChange * w.inertia - w.driveTorque * dt_ - reaction * dt_) /
                                                         dt_ / tyre.roadTorque,
                                                     0.0f, 1.0f)
                                        : 1.0f;
      const Vec3 forward = tyre.hubToChassis.rotate(Vec3{0, 0, 1});
      const Vec3 up = tyre.hubToChassis.rotate(Vec3{0, 1, 0});
      const Vec3 along = forward * dot(tyre.force, forward);
      // Only the longitudinal part is scaled and acts at this raised point; the remaining force
      // acts in full at the tyre point.
      const Vec3 raised = tyre.point + up * (tyre.effectiveRadius * wheel.torqueFactors[1]);
      PhysicsNode::markTree(&chassis);
      chassis.addRelForce(along * used, &raised);
      const Vec3 rest = tyre.force - along;
      chassis.addRelForce(rest, &tyre.point);
    }
    if (tyre.jacking != 0) chassis.addRelForce(tyre.hubToChassis.rotate(Vec3{0, tyre.jacking, 0}), &tyre.jackingPoint);
    const float t = reaction * wheel.torqueFactors[0];
    if (std::fabs(t) > 0.01f) chassis.addRelTorque(tyre.hubToChassis.rotate(Vec3{1, 0, 0}) * -t);
  }

  CarInstance& c_;
  DriveScratch& s_;
  const CarParams& p_;
  const float engineTorque_, dt_;
  const int32_t count_;
  float shareSum_ = 1;
  // The state at zero clutch torque, set by uncoupledPass(): the fallback and the starting point
  // of the search.
  float wheelSide0_ = 0, freeEngine_ = 0, mismatch0_ = 0;
};

}  // namespace

void solveDrivetrain(CarInstance& instance, DriveScratch& scratch, float engineTorque, float dt) {
  Drivetrain(instance, scratch, engineTorque, dt).solve();
}

// Returns the lock value for the differential's kind and, for most kinds, leaves in out the
// quantity that determined it. Kind 4 also reads out as its previous value, so the caller must
// keep it between calls.
float differentialLock(const Differential& d, const CarInstance& c, float input, float a, float b, float spinA,
                       float spinB, float& out) {
  switch (d.kind) {
    case 0:
    case 8:
      return 0;
    case 1:
      return 1;
    case 2:
      return out = c.params->diffLock;
    case 3:
      out = std::fabs(spinA - spinB);
      return curve(d, 2, out);
    case 4: {
      const float x = std::fabs(a), y = std::fabs(b);
      float ratio = x <= y ? (y <= 0.001f ? -1 : -(x / y)) : (x <= 0.001f ? 1 : y / x);
      // Averages with the previous ratio to damp jumps. Sides of 100 and 400 give -0.25, and with
      // a previous -0.75 the result is -0.5. The sign is negative when the first side is not the
      // larger one.
      ratio = (out - ratio) * 0.5f + ratio;
      out = ratio;
      return signOf(ratio) * curve(d, 2, std::fabs(ratio));
    }
    case 5:
      out = std::fabs(spinA - spinB);
      return curve(d, input >= 0 ? 1 : 0, out);
    case 6: {
      // Throttle alone, brake alone and both together have a curve each; as soon as the brake is
      // used, its pedal is the input.
      const bool power = c.throttle > 0.01f, brake = c.brakePedal > 0.01f;
      if (power && !brake) return curve(d, 0, out = c.throttle);
      if (brake) return curve(d, power ? 2 : 1, out = c.brakePedal);
      out = 0;
      return 0;
    }
    case 7:
      out = std::fabs(input);
      return input >= 0 ? curve(d, 1, input) : curve(d, 0, -input);
    default:
      out = 0;
      return 0;
  }
}

void axleDifferential(CarInstance& c, DriveScratch& s, int32_t wheelA, float dt) {
  const int32_t axle = wheelA / 2;
  const Differential& d = c.params->axles[axle];
  WheelDrive& wi = s.wheels[wheelA];
  WheelDrive& wj = s.wheels[wheelA + 1];
  const float fi = sideTorque(wi), fj = sideTorque(wj);
  float open = ((fi + wi.brakeTorque * brakeDirection(wi)) - (fj + wj.brakeTorque * brakeDirection(wj))) * 0.25f;
  const float input = wi.driveTorque + wj.driveTorque;
  const float m = differentialLock(d, c, input, fi, fj, wi.newSpin, wj.newSpin, c.diffInput[axle]);
  c.diffLock[axle] = m;
  float lock = 0;
  if (d.kind == 4) {
    // Both wheels start with half the input, so only the difference from one half is moved: m =
    // 0.25 is a share of 0.8, and an input of 100 shifts 30, giving 80 and 20.
    open += (ratioShare(m) - 0.5f) * input;
  } else if (m > 0.001f) {
    const float k = dt / ((wi.inertia + wj.inertia) * 0.5f);
    const Predicted pi = predicted(wi, k), pj = predicted(wj, k);
    // The torque that would bring both predicted spins together, less what the open part already
    // moves, scaled by the lock. Spins of 40 and 50 with gains of 0.01, no open part and m = 0.5
    // give 10 / 0.02 x 0.5 = 250.
    lock = ((pj.spin - pi.spin - (pi.gain - pj.gain) * wi.driveTorque) / (pi.gain + pj.gain) - open) * m;
    // std::clamp requires coastLimit not to exceed powerLimit.
    lock = std::clamp(lock, d.coastLimit, d.powerLimit);
  }
  // What one wheel gains the other loses, so the axle's total torque is unchanged.
  wi.openTransfer += open;
  wi.lockTorque += lock;
  wj.openTransfer -= open;
  wj.lockTorque -= lock;
}

namespace {

// The shares of the axles' side torques that the centre differential passes across:
// finite at the split's ends, where one axle takes everything.
void crossShares(float split, float& rearShare, float& frontShare) {
  if (split <= 0) {
    rearShare = 1, frontShare = 0;
  } else if (split >= 1) {
    rearShare = 0, frontShare = 1;
  } else {
    // The shares add up to 1 and favour the larger side more than the split does: 0.5 gives one
    // half each, but 0.8 gives the front 16/17.
    const float q = split / (1 - split);
    const float g = 1 / (1 / q + q);
    rearShare = (1 / q) * g;
    frontShare = g * q;
  }
}

}  // namespace

void centreDifferential(CarInstance& c, DriveScratch& s, float input, float dt) {
  const Differential& d = c.params->centre;
  WheelDrive* w = s.wheels;
  const float sf = w[0].tyre.roadTorque + w[1].tyre.roadTorque - signOf(w[0].newSpin) * w[0].brakeTorque -
                   signOf(w[1].newSpin) * w[1].brakeTorque;
  const float sr = w[2].tyre.roadTorque + w[3].tyre.roadTorque - signOf(w[2].newSpin) * w[2].brakeTorque -
                   signOf(w[3].newSpin) * w[3].brakeTorque;
  const float m = differentialLock(d, c, input, sf, sr, (w[0].newSpin + w[1].newSpin) * 0.5f,
                                   (w[2].newSpin + w[3].newSpin) * 0.5f, c.centreDiffInput);
  c.centreDiffLock = m;
  const float split = d.kind == 8 ? c.centreSplit : d.split;
  // Kind 4 divides the input by its torque ratio, while the crossing of side torques below still
  // follows the fixed split.
  const float share = d.kind == 4 ? ratioShare(m) : split;
  float rearShare = 0, frontShare = 0;
  crossShares(split, rearShare, frontShare);
  const float h = rearShare * sr, e = frontShare * sf;
  const float ratio = c.params->finalDrive * c.gearRatio;
  // The input is the negated clutch torque, so the minus sign restores its direction. The crossed
  // parts cancel between the axles.
  float rear = -(1 - share) * ratio * input - e * 0.5f + h * 0.5f;
  float front = -share * ratio * input - h * 0.5f + e * 0.5f;
  if (d.kind != 4 && m > 0.001f) {
    const float k = dt / (((w[2].inertia + w[3].inertia) * (1 - split) + (w[0].inertia + w[1].inertia) * split) * 0.5f);
    Predicted p[4];
    for (int32_t i = 0; i < 4; ++i) p[i] = predicted(w[i], k);
    const float gains = p[0].gain + p[1].gain + p[2].gain + p[3].gain;
    float lock = (((p[2].spin + p[3].spin - p[0].spin - p[1].spin) -
                   (p[0].gain + p[1].gain - p[2].gain - p[3].gain) * input * -0.25f) /
                      gains -
                  (sf - sr) * 0.5f) *
                 m;
    lock = std::clamp(lock, d.coastLimit, d.powerLimit);
    rear -= lock;
    front += lock;
  }
  // Both wheels of an axle get the same torque here; the axle differentials shift it between them
  // afterwards.
  w[0].driveTorque = w[1].driveTorque = front * 0.5f;
  w[2].driveTorque = w[3].driveTorque = rear * 0.5f;
}

// Pressing the clutch fully puts it beyond kClutchReleased, so a solve with this pedal leaves the
// engine uncoupled. Engine speed and gearbox speed are not touched.
void settleStoppedCar(CarInstance& c) {
  for (int32_t i = 0; i < c.wheelCount; ++i) c.wheels[i].spinSpeed = 0;
  c.driveshaftSpin = 0;
  c.clutchPedal = 1;
}
