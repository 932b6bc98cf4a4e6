#include "host/gfx/format_table.h"

#include <array>

namespace host::gfx {
namespace {

constexpr Channel none{};
constexpr Channel ch(uint8_t shift, uint8_t bits) { return {shift, bits}; }

constexpr FormatInfo colour(Format f, const char* name, uint8_t bytes, Layout layout, Channel r,
                            Channel g, Channel b, Channel a) {
  return {f, name, bytes, 1, layout, r, g, b, a, true, false, layout == Layout::Float, {}};
}
constexpr FormatInfo block(Format f, const char* name, uint8_t bytes) {
  return {f, name, bytes, 4, Layout::Block, none, none, none, none, true, false, false, {}};
}
constexpr FormatInfo depth(Format f, const char* name, uint8_t bytes) {
  return {f, name, bytes, 1, Layout::Depth, none, none, none, none, false, true, false, {}};
}
constexpr FormatInfo plain(Format f, const char* name, uint8_t bytes, Layout layout) {
  return {f, name, bytes, 1, layout, none, none, none, none, true, false, false, {}};
}

constexpr std::array kFormats{
    colour(D3DFMT_R8G8B8, "R8G8B8", 3, Layout::Unorm, ch(16, 8), ch(8, 8), ch(0, 8), none),
    colour(D3DFMT_A8R8G8B8, "A8R8G8B8", 4, Layout::Unorm, ch(16, 8), ch(8, 8), ch(0, 8),
           ch(24, 8)),
    colour(D3DFMT_X8R8G8B8, "X8R8G8B8", 4, Layout::Unorm, ch(16, 8), ch(8, 8), ch(0, 8), none),
    colour(D3DFMT_R5G6B5, "R5G6B5", 2, Layout::Unorm, ch(11, 5), ch(5, 6), ch(0, 5), none),
    colour(D3DFMT_X1R5G5B5, "X1R5G5B5", 2, Layout::Unorm, ch(10, 5), ch(5, 5), ch(0, 5), none),
    colour(D3DFMT_A1R5G5B5, "A1R5G5B5", 2, Layout::Unorm, ch(10, 5), ch(5, 5), ch(0, 5),
           ch(15, 1)),
    colour(D3DFMT_A4R4G4B4, "A4R4G4B4", 2, Layout::Unorm, ch(8, 4), ch(4, 4), ch(0, 4),
           ch(12, 4)),
    colour(D3DFMT_X4R4G4B4, "X4R4G4B4", 2, Layout::Unorm, ch(8, 4), ch(4, 4), ch(0, 4), none),
    block(D3DFMT_DXT1, "DXT1", 8),
    block(D3DFMT_DXT2, "DXT2", 16),
    block(D3DFMT_DXT3, "DXT3", 16),
    block(D3DFMT_DXT4, "DXT4", 16),
    block(D3DFMT_DXT5, "DXT5", 16),
    colour(D3DFMT_V8U8, "V8U8", 2, Layout::Snorm, ch(0, 8), ch(8, 8), none, none),
    depth(D3DFMT_D16, "D16", 2),
    depth(D3DFMT_D15S1, "D15S1", 2),
    depth(D3DFMT_D24S8, "D24S8", 4),
    depth(D3DFMT_D24X8, "D24X8", 4),
    depth(D3DFMT_D24X4S4, "D24X4S4", 4),
    depth(D3DFMT_D32, "D32", 4),
    plain(D3DFMT_INDEX16, "INDEX16", 2, Layout::Index),
    colour(D3DFMT_R16F, "R16F", 2, Layout::Float, ch(0, 16), none, none, none),
    colour(D3DFMT_G16R16F, "G16R16F", 4, Layout::Float, ch(0, 16), ch(16, 16), none, none),
    colour(D3DFMT_A16B16G16R16F, "A16B16G16R16F", 8, Layout::Float, ch(0, 16), ch(16, 16),
           ch(32, 16), ch(48, 16)),
    colour(D3DFMT_R32F, "R32F", 4, Layout::Float, ch(0, 32), none, none, none),
    colour(D3DFMT_A32B32G32R32F, "A32B32G32R32F", 16, Layout::Float, ch(0, 32), ch(32, 32),
           ch(64, 32), ch(96, 32)),
    plain(D3DFMT_YUY2, "YUY2", 2, Layout::Yuv),
    plain(D3DFMT_P8, "P8", 1, Layout::Palette),
    plain(D3DFMT_A8P8, "A8P8", 2, Layout::Palette),
    plain(D3DFMT_UYVY, "UYVY", 2, Layout::Yuv),
};

}  // namespace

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
  uint64_t units = (uint64_t{width} + info.blockEdge - 1) / info.blockEdge;
  return units * info.bytes;
}

uint32_t rowCount(const FormatInfo& info, uint32_t height) {
  return static_cast<uint32_t>((uint64_t{height} + info.blockEdge - 1) / info.blockEdge);
}

uint64_t levelBytes(const FormatInfo& info, uint32_t width, uint32_t height) {
  return rowPitch(info, width) * rowCount(info, height);
}

}  // namespace host::gfx
