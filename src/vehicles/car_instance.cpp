/*
 * Builds a car instance from its type's data and takes it apart again. createInstance lets the
 * part builder make the bodies, gives them shapes, puts a car_root body above the main body, hangs
 * the wheels on it, sums the mass, and then adds wings and slots. The order matters: wheels need
 * the parameters and live bodies, and slots look up nodes that the wheels made. destroyInstance
 * detaches springs and suspensions before it destroys the bodies they act on. In between, animate
 * runs the frame's work and updateSeatOwner derives owner, team and ignition from the seats.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "game/body_state.h"
#include "game/game_nodes.h"
#include "game/game_ref.h"
#include "game/game_world.h"
#include "game/object_creation.h"
#include "game/player_kind.h"
#include "net/net_game.h"
#include "net/net_node.h"
#include "physics/physics_node.h"
#include "physics/physics_resource_nodes.h"
#include "physics/physics_world.h"
#include "platform/messages.h"
#include "vehicles/aerodynamics.h"
#include "vehicles/car_animation.h"
#include "vehicles/car_type.h"
#include "vehicles/tyre_model.h"
#include "vehicles/vehicle_instances.h"

namespace {

constexpr uint32_t kCarEvents = 0x800;
constexpr uint32_t kTypeTopOfCar = 0x1000;
constexpr int32_t kCarRootGroup = 1;
constexpr int32_t kSlotMainBody = 0, kSlotSteerBody = 11;
// Types 101-400: the wheel bone, hub and arm of a wheel, a hundred types each.
constexpr int32_t kSlotTypesEnd = 401;
constexpr int32_t kSlotTypesPerWheelNode = 100;
constexpr float kBoundsExtent = 10;

// The node of the main body's tree that owns the body.
PhysicsNode* rootOf(const res::ResRef& instance) {
  // A merged node is held on its parent's body, so the climb ends at the first node that is not
  // merged or has no parent. An instance without a physics node gives null.
  PhysicsNode* node = physicsNodeOf(instance);
  while (node && (node->flags & kNodeMerged) && node->parent) node = node->parent;
  return node;
}

// The part builder leaves its nodes loose: each gets its geom and body in no world, as
// the camera and trigger kinds do, children held on their parent's body, so that the
// car can be moved onto a ground.
void buildLooseTree(PhysicsNode* node) {
  if (!ode_ext::alive(node->geom)) node->buildShape({}, {});
  // The children are collected before any is worked on, because addChild below relinks the sibling
  // list that this loop walks. The array has room for exactly the kMaxBodyDefs + 1 entries the
  // loop can store.
  PhysicsNode* children[kMaxBodyDefs + 1];
  int32_t count = 0;
  for (PhysicsNode* c = node->firstChild; c && count <= kMaxBodyDefs; c = c->nextSibling) children[count++] = c;
  for (int32_t i = count - 1; i >= 0; --i) {
    PhysicsNode* child = children[i];
    // A child that already has its geom is skipped together with everything below it.
    if (ode_ext::alive(child->geom)) continue;
    child->buildShape({}, {});
    if (child->flags & kNodeMerged) PhysicsNode::addChild(child, node);
    buildLooseTree(child);
  }
}

// A leaf keeps its type's mass (a compound sum over no children would clear it): the
// sum is made at the first node up that holds merged children.
void computeMass(PhysicsNode* root) {
  // A root with children is summed at itself, a merged leaf at its parent, and a leaf that is not
  // merged keeps its mass with no call at all.
  PhysicsNode* node = root->firstChild ? root : (root->flags & kNodeMerged) ? root->parent : nullptr;
  if (node) PhysicsNode::ComputeMass(node);
}

void destroyInstanceNode(res::ResRef& handle) {
  // The handle is released last, since it is what names the object to destroy.
  GameRef::destroy(handle);
  handle.release();
}

// The type is in the low 16 bits of typeAndFlags; comparing the whole word would miss slots that
// have flags set.
bool hasSlotOfType(const part& type, int32_t slotType) {
  for (const IntrusiveListNode* at = type.slots.first(); at; at = type.slots.next(at))
    if (int32_t(static_cast<const SlotDef*>(at)->typeAndFlags & 0xFFFF) == slotType) return true;
  return false;
}

// Builds the wheels of one car instance on its body tree.
class WheelBuilder {
public:
  // Keeps references to the type and the instance, so it is meant to be used as a temporary within
  // createInstance. The car root stays null until makeCarRoot has run.
  WheelBuilder(car& type, CarInstance& instance, PhysicsNode* root) : type_(type), c_(instance), root_(root) {}

  void build() {
    // The count and the array are set together, because slotBody and destroyInstance use the count
    // as the array's bound.
    c_.wheelCount = type_.wheelCount;
    c_.wheels = std::make_unique<WheelState[]>(size_t(type_.wheelCount));
    // A sleeping tree is enabled for the build; createInstance disables it again once everything
    // hangs on it.
    if (PhysicsNode::isDisabled(root_)) root_->topBodyOwner()->enableSubtree();
    makeCarRoot();
    // A type without a mass takes that of the main body, so an inverse mass of 0.001 gives 1000.
    // The result is stored in the type, where later cars find it, and must be there before
    // buildWheel shares the weight among the wheels.
    if (type_.mass <= 0) {
      const float inverse = root_->type.type ? root_->type.type->inverseMass : 0;
      // Written as a negation so that NaN is refused along with zero and negative values.
      if (!(inverse > 0)) RLFatal("Invalid mass!");
      type_.mass = 1 / inverse;
    }
    for (int32_t i = 0; i < type_.wheelCount; ++i) buildWheel(i);
  }

private:
  void makeCarRoot() {
    PhysicsWorld& world = PhysicsWorld::instance();
    PhysicsType* shape = world.CreateType(0.001f, kShapeExtents2, 1, 1, 2, nullptr);
    top_ = PhysicsRef::create(c_.carRoot, c_.object, shape, root_->localToWorld(nullptr), root_->rotation, "car_root",
                              1, 1);
    if (!top_) RLFatal("Fatal error creating part");
    if (!ode_ext::alive(top_->geom)) top_->buildShape({}, {});
    setCollisionGroup(top_->geom, kCarRootGroup);
    // The main body moves under the new node, which makes car_root the top of the tree and the
    // node that the wheels are mounted on.
    PhysicsNode::detach(root_);
    PhysicsNode::addChild(root_, top_);
  }

  void buildWheel(int32_t i) {
    const WheelDef& def = type_.wheels[i];
    WheelState& w = c_.wheels[i];
    // Comes first because the steps below read the rest length, radius and spring values it sets.
    fillFromDefinition(w, def, i);
    // The mount lies one rest length above the defined wheel position: suspension values of 0.1
    // and 0.2 put it 0.3 higher.
    const Vec3 mountInCar = def.position + Vec3{0, w.restLength, 0};
    const Vec3 mount = car::mountOnCarRoot(*top_, *root_, mountInCar);
    w.suspension = std::make_unique<WheelPhysics>(&c_, top_, mount, w.restLength + w.radius);
    WheelPhysics& link = *w.suspension;
    if (PhysicsNode* probe = link.probeNode(); probe && ode_ext::alive(probe->geom))
      setCollisionGroup(probe->geom, kCarRootGroup);
    // Each wheel bears an equal share of the weight, and the stiffness is chosen so that this load
    // compresses the spring by spring[1]. With 1200 kg on four wheels, gravity 9.81 and spring[1]
    // = 0.1 that is 2943 / 0.1 = 29430. spring[1] must therefore be above 0.
    w.springStiffness = PhysicsWorld::instance().gravityLength * type_.mass / float(type_.wheelCount) / w.spring[1];
    w.bumpDamping = w.springStiffness * w.spring[2];
    w.reboundDamping = w.bumpDamping * 0.7f;
    // The lengths go in with the radius added, because the link measures from the mount down to
    // the ground and not to the wheel's centre. A wheel with kWheelNoRadius passes -1 in place of
    // its radius.
    link.setParams(w.springStiffness, w.bumpDamping, w.restLength + w.radius, w.maxLength + w.radius,
                   w.radius + w.minLength, w.reboundDamping, (def.option & kWheelNoRadius) ? -1 : w.radius);
    // The rest length is spring[0] + spring[1], so this starts the wheel with its spring
    // compressed by spring[1], the amount that carries its share of the weight.
    link.groundDistance = w.radius + w.spring[0];
    if (def.shape.type) makeWheelBone(w, def, mountInCar);
    if (def.boneShape.type) {
      makeVisual(w.hub, def.boneShape.type, def.position, "hub");
      makeVisual(w.arm, def.boneShape.type, def.position, "a_arm");
    }
  }

  void fillFromDefinition(WheelState& w, const WheelDef& def, int32_t i) {
    for (int k = 0; k < 3; ++k) w.spring[k] = def.suspension[k];
    w.restLength = def.suspension[0] + def.suspension[1];
    w.maxLength = def.suspension[0] + 0.1f;
    w.restPlusRadius = w.restLength + def.radius;
    w.radius = w.radiusCopy = def.radius;
    // Reads the instance's parameters, which createInstance must have set before the builder runs.
    w.inertia = c_.params->wheelInertia;
    w.mount = def.position + Vec3{0, w.restLength, 0};
    w.bonePosition = def.bonePosition;
    w.orientation.fromYpr({def.ypr[0], def.ypr[1], def.ypr[2]});
    w.linkOrientation = w.orientation;
    w.wheelConstant = def.constant;
    w.steerFactor = def.steer;
    w.driveFactor = w.driveSign = def.drive;
    w.brake = w.effectiveBrake = def.brake;
    w.handbrake = w.effectiveHandbrake = def.handbrake;
    // Wheel bone slots are numbered by wheel, so wheel 2 looks for type kSlotWheelBone + 2.
    if (hasSlotOfType(type_, kSlotWheelBone + i)) w.flags |= kWheelHasSlot;
    if (def.option & kWheelNoRadius) w.flags |= kWheelNoRadius;
    w.car = &c_;
    w.deformation = def.deformation;
    w.armLength = def.armLength;
    w.armAxis = def.armAxis;
    w.armPivot = def.armPivot;
    // An index outside the array leaves the pointer null. Only the address is taken, as the
    // opposite wheel may not be filled in yet; it stays valid because the array is allocated once,
    // before the first wheel.
    if (def.oppositeWheel >= 0 && def.oppositeWheel < type_.wheelCount) w.opposite = &c_.wheels[def.oppositeWheel];
    w.hubDistance = def.hubDistance;
    for (int k = 0; k < 3; ++k) w.hubPoints[k] = def.hubPoints[k];
    // Raised by the rest length just as the mount is, so that both are measured from the same
    // height.
    for (int k = 0; k < 2; ++k) w.instantCentres[k] = def.instantCentres[k] + Vec3{0, w.restLength, 0};
    for (int k = 0; k < 3; ++k) w.torqueFactors[k] = def.torqueFactors[k];
    std::fill(w.tyreTables, w.tyreTables + kWheelTyreTables, type_.defaultTyre);
  }

  void makeWheelBone(WheelState& w, const WheelDef& def, const Vec3& mount) {
    Mat34 steer, rotation;
    // The yaw is the product of the three: a maximum of 0.6, a wheel factor of 1 and a steering of
    // 0.5 turn the bone by 0.3.
    steer.fromYpr({c_.params->maxSteer * def.steer * c_.steering, 0, 0});
    rotation.mul(root_->rotation, steer);
    // The second column of the orientation is the wheel's own up axis, along which the suspension
    // moves.
    const Vec3 axisY{w.orientation.m[0][1], w.orientation.m[1][1], w.orientation.m[2][1]};
    // The length reaches to the ground, so the centre is one radius short of it: a length of 0.6
    // and a radius of 0.3 put the bone 0.3 below the mount.
    const Vec3 local = mount + axisY * (w.radius - w.suspension->length);
    const Vec3 at = root_->localToWorld(&local);
    makeNode(w.wheelBone, def.shape.type, at, rotation, "wheelbone");
  }

  void makeVisual(res::ResRef& handle, PhysicsType* shape, const Vec3& position, const char* name) {
    makeNode(handle, shape, root_->localToWorld(&position), root_->rotation, name);
  }

  void makeNode(res::ResRef& handle, PhysicsType* shape, const Vec3& at, const Mat34& rotation, const char* name) {
    PhysicsNode* node = PhysicsWorld::instance().CreateNode(top_, shape, at, &rotation);
    // On failure the handle stays empty, and slotBody then leaves the slot on the body it already
    // has.
    if (!node) return;
    node->disableCollision();
    // Names the car's object as the owner, so that a lookup from this node leads to the car and
    // not to the visual.
    node->owner.setNode(c_.object.target());
    if (PhysicsInstanceNode* instance = createPhysicsInstance(c_.object, 0, node, name)) {
      instance->orFlags(res::RIF_NOCOLLISION);
      handle.setNode(instance);
    }
  }

  car& type_;
  CarInstance& c_;
  PhysicsNode* root_;
  PhysicsNode* top_ = nullptr;
};

// The body a slot sits on, by its type; null keeps the part builder's.
res::ResourceNode* slotBody(const CarInstance& c, int32_t slotType) {
  if (slotType == kSlotMainBody) return c.bodyInstance.target();
  if (slotType == kSlotSteerBody) return c.steerInstance.target();
  if (slotType < kSlotWheelBone || slotType >= kSlotTypesEnd) return nullptr;
  // Each hundred types stands for one node and the remainder is the wheel. Counted from 101, type
  // 203 is 102 on: node 1 and wheel 2, the hub of the third wheel.
  const int32_t node = (slotType - kSlotWheelBone) / kSlotTypesPerWheelNode;
  const int32_t wheel = (slotType - kSlotWheelBone) % kSlotTypesPerWheelNode;
  // The type data can name a wheel this car does not have; reading it would run past the array.
  if (wheel >= c.wheelCount) return nullptr;
  const WheelState& w = c.wheels[wheel];
  return (node == 0 ? w.wheelBone : node == 1 ? w.hub : w.arm).target();
}

}  // namespace

// The suspension is unlinked from its bodies before it is freed. After destroyInstance has reset
// the pointer, this does nothing.
WheelState::~WheelState() {
  if (suspension) suspension->detach();
  suspension.reset();
}

// The caller receives a raw pointer that destroyInstance later deletes. Until the release at the
// end a unique_ptr holds the instance.
GameTypeInstance* car::createInstance(const res::ResRef& object, const char* creationData) {
  auto c = std::make_unique<CarInstance>();
  buildInstance(*c, object, creationData);
  if (GameObjectPart* objectPart = gameObjectPart(object.target())) objectPart->eventMask |= kCarEvents;
  if (res::ResourceNode* node = object.target()) node->orFlags(res::RIF_UNREPRODUCABLE);
  ++instanceCount;
  c->physicsInstance.setNode(c->physicsRoot ? c->physicsRoot.target() : c->bodyInstance.target());
  c->rootNode.set(rootOf(c->bodyInstance));
  // Kept as a reciprocal, so the limit must not be 0; a limit of 20 gives 0.05.
  c->damageScale = 1.0f / internalDamageLimit;
  // A car with its own parameters can change them without affecting others. The rest point at the
  // type's single copy, which has to outlive them.
  if (carFlags & kCarOwnParams) {
    c->ownParams = std::make_unique<CarParams>(*params);
    c->params = c->ownParams.get();
  } else {
    c->params = params.get();
  }
  car_particles::bindSharedParticles();
  // The engine's torque factors hold from the start: only a wear pass renews the
  // multipliers, and none runs without internal damage.
  const float worn = ::wearFactor(c->engineWear.wear);
  c->engineTorqueMultiplier = c->params->torqueFactors[0] * worn;
  c->secondTorqueMultiplier = c->params->torqueFactors[1] * worn;
  // Without creation data the instance goes back here, with its parameters set but no wheels or
  // wings built.
  if (!creationData) return c.release();

  PhysicsNode* root = c->rootNode.get();
  // The wheel builder attaches to live bodies, so the shapes come first. The mass comes after the
  // wheels, when the root already hangs under car_root, the parent at which a merged leaf is
  // summed.
  if (root) buildLooseTree(root);
  if (wheelCount > 0 && root) WheelBuilder(*this, *c, root).build();
  if (root) computeMass(root);
  if (driverSeat >= 0) {
    c->status |= kStatusHasDriverSeat;
  } else {
    c->status &= ~kStatusHasDriverSeat;
  }
  if (root && !PhysicsNode::isDisabled(root)) root->topBodyOwner()->disableSubtree();
  for (int32_t i = 0; i < carWingCount; ++i) {
    c->wings.pushBack(new WingForce(&carWings[i], root));
    ++c->wingCount;
  }
  if (auto* node = dynamic_cast<GameInstanceNode*>(object.target()); node && root)
    node->bounds.setCentreExtent(root->localToWorld(nullptr), kBoundsExtent);
  // Has to follow the wheel builder, since slots may sit on the wheel bones, hubs and arms it
  // makes. A null body leaves the slot where the part builder put it, but position and rotation
  // are set regardless.
  for (int32_t n = 0; n < c->slotCount; ++n) {
    const SlotDef* def = slotDefAt(n);
    if (!def) break;
    if (res::ResourceNode* body = slotBody(*c, int32_t(def->typeAndFlags & 0xFFFF))) c->slots[n].body.setNode(body);
    c->slots[n].position = def->position;
    c->slots[n].rotation = def->rotation;
  }
  selectLodByIndex(*c, 0);
  if (root) {
    PhysicsNode* top = root->topBodyOwner();
    // The flag goes on the physics type and not on the node, so it holds for whatever else uses
    // that type.
    if (PhysicsType* t = top ? top->type.type : nullptr) t->flags |= kTypeTopOfCar;
  }
  return c.release();
}

// Adds the offset between the two origins, turned from world axes into the car root's. The mount
// itself is not turned, so both nodes must have the same rotation, as makeCarRoot gives them. A
// root 0.5 above the car root along its y axis moves (1, 0, 2) to (1, 0.5, 2).
Vec3 car::mountOnCarRoot(const PhysicsNode& carRoot, const PhysicsNode& root, const Vec3& mountInCar) {
  return mountInCar + carRoot.rotation.rotateTransposed(root.localToWorld(nullptr) - carRoot.localToWorld(nullptr));
}

// The first occupied seat decides owner and team. With nobody aboard the team becomes 0, while
// ownerHandle keeps the last occupant.
void car::updateSeatOwner(CarInstance& instance) const {
  instance.team = 0;
  for (int32_t i = 0; i < seatCount; ++i) {
    const res::ResRef& occupant = instance.seats[i].occupant;
    if (!occupant) continue;
    instance.ownerHandle.setNode(occupant.target());
    instance.team = int32_t(GameWorld::instance().getInfo(occupant, kInfoTeam, nullptr));
    break;
  }
  // Ignition depends on the driver's seat alone: a lone passenger sets the team but leaves it at
  // 0.
  const bool seated = driverSeat >= 0 && driverSeat < seatCount && instance.seats[driverSeat].occupant.target();
  instance.ignition = seated ? 1.0f : 0.0f;
}

void car::animate(GameTypeInstance* instance, float dt) {
  GameType::animate(instance, dt);
  car_animation::animate(*this, *static_cast<CarInstance*>(instance), dt, GameWorld::instance().timeScale());
}

// 0 means that the car was not destroyed and stays valid; after 1 the instance has been freed and
// must not be used.
int32_t car::destroyInstance(GameTypeInstance* instance, uint32_t force) {
  auto* c = static_cast<CarInstance*>(instance);
  GameObjectPart* part = gameObjectPart(c->object.target());
  if (NetGame::instance().getRoot() && part && part->netLink.node) {
    // The network layer destroys a bound car later, unless forced.
    if (!force) return 0;
    DelNet(c->object, part);
  }
  --instanceCount;
  // Springs and suspensions are detached while the bodies they act on still exist, since those are
  // destroyed further down.
  if (Spring* anchor = c->stopAnchor()) anchor->detach();
  car_particles::releaseEffects(*c);
  for (int32_t i = 0; i < c->wheelCount; ++i) {
    WheelState& w = c->wheels[i];
    if (w.suspension) w.suspension->detach();
    w.suspension.reset();
  }
  if (PhysicsNode* root = c->rootNode.get()) {
    // Climbs from the main body to the top of the merged chain, so that car_root is destroyed
    // along with what hangs on it. The handle is released first, so it never refers to a destroyed
    // node.
    PhysicsNode* top = root;
    while (top->parent && (top->flags & kNodeMerged)) top = top->parent;
    c->rootNode.release();
    PhysicsWorld::instance().DestroyNode(top);
  }
  for (int32_t i = 0; i < c->wheelCount; ++i) {
    WheelState& w = c->wheels[i];
    // The wheel visuals have instance nodes of their own, reached through these handles, so this
    // must come before the wheel array is freed.
    for (res::ResRef* handle : {&w.wheelBone, &w.hub, &w.arm}) destroyInstanceNode(*handle);
  }
  c->wheels.reset();
  c->wheelCount = 0;
  c->wings.release();
  c->wingCount = 0;
  destroyInstanceNode(c->carRoot);
  c->physicsInstance.release();
  // params may point into ownParams, so it is cleared together with it.
  c->ownParams.reset();
  c->params = nullptr;
  tearDownInstance(*c);
  // Matches the release in createInstance, and comes last because the base class teardown still
  // reads the instance.
  delete c;
  return 1;
}
