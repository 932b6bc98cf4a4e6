/*
 * Turns one pack file into nodes of the engine and hands out their data. Loading has a fixed
 * order: header, dependency records, node table. The records come first because the ids in the
 * table are translated through them. Data are then served node by node, at once or through the
 * loader, from a preloaded block when one holds them and otherwise from the file. The blocks are
 * sorted and do not overlap, so one binary search finds the only candidate. The loader thread
 * shares a block while reading it, so its read is cancelled before its memory goes.
 */
#include "resources/resource_pack.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/async_loader.h"
#include "platform/endian.h"
#include "platform/messages.h"
#include "platform/strings.h"
#include "resources/load_request.h"
#include "resources/resource_engine.h"

// Counts and sizes read from a pack are unsigned 32-bit words (their sums wider):
// messages print them as decimal texts, never through the formatter's signed %d.
namespace res {

ResourcePack::ResourcePack(ResourceEngine& engine, uint32_t slot, const char* fileName)
    : engine_(engine), slot_(slot) {
  // file_ was constructed from fileName_ before this body ran, while the array still held zeros,
  // so the name has to be in place here before load() opens the file.
  RLStrCopyN(fileName_, fileName, kPackNameSize);
}

ResourcePack::~ResourcePack() {
  clearSubtrees();
  file_.close();
}

uint32_t ResourcePack::load() {
  if (loadState_ != kPackNotRead) return loadState_;
  // The state is left at kPackNotRead here, so a later call looks for the file again.
  if (slot_ == kRootPackSlot || !PackFile::exists(fileName_)) return kPackNotRead;
  // Set before any reading, because registering dependencies and nodes goes through the engine: a
  // call that comes back to this pack gets kPackReading instead of starting a second read.
  loadState_ = kPackReading;
  if (file_.open()) {
    uint8_t header[kPackHeaderSize];
    if (file_.readAt(0, header, sizeof header) != sizeof header) {
      RLWarning("Damaged pack %s: the header is cut short", fileName_);
    } else {
      uint64_t countA = ReadU32LE(header + 8);
      uint64_t countB = ReadU32LE(header + 12);
      // Summed and multiplied in 64 bits. In 32 bits, counts of 0xFFFFFFFF and 1 would add up to 0
      // and pass the size check below.
      uint64_t depBytes = (countA + countB) * kDependencySize;
      std::unique_ptr<uint8_t[]> records;
      if (kPackHeaderSize + depBytes > file_.size()) {
        RLWarning("Damaged pack %s: %s dependency records do not fit the file", fileName_,
                  std::to_string(countA + countB).c_str());
      } else {
        records.reset(new (std::nothrow) uint8_t[depBytes ? depBytes : 1]);
        if (records && file_.readAt(kPackHeaderSize, records.get(), depBytes) == depBytes) {
          depCountA_ = static_cast<uint32_t>(countA);
          depCountB_ = static_cast<uint32_t>(countB);
          if (readDependencies(records.get(), depCountA_ + depCountB_)) readTable(kPackHeaderSize + depBytes);
        } else {
          RLWarning("Damaged pack %s: the dependency records cannot be read", fileName_);
        }
      }
    }
  }
  // Damage and a failed open end here as well, so such a pack is not read again and its warning is
  // not repeated.
  loadState_ = kPackRead;
  return loadState_;
}

bool ResourcePack::readDependencies(const uint8_t* records, uint32_t count) {
  // Entry 0 stands for the pack itself, so that the record number of an id, which starts at 1 for
  // real dependencies, indexes deps_ directly. Two records give a table of three.
  deps_.assign(1, Dependency{});
  deps_[0].slot = static_cast<uint16_t>(slot_);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* record = records + size_t(i) * kDependencySize;
    const uint8_t* name = record + 4;
    if (!std::memchr(name, 0, kDependencyNameSize)) {
      RLWarning("Damaged pack %s: dependency %s has no name end", fileName_, std::to_string(i + 1).c_str());
      // One bad record discards the whole table, and the false answer makes load() skip the nodes:
      // their ids could not be translated reliably without all the records.
      deps_.clear();
      depCountA_ = depCountB_ = 0;
      return false;
    }
    Dependency dep;
    // Only the upper half of the word is kept: 0x00051234 gives 5.
    dep.first = static_cast<uint16_t>(ReadU32LE(record) >> 16);
    RLStrCopyN(dep.name, reinterpret_cast<const char*>(name), kDependencyNameSize);
    dep.last = ReadU32LE(record + 60);
    deps_.push_back(dep);
  }
  // Looking a name up may register it; the table is complete before any of that.
  for (uint32_t i = 1; i <= count; ++i) deps_[i].slot = static_cast<uint16_t>(engine_.findPack(deps_[i].name));
  return true;
}

// Walks the entries in a memory copy of the table. An entry's length is the only way to find the
// next one, so the first that does not fit ends the walk; nodes registered before it stay.
void ResourcePack::readTable(uint64_t tableOffset) {
  uint8_t header[kTableHeaderSize];
  if (file_.readAt(tableOffset, header, sizeof header) != sizeof header) {
    RLWarning("Damaged pack %s: the node table header is cut short", fileName_);
    return;
  }
  uint32_t tableSize = ReadU32LE(header);
  uint32_t entryCount = ReadU32LE(header + 4);
  uint64_t tableStart = tableOffset + kTableHeaderSize;
  if (tableStart + tableSize > file_.size()) {
    RLWarning("Damaged pack %s: the node table (%s bytes) does not fit the file", fileName_,
              std::to_string(tableSize).c_str());
    return;
  }
  std::unique_ptr<uint8_t[]> table(new (std::nothrow) uint8_t[tableSize ? tableSize : 1]);
  if (!table) return;
  if (file_.readAt(tableStart, table.get(), tableSize) != tableSize) {
    RLWarning("Damaged pack %s: the node table cannot be read", fileName_);
    return;
  }
  // An entry takes at least its 23-byte header, which bounds the announced number whatever the
  // file claims: a table of 100 bytes announces at most 4 nodes, even with an entry count of
  // 4294967295.
  uint32_t fitting = tableSize / kEntryHeaderSize;
  engine_.expectNodes(entryCount < fitting ? entryCount : fitting);
  uint32_t at = 0;
  for (uint32_t i = 0; i < entryCount; ++i) {
    const uint8_t* entry = table.get() + at;
    // This cannot wrap: each accepted length was at most the bytes then available, so at never
    // passes tableSize.
    uint32_t available = tableSize - at;
    // The parent id is read only when a whole header is there; otherwise 0 is passed and
    // readNodeEntry refuses the entry by its size.
    ResourceId parentId = available >= kEntryHeaderSize ? translateId(ReadU32LE(entry)) : 0;
    ResourceNode* node = nullptr;
    uint32_t length = readNodeEntry(entry, available, parentId, &node, nullptr);
    if (length == 0) {
      RLWarning("Damaged pack %s: node entry %s of %s does not fit the node table", fileName_,
                std::to_string(i).c_str(), std::to_string(entryCount).c_str());
      return;
    }
    at += length;
  }
}

uint32_t ResourcePack::readNodeEntry(const uint8_t* entry, uint32_t available, ResourceId parentId,
                                     ResourceNode** out, ResourceNode* parentNode) {
  if (out) *out = nullptr;
  if (available < kEntryHeaderSize) return 0;
  uint32_t nameLength = entry[22];
  uint32_t flags = entry[9];
  // The name length is a single byte, so the sum is at most 23 + 255 + 48 = 326 and cannot
  // overflow. A 4-byte name with bounds makes 75.
  uint32_t length = kEntryHeaderSize + nameLength + ((flags & RIF_INSTANCE) ? kEntryBoundsSize : 0);
  if (length > available) return 0;

  NodeInfo info;
  info.type = entry[8];
  info.id = translateId(ReadU32LE(entry + 4));
  info.flags = flags;
  info.dataOffset = ReadU32LE(entry + 14);
  info.dataLength = ReadU32LE(entry + 18);
  char name[kNodeNameSize] = {};
  if (info.type == RESTYPE_GAME) {
    // Longer names are cut; the zeroed array keeps the end mark. info.name points into this frame
    // and is valid only until the method returns.
    uint32_t n = nameLength < kNodeNameSize - 1 ? nameLength : kNodeNameSize - 1;
    std::memcpy(name, entry + kEntryHeaderSize, n);
    info.name = name;
  }
  BoundingVolume bounds;
  const BoundingVolume* givenBounds = nullptr;
  ResourceNode* worldRoot = nullptr;
  if (flags & RIF_INSTANCE) {
    // The bounds follow the full stored name, even when the name was cut or not kept.
    const uint8_t* block = entry + kEntryHeaderSize + nameLength;
    bounds.setBox(Vec3::make(ReadF32LE(block), ReadF32LE(block + 4), ReadF32LE(block + 8)),
                  Vec3::make(ReadF32LE(block + 12), ReadF32LE(block + 16), ReadF32LE(block + 20)));
    givenBounds = &bounds;
    // A node embedded under a bounded parent is given that parent's world target. The cast also
    // yields null for a null parent, as when readTable calls.
    if (auto* bounded = dynamic_cast<BoundedNode*>(parentNode)) worldRoot = bounded->worldRef.target();
  }
  ResourceNode* node = engine_.addNodeToParent(info.id, parentId, info, parentNode, givenBounds, worldRoot);
  if (out) *out = node;
  // The length is answered even if no node came of the entry, so that the table walk can step over
  // it; callers needing the node must look at *out.
  return length;
}

// Maps a pack-local id to an engine-wide one, with 0 for none. For example 0x00020005 names index
// 5 of record 2; if that record was given slot 3, the answer is makeId(3, 5). Index 0 is none
// whatever the record.
ResourceId ResourcePack::translateId(uint32_t localId) const {
  if (slot_ == kRootPackSlot) return localId;
  uint32_t index = idIndex(localId);
  uint32_t record = idSlot(localId);
  if (index == 0) return 0;
  if (record == 0) return makeId(slot_, index);
  // The record index is checked against this pack's own records: ids naming a
  // dependency that is not there, or a pack that could not be registered, are none.
  if (record >= deps_.size()) return 0;
  uint32_t slot = deps_[record].slot;
  if (slot == kNoSlot) return 0;
  return makeId(slot, index);
}

ResourcePack* ResourcePack::depPack(uint32_t index) {
  if (index >= deps_.size() || deps_[index].slot == kNoSlot) return nullptr;
  // Any index would name the pack; 1 keeps the id from being 0 when the slot is 0.
  return engine_.packOf(makeId(deps_[index].slot, 1));
}

uint8_t* ResourcePack::readNodeData(ResourceNode* node) {
  uint32_t length = node->dataLength();
  if (length == 0 || isDynamicId(node->id()) || (node->state() & NODE_NO_PACK_DATA)) return nullptr;
  if (const PackBlock* block = findBlock(node)) {
    node->state() |= NODE_DATA_KEPT;
    ++syncBlockReads;
    // A block at 0x1000 serves a node at 0x1040 from buffer + 0x40.
    return block->buffer + (node->dataOffset() - block->offset);
  }
  if (!file_.open()) return nullptr;
  uint8_t* data = nullptr;
  // The count is checked before anything is allocated, and the read after: a node
  // never receives bytes that did not come from the file.
  if (uint64_t(node->dataOffset()) + length > file_.size()) {
    RLWarning("%s: the data of node %08X lie beyond the end of the file", fileName_, node->id());
  } else if ((data = allocNodeData(length)) != nullptr) {
    uint32_t got = file_.readAt(node->dataOffset(), data, length);
    ++syncFileReads;
    if (got != length) {
      RLWarning("%s: the data of node %08X were cut short (%s of %s bytes)", fileName_, node->id(),
                std::to_string(got).c_str(), std::to_string(length).c_str());
      // Also sets data to null, which makes the return below answer null for a short read.
      freeData(data);
    }
  }
  return data;
}

// Some paths call readDone directly, so the request may already be complete when this returns;
// callers must not set it up afterwards.
int ResourcePack::startRead(ResourceNode* node, LoadRequest* request) {
  uint32_t length = node->dataLength();
  if (length == 0) return 0;
  if (isDynamicId(node->id())) {
    // The request gets a copy of its own, since only data from a preloaded block are marked as
    // borrowed.
    uint8_t* copy = node->dataBlock() ? allocNodeData(length) : nullptr;
    if (!copy) return 1;
    std::memcpy(copy, node->dataBlock(), length);
    readDone(request, kAsyncDone, copy, static_cast<int>(length));
    return 0;
  }
  if (const PackBlock* block = findBlock(node)) {
    // Both marks are set before readDone, so that the completion already finds the bytes marked as
    // belonging to the block.
    request->set(REQ_BORROWED);
    node->state() |= NODE_DATA_KEPT;
    ++asyncBlockReads;
    readDone(request, kAsyncDone, block->buffer + (node->dataOffset() - block->offset), static_cast<int>(length));
    return 0;
  }
  // The loader addresses files with int offsets and sizes; data beyond them cannot be
  // read and complete as failed.
  if (node->dataOffset() > INT_MAX || length > INT_MAX - node->dataOffset()) {
    // The offset is tested first so that the subtraction cannot wrap: at offset 0x7FFFFFF0 a
    // length of up to 15 passes. The answer is 0 because the request has been completed, as a
    // failure.
    readDone(request, kAsyncShort, nullptr, 0);
    return 0;
  }
  uint8_t* buffer = allocNodeData(length);
  if (!buffer) return kAsyncNoMemory;
  // Held by the request from the start, so that a read cancelled before it ran does
  // not lose the buffer (the loader never frees a requester's buffer).
  request->data = buffer;
  int slot = AsyncLoader::instance().queueRange(fileName_, buffer, static_cast<int>(node->dataOffset()),
                                                static_cast<int>(length), readDone, request, request->priority);
  if (slot < 0) {
    freeNodeData(buffer);
    // Cleared so that the request does not keep a pointer to the freed buffer.
    request->data = nullptr;
    return slot;
  }
  ++asyncFileReads;
  return 0;
}

namespace {

void blockDone(void* owner, int status, void*, int) {
  // Any other outcome marks the block failed, and findBlock then passes over it. The release store
  // makes the bytes visible to a reader that sees kBlockRead.
  static_cast<PackBlock*>(owner)->status.store(status == kAsyncDone ? kBlockRead : kBlockFailed,
                                               std::memory_order_release);
}

bool offsetBefore(const PackBlock* a, const PackBlock* b) { return a->offset < b->offset; }

}  // namespace

PackBlock* ResourcePack::loadSubtree(uint32_t offset, uint32_t length, PackBlock** ownerSlot) {
  if (length == 0) return nullptr;
  uint64_t end = uint64_t(offset) + length;
  for (const PackBlock* b : blocks_) {
    // Ranges are half open: a block of 0x40 bytes at 0x100 does not clash with one starting at
    // 0x140. Failed blocks still count. findBlock relies on this, as it looks at one candidate
    // only.
    if (offset < uint64_t(b->offset) + b->length && b->offset < end) {
      RLWarning("%s: the preloaded range %08X+%s overlaps another", fileName_, offset,
                std::to_string(length).c_str());
      return nullptr;
    }
  }
  // Allocated singly, so its address holds while the vector moves its pointers; the loader keeps
  // that address as the owner of the read.
  auto* block = new PackBlock;
  block->offset = offset;
  block->length = length;
  block->ownerSlot = ownerSlot;
  block->buffer = allocNodeData(length);
  if (blocks_.size() == blocks_.capacity()) blocks_.reserve(blocks_.size() + 16);
  blocks_.insert(std::upper_bound(blocks_.begin(), blocks_.end(), block, offsetBefore), block);
  if (ownerSlot) *ownerSlot = block;
  // A block that cannot be read stays failed: its nodes are read from the file.
  if (!block->buffer || end > INT_MAX ||
      AsyncLoader::instance().queueRange(fileName_, block->buffer, static_cast<int>(offset), static_cast<int>(length),
                                         blockDone, block, 0) < 0) {
    // The failed block stays in the list and is returned, so it has to be released like a good
    // one.
    block->status.store(kBlockFailed, std::memory_order_release);
  }
  return block;
}

void ResourcePack::releaseSubtree(PackBlock* block) {
  auto at = std::find(blocks_.begin(), blocks_.end(), block);
  // The pointer is only compared, not followed, until it is found in the list.
  if (!block || at == blocks_.end()) RLFatal("subtree not found!");
  dropBlock(static_cast<size_t>(at - blocks_.begin()));
}

void ResourcePack::clearSubtrees() {
  while (!blocks_.empty()) dropBlock(blocks_.size() - 1);
  blocks_.clear();
  blocks_.shrink_to_fit();
}

void ResourcePack::dropBlock(size_t at) {
  PackBlock* block = blocks_[at];
  blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(at));
  // Cancelled before the frees below, because the loader would otherwise still write to the buffer
  // and the status. Data handed out from this block must be out of use by now.
  if (block->status.load(std::memory_order_acquire) == kBlockReading) AsyncLoader::instance().cancelOwner(block);
  freeNodeData(block->buffer);
  if (block->ownerSlot) *block->ownerSlot = nullptr;
  delete block;
}

const PackBlock* ResourcePack::findBlock(const ResourceNode* node) const {
  uint32_t offset = node->dataOffset();
  auto after = std::upper_bound(blocks_.begin(), blocks_.end(), offset,
                                [](uint32_t o, const PackBlock* b) { return o < b->offset; });
  // The candidate is the last block starting at or before the offset. With blocks at 0x100 and
  // 0x200, a node at 0x180 is looked for in the first.
  if (after == blocks_.begin()) return nullptr;
  const PackBlock* block = *(after - 1);
  // The whole range must lie inside: a block never serves bytes it does not hold.
  if (uint64_t(offset) + node->dataLength() > uint64_t(block->offset) + block->length) return nullptr;
  // Checked last: a block still being read is not waited for, and the caller goes to the file.
  return block->ready() ? block : nullptr;
}

void ResourcePack::freeData(uint8_t*& data) {
  freeNodeData(data);
  data = nullptr;
}

uint64_t ResourcePack::fileSize() {
  return file_.open() ? file_.size() : 0;
}

// Counts down from 0xFFFF to 1 and then stays at 0, so no index is given twice.
uint32_t ResourcePack::takeDupIndex() { return dupCounter_ ? dupCounter_-- : 0; }

}  // namespace res
