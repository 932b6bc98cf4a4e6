/*
 * Turns a keyword text into a shared object type and builds, updates and tears down the placed
 * instances of it. The factory only stores where the text comes from; parsing waits until
 * loadType, which the first createInstance calls if needed. Creating an instance reads its pose,
 * makes its physics bodies, then adds renders, foliage, hit points and timers, in an order where
 * later steps rely on the bodies. Two handles carry the physics: mainBody for the reference
 * component and rootBody for the compound root or another body. Once a reference body exists,
 * component poses are derived from it, not from the stored pose.
 */
#include "game/object_kind.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "game/game_nodes.h"
#include "game/game_ref.h"
#include "game/game_world.h"
#include "game/memory_texts.h"
#include "game/object_creation.h"
#include "game/wide_integer.h"
#include "physics/node_pair_link.h"
#include "physics/physics_node.h"
#include "physics/physics_resource_nodes.h"
#include "physics/physics_world.h"
#include "platform/messages.h"
#include "platform/scan.h"
#include "platform/strings.h"
#include "platform/typed_args.h"
#include "resources/resource_engine.h"
#include "script/natives/game_time.h"
#include "script/natives/number_natives.h"

using objects::applyDetail;
using objects::armAmbientTimer;
using objects::bodyOf;
using objects::componentWorldPose;
using objects::foliageTries;
using objects::generateFoliage;
using objects::isDaytime;
using objects::random01;
using objects::requestLoading;
using objects::self;
using objects::wideInt;

namespace {

constexpr uint32_t kTriggerNodeFlags = 0x11040;
constexpr uint32_t kObjectFlagInit = 0x8000;
constexpr int32_t kAnimateCallback = 28;
constexpr float kRootMass = 0.01f;
constexpr float kRootRadius = 0.1f;
// Compared with squared distances, so a position has to be off by about 0.0001 units to count as
// moved.
constexpr float kPoseMoveEpsilon = 1e-8f;
constexpr float kWakeSpeedSq = 0.0001f;


// The type goes with its last holder; while nodes still use it, with the last node.
void releaseShape(PhysicsTypeRef& ref) {
  // The pointer is copied first because the counts are read after this handle has let go.
  PhysicsType* type = ref.type;
  if (!type) return;
  ref.release();
  if (type->userCount) return;
  if (type->nodeCount == 0)
    PhysicsWorld::ReleaseType(type);
  else
    type->flags |= kTypeReleaseWithLastNode;
}

bool isDynamicNode(const res::ResourceNode* node) { return node && node->id() >= res::kDynamicBase; }

Vec3 shapeCentre(const ObjectComponent& c) {
  const ShapeRecord* shape = c.shape.type ? c.shape.type->shape() : nullptr;
  return shape ? shape->centre : Vec3{0, 0, 0};
}

}  // namespace

void objects::requestLoading(const res::ResRef& ref) {
  res::ResourceEngine* engine = res::ResourceEngine::current();
  if (engine && ref && !ref.target()->loaded()) engine->loadNode(ref.target(), 0);
}

int32_t objects::wideInt(double value) {
  // Without the clamp a value such as 3000000000 would wrap to a negative number; it becomes
  // 2147483647 instead.
  return int32_t(std::clamp<int64_t>(wideInteger(value), std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max()));
}

// Dividing by 32768 keeps the result below 1: the largest 15-bit number, 32767, gives about
// 0.99997. Callers that scale it to an index or range rely on that.
float objects::random01() { return float(rand15()) / 32768.0f; }

PhysicsNode* objects::bodyOf(const res::ResRef& instance) {
  res::ResourceNode* node = instance.target();
  if (!node || node->type() != res::INSTANCE_PHYSICS) return nullptr;
  auto* physics = dynamic_cast<PhysicsInstanceNode*>(node);
  return physics ? physics->physicsNode() : nullptr;
}

int32_t matchOwner(const res::ResourceNode* object, const NodePairLink& pair) {
  // The second body is tested first, so it wins when both bodies belong to the object. A null
  // object matches neither side.
  if (object && pair.owner(1).target() == object) return 1;
  return object && pair.owner(0).target() == object ? 0 : -1;
}

// The day is what the one night test of every kind leaves.
bool objects::isDaytime() { return !isNight(); }

Mat34 ObjectInstance::rotation() const {
  Mat34 r;
  r.fromYpr(ypr);
  return r;
}

namespace {

// The object's frame: from the reference body while it lives, else the stored pose.
void objectFrame(const ObjectType& t, const ObjectInstance& o, Vec3& pos, Mat34& rot) {
  const PhysicsNode* body = t.refComponent >= 0 ? bodyOf(o.mainBody) : nullptr;
  if (!body) {
    pos = o.pos;
    rot = o.rotation();
    return;
  }
  const ObjectComponent& ref = t.components[t.refComponent];
  // Undoes the reference component's offset from the object. With no rotation, component position
  // (0,1,0), shape centre (0,0.5,0) and the body at (10,5.5,3), the object lies at (10,4,3). The
  // shape centre counts because bodies are placed at their mass centre. setState applies the same
  // offset the other way round.
  rot.mulTransposed(body->rotation, ref.rot);
  pos = body->position - rot.rotate(ref.pos + ref.rot.rotate(shapeCentre(ref)));
}

}  // namespace

void objects::componentWorldPose(const ObjectType& t, const ObjectInstance& o, const ObjectComponent& c, Vec3& pos,
                                 Mat34& rot) {
  Vec3 framePos;
  Mat34 frameRot;
  objectFrame(t, o, framePos, frameRot);
  pos = framePos + frameRot.rotate(c.pos);
  rot.mul(frameRot, c.rot);
}

void ObjectComponent::releaseHandles() {
  releaseShape(shape);
  resource.release();
  kind = 0;
  pos = {0, 0, 0};
  rot = Mat34::identity();
}

void ObjectComponent::clear() {
  releaseHandles();
  flags = 0;
  colors.clear();
  renderTypes.clear();
  variations.clear();
}

FoliageItem::FoliageItem(const Vec3& p, uint32_t renderTypeId, float scaleA, float scaleB, int32_t id) {
  auto bits = [](float f) {
    uint32_t w;
    // Copies the bit pattern, so 1.0 is stored as 0x3F800000; a plain conversion would store 1 and
    // lose fractions.
    std::memcpy(&w, &f, sizeof w);
    return w;
  };
  const uint32_t values[10] = {kTag, bits(p.x), bits(p.y), bits(p.z), renderTypeId, bits(scaleA), bits(scaleB),
                               0, 0xFFFFFFFFu, uint32_t(id)};
  std::memcpy(words, values, sizeof words);
}

ObjectType::ObjectType() = default;

ObjectType::~ObjectType() {
  for (ObjectComponent& c : components) c.clear();
}

res::ResourceId ObjectType::ownerNodeId() const { return owner.target() ? owner.target()->id() : 0; }

void ObjectType::releaseComponents() {
  // Visits all the slots, not just the used ones. With loadCount above 0 the flags and lists
  // survive for the coming parse; after unloadType has set it to 0 they are cleared as well.
  for (ObjectComponent& c : components) loadCount ? c.releaseHandles() : c.clear();
  componentCount = 0;
}

void ObjectType::resetParsedFields() {
  maxHitPoints = startHitPoints = -1.0f;
  releaseComponents();
  refComponent = -1;
  compound = 0;
  initFlags = 1;
  isPowerup = 0;
  ambientCount = 0;
  impact.scrapeThreshold = 0;
  boxCentre = boxHalf = {0, 0, 0};
  res::ResourceEngine* engine = res::ResourceEngine::current();
  // A type without an owner node, or one set up before an engine exists, has no pack.
  pack = engine && owner.target() ? engine->packOf(owner.target()->id()) : nullptr;
}

// Decides between one body tree and separate bodies. Two shapes form a compound unless both are
// static and the reference is component 0. Any other number does so only with more than one shape
// and at least one that is not static: three static shapes give 0, two static and one moving give
// 1. A shape component whose type is null counts as not static.
void ObjectType::computeCompound() {
  int32_t n = 0, s = 0;
  for (int32_t i = 0; i < componentCount; ++i) {
    const ObjectComponent& c = components[i];
    if (!c.hasShape()) continue;
    ++n;
    const PhysicsType* shape = c.shape.type;
    if (shape && (shape->flags & kTypeStatic) && shape->inverseMass == 0) ++s;
  }
  if (n == 2)
    compound = s == 2 && refComponent == 0 ? 0 : 1;
  else
    compound = n > 1 && s < n ? 1 : 0;
}

void ObjectType::loadType() {
  resetParsedFields();
  // Text held in memory goes before the path. Swapping with an empty string gives the buffer back
  // at once, since the text is not needed after parsing.
  if (!cfgText.empty()) {
    ReadCfgBuffer(cfgText.data(), cfgLength, kObjectCfgKeywords, this);
    std::string().swap(cfgText);
    cfgLength = 0;
  } else if (cfgPath[0]) {
    ReadCfgFile(cfgPath, kObjectCfgKeywords, this);
  }
  // Has to follow the parse, because it reads the components and refComponent that the text sets.
  computeCompound();
  ++loadCount;
}

void ObjectType::unloadType() {
  std::string().swap(cfgText);
  cfgLength = 0;
  if (loadCount) {
    for (ObjectComponent& c : components) {
      releaseShape(c.shape);
      // Only render components give up their resource here; the other kinds keep theirs until the
      // next load resets the components or the type is destroyed.
      if (c.kind == kComponentRender) c.resource.release();
    }
    foliageMaterials.clear();
    foliageMaterialCount = -1;
    impact.releaseScrape();
    // Zero makes the next createInstance load the type again.
    loadCount = 0;
  }
  GameType::unloadType();
}

int32_t ObjectType::levelOf(float value) const {
  // With lodCount 2 and limits 0, 10, 50, a value of 9 is level 0, exactly 10 is level 1, and 60
  // passes both tests and gives 2. The result can thus equal lodCount, and levelHigh then reads
  // one limit further, which the array has room for.
  for (int32_t i = 0; i < lodCount; ++i)
    if (value < lodLimits[i + 1]) return i;
  return lodCount;
}

bool ObjectType::wanted(const ObjectComponent& c, int32_t level) const {
  // The level range sits in two 4-bit fields of the flags, both ends included. Flags 0x310044 mean
  // levels 1 to 3, time-dependent, by day: the component shows at level 2 at noon, but not at
  // night or at level 0.
  if (c.kind != kComponentRender || level < c.lowestLevel() || level > c.highestLevel()) return false;
  if (!(c.flags & kComponentTimeOfDay)) return true;
  return isDaytime() == ((c.flags & kComponentByDay) != 0);
}

namespace {

void placeBounds(const ObjectType& t, ObjectInstance& o, res::ResourceNode* node) {
  auto* bounded = dynamic_cast<res::BoundedNode*>(node);
  // Only dynamic nodes with a parsed box are given bounds here; others keep the bounds they have.
  if (!bounded || !isDynamicNode(node) || lengthSq(t.boxHalf) == 0) return;
  const Mat34 r = o.rotation();
  Vec3 half;
  float* h = &half.x;
  // Absolute matrix entries give the upright box that encloses the turned one: half sizes (1,2,3)
  // after a quarter turn about the vertical become (3,2,1). Writing through h needs x, y and z to
  // lie next to each other in Vec3.
  for (int i = 0; i < 3; ++i)
    h[i] = std::fabs(r.m[i][0]) * t.boxHalf.x + std::fabs(r.m[i][1]) * t.boxHalf.y + std::fabs(r.m[i][2]) * t.boxHalf.z;
  bounded->bounds.setBox(o.pos + r.rotate(t.boxCentre), half);
}

// A body node at the component's world pose of its mass centre.
void bodyPose(const ObjectType& t, const ObjectInstance& o, const ObjectComponent& c, Vec3& pos, Mat34& rot) {
  componentWorldPose(t, o, c, pos, rot);
  pos = pos + rot.rotate(shapeCentre(c));
}

void createCompoundBodies(ObjectType& t, ObjectInstance& o) {
  PhysicsWorld& world = PhysicsWorld::instance();
  // A small, light sphere at the object's own pose serves as the parent of the shape nodes, so the
  // root's pose is the object's pose.
  PhysicsType* rootType = world.CreateType(kRootMass, kShapeSphere, kRootRadius, 0, 0, nullptr);
  PhysicsNode* root = PhysicsRef::create(o.rootBody, o.object, rootType, o.pos, o.rotation(), "root",
                                         t.linearDamping, t.angularDamping);
  if (!root) {
    // No node has taken the root type over, so it is released here; the object then stays without
    // bodies.
    PhysicsWorld::ReleaseType(rootType);
    return;
  }
  for (int32_t i = 0; i < t.componentCount; ++i) {
    ObjectComponent& c = t.components[i];
    if (!c.hasShape() || !c.shape.type) continue;
    Vec3 pos;
    Mat34 rot;
    bodyPose(t, o, c, pos, rot);
    PhysicsNode* node = world.CreateNode(root, c.shape.type, pos, &rot);
    if (!node) continue;
    node->owner.setNode(o.object.target());
    if (c.kind == kComponentTrigger) node->flags |= kTriggerNodeFlags;
    // Just the reference component gets a physics instance of its own. From here on bodyPose works
    // through that body, which still stands where the stored pose put it.
    if (i == t.refComponent) o.mainBody.setNode(createPhysicsInstance(o.object, 0, node, "obone"));
  }
  // The mass is computed last, when all the child nodes hang on the root.
  PhysicsNode::ComputeMass(root);
}

void createSingleBodies(ObjectType& t, ObjectInstance& o) {
  for (int32_t i = 0; i < t.componentCount; ++i) {
    ObjectComponent& c = t.components[i];
    if (!c.hasShape() || !c.shape.type) continue;
    Vec3 pos;
    Mat34 rot;
    bodyPose(t, o, c, pos, rot);
    PhysicsNode* node =
        PhysicsRef::create(o.rootBody, o.object, c.shape.type, pos, rot, "obody", t.linearDamping, t.angularDamping);
    if (!node) continue;
    if (c.kind == kComponentTrigger) node->flags |= kTriggerNodeFlags;
    // PhysicsRef::create fills rootBody, so the reference body is moved to mainBody and rootBody
    // is emptied for a later shape. With two static shapes and reference 0, component 0 ends up in
    // mainBody and component 1 in rootBody.
    if (i == t.refComponent) {
      o.mainBody.setNode(o.rootBody.target());
      o.rootBody.release();
    }
  }
}

// Also true when no component has a shape, so an object made of renders alone is marked as without
// collision.
bool allWithoutCollision(const ObjectType& t) {
  for (int32_t i = 0; i < t.componentCount; ++i) {
    const PhysicsType* shape = t.components[i].shape.type;
    if (shape && !(shape->flags & kTypeNoCollision)) return false;
  }
  return true;
}

bool hasTimeOfDayParts(const ObjectType& t) {
  for (int32_t i = 0; i < t.componentCount; ++i)
    if (t.components[i].kind == kComponentRender && (t.components[i].flags & kComponentTimeOfDay)) return true;
  return false;
}

// The compound root goes first; a single-body object whose only shape is the reference has an
// empty rootBody and falls back to mainBody.
const res::ResRef& shownBody(const ObjectInstance& o) { return o.rootBody ? o.rootBody : o.mainBody; }

// Static shapes have no mass and so no body: their geoms rest on the ground's.
bool hasOwnBody(PhysicsNode* node) {
  PhysicsNode* owner = node ? node->bodyOwner() : nullptr;
  return owner && (owner->flags & kNodeHasMass);
}

// Hit points, the start-up sleep and the check that a destroyable object can move.
void setUpHitPoints(ObjectType& t, ObjectInstance& o) {
  o.hitPoints = t.startHitPoints;
  PhysicsNode* main = bodyOf(o.mainBody);
  PhysicsNode* shown = bodyOf(shownBody(o));
  if (t.initFlags & 1) {
    if (main) PhysicsNode::disableTree(main);
    if (shown) PhysicsNode::disableTree(shown);
  }
  const bool movable = hasOwnBody(main ? main : shown);
  // A negative start value on an object that cannot move is replaced by 1.
  if (t.startHitPoints < 0 && main && !movable) o.hitPoints = 1.0f;
  if (t.maxHitPoints > 0 && !movable) {
    RLWarning("Error! destroyable static object type: %s!", t.owner.target() ? t.owner.target()->name() : "");
    o.hitPoints = 0;
    // This writes to the shared type, so instances created later start with 0 hit points too.
    t.startHitPoints = 0;
  }
}

}  // namespace

void objects::armAmbientTimer(const ObjectType& t, ObjectInstance& o, float fireTime) {
  // The product is taken in 64 bits and scaled down, so the index stays below ambientCount: 16384
  // with 3 sounds gives 1, and the timer id is 65537. Callers must have at least one sound. The
  // low 16 bits are 1, which keeps these ids apart from kOutOfSightTimer.
  const int32_t index = int32_t(int64_t(rand15()) * t.ambientCount / 32768);
  GameRef::addTimer(o.object, fireTime, 0x80000080u, (index << 16) + 1);
  requestLoading(t.ambient[index].sound);
}

GameTypeInstance* ObjectType::createInstance(const res::ResRef& object, const char* creationData) {
  ++instanceCount;
  if (!loadCount) loadType();
  auto* o = new ObjectInstance;
  res::ResourceNode* node = object.target();
  o->object.setNode(node);
  GameObjectPart* part = gameObjectPart(node);

  RLScan(creationData ? creationData : "", "%f,%f,%f,%f,%f,%f,%d", &o->pos.x, &o->pos.y, &o->pos.z, &o->ypr.x,
         &o->ypr.y, &o->ypr.z, &o->seed);
  // A negative seed, also the default, is replaced by one made from the position, so an object at
  // the same place gets the same seed again: (10,2,30) gives 42. The mask keeps it from being
  // negative.
  if (o->seed < 0) o->seed = wideInt(double(o->pos.x + o->pos.y + o->pos.z)) & 0x7FFFFFFF;
  placeBounds(*this, *o, node);

  int32_t level = 0;
  if (lodCount > 0 && node) {
    level = levelOf(node->reqDetail);
    if (part) {
      // The part is told the range in which this level holds, with the lower end at 0 for level 0.
      part->minDetail = levelLow(level);
      part->maxDetail = levelHigh(level);
    }
    node->setFlags(res::RIF_UNREPRODUCABLE);
  }
  o->planePoint = o->pos;
  o->planeNormal = o->rotation().rotate(Vec3{0, 1, 0});

  if (compound)
    createCompoundBodies(*this, *o);
  else
    createSingleBodies(*this, *o);
  if (part && (initFlags & 2)) part->partFlags |= kObjectFlagInit;
  // Runs after the bodies are made, because the flag goes on the shown body's node as well.
  if (node && allWithoutCollision(*this)) {
    node->setFlags(res::RIF_NOCOLLISION);
    if (res::ResourceNode* body = shownBody(*o).target()) body->setFlags(res::RIF_NOCOLLISION);
  }
  // Without this flag, parts tied to day or night might not be looked at while the detail value
  // stays the same.
  if (part && hasTimeOfDayParts(*this)) part->partFlags |= GameObjectPart::kAlwaysUpdate;

  applyDetail(*this, *o, level);
  // Covers the renders of all levels, not just the current one, so that a later change of level
  // finds them requested.
  for (int32_t i = 0; i < componentCount; ++i)
    if (components[i].kind == kComponentRender) requestLoading(components[i].resource);
  // A product below 1 skips the surface search and the creation of an empty render instance.
  if (foliageType && foliageTries(*this) >= 1) generateFoliage(*this, *o);
  setUpHitPoints(*this, *o);

  if (isDynamicNode(node)) placeInWorldTree(node);
  if (loopSound) GameWorld::instance().registerCallback(object, kAnimateCallback);
  if (ambientCount > 0) {
    const AmbientSound& first = ambient[0];
    const float now = PhysicsWorld::instance().simulationTime();
    // The first delay uses the times of sound 0, whichever sound the draw picks: a minDelay of 5
    // and a delaySpan of 10 fire from 5 to just under 15 after now.
    armAmbientTimer(*this, *o, now + first.minDelay + random01() * first.delaySpan);
  }
  if (part) part->eventMask |= kObjectEvents;
  return o;
}

int32_t ObjectType::destroyInstance(GameTypeInstance* instance, uint32_t) {
  ObjectInstance& o = self(instance);
  --instanceCount;
  GameRef::destroy(o.rootBody);
  GameRef::destroy(o.mainBody);
  for (int32_t i = 0; i < o.renderCount; ++i) GameRef::destroy(o.renders[i]);
  o.surfaces.clear();
  // Balances the registration in createInstance and needs the object handle, so it comes before
  // the delete.
  if (loopSound) GameWorld::instance().unregisterCallback(o.object, kAnimateCallback);
  delete &o;
  return 1;
}

void ObjectType::detailValue(GameTypeInstance* instance, float) {
  ObjectInstance& o = self(instance);
  // The cheap comparison goes first, so the components are searched only when day and night have
  // changed since the last applyDetail.
  if (isDaytime() != o.appliedByDay && hasTimeOfDayParts(*this)) applyDetail(*this, o, o.level);
}

void ObjectType::setState(const res::ResRef& object, const TypedArgs* state) {
  GameObjectPart* part = gameObjectPart(object.target());
  // An object without a game part, or with an instance of another kind, is left alone.
  auto* o = part ? dynamic_cast<ObjectInstance*>(part->instance) : nullptr;
  if (!o) return;
  Vec3 v{0, 0, 0}, w{0, 0, 0};
  if (state) {
    state->get("ffffffffffff", &o->pos.x, &o->pos.y, &o->pos.z, &o->ypr.x, &o->ypr.y, &o->ypr.z, &v.x, &v.y, &v.z,
               &w.x, &w.y, &w.z);
  } else {
    // Without a state the object is restored to its stored pose with 1 hit point and, as v and w
    // stay zero, at rest.
    o->hitPoints = 1.0f;
  }
  const bool byReference = !compound && refComponent >= 0;
  PhysicsNode* body = byReference ? bodyOf(o->mainBody) : bodyOf(shownBody(*o));
  if (!body) return;
  Vec3 pos = o->pos;
  Mat34 rot = o->rotation();
  // A reference body stands at its component's mass centre, so the object's pose is carried over
  // to it first. Other bodies take the object's pose directly.
  if (byReference) {
    const ObjectComponent& ref = components[refComponent];
    pos = pos + rot.rotate(ref.pos + ref.rot.rotate(shapeCentre(ref)));
    rot.postMultiply(ref.rot);
  }
  // A body that is already in place is not set again.
  if (lengthSq(pos - body->position) >= kPoseMoveEpsilon || rot.distanceSq(body->rotation) >= kPoseMoveEpsilon) {
    body->setPosition(pos);
    body->setRotation(rot);
  }
  PhysicsNode* top = body->topBodyOwner();
  if (!top) return;
  // Velocities go to the topmost owner, since a child node moves with it. The two branches below
  // split at a speed of 0.01, linear or angular, compared in squares.
  top->setLinearVel(v);
  top->setAngularVel(w);
  if (lengthSq(v) > kWakeSpeedSq || lengthSq(w) > kWakeSpeedSq)
    PhysicsNode::markTree(top);
  else
    top->enableSubtree();
}

// The returned pointer refers to a handle inside the instance and is valid only as long as the
// instance lives.
const res::ResRef* ObjectType::collide(GameTypeInstance* instance) { return &shownBody(self(instance)); }

uint32_t ObjectType::getInfo(GameTypeInstance* instance, int32_t kind, void* out) {
  // The target handle is optional; the id is returned either way, or 0 for an empty handle.
  auto bindOut = [out](const res::ResRef& from) -> uint32_t {
    if (out) static_cast<res::ResRef*>(out)->setNode(from.target());
    return from.target() ? from.target()->id() : 0;
  };
  switch (kind) {
    case 1:
      return instance ? bindOut(shownBody(self(instance))) : 0;
    case 6:
      return bindOut(owner);
    case 7:
      return isPowerup ? 8 : 1;
    case 15: {
      // Requiring a positive maximum avoids the division by zero. The answer is a percentage: 30
      // of 120 hit points give 25.
      if (!instance || !(maxHitPoints > 0)) return 0;
      return uint32_t(wideInt(double(self(instance).hitPoints) / double(maxHitPoints) * 100.0));
    }
    case 75:
      return instance && isDynamicNode(self(instance).object.target()) ? 1 : 0;
    default:
      return 0;
  }
}

GameType* CreateObjectType(const char* text, res::ResourceNode* owner) {
  auto* type = new ObjectType;
  type->owner.setNode(owner);
  uint32_t handle = 0;
  int32_t length = 0;
  // The width 255 leaves room for the terminator in the 256-byte path.
  RLScan(text ? text : "", "%255s %u %d", type->cfgPath, &handle, &length);
  if (handle && takeMemoryText(handle, type->cfgText)) {
    // A negative length or one beyond the text becomes the text's full size: 150 for a text of 100
    // characters gives 100. ReadCfgBuffer is therefore not told to read past the end.
    type->cfgLength = length < 0 || size_t(length) > type->cfgText.size() ? int32_t(type->cfgText.size()) : length;
    type->cfgPath[0] = 0;
  } else if (!std::strcmp(type->cfgPath, "-")) {
    type->cfgPath[0] = 0;
  }
  return type;
}
