// Car command texts (event 16) as scripts, players, parts and peers send them: each
// line of the input is one command to a fresh car with wheels, two seats, a camera and
// a rollbar. A fatal end that a command's work names (removing a car that is on
// nothing) is an answer.
#include <memory>
#include <sstream>
#include <string>

#include "fuzz/engine_world.h"
#include "fuzz/vehicle_types.h"

namespace {

constexpr int kMaxLines = 64;

car& carType() {
  static car* type = crvn::fuzz::loadCarType(
      "body 0 0 0 0 0 0 1200 box 0.9 0.3 2.1\nmass 1200\n"
      "wheel -0.8 0 -1.3 0 0 0 1 0 1 0 1 1 0\nspring 0.15 0.08 0.1\n"
      "wheel 0.8 0 1.3 0 0 0 1 1 0 1 1 1 0\nspring 0.15 0.08 0.1\n"
      "rollbar 0 1 8000 500\ncamera 0 0.8 0.2 0 0 0 1\ncontroller 0\ndriver 0\n"
      "slot 0 0 -1 0 0 0 101\nslottype 101\n");
  return *type;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static crvn::fuzz::EngineWorld world;
  if (size > 1 << 12) return 0;
  car& type = carType();
  crvn::fuzz::withInstance(type, "0,1,0,0,0,0,0", [&](GameTypeInstance* instance) {
    std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
    std::string line;
    for (int n = 0; n < kMaxLines && std::getline(lines, line); ++n)
      type.handleEvent(instance, nullptr, kCommandEvent, reinterpret_cast<intptr_t>(line.c_str()));
  });
  return 0;
}
