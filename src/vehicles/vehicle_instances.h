#pragma once
#include <cstdint>
#include <memory>

#include "game/game_type.h"
#include "vehicles/vehicle_records.h"

// Status flags of part and car instances.
constexpr uint32_t kStatusAtRest = 0x1;
constexpr uint32_t kStatusWoken = 0x2;
constexpr uint32_t kStatusStopped = 0x4;
constexpr uint32_t kStatusHasDriverSeat = 0x4000;
constexpr uint32_t kStatusNoImpactDamage = 0x8000000;
constexpr uint32_t kStatusSetFromOutside = 0x20000000;
constexpr uint32_t kCarStartStatus = 0x10000060;

// The run-time record of a part object.
struct PartInstance : GameTypeInstance {
  uint32_t status = 0;
  float integrity = 1.0f;
  float wear = 0;
  float damageScale = 1;
};

// The run-time record of a car object.
struct CarInstance : PartInstance {
  CarInstance() { status = kCarStartStatus; }
  // The type's record, or ownParams when the car has its own copy.
  CarParams* params = nullptr;
  std::unique_ptr<CarParams> ownParams;
  float damageMultiplier = 0.9f;
};
