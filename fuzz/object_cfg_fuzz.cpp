// What an object type reads from outside: its .cfg keyword text, loaded into a type
// whose levels and parts are then asked for and which places one object. A fatal end
// the loading names (a missing mesh file) is an answer.
#include <string>

#include "fuzz/engine_world.h"
#include "fuzz/fuzz_support.h"
#include "game/game_nodes.h"
#include "game/game_world.h"
#include "game/object_kind.h"
#include "physics/physics_resource_nodes.h"

namespace {

struct ObjectWorld : crvn::fuzz::EngineWorld {
  ObjectWorld() {
    installGameNodes(engine);
    installPhysicsNodes(engine);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ObjectWorld world;
  if (size > 1 << 16) return 0;
  ObjectType type;
  type.cfgText.assign(reinterpret_cast<const char*>(data), size);
  type.cfgLength = int32_t(size);
  try {
    type.loadType();
  } catch (const crvn::fuzz::FatalEnd&) {
    return 0;
  }
  for (float value = 0; value <= 1.0f; value += 0.25f) {
    const int32_t level = type.levelOf(value);
    for (int32_t i = 0; i < type.componentCount; ++i) type.wanted(type.components[i], level);
  }
  res::NodeInfo info;
  info.type = res::INSTANCE_GAME;
  info.id = world.engine.allocId();
  info.flags = res::RIF_INSTANCE | res::RIF_OBJECT;
  res::ResourceNode* root = world.engine.root();
  auto* node = static_cast<res::BoundedNode*>(world.engine.registerNode(0, info, nullptr, nullptr, root));
  node->bounds.setBox({0, 0, 0}, {4, 4, 4});
  res::ResRef handle;
  handle.setNode(node);
  GameTypeInstance* instance = type.createInstance(handle, "0,0,0,0.5,0,0,-1");
  float low = 0, high = 1;
  type.selectDetail(instance, &low, &high, 0.7f);
  type.destroyInstance(instance, 1);
  handle.release();
  delete node;
  GameWorld::instance().flushDeletions();
  type.unloadType();
  return 0;
}
