// A car's and a loose part's replay data (the first byte picks: even a car, odd a
// part) read as a replay file's object chunk holds them, then written and read again,
// which must give the same bytes; the car's frames go through the recorder's thinning
// and the part's track is played across its span.
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "game/vehicle_replay_frame.h"
#include "vehicles/car_replay_data.h"
#include "vehicles/part_replay.h"

namespace {

using Encode = void (*)(const ReplayObject&, std::vector<uint8_t>&);
using Decode = void (*)(FrameSource&, ReplayObject&);

void decodeCar(FrameSource& source, ReplayObject& replay) { car_replay::decode(source, replay); }

void readBack(const std::vector<uint8_t>& bytes, Decode decode, Encode encode, std::vector<uint8_t>& out) {
  MemoryFrameSource source(bytes.data(), bytes.size());
  ReplayObject replay;
  decode(source, replay);
  encode(replay, out);
}

void thinAll(const ReplayObject& loaded) {
  ReplayObject recorder;
  for (auto* n = loaded.frames.first(); n; n = loaded.frames.next(n)) {
    recorder.addFrame(new VehicleReplayFrame(*static_cast<const VehicleReplayFrame*>(n)));
    car_replay::thin(recorder, 0.01f);
  }
}

void playAcross(ReplayObject& replay) {
  part_replay::Pose pose;
  const float span = replay.endTime - replay.startTime;
  for (int i = -1; i <= 8; ++i) part_replay::play(replay, replay.startTime + span * float(i) / 7.0f, pose);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  const bool isCar = (data[0] & 1) == 0;
  const Encode encode = isCar ? car_replay::encode : part_replay::encode;
  const Decode decode = isCar ? decodeCar : part_replay::decode;
  MemoryFrameSource source(data + 1, size - 1);
  ReplayObject replay;
  decode(source, replay);
  if (isCar)
    thinAll(replay);
  else
    playAcross(replay);
  // Writing normalises once (old frames become new ones, small velocities go); after
  // that a write and read must keep the bytes.
  std::vector<uint8_t> first, second, third;
  encode(replay, first);
  readBack(first, decode, encode, second);
  readBack(second, decode, encode, third);
  if (second != third) std::abort();
  return 0;
}
