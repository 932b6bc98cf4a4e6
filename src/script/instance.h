#pragma once
#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "script/pools.h"

// Script objects and the instance arena.
//
// A reference (Ref) is a 32-bit word: 0 is null, any other names a record of the
// arena as kRefBase + pool index x kRefStride. "Is this word a record" is exact and
// cheap: it lies at or above the base, on a stride boundary, and its index is below
// the number of records ever handed out. Cells never hold host pointers; what the
// engine keeps behind an object (a string's text, a thread, an engine object) sits
// in the record's native box with a type tag checked when it is taken back.

namespace script {

class Class;

constexpr uint32_t kRefBase = 0x10000000;
constexpr uint32_t kRefStride = 8;
constexpr uint32_t kPoolBlockRecords = 20000;

// Object flags.
constexpr uint32_t kObjMarked = 0x01;
constexpr uint32_t kObjFinalized = 0x02;
constexpr uint32_t kObjRooted = 0x04;
constexpr uint32_t kObjUnreachable = 0x08;
constexpr uint32_t kObjLive = 0x10;
// The collector's own: a queued record that a finalizer's code may reach.
constexpr uint32_t kObjSpared = 0x20;
constexpr uint32_t kObjSurvived = 0x100;

// Tags of what the engine keeps behind a script object.
enum NativeTag : uint32_t {
  kNativeNone = 0,
  kNativeString = 1,  // StringEntry
  kNativeThread = 2,
  kNativeResRef = 3,  // one heap ResRef: the ResourceRef family, SfxRef, Viewport, Pointer,
                      // LightType, SkidMark and ParticleSystem
  kNativeInteger64 = 4,
  kNativeClass = 5,  // the Class behind a java.lang.Class object
  kNativeEngineFirst = 0x100,  // tags of the engine's own bindings start here
  kNativeMatrix = kNativeEngineFirst,  // a Mat44
  kNativeMemBuffer,                    // a heap block
  kNativeResourceDataFile,
  kNativeSpring,
  kNativeAnimation,  // an animation record handle
  kNativeEngineModel,  // the engine model of a java.game.parts.DynoData
};

struct NativeBox {
  uint32_t tag = kNativeNone;
  void* pointer = nullptr;
};

// Up to kInlineSlots slots live in the record itself, so that small objects (the
// most numerous) cost no allocation of their own; larger ones own a heap block.
// Three keeps a record at 64 bytes, one cache line.
constexpr int32_t kInlineSlots = 3;

struct Instance {
  Class* cls = nullptr;
  uint32_t* slots = nullptr;
  // An array's elements; slot 1 reads non-zero while they exist.
  std::unique_ptr<uint32_t[]> elements;
  NativeBox native;
  int32_t slotCount = 0;
  uint32_t elementCount = 0;
  uint32_t flags = 0;
  uint32_t inlineSlots[kInlineSlots] = {};

  Instance() = default;
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  ~Instance() { freeSlots(); }

  uint32_t* slot(int32_t index) { return index >= 0 && index < slotCount ? &slots[index] : nullptr; }
  // count zeroed slots in place of the current ones.
  void makeSlots(int32_t count);
  // Back to the state of a record never handed out.
  void clear();

private:
  void freeSlots() {
    if (slots != inlineSlots) delete[] slots;
  }
};

// Room for n elements whose pages are mapped already: a collector step that fills
// the vector then takes no page fault, which can cost more than the step's work.
// Growth doubles, so a pool growing block by block maps its memory once overall,
// not once per block.
template <typename T>
void reserveResident(std::vector<T>& v, size_t n) {
  if (v.capacity() >= n) return;
  const size_t size = v.size();
  v.reserve(std::max(n, 2 * v.capacity()));
  v.resize(v.capacity());
  v.resize(size);
}

class InstancePool {
public:
  InstancePool() = default;
  InstancePool(const InstancePool&) = delete;
  InstancePool& operator=(const InstancePool&) = delete;
  ~InstancePool();

  static Ref refOf(uint32_t index) { return kRefBase + index * kRefStride; }
  // The pool index of a word, or -1 when it is no record handed out so far.
  int32_t indexOf(uint32_t word) const {
    const uint32_t index = rotatedIndex(word);
    return index < handedOut_ ? int32_t(index) : -1;
  }
  bool isRecord(uint32_t word) const { return indexOf(word) >= 0; }
  // The record a word names, live or not; null for null or a word that is no record.
  Instance* recordOf(uint32_t word) {
    const uint32_t i = rotatedIndex(word);
    return i < handedOut_ ? records_[i] : nullptr;
  }
  // The record of a reference, null for null or a word that is no live record.
  Instance* get(Ref ref) {
    const uint32_t i = rotatedIndex(ref);
    if (i >= handedOut_) return nullptr;
    Instance* r = records_[i];
    return r->flags & kObjLive ? r : nullptr;
  }
  Instance& record(uint32_t index) { return *records_[index]; }

  // A free record (the free list first); fatal when the arena is exhausted.
  uint32_t allocate();
  void release(uint32_t index);
  uint32_t handedOut() const { return handedOut_; }
  uint32_t capacity() const { return uint32_t(records_.size()); }

private:
  // The pool index of a word on a record boundary at or above the base; any other
  // word rotates to at least 2^29 - 2^25, above the most records the pool hands out.
  static uint32_t rotatedIndex(uint32_t word) {
    static_assert(kRefStride == 8 && kRefBase == 0x10000000);
    return std::rotr(word - kRefBase, 3);
  }
  // Each record's address by pool index, so that a lookup needs no division by the
  // block size; a block's first record owns the block.
  std::vector<Instance*> records_;
  std::vector<uint32_t> free_;
  uint32_t handedOut_ = 0;
};

}  // namespace script
