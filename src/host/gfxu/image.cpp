#include "host/gfxu/image.h"

#include <algorithm>

#include "platform/messages.h"

namespace host::gfxu {

uint32_t mipLevelEdge(uint32_t edge, uint32_t level) {
  return level >= 32 ? 1u : std::max(1u, edge >> level);
}

uint64_t mipLevelBytes(const gfx::FormatInfo& info, uint32_t width, uint32_t height,
                       uint32_t level) {
  return gfx::levelBytes(info, mipLevelEdge(width, level), mipLevelEdge(height, level));
}

// The same count as the device's own; kept here so that the decoders build without
// the device (the fuzz build's compiler lacks what the device headers use).
uint32_t fullMipChain(uint32_t width, uint32_t height) {
  uint32_t levels = 1;
  while (width > 1 || height > 1) {
    width = std::max(1u, width / 2);
    height = std::max(1u, height / 2);
    ++levels;
  }
  return levels;
}

uint64_t Image::faceBytes() const { return levelOffset(0, levels); }

uint64_t Image::levelOffset(uint32_t face, uint32_t level) const {
  uint64_t offset = 0;
  for (uint32_t l = 0; l < level; ++l) {
    offset += mipLevelBytes(*info, width, height, l) * mipLevelEdge(depth, l);
  }
  return face == 0 ? offset : faceBytes() * face + offset;
}

bool withinLimits(const char* what, uint32_t width, uint32_t height, const ImageLimits& limits) {
  if (width == 0 || height == 0) {
    RLWarning("%s: empty image (%u x %u)", what, width, height);
    return false;
  }
  if (width > limits.maxWidth || height > limits.maxHeight) {
    RLWarning("%s: %u x %u is larger than %u x %u", what, width, height, limits.maxWidth,
              limits.maxHeight);
    return false;
  }
  return true;
}

}  // namespace host::gfxu
