#include "vehicles/part_replay.h"

#include <algorithm>

#include "physics/physics_node.h"
#include "vehicles/replay_bytes.h"
#include "vehicles/replay_track.h"

namespace part_replay {

void encode(const ReplayObject& replay, std::vector<uint8_t>& out) {
  ReplayBytesWriter w(out);
  w.word(kFormat);
  w.word(uint32_t(replay.frameCount));
  for (auto* n = replay.frames.first(); n; n = replay.frames.next(n)) {
    const auto* f = static_cast<const PartReplayFrame*>(n);
    w.real(f->time);
    w.vec(f->position);
    w.quat(f->rotation);
  }
}

void decode(FrameSource& source, ReplayObject& replay) {
  ReplayBytesReader r(source);
  uint32_t format = 0, count = 0;
  r.word(format);
  r.word(count);
  for (; r.ok() && count > 0; --count) {
    PartReplayFrame read;
    if (!r.real(read.time) || !r.vec(read.position) || !r.quat(read.rotation)) break;
    replay.addFrame(new PartReplayFrame(read));
  }
  replay.rewind();
  auto* first = static_cast<ReplayFrame*>(replay.frames.first());
  auto* last = static_cast<ReplayFrame*>(replay.frames.last());
  replay.startTime = first ? first->time : 0;
  replay.endTime = last ? last->time + kFrameInterval : 0;
}

Pose bodyPose(const PhysicsNode* body) {
  Pose pose;
  if (body) {
    pose.position = body->position;
    pose.rotation.fromMat34(body->rotation);
  }
  return pose;
}

bool record(ReplayObject& replay, float time, const Pose& pose) {
  const auto* last = static_cast<const ReplayFrame*>(replay.frames.last());
  if (time < (last ? last->time : replay.startTime - kFrameInterval) + kFrameInterval) return false;
  auto* frame = new PartReplayFrame;
  frame->time = time;
  frame->position = pose.position;
  frame->rotation = pose.rotation;
  replay.addFrame(frame);
  return true;
}

bool play(ReplayObject& replay, float time, Pose& out) {
  const IntrusiveList& frames = replay.frames;
  auto* f0 = static_cast<PartReplayFrame*>(replay.currentFrame ? replay.currentFrame : frames.first());
  if (!f0) return false;
  for (auto* next = frames.next(f0); next && static_cast<PartReplayFrame*>(next)->time <= time; next = frames.next(f0))
    f0 = static_cast<PartReplayFrame*>(next);
  replay.currentFrame = f0;
  auto* next = static_cast<PartReplayFrame*>(frames.next(f0));
  const PartReplayFrame* f1 = next ? next : f0;
  const float dt = f1->time - f0->time;
  const float s = dt > 0 ? std::clamp((time - f0->time) / dt, 0.0f, 1.0f) : 0.0f;
  const auto* before = static_cast<const PartReplayFrame*>(frames.previous(f0));
  const auto* after = next ? static_cast<const PartReplayFrame*>(frames.next(next)) : nullptr;
  if (!replay_track::position(before ? &before->position : nullptr, f0->position, f1->position,
                              after ? &after->position : nullptr, dt, s, out.position)) {
    out = {f0->position, f0->rotation};
    return true;
  }
  out.rotation.slerp(f0->rotation, f1->rotation, s);
  return true;
}

}  // namespace part_replay
