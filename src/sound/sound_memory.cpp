#include "sound/sound_memory.h"

namespace sound {

uint64_t soundMemory = 0;

}  // namespace sound
