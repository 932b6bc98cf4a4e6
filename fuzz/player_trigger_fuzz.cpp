// What the player and trigger kinds read from outside, by the first byte: a peer's
// create info for a remote player (0), a player's command texts, one a line (1), and a
// trigger's creation text (2).
#include <algorithm>
#include <cstring>
#include <string>

#include "fuzz/engine_world.h"
#include "fuzz/fuzz_support.h"
#include "game/player_kind.h"
#include "game/trigger_kind.h"
#include "net/net_node.h"
#include "net/net_qe_data.h"

namespace {

void commands(const std::string& text) {
  player kind;
  PlayerInstance* p = static_cast<PlayerInstance*>(kind.createInstance(res::ResRef(), "1 2 3"));
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    player::command(*p, text.substr(start, end - start).c_str());
    start = end + 1;
  }
  for (int32_t axis : {p->controlledCount, p->current, p->team}) kind.getInfo(p, kInfoAxisValue, &axis);
  kind.control(p, 0.02f);
  kind.destroyInstance(p, 1);
}

void triggerText(const std::string& text) {
  trigger kind;
  kind.destroyInstance(kind.createInstance(res::ResRef(), text.c_str()), 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static crvn::fuzz::EngineWorld world;
  if (size < 1 || size > 1 << 16) return 0;
  const char* bytes = reinterpret_cast<const char*>(data) + 1;
  const auto length = uint32_t(size - 1);
  const std::string text(bytes, strnlen(bytes, length));
  switch (data[0] % 3) {
    case 0: {
      player kind;
      Net_QEData record(length, nullptr);
      record.append(bytes, length);
      auto* node = new Net_Node;
      kind.netUseCreateInfo(&record, node);
      node->release();
      break;
    }
    case 1:
      commands(text);
      break;
    default:
      try {
        triggerText(text);
      } catch (const crvn::fuzz::FatalEnd&) {
        // A missing collision-mesh file is a fatal end the engine names; the type it
        // left half made goes with the world's contents.
        PhysicsWorld::instance().Reset();
      }
      break;
  }
  return 0;
}
