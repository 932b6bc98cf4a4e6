#pragma once
#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "platform/intrusive_list.h"

namespace res {

class ResourceNode;

// Keys above it (and NaN) are never chosen for unloading.
constexpr float kNoCandidate = 100000.0f;

// The oldest and newest lastTouch of a set of nodes, as plain numbers.
struct TouchRange {
  uint32_t low = 0;
  uint32_t high = 0;
  bool any = false;
  void widen(uint32_t lowTouch, uint32_t highTouch);
  // Whether a node of the set may have been untouched for more than `age` frames
  // (now - lastTouch > age, in frames that wrap around 0); never false when one has.
  bool mayHoldOlder(uint32_t now, uint32_t age) const;
};

// A node's place in its type's unload order (kept inside the node, so that ranking
// allocates nothing per node).
struct UnloadRank {
  ResourceNode* left = nullptr;
  ResourceNode* right = nullptr;
  uint64_t serial = 0;  // the node's join serial (UnloadMark) when it was ranked
  float key = 0;
  uint32_t weight = 0;
  TouchRange readyTouch;  // of the ready nodes of the subtree
  bool ready = false;  // false only while the node is surely not ready (see UnloadOrder)
};

// A node's standing in the order, kept beside its list link: joining the idle list
// writes nothing else of the node.
struct UnloadMark {
  bool ranked = false;  // taken into the order (into the tree, or left out for its key)
  bool inTree = false;  // in the tree of `epoch`: while ranked, or left behind since
  // No parent, or a parent whose id is 0: never unloaded. Kept by the engine when the
  // node is linked and when its parent's id changes, so that the choice reads no parent.
  bool parentIdZero = true;
  uint32_t epoch = 0;
  uint64_t serial = 0;  // of joining the idle list: a later node has a higher one
};

// Room for `count` elements, at least twice the room before, with the memory touched
// now, so that no frame waits for fresh memory.
template <class T>
void reserveTouched(std::vector<T>& v, size_t count) {
  if (v.capacity() >= count) return;
  size_t used = v.size();
  v.resize(std::max(count, 2 * v.capacity()));
  v.resize(used);
}

// Sorting space shared by the orders of all types (one ranks at a time), kept as
// large as the node count so that no frame waits for fresh memory.
struct RankScratch {
  struct Entry {
    uint64_t tie;  // sorted by first where asked: the inverted serial
    uint32_t order;  // the key as an unsigned number of the same order
    ResourceNode* node;
  };
  std::vector<Entry> entries;
  std::vector<Entry> spare;
  std::vector<ResourceNode*> spine;
  // Room for this many nodes, with the memory touched now.
  void prepare(size_t count);
};

// The idle nodes of one type, ordered as the plain scan of the idle list ranks them:
// the lowest key (flushPriority x flushWeight) first, on a tie the later in the list;
// a key above 100000 (or NaN) is never chosen and left out. A treap whose subtrees
// know the touch range of their ready nodes, so that the first node that may be
// unloaded is found without visiting the nodes ranked before it that are too young.
//
// A node is ready when it has a parent other than the root, is not queued, not held
// and not updateable outside the shadow frustum. Its flag is refreshed whenever it
// could have become ready (refresh); a node that stopped being ready is found out and
// marked when the search reaches it. The flag is therefore never false for a ready
// node, and the search checks readiness itself before it answers.
//
// Ranking is spread over the frames: a node joining the idle list waits, unranked, in
// a list of arrivals (its key beside it), and each frame ranks a batch of the waiting
// nodes in arrival order (sorted by key at once, then united with the tree), enough
// that all of them are ranked by the frame in which the oldest could first be
// unloaded at the usual age. A node demoted after 16 frames untouched cannot be
// unloaded for 16 more, so a mass demotion is ranked over those frames.
//
// Waiting nodes that may already be old enough (a frame after frames without resource
// work, a forced flush, frames turned back) are weighed through a floor: no waiting
// node ranks before it. The tree's answer stands when it ranks before the floor;
// otherwise the best few hundred waiting nodes are picked out of the arrivals (which
// reads no node) and ranked, which also sets the floor exactly, and the search runs
// again. The rest are ranked over the next frames.
//
// A node that leaves the idle list stays in the tree (so that touching many idle nodes
// costs the tree nothing) and the search passes over it, until the node is ranked
// again (a batch takes all such nodes out at once), destroyed, or the tree is built
// again from its live nodes once those left behind outnumber them.
class UnloadOrder {
public:
  // The order of a key that is never chosen.
  static constexpr uint32_t kNever = 0xFFFFFFFFu;
  static bool ready(const ResourceNode* node);
  // Inline (defined with the node): a node's first lock after it went idle counts it.
  static inline float key(const ResourceNode* node);
  // A key as an unsigned number of the same order (-0 and 0 are one key).
  static uint32_t orderBits(float key) {
    uint32_t bits = std::bit_cast<uint32_t>(key == 0.0f ? 0.0f : key);
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
  }
  // orderBits, or kNever for a key never chosen.
  static uint32_t choiceOrder(float key) { return key <= kNoCandidate ? orderBits(key) : kNever; }

  void useScratch(RankScratch* scratch) { scratch_ = scratch; }
  // The type has this many nodes: room for them to join at once, with the memory
  // touched now, so that no frame waits for fresh memory.
  void expect(size_t nodes);
  // The node joined the end of the idle list.
  void joined(ResourceNode* node);
  // The node is about to leave the idle list.
  void leaving(ResourceNode* node);
  // The node is destroyed.
  void forget(ResourceNode* node);
  // Re-ranks an idle node whose key or readiness may have changed.
  void refresh(ResourceNode* node);
  // This frame's share of the nodes that joined in earlier frames.
  void rankSome(const IntrusiveList& idle, uint32_t now, uint32_t usualAge);
  // Every waiting node, for a choice that will take many.
  void rankAll(const IntrusiveList& idle);
  // The first ready node in the order not touched for more than `age` frames, among
  // those whose key's order lies below `belowOrder`.
  ResourceNode* first(const IntrusiveList& idle, uint32_t now, uint32_t age, uint32_t belowOrder = kNever);
  // Nodes ranked since the last call.
  uint32_t takeRankedCount();

private:
  // A waiting node (null once ranked or gone) and its key as an ordered number; its
  // join serial is the arrival's place after the first one's.
  struct Arrival {
    uint32_t order;
    ResourceNode* node;
  };
  // A rank as the tree orders it: the lower order first, on a tie the higher serial.
  struct Bound {
    uint32_t order;
    uint64_t serial;
    bool before(const Bound& other) const {
      return order < other.order || (order == other.order && serial > other.serial);
    }
  };
  Arrival& arrival(const ResourceNode* node);
  void lowerFloor(Bound rank);
  void rankWaiting(uint32_t count);
  void pickBest(uint64_t count);
  void noneWaiting();
  // Forgets the arrivals before the head.
  void dropPassed();
  bool prepare(ResourceNode* node);
  void insert(ResourceNode* node);
  // Sorts the n entries from `begin`; answers where the sorted ones lie.
  const RankScratch::Entry* sortEntries(size_t begin, size_t n, bool byTie);
  ResourceNode* search(ResourceNode* t, uint32_t now, uint32_t age);
  bool inTree(const ResourceNode* node) const;
  void takeOut(ResourceNode* node);
  // Counts the node out of the tree that it was taken out of.
  void left(ResourceNode* node);
  void sweep(const IntrusiveList& idle);
  ResourceNode* build(const RankScratch::Entry* sorted, size_t n);

  ResourceNode* root_ = nullptr;
  std::vector<Arrival> arrivals_;
  size_t head_ = 0;  // arrivals before it are all ranked or gone
  uint64_t arrivalBase_ = 1;  // the serial of arrivals_[0]
  uint64_t serial_ = 1;  // the next join's
  uint32_t waiting_ = 0;
  Bound floor_{kNever, 0};  // no waiting node ranks before it
  uint32_t rankedCount_ = 0;
  uint32_t epoch_ = 1;
  size_t inTree_ = 0;
  size_t tombstones_ = 0;  // nodes in the tree that left the idle list
  TouchRange waitingTouch_;  // covers every waiting node; reset when none waits
  RankScratch ownScratch_;
  RankScratch* scratch_ = &ownScratch_;
};

}  // namespace res
