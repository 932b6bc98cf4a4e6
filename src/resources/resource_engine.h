#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/channel.h"
#include "resources/find_cache.h"
#include "resources/hash_index.h"
#include "resources/load_request.h"
#include "resources/node_index.h"
#include "resources/resource_node.h"
#include "resources/resource_pack.h"
#include "resources/unload_order.h"

// The one owner of every resource: the pack table, the ids, the tree under the root
// node "nulltype" and the lookups by id. Main thread only.
//
// Lookup rule (findNode): the 32-entry cache of recent answers first (a hit of another
// type than asked answers null), then the id index, which answers what the tree walk
// from the root answers (see NodeIndex). The cache's handles are ordinary ResRefs, so
// a destroyed node drops out of it.
//
// Loading and unloading (see also resource_node.h for lock):
//  - A node that is not loaded is read when locked: at once with a wait, else through
//    the load queue, whose reads the file loader thread serves. The main loop calls
//    processLoadQueue once per frame, which hands at most `loadRate` completed reads to
//    their nodes, and then update, which runs the budgets (flush).
//  - Every read clears the node's NODE_DATA_KEPT first: a block read sets it, and a
//    later file read must not inherit it, or its data would never be freed.
//  - A loaded node of a type with a cache class is in one of its type's lists: used
//    (touched within 16 frames), idle, or unloaded. While a type's usage is above its
//    upper budget, the idle node of lowest flushPriority x flushWeight (the later in
//    the list on a tie) that is older than 32 frames, has a parent other than the root,
//    is not queued, not held (useCount <= 0) and not updateable (unless in the shadow
//    frustum) is unloaded, until the usage falls under the lower budget or 17 were
//    unloaded in this frame.
//  - The demotion walk runs only in frames where some used node is due (the used nodes
//    are counted by the frame of their last touch) and stops after the last due one;
//    a large demotion goes on over the frames before its nodes could be unloaded
//    (DemotionWalk), the state bits of a node still to be moved saying used meanwhile.
//    One whose nodes may be unloaded already (after frames without resource work) goes
//    on over 16 frames, and the choice weighs the nodes still to move beside the idle
//    ones: the idle list would take them last, so the latest with the used list's
//    lowest key (the used nodes are counted by key) goes first unless an idle node has
//    a lower key; when none is found near the end of the used list, the walk finishes.
//  - A node touched while idle counts as used at once (its state bits and touch
//    count) but is moved to the end of the used list, and counted by its key, later,
//    in the order of the touches: over the next frames, before it could be due for
//    demotion, and at once whenever the lists or the key counts must be exact (a
//    demotion walk, the unload choice unless every idle node waits to move, the plain
//    scan, a node leaving the used list, another joining it from elsewhere, a used
//    node's key changing, typeList).
//  - The choice does not rescan: each type keeps its idle nodes in that order
//    (UnloadOrder), ranking the nodes that join the idle list in batches over the
//    frames before they can be unloaded. A node is re-ranked whenever it may have
//    become a candidate or its key changed (unloadOrderChanged): a hold released, the
//    node leaving the load queue (whichever way its flag is cleared), the updateable
//    or shadow flags or a ranking factor changed, or its parent's id becoming 0 or not.
namespace res {

constexpr uint32_t kPackSlots = 256;
constexpr uint32_t kIdBlock = 128;
constexpr uint32_t kRequestPoolSize = 1024;
constexpr uint32_t kLoadRing = 32;

// The budgets (engine settings; the configuration class's options replace these).
struct BudgetSettings {
  uint64_t vertexMax = 131072;
  uint64_t vertexMin = 32768;
  uint64_t textureMax = 134217728;
  uint64_t textureMin = 8388608;
  uint64_t instanceMax = 2048;
  uint64_t instanceMin = 1024;
  uint64_t soundMax = 8388608;
  uint64_t soundMin = 6291456;
  uint32_t loadRate = 16;
};

// Figures of the last flush call.
struct FlushStats {
  uint32_t demotionScanned = 0;
  uint32_t unloadExamined = 0;  // nodes ranked into the unload order (or scanned plainly)
  uint32_t unloaded = 0;
};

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
  static ResourceEngine* current() { return current_; }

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
  // Makes room in the id index and the unload ranking for this many nodes about to be
  // registered (so that no frame waits for fresh memory).
  void expectNodes(size_t count);
  // Inline for a node already queued, as a setter called on every frame finds it.
  void requestUpdate(ResourceNode* node, uint32_t arg) {
    if (!(node->flags() & RIF_IN_UPDATE_QUEUE) && node->wantsUpdate(arg)) node->orFlags(RIF_IN_UPDATE_QUEUE);
  }
  // Stamps the node with the current frame and puts it in its type's used list.
  void touchNode(ResourceNode* node);
  // touchNode for a node of a cache-class type not yet touched in this frame.
  void touch(ResourceNode* node) {
    NodeLockState& s = node->lockState();
    if (typeCacheClass(s.type) && s.lastTouch != frame()) touchDue(node, s);
  }
  // touch for a node known to be due, with its lock state. The usual cases while no
  // demotion walk goes on, without a call: an idle node, which waits for its move, and
  // a node in use, of which only the touch count moves.
  void touchDue(ResourceNode* node, NodeLockState& s) {
    const uint32_t list = s.state & (NODE_IN_USED | NODE_IN_IDLE);
    if (walks_[s.type].active || !list) {
      touchNode(node);
      return;
    }
    const uint32_t now = frame();
    if (list == NODE_IN_IDLE) {
      markUsed(node, s, now);
      return;
    }
    usedTouch_[s.type].remove(s.lastTouch);
    usedTouch_[s.type].add(now);
    s.lastTouch = now;
  }

  // Reads the node's data: wait 0 queues a pack node, else reads at once; wait bit 1
  // drops a completed queued read and reads again.
  void loadNode(ResourceNode* node, int wait);
  // Reads the node's data at once unless they are loaded or, without force, a read is
  // already queued.
  void loadIfIdle(ResourceNode* node, int force);
  // Hands completed reads to their nodes, at most loadRate per frame. Answers 0.
  int processLoadQueue();
  // The budgets of every type, once per frame after processLoadQueue. Answers 0.
  int update();
  // force unloads everything eligible; type 0 is every type, else that type only
  // (a type of 22 or more is refused).
  void flush(int force, uint32_t type);
  void cancelLoad(ResourceNode* node);
  // Gives A's node the data of B's: for two nodes of one type and pack whose data
  // differ, A is unloaded (out of the load queue, in the unloaded list) and takes B's
  // data offset and length, which its next lock loads; answers A, else null.
  ResourceNode* replaceData(const ResRef& a, const ResRef& b);
  // Loading counts as active for at least the next 32 frames.
  void resetLoadStats();
  uint32_t pendingLoads() const { return pendingLoads_; }
  uint32_t pendingPeak() const { return pendingPeak_; }
  uint32_t syncLoads() const { return syncLoads_; }
  uint32_t textureCompletionPeak() const { return texturePeak_; }
  int loadActive() const { return loadActive_; }
  // The completions of the last 32 frames.
  uint32_t completionSum() const { return ringSum_; }
  BudgetSettings& settings() { return settings_; }
  // The usage figure that a type's budget is checked against (0 for types without).
  uint64_t usage(uint32_t type) const;
  bool flushing(uint32_t type) const { return flush_[type].flushing != 0; }
  const FlushStats& flushStats() const { return flushStats_; }
  // The Part's plain choice: one scan of the idle list. Tests hold the ranked choice
  // against it.
  ResourceNode* scanForUnload(uint32_t type, uint32_t unloadAge);
  // Something changed that may make the node an unload candidate.
  void unloadOrderChanged(ResourceNode* node);
  // The node's key changed from `before`; a used node's pending moves were done first.
  void keyChanged(ResourceNode* node, float before);

  // Loaded game instances, kept by the game-instance nodes; the budget of type 1.
  uint64_t loadedGameInstances = 0;
  // Loaded render instances, kept by the render-instance nodes.
  uint64_t loadedRenderInstances = 0;

  // Replaces the factory of a registrable type; answers the previous one (null for
  // the types that have no class, which stay unregistrable).
  NodeFactory setNodeFactory(uint32_t type, NodeFactory factory);

  ResourceNode* root() const { return root_; }
  // The index that the scene renderer keeps its bone-name lookups in: made by init
  // (100 buckets, 100 entries per block), deleted by shutdown; null outside.
  HashIndex* hashIndex() const { return hashIndex_.get(); }
  RLChannel& channel() { return channel_; }
  uint32_t packCount() const { return packCount_; }
  // The pack of a slot, not read; null for a slot not registered.
  ResourcePack* pack(uint32_t slot) const;
  ResourcePack& rootPack() { return *rootPack_; }
  const char* packName(ResourceId id) const;
  // The frame number: the engine's own (setFrame), or a counter that the frame loop
  // increments (useFrameCounter).
  uint32_t frame() const { return *frameSource_; }
  void setFrame(uint32_t frame) {
    frame_ = frame;
    useFrameCounter(nullptr);
  }
  void useFrameCounter(const uint32_t* counter) {
    frameSource_ = counter ? counter : &frame_;
    if (current_ == this) ResourceNode::touchFrame_ = frameSource_;
  }
  uint32_t nodeCount() const { return nodeCount_; }
  // The used (0), idle (1) and unloaded (2) lists of a type's last-use links, with
  // every pending move to the used list done.
  IntrusiveList& typeList(uint32_t type, int which) {
    finishPromotions(type);
    return typeLists_[type][which];
  }
  // Does the pending moves of nodes touched while idle to the used list; tests hold
  // the spread moves against an engine that does each at its touch.
  void finishPromotions(uint32_t type) {
    if (!promotions_[type].empty()) promote(type, ~size_t(0));
  }
  size_t pendingPromotions(uint32_t type) const { return promotions_[type].size(); }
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

  struct FlushState {
    int flushing = 0;
    uint32_t unloadedThisCall = 0;
    uint32_t unloadLimit = 16;
  };
  // The used list's nodes counted by the frame of their last touch, for the last 64
  // frames, so that the demotion walk runs only in frames where some node is due and
  // stops after the last of them. Counts that a later frame's slot took over are kept
  // as untracked, and then the walk visits every node and counts them again.
  struct TouchCounts {
    static constexpr uint32_t kSlots = 64;
    uint32_t count[kSlots] = {};
    uint32_t frame[kSlots] = {};
    uint32_t untracked = 0;
    void add(uint32_t touch) {
      uint32_t slot = touch % kSlots;
      if (frame[slot] != touch) {
        untracked += count[slot];
        count[slot] = 0;
        frame[slot] = touch;
      }
      ++count[slot];
    }
    // A node counted in a slot that another frame took over was moved to the untracked.
    void remove(uint32_t touch) {
      uint32_t slot = touch % kSlots;
      if (frame[slot] == touch && count[slot] > 0)
        --count[slot];
      else if (untracked > 0)
        --untracked;
    }
    void clear() { *this = TouchCounts{}; }
    // The nodes touched more than `age` frames before `now`, when exactly known, and
    // the frame of the oldest touch among them.
    bool countOlder(uint32_t now, uint32_t age, uint32_t* older, uint32_t* oldest) const;
    // Whether a counted node was touched in a frame after `now`.
    bool anyAfter(uint32_t now) const;
  };
  // The used list's nodes counted by their key's order (UnloadOrder::choiceOrder), for
  // a few distinct keys; with more, the lowest is unknown until the list is empty.
  struct KeyCounts {
    static constexpr uint32_t kSlots = 8;
    uint32_t order[kSlots] = {};
    uint32_t count[kSlots] = {};
    bool overflow = false;
    void add(const ResourceNode* node) { add(UnloadOrder::choiceOrder(UnloadOrder::key(node))); }
    void remove(const ResourceNode* node) { remove(UnloadOrder::choiceOrder(UnloadOrder::key(node))); }
    // Inline for a key of the first slot's, the usual case of a touch.
    void add(uint32_t keyOrder) {
      if (count[0] && order[0] == keyOrder)
        ++count[0];
      else
        addToSlot(keyOrder);
    }
    void addToSlot(uint32_t keyOrder);
    void remove(uint32_t keyOrder);
    // The lowest order of a counted node: kNever when none, 0 (the order of no key that
    // is ever chosen) when unknown.
    uint32_t lowest() const;
  };
  // A demotion walk of the used list that goes on over several frames: it judges ages
  // by its own frame, stands at `next`, and must have moved its `due` nodes to the idle
  // list by `deadline`, which leaves frames to rank them before the oldest could be
  // unloaded. Until moved, a node it will move counts as idle for a touch (to the end
  // of the used list) and leaving (to wherever it goes); whatever would put another
  // node into the idle list first (another node becoming due, a node loaded again, a
  // forced flush, the plain scan) makes the walk finish at once, so that the idle list
  // takes the nodes in the order of walks done whole.
  // A catch-up walk moves nodes that may be unloaded at once (frames without resource
  // work went by): the choice weighs those it has still to move as well (chooseUnload).
  struct DemotionWalk {
    bool active = false;
    bool spread = false;
    uint32_t frame = 0;
    uint32_t age = 0;
    IntrusiveListNode* next = nullptr;
    uint32_t due = 0;
    uint32_t deadline = 0;
    bool catchUp = false;
  };

  // The nodes touched while idle still to be moved to the end of the used list, in the
  // order of their touches; all of them are alive and still in the idle list.
  struct PromotionQueue {
    std::vector<ResourceNode*> nodes;
    size_t head = 0;  // the nodes before it are moved
    uint32_t since = 0;  // the frame of the first touch since the queue was empty
    bool empty() const { return head == nodes.size(); }
    size_t size() const { return nodes.size() - head; }
    // Inline for the usual case, a queue with room.
    void push(ResourceNode* node, uint32_t now) {
      if (empty() || nodes.size() == nodes.capacity())
        pushMaking(node, now);
      else
        nodes.push_back(node);
    }
    void pushMaking(ResourceNode* node, uint32_t now);
  };

  // An idle node touched while no walk goes on counts as used at once (but for its key)
  // and waits for its move. A walk sees the used list as it is, and the moves stay in
  // the order of the touches.
  void markUsed(ResourceNode* node, NodeLockState& s, uint32_t now) {
    s.state = (s.state & ~NODE_IN_IDLE) | NODE_IN_USED;
    usedTouch_[s.type].add(now);
    s.lastTouch = now;
    promotions_[s.type].push(node, now);
  }
  // This frame's share of the pending moves (see PromotionQueue).
  void promoteSome(uint32_t type);
  // Moves the next `count` pending nodes, each run of idle-list neighbours at once.
  void promote(uint32_t type, size_t count);
  LoadRequest* takeRequest();
  void freeRequest(LoadRequest* request);
  void releaseRequest(LoadRequest* request);
  void disposeData(LoadRequest* request, const ResourceNode* node);
  void readAgain(LoadRequest* request, ResourceNode* node, bool* loaderFull);
  enum class StartedAt { front, back, walk };
  void readStarted(LoadRequest* request, StartedAt at);
  LoadRequest* nextStarted(LoadRequest* request) const;
  void completeRequest(LoadRequest* request, ResourceNode* node, uint32_t* textures);
  void clearRequests();
  void demote(uint32_t type, uint32_t age);
  void walkOn(uint32_t type, uint32_t limit, bool recount = false);
  void finishWalk(uint32_t type);
  bool awaitsDemotion(const ResourceNode* node) const;
  static bool walkMoves(const DemotionWalk& walk, const ResourceNode* node);
  // A node of the used list leaves it, or goes to its end.
  void leaveWalk(ResourceNode* node);
  void flushType(uint32_t type, int force, uint32_t unloadAge);
  // The next node to unload: the order's choice, or during a catch-up walk a node it
  // has still to move that the idle list would take later.
  ResourceNode* chooseUnload(uint32_t type, uint32_t unloadAge);
  // The latest node of the used list that the catch-up walk has still to move, may be
  // unloaded and has the lowest key a used node can have; null when none is found
  // near the end.
  ResourceNode* lastDueCandidate(uint32_t type, uint32_t unloadAge) const;
  bool unloadable(const ResourceNode* node, uint32_t unloadAge) const;
  uint64_t upperLimit(uint32_t type) const;
  uint64_t lowerLimit(uint32_t type) const;

  static ResourceEngine* current_;
  static void makeCurrent(ResourceEngine* engine);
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
  std::unique_ptr<HashIndex> hashIndex_;
  NodeIndex index_;
  NodeFactory factories_[kTypeCount] = {};
  uint32_t frame_ = 0;
  const uint32_t* frameSource_ = &frame_;
  uint32_t nodeCount_ = 0;

  std::unique_ptr<LoadRequest[]> requestPool_;
  std::vector<std::unique_ptr<LoadRequest>> heapRequests_;
  IntrusiveList loadQueue_;
  IntrusiveList freeRequests_;
  // The next request of the running walk of the load queue; a removal advances it.
  LoadRequest* walkNext_ = nullptr;
  uint32_t pendingLoads_ = 0;
  // The queued requests whose read was started, in queue order, and the first of them
  // after the running walk's position: once the loader is full only they can complete,
  // so the walk goes from one to the next.
  IntrusiveList startedReads_;
  LoadRequest* walkStarted_ = nullptr;
  bool walking_ = false;
  uint32_t pendingPeak_ = 0;
  uint32_t textureCompletions_ = 0;
  uint32_t texturePeak_ = 0;
  uint32_t syncLoads_ = 0;
  uint32_t ring_[kLoadRing] = {};
  uint32_t ringSum_ = 0;
  uint32_t ringAt_ = 0;
  int loadActive_ = 0;

  BudgetSettings settings_;
  FlushState flush_[kTypeCount];
  FlushStats flushStats_;
  TouchCounts usedTouch_[kTypeCount];
  DemotionWalk walks_[kTypeCount];
  PromotionQueue promotions_[kTypeCount];
  // The members of each idle list, the nodes still to move among them.
  uint32_t idleNodes_[kTypeCount] = {};
  KeyCounts usedKeys_[kTypeCount];
  uint32_t typeNodes_[kTypeCount] = {};
  UnloadOrder unloadOrders_[kTypeCount];
  RankScratch rankScratch_;
  // Counted up for each appended child, and down from a sibling for a node moved to
  // the front of a child list: it starts far from 0.
  uint64_t linkSerial_ = uint64_t(1) << 40;
};

// The current engine's frame number, 0 without an engine. Inline: setters stamp it on
// every call.
inline uint32_t currentFrame() {
  const ResourceEngine* engine = ResourceEngine::current();
  return engine ? engine->frame() : 0;
}

// Puts a node flagged RIF_UNREPRODUCABLE (state that a reload cannot give back) in
// the update queue; other nodes are left alone.
void touchTrackedNode(ResourceNode* node, uint32_t arg);

}  // namespace res
