// cfgdump [--quiet] [--part] FILE.cfg: loads a car type (a part type with --part) from
// the file and prints it as stable text: bodies, slots, wheels, the CarParams, seats,
// cameras and sound ids. The warnings of the file go to stderr (--quiet: none).
#include <cstdio>
#include <cstring>
#include <memory>

#include "physics/physics_world.h"
#include "platform/file.h"
#include "resources/resource_engine.h"
#include "tools/tool_fatal.h"
#include "tools/tool_messages.h"
#include "vehicles/car_type.h"
#include "vehicles/type_dump.h"

int main(int argc, char** argv) {
  const bool quiet = tools::takeQuietOption(argc, argv);
  bool isPart = argc == 3 && !std::strcmp(argv[1], "--part");
  if (argc != (isPart ? 3 : 2)) {
    std::fprintf(stderr, "usage: cfgdump [--quiet] [--part] FILE.cfg\n");
    return 2;
  }
  endToolOnFatal("cfgdump");
  tools::printEngineWarnings("cfgdump", quiet);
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
