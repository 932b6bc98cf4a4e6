#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "game/game_helpers.h"
#include "game/game_nodes.h"
#include "game/game_type.h"
#include "game/game_world.h"
#include "game/object_links.h"
#include "game/replay_manager.h"
#include "game/script_calls.h"
#include "net/net_game.h"
#include "physics/physics_world.h"
#include "platform/timer.h"
#include "resources/resource_types.h"
#include "sound/sound_system.h"

namespace {

constexpr int32_t kControlKind = 8;
constexpr int32_t kDriveKind = 9;
constexpr int32_t kAnimateKind = 28;
constexpr uint32_t kTypeLock = 0x80000000;
constexpr uint32_t kDestroyEvent = 2;
constexpr uint32_t kTimerEventBits = 0x0FFFFFFF;
constexpr res::ResourceId kDynamicIds = 0xFFFF0000;

// A queued deletion, found in the world's index by its object so that an object is
// queued once; a dynamic object that must wait gets its destroy event once.
class DeletionLink : public ObjectLink {
public:
  using Index = std::unordered_map<const res::ResourceNode*, ObjectLink*>;
  DeletionLink(const res::ResRef& object, Index& index) : ObjectLink(object), object_(object.target()), index_(index) {
    index_[object_] = this;
  }
  ~DeletionLink() override {
    auto it = index_.find(object_);
    if (it != index_.end() && it->second == this) index_.erase(it);
  }
  static void* operator new(size_t size);
  static void operator delete(void* record);
  bool destroySent = false;

private:
  const res::ResourceNode* object_;
  Index& index_;
};
using DeletionLinkPool = RecordPool<DeletionLink, sizeof(DeletionLink)>;
void* DeletionLink::operator new(size_t size) { return DeletionLinkPool::alloc(size); }
void DeletionLink::operator delete(void* record) { DeletionLinkPool::giveBack(record); }

using Operation = void (GameType::*)(GameTypeInstance*, float);

void callScript(GameObjectPart& object, ScriptMethod& method, float dt, bool passDt) {
  if (passDt) callGameScriptMethod(&object, method, 0, kVMArgDouble, double(dt), kVMArgEnd);
  else callGameScriptMethod(&object, method, 0, kVMArgEnd);
}

// Runs the operation on the object, locked, with RIF_UNREPRODUCABLE cleared: the native
// operation when the object has a native instance, else its script method (with dt
// when passDt). Answers the flag word from before. The flag word is written only when a
// bit changes: an object that the operation leaves alone keeps its cache lines clean.
// The operation is a template argument, so that each pass calls its slot directly.
template <Operation operation, bool passDt>
uint32_t runLocked(res::ResourceNode* node, ScriptMethod& method, float dt) {
  uint32_t before = node->flags();
  if (before & res::RIF_UNREPRODUCABLE) node->clearFlags(res::RIF_UNREPRODUCABLE);
  if (node->lock(kObjectLock) < 0) return before;
  GameObjectPart* object = gameObjectPart(node);
  if (!object) return before;
  if (object->instance) {
    if (GameType* type = lockedGameType(*object, kTypeLock)) (type->*operation)(object->instance, dt);
  } else if (object->scriptObject) {
    callScript(*object, method, dt, passDt);
  }
  return before;
}

void addFlags(res::ResourceNode* node, uint32_t bits) {
  if (bits & ~node->flags()) node->orFlags(bits);
}

// What holds an object across its operation: a pass's walk, which keeps the object of
// its current link, or a handle of the caller's.
res::ResourceNode* heldObject(const LinkWalk& walk) { return walk.object(); }
res::ResourceNode* heldObject(const res::ResRef& handle) { return handle.target(); }

// Asks for the cache lines that the operation of a link's object reads first (the node's
// head, its type part's references, a line each), so that a pass waits for several
// objects' memory at once rather than for one after another. Always inline: out of
// line, the compiler takes a function of prefetches alone for one without effects and
// drops its calls.
[[gnu::always_inline]] inline void prefetchObject(const ObjectLink* link) {
  res::ResourceNode* node = link ? link->handle.target() : nullptr;
  if (!node) return;
  __builtin_prefetch(node);
  if (GameObjectPart* object = gameObjectPart(node)) __builtin_prefetch(&object->instance);
}

// The same for what those lines point to, once they are in: the state a kind keeps
// after the base of its instance.
[[gnu::always_inline]] inline void prefetchInstance(const ObjectLink* link) {
  GameObjectPart* object = link ? gameObjectPart(link->handle.target()) : nullptr;
  if (object && object->instance) __builtin_prefetch(object->instance + 1);
}

// Links ahead of the one in work that a pass prefetches.
constexpr int kPrefetchLinks = 8;

// A list's links made one after another lie at a steady stride in their pool, so the
// address as far beyond the lookahead link as its last step times the lookahead is
// likely a later link of the list: asked for now, it is in when the lookahead gets
// there (a wrong guess costs one line). Answers the lookahead link's address.
[[gnu::always_inline]] inline uintptr_t prefetchLinkBeyond(const ObjectLink* ahead, uintptr_t last) {
  const auto here = reinterpret_cast<uintptr_t>(ahead);
  if (here && last) __builtin_prefetch(reinterpret_cast<const void*>(here + kPrefetchLinks * (here - last)));
  return here;
}

// The physics world that simulates an object: the ground at the root of its world
// tree, else none (the main world).
const res::ResourceNode* physicsWorldOf(res::ResourceNode* node) {
  res::ResRef self, root;
  self.setNode(node);
  PhysicsHost::Ground ground;
  return self.getWTRoot(root) && PhysicsWorld::host().groundOf(root, ground) ? root.target() : nullptr;
}

bool dynamicId(res::ResourceId id) { return (id & kDynamicIds) == kDynamicIds; }

// The passes' script methods; each pass finds its method once per class it meets in a row.
ScriptMethod controlMethod() { return {"control", "(F)V"}; }
ScriptMethod driveMethod() { return {"drive", "()V"}; }
ScriptMethod animateMethod() { return {"animate", "(F)V"}; }

}  // namespace

int GameWorld::tick() {
  float dt = std::max(stats_.frameTime, 0.0f) * timeScale_;
  float cap = timeScale_ > 1.5f ? 0.04f : (NetGame::instance().getRoot() ? 0.2f : 0.1f) * timeScale_;
  if (dt > cap) {
    timeDebt_ += dt - cap;
    dt = cap;
  }
  if (timeDebt_ > 0.001f) {
    float repaid = std::min(0.1f * dt, timeDebt_);
    dt += repaid;
    timeDebt_ -= repaid;
  }
  controlTime_ += dt;
  if (controlTime_ > 0.0001f) {
    controlPass(controlTime_);
    controlTime_ = 0;
  }
  RLStopwatchStart(0);
  int steps = 0;
  float simulated = 0;
  if (!QuitRequested) {
    const float s = PhysicsWorld::kStepLength;
    float rest = dt;
    while (rest > 0 && !QuitRequested) {
      float sub = rest < s ? rest : (rest - s > s ? s : rest * 0.5f);
      partialSubStep_ = rest < s ? 1 : 0;
      int taken = PhysicsWorld::instance().Step(sub);
      if (!taken) break;
      steps += taken;
      rest -= sub;
      simulated += sub;
      runTimers();
      flushDeletions();
    }
    PhysicsWorld::FlushMoved();
  }
  if (simulated == 0) flushDeletions();
  physicsSteps_ += steps;
  return steps;
}

void GameWorld::tickFixed(int32_t steps) {
  float dt = timeScale_ * PhysicsWorld::kStepLength;
  controlPass(dt);
  RLStopwatchStart(0);
  PhysicsWorld::FlushMoved();
  if (!(dt > 0)) return;
  for (int32_t i = 0; i < steps; ++i) {
    physicsSteps_ += PhysicsWorld::instance().Step(dt);
    runTimers();
    flushDeletions();
  }
}

ObjectLink* GameWorld::appendLink(IntrusiveList& list, int32_t& count, const res::ResRef& object) {
  auto* link = new ObjectLink(object);
  list.pushBack(link);
  ++count;
  return link;
}

void GameWorld::addObject(const res::ResRef& object) {
  if (getInfo(object, kControlKind, nullptr)) appendLink(controlList, controlCount, object);
  if (getInfo(object, kDriveKind, nullptr)) appendLink(driveList, driveCount, object);
  if (getInfo(object, kAnimateKind, nullptr)) appendLink(animateList, animateCount, object);
}

ObjectLink* GameWorld::registerCallback(const res::ResRef& object, int32_t kind) {
  switch (kind) {
    case kControlKind: return appendLink(controlList, controlCount, object);
    case kDriveKind: return appendLink(driveList, driveCount, object);
    case kAnimateKind: return appendLink(animateList, animateCount, object);
    default: return nullptr;
  }
}

int32_t GameWorld::unregisterCallback(const res::ResRef& object, int32_t kind) {
  IntrusiveList* list = kind == kControlKind ? &controlList
                        : kind == kDriveKind ? &driveList
                        : kind == kAnimateKind ? &animateList
                                               : nullptr;
  if (!list || !object.target()) return 0;
  for (IntrusiveListNode* n = list->first(); n; n = list->next(n)) {
    auto* link = static_cast<ObjectLink*>(n);
    if (link->handle.target() == object.target()) {
      link->dropObject();
      return 1;
    }
  }
  return 0;
}

int32_t GameWorld::destroyObject(const res::ResRef& object) {
  res::ResourceNode* node = object.target();
  if (!node) return 0;
  queueDeletion(object, dynamicId(node->id()));
  return 1;
}

void GameWorld::queueUnload(const res::ResRef& object) {
  if (object.target()) queueDeletion(object, false);
}

void GameWorld::queueDeletion(const res::ResRef& object, bool dynamic) {
  res::ResourceNode* node = object.target();
  IntrusiveList& queue = dynamic ? deleteQueueDynamic : deleteQueue;
  // Queued once: a second destroy of the same object would deliver a second event. (A
  // link whose object died may name a new node at the same address: its handle is empty.)
  auto queued = queuedDeletions_.find(node);
  if (queued != queuedDeletions_.end() && queued->second->handle.target() == node) return;
  queue.pushBack(new DeletionLink(object, queuedDeletions_));
  ++(dynamic ? deleteDynamicCount : deleteCount);
}

template <typename Handle>
void GameWorld::walkObjects(IntrusiveList& list, int32_t& count, Handle handle) {
  LinkWalk walk(list, kPrefetchLinks);
  uintptr_t lastAhead = 0;
  while (ObjectLink* link = walk.next()) {
    lastAhead = prefetchLinkBeyond(walk.ahead(), lastAhead);
    prefetchObject(walk.ahead());
    prefetchInstance(walk.halfway());
    res::ResourceNode* node = link->handle.target();
    if (!node) {
      delete link;
      --count;
      continue;
    }
    handle(node, walk);
  }
}

void GameWorld::controlPass(float dt) {
  ScriptMethod control = controlMethod();
  walkObjects(controlList, controlCount,
              [&](res::ResourceNode* node, const LinkWalk& walk) { controlObject(dt, node, walk, control); });
}

void GameWorld::drivePass(float dt, const res::ResRef* region) {
  ScriptMethod drive = driveMethod();
  walkObjects(driveList, driveCount,
              [&](res::ResourceNode* node, const LinkWalk& walk) { driveObject(dt, node, walk, region, drive); });
}

void GameWorld::animatePass(float dt) {
  ScriptMethod animate = animateMethod();
  walkObjects(animateList, animateCount,
              [&](res::ResourceNode* node, const LinkWalk& walk) { animateObject(dt, node, walk, animate); });
  if (ReplayManager* replay = ReplayManager::current()) replay->step(PhysicsWorld::instance().simulationTime());
}

void GameWorld::controlObject(float dt, const res::ResRef& object) {
  ScriptMethod control = controlMethod();
  res::ResRef held;
  held.setNode(object.target());
  if (held.target()) controlObject(dt, held.target(), held, control);
}

void GameWorld::driveObject(float dt, const res::ResRef& object, const res::ResRef* region) {
  ScriptMethod drive = driveMethod();
  res::ResRef held;
  held.setNode(object.target());
  if (held.target()) driveObject(dt, held.target(), held, region, drive);
}

void GameWorld::animateObject(float dt, const res::ResRef& object) {
  ScriptMethod animate = animateMethod();
  res::ResRef held;
  held.setNode(object.target());
  if (held.target()) animateObject(dt, held.target(), held, animate);
}

template <typename Holder>
void GameWorld::controlObject(float dt, res::ResourceNode* node, const Holder& holder, ScriptMethod& control) {
  uint32_t before = runLocked<&GameType::control, true>(node, control, dt);
  if (res::ResourceNode* held = heldObject(holder)) addFlags(held, before);
}

// Driven by the physics world the object lives in: every object once per step of its
// own world, none twice (the region's world-tree parent would drive a car in the main
// pass and again in its ground's).
template <typename Holder>
void GameWorld::driveObject(float dt, res::ResourceNode* node, const Holder& holder, const res::ResRef* region,
                            ScriptMethod& drive) {
  if (region && physicsWorldOf(node) != region->target()) return;
  uint32_t before = runLocked<&GameType::drive, false>(node, drive, dt);
  if (res::ResourceNode* held = heldObject(holder)) addFlags(held, before);
}

template <typename Holder>
void GameWorld::animateObject(float dt, res::ResourceNode* node, const Holder& holder, ScriptMethod& animate) {
  if (node->type() != res::INSTANCE_GAME) return;
  uint32_t before = runLocked<&GameType::animate, true>(node, animate, dt);
  if (res::ResourceNode* held = heldObject(holder)) addFlags(held, before & res::RIF_UNREPRODUCABLE);
}

void GameWorld::addTimer(TimerRecord* timer) {
  timers.pushBack(timer);
  timerOrder.add(timer);
  ++timerCount;
}

// Fires what a walk of `timers` from head to tail (successor taken first) would fire,
// in the same order, without visiting the timers that are not due. A timer whose object
// died goes when it comes due (a walk would drop it at once: only the count differs).
void GameWorld::runTimers() {
  float now = PhysicsWorld::instance().simulationTime();
  uint64_t firstAdded = timers.empty() ? 0 : static_cast<TimerRecord*>(timers.last())->place() + 1;
  timerOrder.takeDue(now);
  // A walk that stands on the list's last record does not see what its event adds.
  bool walkGoesOn = true;
  for (size_t i = 0; i < timerOrder.dueCount(); ++i) {
    TimerRecord* timer = timerOrder.due(i);
    if (!timer) continue;
    walkGoesOn = timers.last() != timer;
    if (!timer->handle.target()) {
      delete timer;
      --timerCount;
      continue;
    }
    deliverTimer(*timer);
    // The event may have removed the timer.
    if (timerOrder.due(i) == timer) rescheduleTimer(timer);
  }
  timerOrder.clearDue();
  if (walkGoesOn) runAddedTimers(now, firstAdded);
}

void GameWorld::runAddedTimers(float now, uint64_t firstAdded) {
  IntrusiveListNode* first = nullptr;
  for (IntrusiveListNode* n = timers.last(); n && static_cast<TimerRecord*>(n)->place() >= firstAdded;
       n = timers.previous(n))
    first = n;
  if (!first) return;
  LinkWalk walk(timers, first);
  while (ObjectLink* link = walk.next()) {
    auto* timer = static_cast<TimerRecord*>(link);
    if (!timer->handle.target()) {
      delete timer;
      --timerCount;
      continue;
    }
    if (timer->fireTime > now) continue;
    deliverTimer(*timer);
    if (walk.currentStays()) rescheduleTimer(timer);
  }
}

void GameWorld::deliverTimer(TimerRecord& timer) {
  deliverEvent(timer.handle, nullptr, timer.mask & kTimerEventBits, timer.timerId, timer.methodName());
}

void GameWorld::rescheduleTimer(TimerRecord* timer) {
  if (timer->mask & TimerRecord::kOneShot) {
    delete timer;
    --timerCount;
  } else {
    timer->fireTime += timer->period;
    timerOrder.reorder(timer);
  }
}

void GameWorld::flushDeletions() {
  while (flushPass()) {
  }
}

bool GameWorld::flushPass() {
  bool removed = false;
  flushPackQueue(removed);
  flushDynamicQueue(removed);
  deadNotifications.release();
  return removed;
}

void GameWorld::flushPackQueue(bool& removed) {
  while (auto* link = static_cast<ObjectLink*>(deleteQueue.first())) {
    res::ResRef held;
    held.setNode(link->handle.target());
    if (held.target() && held.target()->loaded() && held.target()->type() == res::INSTANCE_GAME)
      deliverEvent(held, nullptr, kDestroyEvent, 0);
    if (res::ResourceNode* node = held.target()) {
      if (res::typeBounded(node->type())) node->updateWorldTreeNode();
      node->unload(0);
    }
    // The event may have taken the link already.
    if (deleteQueue.first() == link) {
      delete link;
      --deleteCount;
    }
    removed = true;
  }
}

void GameWorld::flushDynamicQueue(bool& removed) {
  LinkWalk walk(deleteQueueDynamic);
  while (ObjectLink* next = walk.next()) {
    auto* link = static_cast<DeletionLink*>(next);
    res::ResRef held;
    held.setNode(link->handle.target());
    if (held.target() && !link->destroySent) {
      link->destroySent = true;
      if (held.target()->loaded() && held.target()->type() == res::INSTANCE_GAME)
        deliverEvent(held, nullptr, kDestroyEvent, 0);
    }
    if (!walk.currentStays()) continue;
    res::ResourceNode* node = held.target();
    if (node && !res::typeBounded(node->type()) && node->useCount() != 0) continue;
    held.release();
    delete link;
    --deleteDynamicCount;
    removed = true;
    if (node) {
      node->unload(0);
      delete node;
    }
  }
}
