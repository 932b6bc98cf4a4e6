/*
 * Makes playable sounds out of file bytes and event paths out of event names, both through the
 * shared SoundSystem. A sample is built by step() once its bytes are read, or by buildNow(), which
 * drives the steps to the end for a caller that cannot wait. An event has no bytes to wait for and
 * only resolves its name.
 */
#include "resources/sfx_resource.h"

#include "platform/messages.h"
#include "platform/timer.h"

namespace res {

namespace {

constexpr int kLoadStopwatch = 11;

}  // namespace

CompatibleResource* makeSoundResource(int kind) {
  if (kind == CRT_SFX) return new SfxResource;
  if (kind == kEventKind) return new SfxEventResource;
  return nullptr;
}

SfxResource::~SfxResource() { SoundSystem::instance().releaseSound(sound); }

int SfxResource::build() {
  // An empty file makes no sound but still ends up finished and ready, so users must expect a null
  // sound.
  if (dataSize() > 0) {
    SoundSystem& system = SoundSystem::instance();
    sound = system.createSoundFromMemory(data(), static_cast<int>(dataSize()), value(), minDistance, maxDistance,
                                         name().c_str());
    if (!sound) RLWarning("cannot create SFX %s (bufsize=%d)", name().c_str(), static_cast<int>(dataSize()));
    length = system.soundLength(sound);
    byteSize = static_cast<int32_t>(dataSize());
  }
  markFinishedAndReady();
  return 1;
}

void SfxResource::step() {
  RLStopwatchStart(kLoadStopwatch);
  // A failed read is not built, yet it still leaves the list below.
  if (!failed()) build();
  takeOffList();
  if (flags() & kBuilding) rejoinReady();
  // Kept in hundredths of a second: 0.25 s is stored as 25.
  setLoadTime(static_cast<int>(RLStopwatchSeconds(kLoadStopwatch) * 100));
}

void SfxResource::buildNow() {
  // Must come before the stepping, because step() tests this flag to rejoin the ready resources.
  flags_ |= kBuilding;
  stepUntilFinished();
  freeData();
}

SfxEventResource::~SfxEventResource() {
  // Dropped by hand because members are destroyed after this body, which would be after the group
  // is unloaded.
  eventPath.reset();
  SoundSystem::instance().unloadGroup(name().c_str());
}

void SfxEventResource::step() {
  RLStopwatchStart(kLoadStopwatch);
  build();
}

int SfxEventResource::build() {
  if (EventPath* path = SoundSystem::instance().openEvent(name().c_str(), 1)) {
    eventPath.reset(path);
    markFinishedAndReady();
  } else {
    RLWarning("cannot create SFXevent %s (bufsize=%d)", name().c_str(), static_cast<int>(dataSize()));
  }
  return 1;
}

}  // namespace res
