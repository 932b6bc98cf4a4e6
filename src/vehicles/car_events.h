#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/math.h"

// What a peer's car message (network event kind 0x8000) says: a collision of 36 bytes
// (kinds 1 and 2) or a repair of 1 byte (kind 3), read field by field, little-endian.
struct PeerCarEvent {
  enum Kind : uint8_t { none = 0, collision = 1, repair = 3 };
  static constexpr size_t kCollisionBytes = 36;
  static constexpr size_t kRepairBytes = 1;

  Kind kind = none;
  // Not 0: the hit is only noted (its time), not applied.
  uint32_t noteOnly = 0;
  float impulse = 0;
  Vec3 point{}, normal{};  // the car top body's frame
};

// none for an empty message, an unknown kind, a short one, or values that are not
// finite.
PeerCarEvent readPeerCarEvent(const uint8_t* bytes, size_t size);
