#include "sound/sound_system.h"

SoundSystem& SoundSystem::instance() {
  static SoundSystem system;
  return system;
}

void SoundSystem::clearEntries() {
  for (SoundEntry& e : entries_) e = SoundEntry{};
}

void SoundSystem::stopAll() {
  for (SoundEntry& e : entries_) e.playing = false;
}
