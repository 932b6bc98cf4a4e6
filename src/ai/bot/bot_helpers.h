#pragma once
// What several of the bot's sources share. Only sources include it; the helpers
// keep the internal linkage of their file-local copies, as other libraries have helpers
// of these names.
#include <cstdint>

#include "ai/spline.h"
#include "game/game_helpers.h"
#include "physics/physics_world.h"
#include "platform/math.h"
#include "resources/resource_node.h"

constexpr float kPi = 3.14159265f;
// The kind of the contact events the bot takes from the cars it controls.
constexpr uint32_t kContactEvent = 0x1;


static inline float rand01() { return float(RLRand() & 0x7FFF) / 32768.0f; }


static inline float sideWidth(cSpline& line, float d, float side) {
  return side < 0 ? line.getSideWidthA(d) : line.getSideWidthB(d);
}
