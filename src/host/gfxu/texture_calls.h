#pragma once
#include <cstdint>

#include "host/gfx/device.h"
#include "host/gfxu/convert.h"
#include "host/gfxu/decoders.h"

// The texture and surface helpers the engine calls beside its device: creation from
// image files, fills, surface loads with conversion, mip filtering and DDS saving.
// They write level storage directly and mark the texture dirty, so they also fill
// default-pool textures that cannot be locked.
namespace host::gfxu {

constexpr uint32_t D3DX_DEFAULT = 0xFFFFFFFFu;
constexpr uint32_t D3DX_DEFAULT_NONPOW2 = 0xFFFFFFFEu;
constexpr uint32_t D3DX_FILTER_NONE = 1;
constexpr uint32_t D3DX_FILTER_POINT = 2;
constexpr uint32_t D3DX_FILTER_LINEAR = 3;
constexpr uint32_t D3DX_FILTER_TRIANGLE = 4;
constexpr uint32_t D3DX_FILTER_BOX = 5;
// Accepted and not applied: conversions round to nearest.
constexpr uint32_t D3DX_FILTER_DITHER = 0x80000;

struct Vector2 {
  float x, y;
};
struct Vector3 {
  float x, y, z;
};
struct Vector4 {
  float x, y, z, w;  // red, green, blue, alpha
};

struct ImageInfo {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint32_t Depth = 1;
  uint32_t MipLevels = 1;
  gfx::Format Format = gfx::D3DFMT_UNKNOWN;
  gfx::ResourceType ResourceType = gfx::D3DRTYPE_TEXTURE;
  FileFormat ImageFileFormat = FileFormat::Bmp;
};

using FillCallback = void (*)(Vector4* out, const Vector2* texCoord, const Vector2* texelSize, void* data);
using FillCubeCallback = void (*)(Vector4* out, const Vector3* texCoord, const Vector3* texelSize,
                                  void* data);

// Width and height 0 or D3DX_DEFAULT round the image's size up to powers of two,
// D3DX_DEFAULT_NONPOW2 keeps it; mip levels 0 or D3DX_DEFAULT make a full chain;
// format D3DFMT_UNKNOWN keeps the image's. A DDS keeps its own levels when size and
// format match; of a volume the first slice of each level is taken. A colour key (an A8R8G8B8 value, 0 for none) turns the image's texels
// of that colour into transparent black before any resizing. Palettes out are left as
// they are: no adapter offers textures of a palette format.
gfx::Result CreateTextureFromFileInMemoryEx(gfx::Device* device, const void* data, uint32_t size,
                                            uint32_t width, uint32_t height, uint32_t mipLevels,
                                            uint32_t usage, gfx::Format format, gfx::Pool pool,
                                            uint32_t filter, uint32_t mipFilter, uint32_t colorKey,
                                            ImageInfo* info, PaletteEntry* palette,
                                            gfx::Texture** out);
// The file is read through the host file layer ("\" separators, case ignored).
gfx::Result CreateTextureFromFileExA(gfx::Device* device, const char* path, uint32_t width,
                                     uint32_t height, uint32_t mipLevels, uint32_t usage,
                                     gfx::Format format, gfx::Pool pool, uint32_t filter,
                                     uint32_t mipFilter, uint32_t colorKey, ImageInfo* info,
                                     PaletteEntry* palette, gfx::Texture** out);
gfx::Result CreateTextureFromFileA(gfx::Device* device, const char* path, gfx::Texture** out);

// Calls the function for every texel of every level with the texel's centre and size
// in texture coordinates (cube faces: the direction through the texel's centre).
gfx::Result FillTexture(gfx::Texture* texture, FillCallback function, void* data);
gfx::Result FillCubeTexture(gfx::CubeTexture* texture, FillCubeCallback function, void* data);

// Copies a rectangle (null: all) into a rectangle of the target, converting formats
// (see toFloat) and resizing with NONE or POINT (point) or LINEAR / TRIANGLE / BOX /
// DEFAULT. Rectangles of block formats must lie on block edges, those of YUV formats
// on pairs. A palette-format source needs its palette; the target's palette is not
// used (palette formats are never written). The colour key is applied to the source.
gfx::Result LoadSurfaceFromSurface(gfx::Surface* target, const PaletteEntry* targetPalette,
                                   const gfx::Rect* targetRect, gfx::Surface* source,
                                   const PaletteEntry* sourcePalette, const gfx::Rect* sourceRect,
                                   uint32_t filter, uint32_t colorKey);
gfx::Result LoadSurfaceFromMemory(gfx::Surface* target, const PaletteEntry* targetPalette,
                                  const gfx::Rect* targetRect, const void* source,
                                  gfx::Format sourceFormat, uint32_t sourcePitch,
                                  const PaletteEntry* sourcePalette, const gfx::Rect* sourceRect,
                                  uint32_t filter, uint32_t colorKey);
// Rebuilds the levels below sourceLevel with a box filter (D3DX_DEFAULT: from 0).
gfx::Result FilterTexture(gfx::BaseTexture* texture, const PaletteEntry* palette, uint32_t sourceLevel,
                          uint32_t filter);
// Saves every face and level as a DDS file; BMP, TGA, PNG and JPEG files hold level 0
// (of the first face) in 8-bit colour (see encodeImage).
gfx::Result SaveTextureToFile(const char* path, FileFormat format, gfx::BaseTexture* texture,
                              const PaletteEntry* palette);

}  // namespace host::gfxu
