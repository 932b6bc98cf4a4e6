/*
 * Lays all faces and levels of a texture out in one block of storage and gives each level a
 * Surface pointing into it. Public calls find their level through surface(), which checks the
 * range, and then pass the work to that Surface. Code that changes the contents as a whole reports
 * it to the device's raster through storageChanged.
 */
#include "host/gfx/texture.h"

#include <algorithm>
#include <utility>

#include "host/gfx/raster.h"
#include "host/gfx/device.h"
#include "host/gfx/mipmap.h"

namespace host::gfx {
namespace {

// A long, thin texture reaches 0 on its short side first, so the side is held at 1: 8x2 gives 4x1,
// 2x1, 1x1.
uint32_t levelSide(uint32_t side, uint32_t level) { return std::max(1u, side >> level); }

}  // namespace

// The longer side decides: 256x64 has 9 levels, 256 down to 1. A side of 0 ends the loop like a
// side of 1.
uint32_t BaseTexture::fullChain(uint32_t width, uint32_t height) {
  uint32_t levels = 1;
  while (width > 1 || height > 1) {
    width = std::max(1u, width / 2);
    height = std::max(1u, height / 2);
    ++levels;
  }
  return levels;
}

// Must add up the same levelBytes that the constructor steps by, or the last levels would lie
// outside the storage.
uint64_t BaseTexture::storageBytes(const Shape& shape) {
  uint64_t face = 0;
  for (uint32_t l = 0; l < shape.levels; ++l) {
    face += levelBytes(*shape.info, levelSide(shape.width, l), levelSide(shape.height, l));
  }
  return face * shape.faces;
}

BaseTexture::BaseTexture(Device& device, const Params& params, Storage storage,
                         const Shape& shape)
    : Resource(device, params, std::move(storage)), shape_(shape) {
  // The parameter has been moved from and hides the method of the same name, hence the qualified
  // call.
  std::byte* bits = Resource::storage();
  for (uint32_t f = 0; f < shape.faces; ++f) {
    for (uint32_t l = 0; l < shape.levels; ++l) {
      uint32_t w = levelSide(shape.width, l);
      uint32_t h = levelSide(shape.height, l);
      Params level{D3DRTYPE_SURFACE, params.format, params.usage, params.pool,
                   levelBytes(*shape.info, w, h), params.site};
      Surface::Shape s{shape.info, w, h};
      s.lockable = shape.lockable;
      s.allowsDiscard = shape.allowsDiscard;
      std::string place = (shape.faces > 1 ? "face " + std::to_string(f) + " " : std::string()) +
                          "level " + std::to_string(l);
      // The order of insertion is the index used everywhere else: face * levels + level.
      surfaces_.push_back(new Surface(*this, level, bits, s, std::move(place)));
      bits += level.bytes;
    }
  }
}

BaseTexture::~BaseTexture() {
  // Deleted directly, since a level has no count of its own but shares the texture's.
  for (Surface* s : surfaces_) delete s;
}

uint32_t BaseTexture::GetLevelCount() const {
  return (usage() & D3DUSAGE_AUTOGENMIPMAP) ? 1 : shape_.levels;
}

uint32_t BaseTexture::SetLOD(uint32_t lod) {
  if (pool() != D3DPOOL_MANAGED) return 0;
  // With 4 levels, SetLOD(9) stores 3 and answers the value held before.
  return std::exchange(lod_, std::min(lod, shape_.levels - 1));
}

void BaseTexture::GenerateMipSubLevels() {
  if (!onDeviceThread("GenerateMipSubLevels")) return;
  if (shape_.levels < 2 || !canBoxFilter(*shape_.info)) return;
  for (uint32_t f = 0; f < shape_.faces; ++f) {
    for (uint32_t l = 1; l < shape_.levels; ++l) {
      // Levels are indexed directly because surface() would refuse those an AUTOGENMIPMAP texture
      // hides. Going upwards matters: each level is filtered from the one just written.
      const Surface* above = surfaces_[f * shape_.levels + l - 1];
      boxFilterLevel(*shape_.info, above->bits(), above->width(), above->height(),
                     surfaces_[f * shape_.levels + l]->bits());
    }
  }
  device().raster().storageChanged(*this);
}

Surface* BaseTexture::surface(const char* call, uint32_t face, uint32_t level) const {
  if (face >= shape_.faces || level >= GetLevelCount()) {
    refuse(call, "no such level");
    return nullptr;
  }
  return surfaces_[face * shape_.levels + level];
}

Result BaseTexture::levelDesc(uint32_t level, SurfaceDesc* desc) const {
  // Faces share their dimensions, so face 0 answers for a cube too.
  Surface* s = surface("GetLevelDesc", 0, level);
  return s ? s->GetDesc(desc) : D3DERR_INVALIDCALL;
}

Result BaseTexture::handOut(const char* call, uint32_t face, uint32_t level, Surface** out) const {
  // On a bad level the caller's pointer becomes null; on success the caller owes one Release.
  if (!out) return D3DERR_INVALIDCALL;
  *out = surface(call, face, level);
  if (!*out) return D3DERR_INVALIDCALL;
  (*out)->AddRef();
  return D3D_OK;
}

Result BaseTexture::lockLevel(uint32_t face, uint32_t level, LockedRect* locked, const Rect* rect,
                              uint32_t flags) const {
  Surface* s = surface("LockRect", face, level);
  return s ? s->LockRect(locked, rect, flags) : D3DERR_INVALIDCALL;
}

Result BaseTexture::unlockLevel(uint32_t face, uint32_t level) const {
  Surface* s = surface("UnlockRect", face, level);
  return s ? s->UnlockRect() : D3DERR_INVALIDCALL;
}

Result BaseTexture::markDirty(const char* call, uint32_t face) {
  if (!onDeviceThread(call)) return D3DERR_INVALIDCALL;
  if (face >= shape_.faces) return refuse(call, "no such face");
  // The whole texture is reported, whichever face was named.
  device().raster().storageChanged(*this);
  return D3D_OK;
}

Result Texture::GetSurfaceLevel(uint32_t level, Surface** out) const {
  return handOut("GetSurfaceLevel", 0, level, out);
}

Result Texture::AddDirtyRect(const Rect*) { return markDirty("AddDirtyRect", 0); }

Result CubeTexture::GetCubeMapSurface(CubeMapFace face, uint32_t level, Surface** out) const {
  return handOut("GetCubeMapSurface", face, level, out);
}

Result CubeTexture::AddDirtyRect(CubeMapFace face, const Rect*) {
  return markDirty("AddDirtyRect", face);
}

}  // namespace host::gfx
