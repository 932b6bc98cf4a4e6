/*
 * Wraps each body of a layer scene in resource nodes, so that the moved-object pass has a tree to
 * sort. Objects start under the branch that holds their box centre, and that first parent is kept
 * to tell later who moved. The geoms and bodies stay the scene's and are only borrowed, so the
 * scene must outlive this tree. Physics finds an object's root node through the map filled in the
 * constructor.
 */
#include "testsupport/physics/s1_objects.h"

#include <algorithm>

#include "physics/physics_node.h"
#include "physics/physics_world.h"

namespace crvn::test {

namespace {

constexpr int kCells = 8;
constexpr float kCell = 8;  // the ground spans -32..32 in x and z
constexpr float kLow = -32;

res::ResourceNode* addNode(res::ResourceEngine& engine, res::ResourceNode* parent, uint32_t type, uint32_t flags,
                           const BoundingVolume* bounds) {
  res::NodeInfo info;
  info.type = type;
  info.id = engine.allocId();
  info.flags = flags;
  res::ResourceNode* n = engine.registerNode(0, info, bounds, nullptr, parent);
  n->setLoaded(1);
  return n;
}

// geomAabb gives a low and high value per axis, while setBox takes centre and half lengths: 1 and
// 3 become centre 2, half 1.
BoundingVolume boxOf(ode_ext::GeomRef geom) {
  const std::array<double, 6> b = ode_ext::geomAabb(geom);
  BoundingVolume v;
  v.setBox({float((b[0] + b[1]) / 2), float((b[2] + b[3]) / 2), float((b[4] + b[5]) / 2)},
           {float((b[1] - b[0]) / 2), float((b[3] - b[2]) / 2), float((b[5] - b[4]) / 2)});
  return v;
}

// 3 gives 35 / 8 = 4.375, so cell 4; 40 would give 9 and is held at 7, so bodies beyond the ground
// still get an edge branch.
int cellOf(float v) { return std::clamp(int((v - kLow) / kCell), 0, kCells - 1); }

}  // namespace

S1ObjectTree::S1ObjectTree(res::ResourceEngine& engine, const S1LayerScene& scene) {
  PhysicsWorld& physics = PhysicsWorld::instance();
  // Static: loose nodes of it stay off the singleton's root.
  PhysicsType* type = physics.CreateType(0, kShapeNone, 0, 0, 0, nullptr);
  world_ = addNode(engine, engine.root(), res::INSTANCE_GAME, res::RIF_WORLDTREEROOT, nullptr);
  std::vector<res::ResourceNode*> branches;
  for (int i = 0; i < kCells * kCells; ++i) {
    BoundingVolume cell;
    // x runs fastest, and the branch lookup below relies on that: i = 9 is column 1, row 1,
    // centred at -20 in both x and z. In y the box reaches from -50 to 150.
    cell.setBox({kLow + kCell * (float(i % kCells) + 0.5f), 50, kLow + kCell * (float(i / kCells) + 0.5f)},
                {kCell / 2, 100, kCell / 2});
    branches.push_back(addNode(engine, world_, res::INSTANCE_GAME, 0, &cell));
  }
  count_ = scene.geoms().size();
  objects_ = std::make_unique<Object[]>(count_);
  for (size_t k = 0; k < count_; ++k) {
    const ode_ext::GeomRef geom = scene.geoms()[k];
    const BoundingVolume start = boxOf(geom);
    Object& o = objects_[k];
    o.startParent = branches[size_t(cellOf(start.centre.z) * kCells + cellOf(start.centre.x))];
    o.game.setNode(addNode(engine, o.startParent, res::INSTANCE_GAME, res::RIF_OBJECT, &start));
    res::ResourceNode* instance = addNode(engine, o.game.target(), res::INSTANCE_PHYSICS, 0, &start);
    o.root = PhysicsNode::createLoose(physics, type, Vec3{}, nullptr);
    o.root->geom = geom;
    o.body = scene.bodies()[k];
    roots_[instance] = o.root;
  }
  // Last, so that physicsRoot is not asked before roots_ is filled.
  PhysicsWorld::setHost(this);
}

S1ObjectTree::~S1ObjectTree() {
  PhysicsWorld::setHost(nullptr);
  for (size_t k = 0; k < count_; ++k) {
    // Cleared first so that the node is destroyed without a geom it does not own.
    objects_[k].root->geom = {};  // the scene's
    PhysicsWorld::instance().DestroyNode(objects_[k].root);
  }
  // Releases the handles while the nodes they refer to still exist.
  objects_.reset();
  delete world_;
}

void S1ObjectTree::queueMoved() {
  for (size_t k = 0; k < count_; ++k) {
    if (ode_ext::isEnabled(objects_[k].body)) queueMovedObject(objects_[k].game);
  }
}

uint64_t S1ObjectTree::placementHash() const {
  Fnv1a h;
  // The ids come from the engine's allocator, so two runs compare only if they allocate in the
  // same order.
  for (size_t k = 0; k < count_; ++k) h.add(double(objects_[k].game.target()->parent()->id()));
  return h.value();
}

int S1ObjectTree::movedSinceStart() const {
  int n = 0;
  for (size_t k = 0; k < count_; ++k) n += objects_[k].game.target()->parent() != objects_[k].startParent;
  return n;
}

PhysicsNode* S1ObjectTree::physicsRoot(const res::ResourceNode* instance) {
  // find rather than [], so an unknown instance gives null and leaves no empty entry behind.
  auto found = roots_.find(instance);
  return found == roots_.end() ? nullptr : found->second;
}

}  // namespace crvn::test
