/*
 * Makes, locks and recycles the vertex and index buffers of the device. A buffer's constructor
 * hands it to its manager, which gives it a spare or a new device buffer and links it; its
 * destructor hands the device buffer back, to be kept as a spare or released. Total bytes cover
 * static buffers both live and spare, spare bytes only the latter, and dynamic buffers are in
 * neither. Around a Reset, ReleaseDynamic must run before it and RestoreDynamic after it.
 */
#include "render/device/buffers.h"

#include <cstdio>

#include "host/gfx/device.h"
#include "render/device/debug_text.h"
#include "render/device/vdf.h"

namespace gfx = host::gfx;
namespace bf = buffer_flags;

namespace {

void debugf(const char* format, const char* a, const char* b = "") {
  // Longer text is cut to 159 characters and the terminator. A format with a single %s simply
  // leaves b unused.
  char line[160];
  std::snprintf(line, sizeof line, format, a, b);
  debugText(line);
}

}  // namespace

// Buffers.

uint32_t DeviceBuffer::usage() const {
  uint32_t usage = 0;
  // The order decides when flags are combined: system memory wins over write-only, and write-only
  // over dynamic. A buffer that is both dynamic and write-only therefore gets no DYNAMIC usage,
  // and LockAppend then sends no discard hints for it.
  if (flags & bf::kSystemMemory) {
    usage = 0;
  } else if (flags & bf::kWriteOnly) {
    usage = gfx::D3DUSAGE_WRITEONLY;
  } else if (flags & bf::kDynamic) {
    usage = gfx::D3DUSAGE_DYNAMIC | gfx::D3DUSAGE_WRITEONLY;
  }
  if (flags & bf::kSoftware) usage |= gfx::D3DUSAGE_SOFTWAREPROCESSING;
  return usage;
}

void DeviceBuffer::CreateDevice() {
  gfx::Device* d = manager_.device();
  if (!d) return;
  if (device) {
    debugf("Error in %s::CreateDevice%s() : buffer already alloced\n",
           manager_.kind().index ? "IndexBuffer" : "VertexBuffer", manager_.kind().shortName);
  }
  // Direct3D 9 keeps managed and system-memory buffers across a Reset, but default-pool ones must
  // be released first. That is why the dynamic buffers have a list of their own.
  gfx::Pool pool = (flags & bf::kSystemMemory) ? gfx::D3DPOOL_SYSTEMMEM
                   : (flags & bf::kDynamic)    ? gfx::D3DPOOL_DEFAULT
                                               : gfx::D3DPOOL_MANAGED;
  uint32_t length = static_cast<uint32_t>(bytes());
  if (manager_.kind().index) {
    gfx::IndexBuffer* ib = nullptr;
    d->CreateIndexBuffer(length, usage(), gfx::D3DFMT_INDEX16, pool, &ib);
    device = ib;
  } else {
    gfx::VertexBuffer* vb = nullptr;
    d->CreateVertexBuffer(length, usage(), 0, pool, &vb);
    device = vb;
  }
}

int DeviceBuffer::Lock(int32_t first, int32_t count, void** out, int readOnly) {
  *out = nullptr;
  // Negative values are refused here because the casts below would turn them into huge unsigned
  // offsets. Elements become bytes: first 2 and count 4 at 32 bytes each lock 128 bytes from
  // offset 64.
  if (!device || first < 0 || count < 0) return 0;
  uint32_t lockFlags = readOnly == 1 ? gfx::D3DLOCK_READONLY : 0;
  return gfx::succeeded(device->Lock(uint32_t(first) * elementBytes,
                                     uint32_t(count) * elementBytes, out, lockFlags));
}

int DeviceBuffer::LockAppend(int32_t count, void** out, int readOnly) {
  *out = nullptr;
  // More than the whole capacity could not fit even after wrapping to the start.
  if (!device || count < 0 || count > capacity) return 0;
  int32_t n = count ? count : capacity;
  // The append position does not advance on this path, so repeated calls lock from the same
  // element.
  if (!dynamic()) {
    lastAppendStart_ = appendPosition;
    return Lock(appendPosition, n, out, readOnly);
  }
  uint32_t lockFlags = readOnly == 1 ? gfx::D3DLOCK_READONLY : 0;
  bool hint = device->usage() & gfx::D3DUSAGE_DYNAMIC;  // discard hints need a dynamic buffer
  // Wrapping discards the old contents so that the device need not wait for draws still reading
  // them. An append that fits promises instead to leave earlier elements alone. Filling the buffer
  // exactly is not a wrap.
  if (appendPosition + n > capacity) {
    lastAppendStart_ = 0;
    if (hint) lockFlags |= gfx::D3DLOCK_DISCARD;
  } else {
    lastAppendStart_ = appendPosition;
    if (hint) lockFlags |= gfx::D3DLOCK_NOOVERWRITE;
  }
  if (gfx::failed(device->Lock(uint32_t(lastAppendStart_) * elementBytes,
                               uint32_t(n) * elementBytes, out, lockFlags))) {
    return 0;
  }
  // Moved only after a successful lock, so a failed append uses up no room.
  appendPosition = lastAppendStart_ + n;
  return 1;
}

int DeviceBuffer::Unlock() {
  if (!device) return 0;
  device->Unlock();
  if (flags & (bf::kDynamic | bf::kSystemMemory)) return 0;
  device->PreLoad();
  return 1;
}

void DeviceBuffer::destroy(const char* releaseError) {
  // Remove comes first because it may keep the device buffer as a spare and clear `device`. Only a
  // buffer it declined is left to be uncounted and released below.
  manager_.Remove(*this);
  if (!device) return;
  if (!dynamic()) manager_.totalBytes_ -= bytes();
  if (device->Release() != 0) debugText(releaseError);
  device = nullptr;
}

VertexBuffer::VertexBuffer(BufferManager& manager, int32_t count, uint32_t vdf, uint8_t flags)
    : DeviceBuffer(manager, count, VDFStride(vdf), flags, count, vdf), vdf(vdf),
      stride(VDFStride(vdf)) {
  manager.Create(*this);
}

VertexBuffer::~VertexBuffer() { destroy("Error in ~VertexBuffer:  release count!=0\n"); }

// Three 16-bit indices per triangle give the capacity, but spares are matched and limited by the
// triangle count.
IndexBuffer::IndexBuffer(BufferManager& manager, int32_t triangles, uint8_t flags)
    : DeviceBuffer(manager, 3 * triangles, 2, flags, triangles, 0), triangleCount(triangles) {
  manager.Create(*this);
}

IndexBuffer::~IndexBuffer() { destroy("Error in ~IndexBuffer:  release count!=0\n"); }

// Managers.

int32_t BufferManager::RoundCount(int32_t count, int32_t limit) {
  // A rounded count may pass the limit when that is no power of two: 600 with a limit of 768
  // becomes 1024, and a buffer of that size is not kept as a spare.
  if (count >= limit) return count;
  int32_t rounded = 4;
  while (rounded < count) rounded *= 2;
  return rounded;
}

// All three must match, as the count and key fix the size and the flags fix the usage and pool.
BufferSlots* BufferManager::findSlots(int32_t count, uint32_t key, uint8_t flags) const {
  for (BufferSlots* s = slots_; s; s = s->next) {
    if (s->count == count && s->key == key && s->flags == flags) return s;
  }
  return nullptr;
}

void BufferManager::Create(DeviceBuffer& buffer) {
  if (buffer.dynamic()) {
    buffer.CreateDevice();
    dynamic_.pushFront(&buffer);
    return;
  }
  BufferSlots* slots = nullptr;
  // Once the spare bytes reach the budget, spares are not handed out either, until trimming brings
  // them below it.
  if (spareBytes_ < kind_.budget && buffer.slotCount <= kind_.spareLimit) {
    slots = findSlots(buffer.slotCount, buffer.slotKey, buffer.flags);
  }
  if (slots && slots->held > 0) {
    // The total stays as it is, since a spare was already counted in it; only the spare bytes
    // fall.
    buffer.device = slots->spares[--slots->held];
    spareBytes_ -= buffer.bytes();
    freeEmptySlots();
  } else {
    buffer.CreateDevice();
    if (buffer.device) totalBytes_ += buffer.bytes();
  }
  static_.pushFront(&buffer);
}

void BufferManager::Remove(DeviceBuffer& buffer) {
  // Unlinking happens for every buffer, even those whose device buffer is not kept. The budget is
  // checked before the new spare is added, so one spare may carry the bytes past it.
  buffer.unlink();
  if (buffer.dynamic() || !buffer.device || buffer.slotCount > kind_.spareLimit ||
      spareBytes_ >= kind_.budget) {
    return;
  }
  BufferSlots* slots = findSlots(buffer.slotCount, buffer.slotKey, buffer.flags);
  if (!slots) {
    slots = new BufferSlots{buffer.slotCount, buffer.slotKey, buffer.flags, buffer.bytes(), {}, 0, slots_};
    slots_ = slots;
  }
  gfx::Buffer* spare = buffer.device;
  buffer.device = nullptr;
  if (slots->held < BufferSlots::kMaxSpares) {
    slots->spares[slots->held++] = spare;
    spareBytes_ += buffer.bytes();
  } else {
    // The total is lowered here because destroy finds `device` null afterwards and returns before
    // its own subtraction.
    totalBytes_ -= buffer.bytes();
    if (spare->Release() != 0) debugf("Error in %s::Add : release count!=0\n", kind_.slotsName);
  }
}

void BufferManager::releaseSpare(gfx::Buffer* spare, int64_t bytes, const char* method) {
  totalBytes_ -= bytes;
  spareBytes_ -= bytes;
  if (spare->Release() != 0) debugf("Error in %s::%s: release count!=0\n", kind_.slotsName, method);
}

void BufferManager::freeEmptySlots() {
  // Walking by the address of the link lets the first list be removed like any other.
  for (BufferSlots** p = &slots_; *p;) {
    BufferSlots* s = *p;
    if (s->held == 0) {
      *p = s->next;
      delete s;
    } else {
      p = &s->next;
    }
  }
}

void BufferManager::Trim(int force) {
  if (!force && spareBytes_ < kind_.budget) return;
  int released = 0;
  bool any = true;
  // Each pass takes at most one spare from each list, so the releases are spread over the sizes.
  // Without force a call stops after two or as soon as the bytes drop below the budget; `any` ends
  // the loop when a pass finds nothing.
  while (any && (force || (released < 2 && spareBytes_ >= kind_.budget))) {
    any = false;
    for (BufferSlots* s = slots_; s; s = s->next) {
      if (!force && (released == 2 || spareBytes_ < kind_.budget)) break;
      if (s->held == 0) continue;
      releaseSpare(s->spares[--s->held], s->bytes, "ReleaseLast");
      ++released;
      any = true;
    }
  }
  freeEmptySlots();
}

void BufferManager::RewindDynamic() {
  for (IntrusiveListNode* n = dynamic_.first(); n; n = dynamic_.next(n)) {
    auto* b = static_cast<DeviceBuffer*>(n);
    // A position at the end makes the next append of one element or more wrap, and so discard.
    b->appendPosition = b->capacity;
  }
}

void BufferManager::ReleaseDynamic() {
  // The buffers stay linked with a null `device`, so locks fail until RestoreDynamic finds and
  // refills them.
  for (IntrusiveListNode* n = dynamic_.first(); n; n = dynamic_.next(n)) {
    auto* b = static_cast<DeviceBuffer*>(n);
    if (b->device) b->device->Release();
    b->device = nullptr;
  }
}

void BufferManager::RestoreDynamic() {
  for (IntrusiveListNode* n = dynamic_.first(); n; n = dynamic_.next(n)) {
    auto* b = static_cast<DeviceBuffer*>(n);
    if (!b->device) {
      b->CreateDevice();
      b->appendPosition = b->capacity;
    }
  }
}

int32_t BufferManager::CountBuffers() const {
  int32_t n = static_cast<int32_t>(static_.count() + dynamic_.count());
  for (const BufferSlots* s = slots_; s; s = s->next) n += s->held;
  return n;
}

BufferManager::~BufferManager() {
  if (!static_.empty() || !dynamic_.empty()) {
    char line[160];
    std::snprintf(line, sizeof line, "(Warning) in %s::~%s : not all %s is dealloced\n",
                  kind_.managerName, kind_.managerName, kind_.shortName);
    debugText(line);
  }
  while (IntrusiveListNode* n = static_.first()) delete static_cast<DeviceBuffer*>(n);
  while (IntrusiveListNode* n = dynamic_.first()) delete static_cast<DeviceBuffer*>(n);
  // Comes last because deleting the static buffers above can turn their device buffers into new
  // spares.
  Trim(1);
}

VertexBufferManager::VertexBufferManager(gfx::Device*& device)
    : BufferManager(device, {256, kSpareBudget, "VertexBufferSlots", "VertexBufferManager", "VB",
                             false}) {}

VertexBuffer* VertexBufferManager::Create(int32_t count, uint32_t vdf, uint8_t flags) {
  // Rounding makes nearby sizes share spares. Dynamic buffers are not kept as spares, so they keep
  // the exact count.
  if (!(flags & bf::kDynamic)) count = RoundCount(count, kind().spareLimit);
  return new VertexBuffer(*this, count, vdf, flags);
}

IndexBufferManager::IndexBufferManager(gfx::Device*& device)
    : BufferManager(device, {768, kSpareBudget, "IndexBufferSlots", "IndexBufferManager", "IB",
                             true}) {}

IndexBuffer* IndexBufferManager::Create(int32_t triangles, uint8_t flags) {
  if (!(flags & bf::kDynamic)) triangles = RoundCount(triangles, kind().spareLimit);
  return new IndexBuffer(*this, triangles, flags);
}
