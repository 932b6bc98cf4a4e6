/*
 * Turns the first level of an image into the bytes of a picture file. encodeImage picks the writer
 * by format, and an empty vector is the answer for an image that cannot be written. Apart from
 * DDS, which goes to encodeDds, the writers take 32-bit texels with blue in the low byte and emit
 * either three colour bytes or four with alpha. Size limits of a format are checked before its
 * header is built, because the header fields would otherwise be cut short.
 */
#include <png.h>

#include <cstring>

#include "host/gfxu/byte_writer.h"
#include "host/gfxu/decoders.h"
#include "platform/jpeg.h"
#include "platform/messages.h"

namespace host::gfxu {
namespace {

// Quality of saved JPEG files: the writer is for looking at, not for reloading.
constexpr int kJpegQuality = 90;

// Expects 4-byte texels in rows without padding. The offset is computed in 64 bits so that large
// images do not wrap, and memcpy avoids an unaligned read.
uint32_t texelAt(const Image& image, uint32_t x, uint32_t y) {
  uint32_t texel;
  std::memcpy(&texel, image.level(0, 0) + (uint64_t{y} * image.width + x) * 4, 4);
  return texel;
}

// Goes by the format's alpha bits, not the texels: a fully opaque image in an alpha format still
// gets an alpha channel in TGA and PNG.
bool hasAlpha(const Image& image) { return image.info->a.bits != 0; }

std::vector<std::byte> encodeBmp(const Image& image) {
  // BMP rows are padded to a multiple of 4 bytes: a width of 3 has 9 bytes of colour and takes 12.
  uint64_t rowBytes = (uint64_t{image.width} * 3 + 3) / 4 * 4;
  uint64_t pixels = rowBytes * image.height;
  // 54 is the 14-byte file header plus the 40-byte info header. The file size is a 32-bit field,
  // and the dimensions are signed, where a negative height would mean top row first.
  if (54 + pixels > UINT32_MAX || image.width > INT32_MAX || image.height > INT32_MAX) return {};
  std::vector<std::byte> out;
  out.reserve(54 + pixels);
  put16(out, 'B' | 'M' << 8);
  put32(out, static_cast<uint32_t>(54 + pixels));
  put32(out, 0);
  put32(out, 54);
  put32(out, 40);
  put32(out, image.width);
  put32(out, image.height);  // positive: bottom row first
  put16(out, 1);
  put16(out, 24);
  // No compression, the size of the pixel data, the two resolutions in pixels per metre, and no
  // palette counts.
  for (uint32_t v : {0u, static_cast<uint32_t>(pixels), 2835u, 2835u, 0u, 0u}) put32(out, v);
  // The test comes before the decrement, so the unsigned counter ends after row 0 and a height of
  // 0 writes no rows.
  for (uint32_t y = image.height; y-- > 0;) {
    for (uint32_t x = 0; x < image.width; ++x) {
      uint32_t texel = texelAt(image, x, y);
      for (int i = 0; i < 3; ++i) put8(out, texel >> (8 * i));
    }
    for (uint64_t pad = uint64_t{image.width} * 3; pad < rowBytes; ++pad) put8(out, 0);
  }
  return out;
}

std::vector<std::byte> encodeTga(const Image& image) {
  // TGA stores its dimensions in 16 bits.
  if (image.width > 0xFFFF || image.height > 0xFFFF) return {};
  bool alpha = hasAlpha(image);
  std::vector<std::byte> out;
  for (uint32_t v : {0u, 0u, 2u}) put8(out, v);  // no id, no palette, true colour
  for (int i = 0; i < 5; ++i) put8(out, 0);
  put32(out, 0);  // origin
  put16(out, image.width);
  put16(out, image.height);
  put8(out, alpha ? 32 : 24);
  // Bit 5 puts the origin at the top, so rows go out in memory order; the low four bits give the
  // number of alpha bits.
  put8(out, 0x20 | (alpha ? 8 : 0));  // top row first, alpha bits
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      uint32_t texel = texelAt(image, x, y);
      for (int i = 0; i < (alpha ? 4 : 3); ++i) put8(out, texel >> (8 * i));
    }
  }
  return out;
}

std::vector<std::byte> encodePng(const Image& image) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = hasAlpha(image) ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
  std::vector<std::byte> bgr;
  if (!hasAlpha(image)) {
    bgr.reserve(uint64_t{image.width} * image.height * 3);
    for (uint32_t y = 0; y < image.height; ++y) {
      for (uint32_t x = 0; x < image.width; ++x) {
        uint32_t texel = texelAt(image, x, y);
        for (int i = 0; i < 3; ++i) put8(bgr, texel >> (8 * i));
      }
    }
  }
  // With alpha the texels already have libpng's BGRA layout and are passed without a copy;
  // otherwise the packed three-byte rows are used. The row stride of 0 below means rows without
  // gaps.
  const void* pixels = bgr.empty() ? static_cast<const void*>(image.level(0, 0)) : bgr.data();
  png_alloc_size_t size = 0;
  // The first call only measures the compressed size; the second one writes into a buffer of that
  // size.
  if (!png_image_write_get_memory_size(png, size, 0, pixels, 0, nullptr)) {
    RLWarning("PNG: %s", png.message);
    return {};
  }
  std::vector<std::byte> out(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, pixels, 0, nullptr)) {
    RLWarning("PNG: %s", png.message);
    return {};
  }
  out.resize(size);
  return out;
}

std::vector<std::byte> encodeJpeg(const Image& image) {
  if (image.width > kJpegMaxDimension || image.height > kJpegMaxDimension) return {};
  uint64_t pixels = uint64_t{image.width} * image.height * 3;
  std::vector<uint8_t> raw(kRawImageHeaderSize + pixels);
  const uint32_t header[6] = {kRawImageColour, static_cast<uint32_t>(raw.size()), image.width,
                              image.height, kRawImageHeaderSize, static_cast<uint32_t>(pixels)};
  for (int i = 0; i < 6; ++i) {
    // The header goes out byte by byte, low byte first, whatever the byte order of the host.
    for (int b = 0; b < 4; ++b) raw[i * 4 + b] = static_cast<uint8_t>(header[i] >> (8 * b));
  }
  uint8_t* rgb = raw.data() + kRawImageHeaderSize;
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x, rgb += 3) {
      uint32_t texel = texelAt(image, x, y);
      // Shifts of 16, 8 and 0 give red, green, blue, the reverse of the other writers' order.
      for (int i = 0; i < 3; ++i) rgb[i] = static_cast<uint8_t>(texel >> (16 - 8 * i));
    }
  }
  // Far more than the compressed image can take at any quality.
  size_t size = raw.size() + 1024;
  std::vector<std::byte> out(size);
  // size goes in as the room in out and comes back as the length used, to which the vector is then
  // cut.
  if (JpegCodec::encode(reinterpret_cast<uint8_t*>(out.data()), &size, raw.data(), raw.size(),
                        kJpegQuality) != 0) {
    return {};
  }
  out.resize(size);
  return out;
}

}  // namespace

std::vector<std::byte> encodeImage(const Image& image, FileFormat format) {
  switch (format) {
    case FileFormat::Dds: return encodeDds(image);
    case FileFormat::Bmp: return encodeBmp(image);
    case FileFormat::Tga: return encodeTga(image);
    case FileFormat::Png: return encodePng(image);
    case FileFormat::Jpg: return encodeJpeg(image);
  }
  return {};
}

}  // namespace host::gfxu
