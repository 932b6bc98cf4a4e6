/*
 * Decodes a TGA file into an image of 32-bit texels with the top row first. The byte reader only
 * moves forward, so header, id field, palette and pixels must be consumed in exactly that order.
 * Each file value goes through the palette or a depth conversion to an A8R8G8B8 number, and the
 * rows are turned over at the end if the file starts at the bottom. Anything unsupported or cut
 * short ends the decoding with a warning and no image.
 */
#include <array>

#include "host/gfxu/byte_reader.h"
#include "host/gfxu/decoders.h"
#include "platform/messages.h"

namespace host::gfxu {
namespace tga {
namespace {

// The RLE bit is added to the base type, so type % kRle strips it: 9 is a mapped image (1) with
// RLE.
constexpr uint8_t kMapped = 1, kGrey = 3, kRle = 8;
constexpr uint8_t kTopOrigin = 0x20;

struct Header {
  uint8_t idLength, mapType, type;
  uint16_t mapFirst, mapLength;
  uint8_t mapBits;
  uint16_t width, height;
  uint8_t bits, descriptor;
};

// Returns false so that a check can be written as "condition || refuse(reason)".
bool refuse(const char* reason) {
  RLWarning("TGA: %s", reason);
  return false;
}

// Does not check for the end of the data; decodeTga asks the reader once, after the id field is
// skipped as well.
Header readHeader(ByteReader& in) {
  Header h;
  h.idLength = in.u8();
  h.mapType = in.u8();
  h.type = in.u8();
  h.mapFirst = in.u16();
  h.mapLength = in.u16();
  h.mapBits = in.u8();
  in.skip(4);  // origin
  h.width = in.u16();
  h.height = in.u16();
  h.bits = in.u8();
  h.descriptor = in.u8();
  return h;
}

uint32_t readRaw(ByteReader& in, uint32_t bytes) {
  switch (bytes) {
    case 1: return in.u8();
    case 2: return in.u16();
    case 3: return in.u16() | uint32_t{in.u8()} << 16;
    default: return in.u32();
  }
}

// Repeats the top bits at the bottom so that the full range is reached: 31 becomes 248 | 7 = 255,
// and 0 stays 0.
uint32_t expand5(uint32_t v) { return (v << 3) | (v >> 2); }

// A texel of the file's depth as A8R8G8B8.
uint32_t toArgb(uint32_t raw, uint32_t bits) {
  switch (bits) {
    case 8: return 0xFF000000u | raw * 0x010101u;
    case 15:
    case 16:
      // Only 16-bit values use the top bit as alpha; in 15-bit ones it is ignored and the texel is
      // opaque.
      return ((bits == 16 && !(raw & 0x8000u)) ? 0u : 0xFF000000u) |
             expand5((raw >> 10) & 31) << 16 | expand5((raw >> 5) & 31) << 8 | expand5(raw & 31);
    case 24: return 0xFF000000u | raw;
    default: return raw;
  }
}

// Turns file values into texels: through the palette for mapped images.
class Texels {
public:
  bool readPalette(ByteReader& in, const Header& h) {
    // Without a palette, only images that do not need one pass. A palette in an unmapped image is
    // still read below, since the pixels come after it, but mapped_ stays false and it is not
    // used.
    if (h.mapType == 0) return h.type % kRle != kMapped || refuse("mapped image without a palette");
    if (h.mapBits != 15 && h.mapBits != 16 && h.mapBits != 24 && h.mapBits != 32) {
      return refuse("unsupported palette depth");
    }
    uint32_t entryBytes = (h.mapBits + 7) / 8u;
    // Checked before the entries are allocated and read, so the loop below stays within the data.
    if (uint64_t{h.mapLength} * entryBytes > in.remaining()) return refuse("palette cut short");
    palette_.resize(h.mapLength);
    for (uint32_t& entry : palette_) entry = toArgb(readRaw(in, entryBytes), h.mapBits);
    first_ = h.mapFirst;
    mapped_ = h.type % kRle == kMapped;
    return true;
  }
  bool texel(uint32_t raw, uint32_t bits, uint32_t& out) const {
    if (!mapped_) {
      out = toArgb(raw, bits);
      return true;
    }
    // The lower bound comes first because the unsigned subtraction would wrap. With first_ 16 and
    // 4 entries, 16 to 19 are valid.
    if (raw < first_ || raw - first_ >= palette_.size()) return refuse("palette index past the palette");
    out = palette_[raw - first_];
    return true;
  }

private:
  std::vector<uint32_t> palette_;
  uint32_t first_ = 0;
  bool mapped_ = false;
};

bool checkDepth(const Header& h) {
  uint8_t base = h.type % kRle;
  // Leaves types 1, 2, 3 and their RLE forms 9, 10, 11; the first test removes 0 and 8.
  if ((h.type & ~kRle) == 0 || base > kGrey || h.type > 11) return refuse("unsupported image type");
  if (base == kMapped) return h.bits == 8 || h.bits == 16 || refuse("unsupported index depth");
  if (base == kGrey) return h.bits == 8 || refuse("unsupported grey depth");
  return h.bits == 15 || h.bits == 16 || h.bits == 24 || h.bits == 32 ||
         refuse("unsupported pixel depth");
}

// Reads count texels in file order; RLE packets may not run past the image.
bool readTexels(ByteReader& in, const Header& h, const Texels& texels, std::vector<uint32_t>& out) {
  uint32_t bytes = (h.bits + 7) / 8u;
  uint64_t count = out.size();
  bool rle = h.type & kRle;
  // The length of RLE data is not known in advance, so there the reader is asked after each value
  // instead.
  if (!rle && count * bytes > in.remaining()) return refuse("pixels cut short");
  for (uint64_t i = 0; i < count;) {
    uint32_t run = 1;
    bool repeat = false;
    if (rle) {
      uint8_t packet = in.u8();
      // Packet 0x83 repeats one value 4 times, while 0x03 is followed by 4 separate values.
      run = (packet & 0x7Fu) + 1;
      repeat = packet & 0x80u;
      if (run > count - i) return refuse("RLE run past the image");
    }
    for (uint32_t k = 0; k < run; ++k) {
      if (k == 0 || !repeat) {
        uint32_t raw = readRaw(in, bytes);
        if (in.failed()) return refuse("pixels cut short");
        if (!texels.texel(raw, h.bits, out[i + k])) return false;
      } else {
        // Copies the converted texel, so the palette lookup happens once per run.
        out[i + k] = out[i];
      }
    }
    i += run;
  }
  return true;
}

bool hasAlpha(const Header& h) {
  uint8_t base = h.type % kRle;
  uint32_t bits = base == kMapped ? h.mapBits : h.bits;
  // 16-bit images count as having alpha only if the descriptor's low four bits declare some;
  // otherwise a clear top bit would make texels vanish.
  return base != kGrey && (bits == 32 || (bits == 16 && (h.descriptor & 0x0F) != 0));
}

}  // namespace
}  // namespace tga

std::optional<Image> decodeTga(std::span<const std::byte> data, const ImageLimits& limits) {
  using namespace tga;
  ByteReader in(data);
  Header h = readHeader(in);
  in.skip(h.idLength);
  if (in.failed()) return refuse("header cut short"), std::nullopt;
  // The limits are applied before the texel buffer is allocated from the header's size.
  if (!checkDepth(h) || !withinLimits("TGA", h.width, h.height, limits)) return std::nullopt;
  Texels texels;
  if (!texels.readPalette(in, h)) return std::nullopt;
  std::vector<uint32_t> file(uint64_t{h.width} * h.height);
  if (!readTexels(in, h, texels, file)) return std::nullopt;

  Image image;
  image.info = gfx::findFormat(hasAlpha(h) ? gfx::D3DFMT_A8R8G8B8 : gfx::D3DFMT_X8R8G8B8);
  image.width = h.width;
  image.height = h.height;
  image.allocate();
  bool top = h.descriptor & kTopOrigin;
  for (uint32_t y = 0; y < h.height; ++y) {
    // For a bottom-up file of height 4, output row 0 comes from file row 3.
    const uint32_t* row = file.data() + uint64_t{top ? y : h.height - 1 - y} * h.width;
    std::byte* out = image.bits.data() + uint64_t{y} * h.width * 4;
    for (uint32_t x = 0; x < h.width; ++x) {
      for (int i = 0; i < 4; ++i) out[x * 4 + i] = static_cast<std::byte>(row[x] >> (8 * i));
    }
  }
  return image;
}

}  // namespace host::gfxu
