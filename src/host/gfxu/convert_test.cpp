/*
 * Checks the pixel conversions against values worked out by hand, on pictures one row high.
 * bytesOf spells out texels as little-endian words, convert runs convertTexels, and throughFloat
 * runs toFloat followed by fromFloat. Both helpers also expect the calls to succeed, so refusals
 * are tested by calling the functions directly.
 */
#include "host/gfxu/convert.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "host/gfx/pixels.h"

namespace host::gfxu {
namespace {

// Keeps the low size bytes of each word, lowest first: 0x223344 with size 3 gives 44 33 22.
std::vector<std::byte> bytesOf(std::initializer_list<uint32_t> words, uint32_t size) {
  std::vector<std::byte> out;
  for (uint32_t w : words) {
    for (uint32_t i = 0; i < size; ++i) out.push_back(static_cast<std::byte>(w >> (8 * i)));
  }
  return out;
}

std::vector<std::byte> convert(gfx::Format from, const std::vector<std::byte>& source, gfx::Format to,
                               uint32_t width) {
  const gfx::FormatInfo& in = *gfx::findFormat(from);
  const gfx::FormatInfo& out = *gfx::findFormat(to);
  std::vector<std::byte> target(uint64_t{width} * out.bytes);
  // The buffer sizes can stand in for the pitches because a single row is converted.
  EXPECT_TRUE(convertTexels(in, source.data(), source.size(), out, target.data(), target.size(),
                            width, 1));
  return target;
}

TEST(ConvertTest, UnsignedFormatsReplicateAndTruncate) {
  struct Case {
    gfx::Format from;
    std::vector<std::byte> source;
    gfx::Format to;
    std::vector<std::byte> expected;
  };
  // Narrowing drops low bits: 0x80FF7F08 to R5G6B5 gives red 0xFF >> 3 = 0x1F, green 0x7F >> 2 =
  // 0x1F and blue 0x08 >> 3 = 1, together 0xFBE1. Rounding would give other values.
  const Case cases[] = {
      // 5-6-5 white, pure red 0x10 and blue 1 widen by repeating their top bits.
      {gfx::D3DFMT_R5G6B5, bytesOf({0xFFFF, 0x8000, 0x0001}, 2), gfx::D3DFMT_A8R8G8B8,
       bytesOf({0xFFFFFFFF, 0xFF840000, 0xFF000008}, 4)},
      {gfx::D3DFMT_A8R8G8B8, bytesOf({0x80FF7F08, 0x00070303}, 4), gfx::D3DFMT_R5G6B5,
       bytesOf({0xFBE1, 0x0000}, 2)},
      {gfx::D3DFMT_A8R8G8B8, bytesOf({0x80FF7F08}, 4), gfx::D3DFMT_A1R5G5B5, bytesOf({0xFDE1}, 2)},
      {gfx::D3DFMT_X1R5G5B5, bytesOf({0x7C00}, 2), gfx::D3DFMT_A4R4G4B4, bytesOf({0xFF00}, 2)},
      {gfx::D3DFMT_A4R4G4B4, bytesOf({0x1234}, 2), gfx::D3DFMT_A8R8G8B8, bytesOf({0x11223344}, 4)},
      {gfx::D3DFMT_A8R8G8B8, bytesOf({0x11223344}, 4), gfx::D3DFMT_R8G8B8, bytesOf({0x223344}, 3)},
      {gfx::D3DFMT_R8G8B8, bytesOf({0x223344}, 3), gfx::D3DFMT_A8R8G8B8, bytesOf({0xFF223344}, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(gfx::formatName(c.from)) + " to " + gfx::formatName(c.to));
    // The width comes from the expected bytes, so a case needs no count of its own: 4 bytes of
    // R5G6B5 are 2 texels.
    EXPECT_EQ(convert(c.from, c.source, c.to, static_cast<uint32_t>(c.expected.size() /
                                                                     gfx::findFormat(c.to)->bytes)),
              c.expected);
  }
}

std::vector<float> floats(const std::vector<std::byte>& bytes) {
  std::vector<float> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

TEST(ConvertTest, FloatAndSignedFormatsGoThroughFloat) {
  // Exact comparison works here: blue is 0x33 / 0xFF = 51 / 255, which is divided in double and
  // narrowed to the float nearest 0.2.
  EXPECT_EQ(floats(convert(gfx::D3DFMT_A8R8G8B8, bytesOf({0xFF00FF33}, 4), gfx::D3DFMT_A32B32G32R32F, 1)),
            (std::vector<float>{0.0f, 1.0f, 0.2f, 1.0f}));
  // V8U8: U is red, V green; -128 clamps to -1; absent blue and alpha read as 1.
  EXPECT_EQ(floats(convert(gfx::D3DFMT_V8U8, bytesOf({0x807F}, 2), gfx::D3DFMT_A32B32G32R32F, 1)),
            (std::vector<float>{1.0f, -1.0f, 1.0f, 1.0f}));
  // Red, green, blue and alpha in that order, chosen to cover a negative value, one above 1 and
  // two that need rounding in 8 bits.
  std::vector<std::byte> wide = bytesOf({std::bit_cast<uint32_t>(-0.5f), std::bit_cast<uint32_t>(2.0f),
                                         std::bit_cast<uint32_t>(0.5f), std::bit_cast<uint32_t>(0.25f)},
                                        4);
  // Red clamps to 0 and green to 0xFF; blue is 127.5, rounded to 0x80, and alpha 63.75, rounded to
  // 0x40.
  EXPECT_EQ(convert(gfx::D3DFMT_A32B32G32R32F, wide, gfx::D3DFMT_A8R8G8B8, 1),
            bytesOf({0x4000FF80}, 4));
  // Red -0.5 * 127 = -63.5 rounds to -64, which is 0xC0; green clamps to 127, which is 0x7F.
  EXPECT_EQ(convert(gfx::D3DFMT_A32B32G32R32F, wide, gfx::D3DFMT_V8U8, 1), bytesOf({0x7FC0}, 2));
  std::vector<std::byte> half = convert(gfx::D3DFMT_A32B32G32R32F, wide, gfx::D3DFMT_A16B16G16R16F, 1);
  // The four values are exact in half precision, so the way there and back must restore each bit.
  EXPECT_EQ(convert(gfx::D3DFMT_A16B16G16R16F, half, gfx::D3DFMT_A32B32G32R32F, 1), wide);
  // R16F reads just the first two bytes of the texel, its red; the channels it lacks become 1.
  EXPECT_EQ(floats(convert(gfx::D3DFMT_R16F, half, gfx::D3DFMT_A32B32G32R32F, 1)),
            (std::vector<float>{-0.5f, 1.0f, 1.0f, 1.0f}));
}

TEST(ConvertTest, NonTexelFormatsAreRefused) {
  std::byte texel[16] = {};
  const gfx::FormatInfo& argb = *gfx::findFormat(gfx::D3DFMT_A8R8G8B8);
  // One format each of the block, depth and YUV layouts, refused both as source and as target.
  for (gfx::Format f : {gfx::D3DFMT_DXT1, gfx::D3DFMT_D16, gfx::D3DFMT_YUY2}) {
    EXPECT_FALSE(convertTexels(*gfx::findFormat(f), texel, 16, argb, texel, 16, 1, 1));
    EXPECT_FALSE(convertTexels(argb, texel, 16, *gfx::findFormat(f), texel, 16, 1, 1));
  }
}

// One row through toFloat and, when `to` is given, back out through fromFloat.
std::vector<std::byte> throughFloat(gfx::Format from, const std::vector<std::byte>& source, uint32_t width,
                                    gfx::Format to, const PaletteEntry* palette = nullptr) {
  FloatImage image;
  EXPECT_TRUE(toFloat(*gfx::findFormat(from), source.data(), source.size(), width, 1, image, palette));
  const gfx::FormatInfo& out = *gfx::findFormat(to);
  std::vector<std::byte> target(gfx::rowPitch(out, width));
  EXPECT_TRUE(fromFloat(image, out, target.data(), target.size()));
  return target;
}

TEST(ConvertTest, YuvDepthAndPaletteFormatsConvert) {
  // YUY2 decodes as YUV surfaces do (16.16); grey pairs encode back exactly.
  // Pairs Y0 U Y1 V: all 128; then 16 and 235 with U = V = 128.
  std::vector<std::byte> yuy2 = bytesOf({0x80808080, 0x80EB8010}, 4);
  std::vector<std::byte> argb = throughFloat(gfx::D3DFMT_YUY2, yuy2, 4, gfx::D3DFMT_A8R8G8B8);
  EXPECT_EQ(argb, bytesOf({0xFF808080, 0xFF808080, 0xFF101010, 0xFFEBEBEB}, 4));
  // The grey texels go out in the other byte order, so a mix-up of luma and chroma would show in
  // the second pair.
  EXPECT_EQ(throughFloat(gfx::D3DFMT_A8R8G8B8, argb, 4, gfx::D3DFMT_UYVY),
            bytesOf({0x80808080, 0xEB801080}, 4));
  uint8_t bgr[8];
  gfx::yuvToBgr(76, 84, 200, 255, bgr);
  // Grey has equal U and V and cannot reveal a swap of the two, so this pair has distinct bytes:
  // 0xFFC8544C is 76, 84, 200, 255 in memory.
  std::vector<std::byte> colour =
      throughFloat(gfx::D3DFMT_YUY2, bytesOf({0xFFC8544C}, 4), 2, gfx::D3DFMT_X8R8G8B8);
  // Bytes 3 and 7 are left out, since X8R8G8B8 has no alpha to compare.
  for (int i : {0, 1, 2, 4, 5, 6}) EXPECT_EQ(std::to_integer<uint8_t>(colour[i]), bgr[i]) << i;
  FloatImage odd;
  EXPECT_FALSE(toFloat(*gfx::findFormat(gfx::D3DFMT_YUY2), yuy2.data(), 8, 3, 1, odd)) << "half a pair";

  // Depth reads as grey (stencil dropped) and is written from red with stencil 0.
  EXPECT_EQ(throughFloat(gfx::D3DFMT_D24S8, bytesOf({0xFFFFFF17, 0x80000042}, 4), 2,
                         gfx::D3DFMT_A8R8G8B8),
            bytesOf({0xFFFFFFFF, 0xFF808080}, 4));
  // Red 0x80 becomes 128 / 255 * 65535 = 32896, or 0x8080; the second texel's zero alpha plays no
  // part.
  EXPECT_EQ(throughFloat(gfx::D3DFMT_A8R8G8B8, bytesOf({0xFF800000, 0x00FFFFFF}, 4), 2,
                         gfx::D3DFMT_D16),
            bytesOf({0x8080, 0xFFFF}, 2));
  // Both ends of the range survive; values between them may not, as a float holds 24 significant
  // bits.
  EXPECT_EQ(throughFloat(gfx::D3DFMT_D32, bytesOf({0xFFFFFFFF, 0x00000000}, 4), 2, gfx::D3DFMT_D32),
            bytesOf({0xFFFFFFFF, 0x00000000}, 4));
  // 0xFFFE is full depth with the low bit clear, and 0x0001 has just that low bit, which is no
  // part of the depth and is dropped.
  EXPECT_EQ(throughFloat(gfx::D3DFMT_D15S1, bytesOf({0xFFFE, 0x0001}, 2), 2, gfx::D3DFMT_D24X8),
            bytesOf({0xFFFFFF00, 0x00000000}, 4));

  // P8 takes alpha from the entry, A8P8 from its own byte; an index past the
  // palette's colours is impossible (256 entries).
  PaletteEntry palette[256] = {};
  // In the order red, green, blue, flags, so this entry reads as 0x40102030 in A8R8G8B8.
  palette[1] = {0x10, 0x20, 0x30, 0x40};
  palette[255] = {0xFF, 0x00, 0x80, 0xFF};
  EXPECT_EQ(throughFloat(gfx::D3DFMT_P8, bytesOf({1, 255, 0}, 1), 3, gfx::D3DFMT_A8R8G8B8, palette),
            bytesOf({0x40102030, 0xFFFF0080, 0x00000000}, 4));
  // The low byte 0x01 is the index and the high byte 0x77 the alpha, which replaces the entry's
  // 0x40.
  EXPECT_EQ(throughFloat(gfx::D3DFMT_A8P8, bytesOf({0x7701}, 2), 1, gfx::D3DFMT_A8R8G8B8, palette),
            bytesOf({0x77102030}, 4));
  FloatImage image;
  std::byte index[1] = {};
  EXPECT_FALSE(toFloat(*gfx::findFormat(gfx::D3DFMT_P8), index, 1, 1, 1, image)) << "no palette";
  // The same call passes once a palette is given, and it fills the image that the next check tries
  // to write.
  EXPECT_TRUE(toFloat(*gfx::findFormat(gfx::D3DFMT_P8), index, 1, 1, 1, image, palette));
  EXPECT_FALSE(fromFloat(image, *gfx::findFormat(gfx::D3DFMT_P8), index, 1)) << "never written";
  // A palette does not help an index format, whose layout is not the palette one.
  EXPECT_FALSE(toFloat(*gfx::findFormat(gfx::D3DFMT_INDEX16), index, 2, 1, 1, image, palette));
}

}  // namespace
}  // namespace host::gfxu
