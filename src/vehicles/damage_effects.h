#pragma once
#include <cstdint>

#include "platform/math.h"
#include "resources/resource_node.h"

// What collision damage shows and plays: crash sounds, collision particles and glass
// shards. The renderer's particle effects and the sound system take these once they
// are built; until then the default sink does nothing, and tests install one that
// records.
class DamageEffects {
public:
  virtual ~DamageEffects() = default;
  // A sound at a world point; parameter is the sound's single value.
  virtual void sound(const res::ResRef&, const Vec3& /*point*/, const Vec3& /*velocity*/, float /*volume*/,
                     float /*parameter*/) {}
  // `count` particles of the named effect ("pscoll", "psglass") on the render instance
  // at a world point, spread over the radius.
  virtual void particles(const char* /*name*/, const res::ResRef& /*on*/, const Vec3& /*point*/,
                         const Vec3& /*velocity*/, float /*radius*/, int32_t /*count*/) {}

  // The sink in use; null puts the silent one back.
  static DamageEffects& current();
  static void install(DamageEffects* sink);
};

// The engine settings the effects scale by: 1.0 and 0.2, set to 0 by a replay while it
// winds.
struct EffectLevels {
  float volume = 1.0f;
  float collisionParticles = 0.2f;
};
EffectLevels& effectLevels();
