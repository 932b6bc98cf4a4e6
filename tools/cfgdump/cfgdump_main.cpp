// cfgdump [--part] FILE.cfg: loads a car type (a part type with --part) from the file
// and prints it as stable text: bodies, slots, wheels, the CarParams, seats, cameras and
// sound ids.
#include <cstdio>
#include <cstring>
#include <memory>

#include "physics/physics_world.h"
#include "platform/file.h"
#include "resources/resource_engine.h"
#include "tools/tool_fatal.h"
#include "vehicles/car_type.h"
#include "vehicles/type_dump.h"

int main(int argc, char** argv) {
  bool isPart = argc == 3 && !std::strcmp(argv[1], "--part");
  if (argc != (isPart ? 3 : 2)) {
    std::fprintf(stderr, "usage: cfgdump [--part] FILE.cfg\n");
    return 2;
  }
  endToolOnFatal("cfgdump");
  RLInitFileTables();
  res::ResourceEngine engine;
  engine.init();
  PhysicsWorld::Init();
  {
    std::unique_ptr<part> type;
    if (isPart)
      type = std::make_unique<part>();
    else
      type = std::make_unique<car>();
    type->configName = argv[argc - 1];
    type->loadType();
    std::fputs(dumpVehicleType(*type).c_str(), stdout);
  }
  PhysicsWorld::Shutdown();
  engine.shutdown();
  return 0;
}
