#pragma once
#include <cstdint>

// The sound system's current memory use in bytes, refreshed from the sound library's
// statistics by the per-frame update (main thread). The resource engine's budgets
// read it as the usage of sound nodes.
namespace sound {

extern uint64_t soundMemory;

}  // namespace sound
