#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "host/gfx/format_table.h"

namespace host::gfxu {

// The largest image a decoder may allocate; dimensions above it are refused before
// anything is allocated (the device profile's maximum texture size).
struct ImageLimits {
  uint32_t maxWidth = 4096;
  uint32_t maxHeight = 4096;
  uint32_t maxDepth = 256;  // slices of a volume
};

// A decoded image: every face (1, or 6 for a cube in +X -X +Y -Y +Z -Z order), each
// with its levels from the largest down, tightly packed at the format's row pitch. A
// volume has one face whose levels hold their slices one after the other (depth
// slices at level 0, halved as the edges are); level() is a level's first slice.
struct Image {
  const gfx::FormatInfo* info = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 1;
  uint32_t levels = 1;
  uint32_t faces = 1;
  std::vector<std::byte> bits;

  // Sizes from the header alone; bits is sized by allocate().
  uint64_t faceBytes() const;
  uint64_t levelOffset(uint32_t face, uint32_t level) const;
  std::byte* level(uint32_t face, uint32_t level) { return bits.data() + levelOffset(face, level); }
  const std::byte* level(uint32_t face, uint32_t level) const {
    return bits.data() + levelOffset(face, level);
  }
  void allocate() { bits.assign(faceBytes() * faces, std::byte{0}); }
};

// A level's edge: never 0, so the 1 x 1 end of a chain keeps one texel (or block).
uint32_t mipLevelEdge(uint32_t edge, uint32_t level);
// The bytes of a level: blocks per row are max(1, (edge + 3) / 4) of the level's edge,
// texels max(1, edge >> level). The DDS reader and writer share this rule.
uint64_t mipLevelBytes(const gfx::FormatInfo& info, uint32_t width, uint32_t height,
                       uint32_t level);
// The levels of a full chain, down to 1 x 1.
uint32_t fullMipChain(uint32_t width, uint32_t height);

// Checks dimensions against the limits; reports "<what>: ..." and answers false.
bool withinLimits(const char* what, uint32_t width, uint32_t height, const ImageLimits& limits);

}  // namespace host::gfxu
