/*
 * Converts texel channels between packed bits and numbers, and averages an image down to half its
 * size. Bit access goes through readBits and writeBits, and float formats add a half or 32-bit
 * float reinterpretation on top. boxFilterLevel walks the target texels and, channel by channel,
 * gathers the source texels under each one and writes their mean. No state is kept between calls,
 * and the caller supplies both buffers. canBoxFilter says which layouts qualify; boxFilterLevel
 * does not check this itself.
 */
#include "host/gfx/mipmap.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace host::gfx {
namespace {

// Channels are little-endian bit fields of the texel; at most 32 bits each.
uint32_t readBits(const std::byte* texel, Channel c) {
  uint32_t value = 0;
  // Going bit by bit lets a channel straddle bytes: 6 bits at shift 5 come from bits 5 to 7 of one
  // byte and 0 to 2 of the next.
  for (uint32_t i = 0; i < c.bits; ++i) {
    uint32_t bit = c.shift + i;
    value |= ((std::to_integer<uint32_t>(texel[bit / 8]) >> (bit % 8)) & 1u) << i;
  }
  return value;
}

void writeBits(std::byte* texel, Channel c, uint32_t value) {
  for (uint32_t i = 0; i < c.bits; ++i) {
    uint32_t bit = c.shift + i;
    std::byte mask{static_cast<uint8_t>(1u << (bit % 8))};
    // Clearing as well as setting replaces the old value, while other channels sharing the byte
    // keep theirs.
    if ((value >> i) & 1u) {
      texel[bit / 8] |= mask;
    } else {
      texel[bit / 8] &= ~mask;
    }
  }
}

float readFloat(const std::byte* texel, Channel c) {
  uint32_t bits = readBits(texel, c);
  return c.bits == 16 ? halfToFloat(bits) : std::bit_cast<float>(bits);
}

void writeFloat(std::byte* texel, Channel c, float value) {
  writeBits(texel, c, c.bits == 16 ? floatToHalf(value) : std::bit_cast<uint32_t>(value));
}

}  // namespace

float halfToFloat(uint32_t h) {
  uint32_t sign = (h & 0x8000u) << 16;
  uint32_t exponent = (h >> 10) & 0x1Fu;
  uint32_t mantissa = h & 0x3FFu;
  uint32_t bits;
  if (exponent == 0x1F) {
    bits = sign | 0x7F800000u | mantissa << 13;
  } else if (exponent != 0) {
    // The exponent bias moves from 15 to 127, hence 112: 0x3C00 has exponent 15, which becomes
    // 127, so the result is 1.0.
    bits = sign | (exponent + 112) << 23 | mantissa << 13;
  } else if (mantissa == 0) {
    bits = sign;
  } else {
    // Subnormal half: normalise into the float's range.
    int shift = std::countl_zero(mantissa) - 21;
    // The shift moves the leading one to bit 10, where the mask drops it as the implicit bit.
    // Mantissa 1 gives shift 10 and exponent 103, which is 2^-24.
    bits = sign | static_cast<uint32_t>(113 - shift) << 23 | ((mantissa << shift) & 0x3FFu) << 13;
  }
  return std::bit_cast<float>(bits);
}

uint32_t floatToHalf(float f) {
  uint32_t bits = std::bit_cast<uint32_t>(f);
  uint32_t sign = (bits >> 16) & 0x8000u;
  int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFFu) - 112;
  uint32_t mantissa = bits & 0x7FFFFFu;
  if (((bits >> 23) & 0xFFu) == 0xFF) return sign | 0x7C00u | (mantissa ? 0x200u : 0u);
  if (exponent >= 0x1F) return sign | 0x7C00u;
  if (exponent <= 0) {
    // Below 2^-25, less than half the smallest subnormal, the value rounds to a signed zero.
    if (exponent < -10) return sign;
    mantissa |= 0x800000u;
    uint32_t shift = static_cast<uint32_t>(14 - exponent);
    uint32_t half = mantissa >> shift;
    uint32_t rest = mantissa & ((1u << shift) - 1);
    uint32_t midpoint = 1u << (shift - 1);
    if (rest > midpoint || (rest == midpoint && (half & 1u))) ++half;
    return sign | half;
  }
  uint32_t half = sign | static_cast<uint32_t>(exponent) << 10 | mantissa >> 13;
  uint32_t rest = mantissa & 0x1FFFu;
  // A carry out of the mantissa runs into the exponent, which is the right result: 65520 ties at
  // 0x7BFF and becomes 0x7C00, infinity.
  if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;
  return half;
}

float channelValue(const FormatInfo& info, const std::byte* texel, Channel c) {
  return info.isFloat ? readFloat(texel, c) : static_cast<float>(readBits(texel, c));
}

void setChannelValue(const FormatInfo& info, std::byte* texel, Channel c, float value) {
  if (info.isFloat) {
    writeFloat(texel, c, value);
    return;
  }
  float top = static_cast<float>((uint64_t{1} << c.bits) - 1);
  writeBits(texel, c, static_cast<uint32_t>(std::clamp(value + 0.5f, 0.0f, top)));
}

bool canBoxFilter(const FormatInfo& info) {
  return info.layout == Layout::Unorm || info.layout == Layout::Float;
}

void boxFilterLevel(const FormatInfo& info, const std::byte* source, uint32_t sourceWidth,
                    uint32_t sourceHeight, std::byte* target) {
  uint32_t width = std::max(1u, sourceWidth / 2);
  uint32_t height = std::max(1u, sourceHeight / 2);
  uint64_t sourcePitch = rowPitch(info, sourceWidth);
  uint64_t targetPitch = rowPitch(info, width);
  // A side of 1 has no second texel to read, so the span shrinks and the mean divides by fewer
  // texels.
  uint32_t spanX = sourceWidth > 1 ? 2 : 1;
  uint32_t spanY = sourceHeight > 1 ? 2 : 1;
  uint32_t count = spanX * spanY;
  const Channel channels[] = {info.r, info.g, info.b, info.a};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      std::byte* out = target + y * targetPitch + uint64_t{x} * info.bytes;
      // Bits outside the channels end up zero. Source and target must not overlap, since this
      // clears before the source is read.
      std::memset(out, 0, info.bytes);
      for (const Channel& c : channels) {
        if (c.bits == 0) continue;
        uint64_t sum = 0;
        float fsum = 0;
        for (uint32_t dy = 0; dy < spanY; ++dy) {
          for (uint32_t dx = 0; dx < spanX; ++dx) {
            const std::byte* in =
                source + (y * spanY + dy) * sourcePitch + uint64_t{x * spanX + dx} * info.bytes;
            if (info.isFloat) {
              fsum += readFloat(in, c);
            } else {
              sum += readBits(in, c);
            }
          }
        }
        if (info.isFloat) {
          writeFloat(out, c, fsum / static_cast<float>(count));
        } else {
          // Adding half the count rounds to nearest: 1, 2, 2, 1 sum to 6, and (6 + 2) / 4 is 2.
          writeBits(out, c, static_cast<uint32_t>((sum + count / 2) / count));
        }
      }
    }
  }
}

}  // namespace host::gfx
