/*
 * Advances a car by one physics step, from wheels and engine to air forces and wear. car::drive
 * filters out cars and steps that cannot be driven, then builds a DriveStep and runs its stages in
 * a fixed order. The stages share the car instance, whose status bits decide what a resting or
 * stopped car skips, and a scratch record that carries tyre results to the drivetrain solver.
 * Several stages read what an earlier one, or the step before, has left, so their order is part of
 * the behaviour. The remaining functions give the chassis velocities and the stabilising torque.
 */
#include "vehicles/car_drive.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "script/natives/sfx_ref.h"
#include "vehicles/aerodynamics.h"
#include "vehicles/car_net_follow.h"
#include "vehicles/car_type.h"
#include "vehicles/drivetrain.h"
#include "vehicles/engine_state.h"
#include "vehicles/vehicle_constants.h"
#include "vehicles/vehicle_instances.h"
#include "vehicles/vehicle_settings.h"

namespace {

constexpr uint32_t kStatusClearedEachStep = 0x40000000;
constexpr uint32_t kStatusDriveDisabled = 0x80000000;
constexpr float kMinStep = 0.0001f;
constexpr float kWakeSlip = 0.01f;
constexpr float kShownLengthChange = 0.005f;
constexpr float kAeroSpeedSq = 0.01f;
constexpr float kBlownRadius = 0.8f;
constexpr float kBlownRollingResistance = 0.4f;
constexpr int kRollingResistance = 13;
// Divided into the step, these give the share of a change taken per step: at 0.01 that is 0.25 for
// the linear and 0.05 for the angular acceleration.
constexpr float kAccelerationTime = 0.04f, kAngularAccelerationTime = 0.2f;
constexpr float kRateGain = 13.333333f;

using Clock = std::chrono::steady_clock;

// Sums the time since the last mark into a stage of the profile.
class StageTimer {
public:
  explicit StageTimer(DriveProfile& profile) : profile_(profile), last_(Clock::now()) {}
  // Books the time since the previous mark, whatever ran in it, so a mark must directly follow the
  // stage it names. A stage marked twice in a step, as wear is, gets the sum.
  void mark(DriveProfile::Stage stage) {
    const Clock::time_point now = Clock::now();
    profile_.seconds[stage] += std::chrono::duration<double>(now - last_).count();
    last_ = now;
  }

private:
  DriveProfile& profile_;
  Clock::time_point last_;
};

// x mapped from [low, high] onto [0, 1]; equal bounds are a step at them.
float fraction(float x, float low, float high) {
  if (x < low) return 0;
  // Testing high before dividing keeps equal bounds from giving a division by zero. For example,
  // 15 in [10, 30] gives 0.25.
  if (x >= high) return 1;
  return (x - low) / (high - low);
}

// The body's rotation as the physics layer has it now.
Mat34 bodyAxes(const PhysicsNode& node) {
  const ode_ext::Rotation r = ode_ext::rotation(node.anyBody());
  Mat34 m = Mat34::identity();
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) m.m[i][k] = float(r[size_t(i * 4 + k)]);
  return m;
}

// Copies the wheel's spring values into its suspension link. The link works with these copies, so
// this must be called again after a change of radius, stiffness or damping. The offset shifts the
// rest, longest and shortest lengths together, and the caller must have made sure that the link
// exists.
void setLinkParams(WheelState& w, float offset) {
  w.suspension->setParams(w.springStiffness, w.bumpDamping, w.restLength + w.radius + offset,
                          w.maxLength + w.radius + offset, w.radius + w.minLength + offset, w.reboundDamping,
                          (w.flags & kWheelNoRadius) ? -1 : w.radius);
}

// The worn-out step of a wear value: true once, when this amount makes it reach 1.
bool wearsOut(WearValue& value, float amount) { return value.wear < 1 && accumulateWear(value, amount) == 2; }

// Smooths a velocity's change into a filtered derivative s1 and its rate s2.
void smoothDerivative(const Vec3& v, Vec3& previous, Vec3& s1, Vec3& s2, float timeConstant, float dt) {
  const Vec3 d1 = ((v - previous) * (1 / dt) - s1) * std::min(1.0f, dt / timeConstant);
  const Vec3 d2 = (d1 * (1 / dt) - s2) * std::min(1.0f, dt * kRateGain);
  const Vec3 next = s2 + d2;
  // Keeps the rate from swinging right round in one step. With s2 = 1 and a change of -2, turn is
  // -1 and the bound -0.2, so only a fifth of the change is taken and s2 becomes 0.6 instead of
  // -1. The division is sound because turn is below a bound that is at most 0.
  const float bound = -0.2f * lengthSq(s2);
  const float turn = dot(s2, next);
  s2 = turn < bound ? s2 + d2 * (bound / turn) : next;
  s1 = s1 + d1;
  previous = v;
}

// The working set of a single step: it holds references to the car and its type, so it must not
// outlive the call that builds it.
class DriveStep {
public:
  DriveStep(const car& type, CarInstance& c, PhysicsNode* chassis, float dt)
      : type_(type), c_(c), p_(*c.params), chassis_(chassis), dt_(dt), damage_(vehicleSettings().internalDamage),
        timer_(driveProfile()) {}

  void run() {
    // Comes first because the stages below ask atRest(), and a car woken here must run all of them
    // in this same step.
    restHandling();
    if (c_.netInterp && c_.netInterp->remote) remoteFollowStep(type_, c_, dt_);
    prepareWheels();
    suspension();
    timer_.mark(DriveProfile::kSuspension);
    // The engine's torque is only handed on here; it reaches the wheels in solveDrivetrain, after
    // the tyres have been worked out.
    const float torque = engineStep(type_, c_, dt_);
    timer_.mark(DriveProfile::kEngine);
    // Without damage the heats are frozen, even at rest.
    if (atRest() && wearOn()) relaxHeats();
    if (c_.status & kStatusStopped) {
      settleStoppedCar(c_);
    } else if (!atRest()) {
      // Runs before measureContactSlip, so tyre wear uses the slip measured in the previous step.
      wheelWear();
    }
    if (!atRest()) measureContactSlip();
    wobble();
    timer_.mark(DriveProfile::kWear);
    // The feedback is opened before the tyres add to it and closed after the drivetrain is solved,
    // at rest as well.
    c_.feedback.beginStep();
    if (!atRest()) tyres();
    timer_.mark(DriveProfile::kTyres);
    // For a car at rest the tyre stage was skipped, and the solver then gets the blank scratch
    // entries made in prepareWheels.
    solveDrivetrain(c_, scratch_, torque, dt_);
    c_.feedback.finish(p_.maxSteer);
    brakeWear();
    timer_.mark(DriveProfile::kDrivetrain);
    if (!atRest()) aerodynamics();
    timer_.mark(DriveProfile::kAero);
    if (!atRest()) stabiliser();
    smoothing();
    timer_.mark(DriveProfile::kOther);
    carWear();
    timer_.mark(DriveProfile::kWear);
  }

private:
  bool atRest() const { return (c_.status & kStatusAtRest) != 0; }
  bool wearOn() const { return !(c_.status & kStatusNoDamage) && damage_ > 0; }

  void wake() {
    // The woken bit stays until a later step finds the chassis enabled and clears it.
    c_.status = (c_.status & ~kStatusAtRest) | kStatusWoken;
    if (chassis_) PhysicsNode::markTree(chassis_);
  }

  // Tells whether engine and gearbox turn at different speeds while connected. With an output
  // speed of 10 and a ratio of 3, an engine at 32 counts as moving and one at 30.05 does not.
  // Neutral, or a clutch pressed to 0.9 or more, cuts the link.
  bool drivetrainMoves() const {
    return c_.gearRatio != 0 && c_.clutchPedal < 0.9f &&
           std::abs(c_.gearboxOutputSpeed * c_.gearRatio - c_.engineSpeed) > 0.1f;
  }

  // Moves the car between driven and at rest. A resting car wakes when its chassis is enabled,
  // when steering or gear differ from the values noted on coming to rest, or when the drivetrain
  // moves. A driven car comes to rest only once the chassis is disabled and no wheel slips by more
  // than kWakeSlip. A missing chassis counts as disabled.
  void restHandling() {
    const bool disabled = !chassis_ || PhysicsNode::isDisabled(chassis_);
    if (atRest()) {
      if (!disabled || std::abs(c_.steering - c_.steerAtRest) > kWakeSteer || c_.gear != c_.gearAtRest ||
          drivetrainMoves())
        wake();
      return;
    }
    if (!disabled) {
      c_.status &= ~kStatusWoken;
      return;
    }
    for (int32_t i = 0; i < c_.wheelCount; ++i) {
      if (std::abs(c_.wheels[i].slip.totalSlip) > kWakeSlip) {
        // One slipping wheel is enough to refuse rest; the tree is marked so that the bodies do
        // not stay disabled under a car still in motion.
        if (chassis_) PhysicsNode::markTree(chassis_);
        return;
      }
    }
    c_.status |= kStatusAtRest;
    c_.steerAtRest = c_.steering;
    c_.gearAtRest = c_.gear;
    for (int32_t i = 0; i < c_.wheelCount; ++i) {
      WheelState& w = c_.wheels[i];
      // The tyre stages are skipped at rest, so slip left here would keep its last value for as
      // long as the car stands.
      w.wear.contactSlip = {};
      TyreSlip& s = w.slip;
      s.slipRatio = s.slipAngle = s.totalSlip = s.contactSpeed = s.spinSlipAngle = 0;
    }
  }

  void prepareWheels() {
    for (int32_t i = 0; i < c_.wheelCount; ++i) {
      WheelState& w = c_.wheels[i];
      // Reset before the suspension test, so that wheels without a link also reach the drivetrain
      // solver with blank entries.
      scratch_.wheels[i] = WheelDrive{};
      if (!w.suspension) continue;
      // Cleared on every step before the rollbars couple their wheels, otherwise last step's
      // anti-roll values would remain on the links.
      w.suspension->antiRollAnchor = w.suspension->antiRollStiffness = 0;
      w.suspension->tyreSurfaceSpeed = -(w.spinSpeed * w.radius);
    }
  }

  void suspension() {
    // Three separate passes: a rollbar needs both of its wheels prepared, and the forces may be
    // applied only after all the bars have been coupled.
    for (int32_t i = 0; i < c_.wheelCount; ++i)
      if (WheelPhysics* w = c_.wheels[i].suspension.get()) w->prepareStep(dt_);
    for (int32_t i = 0; i < p_.rollbarCount; ++i) {
      const RollbarDef& bar = p_.rollbars[i];
      if (bar.wheels[0] < 0 || bar.wheels[0] >= c_.wheelCount || bar.wheels[1] < 0 || bar.wheels[1] >= c_.wheelCount)
        continue;
      WheelPhysics* a = c_.wheels[bar.wheels[0]].suspension.get();
      WheelPhysics* b = c_.wheels[bar.wheels[1]].suspension.get();
      if (a && b) a->coupleAntiRoll(*b, bar.stiffness, dt_);
    }
    for (int32_t i = 0; i < c_.wheelCount; ++i) {
      WheelState& w = c_.wheels[i];
      if (!w.suspension) continue;
      w.suspension->applyForces(dt_);
      // Compared with the length last shown, not last step's, so slow travel adds up until it
      // passes the threshold.
      if (std::abs(w.suspension->length - w.shownLength) > kShownLengthChange) c_.status |= kStatusSuspensionMoved;
    }
  }

  void relaxHeats() {
    for (int32_t i = 0; i < c_.wheelCount; ++i) {
      c_.wheels[i].wear.tyreHeat.relax(dt_);
      c_.wheels[i].wear.brakeHeat.relax(dt_);
    }
  }

  void playDamage(int32_t sound) {
    const Vec3 at = chassis_ ? chassis_->localToWorld(nullptr) : Vec3{};
    SfxRef::play(type_.tyreSounds[sound], &c_.object, 1.0f, 1.0f, 0, chassis_ ? &at : nullptr, 0, 0, nullptr, nullptr,
                 1.0f, 0, 0);
  }

  bool touching(const WheelState& w) const {
    // The wheel touches when the ground is nearer than the link's full reach.
    return w.suspension && w.suspension->maxLength > w.suspension->groundDistance;
  }

  void wheelWear() {
    if (!wearOn()) return;
    for (int32_t i = 0; i < c_.wheelCount; ++i) {
      WheelState& w = c_.wheels[i];
      if (!touching(w)) continue;
      // The factor dt_ * 50 is 1 at a step of 0.02, so the amount follows the step length. Slip 2
      // under a load of 3 at that step gives 6. Heat takes this amount as it is, and only the wear
      // is scaled by the damage setting.
      const float e = length(w.wear.contactSlip) * w.suspension->tyreLoad * dt_ * 50;
      if (e > 0.1f) {
        w.wear.tyreHeat.add(e);
        if (wearsOut(w.wear.tyre, e * damage_)) blowOut(w);
      }
      const float s = w.suspension->impact * dt_ * 50 * 3;
      if (s > 0.1f && wearsOut(w.wear.suspension, s * damage_)) breakSuspension(w);
      w.wear.tyreHeat.relax(dt_);
    }
  }

  void blowOut(WheelState& w) {
    // Shrinks the radius for good, for example from 0.32 to 0.256. This must happen once only,
    // which holds because wearsOut is true just for the step in which the wear reaches 1.
    w.radius *= kBlownRadius;
    setLinkParams(w, 0);
    w.tyreTables[0][kRollingResistance] = kBlownRollingResistance;
    playDamage(1);
  }

  void breakSuspension(WheelState& w) {
    w.springStiffness *= 0.8f;
    w.bumpDamping *= 0.3f;
    w.reboundDamping *= 0.3f;
    // Without this the link would go on using the old stiffness and damping.
    setLinkParams(w, 0);
    playDamage(3);
  }

  void measureContactSlip() {
    for (int32_t i = 0; i < c_.wheelCount; ++i) {
      WheelState& w = c_.wheels[i];
      // Cleared first, so a wheel off the ground has no slip and adds no wear.
      w.wear.contactSlip = {};
      if (!touching(w) || !chassis_) continue;
      const TyreContactView view = contactViewOf(*w.suspension, *chassis_);
      // Adds the tread's own speed to that of the contact point. A rolling wheel cancels out: -10
      // along z with spin 31.25 and radius 0.32 gives 0, while a locked wheel keeps the full -10.
      w.wear.contactSlip = view.velocity + Vec3{0, 0, w.spinSpeed * w.radius};
    }
  }

  void wobble() {
    for (int32_t i = 0; i < c_.wheelCount; ++i) {
      WheelState& w = c_.wheels[i];
      if (!w.suspension || std::abs(w.spinSpeed) <= 0.001f || w.wear.wobbleAmplitude == 0) continue;
      w.wear.wobblePhase = std::fmod(w.wear.wobblePhase + w.spinSpeed * dt_, kTwoPi);
      // The offset is applied afresh to the unchanged base lengths, so the wobble swings around
      // them and does not add up over the steps.
      setLinkParams(w, std::sin(w.wear.wobblePhase) * w.wear.wobbleAmplitude);
      c_.status |= kStatusWheelSpinChanged;
    }
  }

  void tyres() {
    if (!chassis_) return;
    for (int32_t i = 0; i < c_.wheelCount; ++i) {
      WheelState& w = c_.wheels[i];
      if (!w.suspension) continue;
      tyreContact(contactViewOf(*w.suspension, *chassis_), w, scratch_.wheels[i].tyre, c_.feedback, dt_);
    }
  }

  void brakeWear() {
    if (atRest() || !wearOn()) return;
    for (int32_t i = 0; i < c_.wheelCount; ++i) {
      WheelState& w = c_.wheels[i];
      const float brake = c_.brakePedal * p_.brakePower * w.effectiveBrake;
      // Grows with brake force and spin, so a locked wheel adds nothing. A force of 1000 at spin
      // 50 and a step of 0.02 gives 500.
      const float e = brake * 10 * dt_ * 50 * std::abs(w.spinSpeed) * 0.001f;
      if (e > 0) {
        w.wear.brakeHeat.add(e);
        if (w.wear.brake.wear < 1 && wearsOut(w.wear.brake, e * damage_)) failBrake(w);
      }
      w.wear.brakeHeat.relax(dt_);
    }
  }

  void failBrake(WheelState& w) {
    w.bearing += 100;
    // The wheel keeps a fifth of its braking, and later wear amounts shrink with it because
    // brakeWear reads the same value.
    w.effectiveBrake *= 0.2f;
    w.effectiveHandbrake *= 0.2f;
    playDamage(2);
  }

  void aerodynamics() {
    // Set to zero before the early return, so a slow car does not keep the sum from its faster
    // steps.
    c_.aeroSum = 0;
    if (!chassis_ || lengthSq(chassis_->getPointVelocity(nullptr)) <= kAeroSpeedSq) return;
    for (IntrusiveListNode* n = c_.wings.first(); n; n = c_.wings.next(n)) {
      const auto* wing = static_cast<const WingForce*>(n);
      if (wing->body.get()) c_.aeroSum += computeAeroForce(*wing, nullptr);
    }
    aiDownforce();
  }

  // The AI's grip cheat: shares of the car's weight pressed onto the two axles.
  void aiDownforce() {
    const float front = c_.aiAssist[kAiFrontDownforce], rear = c_.aiAssist[kAiRearDownforce];
    const PhysicsNode* root = c_.rootNode.get();
    const float inverse = root && root->type.type ? root->type.type->inverseMass : 0;
    // The first two wheels are taken as the front axle and the next two as the rear, so fewer than
    // four cannot be served. The last test also guards the division below.
    if ((front == 0 && rear == 0) || c_.wheelCount < 4 || !(inverse > 0)) return;
    // Dividing by the inverse mass multiplies by the mass: with gravity 10 and inverse 1/1200 the
    // weight is 12000, and a front share of 0.1 presses with 1200.
    const float weight = PhysicsWorld::instance().gravityLength / inverse;
    const Vec3 frontAt = (c_.wheels[0].mount + c_.wheels[1].mount) * 0.5f;
    const Vec3 rearAt = (c_.wheels[2].mount + c_.wheels[3].mount) * 0.5f;
    chassis_->addRelForce({0, -weight * front, 0}, &frontAt);
    chassis_->addRelForce({0, -weight * rear, 0}, &rearAt);
  }

  void stabiliser() {
    if (!chassis_) return;
    const Mat34 axes = bodyAxes(*chassis_);
    Vec3 angles;
    angles.yprFromMat34(axes);
    const float inverse = chassis_->type.type ? chassis_->type.type->inverseInertia.m[2][2] : 0;
    // The angular velocity is turned into the body's own axes, to match the pitch and roll angles.
    // An inertia of 0, used when there is no inverse, removes the extra roll term.
    const Vec3 torque = stabiliserTorque(type_, length(chassisVelocity(c_)), angles.y, angles.z,
                                         axes.rotateTransposed(chassisAngularVelocity(c_)), inverse > 0 ? 1 / inverse : 0);
    // Stops here for a negligible torque, since applying it would also mark the tree in each such
    // step.
    if (lengthSq(torque) <= 0.00001f) return;
    chassis_->addRelTorque(torque);
    PhysicsNode::markTree(chassis_);
  }

  void smoothing() {
    // The derivatives below divide by the step.
    if (dt_ <= 0.00001f || !chassis_) return;
    const Vec3 v = chassisVelocity(c_), omega = chassisAngularVelocity(c_);
    // The shares are fixed and do not depend on the step length: from 10, a speed of 20 gives 12.
    // The odometer below adds up this smoothed value.
    c_.smoothedSpeed = 0.8f * c_.smoothedSpeed + 0.2f * length(v);
    smoothDerivative(v, c_.previousVelocity, c_.smoothedAcceleration, c_.accelerationRate, kAccelerationTime, dt_);
    smoothDerivative(omega, c_.previousAngularVelocity, c_.angularAcceleration, c_.angularAccelerationRate,
                     kAngularAccelerationTime, dt_);
    c_.smoothedAngularVelocity = c_.smoothedAngularVelocity + (omega - c_.smoothedAngularVelocity) * std::min(1.0f, 5 * dt_);
    c_.vibrationPhase = std::fmod(c_.vibrationPhase + 0.1f * lengthSq(v) * dt_, kTwoPi);
    c_.odometer += c_.smoothedSpeed * dt_;
  }

  void carWear() {
    if (!wearOn()) return;
    if (c_.smoothedSpeed > 0.01f || std::abs(c_.engineSpeed) > 0.01f || std::abs(c_.driveshaftSpin) > 0.01f)
      accumulateWear(c_.bodyWear, c_.smoothedSpeed * damage_ * dt_);
  }

  const car& type_;
  CarInstance& c_;
  const CarParams& p_;
  PhysicsNode* chassis_;
  const float dt_;
  const float damage_;
  StageTimer timer_;
  DriveScratch scratch_;
};

}  // namespace

// Gives null when the root node is gone, so callers have to test it.
PhysicsNode* chassisOf(const CarInstance& c) {
  PhysicsNode* root = c.rootNode.get();
  return root ? root->bodyOwner() : nullptr;
}

// Returns zero, not an error, when there is no chassis or its body is no longer alive.
Vec3 chassisVelocity(const CarInstance& c) {
  const PhysicsNode* chassis = chassisOf(c);
  if (!chassis || !ode_ext::alive(chassis->anyBody())) return {};
  const ode_ext::Vector v = ode_ext::linearVel(chassis->anyBody());
  return {float(v[0]), float(v[1]), float(v[2])};
}

Vec3 chassisAngularVelocity(const CarInstance& c) {
  const PhysicsNode* chassis = chassisOf(c);
  if (!chassis || !ode_ext::alive(chassis->anyBody())) return {};
  const ode_ext::Vector v = ode_ext::angularVel(chassis->anyBody());
  return {float(v[0]), float(v[1]), float(v[2])};
}

Vec3 toBodyFrame(const PhysicsNode& node, const Vec3& v) {
  // Projects the world vector onto each body axis, which is the inverse of turning a body vector
  // to world.
  return {dot(v, node.bodyVectorToWorld({1, 0, 0})), dot(v, node.bodyVectorToWorld({0, 1, 0})),
          dot(v, node.bodyVectorToWorld({0, 0, 1}))};
}

// Works out the torque against tipping in body axes, x for pitch and z for roll, faded in with
// speed between the two velFactor values. With no positive gain or no positive upper speed it is
// zero.
Vec3 stabiliserTorque(const car& type, float speed, float pitch, float roll, const Vec3& omega, float inertia) {
  Vec3 torque{};
  const float bottom = type.velFactor[0], top = type.velFactor[1];
  if (top <= 0 || !(type.pitchGain > 0 || type.rollGain > 0 || type.extraGain > 0)) return torque;
  const float w = fraction(speed, bottom, top);
  if (w <= 0) return torque;
  // Acts only while the rotation is increasing the angle, and leaves a car that is righting itself
  // alone. Pitch 0.2 in a band of 0.1 to 0.3 gives a fraction of 0.5, so mass 1200 and gain 2 at
  // full speed make 1200.
  if (type.pitchGain > 0 && pitch * omega.x > 0)
    torque.x = -signOf(omega.x) * type.mass * fraction(std::abs(pitch), type.pitchBand[0], type.pitchBand[1]) * w *
               type.pitchGain;
  if (type.rollGain > 0 && roll * omega.z > 0)
    torque.z =
        -signOf(omega.z) * type.mass * type.rollGain * fraction(std::abs(roll), type.rollBand[0], type.rollBand[1]) * w;
  if (std::abs(roll) > type.rollBand[0]) {
    // Looks at the roll expected half a time unit ahead. With a band edge of 0.2 and roll 0.3, a
    // spin of 0.4 gives s = 0.5 and pushes back by 0.3. A spin of -0.4 gives s = 0.1, and the
    // negative excess then brakes the return.
    const float s = omega.z * 0.5f + roll;
    torque.z -= (std::abs(s) - type.rollBand[0]) * signOf(s) * type.extraGain * inertia * w;
  }
  return torque;
}

DriveProfile& driveProfile() {
  // One record for the program, so the times and steps of all cars are added together.
  static DriveProfile profile;
  return profile;
}

void car::drive(GameTypeInstance* instance, float dt) {
  GameType::drive(instance, dt);
  auto* c = static_cast<CarInstance*>(instance);
  // Cleared even when the step is then refused below.
  c->status &= ~kStatusClearedEachStep;
  // Written as a negated comparison so that a dt that is not a number is refused too, along with
  // zero and negative steps.
  if (c->status & kStatusDriveDisabled || !c->wheels || c->wheelCount <= 0 || !c->params || !(dt >= kMinStep)) return;
  DriveStep(*this, *c, chassisOf(*c), dt).run();
  ++driveProfile().steps;
}
