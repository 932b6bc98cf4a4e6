#include "script/natives/sfx_ref.h"

#include <cmath>

namespace {

float gVolumes[kVolumeChannels] = {1, 1, 1, 1, 1, 1, 1, 1};
std::vector<SfxRef::Play> gPlays;
bool gRecording = false;

res::ResourceId idOf(const res::ResRef* ref) { return ref && ref->target() ? ref->target()->id() : 0; }

}  // namespace

float soundVolume(int channel) { return channel >= 0 && channel < kVolumeChannels ? gVolumes[channel] : 0.0f; }

void setSoundVolume(int channel, float volume) {
  if (channel < 0 || channel >= kVolumeChannels || !std::isfinite(volume)) return;
  gVolumes[channel] = volume;
}

namespace SfxRef {

int32_t play(const res::ResRef& sound, const res::ResRef* owner, float frequency, float volume, uint32_t flags,
             const Vec3* position, int32_t key, float range, const Vec3*, const Vec3*, float, int32_t, int32_t) {
  if (!sound) return -1;
  if (!gRecording) return key;
  Play p;
  p.sound = sound.target()->id();
  p.owner = idOf(owner);
  p.frequency = frequency;
  p.volume = volume;
  p.flags = flags;
  p.hasPosition = position != nullptr;
  if (position) p.position = *position;
  p.key = key;
  p.range = range;
  gPlays.push_back(p);
  return key;
}

void recordPlays(bool on) {
  gRecording = on;
  gPlays.clear();
}

const std::vector<Play>& plays() { return gPlays; }

void clearPlays() { gPlays.clear(); }

}  // namespace SfxRef
