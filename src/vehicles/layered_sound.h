#pragma once
#include <cstdint>

#include "platform/math.h"
#include "resources/resource_node.h"
#include "vehicles/vehicle_records.h"

// A sound table played as layers: the value picks the layers whose range holds it,
// neighbours cross-fading where their ranges overlap (a car's engine by its speed).
namespace LayeredSound {

// Plays every layer that the value x the table's scale falls in, up to the first
// layer without a sound, with volume and pitch taken between the layer's ends; nothing
// when a position is given and it is out of hearing within range.
void play(const SfxTable& layers, const res::ResRef* owner, float value, float volumeScale, uint32_t flags,
          const Vec3* position, int32_t key, float range, const Vec3* velocity, const Vec3* direction,
          float pitchScale);

}  // namespace LayeredSound
