#pragma once
#include <cstdint>
#include <list>
#include <vector>

#include "game/particle_actions.h"
#include "platform/math.h"
#include "render/scene/render_type.h"
#include "resources/resource_node.h"

// Particle effects and skid strips on render instances, as the object kinds steer
// them. The renderer makes them through ParticleHost; until it draws them the null
// host makes none and the recording host keeps them as plain records whose callbacks
// run on an explicit update.

constexpr uint32_t kParticlePaused = 0x40000000u;
// Set on a released effect, which no update touches again.
constexpr uint32_t kParticleReleased = 0x80000000u;

// Who a callback works for: an object (a checked handle, never an address) and the
// number of its record (a wheel, a contact), -1 for none.
struct EffectUser {
  EffectUser() = default;
  EffectUser(res::ResourceNode* objectNode, int32_t record) : index(record) { object.setNode(objectNode); }
  res::ResRef object;
  int32_t index = -1;
};

class ParticleSystem;
using ParticleCallback = void (*)(ParticleSystem& system, float time);

class ParticleSystem final : public RenderInstanceExtension {
public:
  bool paused() const { return flags & kParticlePaused; }
  void pause() { flags |= kParticlePaused; }
  void resume() { flags &= ~kParticlePaused; }
  SourceAction* emitter(const char* name) const { return actions.findSource(name); }

  uint32_t flags = 0;
  float intensity = 1;
  float rate = 1;
  float startTime = 0;
  ParticleActionList actions;
  ParticleCallback callback = nullptr;
  EffectUser user;
  res::ResRef type;
};

struct SkidSegment {
  Vec3 position, normal;
  uint32_t colour;
  float width;
};

class SkidMark;
using SkidCallback = void (*)(SkidMark& strip, float time);

class SkidMark final : public RenderInstanceExtension {
public:
  // The strip's room is fixed when it is made (the renderer's skid-mark maximum).
  explicit SkidMark(int32_t capacity);
  bool hasRoom() const { return segments.size() < segments.capacity(); }
  // False when the strip is full.
  bool addSegment(const Vec3& position, const Vec3& normal, uint32_t colour, float width);

  uint32_t flags = 0;
  std::vector<SkidSegment> segments;
  SkidCallback callback = nullptr;
  EffectUser user;
  res::ResRef type;
};

class ParticleHost {
public:
  virtual ~ParticleHost() = default;
  // A render instance named `name` under the world-tree root carrying a particle
  // system of the render type, bound to the handle; null when none is made.
  virtual ParticleSystem* createEffect(res::ResRef& handle, const res::ResRef& root, const res::ResRef& type,
                                       ParticleCallback callback, const EffectUser& user, const char* name,
                                       float rate) = 0;
  virtual SkidMark* createSkidMark(res::ResRef& handle, const res::ResRef& root, const res::ResRef& type,
                                   SkidCallback callback, const EffectUser& user, const char* name) = 0;

  // Null puts the null host back.
  static void install(ParticleHost* host);
  static ParticleHost& current();
};

// Keeps what it makes as render instances with their records, and runs the callbacks
// of the live ones when told to.
class RecordingParticleHost final : public ParticleHost {
public:
  ParticleSystem* createEffect(res::ResRef& handle, const res::ResRef& root, const res::ResRef& type,
                               ParticleCallback callback, const EffectUser& user, const char* name,
                               float rate) override;
  SkidMark* createSkidMark(res::ResRef& handle, const res::ResRef& root, const res::ResRef& type,
                           SkidCallback callback, const EffectUser& user, const char* name) override;
  // One particle update at `time`: every live system's callback, then the emitters with
  // a callback of every unpaused system with a positive rate; every strip's callback.
  void update(float time);
  // How many live systems and strips there are, and how many were ever made.
  int32_t liveEffects() const;
  int32_t made = 0;

private:
  void keep(const res::ResRef& handle);
  std::list<res::ResRef> effects_;
};

// The record of the handle's render instance, null when it has none or was released.
ParticleSystem* particleSystemOf(const res::ResRef& handle);
SkidMark* skidMarkOf(const res::ResRef& handle);
// Marks the effect released, destroys its instance and empties the handle.
void releaseShared(res::ResRef& handle);

namespace RenderRef {
// Through the installed host; 1 when an effect was made.
int32_t createEffect(res::ResRef& handle, const res::ResRef& root, const res::ResRef& type, ParticleCallback callback,
                     const EffectUser& user, const char* name, float rate);
}  // namespace RenderRef
