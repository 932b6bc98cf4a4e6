#pragma once
#include "physics/physics_world.h"
#include "resources/resource_engine.h"

namespace crvn::fuzz {

// The resource engine and the physics world that game kinds expect to find running,
// started once for a target's whole run.
struct EngineWorld {
  EngineWorld() {
    engine.init();
    PhysicsWorld::Init();
  }
  res::ResourceEngine engine;
};

}  // namespace crvn::fuzz
