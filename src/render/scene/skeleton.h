#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/math.h"

// Skeletons, poses and the end-effector solver as the resource engine's render nodes
// use them. Until the animation system exists each keeps what it is given, so that
// callers can be checked, and does no mathematics beyond copying matrices.

class PoseBuffer;
class SkeletonPose;

// A joint of a skeleton: its name and its matrix.
struct Joint {
  std::string name;
  Mat44 matrix = Mat44::identity();
};

// The goals of the end-effector solver.
class JointState {
public:
  struct Goal {
    int joint;
    Vec3 point;
    float weight;
  };
  void reset() {
    goals.clear();
    ++resets;
  }
  // Sums weighted goal points per joint.
  void addGoal(int joint, const Vec3& point, float weight);
  // Divides each summed goal by its weight sum.
  void average();
  // Applies the goals to the pose; records the detail it was asked at.
  void solve(PoseBuffer& buffer, SkeletonPose* pose, int mode, float detail);

  std::vector<Goal> goals;
  int resets = 0;
  int solves = 0;
  float lastDetail = 0;
};

class Skeleton {
public:
  Skeleton() = default;
  ~Skeleton();
  Skeleton(const Skeleton&) = delete;
  Skeleton& operator=(const Skeleton&) = delete;

  // Keeps the text; the joints are what a test sets.
  void parse(const char* text, int length);
  void copyFrom(const Skeleton& other);
  // Made on first use.
  JointState& jointState();
  bool hasJointState() const { return jointState_ != nullptr; }
  // Records the request (a chain of `length` bones ending at the bone named by text,
  // the goal offset by point); answers its index (0, 1, ...).
  int setEndEffector(const char* name, const char* text, int length, const Vec3& point);

  int boneCount() const { return static_cast<int>(joints.size()); }
  // The joint of that name (ASCII case ignored), or -1.
  int jointIndex(const char* name) const;
  const std::string& text() const { return text_; }

  struct EndEffectorRequest {
    std::string name;
    std::string text;
    Vec3 point;
    int length;
  };
  std::vector<Joint> joints;
  std::vector<EndEffectorRequest> endEffectors;

private:
  std::string text_;
  std::unique_ptr<JointState> jointState_;
};

// One entry per joint: a matrix and the weight it is blended with.
class PoseBuffer {
public:
  static std::unique_ptr<PoseBuffer> create(const Skeleton& skeleton);
  void reset(float weight);
  // Blends the other buffer in by its weights.
  void add(const PoseBuffer& other);

  struct Entry {
    Mat44 matrix = Mat44::identity();
    float weight = 0;
  };
  std::vector<Entry> entries;
  // The time the last track was read at (KeyTrack::interpolate), for tests.
  float sampleTime = 0;
  int adds = 0;
};

// A skeleton's pose: per joint a skinning and a world matrix, and the overrides set
// from bones that are placed from outside.
class SkeletonPose {
public:
  explicit SkeletonPose(const Skeleton& skeleton) { bind(skeleton); }
  void bind(const Skeleton& skeleton);
  // World matrices from the joints (an override wins), skinning matrices the same.
  void apply(const PoseBuffer& buffer);
  void setOverride(int joint, const Mat44& matrix);
  void clearOverrides();
  const Skeleton* skeleton() const { return skeleton_; }

  struct Entry {
    Mat44 skin = Mat44::identity();
    Mat44 world = Mat44::identity();
    bool overridden = false;
    Mat44 override = Mat44::identity();
  };
  std::vector<Entry> entries;
  int applies = 0;

private:
  const Skeleton* skeleton_ = nullptr;
};

class KeyTrack;

// The joint index of each channel of a track for a skeleton, cached per pair.
class TrackMapping {
public:
  static const TrackMapping& get(const Skeleton& skeleton, const KeyTrack& track);
  // Forgets every cached mapping of the skeleton (it is going away).
  static void forget(const Skeleton& skeleton);
  std::vector<int> joints;
};

