/*
 * Converts rectangles of pixels between formats. convertTexels handles the packed formats and
 * picks one row routine for the whole rectangle: a plain copy, an integer rescale, or a trip
 * through float. toFloat and fromFloat build on it to move other formats to and from images of
 * four floats a texel: depth formats are described anew as unsigned ones, while block, YUV and
 * palette formats pass through a temporary A8R8G8B8 picture. That picture has 8 bits a channel,
 * which limits the precision of those formats.
 */
#include "host/gfxu/convert.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "host/gfx/mipmap.h"

namespace host::gfxu {
namespace {

using gfx::Channel;
using gfx::FormatInfo;
using gfx::Layout;

// 64 is split off because shifting a 64-bit value by its full width is undefined.
uint64_t ones(uint32_t bits) { return bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1; }

// Channels are little-endian bit fields of at most 32 bits anywhere in the texel.
uint32_t loadChannel(const std::byte* texel, uint32_t texelBytes, Channel c) {
  // Starts at the byte with the channel's lowest bit. A 32-bit field that begins up to 7 bits into
  // it spans at most 39 bits, so a 64-bit window is enough.
  uint32_t first = c.shift / 8;
  // Cut to the end of the texel, so that the last texel of a buffer is not read past: green of
  // R5G6B5, at shift 5, loads just 2 bytes.
  uint32_t count = std::min(8u, texelBytes - first);
  uint64_t value = 0;
  for (uint32_t i = 0; i < count; ++i) value |= std::to_integer<uint64_t>(texel[first + i]) << (8 * i);
  return static_cast<uint32_t>((value >> (c.shift % 8)) & ones(c.bits));
}

// Reads, merges and writes back the bytes around the channel, because neighbouring channels can
// share them; bits of the value above the channel's width are masked off.
void storeChannel(std::byte* texel, uint32_t texelBytes, Channel c, uint32_t bits) {
  uint32_t first = c.shift / 8;
  uint32_t count = std::min(8u, texelBytes - first);
  uint64_t value = 0;
  for (uint32_t i = 0; i < count; ++i) value |= std::to_integer<uint64_t>(texel[first + i]) << (8 * i);
  uint64_t mask = ones(c.bits) << (c.shift % 8);
  value = (value & ~mask) | ((uint64_t{bits} << (c.shift % 8)) & mask);
  for (uint32_t i = 0; i < count; ++i) texel[first + i] = static_cast<std::byte>(value >> (8 * i));
}

// Widening repeats the value's bits from the top; narrowing keeps the top bits.
uint32_t rescale(uint32_t value, uint32_t from, uint32_t to) {
  if (to <= from) return value >> (from - to);
  uint32_t out = 0;
  // From 5 to 8 bits the shifts are 3 and -2, so 0x10 becomes 0x80 | 0x04 = 0x84. A from of 0
  // would never end the loop; unormRow answers absent channels before it gets here.
  for (int32_t shift = static_cast<int32_t>(to - from); shift > -static_cast<int32_t>(from);
       shift -= static_cast<int32_t>(from)) {
    out |= shift >= 0 ? value << shift : value >> -shift;
  }
  return out & static_cast<uint32_t>(ones(to));
}

struct Rgba {
  float c[4];
};

float readValue(const FormatInfo& info, const std::byte* texel, Channel c) {
  // An absent channel reads as 1, which makes formats without alpha opaque.
  if (c.bits == 0) return 1.0f;
  uint32_t bits = loadChannel(texel, info.bytes, c);
  switch (info.layout) {
    case Layout::Unorm:
      return static_cast<float>(static_cast<double>(bits) / static_cast<double>(ones(c.bits)));
    case Layout::Snorm: {
      // Moves the channel's sign bit to bit 31 and shifts back to extend it: for 8 bits, 0x80
      // becomes -128.
      int32_t value = static_cast<int32_t>(bits << (32 - c.bits)) >> (32 - c.bits);
      float limit = static_cast<float>(ones(c.bits - 1));
      // The lowest code lies just beyond -1 (-128 / 127), hence the clamp.
      return std::max(-1.0f, static_cast<float>(value) / limit);
    }
    // Of the layouts isTexelFormat admits, Float is the one left here: 16 bits are a half, other
    // widths are taken as a 32-bit float.
    default: return c.bits == 16 ? gfx::halfToFloat(bits) : std::bit_cast<float>(bits);
  }
}

uint32_t encodeValue(const FormatInfo& info, Channel c, float value) {
  switch (info.layout) {
    case Layout::Unorm: {
      // In double: 32-bit channels (D32) do not fit a float's mantissa.
      double v = std::isnan(value) ? 0.0 : std::clamp(static_cast<double>(value), 0.0, 1.0);
      // Adding 0.5 before the cut rounds to nearest: 0.5 in 8 bits is 127.5 + 0.5 = 128.
      return static_cast<uint32_t>(v * static_cast<double>(ones(c.bits)) + 0.5);
    }
    case Layout::Snorm: {
      float v = std::isnan(value) ? 0.0f : std::clamp(value, -1.0f, 1.0f);
      // Scales by the positive limit, so the lowest code is never written: in 8 bits -1 gives
      // -127, and -0.5 gives -63.5, rounded away from zero to -64, or 0xC0 once masked.
      int32_t q = static_cast<int32_t>(std::lround(v * static_cast<float>(ones(c.bits - 1))));
      return static_cast<uint32_t>(q) & static_cast<uint32_t>(ones(c.bits));
    }
    default: return c.bits == 16 ? gfx::floatToHalf(value) : std::bit_cast<uint32_t>(value);
  }
}

using RowRoutine = void (*)(const FormatInfo& from, const std::byte* source, const FormatInfo& to,
                            std::byte* target, uint32_t width);

void copyRow(const FormatInfo& from, const std::byte* source, const FormatInfo&, std::byte* target,
             uint32_t width) {
  std::memcpy(target, source, uint64_t{width} * from.bytes);
}

// Writes each channel the target has from the value one of its source gives.
template <typename Value>
void channelRow(const FormatInfo& from, const std::byte* source, const FormatInfo& to,
                std::byte* target, uint32_t width, Value value) {
  const Channel in[] = {from.r, from.g, from.b, from.a};
  const Channel out[] = {to.r, to.g, to.b, to.a};
  for (uint32_t x = 0; x < width; ++x, source += from.bytes, target += to.bytes) {
    // storeChannel keeps the bits around a channel, so the texel is cleared first; bits that
    // belong to no channel end as 0.
    std::memset(target, 0, to.bytes);
    for (int i = 0; i < 4; ++i) {
      if (out[i].bits != 0) storeChannel(target, to.bytes, out[i], value(source, in[i], out[i]));
    }
  }
}

void unormRow(const FormatInfo& from, const std::byte* source, const FormatInfo& to,
              std::byte* target, uint32_t width) {
  channelRow(from, source, to, target, width, [&](const std::byte* texel, Channel in, Channel out) {
    // All ones is the integer form of the 1.0 that readValue gives for an absent channel.
    return in.bits == 0 ? static_cast<uint32_t>(ones(out.bits))
                        : rescale(loadChannel(texel, from.bytes, in), in.bits, out.bits);
  });
}

void floatRow(const FormatInfo& from, const std::byte* source, const FormatInfo& to,
              std::byte* target, uint32_t width) {
  channelRow(from, source, to, target, width, [&](const std::byte* texel, Channel in, Channel out) {
    return encodeValue(to, out, readValue(from, texel, in));
  });
}

RowRoutine route(const FormatInfo& from, const FormatInfo& to) {
  // Tested first so that equal formats keep each bit, including those no channel covers, which the
  // other routines would clear.
  if (from.format == to.format) return copyRow;
  if (from.layout == Layout::Unorm && to.layout == Layout::Unorm) return unormRow;
  return floatRow;
}

}  // namespace

bool isTexelFormat(const FormatInfo& info) {
  return info.layout == Layout::Unorm || info.layout == Layout::Snorm ||
         info.layout == Layout::Float;
}

bool convertTexels(const FormatInfo& from, const std::byte* source, uint64_t sourcePitch,
                   const FormatInfo& to, std::byte* target, uint64_t targetPitch, uint32_t width,
                   uint32_t height) {
  // Both formats are checked before the first row, so a refusal leaves the target untouched.
  if (!isTexelFormat(from) || !isTexelFormat(to)) return false;
  RowRoutine row = route(from, to);
  for (uint32_t y = 0; y < height; ++y) {
    row(from, source + y * sourcePitch, to, target + y * targetPitch, width);
  }
  return true;
}

}  // namespace host::gfxu

#include "host/gfx/pixels.h"
#include "host/gfxu/dxt.h"

namespace host::gfxu {
namespace {

const gfx::FormatInfo& floatInfo() { return *gfx::findFormat(gfx::D3DFMT_A32B32G32R32F); }
const gfx::FormatInfo& argbInfo() { return *gfx::findFormat(gfx::D3DFMT_A8R8G8B8); }

struct DepthBits {
  gfx::Format format;
  Channel depth;
};
// Each pair is the lowest bit and the width of the depth: D24S8 has it in bits 8 to 31, so
// 0xFFFFFF17 reads as 0xFFFFFF and the 0x17 is dropped.
constexpr DepthBits kDepthBits[] = {
    {gfx::D3DFMT_D16, {0, 16}},  {gfx::D3DFMT_D15S1, {1, 15}},   {gfx::D3DFMT_D24S8, {8, 24}},
    {gfx::D3DFMT_D24X8, {8, 24}}, {gfx::D3DFMT_D24X4S4, {8, 24}}, {gfx::D3DFMT_D32, {0, 32}},
};

// A depth format as an unsigned one: the depth in red, green and blue for reading,
// in red alone for writing (the other bits, stencil included, become 0).
gfx::FormatInfo depthAsUnsigned(const gfx::FormatInfo& info, bool reading) {
  gfx::FormatInfo out = info;
  out.layout = Layout::Unorm;
  for (const DepthBits& d : kDepthBits) {
    if (d.format == info.format) out.r = d.depth;
  }
  // Channels of zero bits are skipped by channelRow, so writing stores red and nothing else.
  out.g = out.b = reading ? out.r : Channel{};
  out.a = {};
  return out;
}

// The rectangle as A8R8G8B8 rows of width texels, for the layouts that are not
// texel formats.
bool toArgb(const gfx::FormatInfo& info, const std::byte* bits, uint64_t pitch, uint32_t width,
            uint32_t height, const PaletteEntry* palette, std::byte* argb) {
  uint64_t argbPitch = uint64_t{width} * 4;
  if (info.layout == Layout::Block) {
    for (uint32_t row = 0; row < gfx::rowCount(info, height); ++row) {
      // The last block row may cover fewer than four texel rows: at height 6, row 1 decodes min(4,
      // 6 - 4) = 2.
      uint32_t rows = std::min(4u, height - row * 4);
      decodeDxt(info.format, bits + row * pitch, width, rows, argb + uint64_t{row} * 4 * argbPitch, argbPitch);
    }
    return true;
  }
  for (uint32_t y = 0; y < height; ++y) {
    const auto* in = reinterpret_cast<const uint8_t*>(bits + y * pitch);
    auto* out = reinterpret_cast<uint8_t*>(argb + y * argbPitch);
    if (info.layout == Layout::Yuv) {
      bool yuy2 = info.format == gfx::D3DFMT_YUY2;
      // Each step turns 4 bytes into two texels, so an odd width would write past the row; toFloat
      // refuses it beforehand.
      for (uint32_t x = 0; x < width; x += 2, in += 4, out += 8) {
        // Hands over Y0, U, Y1, V for either byte order; UYVY has each luma after its chroma byte.
        gfx::yuvToBgr(in[yuy2 ? 0 : 1], in[yuy2 ? 1 : 0], in[yuy2 ? 2 : 3], in[yuy2 ? 3 : 2], out);
        out[3] = out[7] = 0xFF;
      }
      continue;
    }
    for (uint32_t x = 0; x < width; ++x, in += info.bytes, out += 4) {
      const PaletteEntry& e = palette[in[0]];
      // Two-byte texels carry their alpha in the second byte; one-byte texels take it from the
      // palette entry.
      const uint8_t texel[4] = {e.peBlue, e.peGreen, e.peRed, info.bytes == 2 ? in[1] : e.peFlags};
      std::memcpy(out, texel, 4);
    }
  }
  return true;
}

void argbToYuv(const gfx::FormatInfo& info, const std::byte* argb, uint32_t width, uint32_t height,
               std::byte* bits, uint64_t pitch) {
  for (uint32_t y = 0; y < height; ++y) {
    const std::byte* in = argb + uint64_t{y} * width * 4;
    for (uint32_t x = 0; x < width; x += 2) {
      uint32_t first, second;
      std::memcpy(&first, in + uint64_t{x} * 4, 4);
      // Reads the texel to the right without a check, relying on the even width that fromFloat
      // demands.
      std::memcpy(&second, in + uint64_t{x} * 4 + 4, 4);
      gfx::encodeYuvPair(info.format, first, second, bits + y * pitch + uint64_t{x} * 2);
    }
  }
}

}  // namespace

bool isFilterable(const gfx::FormatInfo& info) {
  return isTexelFormat(info) || isDxt(info.format) || info.layout == Layout::Depth ||
         info.layout == Layout::Yuv;
}

bool toFloat(const gfx::FormatInfo& info, const std::byte* bits, uint64_t pitch, uint32_t width,
             uint32_t height, FloatImage& out, const PaletteEntry* palette) {
  // Palette formats are not filterable, so they get in here only when the caller brings a palette.
  bool paletted = info.layout == Layout::Palette && palette;
  if ((!isFilterable(info) && !paletted) || (info.layout == Layout::Yuv && width % 2)) return false;
  out.width = width;
  out.height = height;
  out.texels.assign(uint64_t{width} * height * 4, 0.0f);
  auto* target = reinterpret_cast<std::byte*>(out.texels.data());
  // Four floats make 16 bytes a texel, the layout of A32B32G32R32F, so the float image can serve
  // as a plain conversion target.
  uint64_t targetPitch = uint64_t{width} * 16;
  if (isTexelFormat(info)) {
    return convertTexels(info, bits, pitch, floatInfo(), target, targetPitch, width, height);
  }
  if (info.layout == Layout::Depth) {
    return convertTexels(depthAsUnsigned(info, true), bits, pitch, floatInfo(), target, targetPitch,
                         width, height);
  }
  std::vector<std::byte> argb(uint64_t{width} * height * 4);
  return toArgb(info, bits, pitch, width, height, palette, argb.data()) &&
         convertTexels(argbInfo(), argb.data(), uint64_t{width} * 4, floatInfo(), target,
                       targetPitch, width, height);
}

bool fromFloat(const FloatImage& image, const gfx::FormatInfo& info, std::byte* bits, uint64_t pitch) {
  if (!isFilterable(info) || (info.layout == Layout::Yuv && image.width % 2)) return false;
  const auto* source = reinterpret_cast<const std::byte*>(image.texels.data());
  uint64_t sourcePitch = uint64_t{image.width} * 16;
  if (isTexelFormat(info)) {
    return convertTexels(floatInfo(), source, sourcePitch, info, bits, pitch, image.width, image.height);
  }
  if (info.layout == Layout::Depth) {
    return convertTexels(floatInfo(), source, sourcePitch, depthAsUnsigned(info, false), bits, pitch,
                         image.width, image.height);
  }
  std::vector<std::byte> argb(uint64_t{image.width} * image.height * 4);
  // Values outside 0..1 are clamped here, before the YUV or block encoder sees them.
  convertTexels(floatInfo(), source, sourcePitch, argbInfo(), argb.data(), uint64_t{image.width} * 4,
                image.width, image.height);
  if (info.layout == Layout::Yuv) {
    argbToYuv(info, argb.data(), image.width, image.height, bits, pitch);
    return true;
  }
  for (uint32_t row = 0; row < gfx::rowCount(info, image.height); ++row) {
    uint32_t rows = std::min(4u, image.height - row * 4);
    // The source advances four texel rows of 4-byte texels for each block row, while the target
    // advances one pitch.
    encodeDxt(info.format, argb.data() + uint64_t{row} * 4 * image.width * 4, uint64_t{image.width} * 4,
              image.width, rows, bits + row * pitch);
  }
  return true;
}

}  // namespace host::gfxu
