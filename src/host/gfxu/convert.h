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

// A rectangle of a surface's bits (texel or DXT formats) as floats, and back. For
// block formats the rows are block rows and the size is a whole number of blocks,
// except where it ends at the surface's edge. Answers false for other formats.
bool toFloat(const gfx::FormatInfo& info, const std::byte* bits, uint64_t pitch, uint32_t width,
             uint32_t height, FloatImage& out);
bool fromFloat(const FloatImage& image, const gfx::FormatInfo& info, std::byte* bits, uint64_t pitch);
// Whether toFloat and fromFloat take the format.
bool isFilterable(const gfx::FormatInfo& info);

}  // namespace host::gfxu
