// Car and part .cfg texts as the kinds' loadType reads them: the first byte picks the
// kind (odd: car), the rest is the text. A fatal end the definitions name (a bad mass,
// a bad flap, a missing mesh file) is an answer.
#include <memory>
#include <string>

#include "fuzz/engine_world.h"
#include "fuzz/fuzz_support.h"
#include "vehicles/car_type.h"
#include "vehicles/type_dump.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static crvn::fuzz::EngineWorld world;
  if (size < 1 || size > 1 << 16) return 0;
  std::unique_ptr<part> type;
  if (data[0] & 1)
    type = std::make_unique<car>();
  else
    type = std::make_unique<part>();
  type->configName = std::string("-");
  type->configText = std::string(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    type->loadType();
    std::string text = dumpVehicleType(*type);
    (void)text;
  } catch (const crvn::fuzz::FatalEnd&) {
  }
  return 0;
}
