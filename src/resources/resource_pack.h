#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "resources/pack_file.h"
#include "resources/resource_node.h"

// One .rpk pack of the engine's pack table, and the reader of its file.
//
// File layout (little-endian): "RPAK" and four version bytes (neither is checked);
// u32 depCountA, u32 depCountB; 64-byte dependency records (u32 kept word, 56-byte
// zero-ended name, u32 kept word); the node table header (u32 tableSize, u32
// entryCount, two unused u32); then the entries, each: u32 parent id, u32 node id,
// u8 type, u8 flags, 4 unread bytes, u32 data offset, u32 data length, u8 name
// length n, n name bytes, and with flag bit 0 a 48-byte bounds block (box centre and
// half extents, then 24 unread bytes). Ids in a pack are pack-local: the high half
// indexes the dependency records (0 = this pack), the low half is the node index.
//
// Every count and length is checked against the file and the table before use; a
// damaged pack is reported and read as far as it fits.
namespace res {

class ResourceEngine;
struct LoadRequest;

constexpr uint32_t kPackHeaderSize = 16;
constexpr uint32_t kDependencySize = 64;
constexpr uint32_t kDependencyNameSize = 56;
constexpr uint32_t kTableHeaderSize = 16;
constexpr uint32_t kEntryHeaderSize = 23;
constexpr uint32_t kEntryBoundsSize = 48;
constexpr int kPackNameSize = 64;  // at most 63 characters are kept

enum PackLoadState : uint32_t { kPackNotRead = 0, kPackReading = 1, kPackRead = 2 };

constexpr uint32_t kBlockReading = 1;
constexpr uint32_t kBlockRead = 2;
constexpr uint32_t kBlockFailed = 0x80000002;

// A range of the pack file read into memory ahead of time, from which the data of the
// nodes lying wholly inside it are served. The loader thread writes only `status`
// (release); the main thread reads it with acquire before it touches the buffer.
struct PackBlock {
  std::atomic<uint32_t> status{kBlockReading};
  uint8_t* buffer = nullptr;
  uint32_t offset = 0;
  uint32_t length = 0;
  // The field that holds the block, cleared when the block goes away.
  PackBlock** ownerSlot = nullptr;

  bool ready() const { return status.load(std::memory_order_acquire) == kBlockRead; }
};

class ResourcePack {
public:
  struct Dependency {
    uint16_t first = 0;
    uint16_t slot = 0;
    char name[kDependencyNameSize] = {};
    uint32_t last = 0;
  };

  ResourcePack(ResourceEngine& engine, uint32_t slot, const char* fileName);
  ~ResourcePack();
  ResourcePack(const ResourcePack&) = delete;
  ResourcePack& operator=(const ResourcePack&) = delete;

  // Reads the header, the dependencies and the node table once; answers the load
  // state: 0 while the file does not exist, 1 from inside the reading, 2 afterwards.
  uint32_t load();
  uint32_t loadState() const { return loadState_; }
  ResourceId translateId(uint32_t localId) const;
  // The pack of dependency record `index`, read; null when there is none.
  ResourcePack* depPack(uint32_t index);
  // Decodes one entry of at most `available` bytes and registers its node; answers
  // the entry's length, or 0 when it does not fit.
  uint32_t readNodeEntry(const uint8_t* entry, uint32_t available, ResourceId parentId, ResourceNode** out,
                         ResourceNode* parentNode);
  // The node's data read at once, in a block the caller frees with freeData; null
  // when there is no data or it cannot be read completely. Data served from a
  // preloaded block point into it and set the node's NODE_DATA_KEPT: never freed.
  uint8_t* readNodeData(ResourceNode* node);
  // Starts the asynchronous read of the node's data for the request: 0 when started
  // (or completed at once from a block or a dynamic node's own data), else negative
  // and nothing is left running.
  int startRead(ResourceNode* node, LoadRequest* request);

  // Preloads `length` bytes at `offset`; null for length 0 or a range overlapping a
  // block already there. The blocks stay sorted by offset.
  PackBlock* loadSubtree(uint32_t offset, uint32_t length, PackBlock** ownerSlot);
  // Fatal "subtree not found!" for a block that is not this pack's.
  void releaseSubtree(PackBlock* block);
  void clearSubtrees();
  // The read block that holds the node's whole data range, or null.
  const PackBlock* findBlock(const ResourceNode* node) const;
  size_t blockCount() const { return blocks_.size(); }
  static void freeData(uint8_t*& data);
  // The next index for a copy made in this pack; 0 when none is left.
  uint32_t takeDupIndex();

  // The size of the pack file now; 0 when it cannot be opened.
  uint64_t fileSize();
  uint32_t slot() const { return slot_; }
  const char* fileName() const { return fileName_; }
  uint32_t depCountA() const { return depCountA_; }
  uint32_t depCountB() const { return depCountB_; }
  const std::vector<Dependency>& deps() const { return deps_; }

  uint32_t syncBlockReads = 0;
  uint32_t syncFileReads = 0;
  uint32_t asyncBlockReads = 0;
  uint32_t asyncFileReads = 0;

private:
  bool readDependencies(const uint8_t* records, uint32_t count);
  void dropBlock(size_t at);
  void readTable(uint64_t tableOffset);

  ResourceEngine& engine_;
  uint32_t slot_;
  char fileName_[kPackNameSize] = {};
  PackFile file_{fileName_};
  uint32_t loadState_ = kPackNotRead;
  uint32_t depCountA_ = 0;
  uint32_t depCountB_ = 0;
  std::vector<Dependency> deps_;
  uint32_t dupCounter_ = 0xFFFF;
  std::vector<PackBlock*> blocks_;
};

}  // namespace res
