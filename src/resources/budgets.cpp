#include <algorithm>

#include "platform/messages.h"
#include "render/scene/render_memory.h"
#include "resources/resource_engine.h"
#include "sound/sound_memory.h"

namespace res {

namespace {

constexpr uint32_t kDemoteAge = 16;
constexpr uint32_t kUnloadAge = 32;
constexpr uint32_t kForcedAge = 2;
constexpr uint32_t kBudgetTypes[] = {INSTANCE_GAME, RESOURCE_MESH, RESOURCE_SOUND, RESOURCE_TEXTURE};
// A demotion of fewer nodes is done at once; a spread one moves at least this many a
// frame, and leaves this many frames before its oldest node could be unloaded to
// rank them.
constexpr uint32_t kLeastDemotions = 4096;
constexpr uint32_t kRankingFrames = 8;
// A catch-up walk moves its nodes over this many frames; meanwhile the choice looks at
// most this far back from the end of the used list for one of them.
constexpr uint32_t kCatchUpFrames = 16;
constexpr uint32_t kCatchUpLook = 1024;

}  // namespace

uint64_t ResourceEngine::usage(uint32_t type) const {
  switch (type) {
    case INSTANCE_GAME: return loadedGameInstances;
    case RESOURCE_MESH: return scene::vertexMemory;
    case RESOURCE_SOUND: return sound::soundMemory;
    case RESOURCE_TEXTURE: return scene::textureMemory;
    default: return 0;
  }
}

uint64_t ResourceEngine::upperLimit(uint32_t type) const {
  switch (type) {
    case INSTANCE_GAME: return settings_.instanceMax;
    case RESOURCE_MESH: return settings_.vertexMax;
    case RESOURCE_SOUND: return settings_.soundMax;
    case RESOURCE_TEXTURE: return settings_.textureMax;
    default: return ~uint64_t(0);
  }
}

uint64_t ResourceEngine::lowerLimit(uint32_t type) const {
  switch (type) {
    case INSTANCE_GAME: return settings_.instanceMin;
    case RESOURCE_MESH: return settings_.vertexMin;
    case RESOURCE_SOUND: return settings_.soundMin;
    case RESOURCE_TEXTURE: return settings_.textureMin;
    default: return 0;
  }
}

int ResourceEngine::update() {
  flush(0, 0);
  return 0;
}

void ResourceEngine::flush(int force, uint32_t type) {
  if (type >= kTypeCount) {
    RLWarning("ResourceEngine::flush: there is no type %d", static_cast<int>(type));
    return;
  }
  flushStats_ = FlushStats{};
  if (force) {
    for (uint32_t t : kBudgetTypes) flush_[t].flushing = 1;
  }
  uint32_t demoteAge = force ? kForcedAge : kDemoteAge;
  uint32_t unloadAge = force ? kForcedAge : kUnloadAge;
  uint32_t first = type ? type : 1;
  uint32_t last = type ? type : kTypeCount - 1;
  for (uint32_t t = first; t <= last; ++t) {
    flush_[t].unloadedThisCall = 0;
    promoteSome(t);
    // The nodes that joined the idle list in earlier frames: a frame that demotes many
    // leaves their ranking to the next.
    bool cached = typeCacheClass(t) != 0;
    if (cached) unloadOrders_[t].rankSome(typeLists_[t][kIdleList], frame(), kUnloadAge);
    demote(t, demoteAge);
    if (!cached) continue;
    flushType(t, force, unloadAge);
    flushStats_.unloadExamined += unloadOrders_[t].takeRankedCount();
  }
  if (force) {
    for (uint32_t t : kBudgetTypes) flush_[t].flushing = 0;
  }
}

bool ResourceEngine::TouchCounts::anyAfter(uint32_t now) const {
  for (uint32_t slot = 0; slot < kSlots; ++slot) {
    if (count[slot] && static_cast<int32_t>(frame[slot] - now) > 0) return true;
  }
  return false;
}

bool ResourceEngine::TouchCounts::countOlder(uint32_t now, uint32_t age, uint32_t* older, uint32_t* oldest) const {
  if (untracked) return false;
  *older = 0;
  for (uint32_t slot = 0; slot < kSlots; ++slot) {
    if (!count[slot] || now - frame[slot] <= age) continue;
    if (*older == 0 || now - frame[slot] > now - *oldest) *oldest = frame[slot];
    *older += count[slot];
  }
  return true;
}

// Known counts: the walk runs only while due nodes remain, and a large demotion is
// spread over the frames before its nodes could first be unloaded (see DemotionWalk).
// Unknown counts: the whole list is walked at once and its nodes counted again.
void ResourceEngine::demote(uint32_t type, uint32_t age) {
  TouchCounts& counts = usedTouch_[type];
  DemotionWalk& walk = walks_[type];
  uint32_t now = frame();
  uint32_t due = 0;
  uint32_t oldest = 0;
  if (typeLists_[type][kUsedList].empty() && promotions_[type].empty()) usedKeys_[type] = KeyCounts{};
  bool known = counts.countOlder(now, age, &due, &oldest);
  if (walk.active) {
    // Goes on alone only while no other node became due, at the same ages, in time.
    int32_t framesLeft = static_cast<int32_t>(walk.deadline - now);
    if (known && due == walk.due && age == walk.age && framesLeft > 0 && static_cast<int32_t>(now - walk.frame) >= 0) {
      walkOn(type, std::max(kLeastDemotions, (walk.due + framesLeft - 1) / uint32_t(framesLeft)));
      return;
    }
    finishWalk(type);
    known = counts.countOlder(now, age, &due, &oldest);
  }
  if (known && due == 0) return;
  finishPromotions(type);
  walk = DemotionWalk{true, false, now, age, typeLists_[type][kUsedList].first(), due, 0};
  if (!known) {
    counts.clear();
    usedKeys_[type] = KeyCounts{};
    walkOn(type, ~uint32_t(0), true);
    return;
  }
  walk.deadline = oldest + kUnloadAge + 1 - kRankingFrames;
  walk.catchUp = now - oldest > kUnloadAge;
  if (walk.catchUp) walk.deadline = now + kCatchUpFrames;
  int32_t framesLeft = static_cast<int32_t>(walk.deadline - now);
  if (due < kLeastDemotions || age != kDemoteAge || framesLeft <= 1 || counts.anyAfter(now)) {
    finishWalk(type);
    return;
  }
  walk.spread = true;
  walkOn(type, (due + framesLeft - 1) / uint32_t(framesLeft));
}

// Moves up to `limit` due nodes on from where the walk stands, in list order, each run
// of due neighbours to the end of the idle list at once (with the bookkeeping of
// moveToList per node). Counting again, it visits and counts every node (and its key).
void ResourceEngine::walkOn(uint32_t type, uint32_t limit, bool recount) {
  IntrusiveList& used = typeLists_[type][kUsedList];
  IntrusiveList& idle = typeLists_[type][kIdleList];
  TouchCounts& counts = usedTouch_[type];
  UnloadOrder& order = unloadOrders_[type];
  DemotionWalk& walk = walks_[type];
  IntrusiveListNode* runFirst = nullptr;
  IntrusiveListNode* runLast = nullptr;
  IntrusiveListNode* link = walk.next;
  uint32_t moved = 0;
  while (link && (recount || walk.due > 0) && moved < limit) {
    IntrusiveListNode* next = used.next(link);
    ResourceNode* node = static_cast<LruLink*>(link)->node;
    ++flushStats_.demotionScanned;
    if (walkMoves(walk, node)) {
      if (!recount) {
        counts.remove(node->lastTouch());
        usedKeys_[type].remove(node);
        --walk.due;
      }
      node->state() = (node->state() & ~NODE_LIST_BITS) | NODE_IN_IDLE;
      order.joined(node);
      if (!runFirst) runFirst = link;
      runLast = link;
      ++moved;
    } else {
      if (recount) {
        counts.add(node->lastTouch());
        usedKeys_[type].add(node);
      }
      if (runFirst) used.moveRangeToBack(runFirst, runLast, idle);
      runFirst = nullptr;
    }
    link = next;
  }
  if (runFirst) used.moveRangeToBack(runFirst, runLast, idle);
  idleNodes_[type] += moved;
  walk.next = link;
  if (recount || !link || walk.due == 0) walk = DemotionWalk{};
}

void ResourceEngine::finishWalk(uint32_t type) {
  if (walks_[type].active) walkOn(type, ~uint32_t(0));
}

// A node that the running walk has still to move counts as idle already: touched, it
// goes to the end of the used list, as it would from the idle list.
bool ResourceEngine::awaitsDemotion(const ResourceNode* node) const {
  const DemotionWalk& walk = walks_[node->type()];
  return walk.active && walkMoves(walk, node);
}

// A spread walk began with no touch after its frame, so a node touched later is one
// touched since it began: not due for it.
bool ResourceEngine::walkMoves(const DemotionWalk& walk, const ResourceNode* node) {
  if (walk.spread && static_cast<int32_t>(node->lastTouch() - walk.frame) > 0) return false;
  return walk.frame - node->lastTouch() > walk.age;
}

void ResourceEngine::leaveWalk(ResourceNode* node) {
  DemotionWalk& walk = walks_[node->type()];
  if (walk.next == &node->lruLink_) walk.next = typeLists_[node->type()][kUsedList].next(walk.next);
  if (awaitsDemotion(node) && --walk.due == 0) walk = DemotionWalk{};
}

bool ResourceEngine::unloadable(const ResourceNode* node, uint32_t unloadAge) const {
  return UnloadOrder::ready(node) && frame() - node->lastTouch() > unloadAge;
}

ResourceNode* ResourceEngine::scanForUnload(uint32_t type, uint32_t unloadAge) {
  finishWalk(type);
  finishPromotions(type);
  IntrusiveList& idle = typeLists_[type][kIdleList];
  ResourceNode* best = nullptr;
  float bestKey = kNoCandidate;
  for (IntrusiveListNode* link = idle.first(); link; link = idle.next(link)) {
    ResourceNode* node = static_cast<LruLink*>(link)->node;
    ++flushStats_.unloadExamined;
    float key = UnloadOrder::key(node);
    if (key <= bestKey && unloadable(node, unloadAge)) {
      best = node;
      bestKey = key;
    }
  }
  return best;
}

ResourceNode* ResourceEngine::chooseUnload(uint32_t type, uint32_t unloadAge) {
  // Every idle node was touched since: none to choose, as from an empty idle list.
  const PromotionQueue& pending = promotions_[type];
  if (!pending.empty() && pending.size() == idleNodes_[type]) return nullptr;
  finishPromotions(type);
  UnloadOrder& order = unloadOrders_[type];
  IntrusiveList& idle = typeLists_[type][kIdleList];
  uint32_t lowest = usedKeys_[type].lowest();
  if (!walks_[type].catchUp || lowest == UnloadOrder::kNever) return order.first(idle, frame(), unloadAge);
  ResourceNode* late = lastDueCandidate(type, unloadAge);
  if (!late) {
    finishWalk(type);
    return order.first(idle, frame(), unloadAge);
  }
  // The idle list would take it after every node it holds: only a lower key goes first.
  ResourceNode* early = order.first(idle, frame(), unloadAge, lowest);
  return early ? early : late;
}

// Among the nodes still to move no key lies below the used list's lowest, and the idle
// list would take them in this order: the last one with that key is the best.
ResourceNode* ResourceEngine::lastDueCandidate(uint32_t type, uint32_t unloadAge) const {
  const DemotionWalk& walk = walks_[type];
  const IntrusiveList& used = typeLists_[type][kUsedList];
  IntrusiveListNode* link = used.last();
  for (uint32_t looked = 0; link && looked < kCatchUpLook; ++looked) {
    ResourceNode* node = static_cast<LruLink*>(link)->node;
    if (walkMoves(walk, node) && unloadable(node, unloadAge) &&
        UnloadOrder::choiceOrder(UnloadOrder::key(node)) == usedKeys_[type].lowest())
      return node;
    if (link == walk.next) break;
    link = used.previous(link);
  }
  return nullptr;
}

void ResourceEngine::flushType(uint32_t type, int force, uint32_t unloadAge) {
  FlushState& st = flush_[type];
  if (!force && !st.flushing && usage(type) > upperLimit(type)) st.flushing = 1;
  // A forced flush takes every candidate: ranked at once rather than picked out in turn.
  if (force) unloadOrders_[type].rankAll(typeLists_[type][kIdleList]);
  while (st.flushing) {
    ResourceNode* node = chooseUnload(type, unloadAge);
    if (!node) {
      st.flushing = 0;
      return;
    }
    // Taken out of the idle list before its unload, so that a refusal leaves it
    // loaded in the unloaded list until its next touch.
    moveToList(node, kUnloadedList);
    node->unload(0);
    ++st.unloadedThisCall;
    ++flushStats_.unloaded;
    if (force) continue;
    if (usage(type) < lowerLimit(type)) {
      st.flushing = 0;
      return;
    }
    if (st.unloadedThisCall > st.unloadLimit) return;
  }
}

}  // namespace res
