#pragma once
// Scene S1's bodies as game objects: each an INSTANCE_GAME node with one
// INSTANCE_PHYSICS child whose root body node holds the body's geom, in a world tree
// of 8 x 8 branches with bounding boxes over the ground. The tree is its own physics
// host while it lives; the physics world and the resource engine must be up.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "physics/physics_host.h"
#include "resources/resource_engine.h"
#include "testsupport/physics/s1_scene.h"

class PhysicsNode;

namespace crvn::test {

class S1ObjectTree final : public NullPhysicsHost {
public:
  S1ObjectTree(res::ResourceEngine& engine, const S1LayerScene& scene);
  ~S1ObjectTree() override;
  S1ObjectTree(const S1ObjectTree&) = delete;
  S1ObjectTree& operator=(const S1ObjectTree&) = delete;

  // Queues every object whose body is awake; the moved-object pass re-sorts them.
  void queueMoved();
  // Each object's parent id, in layout order.
  uint64_t placementHash() const;
  // Objects that hang under another branch than at the start.
  int movedSinceStart() const;

  PhysicsNode* physicsRoot(const res::ResourceNode* instance) override;

private:
  struct Object {
    res::ResRef game;
    PhysicsNode* root = nullptr;
    ode_ext::BodyRef body;
    res::ResourceNode* startParent = nullptr;
  };
  res::ResourceNode* world_ = nullptr;
  std::unique_ptr<Object[]> objects_;
  size_t count_ = 0;
  std::unordered_map<const res::ResourceNode*, PhysicsNode*> roots_;
};

}  // namespace crvn::test
