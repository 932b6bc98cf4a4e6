/*
 * Turns DDS files into Image values and back, copying the level data as it stands without
 * converting pixels. decodeDds reads the fixed header, maps its pixel format to a FormatInfo,
 * checks the shape, and copies pixels only once their computed size is known to fit in what is
 * left of the input. encodeDds writes the header fields in the order readHeader takes them, so the
 * two have to change together. On both sides kByCode decides whether a format is named by its code
 * or by bit count and masks.
 */
#include <algorithm>
#include <array>

#include "host/gfxu/byte_reader.h"
#include "host/gfxu/byte_writer.h"
#include "host/gfxu/decoders.h"
#include "platform/messages.h"

namespace host::gfxu {
namespace dds {
namespace {

using gfx::Format;
using gfx::FormatInfo;
using gfx::Layout;

constexpr uint32_t kMagic = gfx::makeFourCC('D', 'D', 'S', ' ');
constexpr uint32_t kHeaderSize = 124;
constexpr uint32_t kPixelFormatSize = 32;
constexpr uint32_t kFileHeaderBytes = 4 + kHeaderSize;

constexpr uint32_t kCaps = 0x1, kHeight = 0x2, kWidth = 0x4, kPitch = 0x8,
                   kPixelFormat = 0x1000, kMipCount = 0x20000, kLinearSize = 0x80000,
                   kDepth = 0x800000;
constexpr uint32_t kAlphaPixels = 0x1, kFourCC = 0x4, kRgb = 0x40, kBumpDuDv = 0x80000;
constexpr uint32_t kCapsComplex = 0x8, kCapsTexture = 0x1000, kCapsMipmap = 0x400000;
constexpr uint32_t kCubemap = 0x200, kAllFaces = 0xFC00, kVolume = 0x200000;

// Formats stored by their code in the four-character field: those without masks
// that say them (blocks, floats, YUV, depth and palette indices).
constexpr std::array kByCode{gfx::D3DFMT_DXT1,    gfx::D3DFMT_DXT2,    gfx::D3DFMT_DXT3,
                             gfx::D3DFMT_DXT4,    gfx::D3DFMT_DXT5,    gfx::D3DFMT_R16F,
                             gfx::D3DFMT_G16R16F, gfx::D3DFMT_A16B16G16R16F,
                             gfx::D3DFMT_R32F,    gfx::D3DFMT_A32B32G32R32F,
                             gfx::D3DFMT_YUY2,    gfx::D3DFMT_UYVY,    gfx::D3DFMT_D16,
                             gfx::D3DFMT_D15S1,   gfx::D3DFMT_D24S8,   gfx::D3DFMT_D24X8,
                             gfx::D3DFMT_D24X4S4, gfx::D3DFMT_D32,     gfx::D3DFMT_P8,
                             gfx::D3DFMT_A8P8};
// Formats stored by bit count and masks.
constexpr std::array kByMasks{gfx::D3DFMT_A8R8G8B8, gfx::D3DFMT_X8R8G8B8, gfx::D3DFMT_R8G8B8,
                              gfx::D3DFMT_R5G6B5,   gfx::D3DFMT_X1R5G5B5, gfx::D3DFMT_A1R5G5B5,
                              gfx::D3DFMT_A4R4G4B4, gfx::D3DFMT_X4R4G4B4, gfx::D3DFMT_V8U8};

// The 64-bit one keeps the shift defined for a channel 32 bits wide. Eight bits at shift 16 give
// 0xFF0000; an absent channel gives 0, which formatOf compares like any other mask.
uint32_t mask(gfx::Channel c) {
  return c.bits == 0 ? 0u : static_cast<uint32_t>(((uint64_t{1} << c.bits) - 1) << c.shift);
}

bool storedByCode(const FormatInfo& info) {
  return std::find(kByCode.begin(), kByCode.end(), info.format) != kByCode.end();
}

struct PixelFormat {
  uint32_t flags, fourCC, bitCount, r, g, b, a;
};

// With kFourCC set the masks are not looked at, and a code outside kByCode gives null. Otherwise
// the bit count and the four masks must agree exactly.
const FormatInfo* formatOf(const PixelFormat& pf) {
  if (pf.flags & kFourCC) {
    for (Format f : kByCode) {
      if (pf.fourCC == static_cast<uint32_t>(f)) return gfx::findFormat(f);
    }
    return nullptr;
  }
  // Without its flag the alpha field is ignored, so stray bits there do not stop a 32-bit file
  // from matching X8R8G8B8.
  uint32_t alpha = (pf.flags & kAlphaPixels) ? pf.a : 0;
  for (Format f : kByMasks) {
    const FormatInfo* info = gfx::findFormat(f);
    if (pf.bitCount == info->bytes * 8u && pf.r == mask(info->r) && pf.g == mask(info->g) &&
        pf.b == mask(info->b) && alpha == mask(info->a)) {
      return info;
    }
  }
  return nullptr;
}

// Returns false so that a check can report and fail in one statement.
bool refuse(const char* reason) {
  RLWarning("DDS: %s", reason);
  return false;
}

struct Header {
  uint32_t flags, height, width, pitch, depth, mipCount, caps2;
  PixelFormat pf;
};

// Takes the fields in file order and tests failed() once after the last read, before a value is
// compared or used.
bool readHeader(ByteReader& in, Header& h) {
  uint32_t magic = in.u32();
  uint32_t size = in.u32();
  h.flags = in.u32();
  h.height = in.u32();
  h.width = in.u32();
  h.pitch = in.u32();
  h.depth = in.u32();
  h.mipCount = in.u32();
  in.skip(11 * 4);
  uint32_t pfSize = in.u32();
  // Braced initialisers run left to right, so the seven reads land in the order PixelFormat
  // declares its members; reordering that struct would misread files.
  h.pf = {in.u32(), in.u32(), in.u32(), in.u32(), in.u32(), in.u32(), in.u32()};
  in.u32();  // caps
  h.caps2 = in.u32();
  in.skip(3 * 4);
  if (in.failed()) return refuse("header cut short");
  if (magic != kMagic) return refuse("not a DDS file");
  if (size != kHeaderSize || pfSize != kPixelFormatSize) return refuse("bad header size");
  return true;
}

bool checkShape(const Header& h, const FormatInfo* info, Image& image, const ImageLimits& limits) {
  if (!info) return refuse("unsupported pixel format");
  if (!withinLimits("DDS", h.width, h.height, limits)) return false;
  image.info = info;
  image.width = h.width;
  image.height = h.height;
  // The depth field counts only under the volume bit; in other files its value is ignored.
  if (h.caps2 & kVolume) {
    if (h.caps2 & kCubemap) return refuse("both a volume and a cube map");
    if (h.depth == 0 || h.depth > limits.maxDepth) return refuse("volume depth 0 or past the limit");
    image.depth = h.depth;
  }
  // A count of 0, or a count without its flag, means a single level.
  image.levels = (h.flags & kMipCount) && h.mipCount > 0 ? h.mipCount : 1;
  // The chain follows the largest edge: 8 x 4 x 4 allows 4 levels (8, 4, 2, 1), so a count of 5 is
  // refused.
  if (image.levels > fullMipChain(std::max(h.width, image.depth), h.height)) {
    return refuse("mip count past the chain");
  }
  if (h.caps2 & kCubemap) {
    // 0xFC00 has one bit for each of the six faces, and the size computed in decodeDds counts on
    // all six being stored.
    if ((h.caps2 & kAllFaces) != kAllFaces) return refuse("cube map without all six faces");
    if (h.width != h.height) return refuse("cube map faces are not square");
    image.faces = 6;
  }
  // Rows are copied with no stride, so padded rows would come out sheared. Eight texels of 4 bytes
  // need a pitch of exactly 32. Formats stored by code skip this test.
  if ((h.flags & kPitch) && !storedByCode(*info) && h.pitch != gfx::rowPitch(*info, h.width)) {
    return refuse("pitch does not match the width");
  }
  return true;
}

}  // namespace
}  // namespace dds

std::optional<Image> decodeDds(std::span<const std::byte> data, const ImageLimits& limits) {
  using namespace dds;
  ByteReader in(data);
  Header h;
  if (!readHeader(in, h)) return std::nullopt;
  Image image;
  if (!checkShape(h, formatOf(h.pf), image, limits)) return std::nullopt;
  uint64_t total = image.faceBytes() * image.faces;
  // Compared before the copy allocates, so a short file that claims a large size is turned away
  // first. Bytes after the last level are ignored.
  if (total > in.remaining()) {
    refuse("levels run past the end of the file");
    return std::nullopt;
  }
  std::span<const std::byte> pixels = in.bytes(total);
  image.bits.assign(pixels.begin(), pixels.end());
  return image;
}

// image.info must be set, and bits must already hold the levels of each face in the order
// decodeDds returns them, because they are appended as they are.
std::vector<std::byte> encodeDds(const Image& image) {
  using namespace dds;
  const FormatInfo& info = *image.info;
  bool byCode = storedByCode(info);
  bool mips = image.levels > 1;
  bool cube = image.faces == 6;
  // A depth of 1 is written as a flat image, with 0 in the depth field and no volume bit.
  bool volume = image.depth > 1;
  std::vector<std::byte> out;
  out.reserve(kFileHeaderBytes + image.bits.size());
  put32(out, kMagic);
  put32(out, kHeaderSize);
  put32(out, kCaps | kHeight | kWidth | kPixelFormat | (mips ? kMipCount : 0) |
                 (info.layout == Layout::Block ? kLinearSize : kPitch) | (volume ? kDepth : 0));
  put32(out, image.height);
  put32(out, image.width);
  // Block formats give the byte size of the first level, others the bytes of one row. DXT1 at 6 x
  // 6 gives 2 x 2 blocks of 8 bytes, so 32.
  put32(out, static_cast<uint32_t>(info.layout == Layout::Block
                                       ? mipLevelBytes(info, image.width, image.height, 0)
                                       : gfx::rowPitch(info, image.width)));
  put32(out, volume ? image.depth : 0);
  put32(out, image.levels);
  for (int i = 0; i < 11; ++i) put32(out, 0);
  put32(out, kPixelFormatSize);
  // Of these flags formatOf reads only kFourCC and kAlphaPixels; without the latter A8R8G8B8 would
  // not be recognised on the way back.
  uint32_t pfFlags = byCode ? kFourCC
                     : info.layout == Layout::Snorm ? kBumpDuDv
                                                    : kRgb | (info.a.bits ? kAlphaPixels : 0);
  put32(out, pfFlags);
  put32(out, byCode ? static_cast<uint32_t>(info.format) : 0);
  put32(out, byCode ? 0 : info.bytes * 8u);
  for (gfx::Channel c : {info.r, info.g, info.b, info.a}) put32(out, byCode ? 0 : mask(c));
  put32(out, kCapsTexture | (mips || cube || volume ? kCapsComplex : 0) | (mips ? kCapsMipmap : 0));
  put32(out, (cube ? kCubemap | kAllFaces : 0) | (volume ? kVolume : 0));
  for (int i = 0; i < 3; ++i) put32(out, 0);
  out.insert(out.end(), image.bits.begin(), image.bits.end());
  return out;
}

}  // namespace host::gfxu
