/*
 * Works out what is seen of a running car: exhaust, backfires, water splash, the plane through its
 * wheel contacts, stretched linked visuals, brake glow and dirt. The calculations return their
 * result and leave storing it to the caller, while the functions that take a CarInstance read its
 * state and pass results on to the car type or the renderer. Dirt is the one effect here that
 * builds up in the instance between calls. Guards of the form !(x > limit) send a NaN down the
 * early exit along with values that are too small.
 */
#include "vehicles/car_effects.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "game/render_ref.h"
#include "physics/physics_node.h"
#include "render/scene/gfx_engine.h"
#include "vehicles/added_parts.h"
#include "vehicles/car_type.h"
#include "vehicles/vehicle_instances.h"
#include "vehicles/vehicle_settings.h"
#include "vehicles/wheel_physics.h"

namespace car_effects {

namespace {
constexpr int kBoostPoints = 32;
constexpr float kDirtStep = 0.02f;

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// The dirt share d laid on one part's two tint values.
void soil(PartInstance& p, float d) {
  // Blue covers the share d of its remaining way to 1 and green loses that share of itself, so
  // steps compound: two of 0.5 take blue from 0 to 0.75 and green from 1 to 0.25.
  p.tintBlue = clamp01(p.tintBlue + (1 - p.tintBlue) * d);
  p.tintGreen = clamp01(p.tintGreen * (1 - d));
}

Vec3 unit(const Vec3& v) {
  const float n = length(v);
  return n > 0 ? v * (1 / n) : v;
}

// The world frame whose y axis runs along d and whose z axis lies nearest to up; the
// identity for a zero d.
Mat34 stretchFrame(const Vec3& up, const Vec3& along) {
  Mat34 f = Mat34::identity();
  if (!(length(along) > 0)) return f;
  const Vec3 d = unit(along);
  const Vec3 side = unit(cross(up, d));
  const Vec3 axes[3] = {side, d, unit(cross(d, side))};
  // The axes become the matrix columns, so the frame's y axis maps onto the stretch direction.
  for (int j = 0; j < 3; ++j) f.m[0][j] = axes[j].x, f.m[1][j] = axes[j].y, f.m[2][j] = axes[j].z;
  return f;
}

void placeEnd(const res::ResRef& handle, const char* bone, const res::ResRef& body, const Vec3& at,
              const Mat34& rotation) {
  RenderRef::setBoneMatrixPosOri(handle, RenderRef::getBoneId(handle, bone), &body, &at, &rotation);
}
}  // namespace

int32_t saturatingInt(double value) {
  // std::clamp lets a NaN through, and converting one to an integer is undefined.
  if (std::isnan(value)) return 0;
  constexpr double lo = std::numeric_limits<int32_t>::min();
  constexpr double hi = std::numeric_limits<int32_t>::max();
  return int32_t(std::clamp(value, lo, hi));
}

uint32_t channel(float value) { return uint32_t(std::clamp(saturatingInt(double(value) * 255.0), 0, 255)); }

float boostCurve(const float* curve, float maxRpm, float rpm) {
  if (!(maxRpm > 0)) return curve[kBoostPoints - 1];
  // Points lie maxRpm / 32 apart: at a maxRpm of 6400 that is 200, so 500 rpm gives 2.5, halfway
  // between points 2 and 3. The last point is reached at 6200, not at maxRpm.
  const float at = std::max(rpm, 0.0f) / (maxRpm / kBoostPoints);
  // Must come before the conversion: it keeps i + 1 inside the table.
  if (!(at < kBoostPoints - 1)) return curve[kBoostPoints - 1];
  const int32_t i = int32_t(at);
  const float t = at - float(i);
  return curve[i] + (curve[i + 1] - curve[i]) * t;
}

float exhaustAmountStep(const CarParams& p, float throttle, float rpm, float dt) {
  const bool turbo = p.turbo[35] > 0;
  const float boost = turbo ? p.turboBoost * boostCurve(p.turbo, p.maxRpm, rpm) + 1 : 1;
  const float target = (0.9f * throttle + 0.1f) * p.exhaustFactor * rpm * boost;
  // The cap at 1 makes a step longer than exhaustTime land on the target instead of overshooting
  // it.
  const float k = p.exhaustTime > 0 ? std::min(1.0f, dt / p.exhaustTime) : 1.0f;
  return p.exhaustAmount + (target - p.exhaustAmount) * k;
}

float backfireLevel(const CarParams& p, uint32_t limiterState, float throttle, float r, float idleSpeed) {
  const float size = p.turbo[35];
  if (!(size > 0)) return 0;
  if ((limiterState & 0x10) && p.turboKind) return throttle * 0.5f;
  const float knee = size * p.turboBoost * 3000;
  // Below the knee the level climbs from 0.5 to 1, which it reaches at half the knee: with a knee
  // of 3000, 2000 rpm gives 0.75. The factor turns rad/s into rpm.
  if (r < knee && r > idleSpeed * 9.549296f) return (std::min(knee / r - 1, 1.0f) + 1) * 0.5f;
  return 0;
}

float backfireRate(float level, float r) { return (3 + 7 * r) * (level - 0.5f) * 2; }

int32_t flameShape(float r) { return std::clamp(int32_t(4 * r), 0, 3); }

float waterSplash(float depth, float speed) {
  if (!(depth > 0)) return 0;
  const float term = 0.1f * speed;
  return 10 * std::min(depth, 0.5f) * term * term;
}

ReferencePlane referencePlane(const WheelContact* wheels, int32_t count) {
  ReferencePlane plane;
  if (count <= 0) return plane;
  Vec3 q{}, n{};
  Vec3 counted[4];
  float w = 1;
  int32_t c = 0;
  bool counting = true;
  for (int32_t i = 0; i < count; ++i) {
    const WheelContact& wheel = wheels[i];
    q = q + wheel.point;
    n = n + wheel.normal;
    // After the first wheel out of reach, later wheels still enter the mean point and normal, but
    // no longer the weight or the diagonals.
    if (!counting) continue;
    if (wheel.distance > wheel.probeLength) {
      w = 0;
      counting = false;
      continue;
    }
    const float u = (wheel.minLength + wheel.maxLength) / 2;
    const float span = wheel.probeLength - u;
    // Full share up to the middle of the suspension's range, then a linear fall to 0 at the
    // probe's end. With lengths 0.2 to 0.4 and a probe of 0.5, a distance of 0.4 gives 0.5.
    const float share = u > wheel.distance || !(span > 0) ? 1 : 1 - (wheel.distance - u) / span;
    w = (float(c) * w + share) / float(c + 1);
    if (c < 4) counted[c] = wheel.point;
    ++c;
  }
  plane.point = q * (1.0f / float(count));
  n = n * (1.0f / float(count));
  // With exactly four counted wheels the cross product of the diagonals replaces the mean normal;
  // its sign depends on the order of the wheels.
  if (c == 4) n = cross(counted[0] - counted[3], counted[2] - counted[1]);
  if (length(n) > 0) plane.normal = n * (1 / length(n));
  plane.weight = c ? w : 0;
  return plane;
}

void referencePlaneUpdate(car& type, CarInstance& c, float viewValue) {
  if (!(viewValue > GfxEngine::instance().detailThreshold)) return;
  WheelContact contacts[kMaxWheels];
  int32_t count = 0;
  for (int32_t i = 0; i < c.wheelCount && i < kMaxWheels; ++i) {
    const WheelPhysics* link = c.wheels[i].suspension.get();
    // Wheels without a link are skipped, so an index in contacts may differ from the wheel's own.
    if (!link) continue;
    WheelContact& w = contacts[count++];
    w.point = link->latched.nearestPoint;
    w.normal = link->latched.nearestNormal;
    w.distance = std::sqrt(link->latched.nearestDistanceSq);
    w.probeLength = link->reach;
    w.minLength = link->minLength;
    w.maxLength = link->maxLength;
  }
  if (count == 0) return;
  const ReferencePlane plane = referencePlane(contacts, count);
  type.setReferencePlane(c, plane.point, plane.normal, plane.weight);
}

void linkedVisualPlace(const LinkedElement& e, const CarInstance& c, const PhysicsNode& root) {
  const PhysicsNode* a = e.bodyA.get();
  const PhysicsNode* b = e.bodyB.get();
  if (!a || !b || !e.partA || !e.partB) return;
  const WorldFrame frameA = a->worldFrame(), frameB = b->worldFrame();
  const Vec3 pA = frameA.toWorld(e.partA->position), pB = frameB.toWorld(e.partB->position);
  Mat34 toRoot;
  toRoot.fromTransposed(root.worldFrame().rotation);
  Mat34 endA, endB;
  // An end without its own flag takes the shared frame stretched between the two parts; a flagged
  // end follows its part's rotation instead.
  if ((e.flags & (kLinkedEndA | kLinkedEndB)) != (kLinkedEndA | kLinkedEndB)) {
    const Vec3 d = (e.flags & kLinkedReversed) ? pA - pB : pB - pA;
    endA.mul(toRoot, stretchFrame(frameA.rotation.rotate(e.axis), d));
    endB = endA;
  }
  Mat34 own;
  if (e.flags & kLinkedEndA) endA.mul(toRoot, own.mul(frameA.rotation, e.partA->rotation));
  if (e.flags & kLinkedEndB) endB.mul(toRoot, own.mul(frameB.rotation, e.partB->rotation));
  placeEnd(e.handle, "bone00", c.bodyInstance, root.worldToLocal(pA), endA);
  placeEnd(e.handle, "bone01", c.bodyInstance, root.worldToLocal(pB), endB);
}

void updateLinkedVisuals(car&, CarInstance& c) {
  c.status &= ~kStatusLinkedChanged;
  const PhysicsNode* root = c.rootNode.get();
  IntrusiveListNode* at = c.linkedElements.first();
  while (at) {
    auto* record = static_cast<LinkedElement*>(at);
    // Step on before the record may be deleted, as its link goes with it.
    at = c.linkedElements.next(at);
    if (!record->handle.target()) {
      delete record;
    } else if (root) {
      linkedVisualPlace(*record, c, *root);
    }
  }
}

uint32_t brakeGlowColour(float heat) {
  // Red rises from heat 40 to 100, green from 100 to 160 and blue from 160 to 220, so the glow
  // runs from black through red and yellow to white.
  const float g = (heat - 20) * 0.005f;
  const float red = (std::clamp(g, 0.1f, 0.4f) - 0.1f) * 3.3333333f;
  const float green = (std::clamp(g, 0.4f, 0.7f) - 0.4f) * 3.3333333f;
  const float blue = (std::clamp(g, 0.7f, 1.0f) - 0.7f) * 3.3333333f;
  return 0xFF000000u | channel(red) << 16 | channel(green) << 8 | channel(blue);
}

void dirtUpdate(car& type, CarInstance& c, float amount) {
  float gathered = c.smoothedSpeed * vehicleSettings().dirtFactor * vehicleSettings().dirtLevel * amount;
  if (!(gathered > 0)) return;
  c.dirtCounter += std::min(gathered, 1.0f);
  if (!(c.dirtCounter > kDirtStep)) return;
  // Only whole steps are laid on and the remainder is kept: a counter of 0.05 applies 0.04 and
  // leaves 0.01. This spares a recolour on calls that add little.
  const float rest = std::fmod(c.dirtCounter, kDirtStep);
  const float d = c.dirtCounter - rest;
  c.dirtCounter = rest;
  soil(c, d);
  type.recolour(c);
  forEachAddedPart(c, [d](part& addedType, PartInstance& added) {
    soil(added, d);
    addedType.recolour(added);
  });
}

}  // namespace car_effects
