#pragma once
#include <cstdint>

#include "platform/intrusive_list.h"

namespace host::gfx {
class Buffer;
class Device;
}  // namespace host::gfx

class BufferManager;

// Creation flags of vertex and index buffers.
namespace buffer_flags {
constexpr uint8_t kStatic = 0x1;         // managed pool
constexpr uint8_t kDynamic = 0x2;        // default pool, appended to, rebuilt around Resets
constexpr uint8_t kSystemMemory = 0x4;   // system-memory pool, no usage
constexpr uint8_t kSoftware = 0x8;       // software vertex processing
constexpr uint8_t kSoftwareUnlessBlend3 = 0x10;   // 8 when fewer than 3 blend matrices
constexpr uint8_t kSoftwareUnlessShaders = 0x20;  // 8 without vertex shaders 1.1
constexpr uint8_t kWriteOnly = 0x40;
}  // namespace buffer_flags

// One device buffer counted in elements (vertices or 16-bit indices). Static buffers
// of small common sizes come from and go back to their manager's spares; dynamic ones
// are appended to and lose their device buffer around a Reset. Without a device
// buffer every lock fails and answers 0.
class DeviceBuffer : public IntrusiveListNode {
public:
  DeviceBuffer(const DeviceBuffer&) = delete;
  DeviceBuffer& operator=(const DeviceBuffer&) = delete;

  // 1 on success; readOnly 1 locks read-only. A count of 0 locks to the end.
  int Lock(int32_t first, int32_t count, void** out, int readOnly);
  // Dynamic buffers: from 0 with discard when count more do not fit, else after the
  // last append without overwrite; others from the append position. 0 = all.
  int LockAppend(int32_t count, void** out, int readOnly);
  // 1 for a static buffer (then preloaded), 0 for dynamic and system-memory ones.
  int Unlock();
  // Makes the device buffer (elements x element bytes, usage and pool from the flags).
  void CreateDevice();

  bool dynamic() const { return flags & buffer_flags::kDynamic; }
  int64_t bytes() const { return int64_t{capacity} * elementBytes; }
  // The first element of the last LockAppend.
  int32_t lastAppendStart() const { return lastAppendStart_; }

  int32_t appendPosition = 0;
  int32_t capacity;
  uint32_t elementBytes;
  uint8_t flags;
  host::gfx::Buffer* device = nullptr;
  // What the spares are kept by: vertex count or triangle count, and the VDF (index
  // buffers 0).
  int32_t slotCount;
  uint32_t slotKey;

protected:
  DeviceBuffer(BufferManager& manager, int32_t capacity, uint32_t elementBytes, uint8_t flags,
               int32_t slotCount, uint32_t slotKey)
      : capacity(capacity), elementBytes(elementBytes), flags(flags), slotCount(slotCount),
        slotKey(slotKey), manager_(manager) {}
  // Gives the device buffer back to the manager or releases it.
  void destroy(const char* releaseError);

  BufferManager& manager_;

private:
  friend class BufferManager;
  uint32_t usage() const;
  int32_t lastAppendStart_ = 0;
};

class VertexBuffer final : public DeviceBuffer {
public:
  VertexBuffer(BufferManager& manager, int32_t count, uint32_t vdf, uint8_t flags);
  ~VertexBuffer() override;
  int32_t vertexCount() const { return capacity; }
  uint32_t vdf;
  uint32_t stride;
};

class IndexBuffer final : public DeviceBuffer {
public:
  IndexBuffer(BufferManager& manager, int32_t triangles, uint8_t flags);
  ~IndexBuffer() override;
  // The next append discards.
  void Rewind() { appendPosition = capacity; }
  int32_t indexCount() const { return capacity; }
  int32_t triangleCount;
};

// Released static device buffers of one count, key and flags, kept for reuse.
struct BufferSlots {
  static constexpr int kMaxSpares = 256;
  int32_t count;
  uint32_t key;
  uint8_t flags;
  // Of each spare.
  int64_t bytes;
  host::gfx::Buffer* spares[kMaxSpares];
  int32_t held = 0;
  BufferSlots* next = nullptr;
};

// Owns the buffers of one kind: the non-dynamic and the dynamic lists, the spare
// slot lists and the bytes they take. Spares are kept only for buffers of at most
// `spareLimit` units while the spare bytes stay below the budget.
class BufferManager {
public:
  struct Kind {
    int32_t spareLimit;
    int64_t budget;
    // The class names the debug lines carry: "VertexBufferSlots", "VertexBufferManager",
    // "VB".
    const char* slotsName;
    const char* managerName;
    const char* shortName;
    bool index;
  };
  BufferManager(host::gfx::Device*& device, const Kind& kind) : device_(device), kind_(kind) {}
  ~BufferManager();
  BufferManager(const BufferManager&) = delete;
  BufferManager& operator=(const BufferManager&) = delete;

  // Counts below the spare limit rounded up to a power of two, from 4.
  static int32_t RoundCount(int32_t count, int32_t limit);
  void Trim(int force);
  void RewindDynamic();
  void ReleaseDynamic();
  void RestoreDynamic();

  // Buffers live and spare.
  int32_t CountBuffers() const;
  int64_t totalBytes() const { return totalBytes_; }
  int64_t spareBytes() const { return spareBytes_; }
  const BufferSlots* slots() const { return slots_; }
  host::gfx::Device* device() const { return device_; }
  const Kind& kind() const { return kind_; }

private:
  friend class DeviceBuffer;
  friend class VertexBuffer;
  friend class IndexBuffer;
  // The buffer's device buffer from a spare or new, and the buffer linked.
  void Create(DeviceBuffer& buffer);
  // Keeps the buffer's device buffer as a spare when it may; unlinks the buffer.
  void Remove(DeviceBuffer& buffer);
  BufferSlots* findSlots(int32_t count, uint32_t key, uint8_t flags) const;
  void releaseSpare(host::gfx::Buffer* spare, int64_t bytes, const char* method);
  void freeEmptySlots();

  host::gfx::Device*& device_;
  Kind kind_;
  IntrusiveList static_;
  IntrusiveList dynamic_;
  BufferSlots* slots_ = nullptr;
  int64_t totalBytes_ = 0;
  int64_t spareBytes_ = 0;
};

class VertexBufferManager final : public BufferManager {
public:
  static constexpr int64_t kSpareBudget = 4194304;
  explicit VertexBufferManager(host::gfx::Device*& device);
  VertexBuffer* Create(int32_t count, uint32_t vdf, uint8_t flags);
};

class IndexBufferManager final : public BufferManager {
public:
  static constexpr int64_t kSpareBudget = 1048576;
  explicit IndexBufferManager(host::gfx::Device*& device);
  IndexBuffer* Create(int32_t triangles, uint8_t flags);
};
