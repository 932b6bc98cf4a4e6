#pragma once
#include <cstddef>
#include <cstdint>

#include "host/os/memory.h"

namespace res {

// What a lock reads and writes of a node: the touch frame, the flag word, the state
// bits and the type, and the two factors of the unload key, which the lock of an idle
// node counts among the used nodes' keys.
struct NodeLockState {
  uint32_t lastTouch = 0;
  uint32_t flags = 0;
  uint32_t state = 0;
  uint32_t type = 0;
  float flushWeight = 1.0f;
  float flushPriority = 0.5f;
};

// The storage of every resource node. Chunks of one large page, aligned to it, hold
// nodes of one slot size and, at their start, a table of those nodes' lock states, so
// that a node's lock state is found from its address alone (the chunk's base by masking,
// the slot through the chunk's reciprocal of its slot size) and a pass of locks over
// many nodes reads the dense tables instead of a line of each node. A slot given back
// is handed out again first; chunks are never given back before the process ends.
class NodePool {
public:
  static constexpr size_t kChunkBytes = host::os::kLargePage;
  // A node's storage, aligned to `alignment` (a power of two from 16 to 64), with its
  // lock state that of a new node; throws std::bad_alloc without memory.
  static void* alloc(size_t size, size_t alignment = 16);
  static void giveBack(void* node);
  static NodeLockState& stateOf(const void* node) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(node);
    auto* chunk = reinterpret_cast<Chunk*>(address & ~uintptr_t{kChunkBytes - 1});
    const uint64_t offset = address - reinterpret_cast<uintptr_t>(chunk) - chunk->firstSlot;
    return reinterpret_cast<NodeLockState*>(chunk + 1)[(offset * chunk->reciprocal) >> kReciprocalShift];
  }
  // Nodes held (for tests).
  static size_t inUse();

private:
  // Exact for every offset inside a chunk: the reciprocal's error stays below one slot's.
  static constexpr unsigned kReciprocalShift = 40;
  // The header of a chunk, followed by its table.
  struct Chunk {
    uint64_t reciprocal;
    uint32_t firstSlot;
    uint32_t slotSize;
  };
  class SizeClass;
  static SizeClass& sizeClass(size_t slotSize);
};

}  // namespace res
