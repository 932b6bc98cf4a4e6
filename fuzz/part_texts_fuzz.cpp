// The texts a part reads from outside: creation texts ("x,y,z,yaw,pitch,roll,colour"
// of packs and scripts) through the part kind's createInstance of a type with slots
// and visual bodies, "add_mslot" command texts through the resolution of their two
// handles against a live part, and the part's own command texts (event 16) and damage
// texts ("%f,%x,%d", event 4). The first byte picks: bit 0 an "add_mslot" text, bit 1
// a part command, bit 2 a damage text; a creation text always.
#include <memory>
#include <string>

#include "fuzz/engine_world.h"
#include "fuzz/vehicle_types.h"
#include "vehicles/part_slots.h"
#include "vehicles/part_type.h"
#include "vehicles/vehicle_instances.h"

namespace {

// A part with a moving slot, two coloured visual bodies and no render type node: its
// instances ask everything a creation text reaches.
part& slottedType() {
  static part* type = [] {
    auto* made = crvn::fuzz::loadType<part>(
        "body 0 0 0 0 0 0 1 box 0.5 0.5 0.5\nslot 0 0 0 0 0 0 1\nslotmove 1 0.5 0 1 0\ncategory 5\n");
    res::ResRef none;
    for (int i = 0; i < 2; ++i) {
      BodyDef* body = made->configureVisual(none, {}, {});
      body->colourCount = 3;
      body->colours = std::make_unique<int32_t[]>(3);
    }
    return made;
  }();
  return *type;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static crvn::fuzz::EngineWorld world;
  if (size < 1 || size > 1 << 12) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  part& type = slottedType();
  crvn::fuzz::withInstance(type, text.c_str(), [&](GameTypeInstance* instance) {
    if (data[0] & 1) {
      announceMovingSlots(type, *static_cast<PartInstance*>(instance));
      PartSlot* slot = nullptr;
      SlotDef* def = nullptr;
      if (resolveMovingSlot(text.c_str(), slot, def) && !type.slotDefOfRecord(*static_cast<PartInstance*>(instance), slot))
        __builtin_trap();
    }
    const auto argument = reinterpret_cast<intptr_t>(text.c_str());
    if (data[0] & 2) type.handleEvent(instance, nullptr, kCommandEvent, argument);
    if (data[0] & 4) type.handleEvent(instance, nullptr, 0x4, argument);
    type.recolour(*static_cast<PartInstance*>(instance));
  });
  return 0;
}
