#include <cmath>

#include "physics/contact_cache.h"
#include "physics/physics_node.h"
#include "physics/physics_world.h"

namespace {

using namespace ode_ext;

constexpr float kKillFloor = -100;
constexpr double kBounceVelocity = 0.1;
// The contact point is taken back along the body's spin, against the collision
// having seen it a fraction of the step late.
constexpr double kAngularShift = 0.01;
constexpr uint32_t kContactRequests = kRequestFirstHook | kRequestSecondHook | kRequestThirdHook;

double dot(const Vector& a, const Vector& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vector cross(const Vector& a, const Vector& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vector minus(const Vector& a, const Vector& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

PhysicsNode* nodeOf(GeomRef geom) {
  uint32_t id = 0;
  return geomNode(geom, &id) ? PhysicsNode::fromId(id) : nullptr;
}

const ShapeValues* surfaceOf(const PhysicsNode* node) {
  return node && node->type.type ? node->type.type->shape() : nullptr;
}

bool checksSide(const PhysicsNode* node) {
  return !(node && node->type.type && (node->type.type->flags & kTypeNoSideCheck));
}

// The velocity of the body's material at a world point; none without a body.
Vector pointVelocity(BodyRef body, const Vector& p) {
  if (!alive(body)) return {0, 0, 0};
  const Vector v = linearVel(body);
  const Vector w = cross(angularVel(body), minus(p, position(body)));
  return {v[0] + w[0], v[1] + w[1], v[2] + w[2]};
}

void shiftAgainstSpin(Vector& p, BodyRef body, int geomClass) {
  if (!alive(body) || geomClass == kBoxClass) return;
  const Vector s = cross(angularVel(body), minus(p, position(body)));
  for (int k = 0; k < 3; ++k) p[k] -= kAngularShift * s[k];
}

// A contact whose normal points away from body A's centre (or towards body B's) would
// pull the bodies together.
bool wrongSide(const ContactRecord& c, BodyRef a, const PhysicsNode* na, BodyRef b, const PhysicsNode* nb) {
  if (alive(a) && checksSide(na) && dot(minus(c.position, position(a)), c.normal) > 0) return true;
  return alive(b) && checksSide(nb) && dot(minus(c.position, position(b)), c.normal) < 0;
}

void setFrictionDirection(ContactRecord& c, BodyRef a, BodyRef b) {
  const Vector d = cross(minus(pointVelocity(a, c.position), pointVelocity(b, c.position)), c.normal);
  const double l2 = dot(d, d);
  if (l2 <= 0.000001) return;
  const double l = std::sqrt(l2);
  c.fdir1 = {d[0] / l, d[1] / l, d[2] / l};
  c.surface.mode |= kContactFDir1;
}

bool enabledBody(BodyRef body) { return alive(body) && isEnabled(body); }

}  // namespace

void PhysicsWorld::NearCallback(void* user, GeomRef a, GeomRef b) {
  if (!geomEnabled(a) || !geomEnabled(b)) return;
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
  if (!enabledBody(ba) && !enabledBody(bb)) return;
  if (!alive(ba)) {
    std::swap(a, b);
    std::swap(ba, bb);
  }
  if (alive(bb) && connectedExcludingContacts(ba, bb)) return;
  ContactCache& cache = ContactCache::instance();
  const int limit = contactLimit(a, b);
  auto* world = static_cast<PhysicsWorld*>(user);
  if (cache.inUse() + limit > ContactCache::kCapacity) world->flushContacts();
  const int count = collidePair(a, b, limit, cache.nextFree());
  if (count <= 0) return;
  const PhysicsNode* na = nodeOf(a);
  const PhysicsNode* nb = nodeOf(b);
  // Contacts of wheels and sensors make no joints: their handlers take them.
  for (const PhysicsNode* n : {na, nb}) {
    if (n && (n->contactHandler || (n->flags & kNodeSensor))) return;
  }
  cache.commit(count);
}

void PhysicsWorld::flushContacts() {
  ContactCache::instance().flush(this, [](void* user, ContactRecord* first, int count) {
    static_cast<PhysicsWorld*>(user)->ProcessContacts(first, count);
  });
}

void PhysicsWorld::ProcessContacts(ContactRecord* first, int count) {
  const GeomRef ga = first->geom1, gb = first->geom2;
  const BodyRef ba = geomBody(ga), bb = geomBody(gb);
  const PhysicsNode* na = nodeOf(ga);
  const PhysicsNode* nb = nodeOf(gb);
  const int ca = lookedThroughClass(ga), cb = lookedThroughClass(gb);
  const ContactSurface s = mixSurfaces(surfaceOf(na), surfaceOf(nb), ca, cb);
  for (ContactRecord* c = first; c != first + count; ++c) {
    if (!c->geom1 || !c->geom2 || wrongSide(*c, ba, na, bb, nb)) continue;
    c->surface = Surface{};
    c->surface.mode = kContactApprox1 | kContactBounce | kContactSoftErp | kContactSoftCfm;
    c->surface.mu = s.mu;
    c->surface.bounce = s.bounce;
    c->surface.bounceVel = kBounceVelocity;
    c->surface.softErp = s.softErp;
    c->surface.softCfm = s.softCfm;
    shiftAgainstSpin(c->position, ba, ca);
    shiftAgainstSpin(c->position, bb, cb);
    setFrictionDirection(*c, ba, bb);
    createContactJoint(stepContext.odeWorld, *c, ba, bb, kContactRequests, s.forceLimit);
  }
}

void PhysicsWorld::afterCollideGeom(void*, GeomRef geom) {
  PhysicsNode* node = nodeOf(geom);
  if (!node || (lookedThroughClass(geom) == kTriMeshClass && !alive(geomBody(geom)))) return;
  if (node->type.type) {
    if (node->render.target() || node->contactHandler) node->syncFromBody();
    queueMovedObject(node->owner);
  }
  if (node->position.y < kKillFloor) PhysicsNode::disableTree(node);
}
