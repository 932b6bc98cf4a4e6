/*
 * Plays the layers of a sound table whose bounds enclose a scaled input value. The value's place
 * between a layer's ends gives volume and pitch, and a weight from the overlap with the entries
 * directly before and after fades adjoining layers into each other. Neighbours are found by index,
 * so the fading relies on layers stored in rising order.
 */
#include <algorithm>

#include "script/natives/sfx_ref.h"
#include "sound/sound_system.h"
#include "vehicles/vehicle_records.h"

namespace {

// Two parabolas that meet at 0.5. ease(x) and ease(1 - x) add up to 1, so a fading pair keeps its
// total weight.
float ease(float x) { return x <= 0.5f ? 2 * x * x : 1 - 2 * (1 - x) * (1 - x); }

// Where h lies from low (0) to high (1); a layer with equal ends plays at its low end.
float along(float h, float low, float high) { return high > low ? (h - low) / (high - low) : 0.0f; }

// The cross-fade weight with the overlapping neighbours; the next one's overlap wins.
float weight(const EngineSoundEntry* previous, const EngineSoundEntry& layer, const EngineSoundEntry* next,
             float h) {
  // With layers 0..3000 and 2500..6000 at h 2600, the first gets ease(0.8) = 0.92 and the second
  // ease(0.2) = 0.08.
  float w = 1.0f;
  if (previous && h <= previous->high && previous->high > layer.low) w = ease(along(h, layer.low, previous->high));
  if (next && h >= next->low && layer.high > next->low) w = ease(1 - along(h, next->low, layer.high));
  return w;
}

}  // namespace

void SfxTable::play(const res::ResRef* owner, float value, float volumeScale, uint32_t flags, const Vec3* position,
                    int32_t key, float range, const Vec3* velocity, const Vec3* direction, float pitchScale,
                    float parameter1, float parameter2) const {
  if (position && SoundSystem::instance().isAudible(*position, range, 0) < 0) return;
  const float h = value * scale;
  const int n = std::clamp(count, 0, kMaxSfxEntries);
  // The walk ends at the first entry without a sound, so later entries neither play nor count as
  // neighbours.
  int walked = 0;
  while (walked < n && entries[walked].sound) ++walked;
  for (int i = 0; i < walked; ++i) {
    const EngineSoundEntry& layer = entries[i];
    // Both bounds are inclusive, and the negated test drops a NaN value too.
    if (!(layer.low <= h && h <= layer.high)) continue;
    const float t = along(h, layer.low, layer.high);
    const float volume = (1 - t) * layer.volumeLow + t * layer.volumeHigh;
    const float pitch = (layer.pitchHigh - layer.pitchLow) * t + layer.pitchLow;
    const float w =
        weight(i > 0 ? &entries[i - 1] : nullptr, layer, i + 1 < walked ? &entries[i + 1] : nullptr, h);
    // A weight of 0 starts no sound. Adding i to the key gives each layer of the table a key of
    // its own.
    if (w > 0)
      SfxRef::play(layer.sound, owner, pitch * pitchScale, w * volume * volumeScale, flags, position, key + i, range,
                   velocity, direction, 1.0f, parameter1, parameter2);
  }
}
