#include "testsupport/physics/s1_world.h"

#include <cstring>

#include "physics/physics_node.h"
#include "platform/file.h"

namespace crvn::test {

using namespace ode_ext;

// Answers the one ground; the game's objects are absent.
class S1WorldScene::Host final : public PhysicsHost {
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

PhysicsType* typeOf(PhysicsWorld& w, const S1Body& b) {
  switch (b.kind) {
    case S1Kind::Sphere:
      return w.CreateType(float(sphereMass(kS1Density, b.size[0]).mass), kShapeSphere, float(b.size[0]), 0, 0,
                          nullptr);
    case S1Kind::Box:
      return w.CreateType(float(boxMass(kS1Density, b.size[0], b.size[1], b.size[2]).mass), kShapeBox,
                          float(b.size[0] / 2), float(b.size[1] / 2), float(b.size[2] / 2), nullptr);
    case S1Kind::Capsule:
      return w.CreateType(float(capsuleMass(kS1Density, 3, b.size[0], b.size[1]).mass), kShapeCapsule,
                          float(b.size[1] / 2), float(b.size[0]), 0, nullptr);
  }
  return nullptr;
}

Mat34 rotationOf(const double q[4]) {
  const Rotation r = toRotation({q[0], q[1], q[2], q[3]});
  Mat34 m = Mat34::identity();
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m.m[i][j] = float(r[4 * i + j]);
  }
  return m;
}

void addBits(Fnv1a& h, float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  double d;
  const uint64_t wide = u;
  std::memcpy(&d, &wide, sizeof d);
  h.add(d);
}

}  // namespace

S1WorldScene::S1WorldScene(const std::vector<S1Body>& layout, bool autoDisable) {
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
  space_ = createGridSpace({}, 0.5, 64);
  const GeneratedMesh g = s1Ground();
  mesh_ = createMesh(g.vertices, g.indices, g.surfaces);
  trimesh_ = createTriMesh(space_, mesh_);
  host_ = std::make_unique<Host>(PhysicsHost::Ground{&ground_, odeWorld_, space_, 0});
  PhysicsWorld::setHost(host_.get());
  PhysicsWorld::instance().AddWorld(groundHandle_);
  // The ground's top node: its space rides on a sleeping anchor body of the ground's
  // world, and it keeps its children's bodies.
  anchor_ = createBody(odeWorld_);
  disableBody(anchor_);
  PhysicsType* topType = ground_.CreateType(0, kShapeNone, 0, 0, 0, nullptr);
  topType->flags |= kTypeKeepChildBodies;
  top_ = PhysicsNode::createLoose(ground_, topType, Vec3{}, nullptr);
  top_->geom = asGeom(createAttachableSpace(space_, anchor_));
  for (const S1Body& b : layout) {
    const Mat34 rot = rotationOf(b.rotation);
    const Vec3 at{float(b.position[0]), float(b.position[1]), float(b.position[2])};
    bodies_.push_back(ground_.CreateNode(top_, typeOf(ground_, b), at, &rot));
  }
}

S1WorldScene::~S1WorldScene() {
  ground_.DestroyNode(top_);
  ground_.clear();
  destroyGeom(trimesh_);
  destroyMesh(mesh_);
  destroySpace(space_);
  destroyWorld(odeWorld_);
  PhysicsWorld::setHost(nullptr);
  PhysicsWorld::Shutdown();
  groundHandle_.release();
  engine_.shutdown();
  RLCloseFiles();
}

void S1WorldScene::step() { PhysicsWorld::instance().Step(float(kS1Step)); }

uint64_t S1WorldScene::hash() const {
  Fnv1a h;
  for (const PhysicsNode* n : bodies_) {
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
