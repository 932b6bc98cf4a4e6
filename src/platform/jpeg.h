#pragma once
#include <cstddef>
#include <cstdint>

struct jpeg_compress_struct;
struct jpeg_decompress_struct;

// The engine's raw image: a 64-byte header of little-endian words, then the pixels
// row by row from the top.
//   0 format, 4 total size (header + pixels), 8 width, 12 height, 16 pixel offset (64),
//   20 pixel size, 24 and 28 zero; bytes 32-63 are not written by the decoder.
// Format bits 0-1 are the layout (1 colour in red-green-blue order, 2 grey), bit 2
// adds one byte per pixel that the encoder skips, bit 3 marks a header without
// pixels. The decoder writes 0x82 for a JPEG stored grey, 0x81 for one stored in the
// RGB colour space, 0 for YCbCr, and always 4-byte pixels blue, green, red, 255.
constexpr size_t kRawImageHeaderSize = 64;
constexpr uint32_t kRawImageColour = 1;
constexpr uint32_t kRawImageGrey = 2;
constexpr uint32_t kRawImagePadded = 4;
constexpr uint32_t kRawImageHeaderOnly = 8;
// Keeps every size of a decoded image within the header's 32-bit words.
constexpr uint32_t kJpegMaxDimension = 16384;

// JPEG in memory over the IJG library. A library error on bad data is reported as
// "JPG error: %s\n" and answers -1; the process goes on.
class JpegCodec {
public:
  // Reads the header into the image's header; with kRawImageHeaderOnly in flags it
  // stops there (capacity needs the 64 header bytes), else decodes the pixels, for
  // which capacity must hold the header's total size. Grey, RGB and YCbCr JPEGs are
  // taken; CMYK and other colour spaces, images wider or higher than
  // kJpegMaxDimension and a short buffer answer -1 and write nothing. Answers 0.
  static int decode(const uint8_t* data, size_t length, int flags, uint8_t* image, size_t capacity);
  // Compresses a raw image of imageSize bytes (pixels at its header's pixel offset)
  // with the library's defaults and the quality (0-100) into target, whose capacity
  // *size gives; on success *size is the number of bytes written. A layout other than 1 or 2 answers -2 and writes nothing;
  // a target too small for the result answers -1. Answers 0.
  static int encode(uint8_t* target, size_t* size, const uint8_t* image, size_t imageSize, int quality);

  // Hands the library the whole block at once. Running past its end is an error of
  // the library (a truncated JPEG), never a read outside it.
  static void memorySource(jpeg_decompress_struct* cinfo, const uint8_t* data, size_t length);
  // Gives the library the whole target at once; at the end *size becomes the bytes
  // used. Needing more room than the target has is an error of the library.
  static void memoryDestination(jpeg_compress_struct* cinfo, uint8_t* target, size_t* size);
};
