/*
 * Runs the physics frame and owns what a world holds: links, touch records, types and the root
 * node. Step, called on the singleton, advances its own clock, links and drive pass, then walks
 * the registered grounds and hands each one whose pass ran to stepGround, which steps ODE,
 * collides, and delivers the results. Ground worlds keep their own clocks and lists but share the
 * singleton's profile, step counter and step context. Init must come before stepping, and Shutdown
 * must follow before another Init.
 */
#include "physics/physics_world.h"

#include <array>

#include "physics/contact_cache.h"
#include "physics/physics_link.h"
#include "physics/physics_node.h"
#include "platform/messages.h"
#include "resources/object_link.h"

namespace {

NullPhysicsHost gNullHost;
// Not null at any time, because setHost swaps null for the null host; host() can therefore
// dereference it without a check.
PhysicsHost* gHost = &gNullHost;

constexpr int kClasses = ode_ext::kGeomClassCount;
using LimitTable = std::array<std::array<int, kClasses>, kClasses>;

// The general rule fills the table first and the two same-class pairs overwrite it afterwards. Box
// against box thus ends at 4 and sphere against sphere at 1, while sphere against box keeps 8 and
// a pair with a triangle mesh keeps 25.
constexpr LimitTable makeContactLimits() {
  LimitTable t{};
  for (int a = 0; a < kClasses; ++a) {
    for (int b = 0; b < kClasses; ++b) {
      t[a][b] = (a == ode_ext::kTriMeshClass || b == ode_ext::kTriMeshClass) ? 25 : 8;
    }
  }
  t[ode_ext::kBoxClass][ode_ext::kBoxClass] = 4;
  t[ode_ext::kSphereClass][ode_ext::kSphereClass] = 1;
  return t;
}
constexpr LimitTable ContactLimitTable = makeContactLimits();

// Compares the nodes pointed at, so two handles without a target count as equal. Callers drop dead
// entries first, or such an entry could match an empty handle.
bool sameTarget(const ObjectLink& entry, const res::ResRef& handle) {
  return entry.handle.target() == handle.target();
}

}  // namespace

PhysicsWorld& PhysicsWorld::instance() {
  static PhysicsWorld world;
  return world;
}

PhysicsHost& PhysicsWorld::host() { return *gHost; }

void PhysicsWorld::setHost(PhysicsHost* host) { gHost = host ? host : &gNullHost; }

// clear() leaves the list of grounds alone, because Reset uses it too; the list is released
// separately.
PhysicsWorld::~PhysicsWorld() {
  clear();
  worlds.release();
}

void PhysicsWorld::Init() {
  PhysicsWorld& w = instance();
  // Tested before anything is touched, so that a second Init leaves the running world unchanged.
  if (w.exists()) RLFatal("Physics: double init!");
  ode_ext::startLayer();
  w.stepSize = kStepLength;
  w.Reset();
  // Unconfigured: no gravity acts on the trees stepped alone.
  w.globalWorld_ = ode_ext::createWorld(ode_ext::WorldParams{});
  w.scratchBody_ = ode_ext::createBody(w.globalWorld_);
  setHost(nullptr);
}

// ODE itself stays initialised: nodes destroyed after the shutdown still reach the
// layer, whose dead handles answer them.
void PhysicsWorld::Shutdown() {
  // Emptying the two handles makes exists() answer false, which lets a later Init pass its check.
  // The layer is shut down last, after clear() has destroyed the root and the links.
  PhysicsWorld& w = instance();
  ode_ext::destroyWorld(w.globalWorld_);
  w.globalWorld_ = {};
  w.scratchBody_ = {};
  w.clear();
  w.worlds.release();
  ode_ext::shutdownLayer();
}

// The counters are zeroed after clear(), which still counts down, and before CreateType, so the
// root's type is counted: a fresh world has a typeCount of 1. The root comes last because it needs
// that type.
void PhysicsWorld::Reset() {
  clear();
  restartClock();
  nominalStep = lastStep = kStepLength;
  nodeCount = linkCount = touchCount = typeCount = ownedShapeCount = 0;
  waterEnabled = 0;
  gravity = {0, -9.81f, 0};
  gravityLength = 9.81f;
  airDensity = 1.2928f;
  waterPoint = {0, -7, 0};
  waterNormal = {0, -1, 0};
  waterLimits.clear();
  waterFlow = {};
  waterFirst = 300;
  waterSecond = 550;
  PhysicsType* rootType = CreateType(0, kShapeNone, 0, 0, 0, nullptr);
  rootType->flags |= kTypeKeepChildBodies;
  root = PhysicsNode::createLoose(*this, rootType, Vec3{}, nullptr);
}

// Order matters: the loose trees are unhung before the root is destroyed, so they do not go with
// it, and the types are released only after the root that uses one of them. The moved queue is
// emptied without re-sorting its objects. A second call finds nothing left and does no harm to the
// lists.
void PhysicsWorld::clear() {
  if (root) {
    while (PhysicsNode* loose = root->firstChild) loose->unlinkFromParent();
    DestroyNode(root);
    root = nullptr;
  }
  // The head is fetched anew on each turn because detach() may take the link out itself.
  // Afterwards its pointer is only compared with the list's first entry, and it is used again only
  // if it is still there.
  while (auto* head = static_cast<PhysicsLink*>(links.first())) {
    head->detach();
    // A link class whose detach leaves it linked would keep the head for ever.
    if (links.first() == head) {
      head->unlink();
      --linkCount;
      delete head;
    }
  }
  touches.release();
  touchCount = 0;
  pendingTouches_.clear();
  while (auto* type = static_cast<PhysicsType*>(types.first())) ReleaseType(type);
  emptyMovedQueue(false);
  waterLimits.clear();
  waterLimits.shrink_to_fit();
}

void PhysicsWorld::restartClock() {
  time = nextTime = pendingTime = 0;
  clock_ = 0;
}

// Example: with dt 0.00006 the first call only stores the time and answers 0; the second reaches
// 0.00012, above kMinStep, and runs one pass of that length. While the links and the drive pass
// run, time still holds the start of the step and nextTime its end. The stage times and the step
// counter go to the singleton even when a ground's world is advanced.
int PhysicsWorld::advance(float dt, const res::ResRef& world) {
  pendingTime += dt;
  if (pendingTime < kMinStep) return 0;
  const float s = pendingTime;
  pendingTime = 0;
  lastStep = s;
  // Summed in f64: an f32 clock past a few thousand seconds would add each step with
  // a visible error.
  clock_ += s;
  nextTime = float(clock_);
  StageProfile& profile = instance().profile;
  ++instance().stepCounter;
  {
    StageTimer t(profile.links);
    applyLinks();
  }
  {
    StageTimer t(profile.drive);
    host().drivePass(s, world);
  }
  time = nextTime;
  return 1;
}

void PhysicsWorld::applyLinks() {
  IntrusiveListNode* at = links.first();
  while (at) {
    // Taken before apply(), since a link that answers a negative value is deleted below and could
    // no longer lead to its successor.
    IntrusiveListNode* next = links.next(at);
    auto* link = static_cast<PhysicsLink*>(at);
    if (link->apply() < 0) {
      link->unlink();
      --linkCount;
      delete link;
    }
    at = next;
  }
}

void PhysicsWorld::addLink(PhysicsLink* link) {
  links.pushBack(link);
  ++linkCount;
}

// The link must be in this world's list: the count drops without a check, and the pointer is dead
// afterwards.
void PhysicsWorld::removeLink(PhysicsLink* link) {
  link->unlink();
  --linkCount;
  delete link;
}

int PhysicsWorld::Step(float dt) {
  // Cleared before advance(), which already adds its link and drive times to the profile.
  profile = {};
  ContactCache& cache = ContactCache::instance();
  cache.drops = {};
  const res::ResRef noWorld;
  advance(dt, noWorld);
  LinkWalk walk(worlds);
  while (ObjectLink* entry = walk.next()) {
    // The walk fetches entries so that the current one may be deleted; a ground that is gone
    // leaves the list here without being stepped.
    if (!entry->handle.target()) {
      delete entry;
      continue;
    }
    PhysicsHost::Ground ground;
    if (!host().groundOf(entry->handle, ground) || !ground.world) continue;
    // A ground steps its ODE world only with the time its own pass accumulated: ODE
    // clears the force accumulators at every step, so steps without a drive pass would
    // run without the drive forces.
    if (!ground.world->advance(dt, entry->handle)) continue;
    if (ode_ext::alive(ground.odeWorld)) stepGround(ground);
  }
  profile.droppedEdges = cache.drops.edges;
  profile.droppedBehind = cache.drops.behind;
  profile.droppedDuplicates = cache.drops.duplicates;
  return 1;
}

// Runs on the singleton for one ground: `this` holds the profile, the pending touches and the
// context, while w is the ground's own world with its clock and touch records.
void PhysicsWorld::stepGround(const PhysicsHost::Ground& ground) {
  PhysicsWorld& w = *ground.world;
  pointMaterialCache(ground.materialOwner);
  // Tells the collision and contact code which world is being stepped and for how long. It is
  // emptied at the end, so it holds only during this function.
  stepContext = {&w, ground.odeWorld, w.lastStep};
  {
    StageTimer t(profile.odeStep);
    ode_ext::stepWorld(ground.odeWorld, w.lastStep);
  }
  if (ode_ext::alive(ground.space)) {
    // The per-geom pass times itself; the pairs take the rest.
    const double perGeomBefore = profile.perGeom;
    double collision = 0;
    {
      StageTimer t(collision);
      perGeomStart_ = std::chrono::steady_clock::now();
      ode_ext::collideSpace(ground.space, this, &NearCallback, &afterCollideGeom, &perGeomPassDone);
    }
    // The timer covers the whole collision, so the per-geom share added meanwhile is taken off. If
    // the collision took 5 and the per-geom time grew by 2, the pairs get 3.
    profile.pairs += collision - (profile.perGeom - perGeomBefore);
  }
  {
    StageTimer t(profile.contacts);
    deliverPendingTouches();
    flushContacts();
  }
  {
    StageTimer t(profile.moved);
    movedObjectPass();
  }
  {
    StageTimer t(profile.touches);
    w.updateTouches();
  }
  ode_ext::ContactHooks hooks;
  hooks.second = &reportImpact;
  hooks.third = &reportImpact;
  hooks.user = this;
  {
    StageTimer t(profile.jointPass);
    ode_ext::runContactPass(ground.odeWorld, hooks);
  }
  stepContext = {};
}


void PhysicsWorld::dropDeadWorlds() {
  LinkWalk walk(worlds);
  while (ObjectLink* entry = walk.next()) {
    if (!entry->handle.target()) delete entry;
  }
}

// The list owns the ObjectLink made here; RemoveWorld, or a sweep once the ground is gone, deletes
// it.
int PhysicsWorld::AddWorld(const res::ResRef& ground) {
  dropDeadWorlds();
  for (IntrusiveListNode* at = worlds.first(); at; at = worlds.next(at)) {
    if (sameTarget(*static_cast<ObjectLink*>(at), ground)) RLFatal("duplicate addWorld!");
  }
  worlds.pushBack(new ObjectLink(ground));
  return 1;
}

int PhysicsWorld::RemoveWorld(const res::ResRef& ground) {
  dropDeadWorlds();
  for (IntrusiveListNode* at = worlds.first(); at; at = worlds.next(at)) {
    auto* entry = static_cast<ObjectLink*>(at);
    if (!sameTarget(*entry, ground)) continue;
    delete entry;
    return 1;
  }
  return 0;
}

int PhysicsWorld::StepSingle(float dt, PhysicsNode* node) {
  using namespace ode_ext;
  if (dt < kMinStep || !node) return 0;
  // The scratch body is stepped without joints, so a jointed body would lose its constraints; it
  // is refused before the host is called.
  if (alive(node->body) && bodyJointCount(node->body) > 0) return 0;
  host().controlObject(dt, node->owner);
  host().driveObject(dt, node->owner);
  const BodyRef body = node->body;
  // Read after the control and drive calls, so forces they added to the body take part in this
  // step.
  if (alive(body) && alive(scratchBody_)) {
    // The scratch body takes the body's state and gives it back, so that the body's
    // handle, world and geoms stay as they are; without joints the result is the
    // body's own step.
    const Vector f = force(body), t = torque(body);
    setMass(scratchBody_, mass(body));
    setPosition(scratchBody_, position(body));
    setQuaternion(scratchBody_, quaternion(body));
    setLinearVel(scratchBody_, linearVel(body));
    setAngularVel(scratchBody_, angularVel(body));
    setGravityMode(scratchBody_, gravityMode(body));
    addForce(scratchBody_, f);
    addTorque(scratchBody_, t);
    if (isEnabled(body)) {
      enableBody(scratchBody_);
      stepWorld(globalWorld_, dt);
    }
    setPosition(body, position(scratchBody_));
    setQuaternion(body, quaternion(scratchBody_));
    setLinearVel(body, linearVel(scratchBody_));
    setAngularVel(body, angularVel(scratchBody_));
    // The step used the accumulated force and torque up.
    addForce(body, {-f[0], -f[1], -f[2]});
    addTorque(body, {-t[0], -t[1], -t[2]});
  }
  // No space collision runs here, so the per-geom work is called by hand for this node's geom.
  if (alive(node->geom)) {
    StageTimer t(instance().profile.perGeom);
    afterCollideGeom(this, node->geom);
  }
  // Climbs from a merged node to the first ancestor that is not merged, and queues that node's
  // owner.
  PhysicsNode* top = node;
  while (top->parent && (top->flags & kNodeMerged)) top = top->parent;
  queueMovedObject(top->owner);
  return 1;
}

// Classes outside the table answer 0 rather than reading past it.
int PhysicsWorld::contactLimit(int classA, int classB) {
  if (classA < 0 || classB < 0 || classA >= kClasses || classB >= kClasses) return 0;
  return ContactLimitTable[classA][classB];
}

int PhysicsWorld::contactLimit(ode_ext::GeomRef a, ode_ext::GeomRef b) {
  return contactLimit(ode_ext::geomClass(a), ode_ext::geomClass(b));
}

// A row outside the table leaves the geom's bits as they are.
void setCollisionGroup(ode_ext::GeomRef geom, int row) {
  if (row < 0 || row >= int(std::size(CollisionGroupTable))) return;
  ode_ext::setCollideBits(geom, CollisionGroupTable[row].collide);
  ode_ext::setCategoryBits(geom, CollisionGroupTable[row].category);
}
