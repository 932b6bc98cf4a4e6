#pragma once
// A loose part's replay: its main body's pose every frame interval, saved as 32-byte
// frames and played back along the track.
#include <cstdint>
#include <vector>

#include "game/replay_object.h"
#include "game/vehicle_replay_frame.h"
#include "platform/math.h"

class PhysicsNode;

struct PartReplayFrame : ReplayFrame {
  Vec3 position{0, 0, 0};
  Quat rotation{0, 0, 0, 1};
};

namespace part_replay {

constexpr uint32_t kFormat = 0x01010000;
constexpr float kFrameInterval = 0.1f;

// The format word, the frame count and the frames (the script's data goes before).
void encode(const ReplayObject& replay, std::vector<uint8_t>& out);
// Reads into an object without frames the frames that are complete: one cut short
// ends the list. Start and end come from the frames (0 and 0 without any).
void decode(FrameSource& source, ReplayObject& replay);

struct Pose {
  Vec3 position{0, 0, 0};
  Quat rotation{0, 0, 0, 1};
};
// The body's cached pose; the origin and the identity without a body.
Pose bodyPose(const PhysicsNode* body);

// A frame of the pose at `time` when it is due (an interval after the last). True
// when recorded.
bool record(ReplayObject& replay, float time, const Pose& pose);
// The pose at `time`, moving the current frame on; false without frames.
bool play(ReplayObject& replay, float time, Pose& out);

}  // namespace part_replay
