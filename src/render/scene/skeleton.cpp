/*
 * Collects end-effector goals, copies joint matrices into poses and maps track channels to joints.
 * A SkeletonPose is sized from its skeleton by bind, takes overrides, and gets its matrices in
 * apply. Track mappings sit in one map keyed by the addresses of skeleton and track, which ties
 * their lifetime to the skeleton's.
 */
#include "render/scene/skeleton.h"

#include <map>
#include <utility>

#include "platform/strings.h"
#include "render/scene/key_track.h"

// Until average runs, a goal's point is a weighted sum and not a position, so call average once,
// after the last addGoal.
void JointState::addGoal(int joint, const Vec3& point, float weight) {
  for (Goal& goal : goals) {
    if (goal.joint != joint) continue;
    goal.point = goal.point + point * weight;
    goal.weight += weight;
    return;
  }
  goals.push_back({joint, point * weight, weight});
}

void JointState::average() {
  for (Goal& goal : goals) {
    // Weights that sum to 0 would divide by zero; such a goal keeps its summed point.
    if (goal.weight != 0) goal.point = goal.point * (1 / goal.weight);
  }
}

void JointState::solve(PoseBuffer&, SkeletonPose*, int, float detail) {
  ++solves;
  lastDetail = detail;
}

// A later skeleton could be made at this address and would otherwise find the old mappings.
Skeleton::~Skeleton() { TrackMapping::forget(*this); }

void Skeleton::parse(const char* text, int length) {
  if (text && length > 0)
    text_.assign(text, static_cast<size_t>(length));
  else
    text_.clear();
}

// The joint state is not copied: the copy makes its own when first asked.
void Skeleton::copyFrom(const Skeleton& other) {
  text_ = other.text_;
  joints = other.joints;
  endEffectors = other.endEffectors;
}

JointState& Skeleton::jointState() {
  if (!jointState_) jointState_ = std::make_unique<JointState>();
  return *jointState_;
}

int Skeleton::setEndEffector(const char* name, const char* text, int length, const Vec3& point) {
  EndEffectorRequest request{name ? name : "", text ? text : "", point, length};
  endEffectors.push_back(std::move(request));
  return static_cast<int>(endEffectors.size()) - 1;
}

int Skeleton::jointIndex(const char* name) const {
  for (size_t i = 0; i < joints.size(); ++i) {
    if (RLStrCmp(joints[i].name.c_str(), name, true) == 0) return static_cast<int>(i);
  }
  return -1;
}

std::unique_ptr<PoseBuffer> PoseBuffer::create(const Skeleton& skeleton) {
  auto buffer = std::make_unique<PoseBuffer>();
  buffer->entries.resize(static_cast<size_t>(skeleton.boneCount()));
  return buffer;
}

void PoseBuffer::reset(float weight) {
  for (Entry& entry : entries) entry.weight = weight;
}

void PoseBuffer::add(const PoseBuffer& other) {
  ++adds;
  // Only weights are summed, over the entries both buffers have; matrices stay as they are.
  for (size_t i = 0; i < entries.size() && i < other.entries.size(); ++i) entries[i].weight += other.entries[i].weight;
}

void SkeletonPose::bind(const Skeleton& skeleton) {
  // The pose keeps a plain pointer, so the skeleton must still exist whenever apply runs. Binding
  // again also drops all overrides.
  skeleton_ = &skeleton;
  entries.assign(static_cast<size_t>(skeleton.boneCount()), Entry{});
}

void SkeletonPose::apply(const PoseBuffer&) {
  ++applies;
  for (size_t i = 0; i < entries.size() && i < skeleton_->joints.size(); ++i) {
    Entry& entry = entries[i];
    entry.world = entry.overridden ? entry.override : skeleton_->joints[i].matrix;
    entry.skin = entry.world;
  }
}

void SkeletonPose::setOverride(int joint, const Mat44& matrix) {
  if (joint < 0 || joint >= static_cast<int>(entries.size())) return;
  entries[joint].overridden = true;
  entries[joint].override = matrix;
}

void SkeletonPose::clearOverrides() {
  for (Entry& entry : entries) entry.overridden = false;
}

namespace {

std::map<std::pair<const Skeleton*, const KeyTrack*>, TrackMapping>& mappings() {
  static std::map<std::pair<const Skeleton*, const KeyTrack*>, TrackMapping> cache;
  return cache;
}

}  // namespace

// Channel i drives joint i while the skeleton has one. A track made anew at a freed
// track's address may have other channels: the entry is then made again.
const TrackMapping& TrackMapping::get(const Skeleton& skeleton, const KeyTrack& track) {
  // A new pair starts with an empty list, which the size check below then fills. Map entries do
  // not move when others are added, so the returned reference holds until the skeleton is
  // forgotten.
  std::vector<int>& joints = mappings()[{&skeleton, &track}].joints;
  if (joints.size() != static_cast<size_t>(track.channelCount())) {
    joints.clear();
    for (int channel = 0; channel < track.channelCount(); ++channel)
      joints.push_back(channel < skeleton.boneCount() ? channel : -1);
  }
  return mappings()[{&skeleton, &track}];
}

void TrackMapping::forget(const Skeleton& skeleton) {
  auto& cache = mappings();
  // erase invalidates the iterator it is given, so the walk goes on from the one it returns.
  for (auto at = cache.begin(); at != cache.end();) at = at->first.first == &skeleton ? cache.erase(at) : std::next(at);
}
