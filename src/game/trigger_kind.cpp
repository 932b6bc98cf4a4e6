/*
 * Implements a game type whose instances are sensor shapes that count what enters and leaves them.
 * createInstance reads pose, shape and sizes from the creation text, makes a physics type, and
 * builds a body node from it at the object's ground. The instance holds both the shape and the
 * body until destroyInstance. Enter and leave events change the occupant count, while setState
 * moves the body and can resize a sphere.
 */
#include "game/trigger_kind.h"

#include <cmath>

#include "game/body_state.h"
#include "game/game_nodes.h"
#include "game/game_ref.h"
#include "game/object_creation.h"
#include "physics/physics_node.h"
#include "physics/physics_resource_nodes.h"
#include "physics/physics_world.h"
#include "platform/messages.h"
#include "platform/scan.h"
#include "platform/strings.h"
#include "platform/typed_args.h"

namespace {

constexpr uint32_t kEnterEvent = 0x20;
constexpr uint32_t kLeaveEvent = 0x40;
constexpr int32_t kInfoTrigger = 22;
constexpr uint32_t kBodyRootFlags = 0x15042;
constexpr int kTriggerCollisionGroup = 3;
// Room for the 64 characters the scan format allows plus the closing zero; the two have to change
// together.
constexpr int kShapeWordSize = 65;
constexpr float kDefaultSizes[3] = {10, 0, 0};

// The cast is unchecked, so the instance must be one that createInstance made.
TriggerInstance& asTrigger(GameTypeInstance* instance) { return *static_cast<TriggerInstance*>(instance); }

struct CreationText {
  Vec3 position{0, 0, 0};
  Vec3 ypr{0, 0, 0};
  char shape[kShapeWordSize] = {};
  float sizes[3] = {kDefaultSizes[0], kDefaultSizes[1], kDefaultSizes[2]};
  Vec3 offset{0, 0, 0};

  explicit CreationText(const char* text) {
    RLScan(text ? text : "", "%f,%f,%f,%f,%f,%f,%64s,%f,%f,%f,%f,%f,%f", &position.x, &position.y, &position.z,
           &ypr.x, &ypr.y, &ypr.z, shape, &sizes[0], &sizes[1], &sizes[2], &offset.x, &offset.y, &offset.z);
    // Pose values are judged one by one: a bad one becomes 0 and the others stay.
    for (float* value : {&position.x, &position.y, &position.z, &ypr.x, &ypr.y, &ypr.z, &offset.x, &offset.y,
                         &offset.z}) {
      if (std::isfinite(*value)) continue;
      RLWarning("trigger: a pose value %f refused, it takes 0", double(*value));
      *value = 0;
    }
    // Sizes are judged together: 4, -1, 6 becomes 10, 0, 0, because one bad size replaces all
    // three. The return keeps it to a single warning.
    for (float size : sizes) {
      if (!std::isfinite(size) || size < 0) {
        RLWarning("trigger: size %f refused, the sizes take 10, 0, 0", double(size));
        for (int i = 0; i < 3; ++i) sizes[i] = kDefaultSizes[i];
        return;
      }
    }
  }
  // Both the shape and the instance flags are chosen by this test, so they agree that a text
  // without a shape word means a sphere.
  bool sphere() const { return !shape[0] || !RLStrCmp(shape, "sphere", true); }
};

// A word that is not sphere, box or rod is taken as the name of a mesh file.
PhysicsType* createShape(const CreationText& c) {
  PhysicsWorld& world = PhysicsWorld::instance();
  PhysicsType* type;
  if (c.sphere())
    type = world.CreateType(1.0f, kShapeSphere, c.sizes[0], 0, 0, nullptr);
  else if (!RLStrCmp(c.shape, "box", true))
    type = world.CreateType(0, kShapeBox, c.sizes[0], c.sizes[1], c.sizes[2], nullptr);
  else if (!RLStrCmp(c.shape, "rod", true))
    type = world.CreateType(0, kShapeCapsule, c.sizes[0], c.sizes[1], c.sizes[2], nullptr);
  else
    type = world.CreateType(0, kShapeMeshFile, 1, 1, 1, c.shape);
  type->flags = (type->flags | kTypeTrigger) & ~kTypeStatic;
  return type;
}

// The shape in the space and world of the ground it is made in (in none outside a
// ground; a body only for a shape with mass), as a sensor that keeps its touches, never
// sleeps and floats.
void buildBody(PhysicsNode& root, const PhysicsType& type, const PhysicsHost::Ground& ground) {
  // Has to come before buildShape, which would otherwise still see the mass flag on a shape
  // without mass.
  if (type.inverseMass == 0) root.flags &= ~kNodeHasMass;
  root.buildShape(ground.space, ground.odeWorld);
  root.flags = (root.flags & ~kNodeHasMass) | kBodyRootFlags;
  // There may be no body, for want of mass or of a ground, so body and geom are checked
  // separately.
  if (ode_ext::alive(root.body)) {
    ode_ext::setGravityMode(root.body, false);
    // Read, changed and written back, so that the other auto-disable settings keep their values.
    ode_ext::AutoDisable off = ode_ext::autoDisable(root.body);
    off.on = false;
    ode_ext::setAutoDisable(root.body, off);
  }
  if (ode_ext::alive(root.geom)) setCollisionGroup(root.geom, kTriggerCollisionGroup);
}

}  // namespace

TriggerInstance::~TriggerInstance() {
  // The pointer is kept in a local because the instance gives up its own hold on the type before
  // ReleaseType is called.
  if (PhysicsType* type = shape.type) {
    shape.release();
    PhysicsWorld::ReleaseType(type);
  }
}

GameTypeInstance* trigger::createInstance(const res::ResRef& object, const char* creationData) {
  const CreationText c(creationData);
  // First: a missing mesh file ends here, before anything is held.
  PhysicsType* type = createShape(c);
  auto* t = new TriggerInstance;
  t->object.setNode(object.target());
  ++instanceCount;
  t->shape.assign(type);
  if (loadCount == 0) loadType();
  Mat34 rotation;
  rotation.fromYprValues(c.ypr.x, c.ypr.y, c.ypr.z);
  // The offset is turned with the trigger before it is added. With all angles 0, position (1, 2,
  // 3) and offset (0, 0, 5) give (1, 2, 8).
  const Vec3 at = c.position + rotation.rotate(c.offset);
  // If no body node is made, the instance is still returned, with nothing built.
  if (PhysicsNode* root = PhysicsRef::create(t->body, object, type, at, rotation, "trigger", 1.0f, 1.0f))
    buildBody(*root, *type, PhysicsRef::groundOf(object));
  t->instanceFlags |= c.sphere() ? TriggerInstance::kSphereFlags : TriggerInstance::kTriggerFlags;
  return t;
}

int32_t trigger::destroyInstance(GameTypeInstance* instance, uint32_t) {
  TriggerInstance& t = asTrigger(instance);
  // The node is destroyed through the handle, so this must precede the release.
  GameRef::destroy(t.body);
  t.body.release();
  delete &t;
  --instanceCount;
  return 1;
}

void trigger::setState(const res::ResRef& object, const TypedArgs* state) {
  TriggerInstance* t = state ? instanceOf<TriggerInstance>(object.target()) : nullptr;
  if (!t) return;
  BodyState s;
  // Starts below 0, so the size changes only if the state brings a positive radius.
  float radius = -1;
  state->get("fffffff", &s.position.x, &s.position.y, &s.position.z, &s.ypr.x, &s.ypr.y, &s.ypr.z, &radius);
  // Checked before anything is written: one value that is not finite drops the whole state, not
  // just its own part.
  if (!s.finite() || !std::isfinite(radius)) {
    RLWarning("trigger: a state out of range is ignored");
    return;
  }
  ShapeRecord* shape = t->shape.type ? t->shape.type->shape() : nullptr;
  PhysicsNode* body = physicsNodeOf(t->body);
  if (radius > 0 && shape && shape->kind == kShapeSphere) {
    // The radius is held in the shape record, the node's bounds and the live geom, and all three
    // must agree. The record and the bounds add kShapeMargin; the geom takes the bare radius.
    shape->dims[0] = radius;
    shape->boundingRadius = radius + kShapeMargin;
    if (auto* instance = dynamic_cast<PhysicsInstanceNode*>(t->body.target())) {
      Vec3 centre;
      // The old centre is kept here, since only the extent changes; the move follows in
      // setBodyState.
      instance->bounds.centerRadius(centre);
      instance->bounds.setCentreExtent(centre, radius + kShapeMargin);
    }
    if (body && ode_ext::alive(body->geom)) ode_ext::setSphereRadius(body->geom, radius);
  }
  if (body) setBodyState(*body, s);
}

// Points into the instance, so it is good only as long as the instance lives.
const res::ResRef* trigger::collide(GameTypeInstance* instance) { return &asTrigger(instance).body; }

int32_t trigger::handleEvent(GameTypeInstance* instance, const res::ResRef*, uint32_t kind, intptr_t) {
  TriggerInstance& t = asTrigger(instance);
  // Counted only while the body handle is set: two enters and one leave give 1.
  if (t.body && kind == kEnterEvent) ++t.occupants;
  if (t.body && kind == kLeaveEvent) --t.occupants;
  return 0;
}

uint32_t trigger::getInfo(GameTypeInstance*, int32_t kind, void*) { return kind == kInfoTrigger ? 1 : 0; }

GameType* CreateTriggerType(const char*, res::ResourceNode* owner) {
  // The name is not used; the new type goes to the caller and keeps a handle to its owner node.
  auto* type = new trigger;
  type->owner.setNode(owner);
  return type;
}

