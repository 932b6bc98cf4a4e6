// Replay files (chunks in a data file) loaded into a replay, which then plays its
// objects through to past their end, stops and is cleared.
#include "fuzz/engine_world.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/run_time_nodes.h"
#include "game/replay_manager.h"
#include "script/natives/resource_data_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static crvn::fuzz::EngineWorld world;
  if (size > 1 << 16) return 0;
  crvn::fuzz::writeFile("input.rpl", data, size);
  {
    ResourceDataFile file;
    if (file.open("input.rpl", 0)) {
      ReplayManager replay{res::ResRef()};
      replay.load(file);
      replay.play(res::ResRef());
      for (float t : {0.25f, replay.length * 0.5f, replay.length + 1.0f}) replay.step(t);
      replay.seek(0);
      replay.stop();
    }
  }
  crvn::fuzz::dropRunTimeNodes(world.engine);
  return 0;
}
