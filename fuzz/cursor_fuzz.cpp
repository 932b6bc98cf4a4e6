// What a cursor reads from outside: the command texts that scripts send it, one a
// line, each followed by a frame of its update (the first byte gives the system
// cursor flag, the mouse buttons and whether the pick hits the owner; the mouse moves
// by the line's length), then the line's bytes as a network message it drops.
#include <cstring>
#include <string>

#include "fuzz/engine_world.h"
#include "fuzz/fuzz_support.h"
#include "game/cursor_kind.h"
#include "game/game_nodes.h"
#include "game/game_world.h"
#include "net/net_qe_data.h"

namespace {

// Hits the object it is given, at the ray's middle.
class OnePick final : public ScenePickHost {
public:
  int32_t pickScreenPoint(float, float, CursorPick& pick) override {
    pick.farEnd = {0, 0, 10};
    pick.t = 0.5f;
    pick.object.setNode(object);
    pick.material = 1;
    return object != nullptr;
  }
  res::ResourceNode* object = nullptr;
};

res::ResourceNode* gameObject(res::ResourceEngine& engine) {
  res::NodeInfo info;
  info.type = res::INSTANCE_GAME;
  info.id = engine.allocId();
  info.flags = res::RIF_INSTANCE | res::RIF_OBJECT;
  res::ResourceNode* node = engine.registerNode(0, info, nullptr, nullptr, engine.root());
  if (node) node->setLoaded(1);
  return node;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static crvn::fuzz::EngineWorld world;
  static bool nodesInstalled = [] {
    installGameNodes(world.engine);
    return true;
  }();
  (void)nodesInstalled;
  if (size < 1 || size > 1 << 14) return 0;
  MouseHost mouse;
  mouse.systemCursor = data[0] & 0x4;
  mouse.buttons = data[0] & 0x3;
  MouseHost::install(&mouse);
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  res::ResourceNode* node = gameObject(world.engine);
  res::ResourceNode* owner = gameObject(world.engine);
  if (!node || !owner) return 0;
  OnePick scene;
  if (data[0] & 0x8) scene.object = owner;
  ScenePickHost::install(&scene);
  res::ResRef handle;
  handle.setNode(node);
  cursor kind;
  auto* c = static_cast<CursorInstance*>(kind.createInstance(handle, nullptr));
  c->owner.setNode(owner);
  for (size_t at = 0; at <= input.size();) {
    const size_t end = std::min(input.find('\n', at), input.size());
    const std::string line = input.substr(at, end - at);
    kind.handleEvent(c, nullptr, 0x10, reinterpret_cast<intptr_t>(line.c_str()));
    mouse.x += float(line.size()) * 0.01f;
    mouse.buttons ^= uint32_t(line.size()) & 0x3;
    kind.animate(c, 0.02f);
    Net_QEData message(uint32_t(line.size()), nullptr);
    message.append(line.data(), uint32_t(line.size()));
    kind.handleEvent(c, nullptr, 0x8000, reinterpret_cast<intptr_t>(&message));
    at = end + 1;
  }
  kind.destroyInstance(c, 1);
  GameWorld::instance().flushDeletions();
  delete node;
  delete owner;
  MouseHost::install(nullptr);
  ScenePickHost::install(nullptr);
  return 0;
}
