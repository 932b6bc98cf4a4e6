/*
 * Turns queued animation commands and elapsed simulation time into an instance's skeletal pose.
 * Commands wait on a record until animate runs in a build: it executes them, advances the record
 * and adds the track's pose to poseSum. solveEndEffectors then bends that sum toward its target
 * bones, so it has to run after animate. Both need the buffers that ensurePose makes and a palette
 * with one entry per joint, which the build checks before calling them.
 */
#include <bit>
#include <cmath>
#include <cstdlib>

#include "resources/render_instance_node.h"
#include "resources/render_type_node.h"
#include "resources/source_file_node.h"

namespace res {

namespace {

// The largest uint32_t value, so that the cast of the used loops in advance stays in range.
constexpr double kMaxLoops = 4294967295.0;
constexpr float kEffectorDetail = 0.02f;

float floatArg(const AnimationCommand& command) { return std::bit_cast<float>(command.arg); }

// The track of a record whose node locks without waiting, or null.
const KeyTrack* trackOf(const AnimationRecord& record) {
  SourceFilePart* part = partOf<SourceFilePart>(record.track, LOCK_DEFAULT);
  return part ? part->track.get() : nullptr;
}

}  // namespace

BlockPool& AnimationRecord::pool() {
  // Never destroyed: records may outlive every other static object.
  static BlockPool* records = new BlockPool(sizeof(AnimationRecord));
  return *records;
}

void* AnimationRecord::operator new(size_t) { return pool().alloc(); }

void AnimationRecord::operator delete(void* record) { pool().giveBack(record); }

void AnimationRecord::queueFloat(int32_t op, float arg) { commands.push_back({op, std::bit_cast<uint32_t>(arg)}); }

void AnimationRecord::runCommands(float duration) {
  for (const AnimationCommand& command : commands) {
    switch (command.op) {
      case kAnimPlay:
        // Play restarts a stopped record, resumes a paused one where it stood and leaves a running
        // one alone.
        if (state == kAnimStopped) time = 0;
        if (state == kAnimStopped || state == kAnimPaused) state = kAnimPlayingOnce;
        break;
      case kAnimLoop:
        if (state == kAnimStopped) {
          loops = command.arg;
          time = 0;
          state = kAnimLooping;
        } else if (state == kAnimPaused) {
          // A resumed record keeps the loops it had left; only an argument of 0, endless, replaces
          // them.
          if (command.arg == 0) loops = 0;
          state = kAnimLooping;
        }
        break;
      case kAnimStop: state = kAnimStopped; break;
      case kAnimPause: state = kAnimPaused; break;
      case kAnimSeek:
        // The argument is a fraction of the track, whose length is first cut to whole twentieths:
        // a duration of 1.27 gives 25, so 0.5 seeks to 25 * 0.5 * 0.05 = 0.625.
        time = std::trunc(duration * 20) * floatArg(command) * 0.05f;
        // Paused instead of stopped, or the next play or loop would set the time back to 0.
        if (state == kAnimStopped) state = kAnimPaused;
        break;
      case kAnimSpeed: speed = speedCopy = floatArg(command); break;
      default: break;
    }
  }
  commands.clear();
}

// A track of no length does not advance. The loop count goes through a wide type and
// rounds toward minus infinity, so that the time lands inside the track also when it
// runs backwards.
void AnimationRecord::advance(float duration, float dt) {
  if ((state != kAnimPlayingOnce && state != kAnimLooping) || speed == 0) return;
  if (duration <= 0) {
    time = 0;
    return;
  }
  const float t = time + speed * dt;
  if (t < duration && t >= 0) {
    time = t;
    return;
  }
  if (state == kAnimPlayingOnce) {
    time = t >= duration ? duration : 0;
    state = kAnimStopped;
    return;
  }
  // With a duration of 2, t = 4.5 gives n = 2 and time 0.5, using two loops; t = -0.5 gives n = -1
  // and time 1.5, using one.
  const double n = std::floor(static_cast<double>(t) / duration);
  time = static_cast<float>(t - n * duration);
  // Narrowing to float can round a time just below the duration up to it.
  if (time >= duration || time < 0) time = 0;
  if (loops == 0) return;
  const double used = std::fmin(std::fabs(n), kMaxLoops);
  if (used >= loops) {
    loops = 0;
    state = kAnimStopped;
  } else {
    loops -= static_cast<uint32_t>(used);
  }
}

AnimationRecord* RenderInstancePart::addAnimation(const ResRef& ref) {
  auto* record = new AnimationRecord(RenderInstanceHost::current().simulationTime());
  record->track.setNode(ref.target());
  animations.pushBack(record);
  // wantsUpdate tests this bit, so the instance is built again and its queued commands run.
  flags |= RNF_EFFECT;
  return record;
}

float RenderInstancePart::animationProgress(const AnimationRecord* record) const {
  const KeyTrack* track = trackOf(*record);
  const float duration = track ? track->duration() : 0;
  return duration > 0 ? record->time / duration : 0;
}

int RenderInstancePart::ensurePose() {
  RenderTypePart* type = instanceKind == kInstanceRenderType ? partOf<RenderTypePart>(renderType, LOCK_DEFAULT) : nullptr;
  Skeleton* skeleton = type ? type->skeleton.get() : nullptr;
  if (!skeleton) return 0;
  if (pose) {
    skeleton->jointState();
    return 1;
  }
  pose = std::make_unique<SkeletonPose>(*skeleton);
  poseSum = PoseBuffer::create(*skeleton);
  poseTrack = PoseBuffer::create(*skeleton);
  skeleton->jointState().reset();
  return 1;
}

void RenderInstanceNode::animate(const Skeleton& skeleton) {
  RenderInstancePart& p = part_;
  p.poseSum->reset(0);
  for (const PaletteEntry& entry : p.palette) {
    const int joint = static_cast<int>(&entry - p.palette.data());
    // A dirty bone was placed from outside the animation, so its world overrides the joint;
    // palette index and joint index are the same.
    if (entry.bone && entry.bone->dirty) {
      Mat44 combined;
      p.pose->setOverride(joint, combined.mul(skeleton.joints[joint].matrix, entry.bone->world));
    }
  }
  const float now = RenderInstanceHost::current().simulationTime();
  // One step for all records, counted from the previous animate rather than from the previous
  // build.
  const float dt = now - p.animTime;
  p.animTime = now;
  for (IntrusiveListNode* at = p.animations.first(); at; at = p.animations.next(at)) {
    auto* record = static_cast<AnimationRecord*>(at);
    const KeyTrack* track = trackOf(*record);
    if (!track) continue;
    // Commands come first, so that a play queued since the last build takes effect in this one;
    // without a track they stay queued.
    record->runCommands(track->duration());
    record->advance(track->duration(), dt);
    // A stopped or paused record still adds its pose at the time it holds.
    track->interpolate(*p.poseTrack, TrackMapping::get(skeleton, *track), 1.0f, record->time);
    p.poseSum->add(*p.poseTrack);
  }
}

void RenderInstanceNode::solveEndEffectors(Skeleton& skeleton) {
  if (reqDetail <= kEffectorDetail) return;
  JointState& joints = skeleton.jointState();
  // The joint state belongs to the skeleton, which instances of one render type share, so goals
  // left by another instance are dropped first.
  joints.reset();
  for (IntrusiveListNode* at = part_.activeEffectors.first(); at; at = part_.activeEffectors.next(at)) {
    auto* effector = static_cast<EndEffector*>(at);
    RenderInstancePart* target = partOf<RenderInstancePart>(effector->target);
    const BoneRecord* bone = target ? target->findBoneEntry(effector->boneKey) : nullptr;
    if (!bone || effector->weight <= 0) continue;
    const Vec3 goal{bone->world.m[3][0], bone->world.m[3][1], bone->world.m[3][2]};
    joints.addGoal(effector->boneIndex, goal, effector->weight);
  }
  joints.average();
  joints.solve(*part_.poseSum, part_.pose.get(), 0, reqDetail);
}

}  // namespace res
