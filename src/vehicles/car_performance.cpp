/*
 * Estimates a car's performance from its physics setup and writes the figures into a float block
 * indexed by CarPerformanceModel's constants. The steps depend on each other through that block:
 * geometry gives mass and axle loads, aerodynamics and gearing build on them, and the brakes and
 * drive shares follow. A StraightLineCar is then gathered from the results for the top speed,
 * acceleration and braking estimates. The caller must supply the speed scale in kTopSpeed, as none
 * of the steps computes it. Tyre grip has a separate estimate that needs no block.
 */
#include "vehicles/car_performance.h"

#include <algorithm>
#include <cmath>

#include "ai/car_performance_model.h"
#include "physics/ode_ext.h"
#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "vehicles/aerodynamics.h"
#include "vehicles/car_drive.h"
#include "vehicles/car_type.h"
#include "vehicles/engine_model.h"
#include "vehicles/engine_state.h"
#include "vehicles/vehicle_helpers.h"
#include "vehicles/vehicle_instances.h"

namespace {

using Block = CarPerformanceModel;

// A quarter of the weight of one kilogram: 9.81 / 4 = 2.4525 N.
constexpr float kQuarterWeightPerKg = 2.4525f;
constexpr float kAeroSpeed = 50;
constexpr float kStep = 0.005f;
constexpr float kStartSpeed = 0.1f;
// 100 / 3.6, in metres per second.
constexpr float kHundredKmh = 27.777779f;
constexpr float kLongestBraking = 120;
// Equals 60 / (2 * pi) = 9.5493 times 1.05, so the gear search sees an rpm 5% above the plain
// conversion that the shift rpm uses.
constexpr float kGearRpmFactor = 10.026761f;
constexpr int32_t kSamples = CarPerformanceModel::kDriveForceCount;

// A quotient that a zero divisor leaves at 0.
float over(float a, float b) { return b != 0 ? a / b : 0; }

// The chassis mass from its shape's inverse mass; 0 for none or an infinite one.
float shapeMass(const PhysicsNode& chassis) {
  const PhysicsType* type = chassis.type.type;
  return type && type->inverseMass > 0 ? 1 / type->inverseMass : 0;
}

// Prefers the live body's mass and falls back to the shape's when there is no body.
float bodyMass(const PhysicsNode& chassis) {
  if (ode_ext::alive(chassis.body)) return float(ode_ext::mass(chassis.body).mass);
  return shapeMass(chassis);
}

// The mean normalised peak grip of one tyre table under load L.
float peakGrip(const TyreTable& table, float load) {
  const float fz = softClamp(load, table[11], table[14]);
  float best = 0, sum = 0;
  int32_t samples = 0;
  // Takes 26 slips from 0.15 to 0.40; the bound of 0.401 keeps the last one in despite rounding.
  for (float slip = 0.15f; slip < 0.401f; slip += 0.01f, ++samples) {
    best = std::max(best, pacejkaForce(table, slip, fz, 1, 0, 0, 1) / load);
    // Adds the running maximum, not the sample, so a tyre that peaks early scores higher. Samples
    // of 0.8, 1.0 and 0.9 add up to 0.8 + 1.0 + 1.0.
    sum += best;
  }
  return sum / float(samples);
}

// The aerodynamic force and torque on the chassis at 50 m/s straight ahead, in its
// body frame. The body's velocities and accumulators are put back bit for bit, so
// the live world never sees the measurement.
struct AeroFigures {
  Vec3 force{}, torque{};
};

AeroFigures measureAero(CarInstance& c, PhysicsNode& chassis) {
  AeroFigures figures;
  const ode_ext::BodyRef body = chassis.body;
  if (!ode_ext::alive(body)) return figures;
  const ode_ext::Vector linear = ode_ext::linearVel(body), angular = ode_ext::angularVel(body);
  const ode_ext::Vector force = ode_ext::force(body), torque = ode_ext::torque(body);
  // With the accumulators emptied, what they hold after the loop comes from the wings alone.
  ode_ext::setForce(body, {0, 0, 0});
  ode_ext::setTorque(body, {0, 0, 0});
  // Forward is -z in the body frame, so drag comes out as a positive z force.
  ode_ext::setLinearVel(body, toVector(chassis.bodyVectorToWorld({0, 0, -kAeroSpeed})));
  ode_ext::setAngularVel(body, {0, 0, 0});
  for (IntrusiveListNode* at = c.wings.first(); at; at = c.wings.next(at)) {
    const WingForce& wing = *static_cast<WingForce*>(at);
    if (wing.body.get()) computeAeroForce(wing, &chassis);
  }
  figures.force = toBodyFrame(chassis, toVec3(ode_ext::force(body)));
  figures.torque = toBodyFrame(chassis, toVec3(ode_ext::torque(body)));
  ode_ext::setForce(body, force);
  ode_ext::setTorque(body, torque);
  ode_ext::setLinearVel(body, linear);
  ode_ext::setAngularVel(body, angular);
  return figures;
}

// A wheel's position in the chassis body's frame.
Vec3 wheelInBody(const car& type, PhysicsNode& chassis, int32_t wheel) {
  Vec3 p = type.wheels[wheel].position;
  chassis.toBodyFrame(p);
  return p;
}

void geometry(const car& type, CarInstance& c, PhysicsNode& chassis, float* b) {
  const float mass = bodyMass(chassis);
  b[Block::kMass] = mass;
  // Wheel 0 stands for the front axle and wheel 2 for the rear. Front wheels have a negative z,
  // hence the minus sign that makes the arm positive.
  b[Block::kFrontArm] = -wheelInBody(type, chassis, 0).z;
  b[Block::kRearArm] = wheelInBody(type, chassis, 2).z;
  // Each axle carries the share given by the other one's arm: arms of 1.2 in front and 1.8 behind
  // put 1.8 / 3.0 = 0.6 of the weight on the front.
  b[Block::kFrontShare] = over(b[Block::kRearArm], b[Block::kFrontArm] + b[Block::kRearArm]);
  b[Block::kRearShare] = 1 - b[Block::kFrontShare];
  const PhysicsWorld* world = PhysicsWorld::groundWorldOf(c.object.target());
  const float g = (world ? *world : PhysicsWorld::instance()).gravityLength;
  b[Block::kFrontStaticLoad] = b[Block::kFrontShare] * mass * g;
  b[Block::kRearStaticLoad] = b[Block::kRearShare] * mass * g;
}

void aerodynamics(CarInstance& c, PhysicsNode& chassis, float* b) {
  const AeroFigures aero = measureAero(c, chassis);
  const float lift = aero.force.y, pitch = aero.torque.x;
  // Dividing by 50 squared is the same as multiplying by 0.0004, which is split here into 0.0002
  // and the scale of 2. A drag of 1000 N at 50 m/s gives 0.2 * 2 = 0.4, and so 250 N at 25 m/s.
  b[Block::kDragCoef] = aero.force.z * 0.0002f;
  b[Block::kDragScale] = 2;
  // Lift is divided by the static shares and the pitching torque becomes a force at each axle
  // through its arm, so geometry has to run first.
  b[Block::kFrontDownforce] = (-b[Block::kFrontShare] * lift - over(pitch, b[Block::kFrontArm])) * 0.0004f;
  b[Block::kRearDownforce] = (over(pitch, b[Block::kRearArm]) - b[Block::kRearShare] * lift) * 0.0004f;
}

// The mean loaded radius of the driven wheels (all four when none is driven).
float loadedRadius(const CarInstance& c, const float* b) {
  float sum = 0;
  int32_t count = 0;
  for (int32_t i = 0; i < c.wheelCount; ++i) {
    const WheelState& w = c.wheels[i];
    if (!(w.driveFactor > 0.001f)) continue;
    const float load = b[i < 2 ? Block::kFrontStaticLoad : Block::kRearStaticLoad];
    const WheelPhysics* s = w.suspension.get();
    // Half the axle load presses on one tyre: 6000 N on a stiffness of 200000 squashes it by
    // 0.015. The cap keeps the loaded radius from falling below the wheel's radius less the
    // tyre's.
    const float squash = s && s->tyreStiffness > 0 ? std::min(s->tyreRadius, load * 0.5f / s->tyreStiffness) : 0;
    sum += w.radius - squash;
    ++count;
  }
  return sum / float(std::max(count, 1));
}

void gearing(const CarInstance& c, float* b) {
  const CarParams& p = *c.params;
  const float radius = loadedRadius(c, b), driveRadius = c.wheels[2].radius;
  const float rpmCap = std::min(p.revLimit, p.maxRpm);
  const float idleRpm = p.idleSpeed * kRadPerSecToRpm;
  const int32_t gears = std::clamp(p.gearCount, 0, kGearSlots - 1);
  // Clears figures of an earlier estimate. A gear that is never left keeps a shift speed of 0,
  // which accelerationTime takes as no shift.
  std::fill(b + Block::kShiftSpeed + 1, b + Block::kInfoCount, 0.0f);
  int32_t current = 1;
  for (int32_t i = 0; i < kSamples; ++i) {
    const float v = float(i) * 0.01f * b[Block::kTopSpeed];
    int32_t best = 0;
    float bestForce = 0;
    for (int32_t g = 1; g <= gears; ++g) {
      // The idle floor gives the engine torque at a standstill, where the speed alone would mean 0
      // rpm.
      const float rpm = std::max(idleRpm, over(p.gearRatios[g] * v, radius) * p.finalDrive * kGearRpmFactor);
      if (rpm > rpmCap) continue;
      const float force = over(engineTorque(rpm, c, 1, 0.01f), driveRadius) * p.finalDrive * p.gearRatios[g];
      // The first gear within the rpm cap is taken whatever its force; after that only a greater
      // force wins, so a tie keeps the lower gear.
      if (!best || force > bestForce) {
        best = g;
        bestForce = force;
      }
    }
    // Stays 0 for a speed at which every gear would exceed the rpm cap.
    b[Block::kDriveForce + i] = bestForce;
    // Only upward changes count, and the speed is stored under the gear being left. It is as fine
    // as the samples: with a scale of 70 they lie 0.7 m/s apart.
    if (best > current) {
      b[Block::kShiftSpeed + current] = v;
      b[Block::kShiftRpm + current] = over(p.gearRatios[current], driveRadius) * p.finalDrive * v * kRadPerSecToRpm;
      current = best;
    }
  }
}

void brakesAndShares(const CarInstance& c, float* b) {
  const CarParams& p = *c.params;
  const WheelState* w = c.wheels.get();
  b[Block::kFrontBrakeForce] = over(w[0].brake + w[1].brake, w[0].radius) * p.brakePower;
  b[Block::kRearBrakeForce] = over(w[2].brake + w[3].brake, w[2].radius) * p.brakePower;
  b[Block::kHandbrakeForce] = over(w[2].handbrake + w[3].handbrake, w[2].radius) * p.handbrakePower;
  const float front = w[0].driveFactor + w[1].driveFactor, rear = w[2].driveFactor + w[3].driveFactor;
  // If no wheel is driven both shares are 0, which later leaves accelerationTime without drive.
  b[Block::kFrontDriveShare] = over(front, front + rear);
  b[Block::kRearDriveShare] = over(rear, front + rear);
  if (const EngineModel* model = EngineModel::find(p.engineModel)) {
    b[Block::kPeakHp] = model->maxHP * c.engineTorqueMultiplier;
    b[Block::kPeakHpRpm] = model->rpmMaxHP;
    b[Block::kPeakTorque] = model->maxTorque * c.engineTorqueMultiplier;
    b[Block::kPeakTorqueRpm] = model->rpmMaxTorque;
  }
}

StraightLineCar straightLineCar(const CarInstance& c, const float* b) {
  StraightLineCar s;
  s.mass = b[Block::kMass];
  s.front = {c.wheels[0].tyreTables[0], b[Block::kFrontStaticLoad], b[Block::kFrontDownforce]};
  s.rear = {c.wheels[2].tyreTables[0], b[Block::kRearStaticLoad], b[Block::kRearDownforce]};
  s.gearCount = c.params->gearCount;
  s.shiftTime = c.params->transmissionTimes[1];
  s.bearing[0] = c.wheels[0].bearing + c.wheels[1].bearing;
  s.bearing[1] = c.wheels[2].bearing + c.wheels[3].bearing;
  return s;
}

// The mean half track over the height of the wheel centres above the ground, as the
// block has it (a tangent of the ratio itself).
float trackRatio(const car& type, const CarInstance& c) {
  // Both sums run over the same wheels, so their quotient is already the ratio of the means.
  float halfTrack = 0, height = 0;
  for (int32_t i = 0; i < c.wheelCount; ++i) {
    const WheelState& w = c.wheels[i];
    halfTrack += std::fabs(type.wheels[i].position.x);
    height += w.mount.y + w.radius + w.minLength;
  }
  return std::tan(over(halfTrack, height));
}

}  // namespace

float AxleTyres::load(float v) const {
  // The table's limits apply to a single tyre, so the axle load is halved, clamped and doubled
  // again. With 6000 N static and a downforce of 0.24, 50 m/s gives 6600 N, or 3300 N per tyre
  // before the clamp.
  return 2 * softClamp((v * v * downforce + staticLoad) * 0.5f, table[11], table[14]);
}

float AxleTyres::limit(float v) const { return 2 * pacejkaForce(table, 0.25f, load(v) * 0.5f, 1, 0, 0, 1); }

float topSpeed(const float* b, const StraightLineCar& s) {
  float top = -1;
  const float drag = b[Block::kDragCoef] * b[Block::kDragScale];
  for (int32_t i = 0; i < kSamples; ++i) {
    const float v = float(i) * 0.01f * b[Block::kTopSpeed];
    const float ff = s.front.load(v), fr = s.rear.load(v);
    const float resistance = (s.front.table[13] * v + s.front.table[17] * signOf(v)) * ff + drag * v * v +
                             (s.rear.table[13] * v + s.rear.table[17] * signOf(v)) * fr +
                             s.bearing[0] * (ff + 100) * 0.001f * 0.5f + s.bearing[1] * (fr + 100) * 0.001f * 0.5f;
    // A standing sample is no top speed: a speed scale of 0 leaves -1.
    if (v > 0 && b[Block::kDriveForce + i] - resistance > 0) top = std::max(top, v);
  }
  return top;
}

namespace {

float resistanceAt(const float* b, const StraightLineCar& s, float v) {
  // Leaves out the table[17] and bearing terms that topSpeed counts.
  return b[Block::kDragCoef] * b[Block::kDragScale] * v * v +
         v * (s.front.load(v) * s.front.table[13] + s.rear.load(v) * s.rear.table[13]);
}

}  // namespace

float accelerationTime(const float* b, const StraightLineCar& s) {
  const float scale = b[Block::kTopSpeed];
  // A result of 0 means that 100 km/h was not reached, here and at the returns below.
  if (!(scale > 0) || !(s.mass > 0)) return 0;
  float v = kStartSpeed, time = 0;
  int32_t gear = 1, shifts = 0;
  for (;;) {
    // Picks the sample at or below the speed, but never the standing one: with a scale of 70, 21.5
    // m/s gives sample 30.
    const int32_t k = std::max(1, int32_t(v / scale * 100));
    if (k > kSamples - 1) return 0;
    const float resistance = resistanceAt(b, s, v);
    const float shiftSpeed = gear < kGearSlots ? b[Block::kShiftSpeed + gear] : 0;
    if (shiftSpeed > 0 && v >= shiftSpeed && shifts < s.gearCount - 1) {
      time += 2 * s.shiftTime;
      // The car coasts for twice the shift time. With 0.1 s, 1000 kg and 400 N of resistance it
      // loses 0.08 m/s and 0.2 s.
      v -= s.shiftTime / s.mass * resistance * 2;
      ++gear;
      ++shifts;
    }
    const float drive = std::min(b[Block::kDriveForce + k], b[Block::kFrontDriveShare] * s.front.limit(v) +
                                                               b[Block::kRearDriveShare] * s.rear.limit(v));
    const float a = std::max(drive - resistance, 0.0f) / s.mass;
    // Besides reporting a car that is too weak, this ends the loop: each step that goes on gains
    // at least 0.01 * 0.005 m/s.
    if (a < 0.01f) return 0;
    time += kStep;
    v += a * kStep;
    if (v >= kHundredKmh) return time;
  }
}

void brakingRun(const float* b, const StraightLineCar& s, float& time, float& distance) {
  time = distance = 0;
  const float capacity = b[Block::kFrontBrakeForce] + b[Block::kRearBrakeForce];
  if (!(capacity > 100) || !(s.mass > 0)) return;
  float v = kHundredKmh, t = 0, d = 0;
  while (v > 0) {
    const float force = std::min(capacity, s.front.limit(v) + s.rear.limit(v)) + resistanceAt(b, s, v);
    // No braking force, or one too weak to stop within the limit, reports nothing.
    if (!(force > 0) || t >= kLongestBraking) return;
    v -= force / s.mass * kStep;
    d += v * kStep;
    t += kStep;
  }
  time = t;
  distance = d;
}

void estimateTyreGrip(const CarInstance& c, float mass, float* grip, float* friction, float* rolling) {
  if (!grip || !friction || !(mass > 0) || c.wheelCount <= 0) return;
  // The same load is used for each wheel: a 1200 kg car gives 2943 N.
  const float load = mass * kQuarterWeightPerKg;
  for (int32_t t = 0; t < kWheelTyreTables; ++t) {
    float g = 0, f = 0, r = 0;
    for (int32_t i = 0; i < c.wheelCount; ++i) {
      const TyreTable& table = c.wheels[i].tyreTables[t];
      g += peakGrip(table, load);
      f += table[2];
      r += table[13];
    }
    const float n = float(c.wheelCount);
    grip[t] = g / n;
    friction[t] = f / n;
    if (rolling) rolling[t] = r / n;
  }
}

void estimateTyreGrip(const CarInstance& c, float* grip, float* friction, float* rolling) {
  const PhysicsNode* chassis = chassisOf(c);
  // Uses the shape's mass even when a live body exists. A mass of 0 or a missing chassis leaves
  // the arrays untouched.
  if (chassis) estimateTyreGrip(c, shapeMass(*chassis), grip, friction, rolling);
}

void estimateCarPerformance(const car& type, CarInstance& c, float* b) {
  PhysicsNode* chassis = chassisOf(c);
  if (!b || !chassis || !c.params) return;
  // Wheels 0 to 3 give the axles; a car with fewer has no figures.
  if (c.wheelCount < 4) return;
  geometry(type, c, *chassis, b);
  aerodynamics(c, *chassis, b);
  gearing(c, b);
  brakesAndShares(c, b);
  const StraightLineCar s = straightLineCar(c, b);
  // Stored apart from kTopSpeed, which must keep the speed scale for the estimates that follow.
  b[Block::kEstimatedTopSpeed] = topSpeed(b, s);
  b[Block::kAccelerationTime] = accelerationTime(b, s);
  brakingRun(b, s, b[Block::kBrakingTime], b[Block::kBrakingDistance]);
  const float v = b[Block::kTopSpeed];
  const float loads = s.front.load(v) + s.rear.load(v);
  // The share of the tyres' load that they can turn into force at the scale speed, with downforce
  // included.
  b[Block::kGripCoef] = over(s.front.limit(v) + s.rear.limit(v), loads);
  b[Block::kTrackRatio] = trackRatio(type, c);
}
