#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The texture animation of a material: per animated texture parameter (exact key)
// a list of frames of UV offset and scale. A cloned block shares the frame lists of
// its source; the last holder releases them.
struct TextureAnimFrame {
  float offsetU = 0, offsetV = 0, scaleU = 1, scaleV = 1;
};

struct TextureAnimEntry {
  int32_t key = 0;
  // Non-zero: the entry is ignored. Entries read with no frames are locked.
  int32_t locked = 0;
  int32_t frameCount = 0;
  std::shared_ptr<const std::vector<TextureAnimFrame>> frames;

  bool usable() const { return !locked && frameCount > 0; }
  // The frame record for `frame`; negative frames count back from the end. Only on a
  // usable entry.
  const TextureAnimFrame& frameFor(int32_t frame) const {
    int32_t n = frameCount;
    return (*frames)[static_cast<size_t>(((frame % n) + n) % n)];
  }
};

struct TextureAnimBlock {
  std::vector<TextureAnimEntry> entries;
  int32_t entryCount() const { return static_cast<int32_t>(entries.size()); }
};

// Reads {int32 count; count x {key, locked, frameCount, frameCount x 4 floats only when
// locked is 0}} from `size` bytes. The entries that fit are kept; the first one that
// does not stops the read with one message. Null (with a message) when even the count
// is missing.
std::unique_ptr<TextureAnimBlock> ReadTextureAnim(const void* data, size_t size);
