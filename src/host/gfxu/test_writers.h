/*
 * Builds TGA, BMP and PNG files in memory from a small reference picture, so that a test can
 * decode them and compare the texels with the source. A Picture comes from pattern, one of the
 * write functions turns it into bytes, and texelsOf brings a decoded image back to the same form.
 * The TGA and BMP writers lay out their headers field by field with the little-endian put helpers,
 * while PNG goes through libpng. The patch helpers alter a finished file in place.
 */
#pragma once
#include <png.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/gfxu/image.h"

// Small writers of image files for the tests: the reference is a list of A8R8G8B8
// texels, top row first.
namespace host::gfxu::test {

using Bytes = std::vector<std::byte>;

struct Picture {
  uint32_t width;
  uint32_t height;
  std::vector<uint32_t> texels;
  uint32_t at(uint32_t x, uint32_t y) const { return texels[y * width + x]; }
};

// Each channel depends differently on x and y, so flipped rows or swapped channels show up. With
// alpha, texel (1, 2) is 0x50328C5A: a = 40 + 40, r = 50, g = 140, b = (1 ^ 2) * 30 = 90.
inline Picture pattern(uint32_t width, uint32_t height, bool alpha) {
  Picture p{width, height, {}};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t a = alpha ? (x * 40 + y * 20) & 0xFF : 0xFF;
      p.texels.push_back(a << 24 | (x * 50 & 0xFF) << 16 | (y * 70 & 0xFF) << 8 | ((x ^ y) * 30 & 0xFF));
    }
  }
  return p;
}

inline void put8(Bytes& b, uint32_t v) { b.push_back(static_cast<std::byte>(v)); }
inline void put16(Bytes& b, uint32_t v) {
  put8(b, v);
  put8(b, v >> 8);
}
inline void put32(Bytes& b, uint32_t v) {
  put16(b, v);
  put16(b, v >> 16);
}
// Lowest byte first, so the file order is B, G, R, A; with 3 bytes the alpha is dropped.
inline void putTexel(Bytes& b, uint32_t texel, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i) put8(b, texel >> (8 * i));
}

// Overwrites a little-endian value of a written file.
inline void patch16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<std::byte>(v);
  b[at + 1] = static_cast<std::byte>(v >> 8);
}
inline void patch32(Bytes& b, size_t at, uint32_t v) {
  patch16(b, at, v);
  patch16(b, at + 2, v >> 16);
}

// The A8R8G8B8 texels of an image's first level, top row first.
inline std::vector<uint32_t> texelsOf(const Image& image) {
  // The image must hold 4 bytes per texel with no row padding, since the first level is copied in
  // one piece.
  std::vector<uint32_t> out(uint64_t{image.width} * image.height);
  std::memcpy(out.data(), image.bits.data(), out.size() * 4);
  return out;
}

// Palette images index a palette of the picture's distinct texels (at most 256).
inline std::vector<uint32_t> paletteOf(const Picture& p) {
  // Entries stand in order of first appearance. The limit of 256 is the caller's to keep, as the
  // writers store each index in one byte.
  std::vector<uint32_t> palette;
  for (uint32_t t : p.texels) {
    bool known = false;
    for (uint32_t e : palette) known = known || e == t;
    if (!known) palette.push_back(t);
  }
  return palette;
}
inline uint32_t indexOf(const std::vector<uint32_t>& palette, uint32_t texel) {
  for (uint32_t i = 0; i < palette.size(); ++i) {
    if (palette[i] == texel) return i;
  }
  // Not reached when the palette was built from the same picture.
  return 0;
}

struct TgaOptions {
  bool rle = false;
  bool top = false;
  bool palette = false;
  uint32_t bits = 32;
};

// RLE packets: runs of equal texels repeat, the rest go raw; each packet stays on a row.
inline Bytes writeTga(const Picture& p, const TgaOptions& o) {
  Bytes b;
  std::vector<uint32_t> palette = o.palette ? paletteOf(p) : std::vector<uint32_t>{};
  // 1 is a palette image and 2 true colour; adding 8 marks the RLE form, giving 9 or 10.
  uint32_t type = (o.palette ? 1 : 2) + (o.rle ? 8 : 0);
  put8(b, 0);
  put8(b, o.palette ? 1 : 0);
  put8(b, type);
  put16(b, 0);
  put16(b, static_cast<uint32_t>(palette.size()));
  put8(b, o.palette ? 32 : 0);
  put32(b, 0);
  put16(b, p.width);
  put16(b, p.height);
  put8(b, o.palette ? 8 : o.bits);
  // Bit 5 says the first row is the top one; the low bits give the count of alpha bits.
  put8(b, (o.top ? 0x20 : 0) | (o.bits == 32 ? 8 : 0));
  for (uint32_t e : palette) put32(b, e);
  uint32_t bytes = o.palette ? 1 : o.bits / 8;
  for (uint32_t row = 0; row < p.height; ++row) {
    uint32_t y = o.top ? row : p.height - 1 - row;
    auto value = [&](uint32_t x) { return o.palette ? indexOf(palette, p.at(x, y)) : p.at(x, y); };
    for (uint32_t x = 0; x < p.width;) {
      if (!o.rle) {
        putTexel(b, value(x++), bytes);
        continue;
      }
      // The header keeps run - 1 in 7 bits, hence the limit of 128: a run of 3 is written as 0x82
      // and one texel.
      uint32_t run = 1;
      while (x + run < p.width && run < 128 && value(x + run) == value(x)) ++run;
      if (run > 1) {
        put8(b, 0x80 | (run - 1));
        putTexel(b, value(x), bytes);
      } else {
        // A raw packet here holds a single texel, whose count of 1 is stored as 0.
        put8(b, 0);
        putTexel(b, value(x), bytes);
      }
      x += run;
    }
  }
  return b;
}

struct BmpOptions {
  bool topDown = false;
  bool palette = false;
  uint32_t bits = 24;
};

inline Bytes writeBmp(const Picture& p, const BmpOptions& o) {
  std::vector<uint32_t> palette = o.palette ? paletteOf(p) : std::vector<uint32_t>{};
  uint32_t bits = o.palette ? 8 : o.bits;
  // Rows are padded to 4 bytes: 5 texels of 24 bits take 15 bytes and become (120 + 31) / 32 * 4 =
  // 16.
  uint32_t rowBytes = (p.width * bits + 31) / 32 * 4;
  uint32_t offset = 14 + 40 + static_cast<uint32_t>(palette.size()) * 4;
  Bytes b;
  put16(b, 0x4D42);
  put32(b, offset + rowBytes * p.height);
  put32(b, 0);
  put32(b, offset);
  put32(b, 40);
  put32(b, p.width);
  // A negative height marks rows stored from the top down.
  put32(b, o.topDown ? static_cast<uint32_t>(-static_cast<int32_t>(p.height)) : p.height);
  put16(b, 1);
  put16(b, bits);
  put32(b, 0);
  put32(b, rowBytes * p.height);
  put32(b, 0);
  put32(b, 0);
  put32(b, static_cast<uint32_t>(palette.size()));
  put32(b, 0);
  for (uint32_t e : palette) put32(b, e & 0xFFFFFF);
  for (uint32_t row = 0; row < p.height; ++row) {
    uint32_t y = o.topDown ? row : p.height - 1 - row;
    size_t start = b.size();
    for (uint32_t x = 0; x < p.width; ++x) {
      putTexel(b, o.palette ? indexOf(palette, p.at(x, y)) : p.at(x, y), bits / 8);
    }
    while (b.size() - start < rowBytes) put8(b, 0);
  }
  return b;
}

inline Bytes writePng(const Picture& p, bool alpha) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = p.width;
  png.height = p.height;
  png.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
  std::vector<uint8_t> pixels;
  for (uint32_t t : p.texels) {
    for (uint32_t i = 0; i < (alpha ? 4u : 3u); ++i) pixels.push_back(static_cast<uint8_t>(t >> (8 * i)));
  }
  // The first call has no buffer and only reports the size needed; the second writes the file and
  // sets the size really used, to which the result is cut.
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&png, nullptr, &size, 0, pixels.data(), 0, nullptr);
  Bytes out(size);
  png_image_write_to_memory(&png, out.data(), &size, 0, pixels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

}  // namespace host::gfxu::test
