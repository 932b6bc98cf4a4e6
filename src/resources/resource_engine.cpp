/*
 * Owns the tree of resource nodes and the packs they come from, and answers ids with nodes through
 * a small cache in front of an index. Looking up an id first reads its pack if needed; registering
 * a node finds the parent, calls the factory of the type and links the result. For unloading,
 * nodes of a type sit in a used or an idle list, with counts of touches and keys kept beside them.
 * A touched idle node is marked used at once, but its list move may wait in a promotion queue
 * spread over later frames, so code that takes nodes off a list settles that queue first. The root
 * comes from init and must exist before nodes are registered; shutdown takes everything down
 * again.
 */
#include "resources/resource_engine.h"

#include <algorithm>
#include <unordered_set>

#include "platform/messages.h"
#include "platform/strings.h"
#include "render/scene/scene.h"
#include "resources/mesh_node.h"
#include "resources/render_instance_node.h"
#include "resources/render_type_node.h"
#include "resources/sfx_resource.h"
#include "resources/sound_node.h"
#include "resources/source_file_node.h"
#include "resources/texture_node.h"
#include "resources/view_nodes.h"
#include "resources/zone_nodes.h"

namespace res {

namespace {

// Until the node types of each kind exist, registrable types get the plain base of
// their kind.
ResourceNode* makeBaseNode(const NodeInfo& info, const BoundingVolume* bounds, ResourceNode* worldRoot) {
  // Bounded types are tested first because they alone take the bounds and the world root;
  // registerNode passes null for both with other types.
  if (typeBounded(info.type)) return new BoundedNode(info, bounds, worldRoot);
  if (info.type == RESTYPE_SOURCEFILE) return new SourceFileNode(info);
  return new ResourceNode(info);
}

// Gives node classes that need just the info the common factory signature, so they fit in the same
// table.
template <typename Node>
ResourceNode* makeNode(const NodeInfo& info, const BoundingVolume*, ResourceNode*) {
  return new Node(info);
}

// Nodes touched while idle are moved to the used list over this many frames after the
// first of them (well before any could be due for demotion), at least this many a frame.
constexpr uint32_t kPromotionFrames = 8;
constexpr size_t kLeastPromotions = 4096;
// How many queue entries ahead promote prefetches, so that a node's memory is on its way before
// its turn.
constexpr size_t kPromotionPrefetch = 48;

constexpr int kPathSize = 1024;
constexpr uint32_t kHashBuckets = 100;
constexpr uint32_t kHashEntriesPerBlock = 100;

}  // namespace

ResourceEngine* ResourceEngine::current_ = nullptr;

// Nodes read the frame through a static pointer that follows the current engine. Without an engine
// it points at a fixed stand-by value, so it can be read at any time.
void ResourceEngine::makeCurrent(ResourceEngine* engine) {
  current_ = engine;
  ResourceNode::touchFrame_ = engine ? engine->frameSource_ : &ResourceNode::kNoFrame;
}

// The engine current until now is remembered and put back by the destructor, so engines nest and
// should end in the reverse order of their making. The orders of the types share one scratch
// buffer.
ResourceEngine::ResourceEngine() : previous_(current_) {
  makeCurrent(this);
  rootPack_ = std::make_unique<ResourcePack>(*this, kRootPackSlot, "");
  for (uint32_t type = 0; type < kTypeCount; ++type) {
    if (typeRegistrable(type)) factories_[type] = makeBaseNode;
  }
  for (UnloadOrder& order : unloadOrders_) order.useScratch(&rankScratch_);
}

void ResourceEngine::expectNodes(size_t count) {
  index_.reserve(count);
  rankScratch_.prepare(nodeCount_ + count);
}

// Shutdown runs while this engine is still current, so nodes being destroyed find the engine that
// owns them.
ResourceEngine::~ResourceEngine() {
  shutdown();
  makeCurrent(previous_);
}


// Does nothing while a root exists, and can be called again after shutdown, which clears it. The
// root counts as loaded from the start, having no data to read.
void ResourceEngine::init() {
  if (root_) return;
  NodeInfo info;
  info.name = "nulltype";
  root_ = new ResourceNode(info);
  root_->setLoaded(1);
  root_->detail = 1.0f;
  rootPack_ = std::make_unique<ResourcePack>(*this, kRootPackSlot, "");
  packCount_ = 0;
  findCache_.clear();
  hashIndex_ = std::make_unique<HashIndex>(kHashBuckets, kHashEntriesPerBlock);
  requestPool_ = std::make_unique<LoadRequest[]>(kRequestPoolSize);
  // The free list only links the entries; the pool array owns them.
  for (uint32_t i = 0; i < kRequestPoolSize; ++i) freeRequests_.pushBack(&requestPool_[i]);
  for (uint32_t& slot : ring_) slot = 0;
  ringSum_ = 0;
  loadActive_ = 0;
  for (FlushState& f : flush_) f = FlushState{};
  // These replace the plain base factories set by the constructor. Nodes already made keep their
  // class, so a factory has to be in place before the packs that need it are read.
  setNodeFactory(RESOURCE_MESH, makeNode<MeshNode>);
  setNodeFactory(RESOURCE_SOUND, makeNode<SoundNode>);
  setNodeFactory(RESOURCE_TEXTURE, makeNode<TextureNode>);
  setNodeFactory(RESTYPE_RENDER_CAMERA, makeNode<CameraNode>);
  setNodeFactory(RESTYPE_RENDER_LIGHT, makeNode<LightNode>);
  setNodeFactory(RESTYPE_RENDER_OBJECT, makeNode<RenderTypeNode>);
  setNodeFactory(INSTANCE_RENDER, makeRenderInstanceNode);
  setNodeFactory(RESTYPE_MAX, makeNode<ViewportNode>);
  setNodeFactory(RESTYPE_ZONE, makeNode<ZoneNode>);
  setNodeFactory(RESTYPE_RENDERERLIST, makeNode<RendererListNode>);
  CompatibleResource::setMaker(CRT_SFX, makeSoundResource);
  CompatibleResource::setMaker(kEventKind, makeSoundResource);
  channel_.open("ResourceEngine");
}

void ResourceEngine::destroyRoot() {
  delete root_;
  root_ = nullptr;
}

// Order matters: requests go first, then the packs, then the tree. The walks and promotion queues
// follow, since the queues hold plain node pointers that are now dead. The index is cleared after
// the tree because nodeDestroyed still takes nodes out of it.
void ResourceEngine::shutdown() {
  clearRequests();
  for (uint32_t slot = 0; slot < packCount_; ++slot) packs_[slot].reset();
  packCount_ = 0;
  destroyRoot();
  for (DemotionWalk& walk : walks_) walk = DemotionWalk{};
  for (PromotionQueue& queue : promotions_) queue = PromotionQueue{};
  findCache_.clear();
  index_.clear();
  hashIndex_.reset();
  channel_.close();
}

// Answers the slot of a pack, taking the next one for a new name; the file itself is not opened
// here. Null, an overlong name or a full table gives kNoSlot.
uint32_t ResourceEngine::findPack(const char* fileName) {
  if (!fileName) return kNoSlot;
  char name[kPathSize];
  RLStrCopyN(name, fileName, kPathSize);
  for (char* c = name; *c; ++c) {
    // One spelling per path: a/b.rpk and a\b.rpk have to share a slot, or the pack would be held
    // twice.
    if (*c == '/') *c = '\\';
  }
  // A name longer than a slot keeps could never match its own slot again.
  if (RLStrLen(name) >= kPackNameSize) return kNoSlot;
  for (uint32_t slot = 0; slot < packCount_; ++slot) {
    if (RLStrCmp(packs_[slot]->fileName(), name, true) == 0) return slot;
  }
  if (packCount_ >= kPackSlots) return kNoSlot;
  packs_[packCount_] = std::make_unique<ResourcePack>(*this, packCount_, name);
  return packCount_++;
}

// Unlike packOf, this never reads the pack; the result may be one whose nodes do not exist yet.
ResourcePack* ResourceEngine::pack(uint32_t slot) const {
  if (slot == kRootPackSlot) return rootPack_.get();
  return slot < packCount_ ? packs_[slot].get() : nullptr;
}

const char* ResourceEngine::packName(ResourceId id) const {
  ResourcePack* p = pack(idSlot(id));
  return p ? p->fileName() : "";
}

// Makes a's node read b's stretch of the same pack from its next load on. Answers null when
// nothing was changed, also when both already name the same offset and length.
ResourceNode* ResourceEngine::replaceData(const ResRef& a, const ResRef& b) {
  ResourceNode* to = a.target();
  ResourceNode* from = b.target();
  // A dynamic node's data are its own block, which no other node can name.
  if (!to || !from || to->type() != from->type() || idSlot(to->id()) != idSlot(from->id()) ||
      isDynamicId(to->id()))
    return nullptr;
  if (to->dataOffset_ == from->dataOffset_ && to->dataLength_ == from->dataLength_) return nullptr;
  // What was built from the old data is released before the new range is set.
  to->unload(0);
  to->setLoaded(0);
  to->dataOffset_ = from->dataOffset_;
  to->dataLength_ = from->dataLength_;
  return to;
}

// Reads the pack if needed and answers null when that fails.
ResourcePack* ResourceEngine::packOf(ResourceId id) {
  uint32_t slot = idSlot(id);
  if (slot == kRootPackSlot) return rootPack_.get();
  if (slot >= packCount_) return nullptr;
  return packs_[slot]->load() ? packs_[slot].get() : nullptr;
}

// Takes a slot for the name and reads the pack as side effects. 0 stands for failure, which
// findNode in turn answers with null, so the two calls can be chained.
ResourceId ResourceEngine::findByName(const char* fileName, uint32_t localId) {
  uint32_t slot = findPack(fileName);
  if (slot == kNoSlot) return 0;
  ResourcePack& p = *packs_[slot];
  if (p.load() == kPackNotRead) return 0;
  return p.translateId(localId);
}

// A pack still marked unread after a failed load is tried again at the next call. Slots at or
// above packCount_ are passed over.
void ResourceEngine::readPackOf(ResourceId id) {
  uint32_t slot = idSlot(id);
  if (slot < packCount_ && packs_[slot]->loadState() == kPackNotRead) packs_[slot]->load();
}

// The pack is read before the lookup, since its nodes are registered by reading it.
ResourceNode* ResourceEngine::findNode(ResourceId id, uint32_t type, uint32_t) {
  if (id == 0) return nullptr;
  readPackOf(id);
  // The cache can also answer that there is no such node, so a null result alone does not mean
  // that the index must be asked.
  bool answered = false;
  ResourceNode* node = findCache_.lookup(id, type, &answered);
  if (answered) return node;
  node = index_.find(id, type);
  if (node) findCache_.remember(node);
  return node;
}

// Ids come from the back of the free list, so the one released last is reused first. With the
// indexes used up the answer is the bare base, index 0.
ResourceId ResourceEngine::allocId() {
  if (freeIds_.empty()) {
    // Indexes are 16 bits wide: once all are handed out, none is made up again.
    for (uint32_t k = 0; k < kIdBlock && nextIndex_ <= 0xFFFF; ++k) freeIds_.push_back(static_cast<uint16_t>(nextIndex_++));
  }
  if (freeIds_.empty()) return kDynamicBase;
  uint32_t n = freeIds_.back();
  freeIds_.pop_back();
  return kDynamicBase | n;
}

// Index 0 is the answer for exhausted ids and may be shared by several nodes, so it never enters
// the free list.
void ResourceEngine::freeId(ResourceId id) {
  if (isDynamicId(id) && idIndex(id) != 0) freeIds_.push_back(static_cast<uint16_t>(idIndex(id)));
}

// A given parentNode wins over parentId, and parentId 0 means the root. A type that cannot be
// registered gives null, while a missing parent or a factory that makes nothing is fatal.
ResourceNode* ResourceEngine::registerNode(ResourceId parentId, const NodeInfo& info, const BoundingVolume* bounds,
                                           ResourceNode* worldRoot, ResourceNode* parentNode) {
  if (!typeRegistrable(info.type)) return nullptr;
  // The parent is found before the node is made, so that a fatal end leaves nothing
  // half built. It is looked up with the new node's own type.
  ResourceNode* parent = parentNode;
  if (!parent) parent = parentId == 0 ? root_ : findNode(parentId, info.type);
  if (!parent) {
    RLFatal("Unregistrable node: %s:%08X (invalid parent %s:%08X)", packName(info.id), idIndex(info.id),
            packName(parentId), idIndex(parentId));
  }
  bool bounded = typeBounded(info.type);
  NodeFactory factory = factories_[info.type];
  ResourceNode* node = factory ? factory(info, bounded ? bounds : nullptr, bounded ? worldRoot : nullptr) : nullptr;
  if (!node) {
    RLFatal("Node registration error: %s:%08X, (%s) type=%d", packName(info.id), idIndex(info.id),
            info.name ? info.name : "", static_cast<int>(info.type));
  }
  linkNode(node, parent);
  // The node's world follows from its place in the tree, so it is worked out after linking. The
  // node is taken out of the scene of its old world first, while worldRef still names it, and then
  // out of the new world's scene.
  if (typeWorldTree(info.type)) {
    if (auto* bnode = dynamic_cast<BoundedNode*>(node)) {
      Scene::removeNode(Scene::find(bnode->worldRef.target()), node, 1);
      bnode->worldRef.setNode(bnode->worldRootUnder(parent));
      Scene::removeNode(Scene::find(bnode->worldRef.target()), node, 1);
    }
  }
  return node;
}

// top_ is the ancestor directly below the root: with root > A > B it is A for both A and B. Nodes
// of id 0 stay out of the index, as validate expects.
void ResourceEngine::linkNode(ResourceNode* node, ResourceNode* parent) {
  parent->appendChild(node);
  node->top_ = parent == root_ ? node : parent->top_;
  node->unloadMark_.parentIdZero = parent->id_ == 0;
  node->serial_ = ++linkSerial_;
  if (node->id_ != 0) index_.insert(node);
  // Room for the unload order and the promotion queue is seen to while linking, so that touching
  // nodes later need not grow them.
  if (typeCacheClass(node->type())) {
    unloadOrders_[node->type()].expect(++typeNodes_[node->type()]);
    reserveTouched(promotions_[node->type()].nodes, typeNodes_[node->type()]);
  }
}

ResourceNode* ResourceEngine::addNode(ResourceId id, ResourceId parentId, const NodeInfo& info,
                                      const BoundingVolume* bounds, ResourceNode* worldRoot) {
  return addNodeToParent(id, parentId, info, nullptr, bounds, worldRoot);
}

// The pack of the id is read first, so its own nodes are in the tree before one is added.
ResourceNode* ResourceEngine::addNodeToParent(ResourceId id, ResourceId parentId, const NodeInfo& info,
                                              ResourceNode* parentNode, const BoundingVolume* bounds,
                                              ResourceNode* worldRoot) {
  readPackOf(id);
  ResourceNode* node = registerNode(parentId, info, bounds, worldRoot, parentNode);
  if (node) node->setLoaded(0);
  return node;
}

// A used node keeps its list place and just gets a new stamp, unless a running walk has yet to
// judge it. An idle node with no walk running is marked used and its move put off. In the
// remaining cases the node moves at once.
void ResourceEngine::touchNode(ResourceNode* node) {
  uint32_t now = frame();
  // The lock state read once: the lock of every idle node of a frame comes here.
  NodeLockState& s = node->lockState();
  // The signed difference survives the counter wrapping: frame 1 against a walk of 0xFFFFFFFE
  // gives 3, not a step back.
  const uint32_t type = s.type;
  // A walk that goes on judges by its frame: frames turned back end it first.
  if (walks_[type].active && static_cast<int32_t>(now - walks_[type].frame) < 0) finishWalk(type);
  if (s.state & NODE_IN_USED) {
    if (walks_[type].active && awaitsDemotion(node)) {
      leaveWalk(node);
      typeLists_[type][kUsedList].pushBack(&node->lruLink_);
    }
    // The old stamp leaves the counts before it is overwritten, or its count could not be found
    // again.
    usedTouch_[type].remove(s.lastTouch);
    usedTouch_[type].add(now);
    s.lastTouch = now;
    return;
  }
  if (!walks_[type].active && (s.state & NODE_IN_IDLE)) {
    markUsed(node, s, now);
    return;
  }
  // The stamp is set before the move because moveToList counts it. Pending moves are finished
  // first, so nodes touched earlier stand ahead of this one in the used list.
  s.lastTouch = now;
  finishPromotions(type);
  moveToList(node, kUsedList);
}

// An empty queue starts over and notes the frame its promotions are timed from. A full one first
// drops the entries already moved: with room for 8 and head at 5, the 3 waiting ones slide to the
// front. The vector grows only if none could be dropped.
void ResourceEngine::PromotionQueue::pushMaking(ResourceNode* node, uint32_t now) {
  if (empty()) {
    nodes.clear();
    head = 0;
    since = now;
  } else if (nodes.size() == nodes.capacity()) {
    nodes.erase(nodes.begin(), nodes.begin() + std::ptrdiff_t(head));
    head = 0;
  }
  nodes.push_back(node);
}

// An equal share of the moves in each frame after the first touch until the last of
// kPromotionFrames; the rest at once after that or when frames were turned back.
void ResourceEngine::promoteSome(uint32_t type) {
  PromotionQueue& queue = promotions_[type];
  if (queue.empty()) return;
  int32_t age = static_cast<int32_t>(frame() - queue.since);
  // Nothing moves in the frame of the first touch.
  if (age == 0) return;
  // At age 1 this gives 8 and at age 7 it gives 2. With 80000 waiting at age 1, 10000 are moved;
  // with 10000 the share would be 1250, so the minimum of 4096 applies.
  size_t framesLeft = age > 0 && uint32_t(age) < kPromotionFrames ? kPromotionFrames - uint32_t(age) + 1 : 1;
  size_t waiting = queue.nodes.size() - queue.head;
  promote(type, std::max(kLeastPromotions, (waiting + framesLeft - 1) / framesLeft));
}

// Moves up to count queued nodes from idle to used, in the order of their touching. Until then a
// node's links are still in the idle list although its state says used, and its key is not yet
// counted.
void ResourceEngine::promote(uint32_t type, size_t count) {
  PromotionQueue& queue = promotions_[type];
  IntrusiveList& idle = typeLists_[type][kIdleList];
  IntrusiveList& used = typeLists_[type][kUsedList];
  UnloadOrder& order = unloadOrders_[type];
  // The remainder is compared with count, so that even a huge count cannot overflow when added to
  // head.
  size_t end = queue.nodes.size() - queue.head > count ? queue.head + count : queue.nodes.size();
  IntrusiveListNode* runFirst = nullptr;
  IntrusiveListNode* runLast = nullptr;
  for (size_t i = queue.head; i < end; ++i) {
    // The queue names the nodes ahead: their links and marks are fetched meanwhile.
    if (i + kPromotionPrefetch < end) {
      ResourceNode* ahead = queue.nodes[i + kPromotionPrefetch];
      __builtin_prefetch(&ahead->lruLink_, 1);
      __builtin_prefetch(&ahead->unloadMark_, 1);
    }
    ResourceNode* node = queue.nodes[i];
    usedKeys_[type].add(node);
    order.leaving(node);
    IntrusiveListNode* link = &node->lruLink_;
    // Nodes adjacent in the idle list are gathered into a run and moved in one step. With idle A B
    // C D and queue A B D, A to B moves as one range and D as another.
    if (runFirst && idle.next(runLast) == link) {
      runLast = link;
      continue;
    }
    if (runFirst) idle.moveRangeToBack(runFirst, runLast, used);
    runFirst = runLast = link;
  }
  if (runFirst) idle.moveRangeToBack(runFirst, runLast, used);
  // The idle count falls here, with the real move, not when the node is touched.
  idleNodes_[type] -= uint32_t(end - queue.head);
  queue.head = end;
}

NodeFactory ResourceEngine::setNodeFactory(uint32_t type, NodeFactory factory) {
  if (!typeRegistrable(type)) return nullptr;
  NodeFactory previous = factories_[type];
  factories_[type] = factory;
  return previous;
}

// A walk over the type is ended before a node joins the idle list. The shift relies on the idle
// bit following the used bit, in the order of the list numbers. A node going to used must carry
// its final touch stamp already.
void ResourceEngine::moveToList(ResourceNode* node, int which) {
  if (which == kIdleList) finishWalk(node->type());
  leaveList(node);
  typeLists_[node->type()][which].pushBack(&node->lruLink_);
  node->state() |= NODE_IN_USED << which;
  if (which == kUsedList) {
    usedTouch_[node->type()].add(node->touchStamp());
    usedKeys_[node->type()].add(node);
  }
  if (which == kIdleList) {
    ++idleNodes_[node->type()];
    unloadOrders_[node->type()].joined(node);
  }
}

// Only idle nodes are ranked for unloading; others get their place when they join.
void ResourceEngine::unloadOrderChanged(ResourceNode* node) {
  if (node->state() & NODE_IN_IDLE) unloadOrders_[node->type()].refresh(node);
}

// To be called after the key has changed: the old value is needed to find the count to lower,
// while the new one is read from the node.
void ResourceEngine::keyChanged(ResourceNode* node, float before) {
  if (node->state() & NODE_IN_USED) {
    usedKeys_[node->type()].remove(UnloadOrder::choiceOrder(before));
    usedKeys_[node->type()].add(node);
  }
  unloadOrderChanged(node);
}

// The search runs through all slots before a free one is taken, because the key may sit behind a
// slot that has emptied. With slot 0 empty and key 3 in slot 1, adding 3 must raise slot 1, or 3
// would be counted in two places.
void ResourceEngine::KeyCounts::addToSlot(uint32_t keyOrder) {
  uint32_t* free = nullptr;
  for (uint32_t slot = 0; slot < kSlots; ++slot) {
    if (count[slot] && order[slot] == keyOrder) {
      ++count[slot];
      return;
    }
    if (!count[slot] && !free) free = &count[slot];
  }
  if (!free) {
    overflow = true;
    return;
  }
  order[free - count] = keyOrder;
  *free = 1;
}

// A key that found no slot when it was added is not found here either and is passed over.
void ResourceEngine::KeyCounts::remove(uint32_t keyOrder) {
  for (uint32_t slot = 0; slot < kSlots; ++slot) {
    if (count[slot] && order[slot] == keyOrder) {
      --count[slot];
      return;
    }
  }
}

// A lower bound for the keys counted. After an overflow some keys are unknown, so 0 is answered,
// which no key can undercut; without keys it is kNever.
uint32_t ResourceEngine::KeyCounts::lowest() const {
  if (overflow) return 0;
  uint32_t low = UnloadOrder::kNever;
  for (uint32_t slot = 0; slot < kSlots; ++slot) {
    if (count[slot]) low = std::min(low, order[slot]);
  }
  return low;
}

// A used node leaving may be one still to move: the pending moves are done first.
void ResourceEngine::leaveList(ResourceNode* node) {
  // This puts the node's link in the used list and counts its key, so that the removals below have
  // something to take away.
  if (node->state() & NODE_IN_USED) finishPromotions(node->type());
  if (node->state() & NODE_IN_IDLE) --idleNodes_[node->type()];
  if (node->state() & NODE_IN_USED) {
    leaveWalk(node);
    usedTouch_[node->type()].remove(node->touchStamp());
    usedKeys_[node->type()].remove(node);
  }
  if (node->state() & NODE_IN_IDLE) unloadOrders_[node->type()].leaving(node);
  // The list bits are cleared last, since the steps above decide by them.
  node->lruLink_.unlink();
  node->state() &= ~NODE_LIST_BITS;
}

// Walks the whole tree and stops at the first fault, which is written to the given string if there
// is one.
bool ResourceEngine::validate(std::string* fault) const {
  auto failed = [&](const ResourceNode* node, const char* what) {
    char text[64];
    RLFormat(text, "node %08x: %s", node->id_, what);
    if (fault) *fault = text;
    return false;
  };
  if (!root_) return index_.idCount() == 0 || failed(root_, "index without a tree");
  std::unordered_set<ResourceId> ids;
  for (const ResourceNode* node = root_; node; node = node->nextBelow(root_)) {
    uint32_t children = 0;
    for (const ResourceNode* c = node->firstChild_; c; c = c->nextSibling_) {
      if (c->parent_ != node) return failed(c, "wrong parent");
      if ((c->prevSibling_ ? c->prevSibling_->nextSibling_ : node->firstChild_) != c) return failed(c, "broken back link");
      if (!c->nextSibling_ && node->lastChild_ != c) return failed(c, "not the parent's last child");
      if (c->top_ != (node == root_ ? c : node->top_)) return failed(c, "wrong root child");
      ++children;
    }
    if (children != node->childCount_) return failed(node, "wrong child count");
    if (node != root_ && node->indexed_ != (node->id_ != 0)) return failed(node, "indexed wrongly");
    if (node->indexed_ && !index_.contains(node)) return failed(node, "missing from the index");
    if (node->indexed_) ids.insert(node->id_);
  }
  // Ids are compared as a set because nodes of different types can share one. With each tree node
  // already found in the index, a differing total means the index knows an id the tree lacks.
  if (ids.size() != index_.idCount()) return failed(root_, "the index holds ids of nodes not in the tree");
  return true;
}

// The node leaves the index before its id is freed, as the next allocId may hand out that same id.
void ResourceEngine::nodeDestroyed(ResourceNode* node) {
  index_.remove(node);
  unloadOrders_[node->type()].forget(node);
  if (typeCacheClass(node->type()) && typeNodes_[node->type()] > 0) --typeNodes_[node->type()];
  freeId(node->id_);
  --nodeCount_;
  if (node == root_) root_ = nullptr;
}

// The node is taken out under its old id before the new one is written, since the index finds it
// by id. A node without a parent is not indexed; linkNode does that when it is linked.
void ResourceEngine::changeId(ResourceNode* node, ResourceId id) {
  index_.remove(node);
  bool wasZero = node->id_ == 0;
  node->id_ = id;
  findCache_.idChanged(node);
  if (id != 0 && node->parent_) index_.insert(node);
  // The children of a node of id 0 are never unloaded.
  if (wasZero != (id == 0)) {
    // Just the direct children are visited, because the mark concerns a node's own parent. An idle
    // child is ranked anew, as the mark decides whether it may be unloaded.
    for (ResourceNode* child = node->firstChild_; child; child = child->nextSibling_) {
      child->unloadMark_.parentIdZero = id == 0;
      unloadOrderChanged(child);
    }
  }
}

}  // namespace res
