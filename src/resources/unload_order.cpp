#include "resources/unload_order.h"

#include <algorithm>
#include <bit>

#include "resources/resource_node.h"

namespace res {

namespace {

// Waiting nodes are ranked in batches of at least this many, so that a few
// demotions are ranked in their own frame.
constexpr uint32_t kLeastBatch = 256;
// Waiting nodes that may already be old enough are picked out at least this many at a
// time, and the rest are ranked over this many frames.
constexpr uint32_t kLeastPick = 512;
constexpr uint32_t kRestRankingFrames = 16;
// The arrivals already passed are dropped once they are this many and the larger part.
constexpr size_t kLeastDrop = 4096;

UnloadRank& rank(ResourceNode* node) { return node->unloadRank(); }

// The lowest key first; on a tie the later in the idle list.
bool before(const UnloadRank& a, const UnloadRank& b) {
  return a.key < b.key || (a.key == b.key && a.serial > b.serial);
}

// A fixed mix of the serial keeps the treap balanced and the runs repeatable.
uint32_t treapWeight(uint64_t serial) {
  uint64_t z = serial + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<uint32_t>(z ^ (z >> 31));
}

void pull(ResourceNode* node) {
  UnloadRank& r = rank(node);
  r.readyTouch = TouchRange{};
  if (r.ready) r.readyTouch.widen(node->lastTouch(), node->lastTouch());
  for (ResourceNode* child : {r.left, r.right}) {
    if (child && rank(child).readyTouch.any) r.readyTouch.widen(rank(child).readyTouch.low, rank(child).readyTouch.high);
  }
}

// Splits into the nodes ranked before the pivot and the rest.
void split(ResourceNode* t, const UnloadRank& pivot, ResourceNode** low, ResourceNode** high) {
  if (!t) {
    *low = *high = nullptr;
    return;
  }
  if (before(rank(t), pivot)) {
    split(rank(t).right, pivot, &rank(t).right, high);
    *low = t;
  } else {
    split(rank(t).left, pivot, low, &rank(t).left);
    *high = t;
  }
  pull(t);
}

ResourceNode* merge(ResourceNode* low, ResourceNode* high) {
  if (!low) return high;
  if (!high) return low;
  if (rank(low).weight > rank(high).weight) {
    rank(low).right = merge(rank(low).right, high);
    pull(low);
    return low;
  }
  rank(high).left = merge(low, rank(high).left);
  pull(high);
  return high;
}

// Two trees of distinct nodes in one, in time of the smaller one's size times the
// logarithm of the size ratio.
ResourceNode* unite(ResourceNode* a, ResourceNode* b) {
  if (!a) return b;
  if (!b) return a;
  if (rank(a).weight < rank(b).weight) std::swap(a, b);
  ResourceNode* low;
  ResourceNode* high;
  split(b, rank(a), &low, &high);
  rank(a).left = unite(rank(a).left, low);
  rank(a).right = unite(rank(a).right, high);
  pull(a);
  return a;
}

ResourceNode* without(ResourceNode* t, ResourceNode* node) {
  if (t == node) return merge(rank(t).left, rank(t).right);
  if (!t) return nullptr;
  UnloadRank& r = rank(t);
  if (before(rank(node), r))
    r.left = without(r.left, node);
  else
    r.right = without(r.right, node);
  pull(t);
  return t;
}

bool oldEnough(uint32_t now, uint32_t touch, uint32_t age) { return now - touch > age; }

// The entries, sorted in the tree's order and all in the tree, taken out of it, in
// time of their number times the logarithm of the tree's size over it.
ResourceNode* subtract(ResourceNode* t, const RankScratch::Entry* begin, const RankScratch::Entry* end) {
  if (!t || begin == end) return t;
  const RankScratch::Entry* mid =
      std::partition_point(begin, end, [&](const RankScratch::Entry& e) { return before(rank(e.node), rank(t)); });
  bool self = mid != end && mid->node == t;
  ResourceNode* low = subtract(rank(t).left, begin, mid);
  ResourceNode* high = subtract(rank(t).right, self ? mid + 1 : mid, end);
  if (self) return merge(low, high);
  rank(t).left = low;
  rank(t).right = high;
  pull(t);
  return t;
}

}  // namespace

void RankScratch::prepare(size_t count) {
  if (entries.size() >= count) return;
  entries.resize(count);
  spare.resize(count);
  spine.resize(count);
}

void TouchRange::widen(uint32_t lowTouch, uint32_t highTouch) {
  if (!any || lowTouch < low) low = lowTouch;
  if (!any || highTouch > high) high = highTouch;
  any = true;
}

// Exact while the frames of too young nodes do not wrap around 0; otherwise only a
// range wholly within them is left out.
bool TouchRange::mayHoldOlder(uint32_t now, uint32_t age) const {
  if (!any) return false;
  uint32_t young = now - age;
  if (young <= now) return low < young || high > now;
  return !(high <= now || low >= young);
}

bool UnloadOrder::ready(const ResourceNode* node) {
  uint32_t flags = node->flags();
  return !node->unloadMark_.parentIdZero && !(flags & RIF_IN_LOAD_QUEUE) && node->useCount() <= 0 &&
         (!(flags & RIF_UPDATEABLE) || (flags & RIF_OBJINSHADOWFRUSTUM));
}

UnloadOrder::Arrival& UnloadOrder::arrival(const ResourceNode* node) {
  return arrivals_[node->unloadMark_.serial - arrivalBase_];
}

void UnloadOrder::expect(size_t nodes) { reserveTouched(arrivals_, nodes); }

void UnloadOrder::joined(ResourceNode* node) {
  UnloadMark& mark = node->unloadMark_;
  mark.ranked = false;
  mark.serial = serial_++;
  uint32_t order = choiceOrder(key(node));
  if (arrivals_.size() == arrivals_.capacity()) dropPassed();
  arrivals_.push_back({order, node});
  ++waiting_;
  waitingTouch_.widen(node->lastTouch(), node->lastTouch());
  lowerFloor({order, mark.serial});
}

void UnloadOrder::leaving(ResourceNode* node) {
  UnloadMark& mark = node->unloadMark_;
  if (mark.ranked) {
    // Left in the tree, so that touching many idle nodes costs nothing here, until the
    // node is ranked again or destroyed, or the tree is rebuilt without it; the search
    // passes over it.
    mark.ranked = false;
    if (inTree(node)) ++tombstones_;
    return;
  }
  arrival(node).node = nullptr;
  if (--waiting_ == 0) noneWaiting();
}

void UnloadOrder::refresh(ResourceNode* node) {
  if (!node->unloadMark_.ranked) {
    // Read again when its batch is ranked; the floor must hold meanwhile.
    Arrival& waiting = arrival(node);
    waiting.order = choiceOrder(key(node));
    lowerFloor({waiting.order, node->unloadMark_.serial});
    return;
  }
  if (inTree(node)) takeOut(node);
  insert(node);
}

void UnloadOrder::lowerFloor(Bound rank) {
  if (rank.order != kNever && rank.before(floor_)) floor_ = rank;
}

void UnloadOrder::dropPassed() {
  arrivals_.erase(arrivals_.begin(), arrivals_.begin() + std::ptrdiff_t(head_));
  arrivalBase_ += head_;
  head_ = 0;
}

void UnloadOrder::noneWaiting() {
  arrivals_.clear();
  head_ = 0;
  arrivalBase_ = serial_;
  waitingTouch_ = TouchRange{};
  floor_ = {kNever, 0};
}

void UnloadOrder::forget(ResourceNode* node) {
  if (inTree(node)) takeOut(node);
  node->unloadMark_.ranked = false;
}

bool UnloadOrder::inTree(const ResourceNode* node) const {
  return node->unloadMark_.inTree && node->unloadMark_.epoch == epoch_;
}

void UnloadOrder::takeOut(ResourceNode* node) {
  root_ = without(root_, node);
  left(node);
}

void UnloadOrder::left(ResourceNode* node) {
  --inTree_;
  if (!node->unloadMark_.ranked) --tombstones_;
  node->unloadMark_.inTree = false;
}

// Fills a node's rank for the tree; answers false for a key that is never chosen.
bool UnloadOrder::prepare(ResourceNode* node) {
  UnloadMark& mark = node->unloadMark_;
  UnloadRank& r = rank(node);
  r.serial = mark.serial;
  mark.ranked = true;
  r.key = key(node);
  mark.inTree = r.key <= kNoCandidate;
  if (!mark.inTree) return false;
  mark.epoch = epoch_;
  ++inTree_;
  r.weight = treapWeight(r.serial);
  r.ready = ready(node);
  r.left = r.right = nullptr;
  return true;
}

void UnloadOrder::insert(ResourceNode* node) {
  ++rankedCount_;
  if (!prepare(node)) return;
  pull(node);
  ResourceNode* low;
  ResourceNode* high;
  split(root_, rank(node), &low, &high);
  root_ = merge(merge(low, node), high);
}

// The waiting nodes must all be ranked by the frame in which the oldest of them could
// first be unloaded at the usual age: an equal share of them in each frame until then.
// Those that may be old enough already are weighed through the floor meanwhile.
void UnloadOrder::rankSome(const IntrusiveList& idle, uint32_t now, uint32_t usualAge) {
  sweep(idle);
  if (!waiting_) return;
  uint32_t framesLeft = kRestRankingFrames;
  // Every waiting node is young, so the lowest touch is the oldest.
  if (!waitingTouch_.mayHoldOlder(now, usualAge)) framesLeft = usualAge + 1 - (now - waitingTouch_.low);
  rankWaiting(std::max(kLeastBatch, (waiting_ + framesLeft - 1) / framesLeft));
}

void UnloadOrder::rankAll(const IntrusiveList& idle) {
  sweep(idle);
  if (waiting_) rankWaiting(waiting_);
}

ResourceNode* UnloadOrder::first(const IntrusiveList& idle, uint32_t now, uint32_t age, uint32_t belowOrder) {
  sweep(idle);
  const Bound limit{belowOrder, ~uint64_t(0)};
  bool weigh = waiting_ && waitingTouch_.mayHoldOlder(now, age);
  for (uint64_t pick = kLeastPick;; pick *= 2) {
    ResourceNode* found = search(root_, now, age);
    Bound at = found ? Bound{orderBits(rank(found).key), rank(found).serial} : limit;
    if (!at.before(limit)) found = nullptr;
    if (!weigh || !floor_.before(limit) || (found && at.before(floor_))) return found;
    pickBest(pick);
  }
}

// In order, the first ready node old enough; a node found not ready, or left behind by
// a node that left the idle list, is marked so that its subtree's range drops it.
ResourceNode* UnloadOrder::search(ResourceNode* t, uint32_t now, uint32_t age) {
  if (!t || !rank(t).readyTouch.mayHoldOlder(now, age)) return nullptr;
  UnloadRank& r = rank(t);
  ResourceNode* found = search(r.left, now, age);
  if (!found && r.ready && oldEnough(now, t->lastTouch(), age)) {
    if (t->unloadMark_.ranked && ready(t))
      found = t;
    else
      r.ready = false;
  }
  if (!found) found = search(r.right, now, age);
  pull(t);
  return found;
}

// Once most of the tree is left behind, it is built again from the ranked nodes of the
// idle list alone (in time of their number), and a new epoch drops the rest at once.
void UnloadOrder::sweep(const IntrusiveList& idle) {
  if (tombstones_ < kLeastBatch || tombstones_ * 2 <= inTree_) return;
  size_t live = inTree_ - tombstones_;
  if (scratch_->entries.size() < live) scratch_->prepare(live);
  RankScratch::Entry* entries = scratch_->entries.data();
  ++epoch_;
  root_ = nullptr;
  inTree_ = tombstones_ = 0;
  size_t used = 0;
  for (IntrusiveListNode* link = idle.first(); link && used < live; link = idle.next(link)) {
    ResourceNode* node = static_cast<LruLink*>(link)->node;
    UnloadMark& mark = node->unloadMark_;
    if (!mark.ranked || !mark.inTree) continue;
    mark.epoch = epoch_;
    rank(node).left = rank(node).right = nullptr;
    entries[live - 1 - used++] = {0, orderBits(rank(node).key), node};
  }
  inTree_ = used;
  root_ = build(sortEntries(live - used, used, false), used);
}

uint32_t UnloadOrder::takeRankedCount() {
  uint32_t count = rankedCount_;
  rankedCount_ = 0;
  return count;
}

// The next `count` waiting nodes in arrival order, sorted by key at once and built
// into a tree in one pass, then united with the order.
void UnloadOrder::rankWaiting(uint32_t count) {
  size_t end = head_;
  uint32_t taken = 0;
  for (; end < arrivals_.size() && taken < count; ++end) taken += arrivals_[end].node != nullptr;
  if (scratch_->entries.size() < taken) scratch_->prepare(taken);
  RankScratch::Entry* entries = scratch_->entries.data();
  // Nodes back in the idle list may still hold their earlier place: out of the tree
  // first, all at once.
  size_t stale = 0;
  for (size_t i = tombstones_ ? head_ : end; i < end; ++i) {
    ResourceNode* node = arrivals_[i].node;
    if (node && inTree(node)) entries[stale++] = {~rank(node).serial, orderBits(rank(node).key), node};
  }
  if (stale) {
    const RankScratch::Entry* sorted = sortEntries(0, stale, true);
    root_ = subtract(root_, sorted, sorted + stale);
    for (size_t k = 0; k < stale; ++k) left(sorted[k].node);
  }
  size_t used = 0;
  for (size_t i = head_; i < end; ++i) {
    ResourceNode* node = arrivals_[i].node;
    if (!node) continue;
    arrivals_[i].node = nullptr;
    // Later in the list first, so that the stable sort keeps that order among equal keys.
    if (prepare(node)) entries[taken - 1 - used++] = {0, orderBits(rank(node).key), node};
  }
  rankedCount_ += taken;
  waiting_ -= taken;
  head_ = end;
  if (!waiting_)
    noneWaiting();
  else if (head_ >= kLeastDrop && head_ * 2 >= arrivals_.size())
    dropPassed();
  root_ = unite(root_, build(sortEntries(taken - used, used, false), used));
}

// The `count` best waiting nodes picked out of the arrivals (no node is read) and
// ranked; the best of the others sets the floor.
void UnloadOrder::pickBest(uint64_t count) {
  if (scratch_->entries.size() < waiting_) scratch_->prepare(waiting_);
  RankScratch::Entry* entries = scratch_->entries.data();
  size_t n = 0;
  for (size_t i = head_; i < arrivals_.size(); ++i) {
    const Arrival& waiting = arrivals_[i];
    if (waiting.node && waiting.order != kNever) entries[n++] = {~(arrivalBase_ + i), waiting.order, waiting.node};
  }
  size_t picked = size_t(std::min<uint64_t>(count, n));
  if (picked < n) {
    std::nth_element(entries, entries + picked, entries + n, [](const RankScratch::Entry& a, const RankScratch::Entry& b) {
      return a.order < b.order || (a.order == b.order && a.tie < b.tie);
    });
  }
  Bound floor = picked < n ? Bound{entries[picked].order, ~entries[picked].tie} : Bound{kNever, 0};
  for (size_t k = 0; k < picked; ++k) {
    ResourceNode* node = entries[k].node;
    arrival(node).node = nullptr;
    if (inTree(node)) takeOut(node);
    prepare(node);
  }
  rankedCount_ += uint32_t(picked);
  waiting_ -= uint32_t(picked);
  if (!waiting_) noneWaiting();
  floor_ = floor;
  root_ = unite(root_, build(sortEntries(0, picked, true), picked));
}

// A stable least-significant-digit radix sort by key (after `tie` first, when asked),
// skipping the digits that all share.
const RankScratch::Entry* UnloadOrder::sortEntries(size_t begin, size_t n, bool byTie) {
  RankScratch::Entry* from = scratch_->entries.data() + begin;
  RankScratch::Entry* to = scratch_->spare.data() + begin;
  constexpr int kDigits = 12;  // 8 of the tie, then 4 of the key
  auto digit = [](const RankScratch::Entry& e, int d) {
    return static_cast<uint32_t>(d < 8 ? (e.tie >> (8 * d)) & 0xFF : (e.order >> (8 * (d - 8))) & 0xFF);
  };
  size_t counts[kDigits][256] = {};
  int firstDigit = byTie ? 0 : 8;
  for (size_t i = 0; i < n; ++i) {
    for (int d = firstDigit; d < kDigits; ++d) ++counts[d][digit(from[i], d)];
  }
  for (int d = firstDigit; d < kDigits && n > 0; ++d) {
    if (counts[d][digit(from[0], d)] == n) continue;
    size_t at = 0;
    for (size_t& c : counts[d]) {
      size_t k = c;
      c = at;
      at += k;
    }
    for (size_t i = 0; i < n; ++i) to[counts[d][digit(from[i], d)]++] = from[i];
    std::swap(from, to);
  }
  return from;
}

// The tree of nodes in order in one pass: each node goes below the last heavier one
// on the right spine and takes the lighter ones it passes as its left subtree. A node
// leaving the spine has its subtree complete, so its range is pulled then.
ResourceNode* UnloadOrder::build(const RankScratch::Entry* sorted, size_t n) {
  ResourceNode** spine = scratch_->spine.data();
  size_t depth = 0;
  for (size_t i = 0; i < n; ++i) {
    ResourceNode* node = sorted[i].node;
    ResourceNode* passed = nullptr;
    while (depth > 0 && rank(spine[depth - 1]).weight < rank(node).weight) {
      passed = spine[--depth];
      pull(passed);
    }
    rank(node).left = passed;
    if (depth > 0) rank(spine[depth - 1]).right = node;
    spine[depth++] = node;
  }
  for (size_t i = depth; i > 0; --i) pull(spine[i - 1]);
  return depth ? spine[0] : nullptr;
}

}  // namespace res
