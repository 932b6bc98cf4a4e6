// Data files ("SDAT") as a script reads them: opened (the tables read and checked),
// then the values read as ints, strings and references in turn until one fails.
#include <string>

#include "fuzz/engine_world.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/run_time_nodes.h"
#include "script/natives/resource_data_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static crvn::fuzz::EngineWorld world;
  if (size > 1 << 16) return 0;
  crvn::fuzz::writeFile("input.dat", data, size);
  {
    ResourceDataFile file;
    if (file.open("input.dat", 0)) {
      bool more = true;
      for (int i = 0; more; ++i) {
        int32_t value = 0;
        std::string text;
        bool isNull = false;
        if (i % 3 == 0) more = file.readInt(value);
        else if (i % 3 == 1) more = file.readString(text, isNull);
        else more = file.valuesLeft() >= 4 && (file.readRef(nullptr), true);
      }
    }
  }
  crvn::fuzz::dropRunTimeNodes(world.engine);
  return 0;
}
