/*
 * Simulates one wheel's suspension and tyre as a mass held between springs, fed by the contacts of
 * a probe ray. addContact gathers the best contact of a collision pass in candidate; prepareStep
 * latches it, measures the ground distance and has linearise and solve predict the next length and
 * rate. coupleAntiRoll can then solve two wheels again with a shared spring. applyForces commits
 * the prediction to length and lengthRate and pushes the chassis and movable ground. Until that
 * commit solve starts from the same state, so it can be repeated within a step.
 */
#include "vehicles/wheel_physics.h"

#include <algorithm>
#include <cmath>

#include "game/ground_materials.h"
#include "physics/node_pair_link.h"
#include "physics/ode_ext.h"
#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "vehicles/vehicle_helpers.h"
#include "vehicles/vehicle_instances.h"

namespace {

constexpr float kStopStiffness = 100000;
constexpr float kSecantHalfWidth = 0.01f;
// 1 / (2 * kSecantHalfWidth), which turns a force difference across the secant into a stiffness.
// The two constants must change together.
constexpr float kSecantSlope = 50;
// solve takes the new rate as a forward difference over this time; kRateScale is its reciprocal up
// to rounding.
constexpr float kRateStep = 0.001f;
constexpr float kRateScale = 999.99994f;
constexpr float kImpactGain = 5, kImpactCap = 2;
constexpr float kMovableApproachCap = -0.1f;
constexpr float kReactionCap = 10;
constexpr float kLightestBody = 100;
constexpr float kForceThreshold = 0.0001f;
constexpr float kProbeMass = 0.01f, kProbeRadius = 0.05f;
constexpr int kGroundJointMode = 0x305E;

// A missing node or one without a type counts as static, so it cannot keep a wheel active.
bool isStatic(const PhysicsNode* node) {
  return !node || !node->type.type || (node->type.type->flags & kTypeStatic);
}

// The body of the node (past merged nodes), or null when it has none.
PhysicsNode* bodyNode(PhysicsNode* node) {
  PhysicsNode* owner = node ? node->bodyOwner() : nullptr;
  return owner && ode_ext::alive(owner->anyBody()) ? owner : nullptr;
}

// The result is added to the contact distance, so a positive value makes the ground seem farther
// from the mount.
float tyreBump(const PhysicsNode* node, int32_t material, const Vec3& p) {
  const GroundMaterial* m = groundMaterial(node, material);
  if (!m) return 0;
  const float amplitude = m->tyreBumpValues[0], frequency = m->tyreBumpValues[1], offset = m->tyreBumpValues[2];
  switch (m->tyreBump) {
    case 1: return offset;
    case 2: return amplitude * std::sin(frequency * p.z) * std::sin(frequency * p.x) + offset;
    case 3: return amplitude * Noise2(frequency * p.x, frequency * p.z) + offset;
    case 4: return amplitude * FractalNoise2(frequency * p.x, frequency * p.z, 0.75f, 2, 3) + offset;
    default: return 0;
  }
}

// The tyre spring softened in series by the ground's compliance.
float groundSpringStiffness(const PhysicsNode* node, int32_t material, float stiffness) {
  const GroundMaterial* m = groundMaterial(node, material);
  const float c = m ? m->collCoeff : 0;
  // With stiffness 200000 and collCoeff 0.000005 this gives 1 / (0.000005 + 0.000005) = 100000.
  return c != 0 ? 1 / (1 / stiffness + c) : stiffness;
}

// x(t) of the damped wheel about its equilibrium, from displacement u and rate v.
struct Displacement {
  // Solves x'' + 2z x' + (K / M) x = 0, with disc = z * z - K / M: negative oscillates, positive
  // decays without oscillating, zero is critical damping. Each branch gives u at t = 0 and starts
  // with rate v.
  float z, disc, u, v;
  float operator()(float t) const {
    const float decay = std::exp(-z * t);
    if (disc < 0) {
      const float w = std::sqrt(-disc);
      const float a = -std::sqrt(w * w * u * u + (z * u + v) * (z * u + v)) / w;
      const float phase = std::atan2(z * u + v, -w * u);
      return a * std::cos(phase + w * t) * decay;
    }
    if (disc > 0) {
      const float g = std::sqrt(disc);
      return decay * (std::cosh(g * t) * u + std::sinh(g * t) * (z * u + v) / g);
    }
    return decay * (u + (z * u + v) * t);
  }
};

}  // namespace

WheelPhysics::WheelPhysics(CarInstance* car, PhysicsNode* chassis, const Vec3& mount, float r)
    : reach(r),
      maxLength(r > 0 ? r : 0.9f),
      radius(r > 0 ? r : 0),
      radiusOrRest(r > 0 ? r : 0.9f),
      car_(car) {
  PhysicsWorld& world = PhysicsWorld::instance();
  PhysicsType* shape = world.CreateType(kProbeMass, kShapeRodY, r / 2, kProbeRadius, 0, nullptr);
  // The rod's centre sits half its length below the mount, which puts the mount at the rod's top
  // end. probeToNode, setMount and addContact rely on this.
  const Vec3 at = chassis->localToWorld(nullptr) + chassis->rotation.rotate(mount - Vec3{0, r / 2, 0});
  PhysicsNode* node = world.CreateNode(chassis, shape, at, &chassis->rotation);
  if (node) {
    node->contactHandler = this;
    if (car) node->owner.setNode(car->object.target());
    probe.set(node);
  }
  latched.score = candidate.score = noContactScore();
  length = groundDistance = maxLength;
}

WheelPhysics::~WheelPhysics() {
  candidate.node.release();
  latched.node.release();
  // The destructor does not destroy the node, so the handler is cleared to keep the node from
  // calling a dead object.
  if (PhysicsNode* node = probe.get()) node->contactHandler = nullptr;
  probe.release();
}

int WheelPhysics::detach() {
  if (PhysicsNode* node = probe.get()) {
    node->contactHandler = nullptr;
    probe.release();
    PhysicsWorld::instance().DestroyNode(node);
  }
  return 1;
}

int WheelPhysics::hasEnd(const PhysicsNode* node) {
  return node && (node == probe.get() || node == latched.node.get()) ? 1 : 0;
}

void WheelPhysics::setParams(float stiffness, float bump, float rest, float max, float min, float rebound, float r) {
  springStiffness = stiffness;
  bumpDamping = bump;
  restLength = rest;
  reboundDamping = rebound > 0 ? rebound : 3 * bump;
  maxLength = max > 0 ? max : rest;
  minLength = min > 0 ? min : 0;
  radius = r > 0 ? r : 0;
  radiusOrRest = r > 0 ? r : rest;
}

void WheelPhysics::setMount(const Vec3* point, const Mat34* rotation) {
  PhysicsNode* node = probe.get();
  if (!node) return;
  if (rotation) node->setRotation(*rotation);
  if (point) {
    // The offset from mount to rod centre needs a rotation: the new one if given, else that of the
    // node the probe is merged into, else the probe's own.
    const Mat34& r = rotation ? *rotation : node->merge ? node->merge->rotation : node->rotation;
    node->setPosition(*point - r.rotate(Vec3{0, reach / 2, 0}));
  }
}

// With reach 1, the mount {0, 0, 0} becomes {0, 0.5, 0} and the ray's end {0, 0, 1} becomes {0,
// -0.5, 0}.
Vec3 WheelPhysics::probeToNode(const Vec3& p) const { return {p.x, reach / 2 - p.z, p.y}; }

Vec3 WheelPhysics::probeToWorld(const Vec3& p) const {
  const Vec3 local = probeToNode(p);
  return probe.get()->localToWorld(&local);
}

Vec3 WheelPhysics::probeAxisWorld(const Vec3& d) const {
  const Vec3 local{d.x, -d.z, d.y};
  const PhysicsNode* node = probe.get();
  // Subtracting the transformed origin cancels the node's position and leaves a pure direction.
  return node->localToWorld(&local) - node->localToWorld(nullptr);
}

int WheelPhysics::addContact(const NodePairLink& report) {
  PhysicsNode* node = probe.get();
  const bool probeIsA = node && report.nodeA.get() == node;
  if (!node || (!probeIsA && report.nodeB.get() != node)) return 0;
  PhysicsNode* other = probeIsA ? report.nodeB.get() : report.nodeA.get();
  const Vec3& own = probeIsA ? report.pointA : report.pointB;
  const Vec3& onOther = probeIsA ? report.pointB : report.pointA;
  PhysicsNode* ownBody = node->bodyOwner();
  PhysicsNode* otherBody = other ? other->bodyOwner() : nullptr;
  // Contacts with the wheel's own body are ignored. The answer is still 1, since the probe did
  // take part in the report.
  if (otherBody && otherBody == ownBody) return 1;
  // A body more than 100 times lighter than the wheel's own is not accepted as ground.
  if (bodyNode(other) && inverseMassOf(otherBody) > kLightestBody * inverseMassOf(ownBody)) return 1;
  const float d = ::length(own - Vec3{0, reach / 2, 0});
  // Drops contacts nearer the mount than the wheel centre: with length 0.9 and radius 0.3, those
  // closer than 0.6.
  if (length - radius > d) return 1;
  const float dSq = d * d;
  // The nearest point is judged by plain distance, while the score below includes the material's
  // bump, so the two may come from different contacts.
  if (dSq < candidate.nearestDistanceSq) {
    candidate.nearestDistanceSq = dSq;
    candidate.nearestPoint = node->localToWorld(&own);
    candidate.nearestNormal = report.normal;
  }
  const float bump = tyreBump(other, report.surface, onOther);
  const float score = (d + bump) * (d + bump);
  if (score < candidate.score) {
    candidate.score = score;
    candidate.node.set(other);
    candidate.point = onOther;
    candidate.normal = report.normal;
    candidate.material = report.surface;
  }
  return 1;
}

void WheelPhysics::resetCandidate() {
  candidate.score = noContactScore();
  candidate.point = candidate.normal = {};
  candidate.node.release();
  candidate.nearestDistanceSq = 1000000;
}

bool WheelPhysics::active() const {
  const PhysicsNode* node = probe.get();
  // Either side can keep the wheel working: an awake, movable chassis or an awake, movable ground
  // body.
  const bool ownAwake = ownSideDynamic && !PhysicsNode::isDisabled(const_cast<PhysicsNode*>(node));
  const bool groundAwake = contactDynamic && contactBody && !PhysicsNode::isDisabled(contactBody);
  return ownAwake || groundAwake;
}

float WheelPhysics::patchShiftShare(const Vec3& normal) const {
  const PhysicsNode* node = probe.get();
  const Vec3 local = node->worldToLocal(node->localToWorld(nullptr) + normal);
  const float x = local.x;
  // Proportional up to patchShiftSine, then held at full share: with 0.2, a sideways part of 0.1
  // gives 0.5 and one of -0.3 gives -1. Both callers enter only with a non-zero patchShiftSine,
  // which the division needs.
  return std::abs(x) > std::abs(patchShiftSine) ? (x < 0 ? -1.0f : 1.0f) : x / patchShiftSine;
}

int WheelPhysics::prepareStep(float dt) {
  PhysicsNode* node = probe.get();
  if (!node || dt <= 0) return 0;
  // A probe that is disabled or flagged kNodeWoken keeps the contact latched earlier; the
  // candidate is cleared in either case.
  if (!PhysicsNode::isDisabled(node) && !(node->flags & kNodeWoken)) {
    latched.material = candidate.material;
    latched.score = candidate.score;
    latched.point = candidate.point;
    latched.normal = candidate.normal;
    latched.node.set(candidate.node.get());
    latched.nearestDistanceSq = candidate.nearestDistanceSq;
    latched.nearestPoint = candidate.nearestPoint;
    latched.nearestNormal = candidate.nearestNormal;
  }
  resetCandidate();
  // noContactScore lies 0.1 above this limit, so a pass without contacts ends here with no ground
  // node.
  if (latched.score > maxLength * maxLength) {
    latched.node.release();
    latched.material = 0;
  }
  contactBody = latched.node.get();
  appliedForce = {};
  impact = impact / (1000 * dt + 1);
  // These flags and contactBody must be set before active reads them.
  ownSideDynamic = !isStatic(node->bodyOwner());
  contactDynamic = contactBody && !isStatic(contactBody);
  if (!active()) return 0;

  axis = -probeAxisWorld({0, 0, 1});
  // A normal pointing away from the suspension axis cannot carry the wheel, so the ground is
  // placed beyond full extension.
  if (!contactBody || dot(axis, latched.normal) < 0) {
    latched.score = noContactScore();
    groundDistance = maxLength + 0.1f;
  } else {
    groundDistance = std::sqrt(latched.score);
    if (patchShiftSine != 0) {
      localNormal = node->worldToLocal(node->localToWorld(nullptr) + latched.normal);
      localNormal = {localNormal.x, localNormal.z, -localNormal.y};
      const float s = patchShiftShare(latched.normal);
      const float k = dot(probeAxisWorld({1, 0, 0}), latched.normal);
      // Corrects the distance for a patch shifted sideways on sloping ground. With patchOffset 0,
      // patchShift 0.1, s 1 and k 0.5 it changes by 0.866 * -0.1 * 0.5 = -0.043.
      if (std::abs(k) > 0.0001f)
        groundDistance = std::cos(std::asin(k)) * (patchOffset - s * patchShift) * k + std::sqrt(latched.score);
    }
  }

  patchPoint = {0, 0, length - tyreDeflection};
  const Vec3 patchLocal = probeToNode(patchPoint);
  const Vec3 v = node->getPointVelocity(&patchLocal);
  const float a = dot(axis, v);
  // The wheel mass does not follow a sudden change in chassis speed, so that change goes into the
  // suspension rate: a mount now rising 0.2 faster lengthens it 0.2 faster.
  lengthRate += a - previousAxialVelocity;
  previousAxialVelocity = a;
  relativeVelocity = {};
  if (contactBody) {
    Vec3 ground;
    getContactVelocity(ground);
    relativeVelocity = v - ground;
    float e = dot(latched.normal, relativeVelocity);
    if (contactDynamic && e < kMovableApproachCap) e = kMovableApproachCap;
    // Moves the ground to its expected place at mid-step: closing at 2 with dt 0.01 shortens the
    // distance by 0.01.
    groundDistance += e * dt * 0.5f;
  }
  linearise();
  solve(dt);
  return 1;
}

void WheelPhysics::linearise() {
  const float lo = length - kSecantHalfWidth, hi = length + kSecantHalfWidth;
  if (contactBody) {
    const float k = groundSpringStiffness(contactBody, latched.material, tyreStiffness);
    // The tyre only pushes, hence the clamps at 0. If length equals groundDistance and k is
    // 200000, up is 2000 and down 0, giving stiffness 100000 and an anchor 0.01 short of length.
    const float up = std::max(0.0f, (hi - groundDistance) * k), down = std::max(0.0f, (lo - groundDistance) * k);
    groundStiffness = (up - down) * kSecantSlope;
    groundAnchor = groundStiffness > 0 ? hi - up / groundStiffness : groundDistance;
  } else {
    groundStiffness = 0;
    groundAnchor = groundDistance;
  }
  const float k = springStiffness;
  // Places the upper stop so that spring and stop together reach zero force at maxLength. With k
  // 20000, restLength 0.5 and maxLength 0.6, top is 0.62.
  const float top = ((k + kStopStiffness) * maxLength - k * restLength) / kStopStiffness;
  auto force = [&](float x) {
    float f = k * (restLength - x);
    if (x < minLength) f += kStopStiffness * (minLength - x);
    if (x > top) f += kStopStiffness * (top - x);
    return f;
  };
  const float up = force(hi), down = force(lo);
  suspensionStiffness = (down - up) * kSecantSlope;
  suspensionAnchor = suspensionStiffness > 0 ? hi + up / suspensionStiffness : restLength;
}

int WheelPhysics::solve(float dt) {
  if (!probe.get() || dt <= 0 || !active()) return 0;
  // The springs act in parallel, so K is their sum and E the mean of their anchors weighted by
  // stiffness: 20000 at 0.6 and 180000 at 0.5 balance at 0.51.
  const float K = suspensionStiffness + groundStiffness + antiRollStiffness;
  const float E =
      (suspensionAnchor * suspensionStiffness + groundAnchor * groundStiffness + antiRollAnchor * antiRollStiffness) /
      K;
  // Damping is chosen once, by the rate at the start of the step; a negative rate means the
  // suspension is compressing.
  const float c = lengthRate < 0 ? bumpDamping : reboundDamping;
  const float M = wheelMass;
  const float z = c / (2 * M);
  Displacement x{z, z * z - K / M, length - E, lengthRate};
  float moved = x(dt), start = x.u;
  newLength = E + moved;
  newRate = (x(dt + kRateStep) - moved) * kRateScale;
  stopForce = 0;
  if (newLength > maxLength) {
    newLength = maxLength;
    if (newRate > 0) {
      newRate = 0;
      // Clearing both makes meanRate 0 for a wheel halted at its limit.
      moved = start = 0;
    }
  }
  // The length may fall below minLength by tyreRadius, the room left for the tyre to flatten.
  const float floor = minLength - tyreRadius;
  if (newLength < floor) {
    float r = dot(axis, relativeVelocity);
    if (r < 0) {
      if (contactDynamic && r < kMovableApproachCap) r = kMovableApproachCap;
      // The force that cancels the closing speed within one step: speed 1, dt 0.01 and inverse
      // mass 0.001 give 100000.
      stopForce = -r / (dt * inverseMassAlong(ownSideDynamic, contactDynamic, axis));
    }
    newLength = floor;
    if (newRate < 0) {
      newRate = 0;
      moved = start = 0;
    }
  }
  midLength = 0.5f * newLength + 0.5f * length;
  meanRate = (moved - start) / dt;
  // Cleared on each solve, so coupleAntiRoll must write its force after solving again.
  antiRollForce = 0;
  return 1;
}

float WheelPhysics::inverseMassAlong(bool ownSide, bool contactSide, const Vec3& n) const {
  auto term = [&](PhysicsNode* body, const Vec3& r) {
    const Mat34 inertia = body->worldInverseInertia();
    // Inverse mass felt at offset r along n: the linear part plus the turning that a push there
    // causes.
    return inverseMassOf(body) + dot(cross(inertia.rotate(cross(r, n)), r), n);
  };
  float sum = 0;
  PhysicsNode* node = probe.get();
  if (ownSide) {
    Vec3 p = probeToNode(patchPoint);
    if (PhysicsNode* body = node->toBodyFrame(p)) sum += term(body, body->bodyVectorToWorld(p));
  }
  if (contactSide) {
    // Until the ground comes as near as the compression floor, this side meets the wheel's mass;
    // from there on it meets the ground body itself.
    if (groundDistance > minLength - tyreRadius) {
      sum += 1 / wheelMass;
    } else if (PhysicsNode* body = contactBody ? contactBody->bodyOwner() : nullptr) {
      sum += term(body, body->bodyVectorToWorld(latched.point));
    }
  }
  return sum;
}

int WheelPhysics::coupleAntiRoll(WheelPhysics& other, float stiffness, float dt) {
  if (!probe.get() || dt <= 0 || !active()) return 0;
  // Both wheels need their prepareStep first, since the shared anchor is the mean of the two
  // predicted lengths.
  const float anchor = 0.5f * (newLength + other.newLength);
  for (WheelPhysics* w : {this, &other}) {
    w->antiRollAnchor = anchor;
    w->antiRollStiffness = stiffness;
  }
  solve(dt);
  other.solve(dt);
  for (WheelPhysics* w : {this, &other}) {
    // The more compressed wheel is pushed out and the other pulled in: anchor 0.55, midLength 0.5
    // and stiffness 10000 give 500.
    w->antiRollForce = (anchor - w->midLength) * stiffness;
    w->antiRollForceCopy = w->antiRollForce;
  }
  return 1;
}

int WheelPhysics::applyForces(float dt) {
  PhysicsNode* node = probe.get();
  if (dt <= 0 || !node || !active()) return 0;
  const float spring = maxLength > midLength ? (suspensionAnchor - midLength) * suspensionStiffness : 0;
  const float deflection = std::max(0.0f, midLength - groundAnchor);
  // The spring part of the load is capped at a fully flattened tyre, 0.1 * 200000 = 20000 with the
  // default values.
  float load = std::min(groundStiffness * deflection, tyreRadius * tyreStiffness);
  float force;
  if (stopForce > 0) {
    load += stopForce;
    force = antiRollForce + spring + stopForce;
  } else {
    // The chassis receives the tyre load plus the force that changed the wheel's rate, so
    // lengthRate must still hold the old value here.
    force = (newRate - lengthRate) * wheelMass / dt + load + antiRollForce;
  }
  tyreLoad = load;
  length = newLength;
  lengthRate = newRate;
  // Only growing deflection adds impact: 0.001 more within dt 0.01 adds 0.5, up to the cap of 2.
  if (deflection > tyreDeflection)
    impact = std::min(kImpactCap, impact + std::abs(deflection - tyreDeflection) / dt * kImpactGain);
  tyreDeflection = deflection;
  axialForce = force;

  Vec3 f = axis * force;
  Vec3 correction{};
  if (contactBody) {
    const float b = dot(axis, latched.normal) * load;
    if (b > 0.001f) {
      // Rounding can carry b / load past 1, where acos gives NaN, so that case takes a fixed
      // angle.
      const float angle = load > b ? std::acos(b / load) : 1.5707964f;
      const float n = b + std::sin(angle) * load / b;
      correction = latched.normal * n - axis * load;
      f = f + correction;
    }
  }
  // A force grown past the float range (from a car's own numbers) never reaches the body.
  if (lengthSq(f) > kForceThreshold && std::isfinite(lengthSq(f))) {
    Vec3 at = patchPoint;
    if (patchShiftSine != 0) at.x = patchOffset - patchShiftShare(latched.normal) * patchShift;
    at = probeToNode(at);
    if (PhysicsNode* body = node->toBodyFrame(at)) {
      body->addForce(f, &at);
      PhysicsNode::markTree(body);
    }
  }
  appliedForce = f;
  if (contactBody && deflection > 0.0001f) applyGroundJoint(dt, deflection, correction);
  return 1;
}

// The movable ground under the tyre is pushed through a contact joint on its body alone.
void WheelPhysics::applyGroundJoint(float dt, float deflection, const Vec3& correction) {
  PhysicsNode* ground = contactBody->bodyOwner();
  if (!ground || isStatic(ground) || inverseMassOf(ground) <= 0) return;
  const float g = tyreLoad * inverseMassAlong(false, true, axis);
  // The share of the load that moves the ground no farther than the deflection in one step: with g
  // 30, dt 0.01 and deflection 0.0003 it is 0.0003 / 0.0015 = 0.2.
  float h = std::min(1.0f, deflection / (dt * dt * g * 0.5f));
  // Limits the speed change to kReactionCap: g 3000 and dt 0.01 would give 30, so h falls to a
  // third.
  if (h * g * dt > kReactionCap) h = kReactionCap / (g * dt);
  if (lengthSq(axis * (-tyreLoad * h) - correction) <= kForceThreshold) return;
  const ode_ext::BodyRef body = ground->anyBody();
  if (!ode_ext::alive(body)) return;
  const Vec3 lateral = probeAxisWorld({1, 0, 0});
  const Vec3 patchLocal = probeToNode(patchPoint);
  const Vec3 patchVelocity = probe.get()->getPointVelocity(&patchLocal);
  const Vec3 position = probeToWorld(patchPoint);
  // The latched normal points toward the wheel, so it is reversed to press the ground away from
  // the tyre.
  const Vec3 normal = -latched.normal;
  ode_ext::ContactRecord c;
  c.surface.mode = kGroundJointMode;
  c.surface.mu = 1.0;
  c.surface.bounce = 0.1;
  c.surface.bounceVel = 0.1;
  c.surface.softErp = 0.1;
  // Tyre surface speed plus the patch's own speed along lateral x latched.normal, which equals
  // normal x fdir1 for the reversed normal.
  c.surface.motion2 = tyreSurfaceSpeed + dot(patchVelocity, cross(lateral, latched.normal));
  c.position = {position.x, position.y, position.z};
  c.normal = {normal.x, normal.y, normal.z};
  c.depth = deflection;
  c.fdir1 = {lateral.x, lateral.y, lateral.z};
  c.triangle = c.edgeA = c.edgeB = -1;
  ode_ext::createContactJoint(ode_ext::bodyWorld(body), c, body, {}, 0);
  PhysicsNode::markTree(ground);
}

void WheelPhysics::getContactVelocity(Vec3& out) const {
  const PhysicsNode* node = latched.node.get();
  // The point is in the node's own frame, as addContact stored it, so it travels with a moving
  // ground.
  out = node ? node->getPointVelocity(&latched.point) : Vec3{};
}
