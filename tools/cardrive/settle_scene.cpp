/*
 * Builds a physics world with a floor and cars made by the game's own object creation, then steps
 * it and measures how the car stands. startCarWorld has to run before a SettleScene is
 * constructed. The scene installs a Host, through which PhysicsWorld gets the ground and calls
 * back to drive the cars during a step. tick runs a whole frame around that step, while settle
 * runs the physics step alone and reports on the wheels. Everything is tied to the one ground
 * handle, which the destructor takes out of the world list again.
 */
#include "tools/cardrive/settle_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "game/game_nodes.h"
#include "game/game_world.h"
#include "game/ground_materials.h"
#include "game/object_creation.h"
#include "game/player_kind.h"
#include "input/force_feedback.h"
#include "input/input_system.h"
#include "physics/physics_host.h"
#include "physics/physics_resource_nodes.h"
#include "physics/physics_node.h"
#include "platform/file.h"
#include "platform/format.h"
#include "resources/pack_file.h"
#include "vehicles/car_commands.h"
#include "vehicles/car_constants.h"
#include "vehicles/car_type.h"
#include "vehicles/vehicle_instances.h"

namespace cardrive {

using namespace ode_ext;

namespace {

constexpr const char* kSystemPack = "system.rpk";

}  // namespace

void startCarWorld(res::ResourceEngine& engine) {
  RLInitFileTables();
  engine.init();
  // As the program does, first, so that its slot is 0 and the ids that car files name
  // in it (the stock parts) are those of the game.
  if (res::PackFile::exists(kSystemPack)) engine.findPack(kSystemPack);
  registerVehicleKinds();
  installGameNodes(engine);
  installPhysicsNodes(engine);
  PhysicsWorld::Init();
  InitCarConstants();
}

namespace {

// Far enough inside the floor's edge that no wheel has left it.
constexpr float kEdgeMargin = 10;
// So many still steps in a row count as rest; a single slow one may just be the turning point of a
// bounce.
constexpr int kRestSteps = 5;
// The floor's one material rumbles the steering wheel with this effect.
constexpr int32_t kFloorEffect = 2;

}  // namespace

// Gives a type made in code a node of its own under the root, with a fresh id. Node and type are
// linked both ways, and `handle` is what createNativeGameInstance is later given, so this must
// come before any object of the type is placed.
void registerType(res::ResourceEngine& engine, GameType* type, res::ResRef& handle) {
  res::NodeInfo info;
  info.type = res::RESTYPE_GAME;
  info.id = engine.allocId();
  auto* node = static_cast<GameTypeNode*>(engine.registerNode(0, info, nullptr, nullptr, engine.root()));
  node->setLoaded(1);
  node->part().gameType = type;
  type->owner.setNode(node);
  handle.setNode(node);
}

// Answers the one ground and drives the car in its drive pass.
class SettleScene::Host final : public NullPhysicsHost {
public:
  Host(const Ground& g, SettleScene& scene) : ground_(g), scene_(scene) {}
  // The pass of the objects in no world comes too: the car is driven in its ground's.
  void drivePass(float dt, const res::ResRef& world) override {
    if (world.target() != scene_.groundHandle_.target()) return;
    scene_.type_->drive(scene_.instance_, dt);
    // All the scene's cars are of one type, so the same type object drives each instance.
    for (CarInstance* other : scene_.otherCars_) scene_.type_->drive(other, dt);
  }
  bool groundOf(const res::ResRef&, Ground& out) override {
    out = ground_;
    return true;
  }
  // The map's meshes collide as the ground's body, as the game's maps do.
  PhysicsNode* collideNode(const res::ResRef& owner) override {
    // The first test keeps an empty owner from matching when the ground handle is empty too.
    return owner.target() && owner.target() == scene_.groundHandle_.target() ? scene_.floor_ : nullptr;
  }
  void sendEvent(const res::ResRef& target, uint32_t mask, NodePairLink* pair) override {
    // The tap sees the event before the game world handles it, and only when there is a pair to
    // refer to.
    if (scene_.eventTap && pair) scene_.eventTap(target, mask, *pair);
    GameWorld::instance().sendEvent(target, nullptr, mask, reinterpret_cast<intptr_t>(pair));
  }

private:
  Ground ground_;
  SettleScene& scene_;
};

// The order matters: the world and the space come before the host that is given them, the floor
// before the car, and the type is loaded before its wheels are read for the start height.
SettleScene::SettleScene(res::ResourceEngine& engine, const std::string& cfgPath, float drop, Floor floor)
    : engine_(engine), floorKind_(floor) {
  res::NodeInfo info;
  info.type = res::INSTANCE_GAME;
  info.id = engine_.allocId();
  res::ResourceNode* groundNode = engine_.registerNode(0, info, nullptr, nullptr, engine_.root());
  groundNode->setLoaded(1);
  groundHandle_.setNode(groundNode);
  odeWorld_ = createWorld(groundWorldParams(PhysicsWorld::instance().gravityLength));
  space_ = createGridSpace({}, 4, 2 * kFloorHalfSize);
  // The host keeps its own copy of this Ground, so odeWorld_ and space_ must already have their
  // final values.
  host_ = std::make_unique<Host>(PhysicsHost::Ground{&ground_, odeWorld_, space_, 0}, *this);
  PhysicsWorld::setHost(host_.get());
  PhysicsWorld::instance().AddWorld(groundHandle_);
  // The flat floor is a box with a half height of 0.5 centred at y = -0.5, so its top is at y = 0.
  // The other kind has no shape of its own; addMapMesh supplies the surfaces.
  PhysicsType* floorType = floor == Floor::kFlat
                               ? ground_.CreateType(0, kShapeBox, kFloorHalfSize, 0.5f, kFloorHalfSize, nullptr)
                               : ground_.CreateType(0, kShapeNone, 0, 0, 0, nullptr);
  floorMaterials_.make(1);
  floorMaterials_.material(0)->ffEffect = kFloorEffect;
  floorMaterials_.material(0)->ffParams[0] = 20;
  floorMaterials_.material(0)->ffParams[1] = floorMaterials_.material(0)->ffParams[2] = 1;
  // The floor's type keeps a pointer to this member, and the walls use it as well.
  floorType->groundSurface.materials = &floorMaterials_;
  floor_ = PhysicsNode::createLoose(ground_, floorType, {0, floor == Floor::kFlat ? -0.5f : 0.0f, 0}, nullptr);
  if (floor == Floor::kFlat) floor_->buildShape(space_, odeWorld_);

  type_ = new car;
  type_->configName = cfgPath;
  type_->loadType();
  registerType(engine_, type_, typeNode_);

  // Finds the lowest wheel bottom, with 0.1 to spare, so that the car starts `drop` above y = 0.
  // With position.y 0.1, suspension[1] -0.2 and radius 0.3 it is 0.1 - 0.2 - 0.1 - 0.3 = -0.5, and
  // a drop of 0.1 gives a start height of 0.6.
  float lowest = 0;
  for (int32_t i = 0; i < type_->wheelCount; ++i) {
    const WheelDef& w = type_->wheels[i];
    lowest = std::min(lowest, w.position.y + w.suspension[1] - 0.1f - w.radius);
  }
  startHeight_ = drop - lowest;
  instance_ = placeCar(object_, {0, 0, 0}, 0);
}

// Creates a car from a parameter text, as the game's objects are, with at.y counted from
// startHeight_. Answers null when no object was made.
CarInstance* SettleScene::placeCar(res::ResRef& handle, const Vec3& at, float yaw) {
  char text[kRLFormatSize];
  RLFormat(text, "%f,%f,%f,%f,0,0,0", double(at.x), double(startHeight_ + at.y), double(at.z), double(yaw));
  res::ResRef noParent;
  GameInstanceNode* object = createNativeGameInstance(noParent, typeNode_, 0, text);
  handle.setNode(object);
  auto* c = object ? static_cast<CarInstance*>(object->part().instance) : nullptr;
  PhysicsNode* root = c ? c->rootNode.get() : nullptr;
  if (PhysicsNode* top = root ? root->topBodyOwner() : nullptr) {
    // Puts the body into this scene's space and world, the ones that the floor is in.
    top->moveTo({}, space_, {}, odeWorld_);
    top->enableSubtree();
  }
  return c;
}

CarInstance* SettleScene::addCar(float x) { return addCar({x, 0, 0}, 0); }

CarInstance* SettleScene::addCar(const Vec3& at, float yaw) {
  others_.emplace_back();
  CarInstance* c = placeCar(others_.back(), at, yaw);
  // A car that failed is left out, so the loops over otherCars_ need no null test.
  if (c) otherCars_.push_back(c);
  return c;
}

// Takes things down from users to used: the objects go before their types, the bodies and shapes
// before the space and the world that hold them.
SettleScene::~SettleScene() {
  for (res::ResRef& other : others_) GameWorld::instance().destroyObject(other);
  GameWorld::instance().destroyObject(object_);
  for (res::ResRef& driver : drivers_) GameWorld::instance().destroyObject(driver);
  // Carries out the pending deletions while the type nodes are still held.
  GameWorld::instance().flushDeletions();
  object_.release();
  drivers_.clear();
  typeNode_.release();
  playerTypeNode_.release();
  // Only seatDriver adds input devices, and it always sets playerType_, so a scene without a
  // driver leaves the input alone.
  if (playerType_) {
    InputSystem::instance().clearDevices();
    ForceFeedback::instance().reset();
  }
  for (PhysicsNode* wall : walls_) ground_.DestroyNode(wall);
  ground_.DestroyNode(floor_);
  ground_.clear();
  // The shapes refer to the meshes, so they go first.
  for (GeomRef mesh : meshGeoms_) destroyGeom(mesh);
  for (MeshRef mesh : meshes_) destroyMesh(mesh);
  destroySpace(space_);
  destroyWorld(odeWorld_);
  // The ground node outlives the scene: left in the world list, it would be stepped
  // again by the next scene's host, which answers its own ground for every handle.
  PhysicsWorld::instance().RemoveWorld(groundHandle_);
  // The host refers to this scene and dies with it, so PhysicsWorld must not keep the pointer.
  PhysicsWorld::setHost(nullptr);
  groundHandle_.release();
}

// The wall belongs to the scene, which destroys it; the returned node is for looking at or moving
// it until then.
PhysicsNode* SettleScene::addWall(const Vec3& centre, const Vec3& halfSize, float mass) {
  PhysicsType* type = ground_.CreateType(mass, kShapeBox, halfSize.x, halfSize.y, halfSize.z, nullptr);
  type->groundSurface.materials = &floorMaterials_;
  walls_.push_back(PhysicsNode::createLoose(ground_, type, centre, nullptr));
  walls_.back()->buildShape(space_, odeWorld_);
  return walls_.back();
}

void SettleScene::addMapMesh(std::span<const double> vertices, std::span<const int> indices,
                             std::span<const int> materials) {
  const MeshRef mesh = createMesh(vertices, indices, materials);
  const GeomRef shape = createTriMesh(space_, mesh);
  // Stored before the shape is tested, so the destructor frees the mesh even when no shape came of
  // it.
  meshes_.push_back(mesh);
  if (!shape) return;
  // The ground's id as owner is what lets Host::collideNode answer floor_ for this mesh.
  setMeshOwner(shape, groundHandle_.target()->id());
  setCollisionGroup(shape, 0);
  meshGeoms_.push_back(shape);
}

// The offset adds to the present position, but the yaw replaces the whole rotation: two calls add
// up their offsets, and only the last yaw stays.
void SettleScene::moveStart(const Vec3& offset, float yaw) {
  if (PhysicsNode* b = body()) b->teleport(b->position + offset, Mat34::identity().fromYprValues(yaw, 0, 0));
}

Controller& SettleScene::seatDriver() { return seatDriver(*instance_); }

// The player type is made on the first call and shared; each call adds a driver and a wheel device
// of its own. The returned controller is part of the driver's object and lasts as long as the
// scene keeps it.
Controller& SettleScene::seatDriver(CarInstance& c) {
  if (!playerType_) {
    playerType_ = new player;
    registerType(engine_, playerType_, playerTypeNode_);
  }
  res::ResRef noParent;
  drivers_.emplace_back();
  res::ResRef& driver = drivers_.back();
  driver.setNode(createNativeGameInstance(noParent, playerTypeNode_, 0, "0 0 0"));
  auto* p = static_cast<PlayerInstance*>(gameObjectPart(driver.target())->instance);
  Controller& controller = p->controller;
  InputSystem& input = InputSystem::instance();
  // Read before addDevice, the count is the index the new device will get: 0 for the first, 1 for
  // the second.
  const int32_t wheel = input.deviceCount();
  input.addDevice({"cardrive wheel", 0, {{"steering", 2 | InputSystem::kForceActuator}}, -1});
  controller.addMapping(1, wheel, 0, -1, 1, -1, 1);
  GameWorld::instance().timeWarp(1);
  // As the player kind enters a car: the first free seat, the driver's in the sample.
  char activate[48];
  // At most 9 + 10 + 2 = 21 characters with the largest 32-bit id, so the buffer holds it.
  std::snprintf(activate, sizeof activate, "activate %u 0", unsigned(driver.target()->id()));
  CarCommands(*type_, c).run(activate);
  return controller;
}

// One frame. Control comes first so that the step works with its result, and animate last so that
// it follows the new state. The input is updated after the step, so its changes reach control in
// the next tick.
void SettleScene::tick(float dt) {
  control(dt);
  PhysicsWorld::instance().Step(dt);
  InputSystem::instance().update(dt);
  animate(dt);
}

void SettleScene::control(float dt) {
  type_->control(instance_, dt);
  for (CarInstance* other : otherCars_) type_->control(other, dt);
}

void SettleScene::animate(float dt) {
  type_->animate(instance_, dt);
  for (CarInstance* other : otherCars_) type_->animate(other, dt);
}

// Null when the car was not created. bodyMass, atRest and, on the flat floor, overFloor use the
// result untested and so need a car.
PhysicsNode* SettleScene::body() const {
  PhysicsNode* root = instance_ ? instance_->rootNode.get() : nullptr;
  return root ? root->topBodyOwner() : nullptr;
}

float SettleScene::bodyMass() const { return float(mass(body()->anyBody()).mass); }

bool SettleScene::overFloor() const {
  if (floorKind_ == Floor::kMap) return true;
  const Vec3 at = body()->localToWorld(nullptr);
  const float inside = kFloorHalfSize - kEdgeMargin;
  // The floor is a square, so x and z are tested apart, each against the half size less 10.
  return std::fabs(at.x) <= inside && std::fabs(at.z) <= inside;
}

void SettleScene::nudgeStart() {
  if (PhysicsNode* b = body()) {
    const Vec3 p = b->position;
    // The smallest upward move a float can make: from y = 0.5 it is about 0.00000006. HUGE_VALF
    // keeps nextafter in float; a double bound would give a step that is lost on the way back to
    // float.
    b->teleport({p.x, std::nextafter(p.y, HUGE_VALF), p.z}, b->rotation);
  }
}

bool SettleScene::atRest() const {
  const BodyRef b = body()->anyBody();
  const WorldParams p = worldParams(odeWorld_);
  const Vector v = linearVel(b), w = angularVel(b);
  // Uses the world's own thresholds, and both the linear and the angular speed must be below
  // theirs.
  return std::hypot(v[0], v[1], v[2]) < p.linearThreshold && std::hypot(w[0], w[1], w[2]) < p.angularThreshold;
}

// Steps the physics without control or animate, then reads the wheels. Without a body the report
// keeps its defaults and lists no wheels.
SettleReport SettleScene::settle(float seconds) {
  SettleReport report;
  if (!body()) return report;
  PhysicsWorld& world = PhysicsWorld::instance();
  const float dt = PhysicsWorld::kStepLength;
  // Rounded, because a quotient just under a whole number would otherwise lose a step.
  const int steps = int(std::lround(seconds / dt));
  int still = 0;
  for (int i = 0; i < steps; ++i) {
    world.Step(dt);
    still = atRest() ? still + 1 : 0;
    // The time is set back to the start of the still run. If the fifth still step is i = 104,
    // steps 100 to 104 were still and the rest time is (104 + 1 - 5) = 100 steps.
    if (still == kRestSteps && report.restTime < 0) report.restTime = float(i + 1 - kRestSteps) * dt;
    // Any movement cancels the earlier result, so the time reported is that of the run that lasted
    // to the end.
    if (still == 0) report.restTime = -1;
  }
  const float g = world.gravityLength;
  report.mass = bodyMass();
  const CarInstance& c = *instance_;
  float load = 0;
  for (int32_t i = 0; i < c.wheelCount; ++i) {
    const WheelState& w = c.wheels[i];
    SettleReport::Wheel out;
    // The free length less the present one: a rest length of 0.3, a radius of 0.3 and a length of
    // 0.55 give 0.05.
    out.compression = w.restLength + w.radius - w.suspension->length;
    // Takes the weight as shared evenly: 1200 kg at 9.81 on four springs of 30000 is 11772 /
    // 120000 = 0.098. A car with its weight more to one end differs from this wheel by wheel.
    out.expected = report.mass * g / (float(c.wheelCount) * w.springStiffness);
    out.load = w.suspension->tyreLoad;
    load += out.load;
    report.wheels.push_back(out);
  }
  // Near 1 when the tyres carry the whole weight; well below it, the car is still in the air or
  // resting on something else.
  report.loadRatio = load / (report.mass * g);
  return report;
}

}  // namespace cardrive
