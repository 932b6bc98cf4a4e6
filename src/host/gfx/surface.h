#pragma once
#include "host/gfx/format_table.h"
#include "host/gfx/resource.h"
#include "host/gfx/types.h"

namespace host::gfx {

// A 2D image: a render target, depth-stencil or offscreen plain surface of its own,
// or one level (and face) of a texture, whose storage and count it shares.
// Lock rules: a surface locks once at a time; render targets made not lockable,
// depth surfaces and levels of default-pool textures without DYNAMIC never lock;
// DISCARD only where the surface allows it (dynamic texture levels, lockable render
// targets); a rectangle must lie inside the surface (and on block edges for block
// formats).
class Surface final : public Resource {
public:
  struct Shape {
    const FormatInfo* info;
    uint32_t width;
    uint32_t height;
    MultiSampleType multiSample = D3DMULTISAMPLE_NONE;
    uint32_t multiSampleQuality = 0;
    bool lockable = true;
    bool allowsDiscard = false;
  };

  Result GetDesc(SurfaceDesc* desc) const;
  Result LockRect(LockedRect* locked, const Rect* rect, uint32_t flags);
  Result UnlockRect();

  uint32_t width() const { return shape_.width; }
  uint32_t height() const { return shape_.height; }
  const FormatInfo& info() const { return *shape_.info; }
  uint64_t pitch() const { return pitch_; }
  std::byte* bits() const { return bits_; }
  bool locked() const { return locked_; }
  // A level (or face) of a texture rather than a surface of its own.
  bool isLevel() const { return owner_ != this; }
  // The texture of a level, else the surface itself.
  Resource& owner() const { return *owner_; }
  MultiSampleType multiSample() const { return shape_.multiSample; }
  // Surfaces made by CreateDepthStencilSurface with the discard flag.
  bool discardsContents() const { return discards_; }

private:
  friend class Device;
  friend class BaseTexture;

  Surface(Device& device, const Params& params, Storage storage, const Shape& shape,
          bool discards);
  Surface(Resource& container, const Params& params, std::byte* bits, const Shape& shape,
          std::string place);
  std::string name() const override;
  const char* lockFault(const Rect* rect, uint32_t flags) const;

  Shape shape_;
  uint64_t pitch_;
  std::byte* bits_;
  std::string place_;
  Resource* owner_;
  bool discards_ = false;
  bool locked_ = false;
  bool lockedReadOnly_ = false;
};

}  // namespace host::gfx
