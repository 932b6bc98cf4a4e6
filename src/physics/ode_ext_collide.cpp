// Space collision with the per-geom pass, extended contact records and their edge
// features, contact joints, the step and the contact-joint pass.
#include <algorithm>
#include <numeric>
#include <optional>

#include "physics/ode_ext_local.h"
#include "physics/vector_helpers.h"
#include "platform/messages.h"

namespace ode_ext {

using namespace detail;

static_assert(kContactMu2 == dContactMu2 && kContactFDir1 == dContactFDir1 &&
              kContactBounce == dContactBounce && kContactSoftErp == dContactSoftERP &&
              kContactSoftCfm == dContactSoftCFM && kContactMotion1 == dContactMotion1 &&
              kContactMotion2 == dContactMotion2 && kContactSlip1 == dContactSlip1 &&
              kContactSlip2 == dContactSlip2 && kContactApprox1 == dContactApprox1);

namespace {

struct CollideContext {
  void* user;
  PairCallback pair;
};

void nearTrampoline(void* data, dGeomID a, dGeomID b) {
  auto* c = static_cast<CollideContext*>(data);
  GeomRef ga = geomOf(a);
  GeomRef gb = geomOf(b);
  if (ga && gb) c->pair(c->user, ga, gb);
}

// While it lives, a collision is under way; the changes it deferred run at its end.
class CollisionScope {
public:
  CollisionScope() { ++layer().collisionDepth; }
  ~CollisionScope() {
    Layer& l = layer();
    if (--l.collisionDepth > 0) return;
    while (!l.deferred.empty()) {
      std::vector<std::function<void()>> ops;
      ops.swap(l.deferred);
      for (auto& op : ops) op();
    }
  }
};

// ODE refuses changes to a space it collides; the layer keeps its own count so that
// those changes can wait instead.
class SpaceLock {
public:
  explicit SpaceLock(dGeomID g) : slot_(dGeomIsSpace(g) ? slotOf(g) : 0) {
    if (slot_) ++layer().geoms.at(slot_)->lockCount;
  }
  ~SpaceLock() {
    if (GeomRec* r = slot_ ? layer().geoms.at(slot_) : nullptr) --r->lockCount;
  }

private:
  uint32_t slot_;
};

void collideInside(dSpaceID s, CollideContext* c) {
  SpaceLock lock(reinterpret_cast<dGeomID>(s));
  dSpaceCollide(s, c, nearTrampoline);
}

// Every geom of the space and of its sub-spaces, once, before any pair.
void perGeomPass(dSpaceID s, void* user, GeomCallback perGeom, std::vector<dSpaceID>& subSpaces) {
  Layer& l = layer();
  for (int i = 0; i < dSpaceGetNumGeoms(s); ++i) {
    dGeomID g = dSpaceGetGeom(s, i);
    uint32_t slot = slotOf(g);
    const GeomRec* r = l.geoms.at(slot);
    if (r ? r->space : dGeomIsSpace(g)) {
      subSpaces.push_back(reinterpret_cast<dSpaceID>(g));
      perGeomPass(reinterpret_cast<dSpaceID>(g), user, perGeom, subSpaces);
    } else if (r && perGeom) {
      perGeom(user, l.geoms.handle<GeomRef>(slot));
    }
  }
}

}  // namespace

void collideSpace(SpaceRef space, void* user, PairCallback pair, GeomCallback perGeom, PassCallback perGeomDone) {
  GeomRec* r = geom(asGeom(space));
  if (!r || !r->space || !pair) return;
  auto top = reinterpret_cast<dSpaceID>(r->id);
  CollisionScope scope;
  CollideContext c{user, pair};
  std::vector<dSpaceID> subSpaces;
  perGeomPass(top, user, perGeom, subSpaces);
  if (perGeomDone) perGeomDone(user);
  for (dSpaceID s : subSpaces) collideInside(s, &c);
  collideInside(top, &c);
}

void collide2(GeomRef a, GeomRef b, void* user, PairCallback pair) {
  GeomRec* ra = geom(a);
  GeomRec* rb = geom(b);
  if (!ra || !rb || !pair) return;
  CollisionScope scope;
  CollideContext c{user, pair};
  SpaceLock la(ra->id);
  SpaceLock lb(rb->id);
  dSpaceCollide2(ra->id, rb->id, &c, nearTrampoline);
}

// ---- Contact records --------------------------------------------------------------

namespace {

constexpr int kMaxPairContacts = 64;
// A contact point this close to an edge (in barycentric terms) lies on it.
constexpr double kEdgeTolerance = 1e-6;
// A contact normal this close to the face normal (1 - cos) belongs to the face.
constexpr double kFaceNormalTolerance = 1e-6;

Vector sub(const Vector& a, const Vector& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

}  // namespace

EdgeFeature classifyTriangleContact(const std::array<Vector, 3>& t, const Vector& p,
                                    const Vector& normal) {
  Vector e1 = sub(t[1], t[0]), e2 = sub(t[2], t[0]), q = sub(p, t[0]);
  Vector n = cross(e1, e2);
  double area2 = dot(n, n);  // = |e1|^2 |e2|^2 - (e1 . e2)^2
  if (!(area2 > 0)) return {kNoFeature, kNoFeature};
  // Barycentric weights of the point's projection onto the triangle's plane, times
  // area2 (no divisions).
  double d11 = dot(e1, e1), d12 = dot(e1, e2), d22 = dot(e2, e2);
  double dq1 = dot(q, e1), dq2 = dot(q, e2);
  double w[3];
  w[1] = d22 * dq1 - d12 * dq2;
  w[2] = d11 * dq2 - d12 * dq1;
  w[0] = area2 - w[1] - w[2];
  int lowest = int(std::min_element(w, w + 3) - w);
  if (w[lowest] <= kEdgeTolerance * area2) return {(lowest + 1) % 3, (lowest + 2) % 3};
  // The contact normal against the face normal: cos^2 >= (1 - tolerance)^2.
  double len2 = dot(normal, normal);
  double c = dot(normal, n);
  constexpr double kFaceCos2 = (1 - kFaceNormalTolerance) * (1 - kFaceNormalTolerance);
  if (len2 > 0 && c * c >= kFaceCos2 * len2 * area2) return {kFaceContact, kFaceContact};
  return {kNoFeature, kNoFeature};
}

namespace {

void fillMeshFeature(ContactRecord& out, const GeomRec& mesh, const MeshTriangles& triangles,
                     int triangle) {
  if (triangle < 0 || size_t(triangle) >= mesh.mesh->surfaces.size()) return;
  out.triangle = triangle;
  out.surfaceNumber = mesh.mesh->surfaces[triangle];
  EdgeFeature e = classifyTriangleContact(triangles(triangle), out.position, out.normal);
  out.edgeA = e.a;
  out.edgeB = e.b;
}

// A geom of a contact: ODE answers the pair's own geoms in the order asked, so those
// and a mesh's pose are looked up once per pair.
struct ContactGeom {
  GeomRef ref;
  const GeomRec* rec;
  std::optional<MeshTriangles> triangles;

  ContactGeom(GeomRef h, const GeomRec* r) : ref(h), rec(r) {
    if (r && r->mesh) triangles.emplace(*r);
  }
};

// The mesh feature from the first of the two that is a mesh (usually the static second).
void fillFeature(ContactRecord& out, const dContactGeom& c, const ContactGeom& g1, const ContactGeom& g2) {
  if (g2.triangles) {
    fillMeshFeature(out, *g2.rec, *g2.triangles, c.side2);
  } else if (g1.triangles) {
    fillMeshFeature(out, *g1.rec, *g1.triangles, c.side1);
  }
}

}  // namespace

int collidePair(GeomRef a, GeomRef b, int max, ContactRecord* out) {
  GeomRec* ra = geom(a);
  GeomRec* rb = geom(b);
  if (!ra || !rb || max <= 0 || !out) return 0;
  if (ra->space || rb->space) {
    RLWarning("Physics: a space is collided through collide2, not as a pair");
    return 0;
  }
  dContactGeom scratch[kMaxPairContacts];
  int n = dCollide(ra->id, rb->id, std::min(max, kMaxPairContacts), scratch, sizeof(dContactGeom));
  if (n <= 0) return 0;
  const ContactGeom own1(a, ra), own2(b, rb);
  for (int i = 0; i < n; ++i) {
    const dContactGeom& c = scratch[i];
    // Every field once: this runs for every contact.
    ContactRecord& r = out[i];
    r.surface = Surface();
    r.position = vec(c.pos);
    r.normal = vec(c.normal);
    r.depth = c.depth;
    r.surfaceNumber = 0;
    r.triangle = -1;
    r.edgeA = r.edgeB = kFaceContact;
    r.merged = 0;
    r.fdir1 = {};
    if (c.g1 == ra->id && c.g2 == rb->id) {
      r.geom1 = a;
      r.geom2 = b;
      fillFeature(r, c, own1, own2);
    } else {
      r.geom1 = geomOf(c.g1);
      r.geom2 = geomOf(c.g2);
      fillFeature(r, c, ContactGeom(r.geom1, geom(r.geom1)), ContactGeom(r.geom2, geom(r.geom2)));
    }
  }
  return n;
}

// ---- Contact joints ---------------------------------------------------------------

namespace {

dContact odeContact(const ContactRecord& contact) {
  const Surface& s = contact.surface;
  const Vector& p = contact.position;
  const Vector& n = contact.normal;
  const Vector& f = contact.fdir1;
  // Every field once (no clearing first): this runs for every contact joint.
  dContact c;
  c.surface = {s.mode, s.mu, s.mu2, 0, 0, 0, s.bounce, s.bounceVel, s.softErp, s.softCfm,
               s.motion1, s.motion2, 0, s.slip1, s.slip2};
  c.geom = {{p[0], p[1], p[2], 0}, {n[0], n[1], n[2], 0}, contact.depth, nullptr, nullptr, 0, 0};
  c.fdir1[0] = f[0];
  c.fdir1[1] = f[1];
  c.fdir1[2] = f[2];
  c.fdir1[3] = 0;
  return c;
}

// The ODE joint of a record, made in the world's group or alone, joined to its bodies.
// The contact is read field by field from the caller's copy.
void makeOdeContact(WorldRec& w, JointRec& r, JointData& d, const ContactRecord& contact, uint32_t slot,
                    bool alone, dBodyID a, dBodyID b) {
  dContact c = odeContact(contact);
  r.alone = alone;
  r.id = dJointCreateContact(w.id, alone ? nullptr : w.group, &c);
  dJointSetData(r.id, reinterpret_cast<void*>(uintptr_t(slot)));
  dJointSetFeedback(r.id, &d.feedback);
  dJointAttach(r.id, a, b);
  if (!r.enabled) dJointDisable(r.id);
}

// Contact joints come several to a pair, one pair after another.
constexpr size_t kContactPrefetch = 8;

}  // namespace

JointRef createContactJoint(WorldRef w, const ContactRecord& contact, BodyRef a, BodyRef b,
                            uint32_t requests, double forceLimit) {
  WorldRec* wr = world(w);
  BodyRec* ba = body(a);
  BodyRec* bb = body(b);
  if (!wr || (!ba && !bb)) return {};
  auto joinable = [&](BodyRef x, const BodyRec* r) { return !x || (r && r->world == w.slot); };
  if (!joinable(a, ba) || !joinable(b, bb)) {
    RLWarning("Physics: a contact joint joins bodies of its own world only");
    return {};
  }
  Layer& l = layer();
  l.joints.prefetchFree(kContactPrefetch);
  JointRef h = l.joints.add<JointRef>();
  JointRec& r = *l.joints.at(h.slot);
  r.kind = JointKind::Contact;
  r.world = w.slot;
  JointData& d = jointData(h.slot);
  r.flags = requests & (kRequestFirstHook | kRequestSecondHook | kRequestThirdHook);
  r.forceLimit = forceLimit > 0 ? forceLimit : std::numeric_limits<double>::infinity();
  r.bodies[0] = ba ? a : BodyRef{};
  r.bodies[1] = bb ? b : BodyRef{};
  makeOdeContact(*wr, r, d, contact, h.slot, false, ba ? ba->id : nullptr, bb ? bb->id : nullptr);
  // Copied last: the caller has just written the contact field by field, and a wide
  // read of it would wait for those writes (and every write before them) to land.
  d.contact = contact;
  wr->contacts.push_back(h);
  return h;
}

const ContactRecord* contactRecord(JointRef h) {
  JointRec* r = joint(h);
  return r && r->kind == JointKind::Contact ? &jointData(h.slot).contact : nullptr;
}

uint32_t contactFlags(JointRef h) {
  JointRec* r = joint(h);
  return r && r->kind == JointKind::Contact ? r->flags : 0;
}

namespace {

double normalForce(const JointRec& r, uint32_t slot) {
  if (!(r.flags & kContactUsed)) return 0;
  const JointData& d = jointData(slot);
  return dot(vec(d.feedback.f1), d.contact.normal);
}

// An impulse p at a world point, taken as if it had acted during the step of length
// dt: into the velocities, and into the pose the step integrated from them.
void applyImpulse(dBodyID b, const Vector& p, const Vector& at, double dt) {
  if (!b) return;
  dMass m;
  dBodyGetMass(b, &m);
  Vector dv{p[0] / m.mass, p[1] / m.mass, p[2] / m.mass};
  Vector v = vec(dBodyGetLinearVel(b));
  dBodySetLinearVel(b, v[0] + dv[0], v[1] + dv[1], v[2] + dv[2]);
  Vector x = vec(dBodyGetPosition(b));
  Vector arm = sub(at, x);
  dBodySetPosition(b, x[0] + dv[0] * dt, x[1] + dv[1] * dt, x[2] + dv[2] * dt);
  Vector l = cross(arm, p);
  // World inertia R I R^T, solved for the change of angular velocity.
  const dReal* R = dBodyGetRotation(b);
  dMatrix3 tmp, iw;
  dMultiply2_333(tmp, m.I, R);
  dMultiply0_333(iw, R, tmp);
  double a[9] = {iw[0], iw[1], iw[2], iw[4], iw[5], iw[6], iw[8], iw[9], iw[10]};
  double det = a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
               a[2] * (a[3] * a[7] - a[4] * a[6]);
  if (!(std::fabs(det) > 0)) return;
  Vector dw{
      ((a[4] * a[8] - a[5] * a[7]) * l[0] + (a[2] * a[7] - a[1] * a[8]) * l[1] + (a[1] * a[5] - a[2] * a[4]) * l[2]) / det,
      ((a[5] * a[6] - a[3] * a[8]) * l[0] + (a[0] * a[8] - a[2] * a[6]) * l[1] + (a[2] * a[3] - a[0] * a[5]) * l[2]) / det,
      ((a[3] * a[7] - a[4] * a[6]) * l[0] + (a[1] * a[6] - a[0] * a[7]) * l[1] + (a[0] * a[4] - a[1] * a[3]) * l[2]) / det};
  Vector w = vec(dBodyGetAngularVel(b));
  dBodySetAngularVel(b, w[0] + dw[0], w[1] + dw[1], w[2] + dw[2]);
  // q += dt/2 (dw, 0) q
  const dReal* q = dBodyGetQuaternion(b);
  double h = dt / 2;
  dQuaternion nq = {q[0] - h * (dw[0] * q[1] + dw[1] * q[2] + dw[2] * q[3]),
                    q[1] + h * (dw[0] * q[0] + dw[1] * q[3] - dw[2] * q[2]),
                    q[2] + h * (dw[1] * q[0] + dw[2] * q[1] - dw[0] * q[3]),
                    q[3] + h * (dw[2] * q[0] + dw[0] * q[2] - dw[1] * q[1])};
  dNormalize4(nq);
  dBodySetQuaternion(b, nq);
}

// The step cannot bound a contact row's force, so the impulse beyond the limit is
// taken off both bodies afterwards.
void limitForce(const JointRec& r, uint32_t slot, double dt) {
  double excess = normalForce(r, slot) - r.forceLimit;
  if (!(excess > 0)) return;
  double j = excess * dt;
  const ContactRecord& c = jointData(slot).contact;
  const Vector& n = c.normal;
  applyImpulse(odeBody(r.bodies[0]), {-n[0] * j, -n[1] * j, -n[2] * j}, c.position, dt);
  applyImpulse(odeBody(r.bodies[1]), {n[0] * j, n[1] * j, n[2] * j}, c.position, dt);
}

// The step took a joint into its islands when one of its bodies is awake (ODE wakes
// the others of an island and disables bodies before it builds them).
bool stepped(const JointRec& r) {
  auto awake = [](BodyRef b) {
    dBodyID id = odeBody(b);
    return id && dBodyIsEnabled(id);
  };
  return r.enabled && (awake(r.bodies[0]) || awake(r.bodies[1]));
}

// The walks over a world's contact joints ask for the lines of the joints this far
// ahead, so that the misses overlap (always inlined, as the table's prefetching calls
// are). Their bodies' records are few and stay in the cache.
constexpr size_t kWalkPrefetch = 32;

[[gnu::always_inline]] inline void prefetchJoint(const WorldRec& w, size_t i) {
  if (i + kWalkPrefetch < w.contacts.size()) layer().joints.prefetch(w.contacts[i + kWalkPrefetch].slot);
}

// After a step: every contact joint is marked used or kept. A used joint is spent:
// its force beyond the limit is taken back. Either way its ODE joint goes (the group's
// with the group): a kept joint is dormant from now on. Outside a pass the dead
// records are dropped on the way.
void settleContacts(WorldRec& w, double dt) {
  const bool compact = w.passDepth == 0;
  size_t kept = 0;
  w.dormantJoints.clear();
  for (size_t i = 0, n = w.contacts.size(); i < n; ++i) {
    prefetchJoint(w, i);
    JointRef j = w.contacts[i];
    JointRec* r = joint(j);
    if (!r) continue;
    if (compact) w.contacts[kept++] = j;
    if (!r->id) {  // spent by an earlier step, or dormant
      if (isDormant(*r)) w.dormantJoints.push_back(j);
      continue;
    }
    bool used = stepped(*r);
    r->flags = (r->flags & ~(kContactUsed | kContactKept)) | (used ? kContactUsed : kContactKept);
    if (used && std::isfinite(r->forceLimit)) limitForce(*r, j.slot, dt);
    if (r->alone) dJointDestroy(r->id);
    r->id = nullptr;
    if (used) {
      w.spentJoints = true;
    } else {
      countDormant(*r, 1);
      w.dormantJoints.push_back(j);
    }
  }
  if (compact) w.contacts.resize(kept);
  w.unstepped = w.contacts.size();
  ++w.steps;
  dJointGroupEmpty(w.group);
}

// The body slot a dormant joint's bodies are counted under (0: none, or gone).
uint32_t setSlot(BodyRef b) { return body(b) ? b.slot : 0; }

uint32_t findSet(std::vector<uint32_t>& sets, uint32_t x) {
  while (sets[x] != x) {
    sets[x] = sets[sets[x]];
    x = sets[x];
  }
  return x;
}

// A body from which ODE's step may reach a joint: awake, or joined by an ODE joint
// (which may lead to an awake body).
bool mayWake(BodyRef b) {
  const dBodyID id = odeBody(b);
  return id && (dBodyIsEnabled(id) || dBodyGetJoint(id, 0));
}

// Before a step: ODE takes a joint into an island from an awake body and wakes the
// bodies behind it. So the dormant joints that are switched on and joined, through
// each other, to a body that may wake are made again, in list order; the others stay
// out of the step.
void wakeDormant(WorldRec& w) {
  if (w.dormant == 0) return;
  Layer& l = layer();
  std::vector<uint32_t>& slots = w.dormantSlots;
  std::vector<uint32_t>& sets = w.bodySets;
  std::vector<uint8_t>& wakes = w.wakes;
  slots.clear();
  sets.resize(l.bodies.size() + 1);
  std::iota(sets.begin(), sets.end(), 0u);
  wakes.assign(sets.size(), 0);
  bool any = false;
  // A body's state is asked once, however many dormant joints it has.
  enum : uint8_t { kUnknown, kSleeps, kWakes };
  for (JointRef j : w.dormantJoints) {
    const JointRec* r = joint(j);
    if (!r || !isDormant(*r) || !r->enabled) continue;
    slots.push_back(j.slot);
    const uint32_t a = setSlot(r->bodies[0]), b = setSlot(r->bodies[1]);
    if (a && b) sets[findSet(sets, a)] = findSet(sets, b);
    for (uint32_t x : {a, b}) {
      if (!x || wakes[x] != kUnknown) continue;
      wakes[x] = mayWake(l.bodies.handle<BodyRef>(x)) ? kWakes : kSleeps;
      any = any || wakes[x] == kWakes;
    }
  }
  if (!any) return;
  for (uint32_t x = 1; x < sets.size(); ++x) {
    if (wakes[x] == kWakes) wakes[findSet(sets, x)] = kWakes;
  }
  for (uint32_t slot : slots) {
    JointRec& r = *l.joints.at(slot);
    const uint32_t a = setSlot(r.bodies[0]);
    const uint32_t first = a ? a : setSlot(r.bodies[1]);
    if (wakes[findSet(sets, first)] != kWakes) continue;
    countDormant(r, -1);
    JointData& d = jointData(slot);
    makeOdeContact(w, r, d, d.contact, slot, true, odeBody(r.bodies[0]), odeBody(r.bodies[1]));
  }
}

}  // namespace

double solverValue(JointRef h) {
  JointRec* r = joint(h);
  return r && r->kind == JointKind::Contact ? normalForce(*r, h.slot) : 0;
}

int contactJointCount(WorldRef h) {
  WorldRec* w = world(h);
  if (!w) return 0;
  return int(std::count_if(w->contacts.begin(), w->contacts.end(), [](JointRef j) { return joint(j) != nullptr; }));
}

bool stepWorld(WorldRef h, double dt) {
  WorldRec* w = world(h);
  if (!w) return false;
  if (!(dt > 0)) {
    RLWarning("Physics: a world step of %g s refused", dt);
    return false;
  }
  wakeDormant(*w);
  dWorldQuickStep(w->id, dt);
  settleContacts(*w, dt);
  return true;
}

namespace {

enum class Visit { Keep, Drop, WorldGone };

// One joint of the pass: its hook, then a used joint goes.
Visit passJoint(WorldRef h, JointRef j, const ContactHooks& hooks) {
  JointRec* r = joint(j);
  if (!r) return Visit::Drop;
  const uint32_t flags = r->flags;
  const bool used = flags & kContactUsed;
  auto hook = used                   ? (flags & kRequestThirdHook ? hooks.third : nullptr)
              : flags & kContactKept ? (flags & kRequestSecondHook ? hooks.second : nullptr)
                                     : (flags & kRequestFirstHook ? hooks.first : nullptr);
  if (hook) {
    hook(hooks.user, j);
    if (!world(h)) return Visit::WorldGone;  // the hook destroyed the world
    if (!joint(j)) return Visit::Drop;       // or the joint
  }
  if (!used) return Visit::Keep;
  destroyJointRecord(j.slot);
  return Visit::Drop;
}

}  // namespace

void runContactPass(WorldRef h, const ContactHooks& hooks) {
  WorldRec* w = world(h);
  if (!w) return;
  // Only the outermost pass drops the dead records (a pass run from a hook leaves the
  // list to it); the ones it has moved forward leave an empty handle behind.
  const bool compact = ++w->passDepth == 1;
  const uint64_t steps = w->steps;
  const size_t count = w->contacts.size();
  size_t kept = 0, keptStepped = 0;
  for (size_t i = 0; i < count; ++i) {
    prefetchJoint(*w, i);
    const JointRef j = w->contacts[i];
    const bool stepped = i < w->unstepped;
    if (stepped || hooks.first) {
      const Visit v = passJoint(h, j, hooks);
      if (v == Visit::WorldGone) return;
      if (v == Visit::Drop) continue;
    }
    if (compact) {
      w->contacts[i] = {};
      w->contacts[kept++] = j;
    }
    if (stepped) keptStepped = kept;
  }
  if (--w->passDepth > 0) return;
  // Joints the hooks made follow the survivors.
  for (size_t i = count; i < w->contacts.size(); ++i) w->contacts[kept++] = w->contacts[i];
  w->contacts.resize(kept);
  // A step run from a hook leaves no position known to be unstepped.
  w->unstepped = w->steps == steps ? keptStepped : 0;
  w->spentJoints = false;
}

}  // namespace ode_ext
