/*
 * Computes the force between one tyre and the ground for a step, and gathers what steered wheels
 * pass back to the steering. tyreContact picks a coefficient table, updates the slip state kept on
 * the wheel, merges both slips into one, evaluates the tyre curve and splits the result into
 * sideways and lengthwise force. SteeringFeedback sums over wheels: beginStep has to come before
 * them and finish after them.
 */
#include "vehicles/tyre_contact.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/ground_materials.h"
#include "vehicles/vehicle_constants.h"
#include "vehicles/vehicle_shared.h"
#include "vehicles/wheel_state.h"

namespace {

constexpr float kSwitchSpeed = 3.0f;
constexpr float kSwitchGain = 1000000.0f;
constexpr float kSmoothingTime = 0.05f;
// An instant centre this far out is no centre at all.
constexpr float kCentreOff = 1000;

// The low-speed blend: a switch at the 3 m/s speed.
float highSpeedShare(float speed) { return std::clamp((speed - kSwitchSpeed) * kSwitchGain, 0.0f, 1.0f); }

// The slip angle of a lateral speed against a forward one, with the low-speed formula
// below the switch speed; relaxation toward it only where a lag speed is given.
float slipAngleOf(float vx, float vz, float g, float previous, float previousLateral, float lagSpeed,
                  float c20, float dt) {
  const float speed = std::sqrt(vx * vx + vz * vz);
  const float b = highSpeedShare(speed);
  // The absolute forward speed keeps the angle within a quarter turn when the car reverses; 5
  // sideways and 5 forward give 45 degrees.
  float alpha = speed > kSwitchSpeed ? std::atan2(vx, std::fabs(vz)) : 0.0f;
  // Covers part of the way to the new angle: lag speed 10, dt 0.01 and c20 0.5 give a fifth. The
  // limit of 1 prevents overshooting.
  if (c20 > 0) alpha = previous + (alpha - previous) * std::min(1.0f, lagSpeed * dt / c20);
  // At low speed the angle grows out of the previous one instead of a quotient of speeds, so it
  // stays finite at standstill.
  if (b < 1) {
    const float h = previousLateral * dt * 0.5f;
    const float d = std::max(0.0f, 1 - std::fabs(g) / 0.5f * dt);
    const float low = clampAbs(((previous * 0.25f - h + vx * dt) * d + h) / ((dt * 50 * 0.2f + 1) * 0.25f), 1.57f);
    alpha = (1 - b) * low + b * alpha;
  }
  return alpha;
}

float slipRatioOf(float u, float vz, float g, float previous, float c20, float dt) {
  const float b = highSpeedShare(std::fabs(vz));
  // A forward speed of 20 and a difference u of 2 give 0.1. The division happens only above the
  // switch speed, which keeps it away from 0.
  float kappa = std::fabs(vz) > kSwitchSpeed ? u / std::fabs(vz) : 0.0f;
  if (c20 > 0) kappa = previous + (kappa - previous) * std::min(1.0f, std::sqrt(g * g + vz * vz) * dt / c20);
  if (b < 1) {
    const float d = std::max(0.1f, 1 - std::fabs(g) / 5 * dt);
    const float low = clampAbs(((previous * 0.25f + u * dt) * d) / ((dt * 50 * 0.1f + 1) * 0.25f), 1.0f);
    kappa = (1 - b) * low + b * kappa;
  }
  return kappa;
}

// Lateral means next to no slip ratio, locked a ratio close to 1, and combined the rest.
// forceShares splits the force by this mode.
enum class SlipMode { lateral, locked, combined };

struct CombinedSlip {
  float slip = 0;
  SlipMode mode = SlipMode::lateral;
};

CombinedSlip combine(const TyreTable& t, float kappa, float alpha) {
  // Has to come first, because the next line divides by kappa. The test on q in turn protects the
  // division by q further down.
  if (std::fabs(kappa) <= 0.0001f) return {std::fabs(alpha), SlipMode::lateral};
  // A kappa of 0.2 gives q = 4, and 0.5 gives q = 1.
  const float q = (1 - kappa) / kappa;
  if (std::fabs(q) < 0.0001f) return {std::fabs(kappa), SlipMode::locked};
  const float a = t[22] / q, b = std::sin(alpha) * t[23];
  const float s0 = std::sqrt(a * a + b * b);
  const float soft = (std::atan(std::fabs(kappa) * kPi / 2) * 2 / kPi + std::min(std::fabs(kappa), 1.0f)) *
                     signOf(kappa) * 0.5f * t[28];
  // The floor of -0.9 * s0 leaves at least a tenth of s0, so the correction cannot make the slip
  // negative.
  return {s0 + std::max(-0.9f * s0, soft), SlipMode::combined};
}

// The lateral and longitudinal shares of the force.
void forceShares(const TyreTable& t, const CombinedSlip& s, float kappa, float alpha, float& p, float& q) {
  // These values hold for the locked mode, and for a combined slip too small to normalise.
  p = std::sin(alpha);
  q = -std::cos(alpha) * signOf(kappa);
  if (s.mode == SlipMode::lateral) {
    p = signOf(alpha);
    q = 0;
  } else if (s.mode == SlipMode::combined) {
    // Normalised to length 1: a = 3 and e = 4 give p = 0.6 and q = -0.8.
    const float a = std::sin(alpha) * t[23], e = t[22] * kappa;
    const float n2 = a * a + e * e;
    if (n2 > 0.000001f) {
      p = a / std::sqrt(n2);
      q = -e / std::sqrt(n2);
    }
  }
  // t[24] switches both reductions: when it is 0, t[25] has no effect either.
  if (t[24] != 0) {
    const float sa = std::sin(alpha), kc = kappa * std::cos(alpha);
    const float m = std::sqrt(sa * sa + kc * kc);
    q *= 1 - m * t[24];
    p *= 1 - m * t[25];
  }
}

// The stiffness multiplier of the asymmetric tyre at this slip angle.
float asymmetry(const TyreTable& t, float alpha) {
  // The factor applies on the side that matches the sign of t[34]; the other side keeps 1. Below
  // t[35] it grows linearly from 1: t[34] = 1.2, t[35] = 0.1 and an angle of 0.05 give 1.1.
  float f = alpha * t[34] > 0 ? std::fabs(t[34]) : 1.0f;
  if (std::fabs(alpha) < t[35]) f = (f - 1) / t[35] * std::fabs(alpha) + 1;
  return f;
}

// The vertical force the instant centres make of the tyre force (chassis frame): added
// to the force and to the wheel's jacking force.
void jack(const TyreContactView& view, WheelState& wheel, TyreDriveInput& out) {
  const Vec3 p = wheel.mount + Vec3{0, wheel.radius - view.length, 0};
  const Vec3& lateral = wheel.instantCentres[1];
  const Vec3& longitudinal = wheel.instantCentres[0];
  float j = 0;
  // The slope from the point to the centre turns side force into lift: a centre 2 across and 0.2
  // higher makes 100 out of 1000. Within 0.1 the slope would become extreme, so the centre is
  // ignored.
  if (lateral.x < kCentreOff && std::fabs(lateral.x - p.x) > 0.1f)
    j += (lateral.y - p.y) / (lateral.x - p.x) * out.force.x;
  if (longitudinal.z < kCentreOff && std::fabs(longitudinal.z - p.z) > 0.1f)
    j += (longitudinal.y - p.y) / (longitudinal.z - p.z) * out.force.z;
  out.force.y += j;
  wheel.slip.jackingForce += j;
  if (std::fabs(wheel.slip.jackingForce) > 0.0001f) {
    out.jacking = wheel.slip.jackingForce;
    out.jackingPoint = p;
  }
}

// The lever of a force about the steering axis.
float rackLever(const WheelState& wheel, float patchOffset) { return 0.05f * signOf(wheel.mount.x) + patchOffset; }

bool steered(const WheelState& wheel) { return std::fabs(wheel.steerFactor) > 0.01f; }

void addSuspensionRack(const TyreContactView& view, const WheelState& wheel, float patchOffset, SteeringFeedback& fb) {
  fb.suspensionRackForce -= view.suspensionForce.x * 0.05f;
  fb.suspensionRackForce += rackLever(wheel, patchOffset) * view.suspensionForce.z;
}

// A steered wheel's pull on the steering from the chassis force and its aligning torque.
void addFeedback(const TyreContactView& view, const WheelState& wheel, const TyreTable& t, float kappa, float alpha,
                 float load, float patchOffset, const Vec3& force, SteeringFeedback& fb) {
  // Below a speed of 0.1 the steer and aligning sums get nothing, so a standing car does not pull
  // at the wheel. The rack force is added regardless.
  if (dot(view.velocity, view.velocity) > 0.01f) {
    const Vec3& f = view.chassisForce;
    const float steer = wheel.steerAngle;
    if (dot(f, f) > 0.1f) {
      const float a = std::fabs(std::cos(steer) * f.x + std::sin(steer) * f.z) * 0.05f;
      // The angle is passed already multiplied by its weight, since finish divides the sum by the
      // total weight.
      fb.addSteerForce(a, std::atan2(-f.x, -f.z) * a);
    }
    const float e =
        1 / (kappa * kappa + 1) * (t[2] / 15.2f) * load * wheel.slip.corneringStiffness * 0.1f * 0.03f * 100;
    fb.addAligning(e, (steer + alpha) * std::fabs(e));
  }
  fb.rackForce -= rackLever(wheel, patchOffset) * force.z;
}

// The smoothed values are left out, so that smooth can let them fade instead of dropping them at
// once.
void clearSlip(TyreSlip& s) {
  s.slipRatio = s.slipAngle = s.totalSlip = s.contactSpeed = s.previousLateralSpeed = s.lateralPerLoad = 0;
}

void smooth(TyreSlip& s, float lengthRate, float dt) {
  // A step of 0.01 s closes a fifth of the gap; from 0.05 s on the value is taken over whole.
  const float k = std::min(1.0f, dt / kSmoothingTime);
  s.smoothedSlip += (s.totalSlip - s.smoothedSlip) * k;
  s.smoothedSuspensionSpeed += (lengthRate - s.smoothedSuspensionSpeed) * k;
}

}  // namespace

void SteeringFeedback::beginStep() {
  // Saved before the reset below wipes it; finish needs it for the average.
  previousAligningAngle_ = aligningAngle;
  steerForceWeight = steerForceAngle = aligningWeight = aligningAngle = rackForce = suspensionRackForce = 0;
  aligningAbsWeight_ = 0;
}

void SteeringFeedback::addSteerForce(float weight, float angle) {
  steerForceWeight += weight;
  steerForceAngle += angle;
}

void SteeringFeedback::addAligning(float weight, float angle) {
  aligningWeight += weight;
  // Signed weights could cancel out, so the divisor for the angle is summed from absolute values.
  aligningAbsWeight_ += std::fabs(weight);
  aligningAngle += angle;
}

void SteeringFeedback::finish(float maxSteer) {
  if (steerForceWeight > 0.001f) steerForceAngle = clampAbs(steerForceAngle / steerForceWeight, maxSteer);
  if (aligningAbsWeight_ > 0.001f) {
    aligningAngle /= aligningAbsWeight_;
    // A mean beyond a quarter turn is discarded together with its weight.
    if (std::fabs(aligningAngle) > 1.5707964f) aligningAngle = aligningWeight = 0;
  }
  // Averaging with the last step softens jumps: 0.2 followed by 0 gives 0.1.
  aligningAngle = (previousAligningAngle_ + aligningAngle) * 0.5f;
}

void selectTyreTable(const GroundMaterial* material, const WheelState& wheel, TyreTable& out) {
  if (material && material->tyreTable) {
    // The clamp keeps an unknown tyre kind on a valid row of the material's table.
    const int32_t kind = std::clamp(wheel.tyreKind, 0, kTyreKinds - 1);
    std::memcpy(out.c, material->tyreTable->rows[kind], sizeof out.c);
    return;
  }
  const int32_t number = material ? material->surfaceType : 0;
  // A missing material or a surface number outside the wheel's tables ends up at table 0.
  out = wheel.tyreTables[number >= 0 && number < kWheelTyreTables ? number : 0];
}

void tyreContact(const TyreContactView& view, WheelState& wheel, TyreDriveInput& out, SteeringFeedback& feedback,
                 float dt) {
  TyreSlip& s = wheel.slip;
  out.hubToChassis = view.hubToChassis;
  // This return leaves the force in `out` as it came in, and freeSpin and roadTorque are added to
  // further down, so the caller decides their starting values.
  if (!view.touching || view.load <= 0) {
    clearSlip(s);
    if (view.touching) s.planarSpeedSq = 0;
    smooth(s, view.lengthRate, dt);
    return;
  }
  // A working copy: this step's stiffness changes stay off the wheel's own table.
  TyreTable t;
  selectTyreTable(view.material, wheel, t);
  const float r = wheel.radius - view.deflection;
  out.effectiveRadius = r;
  // Tread speed with the sign of vz: radius 0.3 and spin -100 give 30, and at vz = 30 the
  // difference u is 0, which is free rolling.
  const float g = -r * wheel.spinSpeed;
  float vx = view.velocity.x;
  const float vz = view.velocity.z;
  s.planarSpeedSq = vx * vx + vz * vz;
  const Vec3& n = view.normal;

  float patchOffset = 0, lean = 1;
  if (view.fullShiftSine != 0) {
    const float shift = clampAbs(n.x / view.fullShiftSine, 1.0f);
    patchOffset = view.shiftOffset - view.shiftAmplitude * shift;
    const float a = std::fabs(shift);
    // No effect up to a shift of 0.7, then linear to the full factor at 1: a factor of 0.8 gives
    // 0.9 at 0.85.
    lean = a < 0.7f ? 1.0f : (a >= 1 ? view.fullLeanFactor : (view.fullLeanFactor - 1) * (a - 0.7f) * 3.3333333f + 1);
  }
  // A normal without a vertical part has no camber slip to take.
  if (t[19] != 0 && std::fabs(n.y) >= 1e-6f) vx -= std::fabs(vz) / n.y * n.x * t[19];
  const float u = vz - g;

  const float lag = std::sqrt(g * g + vz * vz + 16 * vx * vx);
  float alpha = slipAngleOf(vx, vz, g, s.slipAngle, s.previousLateralSpeed, lag, t[20], dt);
  // Stored only after the slip angle above has used the value of the last step.
  s.previousLateralSpeed = vx;
  alpha -= view.yawRate * dt;
  s.slipAngle = alpha;
  s.slipRatio = slipRatioOf(u, vz, g, s.slipRatio, t[20], dt);
  // Same formula with the tread speed as forward speed; a c20 of 0 turns the relaxation off.
  s.spinSlipAngle = slipAngleOf(vx, g, g, s.spinSlipAngle, vx, 0, 0, dt);

  // The limits apply to local copies, while the wheel keeps the unlimited ratio and angle for the
  // next step.
  const float kappa = clampAbs(s.slipRatio, t[26]);
  alpha = clampAbs(alpha, 1.55f);
  const CombinedSlip combined = combine(t, kappa, alpha);
  s.totalSlip = combined.slip;
  s.contactSpeed = vz;
  const float load = softClamp(view.load, t[11], t[14]) * lean;
  // A radius at or below 1e-4 would divide the spin by nothing.
  s.lateralPerLoad = 0;
  if (combined.slip <= 0.0001f || r < 1e-4f) {
    if (steered(wheel)) addSuspensionRack(view, wheel, patchOffset, feedback);
    smooth(s, view.lengthRate, dt);
    return;
  }
  // Shrinks stiffness above a load of t[15]: with t[15] = 4000 and t[16] = 1000, a load of 9000
  // gives 0.5.
  const float drop = t[16] > 0 ? std::min(1.0f, (t[15] + t[16]) / (view.load + t[16])) : 1.0f;
  // The floor holds the cornering stiffness below at t[21] or more. It must be set before
  // pacejkaForce, which receives the changed table.
  t[4] = std::max(drop * t[4], t[21] - t[3] * load);
  s.corneringStiffness = t[3] * load + t[4];
  const float f = pacejkaForce(t, combined.slip, load, wheel.grip, vz, -wheel.spinSpeed, asymmetry(t, alpha));
  float p = 0, q = 0;
  forceShares(t, combined, kappa, alpha, p, q);
  const float lateral = p * f, longitudinal = q * f;
  s.lateralPerLoad = lateral / view.load;

  // Subtracts the spin at which the wheel would roll without slip: 30 at radius 0.3 counts as
  // -100.
  out.freeSpin -= vz / r;
  out.roadTorque += longitudinal * r;
  const float rolling = (t[17] * signOf(vz) + t[13] * vz) * load;
  const Vec3 forward{0, 0, 1};
  // Axes in the ground plane: for a normal of (0, 1, 0) side is +x and ahead is +z. On tilted
  // ground the force follows the surface.
  Vec3 side = cross(n, forward);
  side = side * (1 / length(side));
  Vec3 ahead = cross(side, n);
  ahead = ahead * (1 / length(ahead));
  out.force = view.hubToChassis.rotate(side * lateral + ahead * (rolling - longitudinal));
  out.point = view.patchPoint + view.hubToChassis.rotate(Vec3{patchOffset, 0, 0});
  jack(view, wheel, out);
  if (steered(wheel)) {
    addFeedback(view, wheel, t, kappa, alpha, load, patchOffset, out.force, feedback);
    addSuspensionRack(view, wheel, patchOffset, feedback);
  }
  smooth(s, view.lengthRate, dt);
}
