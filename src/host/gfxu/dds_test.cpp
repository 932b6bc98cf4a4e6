/*
 * Checks the DDS writer and reader against each other, then the reader against damaged files.
 * Images with a byte pattern are encoded, decoded and compared field by field and byte by byte.
 * For the damage tests a valid file is cut short or has a 32-bit header field overwritten, and
 * decoding must give nothing. The patch offsets count from the start of the file with the magic
 * included, so they depend on the header layout.
 */
#include <gtest/gtest.h>

#include "host/gfxu/decoders.h"
#include "host/gfxu/test_writers.h"
#include "testsupport/test_support.h"

namespace host::gfxu {
namespace {

using test::Bytes;
using test::patch32;

const ImageLimits kDdsLimits{512, 512};

// The format, size, level and face counts have to be in place before allocate, which sizes bits
// from them.
Image filled(gfx::Format format, uint32_t width, uint32_t height, uint32_t levels, uint32_t faces) {
  Image image;
  image.info = gfx::findFormat(format);
  image.width = width;
  image.height = height;
  image.levels = levels;
  image.faces = faces;
  image.allocate();
  // The i / 251 term breaks the 256-byte period of i * 37: byte 0 is 0 but byte 256 is 1, so data
  // displaced by 256 bytes does not compare equal.
  for (size_t i = 0; i < image.bits.size(); ++i) image.bits[i] = static_cast<std::byte>(i * 37 + i / 251);
  return image;
}

TEST(DdsTest, LevelSizesKeepPartialBlocksAndTheEndOfTheChain) {
  const gfx::FormatInfo& dxt1 = *gfx::findFormat(gfx::D3DFMT_DXT1);
  const gfx::FormatInfo& argb = *gfx::findFormat(gfx::D3DFMT_A8R8G8B8);
  EXPECT_EQ(mipLevelBytes(dxt1, 6, 6, 0), 2u * 2 * 8);  // 6 texels need 2 blocks
  EXPECT_EQ(mipLevelBytes(dxt1, 256, 64, 7), 1u * 8);   // 2 x 1
  EXPECT_EQ(mipLevelBytes(dxt1, 256, 64, 8), 1u * 8);   // 1 x 1
  // Level 7 halves 256 to 2, while 64 has already reached 1 and stays there.
  EXPECT_EQ(mipLevelBytes(argb, 256, 64, 7), 2u * 1 * 4);
  EXPECT_EQ(mipLevelBytes(argb, 256, 64, 8), 1u * 4);
  EXPECT_EQ(fullMipChain(256, 64), 9u);
}

TEST(DdsTest, EveryFormatRoundTripsWithMipsAndCubes) {
  for (gfx::Format format :
       {gfx::D3DFMT_A8R8G8B8, gfx::D3DFMT_X8R8G8B8, gfx::D3DFMT_R8G8B8, gfx::D3DFMT_R5G6B5,
        gfx::D3DFMT_X1R5G5B5, gfx::D3DFMT_A1R5G5B5, gfx::D3DFMT_A4R4G4B4, gfx::D3DFMT_X4R4G4B4,
        gfx::D3DFMT_V8U8, gfx::D3DFMT_DXT1, gfx::D3DFMT_DXT2, gfx::D3DFMT_DXT3, gfx::D3DFMT_DXT4,
        gfx::D3DFMT_DXT5, gfx::D3DFMT_R16F, gfx::D3DFMT_G16R16F, gfx::D3DFMT_A16B16G16R16F,
        gfx::D3DFMT_R32F, gfx::D3DFMT_A32B32G32R32F, gfx::D3DFMT_YUY2, gfx::D3DFMT_UYVY,
        gfx::D3DFMT_D16, gfx::D3DFMT_D24S8, gfx::D3DFMT_D32, gfx::D3DFMT_P8, gfx::D3DFMT_A8P8}) {
    // 6 x 3 leaves partial blocks, 16 x 4 runs its full chain of 5 levels down to 1 x 1, and 8 x 8
    // with 6 faces is a cube map with 4 levels per face.
    for (auto [width, height, levels, faces] :
         {std::tuple{6u, 3u, 1u, 1u}, std::tuple{16u, 4u, 5u, 1u}, std::tuple{8u, 8u, 4u, 6u}}) {
      SCOPED_TRACE(std::string(gfx::formatName(format)) + " " + std::to_string(width) + "x" +
                   std::to_string(height) + " levels " + std::to_string(levels) + " faces " +
                   std::to_string(faces));
      Image image = filled(format, width, height, levels, faces);
      std::optional<Image> back = decodeDds(encodeDds(image), kDdsLimits);
      ASSERT_TRUE(back);
      // This compares pointers, so it relies on findFormat giving the same entry for a format each
      // time.
      EXPECT_EQ(back->info, image.info);
      EXPECT_EQ(back->width, width);
      EXPECT_EQ(back->height, height);
      EXPECT_EQ(back->levels, levels);
      EXPECT_EQ(back->faces, faces);
      EXPECT_TRUE(back->bits == image.bits);
    }
  }
}

TEST(DdsTest, VolumesRoundTripWithTheirSlicesAndAreChecked) {
  // 8 x 4 x 4: levels of 4, 2, 1, 1 slices; the chain follows the largest edge.
  Image image;
  image.info = gfx::findFormat(gfx::D3DFMT_DXT1);
  image.width = 8;
  image.height = 4;
  image.depth = 4;
  image.levels = 4;
  image.allocate();
  // In blocks: 8 x 4 is 2 blocks in each of 4 slices, 4 x 2 is 1 block in each of 2 slices, then 1
  // and 1. That makes 12 blocks, or 96 bytes.
  EXPECT_EQ(image.bits.size(), (4u * 2 + 2 * 1 + 1 + 1) * 8);
  for (size_t i = 0; i < image.bits.size(); ++i) image.bits[i] = static_cast<std::byte>(i * 13);
  Bytes file = encodeDds(image);
  std::optional<Image> back = decodeDds(file, kDdsLimits);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->depth, 4u);
  EXPECT_EQ(back->levels, 4u);
  EXPECT_TRUE(back->bits == image.bits);

  struct Damage {
    const char* what;
    size_t at;
    uint32_t value;
  };
  // Five slices still allow 4 levels but need 10 + 2 + 1 + 1 = 14 blocks where the file has 12.
  // Offset 24 is the depth, 28 the mip count and 112 the second caps field.
  const Damage damages[] = {{"slices past the file", 24, 5},
                            {"depth past the limit", 24, kDdsLimits.maxDepth + 1},
                            {"a volume and a cube", 112, 0x200000 | 0x200 | 0xFC00},
                            {"mip count past the chain", 28, 5}};
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    Bytes damaged = file;
    patch32(damaged, d.at, d.value);
    crvn::test::MessageCapture capture;
    EXPECT_FALSE(decodeDds(damaged, kDdsLimits));
    EXPECT_FALSE(capture.messages.empty());
  }
}

TEST(DdsTest, DamagedFilesAreRefused) {
  Bytes good = encodeDds(filled(gfx::D3DFMT_A8R8G8B8, 8, 4, 3, 1));
  // The lengths run from an empty file up to one byte short, through the 128 header bytes and the
  // 168 bytes of levels.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    crvn::test::MessageCapture capture;
    EXPECT_FALSE(decodeDds(std::span(good).first(cut), kDdsLimits)) << "cut at " << cut;
  }
  struct Damage {
    const char* what;
    size_t at;
    uint32_t value;
  };
  // The true pitch is 8 x 4 = 32. Four levels are a legal chain for 8 x 4, but the file stores
  // three, so that case fails on size and 40 fails on the chain. The volume case finds depth 0
  // because encodeDds writes 0 for a flat image.
  const Damage damages[] = {
      {"header size", 4, 100},       {"height 65536", 12, 65536},
      {"width 65536", 16, 65536},    {"pitch", 20, 28},
      {"mip count past the file", 28, 4}, {"mip count past the chain", 28, 40},
      {"pixel format size", 76, 16}, {"unknown four-character code", 80, 0x4},
      {"partial cube", 112, 0x200 | 0x400},
      {"volume without depth", 112, 0x200000},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    Bytes file = good;
    patch32(file, d.at, d.value);
    // Setting the code flag alone would leave the code at 0, so this case also patches in a code
    // that kByCode does not list.
    if (d.at == 80) patch32(file, 84, gfx::makeFourCC('A', 'T', 'I', '1'));
    crvn::test::MessageCapture capture;
    EXPECT_FALSE(decodeDds(file, kDdsLimits));
    EXPECT_FALSE(capture.messages.empty());
  }
}

}  // namespace
}  // namespace host::gfxu
