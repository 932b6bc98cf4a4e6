#pragma once
#include <cstdint>
#include <vector>

#include "platform/math.h"
#include "resources/resource_node.h"

// The engine side of java.sound.SfxRef and the volume channels of java.sound.Sound.
// Until the sound bindings drive the sound system, a play does nothing but can be
// recorded: the kinds that make sounds can be checked against what they ask for.

// Sound.setVolume channels.
constexpr int kVolumeEffects = 0;
constexpr int kVolumeAmbience = 4;
constexpr int kVolumeChannels = 8;
// A channel's volume, 1.0 until set; other channels answer 0.
float soundVolume(int channel);
// A channel outside 0..7 or a value that is not finite is ignored.
void setSoundVolume(int channel, float volume);

namespace SfxRef {

constexpr uint32_t kLoop = 0x1;

// One play as it was asked for.
struct Play {
  res::ResourceId sound = 0;
  res::ResourceId owner = 0;
  float frequency = 0;
  float volume = 0;
  uint32_t flags = 0;
  bool hasPosition = false;
  Vec3 position{0, 0, 0};
  int32_t key = 0;
  float range = 0;
};

// The key, or -1 for an empty sound handle.
int32_t play(const res::ResRef& sound, const res::ResRef* owner, float frequency, float volume, uint32_t flags,
             const Vec3* position, int32_t key, float range, const Vec3* velocity, const Vec3* direction,
             float priority, int32_t argument1, int32_t argument2);
// While recording (tests turn it on), the plays since the last clear, oldest first;
// otherwise nothing is kept.
void recordPlays(bool on);
const std::vector<Play>& plays();
void clearPlays();

}  // namespace SfxRef
