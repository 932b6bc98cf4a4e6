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
constexpr float kNoCandidate = 100000.0f;
constexpr uint32_t kBudgetTypes[] = {INSTANCE_GAME, RESOURCE_MESH, RESOURCE_SOUND, RESOURCE_TEXTURE};

float unloadKey(const ResourceNode* node) { return node->flushPriority() * node->flushWeight(); }

// The lowest key first; on a tie the later in the idle list.
bool rankedBefore(float keyA, uint32_t posA, float keyB, uint32_t posB) {
  return keyA < keyB || (keyA == keyB && posA > posB);
}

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
    demote(t, demoteAge);
    if (typeCacheClass(t)) flushType(t, force, unloadAge);
  }
  if (force) {
    for (uint32_t t : kBudgetTypes) flush_[t].flushing = 0;
  }
}

// Skipped when the stamps of the used list show that no node can be older than the
// age: then the walk would demote nothing.
void ResourceEngine::demote(uint32_t type, uint32_t age) {
  IntrusiveList& used = typeLists_[type][kUsedList];
  if (used.empty()) return;
  uint32_t now = frame();
  const TouchBounds& b = usedTouch_[type];
  if (static_cast<int32_t>(now - b.oldest) >= 0 && static_cast<int32_t>(now - b.newest) >= 0 && now - b.oldest <= age)
    return;
  TouchBounds kept;
  bool any = false;
  for (IntrusiveListNode* link = used.first(); link;) {
    IntrusiveListNode* next = used.next(link);
    ResourceNode* node = static_cast<LruLink*>(link)->node;
    ++flushStats_.demotionScanned;
    if (now - node->lastTouch() > age) {
      moveToList(node, kIdleList);
    } else {
      if (!any || static_cast<int32_t>(node->lastTouch() - kept.oldest) < 0) kept.oldest = node->lastTouch();
      if (!any || static_cast<int32_t>(node->lastTouch() - kept.newest) > 0) kept.newest = node->lastTouch();
      any = true;
    }
    link = next;
  }
  usedTouch_[type] = kept;
}

bool ResourceEngine::unloadable(const ResourceNode* node, uint32_t unloadAge) const {
  return node->parent_ && node->parent_->id_ != 0 && frame() - node->lastTouch() > unloadAge &&
         !(node->flags_ & RIF_IN_LOAD_QUEUE) && node->useCount_ <= 0 &&
         (!(node->flags_ & RIF_UPDATEABLE) || (node->flags_ & RIF_OBJINSHADOWFRUSTUM));
}

ResourceNode* ResourceEngine::scanForUnload(uint32_t type, uint32_t unloadAge) {
  IntrusiveList& idle = typeLists_[type][kIdleList];
  ResourceNode* best = nullptr;
  float bestKey = kNoCandidate;
  for (IntrusiveListNode* link = idle.first(); link; link = idle.next(link)) {
    ResourceNode* node = static_cast<LruLink*>(link)->node;
    ++flushStats_.unloadExamined;
    float key = unloadKey(node);
    if (key <= bestKey && unloadable(node, unloadAge)) {
      best = node;
      bestKey = key;
    }
  }
  return best;
}

// One scan ranks every candidate into a heap whose top is the node that the plain
// scan would choose.
void ResourceEngine::rankCandidates(uint32_t type, uint32_t unloadAge) {
  Ranking& r = rankings_[type];
  r.heap.clear();
  r.renews = false;
  uint32_t now = frame();
  IntrusiveList& idle = typeLists_[type][kIdleList];
  uint32_t position = 0;
  for (IntrusiveListNode* link = idle.first(); link; link = idle.next(link), ++position) {
    ResourceNode* node = static_cast<LruLink*>(link)->node;
    ++flushStats_.unloadExamined;
    float key = unloadKey(node);
    if (key > kNoCandidate) continue;
    if (unloadable(node, unloadAge)) {
      r.heap.push_back({key, position, node});
    } else if (now - node->lastTouch() <= unloadAge) {
      uint32_t oldEnough = node->lastTouch() + unloadAge + 1;
      if (!r.renews || static_cast<int32_t>(oldEnough - r.renewAt) < 0) r.renewAt = oldEnough;
      r.renews = true;
    }
  }
  std::make_heap(r.heap.begin(), r.heap.end(), rankedLater);
  r.serial = orderSerial_;
  r.age = unloadAge;
  r.frame = now;
  r.valid = true;
}

bool ResourceEngine::rankingStale(const Ranking& r, uint32_t unloadAge) const {
  uint32_t now = frame();
  return !r.valid || r.serial != orderSerial_ || r.age != unloadAge || static_cast<int32_t>(now - r.frame) < 0 ||
         (r.renews && static_cast<int32_t>(now - r.renewAt) >= 0);
}

// The candidate that scanForUnload would answer now: the ranked top, when it is still
// idle, still eligible and its key unchanged.
ResourceNode* ResourceEngine::nextUnload(uint32_t type, uint32_t unloadAge) {
  Ranking& r = rankings_[type];
  for (;;) {
    if (rankingStale(r, unloadAge)) rankCandidates(type, unloadAge);
    if (r.heap.empty()) return nullptr;
    std::pop_heap(r.heap.begin(), r.heap.end(), rankedLater);
    Candidate top = r.heap.back();
    r.heap.pop_back();
    ResourceNode* node = top.node;
    if (!(node->state & NODE_IN_IDLE) || !unloadable(node, unloadAge)) continue;
    if (unloadKey(node) != top.key) {
      r.valid = false;
      continue;
    }
    return node;
  }
}

// The heap order: a is below b when b is ranked before it.
bool ResourceEngine::rankedLater(const Candidate& a, const Candidate& b) {
  return rankedBefore(b.key, b.position, a.key, a.position);
}

void ResourceEngine::flushType(uint32_t type, int force, uint32_t unloadAge) {
  FlushState& st = flush_[type];
  if (!force && !st.flushing && usage(type) > upperLimit(type)) st.flushing = 1;
  while (st.flushing) {
    ResourceNode* node = nextUnload(type, unloadAge);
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
