// What a camera reads from outside: its creation text (the first line) and the command
// texts that scripts and peers send it (the other lines), then a few steps of its
// control, forces and animation.
#include <cstring>
#include <string>

#include "fuzz/engine_world.h"
#include "fuzz/fuzz_support.h"
#include "game/camera_kind.h"
#include "game/game_nodes.h"
#include "game/game_world.h"
#include "physics/physics_resource_nodes.h"
#include "render/scene/gfx_engine.h"

namespace {

// The type's options as a loaded configuration gives them, without the scripts.
camera& cameraKind() {
  static camera* kind = [] {
    auto* k = new camera;
    k->aov = 60;
    k->torque = k->force = k->damping = 0.5f;
    k->perpDamping = -0.5f;
    k->nearPlane = 0.5f;
    k->farPlane = 1000;
    k->bodyType.assign(PhysicsWorld::instance().CreateType(0.05f, kShapeSphere, 0.25f, 0, 0, nullptr));
    k->loaded = 1;
    return k;
  }();
  return *kind;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static crvn::fuzz::EngineWorld world;
  static bool nodesInstalled = [] {
    installGameNodes(world.engine);
    installPhysicsNodes(world.engine);
    return true;
  }();
  (void)nodesInstalled;
  if (size > 1 << 14) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t firstEnd = std::min(input.find('\n'), input.size());
  const std::string creation = input.substr(0, firstEnd);

  res::NodeInfo info;
  info.type = res::INSTANCE_GAME;
  info.id = world.engine.allocId();
  info.flags = res::RIF_INSTANCE | res::RIF_OBJECT;
  res::ResourceNode* node = world.engine.registerNode(0, info, nullptr, nullptr, world.engine.root());
  if (!node) return 0;
  node->setLoaded(1);
  res::ResRef handle;
  handle.setNode(node);
  camera& kind = cameraKind();
  GameTypeInstance* instance = kind.createInstance(handle, creation.c_str());
  for (size_t at = firstEnd + 1; at < input.size();) {
    const size_t end = std::min(input.find('\n', at), input.size());
    const std::string line = input.substr(at, end - at);
    kind.handleEvent(instance, nullptr, 0x10, reinterpret_cast<intptr_t>(line.c_str()));
    at = end + 1;
  }
  for (int i = 0; i < 3; ++i) {
    kind.control(instance, 0.02f);
    kind.drive(instance, 0.02f);
    kind.animate(instance, 0.02f);
  }
  kind.destroyInstance(instance, 1);
  GameWorld::instance().flushDeletions();
  delete node;
  GfxEngine::instance().clearViewportCameras();
  return 0;
}
