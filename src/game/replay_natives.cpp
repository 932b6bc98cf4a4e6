// The natives of java.game.Replay: without a manager each does nothing and answers 0
// (native_mode and objectMode -1).
#include "game/game_packages.h"
#include "game/replay_manager.h"
#include "game/game_world.h"
#include "platform/messages.h"
#include "script/accessors.h"
#include "script/natives/bindings.h"
#include "script/natives/resource_data_file.h"

namespace replay_natives {
namespace {

using script::CallInfo;
using script::NativeRow;
using script::Ref;

constexpr const char* kReplay = "java.game.Replay";
const res::ResRef kNoObject;

// Looked up anew on each use rather than kept, since create_native replaces the current manager.
ReplayManager* manager() { return ReplayManager::current(); }

// The handle behind a GameRef argument; an empty one for null.
const res::ResRef& objectOf(CallInfo* call, Ref object) {
  // A null here means the argument has no handle behind it; callers then pass on the empty handle
  // and need no check of their own.
  auto* handle = script::nativeOf<res::ResRef>(call, object, script::kNativeResRef);
  return handle ? *handle : kNoObject;
}

// The natives' argument shapes: none, an int, a float, an object, an int and an object.
uint32_t noArgs(CallInfo* call) {
  // The leading null skips the receiver, as in the other helpers; only create_native asks for it.
  call->getArgs(nullptr);
  return 0;
}
// Also serves float arguments: the raw 32 bits come back unchanged and the caller turns them into
// a float with vmBitsFloat.
uint32_t intArg(CallInfo* call) {
  uint32_t value = 0;
  call->getArgs(nullptr, &value);
  return value;
}
Ref objectArg(CallInfo* call) {
  Ref object = 0;
  call->getArgs(nullptr, &object);
  return object;
}

// A manager that walks its objects is in use below the script that asks.
bool refusedWhileBusy(const char* native) {
  // Deleting the manager here would pull it from under its own walk, which goes on once the script
  // returns. With no manager there is nothing to protect, so the call may proceed.
  if (!manager() || !manager()->busy()) return false;
  RLWarning("Replay: %s refused while the replay calls a script", native);
  return true;
}

uint32_t createNative(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  if (refusedWhileBusy("create_native")) return 0;
  // The old manager goes before the new one is built; deleting null is harmless, so the first call
  // takes the same path. The new manager gets the handle of the Replay object itself.
  delete ReplayManager::current();
  ReplayManager::setCurrent(new ReplayManager(objectOf(call, self)));
  return 0;
}

uint32_t deleteNative(CallInfo* call) {
  noArgs(call);
  if (refusedWhileBusy("delete_native")) return 0;
  delete manager();
  return 0;
}

// Instantiated once for each way of starting: record, play and ghost. A null argument still
// starts, with an empty handle.
template <void (ReplayManager::*Start)(const res::ResRef&)>
uint32_t startWith(CallInfo* call) {
  Ref object = objectArg(call);
  if (ReplayManager* m = manager()) (m->*Start)(objectOf(call, object));
  return 0;
}

template <void (ReplayManager::*Action)()>
uint32_t act(CallInfo* call) {
  noArgs(call);
  if (ReplayManager* m = manager()) (m->*Action)();
  return 0;
}

// Shared by save and load. Without a file behind the argument the operation is not run and the
// answer is 0, just as without a manager.
template <int32_t (ReplayManager::*Operation)(ResourceDataFile&)>
uint32_t withFile(CallInfo* call) {
  Ref object = objectArg(call);
  auto* file = script::nativeOf<ResourceDataFile>(call, object, script::kNativeResourceDataFile);
  ReplayManager* m = manager();
  if (!m || !file) return 0;
  // Keeps the script's file object reachable through the manager while the operation runs, next to
  // the native file it works on.
  m->scriptFile = object;
  const uint32_t result = uint32_t((m->*Operation)(*file));
  // The current manager is compared with m before m is touched, because m may be gone if it is no
  // longer the current one. The result was taken earlier, so it is returned either way.
  if (manager() == m) m->scriptFile = 0;
  return result;
}

uint32_t nativeMode(CallInfo* call) {
  noArgs(call);
  return manager() ? uint32_t(manager()->mode()) : uint32_t(-1);
}

uint32_t replayLength(CallInfo* call) {
  noArgs(call);
  return script::vmFloatBits(manager() ? manager()->length : 0.0f);
}

// Position as a fraction of the length: 5 seconds into a replay of 20 gives 0.25. A length of 0,
// as in an empty replay, answers 0 instead of dividing.
uint32_t replayPos(CallInfo* call) {
  noArgs(call);
  ReplayManager* m = manager();
  return script::vmFloatBits(m && m->length != 0 ? m->position / m->length : 0.0f);
}

// Moves by an offset in replay seconds: at position 5, -2 asks for 3. Nothing is clamped here;
// seek gets the plain sum.
uint32_t seekRel(CallInfo* call) {
  float x = script::vmBitsFloat(intArg(call));
  if (ReplayManager* m = manager()) m->seek(m->position + x);
  return 0;
}

// Takes a fraction of the length, the inverse of pos: 0.25 of a 20 second replay seeks to 5.
uint32_t seekAbs(CallInfo* call) {
  float x = script::vmBitsFloat(intArg(call));
  if (ReplayManager* m = manager()) m->seek(m->length * x);
  return 0;
}

// Turns a place in the manager's list into the id that the other natives take; 0 stands for no
// such object.
uint32_t idAt(CallInfo* call) {
  int32_t index = int32_t(intArg(call));
  ReplayObject* replay = manager() ? manager()->objectAt(index) : nullptr;
  return replay ? uint32_t(replay->id) : 0;
}

uint32_t idOf(CallInfo* call) {
  Ref object = objectArg(call);
  ReplayObject* replay = manager() ? manager()->findByInstance(objectOf(call, object)) : nullptr;
  return replay ? uint32_t(replay->id) : 0;
}

// Goes from the replay id to the live object's resource node. An unknown id and an object whose
// handle has no target both answer 0.
uint32_t instId(CallInfo* call) {
  int32_t id = int32_t(intArg(call));
  ReplayObject* replay = manager() ? manager()->findObject(id) : nullptr;
  res::ResourceNode* node = replay ? replay->object.target() : nullptr;
  return node ? node->id() : 0;
}

uint32_t setInst(CallInfo* call) {
  uint32_t id = 0;
  Ref object = 0;
  call->getArgs(nullptr, &id, &object);
  return manager() ? uint32_t(manager()->setInst(int32_t(id), objectOf(call, object))) : 0;
}

// Doesn't call the manager directly: the request goes to the game world as a kRegisterInfo query
// on the object, and its answer is returned. The manager is only checked for existence.
uint32_t recordObject(CallInfo* call) {
  Ref object = objectArg(call);
  if (!manager()) return 0;
  return GameWorld::instance().getInfo(objectOf(call, object), ReplayManager::kRegisterInfo, nullptr);
}

uint32_t stopObject(CallInfo* call) {
  Ref object = objectArg(call);
  return manager() ? uint32_t(manager()->stopObject(objectOf(call, object))) : 0;
}

template <int32_t (ReplayManager::*Operation)(int32_t)>
uint32_t byId(CallInfo* call) {
  int32_t id = int32_t(intArg(call));
  return manager() ? uint32_t((manager()->*Operation)(id)) : 0;
}

// Replaces the whole flag word instead of adding to it, so passing 0 also drops kKeepAfterEnd.
// Answers 1 if the id was found, else 0.
uint32_t flagObject(CallInfo* call) {
  uint32_t id = 0, flags = 0;
  call->getArgs(nullptr, &id, &flags);
  ReplayObject* replay = manager() ? manager()->findObject(int32_t(id)) : nullptr;
  if (!replay) return 0;
  replay->flags = int32_t(flags);
  return 1;
}

uint32_t objectMode(CallInfo* call) {
  int32_t id = int32_t(intArg(call));
  ReplayObject* replay = manager() ? manager()->findObject(id) : nullptr;
  // An unknown id can't answer 0, because that is kStopped, a real mode.
  return replay ? uint32_t(replay->mode) : uint32_t(-1);
}

constexpr const char* kGameRefArg = "(Ljava.util.resource.GameRef;)V";
constexpr const char* kGameRefId = "(Ljava.util.resource.GameRef;)I";

// Rows bind by name and signature together, which keeps the two rplID overloads apart: one takes
// an index, the other an object. A signature must match what its function reads through getArgs.
constexpr NativeRow kReplayNatives[] = {
    {kReplay, "create_native", "()V", createNative},
    {kReplay, "delete_native", "()V", deleteNative},
    {kReplay, "record", kGameRefArg, startWith<&ReplayManager::record>},
    {kReplay, "play", kGameRefArg, startWith<&ReplayManager::play>},
    {kReplay, "ghost", kGameRefArg, startWith<&ReplayManager::ghost>},
    {kReplay, "clear", "()V", act<&ReplayManager::clear>},
    {kReplay, "reset", "()V", act<&ReplayManager::reset>},
    {kReplay, "stop", "()V", act<&ReplayManager::stop>},
    {kReplay, "save", "(Ljava.io.File;)I", withFile<&ReplayManager::save>},
    {kReplay, "load", "(Ljava.io.File;)I", withFile<&ReplayManager::load>},
    {kReplay, "native_mode", "()I", nativeMode},
    {kReplay, "length", "()F", replayLength},
    {kReplay, "pos", "()F", replayPos},
    {kReplay, "seekRel", "(F)V", seekRel},
    {kReplay, "seekAbs", "(F)V", seekAbs},
    {kReplay, "rplID", "(I)I", idAt},
    {kReplay, "rplID", kGameRefId, idOf},
    {kReplay, "instID", "(I)I", instId},
    {kReplay, "setInst", "(ILjava.util.resource.GameRef;)I", setInst},
    {kReplay, "recordObject", kGameRefId, recordObject},
    {kReplay, "stopObject", kGameRefId, stopObject},
    {kReplay, "playObject", "(I)I", byId<&ReplayManager::playObject>},
    {kReplay, "removeObject", "(I)I", byId<&ReplayManager::removeObject>},
    {kReplay, "flagObject", "(II)I", flagObject},
    {kReplay, "objectMode", "(I)I", objectMode},
};

}  // namespace
}  // namespace replay_natives

void vm_register_replay(script::JavaMachine& machine) { script::registerRows(machine, replay_natives::kReplayNatives); }
