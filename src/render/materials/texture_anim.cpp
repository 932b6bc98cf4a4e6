/*
 * Decodes a little-endian texture animation block into entries, checking the remaining bytes
 * before each header and each frame list. A truncated block still yields the entries read before
 * the cut.
 */
#include "render/materials/texture_anim.h"

#include "platform/endian.h"
#include "render/device/shader_library.h"

namespace {
constexpr size_t kEntryHeader = 12;
constexpr size_t kFrameBytes = 16;
}  // namespace

std::unique_ptr<TextureAnimBlock> ReadTextureAnim(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (!data || size < 4) {
    DebugPrint("Error: texture animation without its entry count\n");
    return nullptr;
  }
  auto block = std::make_unique<TextureAnimBlock>();
  // A negative count skips the loop and gives an empty block, not null.
  int32_t count = static_cast<int32_t>(ReadU32LE(bytes));
  size_t at = 4;
  for (int32_t i = 0; i < count; ++i) {
    // at never exceeds size, so this unsigned subtraction cannot wrap.
    if (size - at < kEntryHeader) {
      DebugPrint("Error: texture animation entry past the end of its data\n");
      break;
    }
    TextureAnimEntry e;
    e.key = static_cast<int32_t>(ReadU32LE(bytes + at));
    e.locked = static_cast<int32_t>(ReadU32LE(bytes + at + 4));
    e.frameCount = static_cast<int32_t>(ReadU32LE(bytes + at + 8));
    at += kEntryHeader;
    if (!e.locked && e.frameCount > 0) {
      // Dividing avoids overflow from a huge frameCount, and the check precedes the allocation.
      // With 48 bytes and at 16, two frames fit and three stop the read.
      if ((size - at) / kFrameBytes < static_cast<size_t>(e.frameCount)) {
        DebugPrint("Error: texture animation entry past the end of its data\n");
        break;
      }
      auto frames = std::make_shared<std::vector<TextureAnimFrame>>(static_cast<size_t>(e.frameCount));
      for (TextureAnimFrame& f : *frames) {
        f = {ReadF32LE(bytes + at), ReadF32LE(bytes + at + 4), ReadF32LE(bytes + at + 8),
             ReadF32LE(bytes + at + 12)};
        at += kFrameBytes;
      }
      e.frames = std::move(frames);
    } else if (!e.locked) {
      e.locked = 1;  // no frame to show
    }
    block->entries.push_back(std::move(e));
  }
  return block;
}
