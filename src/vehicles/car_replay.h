#pragma once
// The car in a replay: the frames its animate pass records and thins, the playback
// step that puts a recorded state back on it, and its hit and repair records.
#include <cstdint>

#include "platform/math.h"

class car;
class ReplayObject;
class ResourceDataFile;
struct CarInstance;
struct VehicleReplayFrame;

namespace car_replay {

// The replay object the car records into or plays from, or null.
ReplayObject* replayOf(const CarInstance& instance);
// The car's state now, as a frame records it (the time is the caller's).
void capture(const car& type, const CarInstance& instance, VehicleReplayFrame& frame);
// A frame at `time` when one is due, then the thinning; true when a frame was added.
bool recordFrame(const car& type, CarInstance& instance, ReplayObject& replay, float time);
// The recorded state at replay time `time` put on the car, with its records up to it
// (a step back repairs the car and plays them again from the first).
void play(car& type, CarInstance& instance, ReplayObject& replay, float time);
// What the car's animate pass does for the replay: record while recording, play while
// playing.
void animate(car& type, CarInstance& instance);

// The records: a hit (impulse, point and normal in the car body's frame) and a repair,
// at the replay's time now, while the car records.
void recordHit(CarInstance& instance, float impulse, const Vec3& point, const Vec3& normal);
void recordRepair(CarInstance& instance);

// The replay manager's reader of car data.
bool load(ResourceDataFile& stream, ReplayObject& replay, int32_t length);

}  // namespace car_replay
