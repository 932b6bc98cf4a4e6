/*
 * Creates, moves and destroys the physics bodies, slots and resource handles of one placed part.
 * createInstance calls buildInstance, which parses the creation text into a world pose, lets
 * BodyBuilder make the bodies and then copies slots, meshes and textures from the type, since the
 * slots need the finished body handle. Stock parts follow separately through instanceCreated, and
 * destroyInstance undoes the whole in tearDownInstance. The shared state is the PartInstance:
 * bodyInstance names the main body, while physicsRoot is set just for a part whose bodies hang
 * under a compound.
 */
#include <cstring>
#include <memory>

#include "game/body_state.h"
#include "game/game_nodes.h"
#include "game/game_ref.h"
#include "game/game_world.h"
#include "game/object_creation.h"
#include "physics/physics_node.h"
#include "physics/physics_resource_nodes.h"
#include "physics/physics_world.h"
#include "platform/format.h"
#include "platform/messages.h"
#include "platform/scan.h"
#include "platform/typed_args.h"
#include "resources/resource_engine.h"
#include "vehicles/part_definition.h"
#include "vehicles/part_slots.h"
#include "vehicles/part_type.h"
#include "vehicles/vehicle_helpers.h"
#include "vehicles/vehicle_instances.h"

namespace {

constexpr int32_t kInfoStayed = 73;
constexpr int32_t kCategoryStore = 11;
constexpr uint32_t kPartEvents = 0x295;
constexpr uint32_t kSensorEvents = 0x60;
constexpr uint32_t kNodeClickable = 0x4000;
constexpr uint32_t kNodeSteer = 0x8020;
constexpr uint32_t kNodeSensorBody = 0x11040;
// The compound's type needs some mass before it has children; ComputeMass replaces this value with
// the children's sum once they are in.
constexpr float kPlaceholderMass = 0.001f;

// The first node up the tree that is not merged into its parent: the one with a body.
PhysicsNode* unmergedNode(PhysicsNode* node) {
  while (node && (node->flags & kNodeMerged) && node->parent) node = node->parent;
  // Null for a null node. A merged node without a parent comes back as it is, since there is
  // nowhere further to climb.
  return node;
}

// A world pose: the creation pose applied to a pose in the part's frame.
struct PartPose {
  Vec3 position{};
  Mat34 rotation = Mat34::identity();

  // The offset is turned by the pose's rotation before it is added, so it is given in the part's
  // axes. With an identity rotation, a pose at (5,0,0) and an offset of (1,0,0) give (6,0,0).
  PartPose then(const Vec3& p, const Mat34& r) const {
    PartPose out;
    out.position = position + rotation.rotate(p);
    out.rotation.mul(rotation, r);
    return out;
  }
};

// The offset is in the body's own axes, so callers must rotate it by the body's rotation. It is
// zero for a body without a shape type or shape record.
Vec3 shapeOffset(const BodyDef& body) {
  const ShapeRecord* shape = body.shape.type ? body.shape.type->shape() : nullptr;
  return shape ? shape->centre : Vec3{};
}

// Builds the physics side of one instance from its type.
class BodyBuilder {
public:
  BodyBuilder(part& type, PartInstance& instance, const PartPose& pose, GameObjectPart* object)
      : type_(type), p_(instance), pose_(pose), object_(object) {}

  // A type without a root body can still be given a click body, which then becomes bodyInstance.
  // With neither, bodyInstance stays empty, and the other methods have to cope with that.
  void build() {
    if (type_.rootBody >= 0) {
      buildBodies();
    } else if (type_.clickBody.shape.type) {
      const PartPose at = pose_.then(type_.clickBody.position, type_.clickBody.rotation);
      if (PhysicsNode* click = PhysicsRef::create(p_.bodyInstance, p_.object, type_.clickBody.shape.type, at.position,
                                                  at.rotation, "click", 1, 1))
        click->enableSubtree();
    }
  }

private:
  void buildBodies() {
    PhysicsNode* compound = type_.multiBody ? makeCompound() : nullptr;
    for (int32_t i = 0; i < type_.bodyCount; ++i) {
      const BodyDef& body = type_.bodies[i];
      if (body.kind == kBodyPhysical || body.kind == kBodySensor) addBody(i, compound);
    }
    // The mass comes last because it is summed over the children: bodies of 3 kg and 1.5 kg make a
    // compound of 4.5 kg.
    if (compound) {
      if (type_.clickBody.shape.type) addClickBody(compound);
      PhysicsNode::ComputeMass(compound);
    }
    // Neither a root body nor a click body claimed the handle, so the compound itself becomes the
    // main body. It moves out of physicsRoot, which leaves a single handle to it for
    // tearDownInstance.
    if (!p_.bodyInstance) {
      p_.bodyInstance.setNode(p_.physicsRoot.target());
      p_.physicsRoot.release();
      if (PhysicsNode* node = physicsNodeOf(p_.bodyInstance)) node->owner.setNode(p_.object.target());
    }
  }

  // The caller must pass a part with a game object: without one the physics instance cannot be
  // made and this ends in the fatal error.
  PhysicsNode* makeCompound() {
    PhysicsType* placeholder = physicsWorld().CreateType(kPlaceholderMass, kShapeMeshFile, 1, 1, 1, nullptr);
    PhysicsNode* compound = PhysicsRef::create(p_.physicsRoot, p_.object, placeholder, pose_.position,
                                               pose_.rotation, "part_comp", 1, 1);
    if (!compound) RLFatal("Fatal error creating part");
    compound->enableSubtree();
    compound->flags |= kNodeCompound;
    return compound;
  }

  void addBody(int32_t index, PhysicsNode* compound) {
    const BodyDef& body = type_.bodies[index];
    // The shape's centre is turned by the body's rotation, added to the body's position, and the
    // result is placed by the creation pose. A body at (1,0,0), unrotated, with its shape centre
    // at (0,0.5,0) lands at (1,0.5,0) in the part's frame.
    const PartPose at = pose_.then(body.position + body.rotation.rotate(shapeOffset(body)), body.rotation);
    PhysicsNode* node = nullptr;
    res::ResourceNode* instance = nullptr;
    if (compound) {
      node = physicsWorld().CreateNode(compound, body.shape.type, at.position, &at.rotation);
      if (!node) return;
      // Under a compound just the root body gets a resource instance, "bbone". For the other
      // bodies instance stays null, which markBody has to check.
      if (index == type_.rootBody) {
        instance = createPhysicsInstance(p_.object, 0, node, "bbone");
        p_.bodyInstance.setNode(instance);
      }
      // Bodies without a resource instance have no other link to the part, so the owner is set on
      // the physics node itself.
      node->owner.setNode(p_.object.target());
    } else {
      node = PhysicsRef::create(p_.bodyInstance, p_.object, body.shape.type, at.position, at.rotation, "pbody", 1, 1);
      if (!node) return;
      instance = p_.bodyInstance.target();
    }
    if (index == type_.steerBodyIndex) makeSteerBody(node);
    markBody(body, node, instance);
  }

  void makeSteerBody(PhysicsNode* node) {
    p_.steerBody.set(node);
    // Collision is switched off twice, on the resource instance here and on the physics node
    // below. The node is done even when no instance could be made.
    if (PhysicsInstanceNode* steer = createPhysicsInstance(p_.object, 0, node, "steer")) {
      steer->orFlags(res::RIF_NOCOLLISION);
      p_.steerInstance.setNode(steer);
    }
    node->flags |= kNodeSteer;
    node->disableCollision();
  }

  void markBody(const BodyDef& body, PhysicsNode* node, res::ResourceNode* instance) {
    // The flag is set, not cleared, both for a body marked not clickable and for all bodies of a
    // type that has a separate click body.
    if (type_.clickBody.shape.type || (body.flags & kBodyNotClickable)) node->flags |= kNodeClickable;
    if (body.flags & kBodyNoCollision) {
      node->flags |= kNodeOutOfCompound;
      node->disableCollision();
      if (instance) instance->orFlags(res::RIF_NOCOLLISION);
    }
    if (body.kind == kBodySensor) {
      node->flags |= kNodeSensorBody;
      // The mask belongs to the whole object, so a single sensor body turns these events on for
      // the part. object_ is null when the instance is built without a game object.
      if (object_) object_->eventMask |= kSensorEvents;
    }
  }

  void addClickBody(PhysicsNode* compound) {
    const BodyDef& click = type_.clickBody;
    // This changes the type's own shape, which all instances of the part type share; doing it
    // again for the next instance has no further effect.
    click.shape.type->flags &= ~kTypeStatic;
    const PartPose at = pose_.then(click.position, click.rotation);
    PhysicsNode* node = physicsWorld().CreateNode(compound, click.shape.type, at.position, &at.rotation);
    if (!node) return;
    node->owner.setNode(p_.object.target());
    // The name depends on whether a root body was made before: "click" beside a "bbone", otherwise
    // "cbone", and then bodyInstance and clickInstance both refer to this one node. Click bodies
    // must therefore be added after the others.
    PhysicsInstanceNode* instance = createPhysicsInstance(p_.object, 0, node, p_.bodyInstance ? "click" : "cbone");
    if (!p_.bodyInstance) p_.bodyInstance.setNode(instance);
    p_.clickInstance.setNode(instance);
  }

  part& type_;
  PartInstance& p_;
  // Held by reference, so the builder must not outlive the pose; buildInstance uses it as a
  // temporary while its local pose is alive.
  const PartPose& pose_;
  GameObjectPart* object_;
};

// Asks the parent in the resource tree, not the part's vehicle. An object that is empty or has no
// parent gives 0.
uint32_t categoryOfParent(const res::ResRef& object) {
  res::ResourceNode* node = object.target();
  if (!node || !node->parent()) return 0;
  res::ResRef parent;
  parent.setNode(node->parent());
  return GameWorld::instance().getInfo(parent, kInfoCategory, nullptr);
}

// Nodes with a dynamic id were made at run time and are destroyed; others, such as nodes of a
// pack, are shared and merely let go.
void destroyOrRelease(res::ResRef& handle) {
  if (handle && res::isDynamicId(handle.target()->id())) GameRef::destroy(handle);
  handle.release();
}

}  // namespace

// Walks from the parent up to the root and takes the first node for which the host knows a ground,
// so the nearest one wins. An empty parent gives false.
bool groundOf(const res::ResRef& parent, PhysicsHost::Ground& out) {
  res::ResRef at;
  for (res::ResourceNode* node = parent.target(); node; node = node->parent()) {
    at.setNode(node);
    if (PhysicsWorld::host().groundOf(at, out)) return true;
  }
  return false;
}

// The caller takes ownership, and destroyInstance is the counterpart that deletes the instance and
// lowers the count. A part created directly under a store starts as removed, elsewhere as loose.
GameTypeInstance* part::createInstance(const res::ResRef& object, const char* creationData) {
  auto instance = std::make_unique<PartInstance>();
  buildInstance(*instance, object, creationData);
  ++instanceCount;
  instance->installState = categoryOfParent(object) == kCategoryStore ? kPartRemoved : kPartLoose;
  selectLodByIndex(*instance, 0);
  return instance.release();
}

void part::buildInstance(PartInstance& p, const res::ResRef& object, const char* creationData) {
  if (loadCount == 0) loadType();
  res::ResourceNode* node = object.target();
  GameObjectPart* objectPart = gameObjectPart(node);
  p.object.setNode(node);
  p.ownerId = node ? node->id() : 0;
  p.renderCapacity = visualCount;
  p.renderInstances = std::make_unique<res::ResRef[]>(size_t(visualCount));
  p.renderBodyIndex = std::make_unique<int32_t[]>(size_t(visualCount));
  std::fill_n(p.renderBodyIndex.get(), visualCount, -1);
  p.meshCount = meshEntryCount;
  p.meshes = std::make_unique<res::ResRef[]>(size_t(meshEntryCount));
  p.renderTypeCount = sharedVisualCount;
  p.renderTypes = std::make_unique<res::ResRef[]>(size_t(sharedVisualCount));

  PartPose pose;
  // The text holds position, three angles and a colour. Fields it lacks keep their defaults, so
  // "1,2,3" gives that position with no rotation and colour 0, and a null text counts as an empty
  // one.
  Vec3 ypr{};
  RLScan(creationData ? creationData : "", "%f,%f,%f,%f,%f,%f,%d", &pose.position.x, &pose.position.y,
         &pose.position.z, &ypr.x, &ypr.y, &ypr.z, &p.colourIndex);
  pose.rotation.fromYpr(ypr);
  p.refPoint = pose.position;
  // The second column of the rotation is the part's own y axis in the world; an identity rotation
  // gives (0,1,0).
  p.refNormal = {pose.rotation.m[0][1], pose.rotation.m[1][1], pose.rotation.m[2][1]};
  if (lodCount > 0 && node) node->orFlags(res::RIF_UNREPRODUCABLE);

  BodyBuilder(*this, p, pose, objectPart).build();
  // A new part is its own vehicle until it is installed, and vehicleCategory recognises a loose
  // part by just this equality.
  p.vehicle.setNode(node);

  p.slotCount = slotCount;
  p.slots = std::make_unique<PartSlot[]>(size_t(slotCount));
  int32_t n = 0;
  for (IntrusiveListNode* at = slots.first(); at && n < slotCount; at = slots.next(at), ++n) {
    const auto* def = static_cast<const SlotDef*>(at);
    // Needs the bodies built above: a slot set up earlier would point at no body.
    p.slots[n].body.setNode(p.bodyInstance.target());
    p.slots[n].position = def->position;
    p.slots[n].rotation = def->rotation;
  }
  p.damageScale = 1.0f / internalDamageLimit;

  p.texture.setNode(defaultTexture.target());
  for (int32_t i = 0; i < meshEntryCount; ++i) {
    // A missing mesh is as fatal as a node of another type; it is reported with id 0.
    res::ResourceNode* mesh = meshes[i].mesh.target();
    if (!mesh || mesh->type() != res::RESOURCE_MESH) RLFatal("not a mesh: %08X", mesh ? mesh->id() : 0);
    p.meshes[i].setNode(mesh);
  }
  for (int32_t i = 0; i < sharedVisualCount; ++i) p.renderTypes[i].setNode(sharedVisuals[i].target());
  if (objectPart) objectPart->eventMask |= kPartEvents;
  // Stands last because it reads the vehicle handle and the slots filled above.
  if (slotCount > 0 && vehicleCategory(p) == kCategoryVehicle) announceMovingSlots(*this, p);
}

// The first branch hands p straight to getInfo, so it also works from buildInstance, when
// createInstance has not yet returned the instance to its caller.
int32_t part::vehicleCategory(PartInstance& p) {
  // A loose part is its own vehicle and answers through its own kind.
  if (p.vehicle.target() == p.object.target()) return int32_t(getInfo(&p, kInfoCategory, nullptr));
  return int32_t(GameWorld::instance().getInfo(p.vehicle, kInfoCategory, nullptr));
}

int32_t part::destroyInstance(GameTypeInstance* instance, uint32_t) {
  auto* p = static_cast<PartInstance*>(instance);
  --instanceCount;
  tearDownInstance(*p);
  delete p;
  return 1;
}

void part::tearDownInstance(PartInstance& p) {
  GameWorld& world = GameWorld::instance();
  for (int32_t i = 0; i < p.slotCount; ++i) {
    // Children go with their parent, but just through slots that carry this flag; what another
    // slot refers to is left alone.
    if (p.slots[i].flags & kSlotHoldsChild) world.destroyObject(p.slots[i].other);
    if (p.slots[i].joint) ode_ext::destroyJoint(p.slots[i].joint->joint);
  }
  for (res::ResRef* handle : {&p.physicsRoot, &p.bodyInstance, &p.clickInstance, &p.steerInstance}) {
    GameRef::destroy(*handle);
    handle->release();
  }
  while (p.renderCount > 0) dropRenderInstance(p, p.renderCount - 1);
  p.renderInstances.reset();
  p.renderBodyIndex.reset();
  p.renderCount = p.renderCapacity = 0;
  // Takes back what announceMovingSlots may have registered, while the handle and the slots still
  // exist.
  withdrawMovingSlots(p);
  partInstanceHandles().remove(p.handle);
  p.handle = 0;
  p.slots.reset();
  p.slotCount = 0;
  // A mesh equal to the type's entry belongs to the type and stays; a different one was set for
  // this instance and is given up. The same test guards render types and the texture below. The
  // counts date from creation, so the type's lists must not shrink while instances live.
  for (int32_t i = 0; i < p.meshCount; ++i)
    if (p.meshes[i].target() != meshes[i].mesh.target()) destroyOrRelease(p.meshes[i]);
  for (int32_t i = 0; i < p.renderTypeCount; ++i)
    if (p.renderTypes[i].target() != sharedVisuals[i].target()) destroyOrRelease(p.renderTypes[i]);
  if (p.texture.target() != defaultTexture.target()) destroyOrRelease(p.texture);
  p.meshes.reset();
  p.renderTypes.reset();
  // Takes the first entry anew each time, so it relies on an entry leaving the list when it is
  // deleted.
  while (auto* added = static_cast<AddedPart*>(p.addedParts.first())) {
    world.destroyObject(added->object);
    delete added;
  }
}

void part::setState(const res::ResRef& object, const TypedArgs* state) {
  auto* p = instanceOf<PartInstance>(object.target());
  if (!p || !state) return;
  BodyState s;
  state->get("ffffffffffff", &s.position.x, &s.position.y, &s.position.z, &s.ypr.x, &s.ypr.y, &s.ypr.z, &s.linear.x,
             &s.linear.y, &s.linear.z, &s.angular.x, &s.angular.y, &s.angular.z);
  // One bad number rejects the whole state before anything is written, so the part never ends up
  // with a new position and an old speed.
  if (!s.finite()) {
    RLWarning("part: a state out of range is ignored");
    return;
  }
  if (auto* instance = dynamic_cast<PhysicsInstanceNode*>(p->bodyInstance.target())) {
    Mat34 rotation;
    instance->matrix.fromRotPos(rotation.fromYpr(s.ypr), s.position);
  }
  // A merged body has no motion of its own, so the state goes to the compound above it, while the
  // resource matrix was set on bodyInstance itself.
  PhysicsNode* body = unmergedNode(physicsNodeOf(p->bodyInstance));
  if (!body) return;
  setBodyState(*body, s);
  constexpr float kMoving = 0.0001f;
  // The limit applies to squared lengths, so it means a speed of 0.01: 0.5 gives 0.25 and marks
  // the tree, 0.005 gives 0.000025 and does not.
  if (lengthSq(s.linear) > kMoving || lengthSq(s.angular) > kMoving) PhysicsNode::markTree(body);
  body->enableSubtree();
}

void part::setParent(GameTypeInstance* instance, const res::ResRef& newParent, const res::ResRef& previous) {
  auto* p = static_cast<PartInstance*>(instance);
  PhysicsHost::Ground from, to;
  const bool hadGround = groundOf(previous, from), hasGround = groundOf(newParent, to);
  // Moving between parents in the same ground leaves the body where it is; it changes space and
  // world when a ground is gained, lost or exchanged.
  if (hadGround == hasGround && from.world == to.world) return;
  PhysicsNode* body = unmergedNode(physicsNodeOf(p->physicsRoot ? p->physicsRoot : p->bodyInstance));
  if (body) body->moveTo(from.space, to.space, from.odeWorld, to.odeWorld);
}

void part::instanceCreated(GameTypeInstance* instance) {
  if (instance) spawnStockParts(*static_cast<PartInstance*>(instance));
}

void part::spawnStockParts(PartInstance& p) {
  GameObjectPart* objectPart = gameObjectPart(p.object.target());
  // Objects with a script object get no stock parts from here.
  if (!objectPart || objectPart->scriptObject) return;
  GameWorld& world = GameWorld::instance();
  for (IntrusiveListNode* at = stockParts.first(); at; at = stockParts.next(at)) {
    PhysicsNode* body = physicsNodeOf(p.bodyInstance);
    if (!body) continue;
    char text[kRLFormatSize];
    // Uses the format that buildInstance parses: a body at (1,0,3) with colour 3 gives
    // "1.000,2.000,3.000,0,0,0,3", two units above the part and unrotated.
    RLFormat(text, "%.3f,%.3f,%.3f,0,0,0,%d", body->position.x, body->position.y + 2, body->position.z,
             int(p.colourIndex));
    res::ResRef child;
    child.setNode(createNativeGameInstance(p.object, static_cast<StockPartEntry*>(at)->type, 0, text));
    if (!child) continue;
    res::ResourceNode* vehicle = p.vehicle.target();
    // The buffer is used again, now for the command. The event carries just its address, so the
    // text is valid no longer than this loop pass.
    RLFormat(text, "install 0 %d", int(vehicle ? vehicle->id() : 0));
    world.sendEvent(child, &p.object, kCommandEvent, reinterpret_cast<intptr_t>(text));
    // The child answers whether it found a place; any reply but 1 removes it, so no uninstalled
    // stock part is left over.
    if (world.getInfo(child, kInfoStayed, nullptr) != 1) world.destroyObject(child);
  }
  if (PhysicsNode* body = physicsNodeOf(p.bodyInstance)) body->enableSubtree();
}
