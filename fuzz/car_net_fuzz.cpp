// A peer's bytes on a car's network node: the first byte picks the reader. Updates are
// read in 59-byte steps into a remote car's interpolation, each followed by its
// correction; collision messages and create records are read once.
#include <cmath>
#include <cstdlib>
#include <span>

#include "fuzz/fuzz_support.h"
#include "vehicles/car_net_state.h"
#include "vehicles/net_interp.h"

namespace {

void updates(std::span<const uint8_t> bytes) {
  NetInterp interp;
  interp.remote = 1;
  float now = 0;
  for (; bytes.size() >= kCarUpdateSize; bytes = bytes.subspan(kCarUpdateSize)) {
    CarNetUpdate sample;
    now += 0.05f;
    if (!decodeCarUpdate(bytes.first(kCarUpdateSize), sample) || !interp.receive(sample, now, 0.02f, 0)) continue;
    interp.correct(NetBodyState{}, now);
    const NetCorrection& k = interp.correction;
    if (!std::isfinite(k.position.x + k.position.y + k.position.z + k.inverseTime)) std::abort();
  }
  interpolateNetState(interp, now);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> rest(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      updates(rest);
      break;
    case 1: {
      CarCollisionMessage message;
      decodeCarCollision(rest, message);
      break;
    }
    default: {
      CarCreateRecord record;
      readCarCreateRecord(rest, record);
      break;
    }
  }
  return 0;
}
