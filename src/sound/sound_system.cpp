#include "sound/sound_system.h"

#include <algorithm>

#include "platform/strings.h"
#include "sound/sound_memory.h"

namespace {

bool isEventPath(const std::string& path) {
  return path.size() >= 4 && RLStrCmp(path.c_str() + path.size() - 4, ".evt", true) == 0;
}

// Group paths are kept with '/' only.
std::string slashed(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

}  // namespace

std::string EventPath::group() const {
  size_t cut = path_.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : slashed(path_.substr(0, cut));
}

std::string EventPath::eventName() const {
  size_t cut = path_.find_last_of("/\\");
  std::string name = cut == std::string::npos ? path_ : path_.substr(cut + 1);
  return name.substr(0, name.find('.'));
}

SoundEvent* EventPath::getEvent(EventSystem* system) const {
  if (!system) return nullptr;
  std::string name = eventName();
  std::string groupPath = group();
  if (name.empty() || groupPath.empty()) return nullptr;
  return system->loadEvent(groupPath, name);
}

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

Sound* SoundSystem::createSoundFromMemory(const void* bytes, int size, uint32_t flags, float, float,
                                          const char* name) {
  if (!bytes || size <= 0) return nullptr;
  auto* sound = new Sound;
  sound->size = size;
  sound->flags = flags;
  sound->name = name ? name : "";
  sound::soundMemory += static_cast<uint64_t>(size);
  return sound;
}

// No sound is ever still opening here, so nothing waits.
void SoundSystem::releaseSound(Sound* sound) {
  if (!sound) return;
  sound::soundMemory -= static_cast<uint64_t>(sound->size);
  delete sound;
}

float SoundSystem::soundLength(const Sound*) const { return 0.0f; }

int32_t SoundSystem::unloadGroup(const char* path) {
  if (!eventSystem_) return -1;
  std::string text = path ? path : "";
  bool event = isEventPath(text);
  std::string group = event ? EventPath(text.c_str()).group() : slashed(text);
  int events = 0;
  int groups = 0;
  if (!eventSystem_->groupCounts(group, &events, &groups)) return -2;
  if (event && (events > 1 || groups > 0)) return -3;
  eventSystem_->freeEventData(group);
  return 0;
}

EventPath* SoundSystem::openEvent(const char* path, int resolve) {
  if (!eventSystem_) return nullptr;
  auto* eventPath = new EventPath(path);
  if (resolve) eventPath->getEvent(eventSystem_);
  return eventPath;
}

void SoundSystem::setListener(const float* position, const float* velocity, const float* forward,
                              const float* up) {
  std::copy_n(position, 3, listener_.position);
  std::copy_n(velocity, 3, listener_.velocity);
  std::copy_n(forward, 3, listener_.forward);
  std::copy_n(up, 3, listener_.up);
}
