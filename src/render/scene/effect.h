#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/bounds.h"

// The definitions a render type carries and the effect objects of render instances.
// Until the renderer draws effects, each keeps what it is given and steps a count, so
// that callers can be checked.

// A particle system definition made from bytes (a "PSYS" chunk or a file).
class ParticleSystemDef {
public:
  // Null for an empty block.
  static std::unique_ptr<ParticleSystemDef> fromData(const uint8_t* bytes, uint32_t size);
  std::vector<uint8_t> bytes;
};

// A skidmark definition made from bytes (a "SKID" chunk or a file); it draws with the
// first texture of its render type.
class SkidmarkDef {
public:
  static std::unique_ptr<SkidmarkDef> fromData(const uint8_t* bytes, uint32_t size);
  std::vector<uint8_t> bytes;
  uint32_t textureId = 0;
};

// A welding definition read from a named file; it draws with the first texture of its
// render type.
class WeldingDef {
public:
  WeldingDef() = default;
  // Reads the named file and keeps its text; false when it cannot be read.
  bool load(const char* name);
  std::string name;
  std::string text;
  uint32_t textureId = 0;
};

using EffectCallback = int (*)(void* argument);

// A particle effect. It ends after `stepsLeft` steps (never when negative).
class Effect {
public:
  static std::unique_ptr<Effect> create(const ParticleSystemDef* source, EffectCallback callback, void* argument);
  // Advances the effect to `time`; non-zero when it has ended.
  static int step(Effect* effect, float time);
  // The render instance the effect draws for (named by its address).
  void bind(const void* instance) { boundTo = instance; }

  const ParticleSystemDef* source = nullptr;
  EffectCallback callback = nullptr;
  void* argument = nullptr;
  const void* boundTo = nullptr;
  int stepsLeft = -1;
  float lastTime = 0;
  int steps = 0;
};

// An effect driven by a callback, such as a skidmark, with its own bounds.
class CallbackEffect {
public:
  CallbackEffect(const SkidmarkDef* definition, EffectCallback callback, void* user, void* argument,
                 const void* instance);
  // Non-zero when it has ended: its state word negative with fewer than 2 items left,
  // or its remaining amount at 0.
  static int step(CallbackEffect* effect, float time);
  bool idle() const { return idleFlag; }

  const SkidmarkDef* definition;
  EffectCallback callback;
  void* user;
  void* argument;
  const void* instance;
  BoundingVolume bounds;
  int32_t state = 0;
  int32_t items = 0;
  float remaining = 1;
  bool idleFlag = false;
  float lastTime = 0;
  int steps = 0;
};

// The third effect kind of a render instance.
class ExtraEffect {
public:
  static void step(ExtraEffect* effect, float time);
  float lastTime = 0;
  int steps = 0;
};
