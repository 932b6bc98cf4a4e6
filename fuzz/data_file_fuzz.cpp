// Data files ("SDAT") as a script reads them: opened (the tables read and checked),
// then the values read as ints, strings, floats, bytes and references in turn until
// one fails; then the same bytes as the lines of a text file.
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
        float real = 0;
        uint8_t bytes[8];
        std::string text;
        bool isNull = false;
        switch (i % 5) {
          case 0: more = file.readInt(value); break;
          case 1: more = file.readString(text, isNull); break;
          case 2: more = file.readFloat(real); break;
          case 3: more = file.readBytes(bytes, int32_t(size % sizeof bytes)); break;
          default: more = file.valuesLeft() >= 4 && (file.readRef(nullptr), true); break;
        }
      }
    }
    // The same bytes as a text file's lines.
    std::string line;
    bool isNull = false;
    if (file.open("input.dat", 2))
      while (file.readString(line, isNull)) {
      }
  }
  crvn::fuzz::dropRunTimeNodes(world.engine);
  return 0;
}
