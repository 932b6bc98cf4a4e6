/*
 * Fills, clears and copies rectangles of surfaces, and converts single texels to and from 8-bit
 * colour. fillRect and clearDepth encode their value once and then apply it across the rectangle.
 * copyRect either picks the nearest source texel or hands over to linearRect, which finds the
 * neighbouring texels with tap and blends them in linearTexel; YUV texels are decoded to B, G, R
 * bytes on both paths. Rectangles are used as given, without clipping to the surface, and copyRect
 * relies on the caller having asked canCopy about the format pair.
 */
#include "host/gfx/pixels.h"

#include <algorithm>
#include <limits>
#include <cmath>
#include <cstring>

#include "host/gfx/mipmap.h"

namespace host::gfx {
namespace {

uint32_t packChannel(Channel c, uint32_t value8) {
  if (c.bits == 0) return 0;
  // Narrow channels keep the top bits of the byte: 0x80 in a 5-bit channel becomes 16, then moves
  // to the channel's place.
  return (value8 >> (8 - std::min<uint32_t>(c.bits, 8))) << c.shift;
}

uint8_t widen(uint32_t value, uint32_t bits) {
  if (bits >= 8) return static_cast<uint8_t>(value >> (bits - 8));
  uint32_t top = value << (8 - bits);
  uint32_t out = top;
  // Repeating the bits downwards makes full scale reach 255: 5-bit 31 becomes 0xF8 | 0x07, and 16
  // becomes 128 | 4 = 132. bits must not be 0, as the loop would never advance; texelToRgba checks
  // that first.
  for (uint32_t shift = bits; shift < 8; shift += bits) out |= top >> shift;
  return static_cast<uint8_t>(out);
}

bool encodeColor(const FormatInfo& info, uint32_t argb, std::byte* texel) {
  uint32_t a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  if (info.layout == Layout::Unorm) {
    uint32_t v = packChannel(info.a, a) | packChannel(info.r, r) | packChannel(info.g, g) |
                 packChannel(info.b, b);
    std::memcpy(texel, &v, info.bytes);
    return true;
  }
  // Layouts other than Unorm and Float have no colour encoding here, and the false result lets
  // fillRect stop before it writes anything.
  if (info.layout != Layout::Float) return false;
  const uint32_t values[4] = {r, g, b, a};
  const Channel channels[4] = {info.r, info.g, info.b, info.a};
  for (int i = 0; i < 4; ++i) {
    if (channels[i].bits) setChannelValue(info, texel, channels[i], values[i] / 255.0f);
  }
  return true;
}

// Clamping follows rounding, so a value such as 255.5, which rounds to 256, ends at 255 instead of
// wrapping to 0.
uint8_t toByte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// The weights add up to 1, so a grey keeps its own value as luma.
double luma(double r, double g, double b) { return 0.299 * r + 0.587 * g + 0.114 * b; }

uint32_t readTexel(const std::byte* p, uint32_t bytes) {
  uint32_t v = 0;
  // A texel shorter than 4 bytes leaves the upper bytes of v zero, so shifts and masks work the
  // same for each size.
  std::memcpy(&v, p, bytes);
  return v;
}

void writeTexel(std::byte* p, uint32_t bytes, uint32_t v) { std::memcpy(p, &v, bytes); }

// Keeps 16.16 values in 0..255: 0 when negative, 255 from 2^24 on.
uint8_t clampFixed(int32_t v) {
  if (v < 0) return 0;
  // This has to precede the narrowing below: 2^24 >> 16 is 256, which would wrap to 0 in a byte.
  if (v >= (1 << 24)) return 255;
  return static_cast<uint8_t>(v >> 16);
}

bool isYuv(Format f) { return f == D3DFMT_YUY2 || f == D3DFMT_UYVY; }
bool isRgb32(Format f) { return f == D3DFMT_X8R8G8B8 || f == D3DFMT_A8R8G8B8; }

// The B, G, R bytes of one source texel of a YUV surface.
void yuvTexel(const Surface& source, uint32_t x, uint32_t y, uint8_t* bgr) {
  // Two neighbouring texels share 4 bytes, so x is rounded down to even: x = 5 reads the pair
  // starting at byte 8 and takes its second luma.
  const auto* pair = reinterpret_cast<const uint8_t*>(source.bits() + y * source.pitch() +
                                                      (x & ~1u) * 2);
  bool yuy2 = source.format() == D3DFMT_YUY2;
  uint8_t y0 = yuy2 ? pair[0] : pair[1], u = yuy2 ? pair[1] : pair[0];
  uint8_t y1 = yuy2 ? pair[2] : pair[3], v = yuy2 ? pair[3] : pair[2];
  uint8_t both[8] = {};
  yuvToBgr(y0, u, y1, v, both);
  // Only three bytes are copied, so the caller's fourth byte stays untouched when bgr points into
  // a 32-bit texel.
  std::memcpy(bgr, both + (x & 1u) * 4, 3);
}

}  // namespace

bool texelToRgba(const FormatInfo& info, const std::byte* texel, uint8_t* rgba) {
  const Channel* channels[4] = {&info.r, &info.g, &info.b, &info.a};
  if (info.layout == Layout::Unorm) {
    uint32_t v = readTexel(texel, info.bytes);
    for (int i = 0; i < 4; ++i) {
      Channel c = *channels[i];
      uint32_t value = c.bits ? (v >> c.shift) & ((1u << c.bits) - 1) : 0;
      // A format without alpha reads as opaque, and a missing colour channel as 0.
      rgba[i] = c.bits ? widen(value, c.bits) : (i == 3 ? 255 : 0);
    }
    return true;
  }
  if (info.layout != Layout::Float) return false;
  for (int i = 0; i < 4; ++i) {
    Channel c = *channels[i];
    float f = c.bits ? channelValue(info, texel, c) : (i == 3 ? 1.0f : 0.0f);
    // NaN needs its own test because clamp lets it through, and rounding it to an integer has no
    // defined result.
    rgba[i] = std::isnan(f) ? 0 : toByte(std::clamp(f, 0.0f, 1.0f) * 255.0);
  }
  return true;
}

void yuvToBgr(uint8_t y0, uint8_t u, uint8_t y1, uint8_t v, uint8_t* out) {
  int32_t du = u - 128, dv = v - 128;
  for (int i = 0; i < 2; ++i) {
    // Luma and the factors below are 16.16 fixed point, so 91881 stands for about 1.402. With u
    // and v at 128 both differences are 0 and B, G and R all equal y. The sums fit in 32 bits, and
    // clampFixed handles those outside 0..255.
    int32_t y = (i == 0 ? y0 : y1) << 16;
    out[i * 4 + 0] = clampFixed(y + 116130 * du);
    out[i * 4 + 1] = clampFixed(y - 22554 * du - 46802 * dv);
    out[i * 4 + 2] = clampFixed(y + 91881 * dv);
  }
}

void encodeYuvPair(Format format, uint32_t first, uint32_t second, std::byte* pair) {
  auto channel = [&](uint32_t argb, int shift) { return static_cast<double>((argb >> shift) & 0xFF); };
  // The pair has one u and one v, so they come from the mean of both colours, while each texel
  // keeps its own luma. Greys give 128 for both; pure red gives y 76, u 85 and v 255, the last
  // after clamping 255.5.
  double r = (channel(first, 16) + channel(second, 16)) / 2;
  double g = (channel(first, 8) + channel(second, 8)) / 2;
  double b = (channel(first, 0) + channel(second, 0)) / 2;
  uint8_t y0 = toByte(luma(channel(first, 16), channel(first, 8), channel(first, 0)));
  uint8_t y1 = toByte(luma(channel(second, 16), channel(second, 8), channel(second, 0)));
  uint8_t u = toByte(128 - 0.168736 * r - 0.331264 * g + 0.5 * b);
  uint8_t v = toByte(128 + 0.5 * r - 0.418688 * g - 0.081312 * b);
  uint8_t yuy2[4] = {y0, u, y1, v}, uyvy[4] = {u, y0, v, y1};
  std::memcpy(pair, format == D3DFMT_YUY2 ? yuy2 : uyvy, 4);
}

bool fillRect(Surface& surface, const Rect& rect, uint32_t argb) {
  const FormatInfo& info = surface.info();
  std::byte texel[16] = {};
  uint32_t bytes = info.bytes;
  if (info.layout == Layout::Yuv) {
    encodeYuvPair(info.format, argb, argb, texel);
    // A YUV fill writes 4-byte pairs, as one texel alone has no complete colour.
    bytes = 4;
  } else if (!encodeColor(info, argb, texel)) {
    return false;
  }
  uint32_t step = bytes / info.bytes;
  // The start moves down to a pair boundary to keep the byte order of the pairs intact. A YUV fill
  // therefore covers whole pairs: columns 1 to 2 touch texels 0 to 3.
  int32_t left = rect.left / static_cast<int32_t>(step) * static_cast<int32_t>(step);
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    std::byte* row = surface.bits() + y * surface.pitch();
    for (int32_t x = left; x < rect.right; x += static_cast<int32_t>(step)) {
      std::memcpy(row + x * info.bytes, texel, bytes);
    }
  }
  return true;
}

uint32_t packDepth(const FormatInfo& info, float z, uint32_t stencil, uint32_t flags) {
  double unit = std::clamp(static_cast<double>(z), 0.0, 1.0);
  switch (info.format) {
    case D3DFMT_D16: return static_cast<uint32_t>(std::lround(unit * 0xFFFF));
    // llround is needed because long may have 32 bits, too few for 0xFFFFFFFF. Working in double
    // keeps the precision that a float would lose at this scale.
    case D3DFMT_D32: return static_cast<uint32_t>(std::llround(unit * 0xFFFFFFFFu));
    default: break;
  }
  // The remaining formats are packed with 24 bits of depth above 8 bits of stencil. A part whose
  // flag is not set is left 0.
  uint32_t depth = static_cast<uint32_t>(std::lround(unit * 0xFFFFFF)) << 8;
  return (flags & D3DCLEAR_ZBUFFER ? depth : 0) | (flags & D3DCLEAR_STENCIL ? stencil & 0xFF : 0);
}

void clearDepth(Surface& surface, const Rect& rect, float z, uint32_t stencil, uint32_t flags) {
  const FormatInfo& info = surface.info();
  uint32_t texel = packDepth(info, z, stencil, flags);
  bool split = info.bytes == 4 && info.format != D3DFMT_D32;
  // keep marks the bits that survive from the old texel. Clearing only stencil to 5 turns
  // 0x12345678 into 0x12345605; clearing only depth preserves the low 8 bits.
  uint32_t keep = 0;
  if (split && !(flags & D3DCLEAR_ZBUFFER)) keep = 0xFFFFFF00u;
  if (split && !(flags & D3DCLEAR_STENCIL)) keep = 0xFFu;
  // Without a separate stencil part there is nothing to do unless depth is requested.
  if (!split && !(flags & D3DCLEAR_ZBUFFER)) return;
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    std::byte* row = surface.bits() + y * surface.pitch();
    for (int32_t x = rect.left; x < rect.right; ++x) {
      std::byte* p = row + x * info.bytes;
      writeTexel(p, info.bytes, (readTexel(p, info.bytes) & keep) | (texel & ~keep));
    }
  }
}

bool canCopy(Format source, Format target) {
  // Different formats are allowed only from YUV to 32-bit RGB, since yuvTexel is the sole
  // conversion copyRect has.
  return source == target || (isYuv(source) && isRgb32(target));
}

namespace {

// The two source texels around a target texel's centre and the second one's weight.
struct Tap {
  uint32_t first, second;
  float weight;
};

Tap tap(uint32_t i, uint32_t targetSize, int32_t start, uint32_t sourceSize) {
  // Texel centres lie at half positions, hence the 0.5 on both sides. Scaling 4 texels to 8, i = 3
  // gives 3.5 * 4 / 8 - 0.5 = 1.25: texels 1 and 2, with weight 0.25 on the second.
  float centre = (static_cast<float>(i) + 0.5f) * static_cast<float>(sourceSize) /
                     static_cast<float>(targetSize) - 0.5f;
  // Clamping keeps both taps inside the source rectangle, so texels next to it never bleed in; at
  // the last texel first and second coincide. sourceSize must be at least 1.
  centre = std::clamp(centre, 0.0f, static_cast<float>(sourceSize - 1));
  auto first = static_cast<uint32_t>(centre);
  uint32_t second = std::min(first + 1, sourceSize - 1);
  return {start + first, start + second, centre - static_cast<float>(first)};
}

float blend(const float v[4], float wx, float wy) {
  // The order is upper left, upper right, lower left, lower right, matching xs and ys in
  // linearTexel.
  return (v[0] * (1 - wx) + v[1] * wx) * (1 - wy) + (v[2] * (1 - wx) + v[3] * wx) * wy;
}

// One target texel from the four around its centre: YUV sources blend their B, G, R
// bytes (the fourth byte is left as it was), other formats their channels.
void linearTexel(const Surface& source, const Tap& tx, const Tap& ty, std::byte* out) {
  const uint32_t xs[4] = {tx.first, tx.second, tx.first, tx.second};
  const uint32_t ys[4] = {ty.first, ty.first, ty.second, ty.second};
  const FormatInfo& info = source.info();
  if (info.layout == Layout::Yuv) {
    uint8_t bgr[4][3];
    for (int i = 0; i < 4; ++i) yuvTexel(source, xs[i], ys[i], bgr[i]);
    for (int c = 0; c < 3; ++c) {
      const float v[4] = {float(bgr[0][c]), float(bgr[1][c]), float(bgr[2][c]), float(bgr[3][c])};
      out[c] = static_cast<std::byte>(std::lround(blend(v, tx.weight, ty.weight)));
    }
    return;
  }
  // Starting from a whole source texel gives bits that belong to no channel a defined value,
  // because setChannelValue below changes only its own channel.
  std::memcpy(out, source.bits() + ys[0] * source.pitch() + xs[0] * info.bytes, info.bytes);
  for (Channel c : {info.r, info.g, info.b, info.a}) {
    if (c.bits == 0) continue;
    float v[4];
    for (int i = 0; i < 4; ++i) {
      v[i] = channelValue(info, source.bits() + ys[i] * source.pitch() + xs[i] * info.bytes, c);
    }
    setChannelValue(info, out, c, blend(v, tx.weight, ty.weight));
  }
}

void linearRect(const Surface& source, const Rect& from, Surface& target, const Rect& to) {
  uint32_t w = to.right - to.left, h = to.bottom - to.top;
  uint32_t sw = from.right - from.left, sh = from.bottom - from.top;
  for (uint32_t y = 0; y < h; ++y) {
    // The vertical tap is the same for a whole row, so it is computed once outside the inner loop.
    Tap ty = tap(y, h, from.top, sh);
    std::byte* row = target.bits() + (to.top + y) * target.pitch();
    for (uint32_t x = 0; x < w; ++x) {
      linearTexel(source, tap(x, w, from.left, sw), ty, row + (to.left + x) * target.info().bytes);
    }
  }
}

}  // namespace

void copyRect(const Surface& source, const Rect& from, Surface& target, const Rect& to,
              TextureFilterType filter) {
  // A linear request for a format whose channels cannot be blended falls through to the
  // nearest-texel copy below, as do the other filters.
  if (filter == D3DTEXF_LINEAR &&
      (isYuv(source.format()) || canBoxFilter(source.info()))) {
    linearRect(source, from, target, to);
    return;
  }
  uint32_t w = to.right - to.left, h = to.bottom - to.top;
  uint32_t sw = from.right - from.left, sh = from.bottom - from.top;
  uint32_t bytes = target.info().bytes;
  bool convert = source.format() != target.format();
  for (uint32_t y = 0; y < h; ++y) {
    // The product is formed in 64 bits so large sizes cannot overflow. Rounding down keeps the
    // index below sh: 2 rows stretched to 4 read 0, 0, 1, 1. An empty target never reaches the
    // division.
    uint32_t sy = from.top + static_cast<uint32_t>(uint64_t{y} * sh / h);
    std::byte* row = target.bits() + (to.top + y) * target.pitch();
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t sx = from.left + static_cast<uint32_t>(uint64_t{x} * sw / w);
      std::byte* out = row + (to.left + x) * bytes;
      if (convert) {
        yuvTexel(source, sx, sy, reinterpret_cast<uint8_t*>(out));
      } else {
        std::memcpy(out, source.bits() + sy * source.pitch() + sx * bytes, bytes);
      }
    }
  }
}

}  // namespace host::gfx
