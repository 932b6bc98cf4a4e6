#pragma once
#include <vector>

#include "host/gfx/surface.h"

namespace host::gfx {

// The storage and levels shared by 2D and cube textures: all faces and levels in one
// allocation, face after face, each face's levels from the largest down. A texture
// with AUTOGENMIPMAP keeps its whole chain but shows level 0 only.
class BaseTexture : public Resource {
public:
  struct Shape {
    const FormatInfo* info;
    uint32_t width;
    uint32_t height;
    uint32_t levels;  // stored levels
    uint32_t faces;
    bool lockable;
    bool allowsDiscard;
  };

  uint32_t GetLevelCount() const;
  // Managed textures only: the most detailed level used, kept within the chain; the
  // answer is the previous value (0 for other pools, which ignore it).
  uint32_t SetLOD(uint32_t lod);
  uint32_t GetLOD() const { return lod_; }
  // Makes every level below 0 from the one above it with a box filter.
  void GenerateMipSubLevels();

  // The levels of a full chain: until both sides are 1.
  static uint32_t fullChain(uint32_t width, uint32_t height);
  static uint64_t storageBytes(const Shape& shape);
  const Shape& shape() const { return shape_; }
  // Every stored level, whatever GetLevelCount shows.
  Surface& level(uint32_t face, uint32_t level) const {
    return *surfaces_[face * shape_.levels + level];
  }

protected:
  BaseTexture(Device& device, const Params& params, Storage storage, const Shape& shape);
  ~BaseTexture() override;

  // The surface of a face and level, or nullptr (after the refusal) outside the chain.
  Surface* surface(const char* call, uint32_t face, uint32_t level) const;
  Result levelDesc(uint32_t level, SurfaceDesc* desc) const;
  Result handOut(const char* call, uint32_t face, uint32_t level, Surface** out) const;
  Result lockLevel(uint32_t face, uint32_t level, LockedRect* locked, const Rect* rect,
                   uint32_t flags) const;
  Result unlockLevel(uint32_t face, uint32_t level) const;
  Result markDirty(const char* call, uint32_t face);

private:
  Shape shape_;
  std::vector<Surface*> surfaces_;
  uint32_t lod_ = 0;
};

class Texture final : public BaseTexture {
public:
  Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) const { return levelDesc(level, desc); }
  // Hands out a reference (counted on the texture).
  Result GetSurfaceLevel(uint32_t level, Surface** out) const;
  Result LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) const {
    return lockLevel(0, level, locked, rect, flags);
  }
  Result UnlockRect(uint32_t level) const { return unlockLevel(0, level); }
  // Tells the backend the texture changed; the rectangle (or null for all) is not kept.
  Result AddDirtyRect(const Rect* rect);

private:
  friend class Device;
  using BaseTexture::BaseTexture;
};

class CubeTexture final : public BaseTexture {
public:
  Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) const { return levelDesc(level, desc); }
  Result GetCubeMapSurface(CubeMapFace face, uint32_t level, Surface** out) const;
  Result LockRect(CubeMapFace face, uint32_t level, LockedRect* locked, const Rect* rect,
                  uint32_t flags) const {
    return lockLevel(face, level, locked, rect, flags);
  }
  Result UnlockRect(CubeMapFace face, uint32_t level) const { return unlockLevel(face, level); }
  Result AddDirtyRect(CubeMapFace face, const Rect* rect);

private:
  friend class Device;
  using BaseTexture::BaseTexture;
};

}  // namespace host::gfx
