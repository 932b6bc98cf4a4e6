// Start-up, ODE's handlers, worlds, bodies, masses and the moves between worlds.
#include <cfloat>
#include <cstdarg>
#include <cstdio>
#include <algorithm>

#include "physics/ode_ext_local.h"
#include "platform/messages.h"

namespace ode_ext {
namespace detail {

// Slot 0 stands for limbo, the world that holds bodies belonging to no created world. A slot
// without a record gives null.
dWorldID odeWorld(uint32_t worldSlot) {
  if (worldSlot == 0) return layer().limbo;
  WorldRec* w = layer().worlds.at(worldSlot);
  return w ? w->id : nullptr;
}

void defer(std::function<void()> op) { layer().deferred.push_back(std::move(op)); }

// Walks from the space outwards through the spaces that contain it, since a lock on an outer space
// also covers what lies inside. An ODE space is itself a geom, which is why the casts work. With
// no collision running the walk is skipped, and a null space counts as unlocked.
bool spaceLocked(dSpaceID s) {
  if (layer().collisionDepth == 0) return false;
  for (; s; s = dGeomGetSpace(reinterpret_cast<dGeomID>(s))) {
    uint32_t slot = slotOf(reinterpret_cast<dGeomID>(s));
    GeomRec& r = *layer().geoms.at(slot);
    if (r.lockCount > 0) return true;
  }
  return false;
}

bool changeLocked(dGeomID g) { return spaceLocked(dGeomGetSpace(g)); }

// A body counts as locked as soon as one of its geoms lies in a locked space, because moving or
// destroying the body touches that geom.
bool bodyChangeLocked(dBodyID b) {
  if (layer().collisionDepth == 0) return false;
  for (dGeomID g = dBodyGetFirstGeom(b); g; g = dBodyGetNextGeom(g)) {
    if (changeLocked(g)) return true;
  }
  return false;
}

// ODE pads each inertia row to four values while Mass packs three. Row 1, column 2 is therefore
// entry 5 in Mass and entry 6 in dMass.
void toOde(const Mass& m, dMass* out) {
  dMassSetZero(out);
  out->mass = m.mass;
  for (int i = 0; i < 3; ++i) {
    out->c[i] = m.centre[i];
    for (int j = 0; j < 3; ++j) out->I[i * 4 + j] = m.inertia[i * 3 + j];
  }
}

Mass fromOde(const dMass& m) {
  Mass r;
  r.mass = m.mass;
  for (int i = 0; i < 3; ++i) {
    r.centre[i] = m.c[i];
    for (int j = 0; j < 3; ++j) r.inertia[i * 3 + j] = m.I[i * 4 + j];
  }
  return r;
}

}  // namespace detail

using namespace detail;

namespace {

// Text beyond 1023 characters is cut off, and a null message gives an empty string.
std::string formatOde(const char* msg, va_list ap) {
  char text[1024];
  std::vsnprintf(text, sizeof text, msg ? msg : "", ap);
  return text;
}

// ODE cannot be unwound through, so its errors take the real fatal path even under a
// test's fatal hook.
[[noreturn]] void odeError(int errnum, const char* msg, va_list ap) {
  std::string text = formatOde(msg, ap);
  RLSetFatalHandler(nullptr);
  RLFatal("ODE error %d: %s", errnum, text.c_str());
}

void odeMessage(int errnum, const char* msg, va_list ap) {
  RLWarning("ODE message %d: %s", errnum, formatOde(msg, ap).c_str());
}

// Runs once per process, not once per layer start: shutdownLayer leaves ODE initialised, so a
// later startLayer passes straight through. The handlers go in first so that a failure during
// initialisation already reaches them.
void initOdeOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  dSetErrorHandler(odeError);
  dSetDebugHandler(odeError);
  dSetMessageHandler(odeMessage);
  dInitODE2(0);
  dAllocateODEDataForThread(dAllocateMaskAll);
}

}  // namespace

// ODE's quick step shuffles its constraints with this generator, so runs are repeatable only from
// a known seed.
void resetRandomSeed() { dRandSetSeed(0); }

// A second call while started does nothing. ODE must be initialised before the classes are
// registered and limbo is created, and started is set last because createWorld and createBody
// refuse to work without it.
void startLayer() {
  Layer& l = layer();
  if (l.started) return;
  initOdeOnce();
  registerUserClasses();
  resetRandomSeed();
  l.limbo = dWorldCreate();
  l.started = true;
}

// Takes things down from the dependent to the depended on: joints before bodies, geoms before the
// meshes they use, and limbo after everything that may live in it. Slots count from 1 since 0
// means none.
void shutdownLayer() {
  Layer& l = layer();
  if (!l.started) return;
  for (uint32_t s = 1; s <= l.joints.size(); ++s) {
    if (l.joints.at(s)) destroyJointRecord(s);
  }
  for (uint32_t s = 1; s <= l.bodies.size(); ++s) {
    if (l.bodies.at(s)) destroyBody(l.bodies.handle<BodyRef>(s));
  }
  for (uint32_t s = 1; s <= l.geoms.size(); ++s) {
    GeomRec* r = l.geoms.at(s);
    // Only geoms and spaces that lie in no other space are destroyed from here.
    if (r && !dGeomGetSpace(r->id)) destroyGeom(l.geoms.handle<GeomRef>(s));
  }
  for (uint32_t s = 1; s <= l.meshes.size(); ++s) {
    if (l.meshes.at(s)) destroyMesh(l.meshes.handle<MeshRef>(s));
  }
  for (uint32_t s = 1; s <= l.worlds.size(); ++s) {
    if (l.worlds.at(s)) destroyWorld(l.worlds.handle<WorldRef>(s));
  }
  dWorldDestroy(l.limbo);
  l.limbo = nullptr;
  l.deferred.clear();
  l.started = false;
}

// ---- Poses ------------------------------------------------------------------------

Pose compose(const Pose& a, const Pose& b) {
  // Applies b inside a's frame: b's position is turned by a and added to a's, and the rotations
  // multiply as a * b. With a at (1, 0, 0) turned 90 degrees about y, and b at (0, 0, 1), the
  // result lies at (2, 0, 0).
  dMatrix3 r;
  dRfromQ(r, a.rotation.data());
  dVector3 p;
  dMultiply0_331(p, r, b.position.data());
  Pose out;
  for (int i = 0; i < 3; ++i) out.position[i] = a.position[i] + p[i];
  dQMultiply0(out.rotation.data(), a.rotation.data(), b.rotation.data());
  return out;
}

Rotation toRotation(const Quaternion& q) {
  // ODE's matrix is three rows of four values, so a Rotation holds padding in every fourth entry.
  Rotation r;
  dRfromQ(r.data(), q.data());
  return r;
}

// ---- Worlds -----------------------------------------------------------------------

WorldParams groundWorldParams(double gravity) {
  WorldParams p;
  // The argument is a positive strength and y points up, so 9.81 becomes (0, -9.81, 0).
  p.gravity = {0, -gravity, 0};
  p.erp = 0.2;
  p.cfm = 0.00001;
  p.iterations = 20;
  p.overRelaxation = 1.3;
  p.autoDisable = true;
  p.linearThreshold = 0.03;
  p.angularThreshold = 0.05;
  // ODE puts a body to sleep once both the step count and the time have run out. At steps of 0.02
  // s the time is over after three steps, so the five steps decide.
  p.autoDisableSteps = 5;
  p.autoDisableTime = 0.05;
  // Caps the speed at which overlapping bodies are pushed apart; the surface layer below lets
  // contacts sink in by 0.005, so that resting ones do not flicker on and off.
  p.maxCorrectingVel = 10;
  p.surfaceLayer = 0.005;
  return p;
}

WorldRef createWorld(const WorldParams& p) {
  // Before startLayer the caller gets an empty handle.
  if (!layer().started) return {};
  WorldRef h = layer().worlds.add<WorldRef>();
  dWorldID w = dWorldCreate();
  WorldRec* r = world(h);
  r->id = w;
  // The group is owned by the record and destroyed with the world.
  r->group = dJointGroupCreate(0);
  dWorldSetGravity(w, p.gravity[0], p.gravity[1], p.gravity[2]);
  dWorldSetERP(w, p.erp);
  dWorldSetCFM(w, p.cfm);
  dWorldSetQuickStepNumIterations(w, p.iterations);
  dWorldSetQuickStepW(w, p.overRelaxation);
  dWorldSetAutoDisableFlag(w, p.autoDisable);
  dWorldSetAutoDisableLinearThreshold(w, p.linearThreshold);
  dWorldSetAutoDisableAngularThreshold(w, p.angularThreshold);
  dWorldSetAutoDisableSteps(w, p.autoDisableSteps);
  dWorldSetAutoDisableTime(w, p.autoDisableTime);
  dWorldSetContactMaxCorrectingVel(w, p.maxCorrectingVel);
  dWorldSetContactSurfaceLayer(w, p.surfaceLayer);
  return h;
}

WorldParams worldParams(WorldRef h) {
  WorldParams p;
  WorldRec* r = world(h);
  // A dead handle yields the default parameters, which a caller cannot tell apart from a real
  // world's.
  if (!r) return p;
  dWorldID w = r->id;
  dVector3 g;
  dWorldGetGravity(w, g);
  p.gravity = {g[0], g[1], g[2]};
  p.erp = dWorldGetERP(w);
  p.cfm = dWorldGetCFM(w);
  p.iterations = dWorldGetQuickStepNumIterations(w);
  p.overRelaxation = dWorldGetQuickStepW(w);
  p.autoDisable = dWorldGetAutoDisableFlag(w) != 0;
  p.linearThreshold = dWorldGetAutoDisableLinearThreshold(w);
  p.angularThreshold = dWorldGetAutoDisableAngularThreshold(w);
  p.autoDisableSteps = dWorldGetAutoDisableSteps(w);
  p.autoDisableTime = dWorldGetAutoDisableTime(w);
  p.maxCorrectingVel = dWorldGetContactMaxCorrectingVel(w);
  p.surfaceLayer = dWorldGetContactSurfaceLayer(w);
  return p;
}

// The joints and bodies are destroyed through their own functions first. dWorldDestroy would free
// ODE's bodies by itself, but the layer's records would be left pointing at them. Joints come
// before bodies, and the joint group goes while its world still exists.
void destroyWorld(WorldRef h) {
  WorldRec* w = world(h);
  if (!w) return;
  Layer& l = layer();
  for (uint32_t s = 1; s <= l.joints.size(); ++s) {
    JointRec* j = l.joints.at(s);
    if (j && j->world == h.slot) destroyJointRecord(s);
  }
  for (uint32_t s = 1; s <= l.bodies.size(); ++s) {
    BodyRec* b = l.bodies.at(s);
    if (b && b->world == h.slot) destroyBody(l.bodies.handle<BodyRef>(s));
  }
  dJointGroupDestroy(w->group);
  dWorldDestroy(w->id);
  l.worlds.kill(h.slot);
  l.worlds.release(h.slot);
}

bool alive(WorldRef w) { return world(w) != nullptr; }

// ---- Masses -----------------------------------------------------------------------

namespace {

// Runs one of ODE's dMassSet functions on a zeroed dMass and converts the result, so that no ODE
// type leaves this code.
template <typename F>
Mass odeMass(F set) {
  dMass m;
  dMassSetZero(&m);
  set(&m);
  return fromOde(m);
}

// Converts to a dMass, lets the change run and converts back, so m is overwritten as a whole.
template <typename F>
void changeMass(Mass& m, F change) {
  dMass d;
  toOde(m, &d);
  change(&d);
  m = fromOde(d);
}

}  // namespace

Mass sphereMass(double density, double radius) {
  return odeMass([&](dMass* m) { dMassSetSphere(m, density, radius); });
}
Mass boxMass(double density, double lx, double ly, double lz) {
  return odeMass([&](dMass* m) { dMassSetBox(m, density, lx, ly, lz); });
}
// ODE numbers the directions 1, 2, 3 for x, y, z, and a capsule's length leaves out its two round
// caps.
Mass capsuleMass(double density, int direction, double radius, double length) {
  return odeMass([&](dMass* m) { dMassSetCapsule(m, density, direction, radius, length); });
}
Mass cylinderMass(double density, int direction, double radius, double length) {
  return odeMass([&](dMass* m) { dMassSetCylinder(m, density, direction, radius, length); });
}
// Scales the inertia along with the mass: going from 2 to 6 triples both. The mass must not be
// zero beforehand, since the scale is a ratio.
void adjustMass(Mass& m, double total) {
  changeMass(m, [&](dMass* d) { dMassAdjust(d, total); });
}
// Moves the centre and corrects the inertia, which stays measured about the frame's origin rather
// than about the centre.
void translateMass(Mass& m, const Vector& by) {
  changeMass(m, [&](dMass* d) { dMassTranslate(d, by[0], by[1], by[2]); });
}
void rotateMass(Mass& m, const Rotation& r) {
  changeMass(m, [&](dMass* d) { dMassRotate(d, r.data()); });
}
void addMass(Mass& a, const Mass& b) {
  dMass d;
  toOde(b, &d);
  changeMass(a, [&](dMass* m) { dMassAdd(m, &d); });
}

// The reverse of addMass, so both must be given about the same origin. The centre is worked out
// while a.mass still holds the old total: taking 1 at x = 3 from 3 at x = 1 leaves 2 at x = 0. The
// two masses must differ because the rest is a divisor.
void subtractMass(Mass& a, const Mass& b) {
  double rest = a.mass - b.mass;
  for (int i = 0; i < 3; ++i) a.centre[i] = (a.mass * a.centre[i] - b.mass * b.centre[i]) / rest;
  for (int i = 0; i < 9; ++i) a.inertia[i] -= b.inertia[i];
  a.mass = rest;
}

// Returns null for a usable mass, otherwise a fixed text for the warning. Finiteness is tested
// first because a NaN would slip through the comparisons that follow.
const char* massProblem(const Mass& m) {
  if (!std::isfinite(m.mass)) return "mass not finite";
  for (double c : m.centre) {
    if (!std::isfinite(c)) return "centre not finite";
  }
  for (double v : m.inertia) {
    if (!std::isfinite(v)) return "inertia not finite";
  }
  if (m.mass <= 0) return "mass not positive";
  // ODE's own check: the centre within its epsilon of the origin.
  for (double c : m.centre) {
    if (std::fabs(c) > DBL_EPSILON) return "centre not at the origin";
  }
  const auto& I = m.inertia;
  double scale = 0;
  for (double v : I) scale = std::max(scale, std::fabs(v));
  for (auto [a, b] : {std::pair{1, 3}, std::pair{2, 6}, std::pair{5, 7}}) {
    // The tolerance grows with the largest entry, so rounding in a heavy body's inertia is not
    // taken for asymmetry: with 50 as the largest, 5e-11 is allowed.
    if (std::fabs(I[a] - I[b]) > 1e-12 * scale) return "inertia not symmetric";
  }
  double minor2 = I[0] * I[4] - I[1] * I[3];
  double det = I[0] * (I[4] * I[8] - I[5] * I[7]) - I[1] * (I[3] * I[8] - I[5] * I[6]) +
               I[2] * (I[3] * I[7] - I[4] * I[6]);
  // A symmetric matrix is positive definite when its three leading minors are positive. Points
  // lying on the x axis alone have I[0] = 0 and are refused. Testing the negation also refuses a
  // NaN that came from overflowing products.
  if (!(I[0] > 0 && minor2 > 0 && det > 0)) return "inertia not positive definite";
  return nullptr;
}

// ---- Bodies -----------------------------------------------------------------------

BodyRef createBody(WorldRef w) {
  // An empty handle asks for a body in limbo, while a handle to a dead world is an error and gives
  // an empty body.
  if (!layer().started || (w && !alive(w))) return {};
  dWorldID ow = w ? world(w)->id : layer().limbo;
  BodyRef h = layer().bodies.add<BodyRef>();
  BodyRec* r = body(h);
  r->id = dBodyCreate(ow);
  r->world = w.slot;
  // ODE's user pointer carries the slot number, which leads from an ODE body back to its record.
  dBodySetData(r->id, reinterpret_cast<void*>(uintptr_t(h.slot)));
  return h;
}

namespace detail {

// Runs in two passes: first the contact joints ODE lists on the body, then the records whose ODE
// joint is already gone, which can be found only through the world's contact list.
void dropContactJoints(BodyRef b) {
  Layer& l = layer();
  BodyRec* owner = body(b);
  if (!owner) return;
  // Counts down because destroying a joint takes it out of the list being walked.
  for (int i = dBodyGetNumJoints(owner->id) - 1; i >= 0; --i) {
    dJointID j = dBodyGetJoint(owner->id, i);
    if (dJointGetType(j) != dJointTypeContact) continue;
    destroyJointRecord(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dJointGetData(j))));
  }
  // Spent and dormant joints are in no body's list.
  WorldRec* w = l.worlds.at(owner->world);
  // Skips the scan of the whole contact list when neither the world nor the body can have such
  // records.
  if (!w || !(w->spentJoints || owner->dormantJoints > 0)) return;
  for (JointRef h : w->contacts) {
    JointRec* r = joint(h);
    if (r && !r->id && (r->bodies[0] == b || r->bodies[1] == b)) destroyJointRecord(h.slot);
  }
}

}  // namespace detail

void destroyContactJoints(BodyRef body) { dropContactJoints(body); }

// The handle dies at once, but the ODE body may have to outlive it: during a collision of its
// space, freeing it would pull geoms out of the lists being walked. The slot is released together
// with the ODE body, so it is not reused while the old body still carries its number.
void destroyBody(BodyRef h) {
  BodyRec* r = body(h);
  if (!r) return;
  dBodyID id = r->id;
  dropContactJoints(h);
  Layer& l = layer();
  l.bodies.kill(h.slot);
  // Captures the raw id and the slot, since the handle no longer resolves when this runs.
  auto finish = [id, slot = h.slot] {
    dBodyDestroy(id);
    layer().bodies.release(slot);
  };
  if (bodyChangeLocked(id)) {
    defer(finish);
  } else {
    finish();
  }
}

bool alive(BodyRef b) { return body(b) != nullptr; }

WorldRef bodyWorld(BodyRef b) {
  BodyRec* r = body(b);
  // A body in limbo gives an empty handle, the same answer as a dead one.
  if (!r || r->world == 0) return {};
  return layer().worlds.handle<WorldRef>(r->world);
}

namespace {

void copyBodyState(dBodyID from, dBodyID to) {
  dBodySetPosition(to, dBodyGetPosition(from)[0], dBodyGetPosition(from)[1], dBodyGetPosition(from)[2]);
  dBodySetQuaternion(to, dBodyGetQuaternion(from));
  const dReal* v = dBodyGetLinearVel(from);
  dBodySetLinearVel(to, v[0], v[1], v[2]);
  v = dBodyGetAngularVel(from);
  dBodySetAngularVel(to, v[0], v[1], v[2]);
  dMass m;
  dBodyGetMass(from, &m);
  dBodySetMass(to, &m);
  v = dBodyGetForce(from);
  dBodySetForce(to, v[0], v[1], v[2]);
  v = dBodyGetTorque(from);
  dBodySetTorque(to, v[0], v[1], v[2]);
  // A new ODE body starts with its world's sleep settings; copying them keeps the ones set on this
  // body.
  dBodySetAutoDisableFlag(to, dBodyGetAutoDisableFlag(from));
  dBodySetAutoDisableLinearThreshold(to, dBodyGetAutoDisableLinearThreshold(from));
  dBodySetAutoDisableAngularThreshold(to, dBodyGetAutoDisableAngularThreshold(from));
  dBodySetAutoDisableSteps(to, dBodyGetAutoDisableSteps(from));
  dBodySetAutoDisableTime(to, dBodyGetAutoDisableTime(from));
  dBodySetAutoDisableAverageSamplesCount(to, dBodyGetAutoDisableAverageSamplesCount(from));
  dBodySetGravityMode(to, dBodyGetGravityMode(from));
  dBodySetLinearDamping(to, dBodyGetLinearDamping(from));
  dBodySetAngularDamping(to, dBodyGetAngularDamping(from));
  dBodySetLinearDampingThreshold(to, dBodyGetLinearDampingThreshold(from));
  dBodySetAngularDampingThreshold(to, dBodyGetAngularDampingThreshold(from));
  dBodySetMaxAngularSpeed(to, dBodyGetMaxAngularSpeed(from));
  dBodySetGyroscopicMode(to, dBodyGetGyroscopicMode(from));
  dBodySetFiniteRotationMode(to, dBodyGetFiniteRotationMode(from));
  dVector3 axis;
  dBodyGetFiniteRotationAxis(from, axis);
  dBodySetFiniteRotationAxis(to, axis[0], axis[1], axis[2]);
  // This hands over the slot number, so the new ODE body leads to the same record.
  dBodySetData(to, dBodyGetData(from));
  // Comes last because ODE wakes a body when its auto-disable flag is turned off, which would undo
  // an earlier disable.
  if (dBodyIsEnabled(from)) {
    dBodyEnable(to);
  } else {
    dBodyDisable(to);
  }
}

// dGeomSetBody to another body drops a geom's offset: it is put back.
void moveGeoms(dBodyID from, dBodyID to) {
  // The geoms are listed first because moving one changes the body's chain of geoms during the
  // walk.
  std::vector<dGeomID> geoms;
  for (dGeomID g = dBodyGetFirstGeom(from); g; g = dBodyGetNextGeom(g)) geoms.push_back(g);
  for (dGeomID g : geoms) {
    bool offset = dGeomIsOffset(g);
    dVector3 p{};
    dQuaternion q{};
    if (offset) {
      const dReal* op = dGeomGetOffsetPosition(g);
      p[0] = op[0], p[1] = op[1], p[2] = op[2];
      dGeomGetOffsetQuaternion(g, q);
    }
    setOdeBody(g, to);
    if (offset) {
      dGeomSetOffsetPosition(g, p[0], p[1], p[2]);
      dGeomSetOffsetQuaternion(g, q);
    }
  }
}

}  // namespace

namespace {

// ODE joins bodies of one world only, so a body moves together with every body its
// joints reach.
std::vector<uint32_t> jointGroup(uint32_t first) {
  std::vector<uint32_t> group{first};
  // The group grows while it is walked, so bodies found later are searched as well. For a chain
  // A-B-C starting at A, the first round adds B, the second adds C, and the search of the group
  // keeps A from being added again.
  for (size_t i = 0; i < group.size(); ++i) {
    dBodyID b = layer().bodies.at(group[i])->id;
    for (int k = 0; k < dBodyGetNumJoints(b); ++k) {
      dJointID j = dBodyGetJoint(b, k);
      // Contacts do not tie bodies together here; moveBody drops them instead of carrying them
      // over.
      if (dJointGetType(j) == dJointTypeContact) continue;
      for (int side = 0; side < 2; ++side) {
        BodyRef other = bodyOf(dJointGetBody(j, side));
        if (other && std::find(group.begin(), group.end(), other.slot) == group.end()) {
          group.push_back(other.slot);
        }
      }
    }
  }
  return group;
}

}  // namespace

// An ODE body cannot change its world, so each body of the group gets a new one there with the old
// state, geoms and joints, and the records are switched over. Handles held by callers stay valid.
// Moving to an empty handle means limbo, and a move to the present world succeeds without any
// work.
bool moveBody(BodyRef h, WorldRef w) {
  BodyRec* r = body(h);
  if (!r || (w && !alive(w))) return false;
  if (r->world == w.slot) return true;
  std::vector<uint32_t> group = jointGroup(h.slot);
  Layer& l = layer();
  // All bodies are tested before the first is touched, so a refusal leaves the group whole.
  for (uint32_t slot : group) {
    if (bodyChangeLocked(l.bodies.at(slot)->id)) {
      RLWarning("Physics: a body cannot change worlds while its space is collided");
      return false;
    }
  }
  BodyMap map;
  std::vector<uint32_t> joints;
  for (uint32_t slot : group) {
    dropContactJoints(l.bodies.handle<BodyRef>(slot));
    dBodyID old = l.bodies.at(slot)->id;
    dBodyID nb = dBodyCreate(odeWorld(w.slot));
    copyBodyState(old, nb);
    moveGeoms(old, nb);
    map.push_back({old, nb});
    for (int i = 0; i < dBodyGetNumJoints(old); ++i) {
      // A joint between two bodies of the group turns up at both of them and must be recreated
      // once only.
      auto j = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dJointGetData(dBodyGetJoint(old, i))));
      if (std::find(joints.begin(), joints.end(), j) == joints.end()) joints.push_back(j);
    }
  }
  // Waits until every new body exists, because a joint needs both of its ends, and runs before the
  // old bodies are destroyed.
  for (uint32_t j : joints) recreateJoint(j, w.slot, map);
  for (size_t i = 0; i < group.size(); ++i) {
    // map and group were filled in the same order, so entry i belongs to the same body in both.
    dBodyDestroy(map[i].first);
    BodyRec* moved = l.bodies.at(group[i]);
    moved->id = map[i].second;
    moved->world = w.slot;
  }
  return true;
}

// ---- Body state -------------------------------------------------------------------

namespace {

// A dead or empty handle makes the call a silent no-op, which the setters below rely on.
template <typename F>
void withBody(BodyRef h, F f) {
  if (BodyRec* r = body(h)) f(r->id);
}

// A dead handle reads as the zero vector.
template <typename F>
Vector bodyVector(BodyRef h, F get) {
  BodyRec* r = body(h);
  return r ? vec(get(r->id)) : Vector{0, 0, 0};
}

// A body's pose moves its geoms: deferred while their space is collided.
template <typename F>
void placeBody(BodyRef h, F f) {
  BodyRec* r = body(h);
  if (!r) return;
  if (bodyChangeLocked(r->id)) {
    // The handle is looked up again when the operation runs, since by then the body may be
    // destroyed or have a new ODE id after a move. f is copied, so callers have to capture their
    // values by copy, not by reference.
    defer([h, f] {
      if (BodyRec* again = body(h)) f(again->id);
    });
  } else {
    f(r->id);
  }
}

// Serves ODE's queries that take a point and fill an output vector; a dead handle gives zero.
template <typename F>
Vector bodyPoint(BodyRef h, const Vector& p, F get) {
  dVector3 out{0, 0, 0};
  withBody(h, [&](dBodyID b) { get(b, p[0], p[1], p[2], out); });
  return vec(out);
}

}  // namespace

void setPosition(BodyRef h, const Vector& p) {
  placeBody(h, [p](dBodyID b) { dBodySetPosition(b, p[0], p[1], p[2]); });
}
void setQuaternion(BodyRef h, const Quaternion& q) {
  placeBody(h, [q](dBodyID b) { dBodySetQuaternion(b, q.data()); });
}
void setLinearVel(BodyRef h, const Vector& v) {
  // Not deferred, unlike the position: a velocity moves no geom until the world is stepped.
  withBody(h, [&](dBodyID b) { dBodySetLinearVel(b, v[0], v[1], v[2]); });
}
void setAngularVel(BodyRef h, const Vector& v) {
  withBody(h, [&](dBodyID b) { dBodySetAngularVel(b, v[0], v[1], v[2]); });
}
Vector position(BodyRef h) { return bodyVector(h, dBodyGetPosition); }
Vector linearVel(BodyRef h) { return bodyVector(h, dBodyGetLinearVel); }
Vector angularVel(BodyRef h) { return bodyVector(h, dBodyGetAngularVel); }
Vector force(BodyRef h) { return bodyVector(h, dBodyGetForce); }
Vector torque(BodyRef h) { return bodyVector(h, dBodyGetTorque); }

Quaternion quaternion(BodyRef h) {
  // A dead handle reads as no rotation, which is still a unit quaternion.
  Quaternion q{1, 0, 0, 0};
  withBody(h, [&](dBodyID b) {
    const dReal* d = dBodyGetQuaternion(b);
    q = {d[0], d[1], d[2], d[3]};
  });
  return q;
}

Rotation rotation(BodyRef h) {
  Rotation r = toRotation({1, 0, 0, 0});
  withBody(h, [&](dBodyID b) { std::copy_n(dBodyGetRotation(b), 12, r.begin()); });
  return r;
}

bool setMass(BodyRef h, const Mass& m) {
  BodyRec* r = body(h);
  if (!r) return false;
  // Checked before ODE sees it, because ODE's errors end the program. A refused mass leaves the
  // body with its old one.
  if (const char* problem = massProblem(m)) {
    RLWarning("Physics: mass refused (%s)", problem);
    return false;
  }
  dMass d;
  toOde(m, &d);
  dBodySetMass(r->id, &d);
  return true;
}

Mass mass(BodyRef h) {
  Mass m;
  withBody(h, [&](dBodyID b) {
    dMass d;
    dBodyGetMass(b, &d);
    m = fromOde(d);
  });
  return m;
}

// Forces add up until the next step, after which ODE clears them; setForce replaces the sum
// gathered so far.
void addForce(BodyRef h, const Vector& f) {
  withBody(h, [&](dBodyID b) { dBodyAddForce(b, f[0], f[1], f[2]); });
}
void addTorque(BodyRef h, const Vector& t) {
  withBody(h, [&](dBodyID b) { dBodyAddTorque(b, t[0], t[1], t[2]); });
}
void setForce(BodyRef h, const Vector& f) {
  withBody(h, [&](dBodyID b) { dBodySetForce(b, f[0], f[1], f[2]); });
}
void setTorque(BodyRef h, const Vector& t) {
  withBody(h, [&](dBodyID b) { dBodySetTorque(b, t[0], t[1], t[2]); });
}
// The force is given in the body's own axes, so it turns with the body.
void addRelForce(BodyRef h, const Vector& f) {
  withBody(h, [&](dBodyID b) { dBodyAddRelForce(b, f[0], f[1], f[2]); });
}
void addRelTorque(BodyRef h, const Vector& t) {
  withBody(h, [&](dBodyID b) { dBodyAddRelTorque(b, t[0], t[1], t[2]); });
}
// Force and point are both in world coordinates; addForceAtRelPos takes the point in the body's
// frame but the force still in the world's.
void addForceAtPos(BodyRef h, const Vector& f, const Vector& p) {
  withBody(h, [&](dBodyID b) { dBodyAddForceAtPos(b, f[0], f[1], f[2], p[0], p[1], p[2]); });
}
void addForceAtRelPos(BodyRef h, const Vector& f, const Vector& p) {
  withBody(h, [&](dBodyID b) { dBodyAddForceAtRelPos(b, f[0], f[1], f[2], p[0], p[1], p[2]); });
}
// Body frame to world, with posRelPoint as its inverse. For an unrotated body at (1, 0, 0) the
// point (0, 1, 0) becomes (1, 1, 0) and back again.
Vector relPointPos(BodyRef h, const Vector& p) { return bodyPoint(h, p, dBodyGetRelPointPos); }
Vector posRelPoint(BodyRef h, const Vector& p) { return bodyPoint(h, p, dBodyGetPosRelPoint); }
Vector relPointVel(BodyRef h, const Vector& p) { return bodyPoint(h, p, dBodyGetRelPointVel); }

void enableBody(BodyRef h) { withBody(h, dBodyEnable); }
void disableBody(BodyRef h) { withBody(h, dBodyDisable); }
bool isEnabled(BodyRef h) {
  BodyRec* r = body(h);
  return r && dBodyIsEnabled(r->id);
}

int bodyJointCount(BodyRef h) {
  BodyRec* r = body(h);
  // Dormant joints are in no ODE list, so they are counted from the record.
  return r ? dBodyGetNumJoints(r->id) + int(r->dormantJoints) : 0;
}

// Overrides, for this body alone, the settings it took from its world.
void setAutoDisable(BodyRef h, const AutoDisable& a) {
  withBody(h, [&](dBodyID b) {
    dBodySetAutoDisableFlag(b, a.on);
    dBodySetAutoDisableLinearThreshold(b, a.linearThreshold);
    dBodySetAutoDisableAngularThreshold(b, a.angularThreshold);
    dBodySetAutoDisableSteps(b, a.steps);
    dBodySetAutoDisableTime(b, a.time);
  });
}

AutoDisable autoDisable(BodyRef h) {
  AutoDisable a;
  withBody(h, [&](dBodyID b) {
    a = {dBodyGetAutoDisableFlag(b) != 0, dBodyGetAutoDisableLinearThreshold(b),
         dBodyGetAutoDisableAngularThreshold(b), dBodyGetAutoDisableSteps(b),
         dBodyGetAutoDisableTime(b)};
  });
  return a;
}

void setGravityMode(BodyRef h, bool on) {
  withBody(h, [&](dBodyID b) { dBodySetGravityMode(b, on); });
}
bool gravityMode(BodyRef h) {
  BodyRec* r = body(h);
  return r && dBodyGetGravityMode(r->id);
}
void setDamping(BodyRef h, double linear, double angular) {
  withBody(h, [&](dBodyID b) {
    // Each value is the share of velocity taken off per step, so 0.01 leaves 99 percent and the
    // effect depends on the step length.
    dBodySetLinearDamping(b, linear);
    dBodySetAngularDamping(b, angular);
  });
}
void setFiniteRotation(BodyRef h, bool on, const Vector& axis) {
  withBody(h, [&](dBodyID b) {
    dBodySetFiniteRotationMode(b, on);
    dBodySetFiniteRotationAxis(b, axis[0], axis[1], axis[2]);
  });
}
void setBodyData(BodyRef h, uint32_t word) {
  // Kept in the record, apart from ODE's user pointer that holds the slot, so it also survives a
  // move between worlds.
  if (BodyRec* r = body(h)) r->data = word;
}
uint32_t bodyData(BodyRef h) {
  BodyRec* r = body(h);
  return r ? r->data : 0;
}

}  // namespace ode_ext
