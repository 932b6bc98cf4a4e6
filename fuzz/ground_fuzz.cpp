// What a ground reads from outside: its .cfg keyword texts (first byte even) and a
// peer's create info (first byte odd), each into a ground of its own.
#include <memory>

#include "fuzz/engine_world.h"
#include "fuzz/fuzz_support.h"
#include "game/ground_kind.h"
#include "net/net_node.h"
#include "net/net_qe_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static crvn::fuzz::EngineWorld world;
  if (size < 1 || size > 1 << 16) return 0;
  const char* text = reinterpret_cast<const char*>(data) + 1;
  const auto length = uint32_t(size - 1);
  if (data[0] & 1) {
    ground kind;
    Net_QEData record(length, nullptr);
    record.append(text, length);
    auto* node = new Net_Node;
    kind.netUseCreateInfo(&record, node);
    node->release();
    return 0;
  }
  GroundInstance instance;
  ground::loadSCM(instance, text, int32_t(length));
  for (int32_t i = 0; i < instance.materials.elementCount(); ++i) {
    const GroundMaterial& m = *instance.materials.material(i);
    for (const SkidParticleSlot& slot : m.skidParticles) slot.evaluate(1, 1);
  }
  return 0;
}
