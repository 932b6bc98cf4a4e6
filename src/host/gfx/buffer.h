#pragma once
#include "host/gfx/resource.h"
#include "host/gfx/types.h"

namespace host::gfx {

// The storage and lock rules shared by vertex and index buffers: one lock at a time;
// DISCARD and NOOVERWRITE only on DYNAMIC buffers; the range must lie inside the
// buffer (a size of 0 means up to the end).
class Buffer : public Resource {
public:
  Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
  Result Unlock();

  uint32_t length() const { return static_cast<uint32_t>(bytes()); }
  bool locked() const { return locked_; }
  const std::byte* data() const { return storage(); }
  // The range and DISCARD flag of the last lock, which its unlock hands to the backend.
  struct LockedRange {
    uint32_t offset = 0;
    uint32_t size = 0;
    bool discard = false;
    bool noOverwrite = false;  // the range is none that a draw still reads
  };
  const LockedRange& lastLock() const { return lastLock_; }
  // Differs between any two buffers and after each unlock, so that a check of the
  // contents can be kept while it stays the same (it says nothing while locked).
  uint64_t contentVersion() const { return contentVersion_; }

protected:
  Buffer(Device& device, const Params& params, Storage storage)
      : Resource(device, params, std::move(storage)), contentVersion_(nextContentVersion()) {}

private:
  static uint64_t nextContentVersion();

  const char* lockFault(uint64_t offset, uint64_t size, uint32_t flags) const;

  bool locked_ = false;
  bool lockedReadOnly_ = false;
  LockedRange lastLock_;
  uint64_t contentVersion_;
};

class VertexBuffer final : public Buffer {
public:
  Result GetDesc(VertexBufferDesc* desc) const;

private:
  friend class Device;
  VertexBuffer(Device& device, const Params& params, Storage storage, uint32_t fvf)
      : Buffer(device, params, std::move(storage)), fvf_(fvf) {}
  uint32_t fvf_;
};

class IndexBuffer final : public Buffer {
public:
  Result GetDesc(IndexBufferDesc* desc) const;

private:
  friend class Device;
  using Buffer::Buffer;
};

}  // namespace host::gfx
