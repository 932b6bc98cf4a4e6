/*
 * Brings up a resource engine and the physics singleton around one ground, and takes them down in
 * a fixed order. The constructor builds the ground's ODE world and space, hands them to the
 * singleton through a small host, and hangs a top node in them. Derived scenes then add meshes and
 * nodes, step, and compare runs by hash.
 */
#include "testsupport/physics/ground_scene.h"

#include <cstring>

#include "physics/physics_node.h"
#include "platform/file.h"
#include "testsupport/physics/s1_scene.h"

namespace crvn::test {

using namespace ode_ext;

// Answers the one ground; the game's objects are absent.
class GroundScene::Host final : public PhysicsHost {
public:
  explicit Host(const Ground& g) : ground_(g) {}
  void drivePass(float, const res::ResRef&) override {}
  void controlObject(float, const res::ResRef&) override {}
  void driveObject(float, const res::ResRef&) override {}
  bool groundOf(const res::ResRef&, Ground& out) override {
    out = ground_;
    return true;
  }
  PhysicsNode* collideNode(const res::ResRef&) override { return nullptr; }
  void sendEvent(const res::ResRef&, uint32_t, NodePairLink*) override {}
  PhysicsNode* physicsRoot(const res::ResourceNode*) override { return nullptr; }
  bool instanceWords(const res::ResourceNode*, InstanceWords&) override { return false; }

private:
  Ground ground_;
};

namespace {

// Fnv1a takes doubles, so the float's 32 bits become the low half of a double's 64, with no
// numeric conversion: 1.0f enters the hash as the word 0x3f800000.
void addBits(Fnv1a& h, float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  double d;
  const uint64_t wide = u;
  std::memcpy(&d, &wide, sizeof d);
  h.add(d);
}

}  // namespace

GroundScene::GroundScene(bool autoDisable, double cellSize, double extent) {
  RLInitFileTables();
  engine_.init();
  PhysicsWorld::Init();
  res::NodeInfo info;
  info.type = res::INSTANCE_GAME;
  info.id = engine_.allocId();
  res::ResourceNode* node = engine_.registerNode(0, info, nullptr, nullptr, engine_.root());
  node->setLoaded(1);
  groundHandle_.setNode(node);
  ground_.Reset();
  WorldParams params = groundWorldParams(9.81);
  params.autoDisable = autoDisable;
  odeWorld_ = createWorld(params);
  space_ = createGridSpace({}, cellSize, extent);
  // The host keeps its own copy of these handles, so the ODE world and the space must exist by
  // now.
  host_ = std::make_unique<Host>(PhysicsHost::Ground{&ground_, odeWorld_, space_, 0});
  // Set before AddWorld, so that a question about the ground during registration already has an
  // answer.
  PhysicsWorld::setHost(host_.get());
  PhysicsWorld::instance().AddWorld(groundHandle_);
  // The ground's top node: its space rides on a sleeping anchor body of the ground's
  // world, and it keeps its children's bodies.
  anchor_ = createBody(odeWorld_);
  disableBody(anchor_);
  // No mass and no shape: the node's geom is set by hand below, to a space attached to the anchor.
  PhysicsType* topType = ground_.CreateType(0, kShapeNone, 0, 0, 0, nullptr);
  topType->flags |= kTypeKeepChildBodies;
  top_ = PhysicsNode::createLoose(ground_, topType, Vec3{}, nullptr);
  top_->geom = asGeom(createAttachableSpace(space_, anchor_));
}

// Users go before what they use: nodes before the space and world, mesh geoms before their meshes,
// the ground's handle before the engine. The host is unset here because host_ itself is freed only
// after this body has run.
GroundScene::~GroundScene() {
  ground_.DestroyNode(top_);
  ground_.clear();
  for (GeomRef g : meshGeoms_) destroyGeom(g);
  for (MeshRef m : meshes_) destroyMesh(m);
  destroySpace(space_);
  destroyWorld(odeWorld_);
  PhysicsWorld::setHost(nullptr);
  PhysicsWorld::Shutdown();
  groundHandle_.release();
  engine_.shutdown();
  RLCloseFiles();
}

void GroundScene::addMesh(const GeneratedMesh& m) {
  meshes_.push_back(createMesh(m.vertices, m.indices, m.surfaces));
  meshGeoms_.push_back(createTriMesh(space_, meshes_.back()));
}

// The order of calls fixes the order in nodes_ and with it the hash, so two runs compare only if
// they add their nodes alike.
PhysicsNode* GroundScene::addNode(PhysicsType* type, const Vec3& at, const Mat34* rot) {
  nodes_.push_back(ground_.CreateNode(top_, type, at, rot));
  return nodes_.back();
}

void GroundScene::step(float dt) { PhysicsWorld::instance().Step(dt); }

// Each node needs a live body. Body and cached values both go in, so a cache that departs from an
// unchanged body still changes the result.
uint64_t GroundScene::hash() const {
  Fnv1a h;
  for (const PhysicsNode* n : nodes_) {
    const BodyRef b = n->body;
    for (const Vector& v : {position(b), linearVel(b), angularVel(b)}) {
      for (double d : v) h.add(d);
    }
    for (double d : quaternion(b)) h.add(d);
    for (const Vec3& v : {n->position, n->linearVel, n->angularVel}) {
      for (float f : {v.x, v.y, v.z}) addBits(h, f);
    }
    for (const auto& row : n->rotation.m) {
      for (float f : row) addBits(h, f);
    }
  }
  return h.value();
}

}  // namespace crvn::test
