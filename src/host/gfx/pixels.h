#pragma once
#include <cstdint>

#include "host/gfx/surface.h"
#include "host/gfx/types.h"

// Pixel work on surfaces in system storage: what the null backend does for clears,
// fills and copies, and what the CPU side of the engine compares against.
namespace host::gfx {

// Writes a D3DCOLOR (A8R8G8B8) over a rectangle inside a colour surface: unorm
// channels keep their top bits, float channels take value / 255, YUV surfaces take
// the full-range colour the 16.16 decoding turns back into it (pairs whole).
// False for formats without colour channels (depth, blocks).
bool fillRect(Surface& surface, const Rect& rect, uint32_t argb);
// A depth clear that keeps the depth or the stencil part when only the other is cleared.
void clearDepth(Surface& surface, const Rect& rect, float z, uint32_t stencil, uint32_t flags);
// Copy between rectangles; same format, or a YUY2/UYVY source into X8R8G8B8/A8R8G8B8.
// POINT and NONE sample the nearest texel. LINEAR blends the 2 x 2 source texels
// around each target texel's centre, clamped to the source rectangle, channel by
// channel (unsigned and float formats and YUV sources; others are point-sampled).
void copyRect(const Surface& source, const Rect& from, Surface& target, const Rect& to,
              TextureFilterType filter);
// Whether copyRect can convert the source's format into the target's.
bool canCopy(Format source, Format target);
// One YUV pair into two B, G, R byte triples (16.16 fixed point); the fourth byte of
// each pixel is left as it was.
void yuvToBgr(uint8_t y0, uint8_t u, uint8_t y1, uint8_t v, uint8_t* out);
// Two A8R8G8B8 texels as one YUY2 or UYVY pair: a luma each, the colour of their mean
// (full range, the inverse of yuvToBgr).
void encodeYuvPair(Format format, uint32_t first, uint32_t second, std::byte* pair);
// One texel as R, G, B, A bytes: unorm channels widened by bit replication, float
// channels clamped to 0..1; a missing alpha is 255, other missing channels 0.
// False for formats without colour channels.
bool texelToRgba(const FormatInfo& info, const std::byte* texel, uint8_t* rgba);

}  // namespace host::gfx
