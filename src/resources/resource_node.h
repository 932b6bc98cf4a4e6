#pragma once
#include <cstdint>
#include <vector>

#include "platform/bounds.h"
#include "platform/format.h"
#include "platform/intrusive_list.h"
#include "resources/node_pool.h"
#include "resources/resource_types.h"
#include "resources/unload_order.h"

// The node base of the resource tree and the ResRef handle.
//
// Rules every node keeps:
//  - A node is linked as the last child of its parent when registered; a node's
//    `top` is the child of the root that it lies under (itself for a child of the
//    root). Code that moves a subtree must keep `top` true for every moved node, as
//    the engine's id index answers typed lookups by it.
//  - Destroying a node destroys its whole subtree (without recursion, so any depth is
//    safe), gives its dynamic id back and empties every ResRef that pointed at it.
//  - A ResRef must be released before its memory goes away; its destructor does so.
//  - Code touches a node's data only after lock answered 0 or more. lock loads a node
//    that is not loaded (unless LOCK_NO_LOAD, or the node is marked never to load, or
//    it is queued and the call does not wait), runs a pending update and world-tree
//    update (unless LOCK_NO_UPDATE) and touches a loaded node once per frame.
//  - Nodes are made with new only (one at a time): their lock state lies in the table
//    of their storage chunk in the node pool.
namespace res {

class ResourceEngine;
class ResourceNode;
class TypePart;
struct LoadRequest;

// lock flags and answer.
constexpr uint32_t LOCK_NO_UPDATE = 0x20000000;
constexpr uint32_t LOCK_NO_LOAD = 0x40000000;
constexpr uint32_t LOCK_DEFAULT = 0x80000000;  // no meaning; the callers' convention
constexpr int LOCK_WAIT = 1;
constexpr int LOCK_READ_AGAIN = 2;
constexpr int32_t kLockNotLoaded = static_cast<int32_t>(0x80000001);


constexpr int kNodeNameSize = 32;  // at most 31 characters are kept

// The descriptor a node is registered from. Pack nodes name their data by offset and
// length in the pack file; a dynamic node's data is a block from allocNodeData that
// the node takes over.
struct NodeInfo {
  uint32_t type = 0;
  ResourceId id = 0;
  uint32_t flags = 0;
  uint32_t dataOffset = 0;
  uint32_t dataLength = 0;
  uint8_t* dataBlock = nullptr;
  const char* name = nullptr;
};

// The one funnel for node data blocks (pack reads and dynamic nodes' own blocks).
// allocNodeData answers null when the memory is not there.
uint8_t* allocNodeData(uint32_t length);
void freeNodeData(uint8_t* data);

// Node state bits.
constexpr uint32_t NODE_LOADED = 0x1;
constexpr uint32_t NODE_IN_USED = 0x10;
constexpr uint32_t NODE_IN_IDLE = 0x20;
constexpr uint32_t NODE_IN_UNLOADED = 0x40;
constexpr uint32_t NODE_LIST_BITS = 0x70;
constexpr uint32_t NODE_NEVER_LOAD = 0x10000000;
constexpr uint32_t NODE_NO_PACK_DATA = 0x20000000;
constexpr uint32_t NODE_DATA_KEPT = 0x80000000;

// A handle to a node: linked into the target's handle list, emptied when the target
// is destroyed. Not copyable: every handle has exactly one owner.
class ResRef {
public:
  ResRef() = default;
  // Pointed at the node of the id when it exists and has the type (setTyped).
  ResRef(ResourceId id, uint32_t expectedType) { setTyped(id, expectedType, 0); }
  ~ResRef() { release(); }
  ResRef(const ResRef&) = delete;
  ResRef& operator=(const ResRef&) = delete;

  // Points at the node with this id (unchanged when it already does); id 0 leaves the
  // handle empty. Answers the target or null.
  ResourceNode* set(ResourceId id);
  ResourceNode* setTyped(ResourceId id, uint32_t type, uint32_t flags = 0);
  void setFromId(ResourceId id) { set(id); }
  // Points at the given node (or empties the handle). Inline: the passes hold every
  // object they call.
  void setNode(ResourceNode* node);
  void release() {
    if (target_) unlink();
  }

  ResourceNode* target() const { return target_; }
  explicit operator bool() const { return target_ != nullptr; }
  // How much of the target is ready: for a render type the product of the requested
  // details of its mesh and every listed resource (a missing one counts 0), or 1 when
  // it cannot be locked; a threshold below 1 on an unloaded render type starts its
  // recursive load and answers 1. Other targets are locked and answer 1; 0 without a
  // target. A noWait of 0 waits for the loads.
  float loadFraction(float noWait, float threshold);
  // The target's requested detail, 0 without a target.
  float requestedDetail() const;
  // The target goes last under the new parent's node, its world tree following; a game
  // object's part hears of it. 1 when done or already there; 0 without both nodes or,
  // with a warning, when the new parent lies in the target's own subtree.
  int setParent(const ResRef& newParent);

  // The target's type part, not locked (callers lock first; partOf does both); null
  // for an empty handle.
  TypePart* typePart() const;
  // Point `out` at the target's parent or world-tree root (out is emptied when there
  // is none) and answer that node's id, 0 for none.
  ResourceId getParent(ResRef& out) const;
  ResourceId getWTRoot(ResRef& out) const;
  // The id of the target's world-tree root, 0 when there is none.
  ResourceId worldTreeRootId() const;
  // Point `out` at the target's first child or next sibling and answer its id; when
  // there is none `out` stays as it was and its own target's id (0 when empty) is the
  // answer.
  ResourceId firstChild(ResRef& out) const;
  ResourceId nextSibling(ResRef& out) const;
  // Points this handle at a copy of the source's target made by its node's clone, for
  // meshes, textures, light types and render types: 1. Any other source (or an empty
  // one, or a clone refused) is warned about and shared: 0.
  int duplicate(const ResRef& source);
  // The target written to a file of its own (a data file's side file): a mesh with the
  // mesh writer, a texture as an image. 0 when written; -1 without a target of that type
  // or when the file cannot be written.
  int saveMesh(const char* fileName) const;
  int saveTexture(const char* fileName) const;

  // The render-side operations. A node of another type than each expects takes the
  // neutral path: nothing changes, viewportAspect answers 1.
  // Points an empty handle at the node (none for null), for a new script object.
  void initTarget(ResourceNode* node) { setNode(node); }
  // The target render instance's bone record of that id goes; the instance is changed.
  void removeAttachment(int32_t bone) const;
  // 0 without parent or render type; else this handle points at a new render instance
  // of the type under the parent's target (empty when none was made) and answers 1.
  int makeRenderInstance(const ResRef* parent, const ResRef& renderType, const char* name);
  // The target viewport's width over height on the screen; 1 when it does not lock, or
  // the screen has no size.
  float viewportAspect() const;
  // The target camera instance's description node gets the aspect (0: its viewport's)
  // or the vertical field of view in degrees; nothing when either does not lock.
  void setCameraAspect(float aspect) const;
  void setCameraFov(float degrees) const;

private:
  friend class ResourceNode;
  void unlink();
  ResRef* prev_ = nullptr;
  ResRef* next_ = nullptr;
  ResourceNode* target_ = nullptr;
};

// The type-specific record of a node type. `kind` is the node type the part's class
// was made for (RESTYPE_INVALID for parts no typed reader asks for): partOf compares
// it, so that a node carrying another class's part never meets a wrong cast.
class TypePart {
public:
  explicit TypePart(ResourceNode* owner, uint32_t kind = RESTYPE_INVALID);
  virtual ~TypePart() = default;
  // Back to the state of construction.
  virtual void reset() {}
  // The owner was moved under another parent (ResRef::setParent).
  virtual void parentChanged(const ResRef& /*newParent*/, const ResRef& /*previous*/) {}
  // Frees what loading built.
  virtual void release() {}
  // Fills the type part of a clone: non-zero when done, 0 when the type cannot be cloned.
  virtual int copyTo(TypePart* other);

  ResourceId ownerId;
  ResourceNode* owner;
  const uint32_t kind;
};

// A node's own link in the last-use lists of its type.
struct LruLink : IntrusiveListNode {
  explicit LruLink(ResourceNode* node) : node(node) {}
  ResourceNode* const node;
};

class ResourceNode {
public:
  explicit ResourceNode(const NodeInfo& info);
  virtual ~ResourceNode();
  ResourceNode(const ResourceNode&) = delete;
  ResourceNode& operator=(const ResourceNode&) = delete;

  // Whether the node accepts an update request.
  virtual int wantsUpdate(uint32_t arg);
  // Asks for a detail level for this frame; within one frame the highest wins.
  virtual void requestDetail(float level);
  // Gives up the node's data (bit 0 of arg forces it): 0 when done, else refused.
  virtual int unload(uint32_t arg);
  // A copy with no data of its own under the handle's target (the root when empty).
  virtual ResourceNode* duplicate(const ResRef& parent);
  virtual ResourceNode* duplicateUnder(ResourceNode* parent);
  // The debug line; the buffer holds `size` bytes.
  virtual void describe(char* buffer, int size = kRLFormatSize) const;
  virtual void aliasText(char* buffer, int size = kRLFormatSize) const;
  // Builds the node from its data; synchronous is 1 for a read made at once.
  virtual void load(const uint8_t* data, uint32_t length, int synchronous);
  // A pending update; the node may append follow-up nodes.
  virtual int update(std::vector<ResourceNode*>* followUps);
  // The type part behind the base, or null for the types without one.
  virtual TypePart* typePart() { return nullptr; }
  // A copy with a dynamic id under the same parent, filled by the type part's copyTo;
  // null when the type cannot be cloned.
  virtual ResourceNode* clone();
  // The pending world-tree update of the instance types; the base does nothing.
  virtual void updateWorldTreeNode() {}

  // 0 when the node is loaded after the call, else kLockNotLoaded. Inline for the
  // usual case, a loaded node with no update to run (none pending, or LOCK_NO_UPDATE):
  // the passes lock every object, and the setters lock nodes whose update they queued.
  int32_t lock(uint32_t flags = LOCK_DEFAULT, int wait = 0) {
    NodeLockState& s = lockState();
    const bool updates = !(flags & LOCK_NO_UPDATE) && (s.flags & (RIF_IN_UPDATE_QUEUE | RIF_UPDATEWTN));
    if (!(s.state & NODE_LOADED) || updates) return lockAndPrepare(flags, wait);
    if (!(flags & LOCK_NO_LOAD) && typeCacheClass(s.type) && s.lastTouch != *touchFrame_) touchInEngine(s);
    return 0;
  }
  // Node storage comes from the node pool, whose tables hold the lock state.
  static void* operator new(size_t size) { return NodePool::alloc(size); }
  static void operator delete(void* node) { NodePool::giveBack(node); }
  void setLoaded(int loaded);
  // Unloaded, but keeping the detail asked of it (render types and lights).
  void setUnloadedKeepingDetail() {
    const float kept = detail;
    setLoaded(0);
    detail = kept;
  }
  void addRef() { ++useCount_; }
  void release();
  int32_t useCount() const { return useCount_; }

  // setFlags and clearFlags tell the scene of the node's world tree when world-tree
  // bits change; orFlags has no side effect. Each answers the new flag word. Bits that
  // neither the scene nor the unload order watches are changed inline.
  uint32_t setFlags(uint32_t bits);
  uint32_t clearFlags(uint32_t bits) {
    if (bits & (kSceneFlags | kRankingFlags)) return clearWatchedFlags(bits);
    return flagWord() &= ~bits;
  }
  uint32_t orFlags(uint32_t bits) {
    const uint32_t before = flagWord();
    const uint32_t after = flagWord() |= bits;
    if ((before ^ after) & kRankingFlags) flagsChanged(before);
    return after;
  }
  // A new id; the data offset and length are forgotten. A dynamic node also gives its
  // old id back and frees its data block.
  void setId(ResourceId id);

  // Moves the node with its subtree from its parent's child list to the front of
  // newParent's, keeping the tree's rules (`top`, the id index, the world-tree
  // handles). False, with nothing changed, for the root, a null parent or one inside
  // the node's own subtree.
  bool linkAsFirstChildOf(ResourceNode* newParent);
  // The same, to the end of newParent's child list.
  bool linkAsLastChildOf(ResourceNode* newParent);

  // The tree searches: depth first from this node, children in order. The typed form
  // visits only this node's children of that type (each with its whole subtree).
  ResourceNode* findById(ResourceId id);
  ResourceNode* findByIdType(ResourceId id, uint32_t type);
  // The node after this one in a depth-first walk of `top`'s subtree, children in
  // order; nullptr once the walk is done. No recursion, however deep the tree.
  ResourceNode* nextBelow(const ResourceNode* top) const;

  bool alive() const { return alive_ == this; }
  uint32_t type() const { return lockState().type; }
  ResourceId id() const { return id_; }
  uint32_t flags() const { return lockState().flags; }
  uint32_t dataOffset() const { return dataOffset_; }
  uint32_t dataLength() const { return dataLength_; }
  const uint8_t* dataBlock() const { return dataBlock_; }
  const char* name() const { return name_; }
  bool loaded() const { return (state() & NODE_LOADED) != 0; }
  // The state bits (NODE_*).
  uint32_t& state() { return lockState().state; }
  uint32_t state() const { return lockState().state; }

  ResourceNode* parent() const { return parent_; }
  ResourceNode* firstChild() const { return firstChild_; }
  ResourceNode* lastChild() const { return lastChild_; }
  ResourceNode* nextSibling() const { return nextSibling_; }
  ResourceNode* prevSibling() const { return prevSibling_; }
  uint32_t childCount() const { return childCount_; }
  ResourceNode* top() const { return top_; }
  // The number of handles pointing at this node.
  int handleCount() const;

protected:
  // Writes the base description; answers the end of the text written.
  char* describeBase(char* buffer, int size) const;
  // Registers a copy with no data under the parent (the root when null).
  ResourceNode* copyUnder(ResourceNode* parent, const BoundingVolume* bounds, ResourceNode* worldRoot);
  // Registers a node of this one's type, flags and name with that id under the
  // parent; when it cannot be made the id is given back.
  ResourceNode* addCopy(ResourceId id, ResourceNode* parent, const BoundingVolume* bounds, ResourceNode* worldRoot);

private:
  friend class ResRef;
  friend class ResourceEngine;
  friend class NodeIndex;

  // The current engine's frame (0 without one), kept by the engine, so that a lock of
  // a node already touched in this frame calls nothing.
  static constexpr uint32_t kNoFrame = 0;
  static const uint32_t* touchFrame_;

  // The child becomes this node's last child; the engine keeps its own bookkeeping
  // (root child, id index) beside it.
  void appendChild(ResourceNode* child);
  void unlinkFromParent();
  bool relinkUnder(ResourceNode* newParent, bool first);
  void destroyChildren();
  // The flags whose changes clearFlags tells the scene, and those that decide whether
  // an idle node may be unloaded.
  static constexpr uint32_t kSceneFlags = RIF_WORLDTREEROOT | RIF_WORLDTREELEAF | RIF_SOUNDINFRUSTUM;
  static constexpr uint32_t kRankingFlags = RIF_UPDATEABLE | RIF_OBJINSHADOWFRUSTUM | RIF_IN_LOAD_QUEUE;
  uint32_t clearWatchedFlags(uint32_t bits);
  void flagsChanged(uint32_t before);
  int32_t lockAndPrepare(uint32_t flags, int wait);
  void touchInEngine(NodeLockState& s);
  void setKeyFactor(float NodeLockState::*factor, float value);
  // Scene::removeNode for the scene of the node's world tree, when it has one.
  void tellScene(int always);

  // What a lock reads and writes (with the unload key that the lock of an idle node
  // counts) lies in the table of the node's storage chunk (see NodePool), found without
  // reading the node. Then what the demotion walk and the unload order read of each
  // node, side by side: what moving a node between lists reads lies in the 48 bytes from
  // offset 8 (nodes are 16-byte aligned; aligning them to a cache line spreads them out
  // and costs more than it saves). The node's place in the order lies at the end.
  NodeLockState& lockState() const { return NodePool::stateOf(this); }
  uint32_t& flagWord() { return lockState().flags; }
  uint32_t& touchStamp() { return lockState().lastTouch; }
  LruLink lruLink_{this};
  UnloadMark unloadMark_;
  int32_t useCount_ = 0;
  ResourceId id_;

  // Then the fields that a lookup and a handle touch.
  const void* alive_;
  ResRef* handles_ = nullptr;
  // Engine bookkeeping: the root child above this node, the id index chain of nodes
  // sharing an id and the order of linking among siblings.
  ResourceNode* top_ = nullptr;
  ResourceNode* idNext_ = nullptr;
  ResourceNode* idPrev_ = nullptr;
  ResourceNode* parent_ = nullptr;
  ResourceNode* nextSibling_ = nullptr;
  ResourceNode* prevSibling_ = nullptr;
  ResourceNode* firstChild_ = nullptr;
  ResourceNode* lastChild_ = nullptr;
  uint32_t childCount_ = 0;
  uint32_t dataOffset_;
  uint32_t dataLength_;
  uint8_t* dataBlock_;
  char name_[kNodeNameSize] = {};
  uint64_t serial_ = 0;
  bool indexed_ = false;
  LoadRequest* request_ = nullptr;
public:
  float detail = 0;
  float reqDetail = 0;
  uint32_t lastUse;
  uint32_t lastRequest;

  // The frame of the last touchNode.
  uint32_t lastTouch() const { return lockState().lastTouch; }
  // Their product ranks unload candidates, lowest first; set only through these, so
  // that the engine's unload order learns of the change.
  float flushWeight() const { return lockState().flushWeight; }
  float flushPriority() const { return lockState().flushPriority; }
  void setFlushWeight(float weight);
  void setFlushPriority(float priority);
  // The engine's ranking of this node among its type's unload candidates.
  UnloadRank& unloadRank() { return unloadRank_; }

private:
  friend class UnloadOrder;
  UnloadRank unloadRank_;
};

inline float UnloadOrder::key(const ResourceNode* node) {
  const NodeLockState& s = node->lockState();
  return s.flushPriority * s.flushWeight;
}

inline void ResRef::setNode(ResourceNode* node) {
  if (target_ == node) return;
  release();
  if (!node) return;
  target_ = node;
  next_ = node->handles_;
  if (next_) next_->prev_ = this;
  node->handles_ = this;
}

// The base of the instance node types 1 to 3: bounds and a world-tree handle.
class BoundedNode : public ResourceNode {
public:
  BoundedNode(const NodeInfo& info, const BoundingVolume* bounds, ResourceNode* worldRoot);
  ~BoundedNode() override;
  void describe(char* buffer, int size = kRLFormatSize) const override;
  ResourceNode* duplicateUnder(ResourceNode* parent) override;
  ResourceNode* clone() override;
  // Points worldRef at the handle's target (or empties it), telling the scenes of the
  // old and the new root.
  void setWorldTreeParent(const ResRef& ref);
  // Every node below takes this node's world-tree root, depth first.
  void propagateWorldTreeParent();
  // The world-tree root the node takes under that parent: the parent's own when the
  // parent lies in a world tree and the node is no root of its own, else the node.
  ResourceNode* worldRootUnder(const ResourceNode* parent);

  BoundingVolume bounds;
  float detailBias = 0;
  float detailScale = 1.0f;
  ResRef worldRef;

private:
  // Answers the copy, which takes this node's detail settings when it is bounded too.
  ResourceNode* withDetail(ResourceNode* copy) const;
};

// The lock of the typed reads: no update runs, no waiting.
constexpr uint32_t kPartLock = LOCK_DEFAULT | LOCK_NO_UPDATE;

// The one typed way from a node to its type part: null for no node, a node of another
// type or carrying another class's part, and a node that does not lock. T names its
// node type as T::kNodeType.
template <class T>
T* partOf(ResourceNode* node, uint32_t lockFlags = kPartLock) {
  if (!node || node->type() != T::kNodeType || node->lock(lockFlags) < 0) return nullptr;
  TypePart* part = node->typePart();
  return part && part->kind == T::kNodeType ? static_cast<T*>(part) : nullptr;
}
template <class T>
T* partOf(const ResRef& handle, uint32_t lockFlags = kPartLock) {
  return partOf<T>(handle.target(), lockFlags);
}

}  // namespace res
