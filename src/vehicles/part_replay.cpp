/*
 * Keeps a loose part's motion as a list of timed poses and turns that list back into motion. On
 * each animate step a part linked to a replay object either adds its body's pose when a frame is
 * due or has its instance matrix set from the frames, depending on the object's mode. The link is
 * the replay id stored in the part, looked up through the current manager every time, so without a
 * manager nothing is recorded or played. Saving and loading put the script's data before the
 * frames, and both sides must keep that order.
 */
#include "vehicles/part_replay.h"

#include <algorithm>

#include "game/body_state.h"
#include "game/game_nodes.h"
#include "game/game_world.h"
#include "game/object_creation.h"
#include "game/replay_manager.h"
#include "game/script_calls.h"
#include "physics/physics_node.h"
#include "physics/physics_resource_nodes.h"
#include "physics/physics_world.h"
#include "script/natives/resource_data_file.h"
#include "script/natives/sfx_ref.h"
#include "vehicles/part_type.h"
#include "vehicles/replay_script_data.h"
#include "vehicles/replay_track.h"
#include "vehicles/vehicle_instances.h"

namespace part_replay {

// The count written is the frameCount field, while the frames come from walking the list, so the
// two must agree or decode() will stop early or run short.
void encode(const ReplayObject& replay, std::vector<uint8_t>& out) {
  FrameWriter w(out);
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
  FrameReader r(source);
  uint32_t format = 0, count = 0;
  r.word(format);
  r.word(count);
  // The stored count is only an upper limit. A count of 1000000 over data for two frames gives two
  // frames, because the first failed read ends the loop.
  for (; r.ok() && count > 0; --count) {
    // Each frame is read into a local first, so one that is cut short is dropped whole and does
    // not enter the list half filled.
    PartReplayFrame read;
    if (!r.real(read.time) || !r.vec(read.position) || !r.quat(read.rotation)) break;
    replay.addFrame(new PartReplayFrame(read));
  }
  replay.rewind();
  auto* first = static_cast<ReplayFrame*>(replay.frames.first());
  auto* last = static_cast<ReplayFrame*>(replay.frames.last());
  replay.startTime = first ? first->time : 0;
  // The last frame stays on show for one interval, so frames at 0.5 and 0.7 give an end of 0.8.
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
  // Without frames the last time is taken as one interval before the start, which makes the first
  // frame due exactly at startTime. Spacing counts from the time really recorded, not from a fixed
  // grid: after a frame at 0.21 the next is due at 0.31, not 0.30.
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
  // The search only moves forward from the current frame. For a time before that frame the
  // position stays there with s clamped to 0, so going back needs a rewind() first.
  for (auto* next = frames.next(f0); next && static_cast<PartReplayFrame*>(next)->time <= time; next = frames.next(f0))
    f0 = static_cast<PartReplayFrame*>(next);
  replay.currentFrame = f0;
  auto* next = static_cast<PartReplayFrame*>(frames.next(f0));
  // On the last frame f1 is f0 itself, so dt and s are 0 and the final pose is held.
  const PartReplayFrame* f1 = next ? next : f0;
  const float dt = f1->time - f0->time;
  // The test on dt also avoids a division by zero when two frames carry the same time.
  const float s = dt > 0 ? std::clamp((time - f0->time) / dt, 0.0f, 1.0f) : 0.0f;
  const auto* before = static_cast<const PartReplayFrame*>(frames.previous(f0));
  const auto* after = next ? static_cast<const PartReplayFrame*>(frames.next(next)) : nullptr;
  // When the track gives no position between the two frames, the whole pose of f0 is held,
  // rotation included, until the time reaches the next frame. The part then jumps instead of
  // sliding across the gap.
  if (!replay_track::position(before ? &before->position : nullptr, f0->position, f1->position,
                              after ? &after->position : nullptr, dt, s, out.position)) {
    out = {f0->position, f0->rotation};
    return true;
  }
  out.rotation.slerp(f0->rotation, f1->rotation, s);
  return true;
}

}  // namespace part_replay

// The part kind's replay operations.

namespace {

constexpr int32_t kAnimateCallback = 28;

// Null covers three cases alike: no manager, a part with no replay id, and an id the manager does
// not find.
ReplayObject* replayOf(const PartInstance& p) {
  ReplayManager* manager = ReplayManager::current();
  return manager && p.replayId ? manager->findObject(p.replayId) : nullptr;
}

PhysicsNode* mainBody(const PartInstance& p) { return physicsNodeOf(p.physicsRoot ? p.physicsRoot : p.bodyInstance); }

float replayTime(const ReplayManager& manager) { return PhysicsWorld::instance().simulationTime() - manager.startTime; }

void writeData(ResourceDataFile& stream, const std::vector<uint8_t>& data) {
  stream.writeBytes(data.data(), int32_t(data.size()));
}

void sendGhost(part& type, PartInstance& p) {
  static const char kGhost[] = "ghost 1";
  type.handleEvent(&p, nullptr, kCommandEvent, reinterpret_cast<intptr_t>(kGhost));
}

}  // namespace

void part::animate(GameTypeInstance* instance, float dt) {
  GameType::animate(instance, dt);
  auto* p = static_cast<PartInstance*>(instance);
  ReplayManager* manager = ReplayManager::current();
  ReplayObject* replay = replayOf(*p);
  // The replay object's own mode counts only while the manager is not idle.
  if (replay && manager->mode() != ReplayManager::kIdle) {
    if (replay->mode == ReplayObject::kRecording)
      part_replay::record(*replay, replayTime(*manager), part_replay::bodyPose(mainBody(*p)));
    else if (replay->mode == ReplayObject::kPlaying)
      playFrame(*p, *replay, replayTime(*manager));
  }
  if (!loopSoundFlag) return;
  const PhysicsNode* body = mainBody(*p);
  // A part without a body still gets its loop sound, placed at its reference point.
  const Vec3 at = body ? body->position : p->refPoint;
  SfxRef::play(loopSound, &p->object, p->sfxPitch, p->sfxLevel * loopSoundConstant * soundVolume(kVolumeEffects),
               SfxRef::kLoop, &at, 0, 0, nullptr, nullptr, 1.0f, 0, 0);
}

void part::playFrame(PartInstance& p, ReplayObject& replay, float time) {
  part_replay::Pose pose;
  // Poses can come from a file, so a value that is not finite is dropped here and the matrix keeps
  // its last pose.
  if (!part_replay::play(replay, time, pose) || !replay_track::finite(pose.position) || !replay_track::finite(pose.rotation))
    return;
  auto* instance = dynamic_cast<PhysicsInstanceNode*>((p.physicsRoot ? p.physicsRoot : p.bodyInstance).target());
  if (!instance) return;
  Mat34 turn;
  instance->matrix.fromRotPos(turn.fromQuat(pose.rotation), pose.position);
}

int32_t part::replaySave(ResourceDataFile* stream, ReplayObject* replay) {
  replay_script_data::save(*replay);
  std::vector<uint8_t> data;
  part_replay::encode(*replay, data);
  writeData(*stream, data);
  return 1;
}

int32_t part::replayLoad(ResourceDataFile* stream, ReplayObject* replay, int32_t) {
  replay_script_data::load(*replay, "java.game.parts.Part");
  FileFrameSource source(*stream);
  part_replay::decode(source, *replay);
  return 1;
}

// Works for both the first call and later ones: an existing instance skips the setup and is only
// moved to its pose. The result is 0 only without a manager; a failed creation still returns 1.
int32_t part::replayCreate(ReplayObject* replay) {
  ReplayManager* manager = ReplayManager::current();
  if (!manager) return 0;
  auto* p = dynamic_cast<PartInstance*>(replayInstance(replay->object));
  if (!p) {
    GameInstanceNode* made = createGameInstance(manager->root, replay->typeRef, nullptr, "rpl_part", 0);
    // The node must be set before replayInstance() is asked again, since that looks the instance
    // up through replay->object.
    replay->object.setNode(made);
    p = dynamic_cast<PartInstance*>(replayInstance(replay->object));
    if (!p) return 1;
    GameWorld::instance().registerCallback(replay->object, kAnimateCallback);
    p->replayId = replay->id;
    // The part is placed from its frames, so its body takes no part in collisions.
    if (PhysicsNode* body = mainBody(*p)) body->disableCollision();
    GameObjectPart* own = gameObjectPart(made);
    if (own && own->scriptObject)
      callScriptMethod(own->scriptObject, "replay_create", "(Ljava.lang.Object;)I", kVMWait, kVMArgObject,
                       replay->scriptType, kVMArgEnd);
    if (replay->flags & ReplayObject::kKeepAfterEnd) sendGhost(*this, *p);
  }
  // Places the part at once, at the manager's position, without waiting for the next animate step.
  playFrame(*p, *replay, manager->position);
  return 1;
}

// Links both ways: the part gets the replay's id and the replay gets the part's object.
int32_t part::replayAttach(GameTypeInstance* instance, ReplayObject* replay) {
  if (!ReplayManager::current()) return 1;
  auto* p = static_cast<PartInstance*>(instance);
  p->replayId = replay->id;
  replay->object.setNode(p->object.target());
  GameWorld::instance().registerCallback(p->object, kAnimateCallback);
  return 1;
}

// Only the part's side of the link is cut; the replay object keeps its frames. The result is 1
// only when there was a link to cut.
int32_t part::replayDetach(GameTypeInstance* instance) {
  auto* p = static_cast<PartInstance*>(instance);
  if (!ReplayManager::current() || !p || !p->replayId) return 0;
  p->replayId = 0;
  return 1;
}

int32_t part::replayClear(GameTypeInstance* instance) {
  auto* p = static_cast<PartInstance*>(instance);
  ReplayObject* replay = p ? replayOf(*p) : nullptr;
  if (!replay) return 1;
  replay->frames.release();
  replay->records.release();
  replay->frameCount = replay->recordCount = 0;
  // Both cursors point into the lists just released, so they must be cleared with them. With a
  // null current frame, play() starts from the first frame.
  replay->currentFrame = nullptr;
  replay->currentRecord = nullptr;
  return 1;
}
