// What peers and scripts hand a car as events: the first byte picks a peer's car
// message (event 0x8000: a 36-byte collision or a 1-byte repair, the rest of the
// input) or a text damage line (event 4, "%f,%x,%d"), each to a fresh car with wheels,
// a seat and slots.
#include <string>

#include "fuzz/engine_world.h"
#include "fuzz/vehicle_types.h"
#include "net/net_qe_data.h"

namespace {

constexpr uint32_t kPeerEvent = 0x8000;
constexpr uint32_t kTextDamageEvent = 0x4;

car& carType() {
  static car* type = crvn::fuzz::loadCarType(
      "body 0 0 0 0 0 0 1200 box 0.9 0.3 2.1\nmass 1200\ndamage 1\ndeform 1\n"
      "wheel -0.8 0 -1.3 0 0 0 1 0 1 0 1 1 0\nspring 0.15 0.08 0.1\n"
      "wheel 0.8 0 1.3 0 0 0 1 1 0 1 1 1 0\nspring 0.15 0.08 0.1\n"
      "camera 0 0.8 0.2 0 0 0 1\ndriver 0\nslot 0 0 -1 0 0 0 402\n");
  return *type;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static crvn::fuzz::EngineWorld world;
  if (size < 1 || size > 1 << 12) return 0;
  car& type = carType();
  crvn::fuzz::withInstance(type, "0,1,0,0,0,0,0", [&](GameTypeInstance* instance) {
    if (data[0] & 1) {
      const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
      type.handleEvent(instance, nullptr, kTextDamageEvent, reinterpret_cast<intptr_t>(text.c_str()));
    } else {
      Net_QEData message(uint32_t(size - 1), nullptr);
      message.append(data + 1, uint32_t(size - 1));
      type.handleEvent(instance, nullptr, kPeerEvent, reinterpret_cast<intptr_t>(&message));
    }
  });
  return 0;
}
