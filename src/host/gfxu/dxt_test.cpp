/*
 * Tests of the DXT decoder and encoder on the CPU alone. The first two tests decode hand-written
 * blocks and compare exact texels, so they pin the bit layout that the round trips then rely on.
 * The others encode pixels, decode the result and bound the loss, since block compression does not
 * give colours back exactly. testImage makes the large picture and rmse measures the difference,
 * over either the colour bytes or the alpha bytes.
 */
#include "host/gfxu/dxt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace host::gfxu {
namespace {

// Takes uint32_t values so that literals such as 0xFF need no cast; each is cut to its low byte.
std::vector<std::byte> block(std::initializer_list<uint32_t> bytes) {
  std::vector<std::byte> out;
  for (uint32_t b : bytes) out.push_back(static_cast<std::byte>(b));
  return out;
}

// Endpoints are little-endian 5:6:5 words, so 0x00, 0xF8 is 0xF800, pure red. The index byte 0xE4
// is 11 10 01 00 in binary and is read from the low bits up, which gives the top row the indices
// 0, 1, 2, 3.
TEST(DxtTest, HandMadeDxt1BlocksGiveTheirTexels) {
  struct Case {
    const char* what;
    std::vector<std::byte> bytes;
    uint32_t first4[4];  // texels of the top row
  };
  const Case cases[] = {
      // c0 white > c1 black: indices 0 1 2 3 give white, black, 2/3 and 1/3 white.
      {"4-colour", block({0xFF, 0xFF, 0x00, 0x00, 0xE4, 0, 0, 0}),
       {0xFFFFFFFF, 0xFF000000, 0xFFAAAAAA, 0xFF555555}},
      // c0 black <= c1 red: index 2 is the mean rounded up, index 3 transparent black.
      {"3-colour", block({0x00, 0x00, 0x00, 0xF8, 0xE4, 0, 0, 0}),
       {0xFF000000, 0xFFFF0000, 0xFF800000, 0x00000000}},
      {"equal ends", block({0x1F, 0x00, 0x1F, 0x00, 0xE4, 0, 0, 0}),
       {0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0x00000000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t texels[16];
    decodeDxtBlock(gfx::D3DFMT_DXT1, c.bytes.data(), texels);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(texels[i], c.first4[i]) << i;
    // The other three index bytes are zero, so these rows repeat the first endpoint.
    for (int i = 4; i < 16; ++i) EXPECT_EQ(texels[i], c.first4[0]) << i;
  }
}

TEST(DxtTest, AlphaBlocksGiveTheirValues) {
  uint32_t texels[16];
  // DXT3: explicit 4-bit alpha 0, 15, 8 ... ; colour white.
  std::vector<std::byte> dxt3 = block({0xF0, 0x08, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0});
  // Alpha nibbles are read low half first: 0xF0 gives 0 then 15, and 0x08 gives 8, which widens to
  // 8 * 17 = 136 = 0x88.
  decodeDxtBlock(gfx::D3DFMT_DXT3, dxt3.data(), texels);
  EXPECT_EQ(texels[0], 0x00FFFFFFu);
  EXPECT_EQ(texels[1], 0xFFFFFFFFu);
  EXPECT_EQ(texels[2], 0x88FFFFFFu);
  // DXT5: a0 = 255 > a1 = 0, indices 0, 1, 2 (a0 less 36/256 of the range); then 6-value form 0 and 255.
  std::vector<std::byte> dxt5 = block({255, 0, 0x88, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0});
  // Indices are 3 bits wide, lowest bits first: 0x88 holds 000, then 001, and its top bits 10 join
  // a zero of the next byte to make 010. Index 2 is 6/7 of 255, 218.6, rounded to 219.
  decodeDxtBlock(gfx::D3DFMT_DXT5, dxt5.data(), texels);
  EXPECT_EQ(texels[0] >> 24, 255u);
  EXPECT_EQ(texels[1] >> 24, 0u);
  EXPECT_EQ(texels[2] >> 24, 219u);
  // Here a0 = 0 is not above a1 = 100, which selects the form with fixed 0 and 255. 0xFE holds 110
  // and then 111, the indices 6 and 7.
  std::vector<std::byte> six = block({0, 100, 0xFE, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0});
  decodeDxtBlock(gfx::D3DFMT_DXT5, six.data(), texels);
  EXPECT_EQ(texels[0] >> 24, 0u);    // index 6
  EXPECT_EQ(texels[1] >> 24, 255u);  // index 7
}

// Gradients on the left, a hard edge through the middle, noise on the right.
std::vector<std::byte> testImage(uint32_t edge) {
  // The edge may be at most 256: beyond that x * 2, y and the alpha sum outgrow 8 bits and would
  // spill into the neighbouring channel of the texel word.
  std::vector<std::byte> out(uint64_t{edge} * edge * 4);
  // A fixed seed keeps the noise, and so the measured error, the same on each run.
  std::mt19937 random(7);
  for (uint32_t y = 0; y < edge; ++y) {
    for (uint32_t x = 0; x < edge; ++x) {
      uint32_t r, g, b;
      if (x < edge / 2) {
        r = x * 2, g = y, b = 255 - y;
      } else if (y < edge / 2) {
        r = x < edge * 3 / 4 ? 230 : 20, g = 40, b = x < edge * 3 / 4 ? 20 : 210;
      } else {
        r = 128 + random() % 16, g = 90 + random() % 16, b = 60 + random() % 16;
      }
      uint32_t a = (x + y) / 2;
      uint32_t texel = a << 24 | r << 16 | g << 8 | b;
      for (int i = 0; i < 4; ++i) out[(uint64_t{y} * edge + x) * 4 + i] = static_cast<std::byte>(texel >> (8 * i));
    }
  }
  return out;
}

// Bytes 3, 7, 11 and so on are alpha, the rest colour; b must be at least as long as a.
double rmse(const std::vector<std::byte>& a, const std::vector<std::byte>& b, bool alpha) {
  double sum = 0;
  size_t count = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if ((i % 4 == 3) != alpha) continue;
    double d = std::to_integer<int>(a[i]) - std::to_integer<int>(b[i]);
    sum += d * d;
    ++count;
  }
  return std::sqrt(sum / count);
}

TEST(DxtTest, EncodeDecodeStaysWithinTheErrorBound) {
  const uint32_t edge = 256;
  std::vector<std::byte> image = testImage(edge);
  for (gfx::Format format : {gfx::D3DFMT_DXT1, gfx::D3DFMT_DXT3, gfx::D3DFMT_DXT5}) {
    SCOPED_TRACE(gfx::makeFourCC('D', 'X', 'T', '1') == format ? "DXT1" : "DXT3/5");
    std::vector<std::byte> opaque = image;
    if (format == gfx::D3DFMT_DXT1) {
      // DXT1 turns texels with alpha below 128 into transparent black, which would count as a
      // large colour error, so the gradient alpha is replaced by 255.
      for (size_t i = 3; i < opaque.size(); i += 4) opaque[i] = std::byte{255};
    }
    // One byte a texel is exactly what DXT3 and DXT5 need, 16 bytes for 16 texels; DXT1 fills half
    // of it.
    std::vector<std::byte> blocks(uint64_t{edge} * edge);
    encodeDxt(format, opaque.data(), edge * 4, edge, edge, blocks.data());
    std::vector<std::byte> back(opaque.size());
    decodeDxt(format, blocks.data(), edge, edge, back.data(), edge * 4);
    EXPECT_LT(rmse(opaque, back, false), 6.0);
    if (format == gfx::D3DFMT_DXT5) {
      EXPECT_LT(rmse(opaque, back, true), 2.0);
    }
  }
}

TEST(DxtTest, Dxt1PunchThroughKeepsTransparentTexels) {
  uint32_t texels[16];
  // Every third texel is transparent, the others opaque with red from 15 to 210. The colours are
  // lossy, so the test compares alpha alone.
  for (int i = 0; i < 16; ++i) texels[i] = i % 3 == 0 ? 0x00000000u : 0xFF000000u | (i * 15) << 16;
  std::byte encoded[8];
  encodeDxtBlock(gfx::D3DFMT_DXT1, texels, encoded);
  uint32_t back[16];
  decodeDxtBlock(gfx::D3DFMT_DXT1, encoded, back);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(back[i] >> 24, i % 3 == 0 ? 0u : 255u) << i;
  }
}

TEST(DxtTest, PartialBlocksAtTheEdgesRoundTrip) {
  std::vector<std::byte> image(6 * 5 * 4);
  for (size_t i = 0; i < image.size(); ++i) image[i] = i % 4 == 3 ? std::byte{255} : std::byte{0x40};
  // 6 x 5 texels need 2 x 2 blocks of 8 bytes. The right blocks have two real columns and the
  // bottom ones a single real row; the decoder must write no more than those.
  std::vector<std::byte> blocks(2 * 2 * 8);
  encodeDxt(gfx::D3DFMT_DXT1, image.data(), 24, 6, 5, blocks.data());
  std::vector<std::byte> back(image.size());
  decodeDxt(gfx::D3DFMT_DXT1, blocks.data(), 6, 5, back.data(), 24);
  EXPECT_LT(rmse(image, back, false), 3.0);
}

}  // namespace
}  // namespace host::gfxu
