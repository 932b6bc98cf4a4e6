/*
 * Decodes an uncompressed 8, 24 or 32-bit BMP held in memory into an X8R8G8B8 image whose first
 * row is the top one. The header is read and checked first, then the size limits, then the palette
 * of an 8-bit file, and the image is allocated only once the file is known to hold its rows.
 */
#include "host/gfxu/byte_reader.h"
#include "host/gfxu/decoders.h"
#include "platform/messages.h"

namespace host::gfxu {
namespace bmp {
namespace {

constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kPlainRgb = 0;

bool refuse(const char* reason) {
  RLWarning("BMP: %s", reason);
  return false;
}

struct Header {
  uint32_t pixelOffset, infoSize;
  int32_t width, height;
  uint16_t planes, bits;
  uint32_t compression, colours;
};

// Consumes 54 bytes, the file header and a 40-byte info header. Fields of a short file read as 0,
// so failed() must be asked before they are judged.
bool readHeader(ByteReader& in, Header& h) {
  uint16_t magic = in.u16();
  in.skip(8);  // file size, reserved
  h.pixelOffset = in.u32();
  h.infoSize = in.u32();
  h.width = in.i32();
  h.height = in.i32();
  h.planes = in.u16();
  h.bits = in.u16();
  h.compression = in.u32();
  in.skip(12);  // image size, resolution
  h.colours = in.u32();
  in.skip(4);
  if (in.failed()) return refuse("header cut short");
  if (magic != 0x4D42) return refuse("not a BMP file");
  // Longer info headers pass, because the palette and the pixels are reached by absolute seeks and
  // not by reading on from here.
  if (h.infoSize < 40) return refuse("unsupported info header");
  if (h.planes != 1 || (h.bits != 8 && h.bits != 24 && h.bits != 32)) {
    return refuse("unsupported pixel depth");
  }
  if (h.compression != kPlainRgb) return refuse("compressed bitmaps are not supported");
  return true;
}

bool readPalette(std::span<const std::byte> data, const Header& h, std::vector<uint32_t>& palette) {
  uint32_t count = h.colours ? h.colours : 256;
  if (count > 256) return refuse("palette larger than 256 colours");
  ByteReader in(data);
  in.seek(uint64_t{kFileHeaderBytes} + h.infoSize);
  palette.resize(count);
  // An entry's bytes are blue, green, red and one unused, so the little-endian word is already
  // 0xRRGGBB; the top byte is replaced by opaque alpha.
  for (uint32_t& entry : palette) entry = 0xFF000000u | (in.u32() & 0xFFFFFFu);
  return !in.failed() || refuse("palette cut short");
}

}  // namespace
}  // namespace bmp

std::optional<Image> decodeBmp(std::span<const std::byte> data, const ImageLimits& limits) {
  using namespace bmp;
  ByteReader in(data);
  Header h;
  if (!readHeader(in, h)) return std::nullopt;
  bool topDown = h.height < 0;
  // Widened before negating, since the negative of INT32_MIN does not fit in 32 bits.
  int64_t height = topDown ? -int64_t{h.height} : h.height;
  if (h.width <= 0 || height > UINT32_MAX ||
      !withinLimits("BMP", static_cast<uint32_t>(h.width), static_cast<uint32_t>(height),
                    limits)) {
    if (h.width <= 0) refuse("bad width");
    return std::nullopt;
  }
  uint32_t width = static_cast<uint32_t>(h.width);
  // Rows are padded to 4 bytes: width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12 bytes for 9 of
  // pixels.
  uint64_t rowBytes = (uint64_t{width} * h.bits + 31) / 32 * 4;
  std::vector<uint32_t> palette;
  if (h.bits == 8 && !readPalette(data, h, palette)) return std::nullopt;
  in.seek(h.pixelOffset);
  // With all rows known to be present, in.bytes below cannot come back empty.
  if (in.failed() || rowBytes * height > in.remaining()) return refuse("pixels cut short"), std::nullopt;

  Image image;
  image.info = gfx::findFormat(gfx::D3DFMT_X8R8G8B8);
  image.width = width;
  image.height = static_cast<uint32_t>(height);
  image.allocate();
  uint32_t step = h.bits / 8;
  for (uint32_t y = 0; y < image.height; ++y) {
    std::span<const std::byte> row = in.bytes(rowBytes);
    // Bottom-up files store the last row first: with height 4, file row 0 goes to image row 3.
    std::byte* out = image.level(0, 0) + uint64_t{topDown ? y : image.height - 1 - y} * width * 4;
    for (uint32_t x = 0; x < width; ++x) {
      const std::byte* p = row.data() + uint64_t{x} * step;
      uint32_t texel;
      if (step == 1) {
        uint32_t index = std::to_integer<uint32_t>(p[0]);
        // A palette may have fewer than 256 entries, so a byte can index past its end.
        if (index >= palette.size()) return refuse("palette index past the palette"), std::nullopt;
        texel = palette[index];
      } else {
        texel = 0xFF000000u | std::to_integer<uint32_t>(p[2]) << 16 |
                std::to_integer<uint32_t>(p[1]) << 8 | std::to_integer<uint32_t>(p[0]);
      }
      for (int i = 0; i < 4; ++i) out[x * 4 + i] = static_cast<std::byte>(texel >> (8 * i));
    }
  }
  return image;
}

}  // namespace host::gfxu
