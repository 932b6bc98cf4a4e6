/*
 * Turns touching geom pairs into contact joints, touch reports and impact events. NearCallback
 * filters a pair and collides it straight into the free end of the shared ContactCache; the
 * records are then either reported at once or committed as a group. A flush, forced early when the
 * cache runs short, hands the groups to ProcessContacts, which makes the joints and stores their
 * closing speeds by joint slot. reportImpact reads those speeds back, so it depends on
 * ProcessContacts having run for the joint.
 */
#include <cmath>

#include "physics/contact_cache.h"
#include "physics/node_pair_link.h"
#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "physics/vector_helpers.h"

namespace {

using ode_ext::BodyRef, ode_ext::ContactRecord, ode_ext::GeomRef, ode_ext::JointRef, ode_ext::Surface, ode_ext::Vector;
using ode_ext::alive, ode_ext::angularVel, ode_ext::asSpace, ode_ext::collide2, ode_ext::collidePair,
    ode_ext::connectedExcludingContacts, ode_ext::contactFlags, ode_ext::contactRecord, ode_ext::createContactJoint,
    ode_ext::geomBody, ode_ext::geomClass, ode_ext::geomEnabled, ode_ext::geomNode, ode_ext::isEnabled,
    ode_ext::linearVel, ode_ext::lookedThroughClass, ode_ext::meshOwner, ode_ext::position, ode_ext::solverValue;
using ode_ext::kBoxClass, ode_ext::kContactApprox1, ode_ext::kContactBounce, ode_ext::kContactFDir1,
    ode_ext::kContactSoftCfm, ode_ext::kContactSoftErp, ode_ext::kGathererClass, ode_ext::kPlainSpaceClass,
    ode_ext::kRayClass, ode_ext::kRequestFirstHook, ode_ext::kRequestSecondHook, ode_ext::kRequestThirdHook,
    ode_ext::kTriMeshClass;

constexpr float kKillFloor = -100;
constexpr double kBounceVelocity = 0.1;
// The contact point is taken back along the body's spin, against the collision
// having seen it a fraction of the step late.
constexpr double kAngularShift = 0.01;
constexpr uint32_t kContactRequests = kRequestFirstHook | kRequestSecondHook | kRequestThirdHook;
constexpr double kImpactStrengthScale = 0.015;
constexpr double kImpactClosingSpeed = 0.5;

PhysicsNode* nodeOf(GeomRef geom) {
  uint32_t id = 0;
  return geomNode(geom, &id) ? PhysicsNode::fromId(id) : nullptr;
}

const ShapeValues* surfaceOf(const PhysicsNode* node) {
  return node && node->type.type ? node->type.type->shape() : nullptr;
}

// A missing node or type still gets the check; a type has to opt out through its flag.
bool checksSide(const PhysicsNode* node) {
  return !(node && node->type.type && (node->type.type->flags & kTypeNoSideCheck));
}

// The velocity of the body's material at a world point; none without a body.
Vector pointVelocity(BodyRef body, const Vector& p) {
  // Zero for a missing body lets ProcessContacts subtract both sides without a special case for
  // fixed geometry.
  if (!alive(body)) return {0, 0, 0};
  const Vector v = linearVel(body);
  const Vector w = cross(angularVel(body), minus(p, position(body)));
  return {v[0] + w[0], v[1] + w[1], v[2] + w[2]};
}

// Boxes keep their point. For another shape spinning at (0, 0, 10) with the contact at (1, 0, 0)
// from its centre, s is (0, 10, 0) and the point moves by -0.1 in y.
void shiftAgainstSpin(Vector& p, BodyRef body, int geomClass) {
  if (!alive(body) || geomClass == kBoxClass) return;
  const Vector s = cross(angularVel(body), minus(p, position(body)));
  for (int k = 0; k < 3; ++k) p[k] -= kAngularShift * s[k];
}

// A contact whose normal points away from body A's centre (or towards body B's) would
// pull the bodies together.
bool wrongSide(const ContactRecord& c, BodyRef a, const PhysicsNode* na, BodyRef b, const PhysicsNode* nb) {
  // With the centre at y = 0.5 and the contact at y = 0, a normal of (0, -1, 0) gives +0.5 and is
  // rejected, while (0, 1, 0) gives -0.5 and passes. Exactly zero passes too.
  if (alive(a) && checksSide(na) && dot(minus(c.position, position(a)), c.normal) > 0) return true;
  return alive(b) && checksSide(nb) && dot(minus(c.position, position(b)), c.normal) < 0;
}

// v: the velocity of body A's material at the contact relative to body B's.
void setFrictionDirection(ContactRecord& c, const Vector& v) {
  // The cross product drops the part of v along the normal and leaves a tangent at right angles to
  // the slip: v = (3, 0, 0) with normal (0, 1, 0) gives (0, 0, 3), then (0, 0, 1).
  const Vector d = cross(v, c.normal);
  const double l2 = dot(d, d);
  // This compares a squared length, so slip below 0.001 sets no direction. Normalising it would
  // divide by almost zero; without the mode flag ODE picks the friction directions itself.
  if (l2 <= 0.000001) return;
  const double l = std::sqrt(l2);
  c.fdir1 = {d[0] / l, d[1] / l, d[2] / l};
  c.surface.mode |= kContactFDir1;
}

bool enabledBody(BodyRef body) { return alive(body) && isEnabled(body); }

// A contact point in a node's frame; the world point without a node.
Vec3 inFrameOf(const PhysicsNode* node, const Vec3& p) { return node ? node->worldToLocal(p) : p; }

bool isSensor(const PhysicsNode* node) { return node && (node->flags & kNodeSensor); }

}  // namespace

void PhysicsWorld::NearCallback(void* user, GeomRef a, GeomRef b) {
  if (!geomEnabled(a) || !geomEnabled(b)) return;
  // A space is opened up here: collide2 calls back with the geoms inside it, so the code below
  // sees single geoms.
  if (asSpace(a) || asSpace(b)) {
    collide2(a, b, user, &NearCallback);
    return;
  }
  if (geomClass(a) == kGathererClass || geomClass(b) == kGathererClass) {
    // The gatherer's collider hands it the partner and makes no contacts.
    ContactRecord unused;
    collidePair(a, b, 1, &unused);
    return;
  }
  BodyRef ba = geomBody(a), bb = geomBody(b);
  // One awake body is enough to go on. Past this line at least one body is alive, which is why the
  // swap below can guarantee a live body on side A.
  if (!enabledBody(ba) && !enabledBody(bb)) return;
  if (!alive(ba)) {
    std::swap(a, b);
    std::swap(ba, bb);
  }
  // Bodies held together by some other joint do not collide. Contact joints are left out of the
  // test, or a touching pair would switch off its own contacts.
  if (alive(bb) && connectedExcludingContacts(ba, bb)) return;
  ContactCache& cache = ContactCache::instance();
  const int limit = contactLimit(a, b);
  auto* world = static_cast<PhysicsWorld*>(user);
  // The flush has to come before nextFree() is taken, because collidePair writes up to limit
  // records straight into the cache.
  if (cache.inUse() + limit > ContactCache::kCapacity) world->flushContacts();
  const int count = collidePair(a, b, limit, cache.nextFree());
  StageProfile& profile = world->profile;
  // Counts pairs that reached the collider, including those that turn out not to touch.
  ++profile.pairCount;
  profile.contactsAsked += limit;
  if (count <= 0) return;
  profile.contactsMade += count;
  PhysicsNode* na = world->contactNode(a);
  PhysicsNode* nb = world->contactNode(b);
  const ContactRecord* first = cache.nextFree();
  // Neither a handler nor a sensor commits the records, so such pairs make no joints and the next
  // pair writes over them. A handler takes precedence over a sensor.
  if ((na && na->contactHandler) || (nb && nb->contactHandler)) {
    world->reportContacts(na, nb, lookedThroughClass(a), lookedThroughClass(b), first, count);
  } else if (isSensor(na) || isSensor(nb)) {
    // Puts the sensor first in the report. One touch is reported per pair, from the first record,
    // however many contacts were found.
    if (!isSensor(na)) std::swap(na, nb);
    const Vec3 p = toVec3(first->position), n = toVec3(first->normal);
    const Vec3 p1 = inFrameOf(na, p), p2 = inFrameOf(nb, p);
    world->reportTouch(na, nb, 0, &p1, &p2, &n, first->surfaceNumber);
  } else {
    cache.commit(count);
  }
}

// Node A is the one with the handler. A normal against a mesh that points along node
// A's third axis (a wheel's axle side) is turned round; a ray's (a suspension probe's)
// already faces the ray's start.
void PhysicsWorld::reportContacts(PhysicsNode* a, PhysicsNode* b, int classA, int classB, const ContactRecord* first,
                                  int count) {
  // If both nodes have a handler, the order stays and node a's handler alone is called.
  const bool exchanged = !(a && a->contactHandler);
  if (exchanged) {
    std::swap(a, b);
    std::swap(classA, classB);
  }
  if (isSensor(b)) return;
  const Vec3 axis{a->rotation.m[0][2], a->rotation.m[1][2], a->rotation.m[2][2]};
  for (const ContactRecord* c = first; c != first + count; ++c) {
    Vec3 n = toVec3(c->normal);
    if (exchanged) n = n * -1.0f;
    // Tested after the exchange has turned the normal, so the sign is judged as node A sees it.
    if (classB == kTriMeshClass && classA != kRayClass && dot(n, axis) > 0) n = n * -1.0f;
    const Vec3 p = toVec3(c->position);
    const Vec3 p1 = a->worldToLocal(p), p2 = inFrameOf(b, p);
    // One report object is refilled for each contact and detached after the call, so a handler
    // cannot keep it for later.
    contactReport.set(a, b, &p1, &p2, &n, 0);
    contactReport.surface = classB == kTriMeshClass ? c->surfaceNumber : 0;
    a->contactHandler->contact(contactReport);
    contactReport.detach();
  }
}

// The geom's own node wins. The mesh owner is asked only for a triangle mesh without a live body;
// the result may be null, which the callers accept.
PhysicsNode* PhysicsWorld::contactNode(GeomRef geom) {
  if (PhysicsNode* own = nodeOf(geom)) return own;
  if (alive(geomBody(geom)) || lookedThroughClass(geom) != kTriMeshClass) return nullptr;
  return findMaterialNode(geom);
}

void PhysicsWorld::pointMaterialCache(res::ResourceId owner) {
  const res::ResourceNode* now = materialOwner.owner.target();
  // A vanished owner gives a null target and is set anew even under the same id. The node is
  // released along with the change, or the next lookup would return the previous owner's node.
  if (now && now->id() == owner) return;
  materialOwner.owner.set(owner);
  materialOwner.node.release();
}

// The node is held through a link that its destruction empties: an owner whose body
// tree was rebuilt is asked again.
PhysicsNode* PhysicsWorld::findMaterialNode(GeomRef mesh) {
  uint32_t owner = 0;
  if (!meshOwner(mesh, &owner) || owner == 0) return nullptr;
  pointMaterialCache(owner);
  if (PhysicsNode* known = materialOwner.node.get()) return known;
  if (!materialOwner.owner.target()) return nullptr;
  // A null answer is not remembered as such: the next lookup finds the link empty and asks the
  // host again.
  materialOwner.node.set(host().collideNode(materialOwner.owner));
  return materialOwner.node.get();
}

void PhysicsWorld::flushContacts() {
  ContactCache::instance().flush(this, [](void* user, ContactRecord* first, int count) {
    static_cast<PhysicsWorld*>(user)->ProcessContacts(first, count);
  });
}

void PhysicsWorld::ProcessContacts(ContactRecord* first, int count) {
  // Bodies, nodes and the surface mix are taken once from the first record, so a group must hold
  // at least one record and belong to a single geom pair.
  const GeomRef ga = first->geom1, gb = first->geom2;
  const BodyRef ba = geomBody(ga), bb = geomBody(gb);
  const PhysicsNode* na = contactNode(ga);
  const PhysicsNode* nb = contactNode(gb);
  const int ca = lookedThroughClass(ga), cb = lookedThroughClass(gb);
  const ContactSurface s = mixSurfaces(surfaceOf(na), surfaceOf(nb), ca, cb);
  for (ContactRecord* c = first; c != first + count; ++c) {
    if (!c->geom1 || !c->geom2 || wrongSide(*c, ba, na, bb, nb)) continue;
    // The reset has to precede setFrictionDirection, which adds its flag to the mode set here.
    c->surface = Surface{};
    c->surface.mode = kContactApprox1 | kContactBounce | kContactSoftErp | kContactSoftCfm;
    c->surface.mu = s.mu;
    c->surface.bounce = s.bounce;
    c->surface.bounceVel = kBounceVelocity;
    c->surface.softErp = s.softErp;
    c->surface.softCfm = s.softCfm;
    // The side check above used the unshifted point; the velocities below are taken at the shifted
    // one, where the joint will act.
    shiftAgainstSpin(c->position, ba, ca);
    shiftAgainstSpin(c->position, bb, cb);
    const Vector v = minus(pointVelocity(ba, c->position), pointVelocity(bb, c->position));
    setFrictionDirection(*c, v);
    const JointRef j = createContactJoint(stepContext.odeWorld, *c, ba, bb, kContactRequests, s.forceLimit);
    if (j) ++profile.joints;
    if (j.slot >= closingSpeeds_.size()) closingSpeeds_.resize(j.slot + 1);
    // The normal points towards A, so approach counts as positive: A falling at (0, -2, 0) onto a
    // floor with normal (0, 1, 0) stores 2, above kImpactClosingSpeed.
    closingSpeeds_[j.slot] = -dot(v, c->normal);
  }
}

void PhysicsWorld::afterCollideGeom(void*, GeomRef geom) {
  PhysicsNode* node = nodeOf(geom);
  // Geoms without a node and triangle meshes without a live body are skipped, as nothing moves
  // them.
  if (!node || (lookedThroughClass(geom) == kTriMeshClass && !alive(geomBody(geom)))) return;
  if (node->type.type) {
    if (node->render.target() || node->contactHandler) node->syncFromBody();
    queueMovedObject(node->owner);
  }
  if (node->position.y < kKillFloor) PhysicsNode::disableTree(node);
}

// Adds the time since perGeomStart_, which has to be set before the pass begins.
void PhysicsWorld::perGeomPassDone(void* user) {
  auto& self = *static_cast<PhysicsWorld*>(user);
  self.profile.perGeom += std::chrono::duration<double>(std::chrono::steady_clock::now() - self.perGeomStart_).count();
}

// The used contact joints that closed fast enough tell the owners of the bodies whose
// contact weight the impact exceeds.
void PhysicsWorld::reportImpact(void* user, JointRef joint) {
  auto& self = *static_cast<PhysicsWorld*>(user);
  const ContactRecord* c = contactRecord(joint);
  if (!c || !(contactFlags(joint) & kRequestSecondHook)) return;
  if (lookedThroughClass(c->geom1) >= kPlainSpaceClass || lookedThroughClass(c->geom2) >= kPlainSpaceClass) return;
  PhysicsNode* a = self.contactNode(c->geom1);
  PhysicsNode* b = self.contactNode(c->geom2);
  const Vec3 p = toVec3(c->position), n = toVec3(c->normal);
  const Vec3 p1 = inFrameOf(a, p), p2 = inFrameOf(b, p);
  // Written as a negated comparison so that a slot with no stored speed, or a speed that is not a
  // number, counts as no impact.
  if (!(joint.slot < self.closingSpeeds_.size() && self.closingSpeeds_[joint.slot] > kImpactClosingSpeed)) return;
  NodePairLink& e = self.impactEvent;
  e.set(a, b, &p1, &p2, &n, int32_t(c->depth));
  // A solver value of 200 gives a strength of 3: an owner with contactWeight 2 is told, one with
  // contactWeight 3 is not.
  e.strength = float(kImpactStrengthScale * solverValue(joint));
  for (int side = 0; side < 2; ++side) {
    PhysicsNode* end = side == 0 ? e.nodeA.get() : e.nodeB.get();
    PhysicsNode* owner = end ? end->bodyOwner() : nullptr;
    if (owner && e.strength > owner->contactWeight) {
      // Counts events sent rather than joints, so one joint can add two.
      ++self.profile.impacts;
      host().sendEvent(owner->owner, 1, &e);
    }
  }
  e.detach();
}
