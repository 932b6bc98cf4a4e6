/*
 * Records live game objects and plays them back along the simulation clock, with replay time
 * counted as the clock minus startTime. While recording, objects register themselves through their
 * game type; while playing, step() and seek() pass the replay time to showObject(), which creates
 * an object inside its span and destroys it after. The work special to a type goes through its
 * replay hooks, reached by way of typeRef. Code that may run the owner's script holds a Walk, so
 * that objects removed meanwhile are only marked and stay valid until the outermost Walk sweeps
 * them.
 */
#include "game/replay_manager.h"

#include <algorithm>
#include <cmath>

#include "game/game_nodes.h"
#include "game/game_ref.h"
#include "game/game_type.h"
#include "game/game_world.h"
#include "game/script_calls.h"
#include "physics/physics_world.h"
#include "platform/messages.h"
#include "script/java_machine.h"

namespace {

constexpr float kSeekTolerance = 0.001f;
// Nodes with one of these flags are not searched for children in recordBelow().
constexpr uint32_t kNoDescentFlags = res::RIF_OBJECT | res::RIF_WORLDTREELEAF | res::RIF_SOUNDINFRUSTUM;
constexpr const char* kObjectSignature = "(Ljava.util.resource.GameRef;)V";

float clockNow() { return PhysicsWorld::instance().simulationTime(); }

bool alive(const ReplayObject& replay) { return replay.object.target() != nullptr; }

}  // namespace

// The answer is null when the type is gone, does not lock or is no game type, so callers test it
// before calling a hook.
GameType* replayType(ReplayObject& replay) {
  res::ResourceNode* node = replay.typeRef.target();
  if (!node || node->lock(res::LOCK_DEFAULT) < 0) return nullptr;
  GameTypePart* type = gameTypePart(node);
  return type ? type->gameType : nullptr;
}

GameTypeInstance* replayInstance(const res::ResRef& object) {
  GameObjectPart* part = gameObjectPart(object.target());
  return part ? part->instance : nullptr;
}

// ReplayObject

ReplayObject::~ReplayObject() {
  frames.release();
  records.release();
  // Without this the machine would go on treating the kept script object as a root.
  releaseScriptObject();
}

// Takes the frame over and makes it current. Spans only grow here: with a length of 1 and a start
// of 10, a frame at 2 gives length 2 and a manager endTime of 12. The object's own endTime is in
// replay time, the manager's in clock time.
void ReplayObject::addFrame(ReplayFrame* frame) {
  frames.pushBack(frame);
  ++frameCount;
  currentFrame = frame;
  time = frame->time;
  endTime = std::max(endTime, frame->time);
  if (manager && frame->time > manager->length) {
    manager->length = frame->time;
    manager->endTime = manager->startTime + manager->length;
  }
}

void ReplayObject::appendRecord(ReplayRecord* record) {
  records.pushBack(record);
  currentRecord = record;
  ++recordCount;
}

void ReplayObject::rewind() {
  currentFrame = static_cast<ReplayFrame*>(frames.first());
  currentRecord = static_cast<ReplayRecord*>(records.first());
}

void ReplayObject::keepScriptObject(script::Ref object) {
  script::JavaMachine* machine = script::JavaMachine::current();
  // The object kept before goes first, even if the new one is then turned down.
  releaseScriptObject();
  script::Instance* record = machine && object ? machine->object(object) : nullptr;
  // A root that someone else holds (a game object's own script object) stays theirs.
  if (!record || (record->flags & script::kObjRooted) || machine->isDying(object)) return;
  // Only a root added here is remembered, so releaseScriptObject() never takes away one that
  // belongs to someone else.
  machine->addRoot(object);
  keptScript_ = object;
}

void ReplayObject::releaseScriptObject() {
  script::JavaMachine* machine = script::JavaMachine::current();
  if (machine && keptScript_) machine->removeRoot(keptScript_);
  keptScript_ = 0;
}

// ReplayManager

ReplayManager::ReplayManager(const res::ResRef& ownerObject) { owner.setNode(ownerObject.target()); }

ReplayManager::~ReplayManager() {
  // In this state clear() does not tell the owner, so no script runs against a manager that is
  // going away.
  state = kClosing;
  clear();
  owner.release();
  root.release();
  // Another manager may have become current since; that one must stay.
  if (current_ == this) current_ = nullptr;
}

// The script may call back into the manager, so a caller must hold a Walk or have raised walks_.
void ReplayManager::tellOwner(const char* method, const res::ResRef& object) {
  res::ResourceNode* node = owner.target();
  script::JavaMachine* machine = script::JavaMachine::current();
  if (!node || !machine || node->lock(res::LOCK_DEFAULT) < 0) return;
  GameObjectPart* part = gameObjectPart(node);
  if (!part) return;
  script::Ref argument = GameRef::getScriptObject(*machine, object);
  callGameScriptMethod(part, method, kObjectSignature, 0, kVMArgObject, argument, kVMArgEnd);
}

// The order matters: the owner hears of the object while the handle still leads to it, the type
// detaches and clears before the object is destroyed, and the handle is emptied last.
void ReplayManager::dropInstance(ReplayObject& replay, bool tell, Clearing clearing) {
  if (tell && alive(replay)) tellOwner("remObject", replay.object);
  GameType* kind = replayType(replay);
  GameTypeInstance* instance = replayInstance(replay.object);
  // An object being recorded belongs to the running game, so it is let go but not destroyed.
  bool destroy = alive(replay) && replay.mode != ReplayObject::kRecording;
  if (kind && alive(replay)) kind->replayDetach(instance);
  // kClearAlways reaches this even with an empty handle, so the instance can be null.
  if (kind && (clearing == kClearAlways || (clearing == kClearDestroyed && destroy))) kind->replayClear(instance);
  if (destroy) GameWorld::instance().destroyObject(replay.object);
  replay.object.release();
}

ReplayManager::Walk::Walk(ReplayManager& manager) : manager_(manager) { ++manager_.walks_; }

ReplayManager::Walk::~Walk() {
  // Walks nest, as when reset() calls stop(); only the last one to end may delete.
  if (--manager_.walks_ == 0) manager_.sweepRemoved();
}

void ReplayManager::sweepRemoved() {
  // The owner's script hears of each removal and may mark more: they go in this sweep.
  ++walks_;
  bool swept = false;
  // The search starts over after each deletion, since the script may have marked objects anywhere
  // in the list and the current one is gone.
  for (ReplayObject* replay = firstRemoved(); replay; replay = firstRemoved()) {
    dropInstance(*replay, true, kClearDestroyed);
    delete replay;
    swept = true;
  }
  --walks_;
  // Without a deletion the span must stay as it is, because this runs at the end of each outermost
  // walk, after play or stop has set it.
  if (swept) recomputeSpan();
}

ReplayObject* ReplayManager::firstRemoved() const {
  for (auto* n = objects.first(); n; n = objects.next(n))
    if (static_cast<ReplayObject*>(n)->removed) return static_cast<ReplayObject*>(n);
  return nullptr;
}

// An object marked during the walk is still linked, so it can serve as `after` and the walk goes
// on from it.
ReplayObject* ReplayManager::nextObject(const ReplayObject* after) const {
  auto* n = after ? objects.next(after) : objects.first();
  while (n && static_cast<ReplayObject*>(n)->removed) n = objects.next(n);
  return static_cast<ReplayObject*>(n);
}

void ReplayManager::rewindAll() {
  for (ReplayObject* replay = nextObject(nullptr); replay; replay = nextObject(replay)) replay->rewind();
}

ReplayObject* ReplayManager::findObject(int32_t id) const {
  for (ReplayObject* replay = nextObject(nullptr); replay; replay = nextObject(replay))
    if (replay->id == id) return replay;
  return nullptr;
}

// Counts only objects not marked removed; a negative index or one past the end gives null.
ReplayObject* ReplayManager::objectAt(int32_t index) const {
  ReplayObject* replay = index >= 0 ? nextObject(nullptr) : nullptr;
  for (; replay && index > 0; --index) replay = nextObject(replay);
  return replay;
}

ReplayObject* ReplayManager::findByInstance(const res::ResRef& object) const {
  res::ResourceNode* node = object.target();
  if (!node) return nullptr;
  for (ReplayObject* replay = nextObject(nullptr); replay; replay = nextObject(replay)) {
    res::ResourceNode* mine = replay->object.target();
    if (mine && mine->id() == node->id()) return replay;
  }
  return nullptr;
}

// The span starts empty at the current position: an object added 3 s into the recording runs from
// 3 to 3 until frames or a stop extend it.
int32_t ReplayManager::addObject(ReplayObject* replay) {
  replay->manager = this;
  objects.pushBack(replay);
  replay->id = nextId++;
  replay->time = replay->startTime = replay->endTime = position;
  replay->mode = ReplayObject::kRecording;
  return replay->id;
}

// Objects from earlier recordings stay; only the clock origin, the position and the root are set
// anew.
void ReplayManager::record(const res::ResRef& rootObject) {
  state = kRecording;
  startTime = clockNow();
  position = 0;
  root.setNode(rootObject.target());
  if (root.target()) recordBelow(root.target());
}

void ReplayManager::recordBelow(res::ResourceNode* node) {
  for (res::ResourceNode* child = node->firstChild(); child; child = child->nextSibling()) {
    if (!gameObjectPart(child)) continue;
    // The answer is non-zero when the object has registered itself, and its children are then left
    // to it. At 0 the search goes on below the node unless its flags forbid it.
    uint32_t answer = GameWorld::instance().getNodeInfo(child, kRegisterInfo, nullptr);
    if (answer == 0 && !(child->flags() & kNoDescentFlags)) recordBelow(child);
  }
}

void ReplayManager::play(const res::ResRef& rootObject) {
  state = kPlaying;
  startTime = clockNow();
  // step() shows objects only when time moves forward, so the position must lie before the first
  // time shown.
  position = ReplayObject::kBeforeStart;
  endTime = length + startTime;
  for (ReplayObject* replay = nextObject(nullptr); replay; replay = nextObject(replay)) {
    replay->mode = ReplayObject::kPlaying;
    replay->rewind();
    replay->time = ReplayObject::kBeforeStart;
  }
  root.setNode(rootObject.target());
}

// Keeps the start and position as they are; step() then moves the objects in playing mode just as
// in play().
void ReplayManager::ghost(const res::ResRef& rootObject) {
  root.setNode(rootObject.target());
  state = kGhost;
}

void ReplayManager::stop() {
  Walk walk(*this);
  if (mode() == kRecording) {
    // Length follows the clock, not the last frame: a start of 10 and a position of 2 give an end
    // of 12 and a length of 2.
    endTime = startTime + position;
    length = endTime - startTime;
    for (ReplayObject* replay = nextObject(nullptr); replay; replay = nextObject(replay)) {
      if (replay->mode != ReplayObject::kRecording || !alive(*replay)) continue;
      replay->endTime = position;
      replay->mode = ReplayObject::kStopped;
      if (GameType* kind = replayType(*replay)) kind->replayDetach(replayInstance(replay->object));
      // Emptied before the loop below, which would otherwise destroy the recorded object now that
      // its mode is no longer kRecording.
      replay->object.release();
    }
  }
  for (ReplayObject* replay = nextObject(nullptr); replay; replay = nextObject(replay))
    dropInstance(*replay, true, kClearNever);
  rewindAll();
  state = kIdle;
}

void ReplayManager::reset() {
  // Keeps the walk inside stop() from being the outermost, so marked objects are deleted only when
  // reset() is done.
  Walk walk(*this);
  stop();
  startTime = clockNow();
  endTime = length + startTime;
  position = ReplayObject::kBeforeStart;
  for (ReplayObject* replay = nextObject(nullptr); replay; replay = nextObject(replay)) {
    dropInstance(*replay, true, kClearNever);
    replay->flags &= ~ReplayObject::kKeepAfterEnd;
    replay->rewind();
    replay->time = ReplayObject::kBeforeStart;
  }
}

void ReplayManager::clear() {
  Walk walk(*this);
  for (ReplayObject* replay = nextObject(nullptr); replay; replay = nextObject(replay)) {
    dropInstance(*replay, state != kClosing, kClearAlways);
    // The objects are deleted when the outermost walk ends. By then their handles are empty, so
    // the sweep does not tell the owner again.
    replay->removed = true;
  }
  version = kVersion;
  startTime = endTime = position = length = 0;
  nextId = 1;
  state = kIdle;
}

void ReplayManager::step(float now) {
  int32_t m = mode();
  if (m != kRecording && m != kPlaying && m != kGhost) return;
  Walk walk(*this);
  float p = now - startTime;
  if ((m == kPlaying || m == kGhost) && p != position) {
    // Time shown is capped at the length, but position is not. With length 2, a step to 2.5 shows
    // time 2 once; position is then 2.5 and later steps show nothing.
    float limited = std::min(p, length);
    if (position < limited)
      for (ReplayObject* replay = nextObject(nullptr); replay; replay = nextObject(replay))
        if (replay->mode == ReplayObject::kPlaying) showObject(*replay, limited, false);
  }
  position = p;
}

void ReplayManager::seek(float x) {
  // Written as a negated comparison so that NaN returns here too.
  if (!(std::fabs(position - x) >= kSeekTolerance)) return;
  Walk walk(*this);
  // This bit lies above the byte that mode() reads, so the mode is unchanged during the seek.
  state |= kSeeking;
  // Moves the origin so that the next step continues from x: at clock 12, x = 0.25 gives 11.75.
  startTime = clockNow() - x;
  endTime = length + startTime;
  position = x;
  for (ReplayObject* replay = nextObject(nullptr); replay; replay = nextObject(replay)) {
    if (replay->mode != ReplayObject::kPlaying) continue;
    // Going forward continues from the current frame; only going back, or having none, starts from
    // the first.
    if (!replay->currentFrame || replay->currentFrame->time > x) replay->rewind();
    // Forced, so replayCreate runs for objects that already exist as well.
    showObject(*replay, x, true);
  }
  state &= ~kSeeking;
}

void ReplayManager::showObject(ReplayObject& replay, float t, bool force) {
  Walk walk(*this);
  // Taken before anything is created, so that an object made by the script type below still gets
  // replayCreate and its "addObject".
  bool existed = alive(replay);
  if (t < replay.startTime || t >= replay.endTime) {
    // At exactly endTime an object is neither created nor destroyed: with a span of 0 to 2, time 2
    // leaves it standing and 2.1 removes it.
    bool outside = t < replay.startTime || t > replay.endTime;
    if (existed && outside && !(replay.flags & ReplayObject::kKeepAfterEnd)) {
      tellOwner("remObject", replay.object);
      GameWorld::instance().destroyObject(replay.object);
      replay.object.release();
    }
    return;
  }
  // With no type known, the script type makes the object and the type is read from the result. The
  // made script object is kept as a root so that it is not collected while in use.
  if (!replay.typeRef.target() && replay.scriptType) {
    script::Ref made = script::Ref(callScriptMethod(replay.scriptType, "replay_create",
                                                    "()Ljava.util.resource.GameRef;", kVMWait, kVMArgEnd));
    script::JavaMachine* machine = script::JavaMachine::current();
    auto* handle = made && machine ? static_cast<res::ResRef*>(machine->getNative(made, script::kNativeResRef))
                                   : nullptr;
    if (handle) {
      replay.keepScriptObject(made);
      replay.object.setNode(handle->target());
      GameObjectPart* part = gameObjectPart(handle->target());
      replay.typeRef.setNode(part ? part->typeRef.target() : nullptr);
    }
  }
  res::ResourceNode* typeNode = replay.typeRef.target();
  if (!typeNode || typeNode->lock(res::LOCK_DEFAULT) < 0) {
    RLWarning("Replay: cannot create object");
    // Stopped, so that later steps skip it instead of warning each time.
    replay.mode = ReplayObject::kStopped;
    return;
  }
  GameType* kind = replayType(replay);
  if (kind && (force || !existed)) kind->replayCreate(&replay);
  if (!existed && alive(replay)) tellOwner("addObject", replay.object);
}

// Swaps the live object behind a replay object: the old one is detached and let go, not destroyed.
// An object without a game part leaves the handle empty, yet the id is still the answer.
int32_t ReplayManager::setInst(int32_t id, const res::ResRef& object) {
  ReplayObject* replay = findObject(id);
  if (!replay) return 0;
  Walk walk(*this);
  if (alive(*replay)) {
    if (GameType* kind = replayType(*replay)) kind->replayDetach(replayInstance(replay->object));
    tellOwner("remObject", replay->object);
    replay->object.release();
  }
  GameObjectPart* part = gameObjectPart(object.target());
  if (part) {
    replay->object.setNode(object.target());
    GameType* kind = lockedGameType(*part, res::LOCK_DEFAULT);
    if (kind) kind->replayAttach(part->instance, replay);
    if (replay->mode == ReplayObject::kPlaying) tellOwner("addObject", replay->object);
  }
  return id;
}

int32_t ReplayManager::stopObject(const res::ResRef& object) {
  res::ResourceNode* node = object.target();
  if (!node) return 0;
  Walk walk(*this);
  for (ReplayObject* replay = nextObject(nullptr); replay; replay = nextObject(replay)) {
    if (replay->mode != ReplayObject::kRecording || replay->object.target() != node) continue;
    if (GameType* kind = replayType(*replay)) kind->replayDetach(replayInstance(replay->object));
    tellOwner("remObject", replay->object);
    // Ends the object's span here while the recording goes on for the others. The manager's span
    // below can only grow: start 10, position 3 and end 10 give end 13 and length 3.
    replay->endTime = position;
    replay->mode = ReplayObject::kStopped;
    replay->object.release();
    if (startTime + position > endTime) {
      endTime = startTime + position;
      length = endTime - startTime;
    }
    return replay->id;
  }
  return 0;
}

int32_t ReplayManager::playObject(int32_t id) {
  ReplayObject* replay = findObject(id);
  if (!replay) return 0;
  replay->mode = ReplayObject::kPlaying;
  // Moves the whole replay to this object's start, so other playing objects jump along with it.
  seek(replay->startTime);
  return 1;
}

int32_t ReplayManager::removeObject(int32_t id) {
  ReplayObject* replay = findObject(id);
  if (!replay) return 0;
  // No loop here: the walk's end deletes the object at once, or leaves it to an outer walk if one
  // is running.
  Walk walk(*this);
  replay->removed = true;
  return 1;
}

void ReplayManager::recomputeSpan() {
  if (objects.empty()) {
    startTime = endTime = length = 0;
    return;
  }
  // An inside-out span, so that the first object sets both ends. Objects of 0 to 1 and 0 to 2 give
  // length 2.
  startTime = 999999.9f;
  endTime = -999999.9f;
  for (ReplayObject* replay = nextObject(nullptr); replay; replay = nextObject(replay)) {
    startTime = std::min(startTime, replay->startTime);
    endTime = std::max(endTime, replay->endTime);
  }
  length = endTime - startTime;
}
