#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/channel.h"
#include "resources/find_cache.h"
#include "resources/node_index.h"
#include "resources/resource_node.h"
#include "resources/resource_pack.h"

// The one owner of every resource: the pack table, the ids, the tree under the root
// node "nulltype" and the lookups by id. Main thread only.
//
// Lookup rule (findNode): the 32-entry cache of recent answers first (a hit of another
// type than asked answers null), then the id index, which answers what the tree walk
// from the root answers (see NodeIndex). The cache's handles are ordinary ResRefs, so
// a destroyed node drops out of it.
namespace res {

constexpr uint32_t kPackSlots = 256;
constexpr uint32_t kIdBlock = 128;

// Makes the node object of a registered type; the instance types 1 to 3 get the
// bounds (or none) and the world-tree root given at registration.
using NodeFactory = ResourceNode* (*)(const NodeInfo& info, const BoundingVolume* bounds, ResourceNode* worldRoot);

class ResourceEngine {
public:
  ResourceEngine();
  ~ResourceEngine();
  ResourceEngine(const ResourceEngine&) = delete;
  ResourceEngine& operator=(const ResourceEngine&) = delete;

  // The engine that nodes and handles belong to: the last one constructed and alive.
  static ResourceEngine* current();

  void init();
  void destroyRoot();
  void shutdown();

  // The slot of a pack by file name ('/' and '\' alike, ASCII case ignored),
  // registered when new. kNoSlot when the name is longer than a slot keeps or the
  // table is full.
  uint32_t findPack(const char* fileName);
  ResourcePack* packOf(ResourceId id);
  ResourceId findByName(const char* fileName, uint32_t localId);
  // `flags` has no effect.
  ResourceNode* findNode(ResourceId id, uint32_t type = 0, uint32_t flags = 0);

  // A free dynamic id, last freed first; 0xFFFF0000 when every dynamic index is alive.
  ResourceId allocId();
  void freeId(ResourceId id);

  ResourceNode* registerNode(ResourceId parentId, const NodeInfo& info, const BoundingVolume* bounds,
                             ResourceNode* worldRoot, ResourceNode* parentNode);
  ResourceNode* addNode(ResourceId id, ResourceId parentId, const NodeInfo& info, const BoundingVolume* bounds,
                        ResourceNode* worldRoot);
  ResourceNode* addNodeToParent(ResourceId id, ResourceId parentId, const NodeInfo& info, ResourceNode* parentNode,
                                const BoundingVolume* bounds, ResourceNode* worldRoot);
  // Makes room in the id index for this many nodes about to be registered.
  void expectNodes(size_t count) { index_.reserve(count); }
  void requestUpdate(ResourceNode* node, uint32_t arg);
  // Stamps the node with the current frame and puts it in its type's used list.
  void touchNode(ResourceNode* node);

  // Replaces the factory of a registrable type; answers the previous one (null for
  // the types that have no class, which stay unregistrable).
  NodeFactory setNodeFactory(uint32_t type, NodeFactory factory);

  ResourceNode* root() const { return root_; }
  RLChannel& channel() { return channel_; }
  uint32_t packCount() const { return packCount_; }
  // The pack of a slot, not read; null for a slot not registered.
  ResourcePack* pack(uint32_t slot) const;
  ResourcePack& rootPack() { return *rootPack_; }
  const char* packName(ResourceId id) const;
  uint32_t frame() const { return frame_; }
  void setFrame(uint32_t frame) { frame_ = frame; }
  uint32_t nodeCount() const { return nodeCount_; }
  // The used (0), idle (1) and unloaded (2) lists of a type's last-use links.
  IntrusiveList& typeList(uint32_t type, int which) { return typeLists_[type][which]; }
  const NodeIndex& index() const { return index_; }
  // Checks every link, child count and root-child mark of the tree and the id index
  // against it; answers false with the first fault. Tests call it after changes.
  bool validate(std::string* fault) const;

private:
  friend class ResourceNode;
  enum { kUsedList = 0, kIdleList = 1, kUnloadedList = 2 };

  void linkNode(ResourceNode* node, ResourceNode* parent);
  void nodeDestroyed(ResourceNode* node);
  void changeId(ResourceNode* node, ResourceId id);
  void moveToList(ResourceNode* node, int which);
  void leaveList(ResourceNode* node);
  void readPackOf(ResourceId id);

  static ResourceEngine* current_;
  ResourceEngine* previous_;

  RLChannel channel_;
  ResourceNode* root_ = nullptr;
  IntrusiveList typeLists_[kTypeCount][3];
  std::vector<uint16_t> freeIds_;
  uint32_t nextIndex_ = 1;
  uint32_t packCount_ = 0;
  std::unique_ptr<ResourcePack> packs_[kPackSlots];
  std::unique_ptr<ResourcePack> rootPack_;
  FindCache findCache_;
  NodeIndex index_;
  NodeFactory factories_[kTypeCount] = {};
  uint32_t frame_ = 0;
  uint32_t nodeCount_ = 0;
  uint64_t linkSerial_ = 0;
};

}  // namespace res
