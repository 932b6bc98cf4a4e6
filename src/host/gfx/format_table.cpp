/*
 * Holds one constant table describing each supported pixel format, and works out sizes from it.
 * Small builder functions fill the fields that formats of one kind share, so that a table entry
 * states only what differs. findFormat looks an entry up, and its result is what rowPitch,
 * rowCount and levelBytes need; these count in blocks, so compressed and plain formats take the
 * same path.
 */
#include "host/gfx/format_table.h"

#include <GL/glcorearb.h>

#include <array>

namespace host::gfx {
namespace {

// Marks a channel the format does not store.
constexpr Channel none{};
// The shift is the channel's lowest bit: red in R5G6B5 is ch(11, 5), bits 11 to 15.
constexpr Channel ch(uint8_t shift, uint8_t bits) { return {shift, bits}; }

// The gl backend's upload of a format; formats without one are refused there.
constexpr GlUpload gl(uint32_t internal, uint32_t format, uint32_t type,
                      const char (&swizzle)[5] = "rgba") {
  // The parameter type accepts only a literal of exactly four letters, so a swizzle of the wrong
  // length does not compile. In the entries, a 1 takes the place of a channel the format lacks, as
  // in "rgb1" for X8R8G8B8, whose top byte is unused.
  return {internal, format, type, {swizzle[0], swizzle[1], swizzle[2], swizzle[3], 0}, false};
}
// Compressed where the driver has S3TC, else decoded to BGRA bytes at upload.
constexpr GlUpload s3tc(uint32_t internal) {
  return {internal, GL_BGRA, GL_UNSIGNED_BYTE, "rgba", true};
}

// The fields are filled by position, so a change to the order in FormatInfo must be made in all
// four builders. The block edge is 1 here, and the last flag follows from the layout.
constexpr FormatInfo colour(Format f, const char* name, uint8_t bytes, Layout layout, Channel r,
                            Channel g, Channel b, Channel a, GlUpload upload) {
  return {f, name, bytes, 1, layout, r, g, b, a, true, false, layout == Layout::Float, upload};
}
// Here bytes counts a block of 4 by 4 pixels, not one pixel: DXT1 takes 8 bytes for 16 pixels.
constexpr FormatInfo block(Format f, const char* name, uint8_t bytes, GlUpload upload) {
  return {f, name, bytes, 4, Layout::Block, none, none, none, none, true, false, false, upload};
}
// The upload may be left out, as D15S1 and D24X4S4 do.
constexpr FormatInfo depth(Format f, const char* name, uint8_t bytes, GlUpload upload = {}) {
  return {f, name, bytes, 1, Layout::Depth, none, none, none, none, false, true, false, upload};
}
// For layouts whose bytes are not separate colour channels: indices, palette entries and YUV
// pairs.
constexpr FormatInfo plain(Format f, const char* name, uint8_t bytes, Layout layout,
                           GlUpload upload = {}) {
  return {f, name, bytes, 1, layout, none, none, none, none, true, false, false, upload};
}
// YUV pairs are stored as RGBA bytes of half the width and converted when copied.
constexpr GlUpload kYuvPairs = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, "rgba", false};

// The array takes its size from the entries, so adding a format needs no count. DXT2 shares its
// upload with DXT3, and DXT4 with DXT5.
constexpr std::array kFormats{
    colour(D3DFMT_R8G8B8, "R8G8B8", 3, Layout::Unorm, ch(16, 8), ch(8, 8), ch(0, 8), none,
           gl(GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE)),
    colour(D3DFMT_A8R8G8B8, "A8R8G8B8", 4, Layout::Unorm, ch(16, 8), ch(8, 8), ch(0, 8),
           ch(24, 8), gl(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE)),
    colour(D3DFMT_X8R8G8B8, "X8R8G8B8", 4, Layout::Unorm, ch(16, 8), ch(8, 8), ch(0, 8), none,
           gl(GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, "rgb1")),
    colour(D3DFMT_R5G6B5, "R5G6B5", 2, Layout::Unorm, ch(11, 5), ch(5, 6), ch(0, 5), none,
           gl(GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5)),
    colour(D3DFMT_X1R5G5B5, "X1R5G5B5", 2, Layout::Unorm, ch(10, 5), ch(5, 5), ch(0, 5), none,
           gl(GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, "rgb1")),
    colour(D3DFMT_A1R5G5B5, "A1R5G5B5", 2, Layout::Unorm, ch(10, 5), ch(5, 5), ch(0, 5),
           ch(15, 1), gl(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV)),
    colour(D3DFMT_A4R4G4B4, "A4R4G4B4", 2, Layout::Unorm, ch(8, 4), ch(4, 4), ch(0, 4),
           ch(12, 4), gl(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV)),
    colour(D3DFMT_X4R4G4B4, "X4R4G4B4", 2, Layout::Unorm, ch(8, 4), ch(4, 4), ch(0, 4), none,
           gl(GL_RGB4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, "rgb1")),
    block(D3DFMT_DXT1, "DXT1", 8, s3tc(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT)),
    block(D3DFMT_DXT2, "DXT2", 16, s3tc(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT)),
    block(D3DFMT_DXT3, "DXT3", 16, s3tc(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT)),
    block(D3DFMT_DXT4, "DXT4", 16, s3tc(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT)),
    block(D3DFMT_DXT5, "DXT5", 16, s3tc(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT)),
    colour(D3DFMT_V8U8, "V8U8", 2, Layout::Snorm, ch(0, 8), ch(8, 8), none, none,
           gl(GL_RG8_SNORM, GL_RG, GL_BYTE, "rg11")),
    depth(D3DFMT_D16, "D16", 2, gl(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT)),
    depth(D3DFMT_D15S1, "D15S1", 2),
    depth(D3DFMT_D24S8, "D24S8", 4, gl(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8)),
    depth(D3DFMT_D24X8, "D24X8", 4, gl(GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT)),
    depth(D3DFMT_D24X4S4, "D24X4S4", 4),
    depth(D3DFMT_D32, "D32", 4, gl(GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT)),
    plain(D3DFMT_INDEX16, "INDEX16", 2, Layout::Index),
    colour(D3DFMT_R16F, "R16F", 2, Layout::Float, ch(0, 16), none, none, none,
           gl(GL_R16F, GL_RED, GL_HALF_FLOAT, "r111")),
    colour(D3DFMT_G16R16F, "G16R16F", 4, Layout::Float, ch(0, 16), ch(16, 16), none, none,
           gl(GL_RG16F, GL_RG, GL_HALF_FLOAT, "rg11")),
    colour(D3DFMT_A16B16G16R16F, "A16B16G16R16F", 8, Layout::Float, ch(0, 16), ch(16, 16),
           ch(32, 16), ch(48, 16), gl(GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT)),
    colour(D3DFMT_R32F, "R32F", 4, Layout::Float, ch(0, 32), none, none, none,
           gl(GL_R32F, GL_RED, GL_FLOAT, "r111")),
    colour(D3DFMT_A32B32G32R32F, "A32B32G32R32F", 16, Layout::Float, ch(0, 32), ch(32, 32),
           ch(64, 32), ch(96, 32), gl(GL_RGBA32F, GL_RGBA, GL_FLOAT)),
    plain(D3DFMT_YUY2, "YUY2", 2, Layout::Yuv, kYuvPairs),
    plain(D3DFMT_P8, "P8", 1, Layout::Palette),
    plain(D3DFMT_A8P8, "A8P8", 2, Layout::Palette),
    plain(D3DFMT_UYVY, "UYVY", 2, Layout::Yuv, kYuvPairs),
};

}  // namespace

// Searches in table order. The pointer stays valid for the life of the program, and is null for a
// format not listed, which callers must test before using the size functions.
const FormatInfo* findFormat(Format format) {
  for (const FormatInfo& info : kFormats) {
    if (info.format == format) return &info;
  }
  return nullptr;
}

const char* formatName(Format format) {
  const FormatInfo* info = findFormat(format);
  return info ? info->name : "unknown";
}

uint64_t rowPitch(const FormatInfo& info, uint32_t width) {
  // Rounds up to whole blocks: a DXT1 row 10 pixels wide is (10 + 3) / 4 = 3 blocks, or 24 bytes.
  // Rows get no alignment padding, so R8G8B8 at width 5 takes 15 bytes. The 64-bit sum keeps large
  // widths from wrapping.
  uint64_t units = (uint64_t{width} + info.blockEdge - 1) / info.blockEdge;
  return units * info.bytes;
}

uint32_t rowCount(const FormatInfo& info, uint32_t height) {
  // Counts rows of blocks, not of pixels: a DXT1 level 2 pixels high has one row.
  return static_cast<uint32_t>((uint64_t{height} + info.blockEdge - 1) / info.blockEdge);
}

uint64_t levelBytes(const FormatInfo& info, uint32_t width, uint32_t height) {
  // Even a 1 by 1 DXT1 level takes a whole block of 8 bytes; 256 by 256 in DXT5 is 1024 * 64 =
  // 65536.
  return rowPitch(info, width) * rowCount(info, height);
}

}  // namespace host::gfx
