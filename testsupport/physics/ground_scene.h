#pragma once
// The physics singleton with one registered ground, as the game runs it: the ground's
// ODE world and grid space, static triangle meshes in that space, and a top node whose
// children keep their own bodies, stepped by PhysicsWorld::Step with the contact
// cache, its filters and every pass.
#include <cstdint>
#include <memory>
#include <vector>

#include "physics/physics_host.h"
#include "physics/physics_world.h"
#include "resources/resource_engine.h"
#include "testsupport/physics/meshes.h"

namespace crvn::test {

class GroundScene {
public:
  // Starts the platform's file tables, a resource engine and the physics singleton,
  // and ends them again in the destructor.
  GroundScene(bool autoDisable, double cellSize, double extent);
  ~GroundScene();
  GroundScene(const GroundScene&) = delete;
  GroundScene& operator=(const GroundScene&) = delete;

  void step(float dt);
  // Every node's body state (double bits) and cache (f32 bits), in creation order.
  uint64_t hash() const;

protected:
  void addMesh(const GeneratedMesh& m);
  // A child of the top node with its own body.
  PhysicsNode* addNode(PhysicsType* type, const Vec3& at, const Mat34* rot);
  PhysicsWorld& ground() { return ground_; }

private:
  class Host;
  res::ResourceEngine engine_;
  std::unique_ptr<Host> host_;
  res::ResRef groundHandle_;
  PhysicsWorld ground_;
  ode_ext::WorldRef odeWorld_;
  ode_ext::SpaceRef space_;
  std::vector<ode_ext::MeshRef> meshes_;
  std::vector<ode_ext::GeomRef> meshGeoms_;
  ode_ext::BodyRef anchor_;
  PhysicsNode* top_ = nullptr;
  std::vector<PhysicsNode*> nodes_;
};

}  // namespace crvn::test
