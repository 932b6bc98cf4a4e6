/*
 * Gives callers a pointer straight into a buffer's storage between Lock and Unlock, and tells the
 * raster backend when the contents may have changed. Lock leaves the range and flags in members,
 * and Unlock uses them to decide whether to notify. Refused calls change none of that state.
 */
#include "host/gfx/buffer.h"

#include <atomic>

#include "host/gfx/raster.h"
#include "host/gfx/device.h"

namespace host::gfx {

// One counter serves all buffers, which keeps versions distinct between them. Relaxed order is
// enough because only uniqueness matters.
uint64_t Buffer::nextContentVersion() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// Returns the reason for a refusal, or null when the lock may go ahead.
const char* Buffer::lockFault(uint64_t offset, uint64_t size, uint32_t flags) const {
  if (locked_) return "already locked";
  bool dynamic = (usage() & D3DUSAGE_DYNAMIC) != 0;
  if ((flags & D3DLOCK_DISCARD) && !dynamic) return "DISCARD on a buffer without DYNAMIC";
  if ((flags & D3DLOCK_NOOVERWRITE) && !dynamic) return "NOOVERWRITE on a buffer without DYNAMIC";
  if (offset + size > bytes()) return "range outside the buffer";
  return nullptr;
}

Result Buffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
  if (!onDeviceThread("Lock")) return D3DERR_INVALIDCALL;
  if (!data) return refuse("Lock", "no output");
  // Sizes are 64-bit here so that offset + size cannot wrap.
  uint64_t span = size == 0 && offset <= bytes() ? bytes() - offset : size;
  // In 100 bytes, offset 40 with size 0 spans 60. Offset 120 with size 0 keeps span 0, since the
  // subtraction would wrap, and is refused here as 120 > 100.
  if (const char* fault = lockFault(offset, span, flags)) return refuse("Lock", fault);
  *data = storage() + offset;
  lastLock_ = {offset, static_cast<uint32_t>(span), (flags & D3DLOCK_DISCARD) != 0,
               (flags & D3DLOCK_NOOVERWRITE) != 0};
  locked_ = true;
  lockedReadOnly_ = (flags & D3DLOCK_READONLY) != 0;
  return D3D_OK;
}

Result Buffer::Unlock() {
  if (!onDeviceThread("Unlock")) return D3DERR_INVALIDCALL;
  if (!locked_) return refuse("Unlock", "not locked");
  locked_ = false;
  // Renewed after read-only locks too. The lock is closed and the version new before the backend
  // is called, so it sees the finished state.
  contentVersion_ = nextContentVersion();
  if (!lockedReadOnly_) device().raster().storageChanged(*this);
  return D3D_OK;
}

Result VertexBuffer::GetDesc(VertexBufferDesc* desc) const {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage(), pool(), length(), fvf_};
  return D3D_OK;
}

Result IndexBuffer::GetDesc(IndexBufferDesc* desc) const {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = {format(), D3DRTYPE_INDEXBUFFER, usage(), pool(), length()};
  return D3D_OK;
}

}  // namespace host::gfx
