#pragma once
#include <cstddef>
#include <cstdint>

#include "host/gfx/format_table.h"

namespace host::gfx {

// IEEE half floats; conversion to half rounds to nearest even.
float halfToFloat(uint32_t half);
uint32_t floatToHalf(float value);

// True for formats whose levels a box filter can make (packed unsigned or float
// channels).
bool canBoxFilter(const FormatInfo& info);

// A channel's value in its own units (the integer of an unsigned channel, the value
// of a float one), and back: unsigned values are rounded and clamped to the channel.
float channelValue(const FormatInfo& info, const std::byte* texel, Channel c);
void setChannelValue(const FormatInfo& info, std::byte* texel, Channel c, float value);

// Makes a level of half the size (at least 1) from the one above it: each texel is the
// mean of the 2 x 2 (or 2 x 1 at an edge of 1) texels it covers, unsigned channels
// rounded to nearest. Rows are rowPitch apart.
void boxFilterLevel(const FormatInfo& info, const std::byte* source, uint32_t sourceWidth,
                    uint32_t sourceHeight, std::byte* target);

}  // namespace host::gfx
