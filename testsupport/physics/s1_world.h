#pragma once
// Scene S1 as the game runs it: the physics singleton with one registered ground
// whose bodies are body-tree nodes made with CreateNode, stepped by
// PhysicsWorld::Step with the contact cache, its filters, the per-geom, moved-object
// and touch passes and the contact-joint pass.
#include <cstdint>
#include <memory>
#include <vector>

#include "physics/physics_host.h"
#include "physics/physics_world.h"
#include "resources/resource_engine.h"
#include "testsupport/physics/s1_scene.h"

namespace crvn::test {

class S1WorldScene {
public:
  // Starts the platform's file tables, a resource engine and the physics singleton,
  // and ends them again in the destructor.
  S1WorldScene(const std::vector<S1Body>& layout, bool autoDisable);
  ~S1WorldScene();
  S1WorldScene(const S1WorldScene&) = delete;
  S1WorldScene& operator=(const S1WorldScene&) = delete;

  void step();
  // Every body's state (double bits) and every node's cache (f32 bits).
  uint64_t hash() const;

private:
  class Host;
  res::ResourceEngine engine_;
  std::unique_ptr<Host> host_;
  res::ResRef groundHandle_;
  PhysicsWorld ground_;
  ode_ext::WorldRef odeWorld_;
  ode_ext::SpaceRef space_;
  ode_ext::MeshRef mesh_;
  ode_ext::GeomRef trimesh_;
  ode_ext::BodyRef anchor_;
  PhysicsNode* top_ = nullptr;
  std::vector<PhysicsNode*> bodies_;
};

}  // namespace crvn::test
