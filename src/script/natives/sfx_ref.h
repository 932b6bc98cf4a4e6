#pragma once
#include <cstdint>

#include "platform/math.h"
#include "resources/resource_node.h"

// The engine side of java.sound.SfxRef and the volume channels of java.sound.Sound.

// Sound.setVolume channels: 0 effects, 1 music, 2 and 3 the cars, 4 ambience, 5 unused,
// 6 the GUI.
constexpr int kVolumeEffects = 0;
constexpr int kVolumeMusic = 1;
constexpr int kVolumeAmbience = 4;
constexpr int kVolumeChannels = 7;
// A channel's volume (1.0 until set, 0.5 for ambience); other channels answer 0.
float soundVolume(int channel);
// A channel outside 0..6 or a value that is not finite is ignored.
void setSoundVolume(int channel, float volume);

namespace SfxRef {

// Start-record flag: the sound stops once a frame passes without it being played again.
constexpr uint32_t kLoop = 0x1;
// Play flag, not passed on: the owner's node, not the sound's, keys the sound, so that
// the owner keeps one playing instance per key whatever sound it plays under it.
constexpr uint32_t kOwnerKeyed = 0x100;

// Plays the sound node's sample or event as the owner's (null for none) at the position
// (null: at the first view's camera), audible within range: the key, or -1 when the
// handle is no sound node, the position is out of hearing or in no world that a view
// shows, the node has no sample or event, or the volume comes to 0 or less. An event
// gets the two parameter values.
int32_t play(const res::ResRef& sound, const res::ResRef* owner, float frequency, float volume, uint32_t flags,
             const Vec3* position, int32_t key, float range, const Vec3* velocity, const Vec3* direction,
             float priority, float parameter1, float parameter2);
// Stops what play started with the key, for a loaded node.
void stop(const res::ResRef& sound, int32_t key);

}  // namespace SfxRef
