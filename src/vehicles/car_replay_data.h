#pragma once
// A car's replay data: its frames through the vehicle frame codec and its hit and
// repair records, with the recorder's thinning of frames that add nothing.
#include <cstdint>
#include <vector>

#include "game/replay_object.h"
#include "game/vehicle_replay_frame.h"
#include "platform/math.h"

// An event of the car, replayed when the playback reaches its time.
struct CarReplayRecord : ReplayRecord {
  static constexpr uint32_t kHit = 3;
  static constexpr uint32_t kRepair = 4;
  explicit CarReplayRecord(uint32_t recordKind) : kind(recordKind) {}
  uint32_t kind;
  int32_t objectId = 0;
};

// A hit: the contact's impulse, point and normal in the car body's frame.
struct CarHitRecord : CarReplayRecord {
  CarHitRecord() : CarReplayRecord(kHit) {}
  float impulse = 0;
  Vec3 point{};
  Vec3 normal{};
};

namespace car_replay {

constexpr uint32_t kDataVersion = VehicleReplayFrame::kVersion;
// Files whose first word is not above this hold only a frame count, of this version.
constexpr uint32_t kLastOldWord = 0x100FFFF;
constexpr uint32_t kOldFrameVersion = 0xF0000;
constexpr uint32_t kFirstRecordVersion = 0x1020000;
constexpr float kFrameInterval = 0.1f;

inline float engineValue(const VehicleReplayFrame& f) {
  float v;
  std::memcpy(&v, &f.state, 4);
  return v;
}
inline void setEngineValue(VehicleReplayFrame& f, float v) { std::memcpy(&f.state, &v, 4); }

// Appends the data in the written version.
void encode(const ReplayObject& replay, std::vector<uint8_t>& out);
// Reads the data after the category word into an object without frames: a frame that
// fails ends the data (what follows it cannot be found), a record of another kind or
// cut short ends the records. Start and end come from the frames read. False when not
// even the first word was there.
bool decode(FrameSource& source, ReplayObject& replay);

// Whether a frame at `time` is due: at least an interval after the last one.
bool frameDue(const ReplayObject& replay, float time);
// The continuous state between two frames; controls and figure as values (byte / 127).
struct BlendedFrame {
  static constexpr int kWheelValues = 5;  // drive, length, contact distance and value, load
  Vec3 position{};
  Quat rotation{0, 0, 0, 1};
  Vec3 linearVelocity{}, angularVelocity{};
  float controls[VehicleReplayFrame::kControls] = {};
  float figure[2] = {};
  float engine = 0;
  int wheelCount = 0;
  float wheels[VehicleReplayFrame::kMaxWheels][kWheelValues] = {};
};
// a and b at s, linearly but for the rotation (slerp); wheels as many as both have.
void interpolate(const VehicleReplayFrame& a, const VehicleReplayFrame& b, float s, BlendedFrame& out);
// Deletes the frame before the last when the ones around it give it back within
// `detail`; true when it went.
bool thin(ReplayObject& replay, float detail);

}  // namespace car_replay
