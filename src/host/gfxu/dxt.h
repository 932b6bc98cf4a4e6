#pragma once
#include <cstddef>
#include <cstdint>

#include "host/gfx/constants.h"

namespace host::gfxu {

// DXT1-5 blocks of 4 x 4 texels; texels are A8R8G8B8 words, row by row. DXT2 and DXT4
// are decoded as DXT3 and DXT5 (their colours stay premultiplied).
bool isDxt(gfx::Format format);
void decodeDxtBlock(gfx::Format format, const std::byte* block, uint32_t texels[16]);
// Range fit: endpoints at the extremes of the colours along their principal axis. DXT1
// takes whichever of the 4-colour and 3-colour block is closer, and the 3-colour block
// with index 3 transparent when a texel's alpha is below 128.
void encodeDxtBlock(gfx::Format format, const uint32_t texels[16], std::byte* block);

// Whole levels between blocks and A8R8G8B8 rows pitch bytes apart; partial blocks at
// the right and bottom edges repeat their last texel when encoded.
void decodeDxt(gfx::Format format, const std::byte* blocks, uint32_t width, uint32_t height,
               std::byte* texels, uint64_t pitch);
void encodeDxt(gfx::Format format, const std::byte* texels, uint64_t pitch, uint32_t width,
               uint32_t height, std::byte* blocks);

}  // namespace host::gfxu
