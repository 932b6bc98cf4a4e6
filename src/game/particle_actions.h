#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/math.h"
#include "resources/resource_node.h"

// The action records of a particle system as the game side makes and moves them:
// emitters with their source shapes. Plain data; the renderer reads it.

enum SourceShapeKind : int32_t { kShapePoint = 1, kShapeSegment = 2, kShapeShell = 8 };

class SourceShape {
public:
  // Kind 1: a point with a length.
  void setPoint(const Vec3& p, float length);
  // Kind 2: the segment a-b, its range the larger of the two lengths.
  void setSegment(const Vec3& a, const Vec3& b, float lengthA, float lengthB);
  // Kind 8: a shell about the centre; the radii are sorted so that the inner is not
  // the larger, and their squares kept.
  void setShell(const Vec3& centre, float innerRadius, float outerRadius);

  int32_t kind = kShapePoint;
  Vec3 a{}, b{};
  float range = 0;
  float inner = 0, outer = 0, innerSq = 0, outerSq = 0;
};

class SourceShapeSphere : public SourceShape {
public:
  SourceShapeSphere(const Vec3& centre, float innerRadius, float outerRadius) {
    setShell(centre, innerRadius, outerRadius);
  }
};

constexpr int32_t kSourceActionKind = 10;

class SourceAction;
// What an emitter runs when it fires; `user` is the handle given with it.
using EmitCallback = void (*)(SourceAction& emitter, const res::ResRef& user);

class ParticleAction {
public:
  // Names are two characters ("s0"); longer ones are cut.
  ParticleAction(int32_t kind, const char* name);
  virtual ~ParticleAction() = default;
  int32_t kind;
  char name[3] = {};
};

// An emitter: particles start in the position shape with a velocity from the
// velocity shape, at the rate, from the named bone of the system's instance.
class SourceAction final : public ParticleAction {
public:
  SourceAction(const char* name, const SourceShape& position, const SourceShape& velocity);
  SourceShape position, velocity, third;
  float rate = 1;
  char bone[8] = {};
  EmitCallback callback = nullptr;
  res::ResRef user;
};

class ParticleActionList {
public:
  void add(std::unique_ptr<ParticleAction> action);
  // Letter case ignored; null when absent.
  ParticleAction* find(const char* name) const;
  // The source action of that name, null when absent or of another kind.
  SourceAction* findSource(const char* name) const;
  // True when one was there.
  bool remove(const char* name);
  size_t size() const { return actions_.size(); }
  ParticleAction* at(size_t i) const { return actions_[i].get(); }

private:
  std::vector<std::unique_ptr<ParticleAction>> actions_;
};
