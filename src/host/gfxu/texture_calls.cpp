/*
 * Creates textures from image files, fills them from callbacks, copies rectangles between
 * surfaces, rebuilds mip levels and saves textures to files. Loading takes one of three paths: a
 * PNG decoded straight into the texture, a byte copy of the file's own levels, or a conversion
 * through FloatImage that can resize, apply a colour key and change format. Most work on whole
 * textures goes through eachSurface, which visits the levels of a face from the largest down; the
 * mip code relies on that order, because each level is halved from the one before.
 */
#include "host/gfxu/texture_calls.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>

#include "host/gfxu/convert.h"
#include "host/gfxu/dxt.h"
#include "host/gfxu/png_decoder.h"
#include "host/os/file.h"
#include "platform/messages.h"

namespace host::gfxu {
namespace {

using gfx::D3D_OK;
using gfx::D3DERR_INVALIDCALL;
using gfx::Result;
using gfx::Surface;

// Returned when the image data cannot be decoded or converted; bad arguments give
// D3DERR_INVALIDCALL instead.
constexpr gfx::Result D3DXERR_INVALIDDATA = static_cast<gfx::Result>(0x88760B59u);

// Only the low byte selects the kind, so flags in the higher bits are ignored. Whatever is neither
// none nor point is resized as Linear.
ResizeFilter filterOf(uint32_t filter) {
  uint32_t kind = filter & 0xFFu;
  return kind == D3DX_FILTER_NONE || kind == D3DX_FILTER_POINT ? ResizeFilter::Point
                                                              : ResizeFilter::Linear;
}

// Runs write over a surface's storage: through a lock where the surface locks, else
// straight into it (the caller marks the container dirty).
Result writeSurface(Surface* surface, const std::function<bool(std::byte*, uint64_t)>& write) {
  // The writer must step by the pitch it is handed, since a locked rectangle and the surface's own
  // storage need not share one.
  gfx::LockedRect locked;
  if (gfx::succeeded(surface->LockRect(&locked, nullptr, 0))) {
    // The result is kept until after UnlockRect, so a failed conversion does not leave the surface
    // locked.
    bool ok = write(static_cast<std::byte*>(locked.pBits), static_cast<uint64_t>(locked.Pitch));
    surface->UnlockRect();
    return ok ? D3D_OK : D3DERR_INVALIDCALL;
  }
  return write(surface->bits(), surface->pitch()) ? D3D_OK : D3DERR_INVALIDCALL;
}

bool readSurface(const Surface& surface, FloatImage& out) {
  return toFloat(surface.info(), surface.bits(), surface.pitch(), surface.width(), surface.height(), out);
}

// Every face and level of a texture in storage order; the function's false stops.
Result eachSurface(gfx::BaseTexture* texture, const std::function<bool(uint32_t, uint32_t, Surface*)>& f) {
  // Whatever is not a cube is cast to gfx::Texture, so callers must not pass a volume texture.
  bool cube = texture->GetType() == gfx::D3DRTYPE_CUBETEXTURE;
  for (uint32_t face = 0; face < (cube ? 6u : 1u); ++face) {
    for (uint32_t level = 0; level < texture->GetLevelCount(); ++level) {
      Surface* surface = nullptr;
      Result r = cube ? static_cast<gfx::CubeTexture*>(texture)->GetCubeMapSurface(
                            static_cast<gfx::CubeMapFace>(face), level, &surface)
                      : static_cast<gfx::Texture*>(texture)->GetSurfaceLevel(level, &surface);
      if (gfx::failed(r)) return r;
      bool ok = f(face, level, surface);
      // The reference ends here, so the function must not keep the surface pointer after it
      // returns.
      surface->Release();
      if (!ok) return D3DERR_INVALIDCALL;
    }
    // A face is marked dirty once all its levels are done. This covers the writes that
    // writeSurface makes straight into storage; a walk that stops early does not mark the face it
    // was on.
    if (cube) {
      static_cast<gfx::CubeTexture*>(texture)->AddDirtyRect(static_cast<gfx::CubeMapFace>(face), nullptr);
    }
  }
  if (!cube) static_cast<gfx::Texture*>(texture)->AddDirtyRect(nullptr);
  return D3D_OK;
}

gfx::SurfaceDesc firstLevelDesc(gfx::BaseTexture* texture) {
  gfx::SurfaceDesc desc;
  if (texture->GetType() == gfx::D3DRTYPE_CUBETEXTURE) {
    static_cast<gfx::CubeTexture*>(texture)->GetLevelDesc(0, &desc);
  } else {
    static_cast<gfx::Texture*>(texture)->GetLevelDesc(0, &desc);
  }
  return desc;
}

// Every face and level, byte for byte.
std::optional<Image> wholeTexture(gfx::BaseTexture* texture) {
  gfx::SurfaceDesc desc = firstLevelDesc(texture);
  Image image;
  image.info = gfx::findFormat(desc.Format);
  image.width = desc.Width;
  image.height = desc.Height;
  image.levels = texture->GetLevelCount();
  image.faces = texture->GetType() == gfx::D3DRTYPE_CUBETEXTURE ? 6 : 1;
  // The size of the storage depends on the format, edges, levels and faces, so they are set first.
  image.allocate();
  Result r = eachSurface(texture, [&](uint32_t face, uint32_t level, Surface* surface) {
    // The image's rows are packed without gaps while the surface's pitch may be wider, so rows are
    // copied one at a time and the padding is left out.
    uint64_t rowBytes = gfx::rowPitch(surface->info(), surface->width());
    std::byte* out = image.level(face, level);
    for (uint32_t row = 0; row < gfx::rowCount(surface->info(), surface->height()); ++row) {
      std::memcpy(out + row * rowBytes, surface->bits() + row * surface->pitch(), rowBytes);
    }
    return true;
  });
  if (gfx::failed(r)) return std::nullopt;
  return image;
}

// Level 0 (of the first face) in 8-bit colour, with alpha where the format has it.
std::optional<Image> firstLevelAsArgb(gfx::BaseTexture* texture) {
  std::optional<Image> image;
  eachSurface(texture, [&](uint32_t face, uint32_t level, Surface* surface) {
    FloatImage texels;
    // Returning true skips the other surfaces without ending the walk as a failure. A first level
    // that cannot be read also passes here and leaves the result empty.
    if (face > 0 || level > 0 || !readSurface(*surface, texels)) return true;
    const gfx::FormatInfo& info = surface->info();
    // Block formats are treated as having alpha whatever their a.bits says.
    bool alpha = info.a.bits != 0 || info.layout == gfx::Layout::Block;
    image.emplace();
    image->info = gfx::findFormat(alpha ? gfx::D3DFMT_A8R8G8B8 : gfx::D3DFMT_X8R8G8B8);
    image->width = texels.width;
    image->height = texels.height;
    image->allocate();
    return fromFloat(texels, *image->info, image->bits.data(), uint64_t{image->width} * 4);
  });
  return image;
}

// Texels whose 8-bit colour equals the key become transparent black (0: no key).
void applyColorKey(FloatImage& image, uint32_t key) {
  // Texels hold R, G, B, A as floats, while the key is laid out as A8R8G8B8. Alpha takes part in
  // the comparison: opaque magenta {1, 0, 1, 1} becomes 0xFFFF00FF, so a key of 0x00FF00FF does
  // not match it.
  if (key == 0) return;
  for (uint64_t i = 0; i < image.texels.size(); i += 4) {
    float* t = &image.texels[i];
    auto byte = [](float v) {
      // Values outside 0 to 1 are clamped first, and the rest are rounded to the nearest step: 0.5
      // gives 127.5 and so 128.
      return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
    };
    uint32_t argb = byte(t[3]) << 24 | byte(t[0]) << 16 | byte(t[1]) << 8 | byte(t[2]);
    if (argb == key) std::fill(t, t + 4, 0.0f);
  }
}

// A power of two stays as it is, 200 becomes 256 and 0 becomes 1. The value must not exceed
// 0x80000000, the largest power of two that fits, as std::bit_ceil requires.
uint32_t roundUpPow2(uint32_t v) { return std::bit_ceil(v); }

// For an image edge of 200, D3DX_DEFAULT_NONPOW2 gives 200, and 0 or D3DX_DEFAULT gives 256.
// Another number is taken as it stands, power of two or not.
uint32_t chosenEdge(uint32_t asked, uint32_t image) {
  if (asked == D3DX_DEFAULT_NONPOW2) return image;
  if (asked == 0 || asked == D3DX_DEFAULT) return roundUpPow2(image);
  return asked;
}

// Level 0 as floats at the texture's size; lower levels halve it.
Result fillLevels(gfx::Texture* texture, const Image& image, uint32_t filter, uint32_t colorKey) {
  FloatImage level;
  if (!toFloat(*image.info, image.level(0, 0), gfx::rowPitch(*image.info, image.width), image.width,
               image.height, level)) {
    RLWarning("Image: format %s cannot be converted", image.info->name);
    return D3DXERR_INVALIDDATA;
  }
  // The key is applied before resizing, because filtering blends neighbouring texels and the
  // blended colours would no longer equal the key.
  applyColorKey(level, colorKey);
  gfx::SurfaceDesc desc;
  // The size is read back from the texture, so the image is fitted to what was really created.
  texture->GetLevelDesc(0, &desc);
  if (desc.Width != image.width || desc.Height != image.height) {
    level = resize(level, desc.Width, desc.Height, filterOf(filter));
  }
  return eachSurface(texture, [&](uint32_t, uint32_t index, Surface* surface) {
    // The level is replaced by its half on each visit, so the levels must come in ascending order.
    // Only a 2D texture may come here: a second face would start from the smallest level of the
    // first.
    if (index > 0) level = halve(level);
    return gfx::succeeded(writeSurface(surface, [&](std::byte* bits, uint64_t pitch) {
      return fromFloat(level, surface->info(), bits, pitch);
    }));
  });
}

// The file's own levels, byte for byte.
Result copyLevels(gfx::Texture* texture, const Image& image) {
  // The image must have the texture's format and size and at least as many levels; the caller
  // checks this before choosing the copy. Source rows are packed, while the destination steps by
  // its own pitch.
  return eachSurface(texture, [&](uint32_t, uint32_t index, Surface* surface) {
    uint64_t rowBytes = gfx::rowPitch(*image.info, surface->width());
    const std::byte* source = image.level(0, index);
    return gfx::succeeded(writeSurface(surface, [&](std::byte* bits, uint64_t pitch) {
      for (uint32_t row = 0; row < gfx::rowCount(*image.info, surface->height()); ++row) {
        std::memcpy(bits + row * pitch, source + row * rowBytes, rowBytes);
      }
      return true;
    }));
  });
}

// Gives true only when the whole size was read; a short read counts as a failure. An empty file is
// read with success and leaves no data. Once opened, the slot is closed on success and failure
// alike.
bool readWholeFile(const char* path, std::vector<std::byte>& data) {
  int slot = os::OSOpenRead(path);
  if (slot < 0) return false;
  int size = os::OSSize(slot);
  bool ok = size >= 0;
  if (ok) {
    data.resize(static_cast<size_t>(size));
    ok = os::OSRead(slot, data.data(), size) == size;
  }
  os::OSClose(slot);
  return ok;
}

// What a rectangle's left and right must fall on: blocks, or the pairs of YUV formats.
uint32_t edgeAcross(const gfx::FormatInfo& info) {
  return info.layout == gfx::Layout::Yuv ? 2 : info.blockEdge;
}

// An edge may also lie on the surface's own border, where the last block is cut short: with blocks
// of 4 on a surface 10 wide, 0, 4, 8 and 10 are accepted and 6 is not. Call validRect first, since
// a negative coordinate would turn unsigned in the remainder.
bool blockAligned(const gfx::FormatInfo& info, const gfx::Rect& r, uint32_t width, uint32_t height) {
  auto on = [](int32_t v, uint32_t edge, uint32_t limit) {
    return v % edge == 0 || static_cast<uint32_t>(v) == limit;
  };
  uint32_t across = edgeAcross(info);
  return on(r.left, across, width) && on(r.top, info.blockEdge, height) &&
         on(r.right, across, width) && on(r.bottom, info.blockEdge, height);
}

// Right and bottom are exclusive, and empty rectangles are refused. The sign tests come first, so
// the casts to unsigned see no negative value.
bool validRect(const gfx::Rect& r, uint32_t width, uint32_t height) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
         static_cast<uint32_t>(r.right) <= width && static_cast<uint32_t>(r.bottom) <= height;
}

gfx::Rect whole(uint32_t width, uint32_t height) {
  return {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

// Writes a float image into a rectangle of a surface (via a full read when the
// rectangle is a part).
Result storeRect(Surface* target, const gfx::Rect& rect, const FloatImage& image) {
  // The caller must have checked the rectangle against the surface, and the image must have
  // exactly the rectangle's size, because neither is tested before the copy.
  const gfx::FormatInfo& info = target->info();
  if (!isFilterable(info)) {
    RLWarning("Image: %s cannot be written as texels", info.name);
    return D3DERR_INVALIDCALL;
  }
  FloatImage all;
  bool full = rect.left == 0 && rect.top == 0 && static_cast<uint32_t>(rect.right) == target->width() &&
              static_cast<uint32_t>(rect.bottom) == target->height();
  // When the whole surface is replaced its old texels do not matter, so the read is skipped.
  if (full) {
    all = image;
  } else if (!readSurface(*target, all)) {
    RLWarning("Image: %s surface of %u texels across cannot be read", info.name, target->width());
    return D3DERR_INVALIDCALL;
  } else {
    for (uint32_t y = 0; y < image.height; ++y) {
      // A texel is 4 floats, or 16 bytes. On a surface 64 across, a rectangle at left 8 and top 4
      // starts at float (4 * 64 + 8) * 4 = 1056.
      std::memcpy(&all.texels[((uint64_t{y} + rect.top) * all.width + rect.left) * 4],
                  &image.texels[uint64_t{y} * image.width * 4], uint64_t{image.width} * 16);
    }
  }
  // The whole surface is encoded again even for a partial rectangle, so texels outside it also
  // pass through the float conversion.
  return writeSurface(target, [&](std::byte* bits, uint64_t pitch) { return fromFloat(all, info, bits, pitch); });
}

Result loadRect(Surface* target, const gfx::Rect* targetRect, const FloatImage& source, uint32_t filter) {
  // Without a rectangle the whole surface is the target. The source is resampled only when its
  // size differs from the rectangle's, so the filter has no effect on an equal size.
  gfx::Rect rect = targetRect ? *targetRect : whole(target->width(), target->height());
  if (!validRect(rect, target->width(), target->height()) ||
      !blockAligned(target->info(), rect, target->width(), target->height())) {
    RLWarning("Image: target rectangle outside the surface or off its blocks");
    return D3DERR_INVALIDCALL;
  }
  uint32_t width = static_cast<uint32_t>(rect.right - rect.left);
  uint32_t height = static_cast<uint32_t>(rect.bottom - rect.top);
  FloatImage sized = width == source.width && height == source.height
                         ? source
                         : resize(source, width, height, filterOf(filter));
  return storeRect(target, rect, sized);
}

struct Request {
  // The caller fills this by position, and four neighbours share a type, so a change of order here
  // would compile and silently swap values.
  uint32_t width, height, mipLevels, usage;
  gfx::Format format;
  gfx::Pool pool;
};

// The common case without a copy: a PNG kept at its size in one level of 8-bit
// colour is decoded straight into the level. Nothing when the case does not apply.
std::optional<Result> createFromPngDirectly(gfx::Device* device, std::span<const std::byte> data,
                                            const Request& q, const ImageLimits& limits,
                                            ImageInfo* info, gfx::Texture** out) {
  PngDecoder png;
  // A PNG that cannot be started is a final error, not an empty result, so the caller does not try
  // the general decoder after it.
  if (!png.begin(data, limits)) return D3DXERR_INVALIDDATA;
  gfx::Format own = png.alpha() ? gfx::D3DFMT_A8R8G8B8 : gfx::D3DFMT_X8R8G8B8;
  gfx::Format chosen = q.format == gfx::D3DFMT_UNKNOWN ? own : q.format;
  // Any requested level count is fine when the full chain has one level, as for a 1x1 image.
  bool oneLevel = q.mipLevels == 1 || fullMipChain(png.width(), png.height()) == 1;
  // The edges must come out of chosenEdge unchanged: with D3DX_DEFAULT a 256x256 PNG qualifies,
  // but one 200 across would become 256 and needs the resizing path.
  if ((chosen != gfx::D3DFMT_A8R8G8B8 && chosen != gfx::D3DFMT_X8R8G8B8) || !oneLevel ||
      chosenEdge(q.width, png.width()) != png.width() ||
      chosenEdge(q.height, png.height()) != png.height()) {
    return std::nullopt;
  }
  // The reported format is the file's own, even when another was asked for. It is filled in before
  // the texture is created, so it is set even if creation fails.
  if (info) *info = {png.width(), png.height(), 1, 1, own, gfx::D3DRTYPE_TEXTURE, FileFormat::Png};
  gfx::Texture* texture = nullptr;
  Result r = device->CreateTexture(png.width(), png.height(), 1, q.usage, chosen, q.pool, &texture);
  if (gfx::failed(r)) return r;
  r = eachSurface(texture, [&](uint32_t, uint32_t, Surface* surface) {
    return gfx::succeeded(writeSurface(surface, [&](std::byte* bits, uint64_t pitch) {
      return png.finish(bits, static_cast<int32_t>(pitch));
    }));
  });
  // The texture is not handed out until its texels are complete; on failure the only reference is
  // dropped here.
  if (gfx::failed(r)) {
    texture->Release();
    return D3DXERR_INVALIDDATA;
  }
  *out = texture;
  return D3D_OK;
}

}  // namespace

// A PNG without a colour key is first offered to createFromPngDirectly, whose result is final
// unless it is empty. Otherwise the file is decoded in full, the format, size and level count are
// settled, and the texture is filled by copyLevels or fillLevels. The caller owns the texture it
// receives.
Result CreateTextureFromFileInMemoryEx(gfx::Device* device, const void* data, uint32_t size,
                                       uint32_t width, uint32_t height, uint32_t mipLevels,
                                       uint32_t usage, gfx::Format format, gfx::Pool pool,
                                       uint32_t filter, uint32_t, uint32_t colorKey, ImageInfo* info,
                                       PaletteEntry*, gfx::Texture** out) {
  // Once the arguments pass, the output is cleared, so later failures leave it null.
  if (!device || !data || !out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  const gfx::Caps& caps = device->profile().caps;
  std::span<const std::byte> bytes{static_cast<const std::byte*>(data), size};
  ImageLimits limits{caps.MaxTextureWidth, caps.MaxTextureHeight};
  if (sniffFormat(bytes) == FileFormat::Png && colorKey == 0) {
    std::optional<Result> direct = createFromPngDirectly(
        device, bytes, {width, height, mipLevels, usage, format, pool}, limits, info, out);
    if (direct) return *direct;
  }
  FileFormat fileFormat;
  std::optional<Image> image = decodeImage(bytes, limits, &fileFormat);
  if (!image) return D3DXERR_INVALIDDATA;
  gfx::ResourceType type = image->faces == 6 ? gfx::D3DRTYPE_CUBETEXTURE
                           : image->depth > 1 ? gfx::D3DRTYPE_VOLUMETEXTURE
                                              : gfx::D3DRTYPE_TEXTURE;
  // Describes the file as decoded, not the texture made from it, whose size, format and levels may
  // differ.
  if (info) *info = {image->width, image->height, image->depth, image->levels, image->info->format, type, fileFormat};
  gfx::Format chosen = format == gfx::D3DFMT_UNKNOWN ? image->info->format : format;
  // Edges are cut to the adapter's maximum after rounding: asking for 4096 where 2048 is the limit
  // gives 2048.
  uint32_t w = std::min(chosenEdge(width, image->width), caps.MaxTextureWidth);
  uint32_t h = std::min(chosenEdge(height, image->height), caps.MaxTextureHeight);
  uint32_t levels = mipLevels == 0 || mipLevels == D3DX_DEFAULT ? fullMipChain(w, h) : mipLevels;
  // A byte copy is possible only when nothing about the texels has to change.
  bool same = chosen == image->info->format && w == image->width && h == image->height &&
              colorKey == 0;
  // A file that brings its own mip chain keeps its length when the caller left the count open:
  // 256x256 with 4 stored levels gives 4, not the full 9.
  if (same && image->levels > 1 && (mipLevels == 0 || mipLevels == D3DX_DEFAULT)) levels = image->levels;
  gfx::Texture* texture = nullptr;
  Result r = device->CreateTexture(w, h, levels, usage, chosen, pool, &texture);
  if (gfx::failed(r)) return r;
  // Compares with the count the texture really has. If the file has fewer levels, none but its
  // first is used and the others are computed from it.
  r = same && image->levels >= texture->GetLevelCount() ? copyLevels(texture, *image)
                                                        : fillLevels(texture, *image, filter, colorKey);
  if (gfx::failed(r)) {
    texture->Release();
    return r;
  }
  *out = texture;
  return D3D_OK;
}

Result CreateTextureFromFileExA(gfx::Device* device, const char* path, uint32_t width, uint32_t height,
                                uint32_t mipLevels, uint32_t usage, gfx::Format format, gfx::Pool pool,
                                uint32_t filter, uint32_t mipFilter, uint32_t colorKey, ImageInfo* info,
                                PaletteEntry* palette, gfx::Texture** out) {
  std::vector<std::byte> data;
  // The size is passed on as 32 bits, so longer data is refused rather than cut.
  if (!path || !readWholeFile(path, data) || data.size() > UINT32_MAX) {
    RLWarning("Image: cannot read \"%s\"", path ? path : "");
    return D3DERR_INVALIDCALL;
  }
  return CreateTextureFromFileInMemoryEx(device, data.data(), static_cast<uint32_t>(data.size()), width,
                                         height, mipLevels, usage, format, pool, filter, mipFilter,
                                         colorKey, info, palette, out);
}

// The defaults round both edges up to powers of two, so a 200x100 image gives a 256x128 texture.
// The format comes from the file, the levels from the file's chain or a full one, and there is no
// colour key.
Result CreateTextureFromFileA(gfx::Device* device, const char* path, gfx::Texture** out) {
  return CreateTextureFromFileExA(device, path, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                  gfx::D3DFMT_UNKNOWN, gfx::D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT,
                                  0, nullptr, nullptr, out);
}

// The callback runs once per texel of each level, with the texel's centre and size in texture
// coordinates. On a level 4 across, size.x is 0.25 and the centres are 0.125, 0.375, 0.625 and
// 0.875.
Result FillTexture(gfx::Texture* texture, FillCallback function, void* data) {
  if (!texture || !function) return D3DERR_INVALIDCALL;
  return eachSurface(texture, [&](uint32_t, uint32_t, Surface* surface) {
    FloatImage level{surface->width(), surface->height(), {}};
    Vector2 size{1.0f / static_cast<float>(level.width), 1.0f / static_cast<float>(level.height)};
    for (uint32_t y = 0; y < level.height; ++y) {
      for (uint32_t x = 0; x < level.width; ++x) {
        Vector2 centre{(static_cast<float>(x) + 0.5f) * size.x, (static_cast<float>(y) + 0.5f) * size.y};
        // Reset for each texel, so a channel the callback leaves alone is 0 and not the previous
        // texel's value.
        Vector4 colour{0, 0, 0, 0};
        function(&colour, &centre, &size, data);
        level.texels.insert(level.texels.end(), {colour.x, colour.y, colour.z, colour.w});
      }
    }
    return gfx::succeeded(storeRect(surface, whole(level.width, level.height), level));
  });
}

Result FillCubeTexture(gfx::CubeTexture* texture, FillCubeCallback function, void* data) {
  if (!texture || !function) return D3DERR_INVALIDCALL;
  return eachSurface(texture, [&](uint32_t face, uint32_t, Surface* surface) {
    FloatImage level{surface->width(), surface->height(), {}};
    // A face runs from -1 to 1, so a texel covers 2 / width. With a width of 4 the step is 0.5 and
    // the centres are -0.75, -0.25, 0.25 and 0.75. The same step serves both axes because cube
    // faces are square.
    float step = 2.0f / static_cast<float>(level.width);
    Vector3 size{step, step, 0};
    for (uint32_t y = 0; y < level.height; ++y) {
      for (uint32_t x = 0; x < level.width; ++x) {
        float s = (static_cast<float>(x) + 0.5f) * step - 1.0f;
        float t = (static_cast<float>(y) + 0.5f) * step - 1.0f;
        // One row per face in the order +X, -X, +Y, -Y, +Z, -Z, matching the face numbers of
        // eachSurface. The vectors are not normalised: the face's own axis is 1 or -1, and the
        // first texel of +X at width 4 gets {1, 0.75, 0.75}.
        const Vector3 directions[6] = {{1, -t, -s}, {-1, -t, s}, {s, 1, t},
                                       {s, -1, -t}, {s, -t, 1},  {-s, -t, -1}};
        Vector4 colour{0, 0, 0, 0};
        function(&colour, &directions[face], &size, data);
        level.texels.insert(level.texels.end(), {colour.x, colour.y, colour.z, colour.w});
      }
    }
    return gfx::succeeded(storeRect(surface, whole(level.width, level.height), level));
  });
}

Result LoadSurfaceFromMemory(Surface* target, const PaletteEntry*, const gfx::Rect* targetRect,
                             const void* source, gfx::Format sourceFormat, uint32_t sourcePitch,
                             const PaletteEntry* sourcePalette, const gfx::Rect* sourceRect,
                             uint32_t filter, uint32_t colorKey) {
  const gfx::FormatInfo* info = gfx::findFormat(sourceFormat);
  if (!target || !source || !sourceRect || !info) return D3DERR_INVALIDCALL;
  const gfx::Rect& r = *sourceRect;
  uint32_t edgeX = edgeAcross(*info);
  // The source's full size is unknown here, so each edge must fall on a block, with no exception
  // for a cut last block. The negative tests come before the remainders, which are computed
  // unsigned.
  if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom ||
      r.left % edgeX || r.top % info->blockEdge || r.right % edgeX || r.bottom % info->blockEdge) {
    RLWarning("Image: source rectangle empty or off the %s blocks or pairs", info->name);
    return D3DERR_INVALIDCALL;
  }
  if (info->layout == gfx::Layout::Palette && !sourcePalette) {
    RLWarning("Image: a %s source needs its palette", info->name);
    return D3DERR_INVALIDCALL;
  }
  // Rows and columns are counted in blocks. With blocks of 4 texels and 8 bytes, left 8 and top 4
  // give one pitch plus 2 * 8 = 16 bytes.
  const std::byte* start = static_cast<const std::byte*>(source) +
                           uint64_t(r.top / info->blockEdge) * sourcePitch +
                           uint64_t(r.left / info->blockEdge) * info->bytes;
  FloatImage image;
  if (!toFloat(*info, start, sourcePitch, static_cast<uint32_t>(r.right - r.left),
               static_cast<uint32_t>(r.bottom - r.top), image, sourcePalette)) {
    RLWarning("Image: %s cannot be read as texels", info->name);
    return D3DERR_INVALIDCALL;
  }
  // Done at the source's size, before loadRect can resize and blend the colours.
  applyColorKey(image, colorKey);
  return loadRect(target, targetRect, image, filter);
}

Result LoadSurfaceFromSurface(Surface* target, const PaletteEntry* targetPalette,
                              const gfx::Rect* targetRect, Surface* source,
                              const PaletteEntry* sourcePalette, const gfx::Rect* sourceRect,
                              uint32_t filter, uint32_t colorKey) {
  if (!target || !source) return D3DERR_INVALIDCALL;
  gfx::Rect r = sourceRect ? *sourceRect : whole(source->width(), source->height());
  // LoadSurfaceFromMemory cannot know where the source ends, so the bounds must be checked here.
  if (!validRect(r, source->width(), source->height())) return D3DERR_INVALIDCALL;
  const gfx::FormatInfo& info = source->info();
  uint32_t rows = gfx::rowCount(info, source->height());
  uint64_t pitch = source->pitch();
  // Also ensures that the pitch fits the 32-bit parameter it is cast to below.
  if (pitch * rows > UINT32_MAX) return D3DERR_INVALIDCALL;
  return LoadSurfaceFromMemory(target, targetPalette, targetRect, source->bits(), info.format,
                               static_cast<uint32_t>(pitch), sourcePalette, &r, filter, colorKey);
}

// Rebuilds the levels below the source level and leaves that level and those above it as they are.
Result FilterTexture(gfx::BaseTexture* texture, const PaletteEntry*, uint32_t sourceLevel, uint32_t) {
  if (!texture) return D3DERR_INVALIDCALL;
  uint32_t first = sourceLevel == D3DX_DEFAULT ? 0 : sourceLevel;
  if (first >= texture->GetLevelCount()) return D3DERR_INVALIDCALL;
  FloatImage level;
  return eachSurface(texture, [&](uint32_t, uint32_t index, Surface* surface) {
    if (index < first) return true;
    // On a cube the index starts again with each face, so this read replaces what remains of the
    // previous face.
    if (index == first) return readSurface(*surface, level);
    // Halves the float texels kept from the level before rather than reading back the stored ones,
    // so the rounding of the texture's format does not add up from level to level.
    level = halve(level);
    return gfx::succeeded(storeRect(surface, whole(surface->width(), surface->height()), level));
  });
}

Result SaveTextureToFile(const char* path, FileFormat format, gfx::BaseTexture* texture,
                         const PaletteEntry*) {
  if (!path || !texture || format > FileFormat::Dds) return D3DERR_INVALIDCALL;
  // Dds keeps each face and level in the texture's own format; the other formats get only the
  // first level of the first face, converted to 8-bit colour.
  std::optional<Image> image =
      format == FileFormat::Dds ? wholeTexture(texture) : firstLevelAsArgb(texture);
  std::vector<std::byte> file;
  if (image) file = encodeImage(*image, format);
  // Covers both a texture that could not be read and an encoder that returned nothing.
  if (file.empty()) {
    RLWarning("Image: cannot save the texture as \"%s\"", path);
    return D3DERR_INVALIDCALL;
  }
  // OSSaveFile takes its size as an int, so larger files are refused before the cast. A count
  // other than the full size is a failed write.
  if (file.size() > INT32_MAX ||
      os::OSSaveFile(path, file.data(), static_cast<int>(file.size())) != static_cast<int>(file.size())) {
    RLWarning("Image: cannot write \"%s\"", path);
    return D3DERR_INVALIDCALL;
  }
  return D3D_OK;
}

}  // namespace host::gfxu
