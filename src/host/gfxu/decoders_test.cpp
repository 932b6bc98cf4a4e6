/*
 * Tests the image decoders on files built in memory from known pictures. TGA, BMP and PNG files
 * must give back the exact texels, while JPEG, being lossy, is compared within a tolerance. The
 * refusal tests start from a valid file, cut it or patch one of its fields, and expect no image.
 * Most cases go through decodeImage, so choosing the decoder by signature is tested along with the
 * decoding.
 */
#include "host/gfxu/decoders.h"

#include <gtest/gtest.h>

#include <functional>

#include "host/gfxu/test_writers.h"
#include "platform/jpeg.h"
#include "testsupport/test_support.h"

namespace host::gfxu {
namespace {

using test::Bytes;
using test::patch16;
using test::patch32;
using test::Picture;

// The 300-texel wide images below are built to exceed this width; the pictures meant to decode
// stay far under it.
const ImageLimits kLimits{256, 256};

// Pairs a picture with the writer that makes its file and the format the decoder must report.
struct Case {
  const char* name;
  Picture picture;
  std::function<Bytes(const Picture&)> write;
  gfx::Format format;
};

TEST(DecodersTest, FilesDecodeToTheirReference) {
  Picture alpha = test::pattern(7, 5, true);
  Picture opaque = test::pattern(7, 5, false);
  Picture flat = test::pattern(3, 4, false);
  // One odd texel splits the 12 into equal stretches of 5 and 6 in row order, so the run-length
  // cases meet both repeats and a single texel.
  flat.texels.assign(flat.texels.size(), 0xFF102030u);
  flat.texels[5] = 0xFF405060u;
  // The expected format follows the kind of file, not the texel values: flat is fully opaque, yet
  // its run-length TGA files must still report A8R8G8B8.
  const Case cases[] = {
      {"tga bottom", alpha, [](auto& p) { return test::writeTga(p, {}); }, gfx::D3DFMT_A8R8G8B8},
      {"tga top", alpha, [](auto& p) { return test::writeTga(p, {.top = true}); }, gfx::D3DFMT_A8R8G8B8},
      {"tga rle", flat, [](auto& p) { return test::writeTga(p, {.rle = true}); }, gfx::D3DFMT_A8R8G8B8},
      {"tga rle top", alpha, [](auto& p) { return test::writeTga(p, {.rle = true, .top = true}); },
       gfx::D3DFMT_A8R8G8B8},
      {"tga 24", opaque, [](auto& p) { return test::writeTga(p, {.bits = 24}); }, gfx::D3DFMT_X8R8G8B8},
      {"tga palette", alpha, [](auto& p) { return test::writeTga(p, {.palette = true}); },
       gfx::D3DFMT_A8R8G8B8},
      {"tga palette rle", flat, [](auto& p) { return test::writeTga(p, {.rle = true, .palette = true}); },
       gfx::D3DFMT_A8R8G8B8},
      {"bmp bottom-up", opaque, [](auto& p) { return test::writeBmp(p, {}); }, gfx::D3DFMT_X8R8G8B8},
      {"bmp top-down", opaque, [](auto& p) { return test::writeBmp(p, {.topDown = true}); },
       gfx::D3DFMT_X8R8G8B8},
      {"bmp 32", opaque, [](auto& p) { return test::writeBmp(p, {.bits = 32}); }, gfx::D3DFMT_X8R8G8B8},
      {"bmp palette", opaque, [](auto& p) { return test::writeBmp(p, {.palette = true}); },
       gfx::D3DFMT_X8R8G8B8},
      {"png alpha", alpha, [](auto& p) { return test::writePng(p, true); }, gfx::D3DFMT_A8R8G8B8},
      {"png opaque", opaque, [](auto& p) { return test::writePng(p, false); }, gfx::D3DFMT_X8R8G8B8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Image> image = decodeImage(c.write(c.picture), kLimits);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->info->format, c.format);
    EXPECT_EQ(image->width, c.picture.width);
    EXPECT_EQ(image->height, c.picture.height);
    EXPECT_EQ(test::texelsOf(*image), c.picture.texels);
  }
}

// Builds the codec's raw input, a header of little-endian 32-bit fields followed by packed
// samples, and returns the JPEG encoded from it. The layout picks 1 or 3 samples per texel.
Bytes jpegOf(uint32_t layout, uint32_t width, uint32_t height) {
  std::vector<uint8_t> raw(kRawImageHeaderSize);
  uint32_t step = layout == kRawImageGrey ? 1 : 3;
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) raw[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  // The samples are gentle ramps, which lossy coding keeps close. At 16 x 8 the largest is 120 +
  // 80 + 14 = 214, so no value wraps in its byte.
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (uint32_t c = 0; c < step; ++c) raw.push_back(static_cast<uint8_t>(x * 8 + c * 40 + y * 2));
  // The header is filled in last because two of its fields depend on how many samples were
  // appended.
  put(0, layout);
  put(4, static_cast<uint32_t>(raw.size()));
  put(8, width);
  put(12, height);
  put(16, kRawImageHeaderSize);
  put(20, static_cast<uint32_t>(raw.size() - kRawImageHeaderSize));
  std::vector<uint8_t> jpeg(1 << 16);
  // Goes in as the room in the buffer and is used afterwards as the length of the encoded file.
  size_t size = jpeg.size();
  EXPECT_EQ(JpegCodec::encode(jpeg.data(), &size, raw.data(), raw.size(), 95), 0);
  const std::byte* start = reinterpret_cast<const std::byte*>(jpeg.data());
  return Bytes(start, start + size);
}

TEST(DecodersTest, JpegGreyAndColourDecodeWithinTheCodecsError) {
  for (uint32_t layout : {kRawImageGrey, kRawImageColour}) {
    SCOPED_TRACE(layout);
    std::optional<Image> image = decodeImage(jpegOf(layout, 16, 8), kLimits);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->info->format, gfx::D3DFMT_X8R8G8B8);
    ASSERT_EQ(image->width, 16u);
    ASSERT_EQ(image->height, 8u);
    std::vector<uint32_t> texels = test::texelsOf(*image);
    for (uint32_t y = 0; y < 8; ++y) {
      for (uint32_t x = 0; x < 16; ++x) {
        uint32_t t = texels[y * 16 + x];
        // Neither layout carries alpha, so the top byte must read as opaque.
        EXPECT_EQ(t >> 24, 0xFFu);
        // The red byte is the first source byte of the texel (or the grey value).
        int expected = static_cast<int>(x * 8 + y * 2);
        EXPECT_NEAR(static_cast<int>((t >> 16) & 0xFF), expected, 6) << x << "," << y;
      }
    }
  }
}

// Demands both halves of a refusal: no image, and at least one message saying why.
void expectRefused(const Bytes& file, const char* why) {
  SCOPED_TRACE(why);
  crvn::test::MessageCapture capture;
  EXPECT_FALSE(decodeImage(file, kLimits));
  EXPECT_FALSE(capture.messages.empty());
}

// Every cut inside the header and the pixels fails cleanly; a trailer (PNG's end
// chunk) the pixels do not need may go.
void expectTruncationsRefused(const Bytes& file, size_t trailer = 0) {
  // The trailer must not be larger than the file, or the unsigned subtraction wraps. The uncut
  // file is left out, since it decodes.
  for (size_t cut = 0; cut < file.size() - trailer; ++cut) {
    crvn::test::MessageCapture capture;
    EXPECT_FALSE(decodeImage(std::span(file).first(cut), kLimits)) << "cut at " << cut;
  }
}

TEST(DecodersTest, DamagedTgaIsRefused) {
  Picture p = test::pattern(6, 4, true);
  expectTruncationsRefused(test::writeTga(p, {}));
  expectTruncationsRefused(test::writeTga(p, {.rle = true, .palette = true}));
  Bytes huge = test::writeTga(p, {});
  // Offsets 12 and 14 are the TGA width and height; 65535 is the most that 16 bits can hold.
  patch16(huge, 12, 65535);
  patch16(huge, 14, 65535);
  expectRefused(huge, "65535 x 65535");
  Bytes index = test::writeTga(p, {.palette = true});
  // Offset 5 is the length of the colour map, so the pixel indices written for the full palette
  // now reach past its end.
  patch16(index, 5, 3);  // palette of 3 colours
  expectRefused(index, "index past the palette");
  Bytes run = test::writeTga(p, {.rle = true});
  // Pixel data starts at byte 18, right after the header, as this file has no palette. The high
  // bit marks a run and the low seven bits hold its length less one, so 0xFF means 127 + 1 = 128.
  run[18] = std::byte{0xFF};  // a 128-texel run over a 24-texel image
  expectRefused(run, "RLE run past the image");
}

TEST(DecodersTest, DamagedBmpIsRefused) {
  Picture p = test::pattern(5, 3, false);
  expectTruncationsRefused(test::writeBmp(p, {}));
  expectTruncationsRefused(test::writeBmp(p, {.palette = true}));
  Bytes huge = test::writeBmp(p, {});
  // Offsets 18 and 22 are the BMP width and height. 65536 squared is 2^32, which would come out as
  // 0 in 32-bit arithmetic.
  patch32(huge, 18, 65536);
  patch32(huge, 22, 65536);
  expectRefused(huge, "65536 x 65536");
  Bytes negative = test::writeBmp(p, {});
  // A negative BMP height means rows from the top down, and the magnitude of this one, 2147483648,
  // does not fit a signed 32-bit integer.
  patch32(negative, 22, 0x80000000u);
  expectRefused(negative, "most negative height");
  Bytes index = test::writeBmp(p, {.palette = true});
  patch32(index, 46, 2);  // a palette of 2 colours, indices up to 14
  expectRefused(index, "index past the palette");
}

TEST(DecodersTest, DamagedPngAndJpegAreRefused) {
  Bytes png = test::writePng(test::pattern(9, 9, true), true);
  // The end chunk is 12 bytes: a length, a type and a checksum of 4 each, with no data.
  expectTruncationsRefused(png, 12);
  Bytes big = test::writePng(test::pattern(300, 2, false), false);
  expectRefused(big, "wider than the limit");
  Bytes jpeg = jpegOf(kRawImageColour, 16, 8);
  // decodeJpeg is called directly, so the refusal is its own even where a cut leaves too little to
  // recognise the format.
  for (size_t cut : {size_t{0}, size_t{2}, size_t{20}, jpeg.size() / 2}) {
    crvn::test::MessageCapture capture;
    EXPECT_FALSE(decodeJpeg(std::span(jpeg).first(cut), kLimits)) << cut;
  }
  EXPECT_FALSE(decodeJpeg(jpegOf(kRawImageColour, 300, 8), kLimits));
}

}  // namespace
}  // namespace host::gfxu
