#pragma once
#include <cstddef>
#include <cstdint>

#include "host/gfx/format_table.h"

namespace host::gfxu {

// Whether texels of the format can be read and written channel by channel (packed
// unsigned, signed and float formats; not block, depth, YUV or index formats).
bool isTexelFormat(const gfx::FormatInfo& info);

// Converts width x height texels between texel formats; rows are the pitches apart.
// Unsigned to unsigned widens by bit replication and narrows by truncation; other
// pairs go through float (unsigned 0..1, signed -1..1 clamped and rounded). A
// channel the source lacks reads as its maximum. One row routine serves each pair of
// layouts. Answers false for formats that are not texel formats.
bool convertTexels(const gfx::FormatInfo& from, const std::byte* source, uint64_t sourcePitch,
                   const gfx::FormatInfo& to, std::byte* target, uint64_t targetPitch,
                   uint32_t width, uint32_t height);

}  // namespace host::gfxu

#include "host/gfxu/resize.h"

namespace host::gfxu {

// One colour of a palette; the flags byte is the colour's alpha.
struct PaletteEntry {
  uint8_t peRed, peGreen, peBlue, peFlags;
};

// A rectangle of a surface's bits as floats, and back. For block formats the rows are
// block rows and the size is a whole number of blocks, except where it ends at the
// surface's edge. YUV rectangles hold whole pairs (even widths), decoded in 16.16 as
// surfaces are and encoded with a luma per texel and the mean colour of the pair.
// Depth formats read as grey (the depth in red, green and blue; the stencil is
// dropped) and are written from red with stencil 0. Palette formats are read through
// the palette (256 entries; P8 takes alpha from the entry) and never written. Answers
// false for what cannot be converted.
bool toFloat(const gfx::FormatInfo& info, const std::byte* bits, uint64_t pitch, uint32_t width,
             uint32_t height, FloatImage& out, const PaletteEntry* palette = nullptr);
bool fromFloat(const FloatImage& image, const gfx::FormatInfo& info, std::byte* bits, uint64_t pitch);
// Whether fromFloat, and toFloat without a palette, take the format.
bool isFilterable(const gfx::FormatInfo& info);

}  // namespace host::gfxu
