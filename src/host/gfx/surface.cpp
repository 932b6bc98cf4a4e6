/*
 * Hands out pointers into a surface's memory, one lock at a time, and keeps the raster informed.
 * LockRect checks the request, has the raster fetch the surface and works out the address;
 * UnlockRect reports the storage as changed unless the lock was read-only. A surface either holds
 * its own storage or views memory supplied with a container, which then also gives it the first
 * part of its name.
 */
#include "host/gfx/surface.h"

#include "host/gfx/raster.h"
#include "host/gfx/device.h"

namespace host::gfx {
namespace {

// The far edge counts even when the size is no multiple of the block: with blocks of 4 and a width
// of 10, 8 and 10 pass and 9 does not.
bool onBlockEdge(int32_t v, uint32_t edge, uint32_t limit) {
  return v % static_cast<int32_t>(edge) == 0 || static_cast<uint32_t>(v) == limit;
}

}  // namespace

// The storage has been moved into the base by the time bits_ is set, so the pointer is taken from
// there.
Surface::Surface(Device& device, const Params& params, Storage storage, const Shape& shape,
                 bool discards)
    : Resource(device, params, std::move(storage)),
      shape_(shape),
      pitch_(rowPitch(*shape.info, shape.width)),
      bits_(Resource::storage()),
      owner_(this),
      discards_(discards) {}

Surface::Surface(Resource& container, const Params& params, std::byte* bits, const Shape& shape,
                 std::string place)
    : Resource(container, params),
      shape_(shape),
      pitch_(rowPitch(*shape.info, shape.width)),
      bits_(bits),
      place_(std::move(place)),
      owner_(&container) {}

std::string Surface::name() const {
  return owner_ == this ? Resource::name() : owner_->name() + " " + place_;
}

Result Surface::GetDesc(SurfaceDesc* desc) const {
  if (!desc) return D3DERR_INVALIDCALL;
  desc->Format = format();
  desc->Type = D3DRTYPE_SURFACE;
  desc->Usage = usage();
  desc->Pool = pool();
  desc->MultiSampleType = shape_.multiSample;
  desc->MultiSampleQuality = shape_.multiSampleQuality;
  desc->Width = shape_.width;
  desc->Height = shape_.height;
  return D3D_OK;
}

// Returns the reason for a refusal, or null when the lock may go ahead. Empty rectangles are
// refused, and the bounds come first so that the block test sees no negative values.
const char* Surface::lockFault(const Rect* rect, uint32_t flags) const {
  if (locked_) return "already locked";
  if (!shape_.lockable) return "not lockable";
  if (flags & D3DLOCK_NOOVERWRITE) return "NOOVERWRITE is for dynamic buffers only";
  if ((flags & D3DLOCK_DISCARD) && !shape_.allowsDiscard) return "DISCARD not allowed here";
  if (!rect) return nullptr;
  if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right ||
      rect->top >= rect->bottom || static_cast<uint32_t>(rect->right) > shape_.width ||
      static_cast<uint32_t>(rect->bottom) > shape_.height) {
    return "rectangle outside the surface";
  }
  uint32_t edge = shape_.info->blockEdge;
  if (!onBlockEdge(rect->left, edge, shape_.width) || !onBlockEdge(rect->top, edge, shape_.height) ||
      !onBlockEdge(rect->right, edge, shape_.width) ||
      !onBlockEdge(rect->bottom, edge, shape_.height)) {
    return "rectangle not on block edges";
  }
  return nullptr;
}

Result Surface::LockRect(LockedRect* locked, const Rect* r, uint32_t flags) {
  if (!onDeviceThread("LockRect")) return D3DERR_INVALIDCALL;
  if (!locked) return refuse("LockRect", "no output");
  if (const char* fault = lockFault(r, flags)) return refuse("LockRect", fault);
  // Runs after the checks, so a refused lock does not reach the raster.
  device().raster().fetch(*this);
  uint64_t offset = 0;
  if (r) {
    const FormatInfo& info = *shape_.info;
    // Counts in whole blocks: with blocks of 4 texels and 8 bytes, left 8 and top 4 give one pitch
    // plus 16 bytes.
    offset = static_cast<uint64_t>(r->top) / info.blockEdge * pitch_ +
             static_cast<uint64_t>(r->left) / info.blockEdge * info.bytes;
  }
  locked->pBits = bits_ + offset;
  locked->Pitch = static_cast<int32_t>(pitch_);
  locked_ = true;
  lockedReadOnly_ = (flags & D3DLOCK_READONLY) != 0;
  return D3D_OK;
}

Result Surface::UnlockRect() {
  if (!onDeviceThread("UnlockRect")) return D3DERR_INVALIDCALL;
  if (!locked_) return refuse("UnlockRect", "not locked");
  locked_ = false;
  if (!lockedReadOnly_) device().raster().storageChanged(*this);
  return D3D_OK;
}

}  // namespace host::gfx
