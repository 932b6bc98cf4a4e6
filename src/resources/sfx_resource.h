#pragma once
#include <cstdint>
#include <memory>

#include "render/scene/compatible_resource.h"
#include "sound/sound_system.h"

namespace res {

// A sound effect (kind CRT_SFX): a sound of the sound system made from the file's
// bytes. It is ready once built, also when the sound system made no sound.
class SfxResource : public CompatibleResource {
public:
  SfxResource() : CompatibleResource(CRT_SFX) {}
  ~SfxResource() override;
  void step() override;
  int build() override;
  // Builds a resource read at once, then forgets its bytes.
  void buildNow();

  Sound* sound = nullptr;
  float volume = 1.0f;
  int32_t priority = 128;
  float minDistance = 5.0f;
  float maxDistance = 1000.0f;
  float length = 0;
  int32_t byteSize = 0;
};

// An event of the event project (kind 8), built without a file: ready once its path
// resolved through the sound system's event system.
class SfxEventResource : public CompatibleResource {
public:
  SfxEventResource() : CompatibleResource(kEventKind) {}
  ~SfxEventResource() override;
  void step() override;
  int build() override;

  std::unique_ptr<EventPath> eventPath;
  float maxDistance = 1000.0f;
};

// The maker of kinds 7 and 8 that CompatibleResource::Create uses.
CompatibleResource* makeSoundResource(int kind);

}  // namespace res
