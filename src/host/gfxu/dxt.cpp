/*
 * Converts between DXT blocks of 4 x 4 texels and 32-bit ARGB texels. decodeDxt and encodeDxt walk
 * an image in block rows and pass one block at a time to decodeDxtBlock or encodeDxtBlock, which
 * handle the colour part and, except for DXT1, the 8 alpha bytes in front of it. Both directions
 * build their colours with palette and alphaPalette, so the encoder measures its error against the
 * values the decoder will produce. DXT2 is treated as DXT3 and DXT4 as DXT5; colours are not
 * multiplied or divided by alpha.
 */
#include "host/gfxu/dxt.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/endian.h"

namespace host::gfxu {
namespace {

using gfx::Format;

// Channels run from 0 to 255 but are signed, because interpolation and distance take differences
// that can be negative.
struct Colour {
  int c[3];  // red, green, blue
};

uint32_t load16(const std::byte* p) { return ReadU16LE(p); }
uint32_t load32(const std::byte* p) { return ReadU32LE(p); }
void store16(std::byte* p, uint32_t v) { WriteU16LE(p, static_cast<uint16_t>(v)); }
void store32(std::byte* p, uint32_t v) { WriteU32LE(p, v); }

// The top bits are repeated in the low ones so that the range reaches both ends: 31 becomes 248 +
// 7 = 255, and 16 becomes 128 + 4 = 132.
Colour expand565(uint32_t v) {
  uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
  return {{static_cast<int>(r << 3 | r >> 2), static_cast<int>(g << 2 | g >> 4),
           static_cast<int>(b << 3 | b >> 2)}};
}

// Rounds to the nearest step instead of cutting bits off: 132 gives (132 * 31 + 127) / 255 = 16,
// the value expand565 made it from.
uint32_t pack565(const Colour& c) {
  auto q = [](int v, int max) { return static_cast<uint32_t>((std::clamp(v, 0, 255) * max + 127) / 255); };
  return q(c.c[0], 31) << 11 | q(c.c[1], 63) << 5 | q(c.c[2], 31);
}

uint32_t argb(const Colour& c, uint32_t alpha) {
  return alpha << 24 | static_cast<uint32_t>(c.c[0]) << 16 | static_cast<uint32_t>(c.c[1]) << 8 |
         static_cast<uint32_t>(c.c[2]);
}

// Interpolation as the reference decoder does it: a fixed-point step of weight/256
// from a towards b, rounded down.
int lerp(int a, int b, int weight) { return a + (((b - a) * weight) >> 8); }

Colour mix(const Colour& a, const Colour& b, int weight) {
  Colour out;
  for (int i = 0; i < 3; ++i) out.c[i] = lerp(a.c[i], b.c[i], weight);
  return out;
}

// Halves round up, so 0 and 255 give 128.
Colour mean(const Colour& a, const Colour& b) {
  Colour out;
  for (int i = 0; i < 3; ++i) out.c[i] = (a.c[i] + b.c[i] + 1) / 2;
  return out;
}

// The four colours of a block; the fourth is transparent black in 3-colour blocks.
std::array<Colour, 4> palette(uint32_t c0, uint32_t c1, bool threeColour) {
  Colour a = expand565(c0), b = expand565(c1);
  if (threeColour) return {a, b, mean(a, b), Colour{{0, 0, 0}}};
  // 85 and 170 out of 256 stand for one and two thirds. From 0 to 255 they give 84 and 169, from
  // 255 to 0 they give 170 and 85, so the order of the end colours affects the result.
  return {a, b, mix(a, b, 85), mix(a, b, 170)};
}

// Sets the whole texel, with alpha 255 except for the transparent index. The raw 16-bit values are
// compared, not the expanded colours.
void decodeColour(const std::byte* block, bool dxt1, uint32_t texels[16]) {
  uint32_t c0 = load16(block), c1 = load16(block + 2), indices = load32(block + 4);
  bool three = dxt1 && c0 <= c1;
  std::array<Colour, 4> colours = palette(c0, c1, three);
  for (int i = 0; i < 16; ++i) {
    // The first texel sits in the lowest two bits, and the rest follow row by row.
    uint32_t index = (indices >> (2 * i)) & 3;
    texels[i] = argb(colours[index], three && index == 3 ? 0 : 255);
  }
}

// The order of the two ends selects the mode: a0 > a1 gives six values between them, otherwise
// four plus fixed 0 and 255. From 255 to 0 the first step has weight 256 / 7 = 36 and gives 219.
std::array<int, 8> alphaPalette(int a0, int a1) {
  std::array<int, 8> p{a0, a1};
  if (a0 > a1) {
    for (int i = 2; i < 8; ++i) p[i] = lerp(a0, a1, (i - 1) * 256 / 7);
  } else {
    for (int i = 2; i < 6; ++i) p[i] = lerp(a0, a1, (i - 1) * 256 / 5);
    p[6] = 0;
    p[7] = 255;
  }
  return p;
}

// Reads four bytes and then two, because an 8-byte load from here would run past the alpha part of
// the block.
uint64_t load48(const std::byte* p) { return load32(p) | uint64_t{load16(p + 4)} << 32; }

// Replaces only the top byte of each texel, so decodeColour must have filled the texels first.
void decodeAlpha(Format format, const std::byte* block, uint32_t texels[16]) {
  if (format == gfx::D3DFMT_DXT2 || format == gfx::D3DFMT_DXT3) {
    uint64_t bits = load32(block) | uint64_t{load32(block + 4)} << 32;
    for (int i = 0; i < 16; ++i) {
      uint32_t a = (bits >> (4 * i)) & 15;
      // Multiplying by 17 repeats the four bits: 15 gives 255 and 8 gives 136.
      texels[i] = (texels[i] & 0xFFFFFFu) | (a * 17) << 24;
    }
    return;
  }
  std::array<int, 8> p = alphaPalette(std::to_integer<int>(block[0]), std::to_integer<int>(block[1]));
  uint64_t bits = load48(block + 2);
  for (int i = 0; i < 16; ++i) {
    texels[i] = (texels[i] & 0xFFFFFFu) | static_cast<uint32_t>(p[(bits >> (3 * i)) & 7]) << 24;
  }
}

int distance(const Colour& a, const Colour& b) {
  int d = 0;
  for (int i = 0; i < 3; ++i) d += (a.c[i] - b.c[i]) * (a.c[i] - b.c[i]);
  return d;
}

Colour colourOf(uint32_t texel) {
  return {{static_cast<int>((texel >> 16) & 255), static_cast<int>((texel >> 8) & 255),
           static_cast<int>(texel & 255)}};
}

// The colours' extremes along the principal axis of their covariance.
void rangeFit(const Colour* colours, int count, Colour& high, Colour& low) {
  double mean[3] = {};
  for (int i = 0; i < count; ++i)
    for (int k = 0; k < 3; ++k) mean[k] += colours[i].c[k];
  // count must be at least 1; encodeColour calls this only when it has an opaque texel.
  for (double& m : mean) m /= count;
  double cov[3][3] = {};
  for (int i = 0; i < count; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) cov[j][k] += (colours[i].c[j] - mean[j]) * (colours[i].c[k] - mean[k]);
  double axis[3] = {1, 1, 1};
  // Repeated multiplication by the covariance turns the axis towards the direction of greatest
  // spread. Scaling by the largest component keeps the numbers bounded.
  for (int iteration = 0; iteration < 8; ++iteration) {
    double next[3] = {};
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) next[j] += cov[j][k] * axis[k];
    double length = std::max({std::abs(next[0]), std::abs(next[1]), std::abs(next[2])});
    // Equal colours give a zero covariance, and dividing by this length would spoil the axis.
    if (length == 0) break;
    for (int j = 0; j < 3; ++j) axis[j] = next[j] / length;
  }
  // The results are colours taken from the block, not points on the axis. When projections tie,
  // the first colour stays.
  double lowest = 1e30, highest = -1e30;
  for (int i = 0; i < count; ++i) {
    double t = 0;
    for (int k = 0; k < 3; ++k) t += (colours[i].c[k] - mean[k]) * axis[k];
    if (t < lowest) lowest = t, low = colours[i];
    if (t > highest) highest = t, high = colours[i];
  }
}

// The ends in the order they will be written, the packed indices, and the summed squared distance
// over the texels that are not transparent.
struct ColourBlock {
  uint32_t c0, c1, indices;
  long error;
};

// Indices of the nearest colours; transparent texels take index 3 of a 3-colour block.
ColourBlock fitIndices(uint32_t c0, uint32_t c1, bool three, const uint32_t texels[16],
                       const bool transparent[16]) {
  std::array<Colour, 4> colours = palette(c0, c1, three);
  // In a 3-colour block index 3 decodes as transparent, so opaque texels may not choose it even
  // when black is nearest.
  int choices = three ? 3 : 4;
  ColourBlock block{c0, c1, 0, 0};
  for (int i = 0; i < 16; ++i) {
    uint32_t best = 3;
    if (!transparent[i]) {
      Colour c = colourOf(texels[i]);
      // Above the largest possible distance, 3 * 255 * 255 = 195075, so the first choice is taken
      // at once.
      int bestDistance = 1 << 30;
      for (int k = 0; k < choices; ++k) {
        int d = distance(c, colours[k]);
        if (d < bestDistance) bestDistance = d, best = static_cast<uint32_t>(k);
      }
      block.error += bestDistance;
    }
    block.indices |= best << (2 * i);
  }
  return block;
}

void encodeColour(const uint32_t texels[16], bool dxt1, std::byte* out) {
  bool transparent[16] = {};
  Colour opaque[16];
  int count = 0;
  bool punchThrough = false;
  for (int i = 0; i < 16; ++i) {
    // Only DXT1 keeps alpha in the colour block, as one bit: below 128 is transparent. For the
    // others the texels count as opaque here and encodeAlpha stores their alpha.
    transparent[i] = dxt1 && (texels[i] >> 24) < 128;
    punchThrough = punchThrough || transparent[i];
    if (!transparent[i]) opaque[count++] = colourOf(texels[i]);
  }
  // Used as it stands when no texel is opaque: equal ends select the 3-colour mode and each index
  // is 3, so the block decodes as fully transparent.
  ColourBlock block{0, 0, 0xFFFFFFFFu, 0};
  if (count > 0) {
    Colour high = opaque[0], low = opaque[0];
    rangeFit(opaque, count, high, low);
    uint32_t a = pack565(high), b = pack565(low);
    // Sorted again because the order along the axis need not be the order of the packed values,
    // which is what selects the mode.
    uint32_t big = std::max(a, b), small = std::min(a, b);
    // DXT1 reads c0 > c1 as a 4-colour block, c0 <= c1 as a 3-colour one; the others
    // always have four colours.
    block = fitIndices(big, small, false, texels, transparent);
    if (dxt1 && (punchThrough || big == small)) block.error = 1L << 40;
    if (dxt1) {
      // Ends in rising order make the decoder read three colours. On equal error the 4-colour
      // block is kept.
      ColourBlock three = fitIndices(small, big, true, texels, transparent);
      if (three.error < block.error) block = three;
    }
  }
  store16(out, block.c0);
  store16(out + 2, block.c1);
  store32(out + 4, block.indices);
}

void encodeAlpha(Format format, const uint32_t texels[16], std::byte* out) {
  if (format == gfx::D3DFMT_DXT2 || format == gfx::D3DFMT_DXT3) {
    uint64_t bits = 0;
    // Rounds to the nearest of 16 steps: 128 gives (1920 + 127) / 255 = 8, which decodes as 136.
    for (int i = 0; i < 16; ++i) bits |= uint64_t{((texels[i] >> 24) * 15 + 127) / 255} << (4 * i);
    store32(out, static_cast<uint32_t>(bits));
    store32(out + 4, static_cast<uint32_t>(bits >> 32));
    return;
  }
  int high = 0, low = 255;
  for (int i = 0; i < 16; ++i) {
    int a = static_cast<int>(texels[i] >> 24);
    high = std::max(high, a);
    low = std::min(low, a);
  }
  // With the larger value first, differing alphas get the eight-value mode. If they are all equal
  // the other mode applies, but entry 0 matches exactly and is chosen.
  std::array<int, 8> p = alphaPalette(high, low);
  uint64_t bits = 0;
  for (int i = 0; i < 16; ++i) {
    int a = static_cast<int>(texels[i] >> 24);
    uint64_t best = 0;
    for (int k = 1; k < 8; ++k) {
      if (std::abs(p[k] - a) < std::abs(p[best] - a)) best = static_cast<uint64_t>(k);
    }
    bits |= best << (3 * i);
  }
  out[0] = static_cast<std::byte>(high);
  out[1] = static_cast<std::byte>(low);
  // The 48 index bits go out as four bytes and two, matching load48.
  store32(out + 2, static_cast<uint32_t>(bits));
  store16(out + 6, static_cast<uint32_t>(bits >> 32));
}

uint32_t blockBytes(Format format) { return format == gfx::D3DFMT_DXT1 ? 8 : 16; }

}  // namespace

bool isDxt(Format format) {
  return format == gfx::D3DFMT_DXT1 || format == gfx::D3DFMT_DXT2 || format == gfx::D3DFMT_DXT3 ||
         format == gfx::D3DFMT_DXT4 || format == gfx::D3DFMT_DXT5;
}

void decodeDxtBlock(Format format, const std::byte* block, uint32_t texels[16]) {
  bool dxt1 = format == gfx::D3DFMT_DXT1;
  // Colour comes first because it writes whole texels and would overwrite the alpha.
  decodeColour(dxt1 ? block : block + 8, dxt1, texels);
  if (!dxt1) decodeAlpha(format, block, texels);
}

void encodeDxtBlock(Format format, const uint32_t texels[16], std::byte* block) {
  bool dxt1 = format == gfx::D3DFMT_DXT1;
  encodeColour(texels, dxt1, dxt1 ? block : block + 8);
  if (!dxt1) encodeAlpha(format, texels, block);
}

void decodeDxt(Format format, const std::byte* blocks, uint32_t width, uint32_t height,
               std::byte* texels, uint64_t pitch) {
  uint32_t decoded[16];
  for (uint32_t by = 0; by < height; by += 4) {
    // Blocks lie back to back with no padding between block rows, so the pointer simply moves on
    // by one block.
    for (uint32_t bx = 0; bx < width; bx += 4, blocks += blockBytes(format)) {
      decodeDxtBlock(format, blocks, decoded);
      // Blocks at the right and bottom edges are clipped: at width 6 the second block writes
      // columns 4 and 5 and drops its other two.
      for (uint32_t y = by; y < std::min(height, by + 4); ++y) {
        for (uint32_t x = bx; x < std::min(width, bx + 4); ++x) {
          store32(texels + y * pitch + uint64_t{x} * 4, decoded[(y - by) * 4 + (x - bx)]);
        }
      }
    }
  }
}

void encodeDxt(Format format, const std::byte* texels, uint64_t pitch, uint32_t width,
               uint32_t height, std::byte* blocks) {
  uint32_t source[16];
  for (uint32_t by = 0; by < height; by += 4) {
    for (uint32_t bx = 0; bx < width; bx += 4, blocks += blockBytes(format)) {
      for (uint32_t i = 0; i < 16; ++i) {
        // Past the edge the last column or row is repeated, so a block at width 6 reads columns 4,
        // 5, 5, 5. This stays inside the source and brings no foreign colours into the fit. The
        // width and height are at least 1 here, since the loops do not run for 0.
        uint32_t x = std::min(width - 1, bx + i % 4), y = std::min(height - 1, by + i / 4);
        source[i] = load32(texels + y * pitch + uint64_t{x} * 4);
      }
      encodeDxtBlock(format, source, blocks);
    }
  }
}

}  // namespace host::gfxu
