/*
 * Checks JpegCodec from both sides, entirely in memory. Raw images are built by formula,
 * compressed and decoded again, and their header words and pixels are compared within the loss
 * that JPEG allows. Inputs the encoder cannot make come straight from the library, and others are
 * made by cutting or damaging good ones. Failing calls are judged by their answer and, in most
 * tests, by the reports a MessageCapture collects, so the capture must exist before the call.
 * Filler bytes in the buffers show what was left untouched.
 */
#include "platform/jpeg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "platform/messages.h"
#include "testsupport/test_support.h"

namespace {

using crvn::test::MessageCapture;
using Bytes = std::vector<uint8_t>;

// The top byte is widened before its shift: a byte promotes to a signed int, and 0x80 or more
// shifted by 24 would run into the sign bit.
uint32_t u32(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Lowest byte first, so 576 (0x240) is stored as 40 02 00 00.
void putU32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A raw image whose pixel bytes come from pixel(x, y, channel).
Bytes rawImage(uint32_t format, uint32_t width, uint32_t height,
               const std::function<uint8_t(uint32_t, uint32_t, int)>& pixel) {
  // Bytes per pixel: one for grey, otherwise three, plus one for padding. Layouts 0 and 3 count as
  // three too, which lets a test build images the encoder must refuse.
  int step = ((format & 3) == kRawImageGrey ? 1 : 3) + ((format & kRawImagePadded) ? 1 : 0);
  Bytes image(kRawImageHeaderSize + size_t{width} * height * step);
  putU32(image, 0, format);
  putU32(image, 4, static_cast<uint32_t>(image.size()));
  putU32(image, 8, width);
  putU32(image, 12, height);
  putU32(image, 16, kRawImageHeaderSize);
  putU32(image, 20, static_cast<uint32_t>(image.size() - kRawImageHeaderSize));
  // The padding byte is asked from pixel() as well, as the last channel: 3 for colour, 1 for grey.
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < step; ++c)
        image[kRawImageHeaderSize + (size_t{y} * width + x) * step + c] = pixel(x, y, c);
  return image;
}

// Smooth content, as photographs and textures are: it keeps JPEG's error small.
uint8_t smooth(uint32_t x, uint32_t y, int c) {
  // Up to 64 by 64 pixels no channel wraps (x = 63 gives 252). A wrap from 255 to 0 would be a
  // hard edge and enlarge the error.
  return static_cast<uint8_t>(c == 0 ? x * 4 : c == 1 ? y * 4 : 64 + x + y);
}

Bytes encode(const Bytes& image, int quality = 90) {
  Bytes jpeg(1 << 20);
  // The size goes in as the capacity and comes back as the bytes written, to which the vector is
  // then cut.
  size_t size = jpeg.size();
  EXPECT_EQ(JpegCodec::encode(jpeg.data(), &size, image.data(), image.size(), quality), 0);
  jpeg.resize(size);
  return jpeg;
}

// Decodes in two passes: the first fetches only the header, whose word at 4 already holds the
// total size of the full image, and the second decodes into a buffer of exactly that size.
Bytes decodeAll(const Bytes& jpeg) {
  Bytes header(kRawImageHeaderSize);
  EXPECT_EQ(JpegCodec::decode(jpeg.data(), jpeg.size(), kRawImageHeaderOnly, header.data(), header.size()), 0);
  Bytes image(u32(header, 4));
  EXPECT_EQ(JpegCodec::decode(jpeg.data(), jpeg.size(), 0, image.data(), image.size()), 0);
  return image;
}

// JPEGs the engine's encoder never makes (RGB, CMYK, oversized), written with the
// library directly into memory.
Bytes libraryJpeg(J_COLOR_SPACE input, int components, J_COLOR_SPACE stored, uint32_t width,
                  uint32_t height) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  // The standard error manager ends the process on an error, so only settings the library accepts
  // may be passed here.
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  Bytes jpeg(1 << 20);
  size_t size = jpeg.size();
  // Needs the created compressor, since the destination is allocated from its pool. The library
  // keeps the pointer to size and the length is stored there at the finish, so both must outlive
  // the compression.
  JpegCodec::memoryDestination(&cinfo, jpeg.data(), &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = components;
  cinfo.in_color_space = input;
  jpeg_set_defaults(&cinfo);
  // Must follow jpeg_set_defaults, which picks the stored colour space itself and would turn RGB
  // input into YCbCr.
  jpeg_set_colorspace(&cinfo, stored);
  jpeg_start_compress(&cinfo, TRUE);
  // One flat row serves for every line; the tests look at the header of these files, not at their
  // pixels.
  std::vector<JSAMPLE> row(size_t{width} * components, 100);
  while (cinfo.next_scanline < height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  jpeg.resize(size);
  return jpeg;
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

TEST(JpegCodecTest, HeaderOnlyLeavesThePixels) {
  Bytes jpeg = encode(rawImage(kRawImageColour, 16, 8, smooth));
  // 64 header bytes plus 16 * 8 pixels of 4 bytes. The filler must survive from byte 32 on,
  // because the decoder writes only the first eight words.
  Bytes image(576, 0xCD);
  ASSERT_EQ(JpegCodec::decode(jpeg.data(), jpeg.size(), kRawImageHeaderOnly, image.data(), image.size()), 0);
  EXPECT_EQ(u32(image, 0), 8u);  // YCbCr, header only
  EXPECT_EQ(u32(image, 4), 576u);
  EXPECT_EQ(u32(image, 8), 16u);
  EXPECT_EQ(u32(image, 12), 8u);
  EXPECT_EQ(u32(image, 16), 64u);
  EXPECT_EQ(u32(image, 20), 512u);
  EXPECT_EQ(u32(image, 24), 0u);
  EXPECT_EQ(u32(image, 28), 0u);
  for (size_t i = 32; i < image.size(); ++i) ASSERT_EQ(image[i], 0xCD) << i;
}

TEST(JpegCodecTest, ColourRoundTripWithinBound) {
  const uint32_t w = 61, h = 37;  // not multiples of the block size
  Bytes source = rawImage(kRawImageColour, w, h, smooth);
  Bytes image = decodeAll(encode(source, 95));
  ASSERT_EQ(image.size(), 64u + w * h * 4);
  EXPECT_EQ(u32(image, 0), 0u);
  long total = 0;
  int worst = 0;
  for (size_t p = 0; p < size_t{w} * h; ++p) {
    const uint8_t* out = &image[64 + p * 4];
    const uint8_t* in = &source[64 + p * 3];
    ASSERT_EQ(out[3], 255);
    for (int c = 0; c < 3; ++c) {
      int error = std::abs(out[2 - c] - in[c]);  // decoded blue, green, red
      total += error;
      worst = std::max(worst, error);
    }
  }
  // JPEG is lossy, so the test bounds the mean error per channel and the worst single one rather
  // than asking for equality.
  EXPECT_LT(static_cast<double>(total) / (w * h * 3), 2.0);
  EXPECT_LE(worst, 24);
}

TEST(JpegCodecTest, GreyRoundTripRepeatsTheValue) {
  const uint32_t w = 40, h = 24;
  // The largest value is 39 * 3 + 23 * 2 = 163, so the ramp does not wrap.
  Bytes source = rawImage(kRawImageGrey, w, h, [](uint32_t x, uint32_t y, int) { return x * 3 + y * 2; });
  Bytes image = decodeAll(encode(source, 95));
  EXPECT_EQ(u32(image, 0), 0x82u);
  int worst = 0;
  for (size_t p = 0; p < size_t{w} * h; ++p) {
    const uint8_t* out = &image[64 + p * 4];
    ASSERT_EQ(out[0], out[1]);
    ASSERT_EQ(out[1], out[2]);
    ASSERT_EQ(out[3], 255);
    worst = std::max(worst, std::abs(out[0] - source[64 + p]));
  }
  EXPECT_LE(worst, 8);
}

TEST(JpegCodecTest, RgbColourSpaceIsMarked) {
  Bytes image = decodeAll(libraryJpeg(JCS_RGB, 3, JCS_RGB, 8, 8));
  EXPECT_EQ(u32(image, 0), 0x81u);
}

TEST(JpegCodecTest, PaddingBytesAreSkipped) {
  // Fills the padding channel with changing values and leaves the others smooth. Equal compressed
  // bytes then prove that the padding never reaches the library.
  auto garbage = [](int padIndex) {
    return [padIndex](uint32_t x, uint32_t y, int c) {
      return c == padIndex ? static_cast<uint8_t>(x * 37 + y * 11) : smooth(x, y, c);
    };
  };
  EXPECT_EQ(encode(rawImage(kRawImageColour | kRawImagePadded, 24, 16, garbage(3))),
            encode(rawImage(kRawImageColour, 24, 16, smooth)));
  EXPECT_EQ(encode(rawImage(kRawImageGrey | kRawImagePadded, 24, 16, garbage(1))),
            encode(rawImage(kRawImageGrey, 24, 16, smooth)));
}

TEST(JpegCodecTest, UnknownLayoutWritesNothing) {
  // The two values of the layout bits that are neither colour nor grey. They are refused before
  // the target or its size is touched.
  for (uint32_t layout : {0u, 3u}) {
    Bytes image = rawImage(layout, 8, 8, smooth);
    Bytes target(4096, 0xAB);
    size_t size = target.size();
    EXPECT_EQ(JpegCodec::encode(target.data(), &size, image.data(), image.size(), 80), -2);
    EXPECT_EQ(size, 4096u);
    EXPECT_EQ(target, Bytes(4096, 0xAB));
  }
}

TEST(JpegCodecTest, TooSmallTargetFailsInsideIt) {
  Bytes image = rawImage(kRawImageColour, 64, 64, smooth);
  size_t needed = encode(image).size();
  MessageCapture capture;
  Bytes target(needed + 64, 0xAB);
  // Zero starts in the spill area at once, while needed - 1 leaves just the final byte to spill,
  // which is still enough to fail.
  for (size_t capacity : {size_t{0}, size_t{1}, size_t{100}, needed - 1}) {
    size_t size = capacity;
    EXPECT_EQ(JpegCodec::encode(target.data(), &size, image.data(), image.size(), 90), -1) << capacity;
    // The size is stored only on success, so after a failure it still holds the capacity.
    EXPECT_EQ(size, capacity);
    for (size_t i = capacity; i < target.size(); ++i) ASSERT_EQ(target[i], 0xAB) << capacity;
  }
  EXPECT_TRUE(capture.has("JPG error: Buffer passed to JPEG library is too small\n"));
  // The target is full after the last byte and the spill area stays empty, which counts as
  // success.
  size_t size = needed;  // exactly enough
  EXPECT_EQ(JpegCodec::encode(target.data(), &size, image.data(), image.size(), 90), 0);
  EXPECT_EQ(size, needed);
}

TEST(JpegCodecTest, EncodeRefusesAnImageShorterThanItsHeader) {
  Bytes image = rawImage(kRawImageColour, 16, 16, smooth);
  Bytes target(4096);
  MessageCapture capture;
  auto tryEncode = [&](const Bytes& img) {
    size_t size = target.size();
    return JpegCodec::encode(target.data(), &size, img.data(), img.size(), 90);
  };
  // One byte short: 767 pixel bytes / 3 = 255 pixels, / 16 = 15 whole rows, fewer than the 16
  // declared.
  Bytes shortImage(image.begin(), image.end() - 1);
  Bytes headerOnly = image;
  headerOnly[0] |= kRawImageHeaderOnly;
  Bytes empty = image;
  // The encoder must test for a zero width before it divides by the width.
  putU32(empty, 8, 0);
  Bytes badOffset = image;
  // Moving the pixels one byte on leaves 767 bytes for 768, the same shortage as above.
  putU32(badOffset, 16, 65);
  for (const Bytes* bad : {&shortImage, &headerOnly, &empty, &badOffset}) EXPECT_EQ(tryEncode(*bad), -1);
  EXPECT_EQ(capture.messages.size(), 4u);
}

TEST(JpegCodecTest, TruncatedOrDamagedInputAnswersMinusOne) {
  Bytes jpeg = encode(rawImage(kRawImageColour, 32, 32, smooth));
  Bytes noise(300);
  // A fixed formula keeps the noise the same in every run; its first byte is 0, so it lacks the
  // marker that opens a JPEG.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 7919 >> 3);
  struct Case {
    Bytes data;
    int flags;
  };
  std::vector<Case> cases;
  // The cuts run from no data at all to a file that lacks only its two-byte end marker.
  for (size_t cut : {size_t{0}, size_t{1}, size_t{2}, size_t{20}, size_t{200}, jpeg.size() / 2, jpeg.size() - 2}) {
    cases.push_back({Bytes(jpeg.begin(), jpeg.begin() + cut), 0});
  }
  cases.push_back({Bytes(jpeg.begin(), jpeg.begin() + 20), kRawImageHeaderOnly});
  cases.push_back({noise, 0});
  Bytes noHeight = jpeg;
  for (size_t i = 0; i + 5 < noHeight.size(); ++i) {
    // The marker is followed by a two-byte length and one byte of sample precision, so the height
    // lies at offsets 5 and 6.
    if (noHeight[i] == 0xFF && noHeight[i + 1] == 0xC0) {
      noHeight[i + 5] = noHeight[i + 6] = 0;  // the frame's height
      break;
    }
  }
  cases.push_back({noHeight, kRawImageHeaderOnly});

  for (const Case& c : cases) {
    // A new capture for each case, so that the count below proves one report per failure.
    MessageCapture capture;
    Bytes image(64 + 32 * 32 * 4);
    EXPECT_EQ(JpegCodec::decode(c.data.data(), c.data.size(), c.flags, image.data(), image.size()), -1)
        << c.data.size();
    ASSERT_EQ(capture.messages.size(), 1u) << c.data.size();
    EXPECT_TRUE(startsWith(capture.messages[0].text, "JPG error: ")) << capture.messages[0].text;
    EXPECT_EQ(capture.messages[0].level, 9999);
  }
  MessageCapture capture;
  Bytes image(64);
  // With null data the length of 100 is ignored and the source counts as empty.
  EXPECT_EQ(JpegCodec::decode(nullptr, 100, kRawImageHeaderOnly, image.data(), image.size()), -1);
  EXPECT_EQ(capture.messages.at(0).text, "JPG error: Premature end of input file\n");
}

TEST(JpegCodecTest, LibraryWarningsGoThroughTheMessageSink) {
  Bytes jpeg = encode(rawImage(kRawImageColour, 16, 16, smooth));
  // Finds the start-of-scan marker, FF DA; the assertion below stops the test if the search ran to
  // the end.
  size_t scan = 0;
  while (scan + 1 < jpeg.size() && !(jpeg[scan] == 0xFF && jpeg[scan + 1] == 0xDA)) ++scan;
  ASSERT_LT(scan + 1, jpeg.size());
  // Two stray bytes before the start of scan: damaged, but the image still decodes.
  jpeg.insert(jpeg.begin() + long(scan), {0x12, 0x34});
  MessageCapture capture;
  ::testing::internal::CaptureStderr();
  Bytes image(64 + 16 * 16 * 4);
  int answer = JpegCodec::decode(jpeg.data(), jpeg.size(), 0, image.data(), image.size());
  std::string stderrText = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(stderrText, "");
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_EQ(capture.messages[0].level, kLevelWarning);
  EXPECT_EQ(capture.messages[0].text, "JPG warning: Corrupt JPEG data: 2 extraneous bytes before marker 0xda");
}

TEST(JpegCodecTest, DecodeRefusals) {
  struct Case {
    const char* what;
    Bytes jpeg;
    int flags;
    size_t capacity;
    const char* message;
  };
  Bytes small = encode(rawImage(kRawImageColour, 16, 8, smooth));
  // The capacities lie one byte below the need: 575 against 64 + 16 * 8 * 4 = 576, and 63 against
  // the bare header. The wide image is a single row, which passes the size limit while the file
  // stays small.
  const Case cases[] = {
      {"cmyk", libraryJpeg(JCS_CMYK, 4, JCS_CMYK, 8, 8), 0, 1024,
       "JpegCodec::decode : unsupported colour space 4 with 4 components"},
      {"cmyk header", libraryJpeg(JCS_CMYK, 4, JCS_CMYK, 8, 8), kRawImageHeaderOnly, 1024,
       "JpegCodec::decode : unsupported colour space 4 with 4 components"},
      {"too wide", libraryJpeg(JCS_GRAYSCALE, 1, JCS_GRAYSCALE, kJpegMaxDimension + 1, 1), kRawImageHeaderOnly,
       64, "JpegCodec::decode : image of 16385x1 too large"},
      {"short buffer", small, 0, 575, "JpegCodec::decode : image needs 576 bytes"},
      {"short header", small, kRawImageHeaderOnly, 63, "JpegCodec::decode : image needs 64 bytes"},
  };
  for (const Case& c : cases) {
    MessageCapture capture;
    // The 16 extra bytes lie beyond the capacity passed to decode. Comparing the whole buffer
    // shows that a refusal writes neither a header nor anything past the end.
    Bytes image(c.capacity + 16, 0xAB);
    EXPECT_EQ(JpegCodec::decode(c.jpeg.data(), c.jpeg.size(), c.flags, image.data(), c.capacity), -1) << c.what;
    EXPECT_EQ(image, Bytes(c.capacity + 16, 0xAB)) << c.what;
    ASSERT_EQ(capture.messages.size(), 1u) << c.what;
    EXPECT_EQ(capture.messages[0].text, c.message);
  }
}

}  // namespace
