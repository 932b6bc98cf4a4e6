// Bot command texts (event 16) as scripts and peers send them: each line of the input
// is one command to a fresh bot. The fatal ends that the loading words name are
// answers.
#include <sstream>
#include <string>

#include "ai/bot/bot_type.h"
#include "fuzz/engine_world.h"
#include "fuzz/fuzz_support.h"

namespace {
constexpr int kMaxLines = 64;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static crvn::fuzz::EngineWorld world;
  static BotType type;
  if (size > 1 << 12) return 0;
  res::ResRef none;
  GameTypeInstance* instance = type.createInstance(none, "0,0.5");
  try {
    std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
    std::string line;
    for (int n = 0; n < kMaxLines && std::getline(lines, line); ++n)
      type.handleEvent(instance, nullptr, kCommandEvent, reinterpret_cast<intptr_t>(line.c_str()));
  } catch (const crvn::fuzz::FatalEnd&) {
  }
  type.destroyInstance(instance, 1);
  return 0;
}
