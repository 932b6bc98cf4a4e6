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

bool ResourceEngine::TouchCounts::countOlder(uint32_t now, uint32_t age, uint32_t* older) const {
  if (untracked) return false;
  *older = 0;
  for (uint32_t slot = 0; slot < kSlots; ++slot) {
    if (count[slot] && now - frame[slot] > age) *older += count[slot];
  }
  return true;
}

// Walks the used list only while due nodes remain, as far as their count is known;
// otherwise the whole list, counting its nodes again. Each run of due neighbours moves
// to the end of the idle list at once, with the bookkeeping of moveToList per node.
void ResourceEngine::demote(uint32_t type, uint32_t age) {
  IntrusiveList& used = typeLists_[type][kUsedList];
  IntrusiveList& idle = typeLists_[type][kIdleList];
  TouchCounts& counts = usedTouch_[type];
  UnloadOrder& order = unloadOrders_[type];
  uint32_t now = frame();
  uint32_t due = 0;
  bool known = counts.countOlder(now, age, &due);
  if (known && due == 0) return;
  if (!known) counts.clear();
  IntrusiveListNode* runFirst = nullptr;
  IntrusiveListNode* runLast = nullptr;
  for (IntrusiveListNode* link = used.first(); link && (!known || due > 0);) {
    IntrusiveListNode* next = used.next(link);
    ResourceNode* node = static_cast<LruLink*>(link)->node;
    ++flushStats_.demotionScanned;
    if (now - node->lastTouch() > age) {
      if (known) {
        counts.remove(node->lastTouch());
        --due;
      }
      node->state = (node->state & ~NODE_LIST_BITS) | NODE_IN_IDLE;
      order.joined(node);
      if (!runFirst) runFirst = link;
      runLast = link;
    } else {
      if (!known) counts.add(node->lastTouch());
      if (runFirst) used.moveRangeToBack(runFirst, runLast, idle);
      runFirst = nullptr;
    }
    link = next;
  }
  if (runFirst) used.moveRangeToBack(runFirst, runLast, idle);
}

bool ResourceEngine::unloadable(const ResourceNode* node, uint32_t unloadAge) const {
  return UnloadOrder::ready(node) && frame() - node->lastTouch() > unloadAge;
}

ResourceNode* ResourceEngine::scanForUnload(uint32_t type, uint32_t unloadAge) {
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

void ResourceEngine::flushType(uint32_t type, int force, uint32_t unloadAge) {
  FlushState& st = flush_[type];
  if (!force && !st.flushing && usage(type) > upperLimit(type)) st.flushing = 1;
  while (st.flushing) {
    ResourceNode* node = unloadOrders_[type].first(typeLists_[type][kIdleList], frame(), unloadAge);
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
