/*
 * Gives each kind of game object its default behaviour: it makes and counts the per-object records
 * and passes control, drive, animate, events and info queries on to the object's script. The
 * forwarding operations go from the record through its node handle to the game object part, and
 * give up when the node does not lock. instanceCount ties createInstance and destroyInstance to
 * the warnings in unloadType and the destructor. The other operations do nothing or answer 0 or
 * null, so a kind overrides just what it needs.
 */
#include "game/game_type.h"

#include "game/game_nodes.h"
#include "game/game_world.h"
#include "game/script_calls.h"
#include "platform/messages.h"

namespace {

// The object of an instance's handle, locked as the base operations lock it; null when
// the node does not lock or is no game object.
GameObjectPart* lockedObject(GameTypeInstance* instance) {
  res::ResourceNode* node = instance ? instance->object.target() : nullptr;
  if (!node || node->lock(res::LOCK_DEFAULT) < 0) return nullptr;
  return gameObjectPart(node);
}

}  // namespace

// Records still counted give two warnings, one from here and one from unloadType. A kind's own
// part is already destroyed at this point, so its unloadType override cannot run. The owner is
// released last because the warnings read its id.
GameType::~GameType() {
  if (instanceCount != 0) {
    warnInstancesLeft("destructor");
    GameType::unloadType();
  }
  owner.release();
}

res::ResourceId GameType::ownerId() const { return owner.target() ? owner.target()->id() : 0; }

void GameType::warnInstancesLeft(const char* operation) const {
  RLWarning("Gametype %s (ID %08X): still has %d instances", operation, ownerId(), instanceCount);
}

void GameType::loadType() {}

void GameType::unloadType() {
  if (instanceCount != 0) warnInstancesLeft("destroy");
}

GameTypeInstance* GameType::createInstance(const res::ResRef& object, const char*) {
  auto* instance = new GameTypeInstance;
  instance->object.setNode(object.target());
  ++instanceCount;
  return instance;
}

// A null record counts as gone and leaves instanceCount alone. The record's virtual destructor
// lets this delete free a kind's extended record too.
int32_t GameType::destroyInstance(GameTypeInstance* instance, uint32_t) {
  if (!instance) return 1;
  instance->object.release();
  --instanceCount;
  delete instance;
  return 1;
}

void GameType::detailValue(GameTypeInstance*, float) {}

int32_t GameType::selectDetail(GameTypeInstance*, float*, float*, float) { return 0; }

void GameType::setState(const res::ResRef&, const TypedArgs*) {}

void GameType::setParent(GameTypeInstance*, const res::ResRef&, const res::ResRef&) {}

const res::ResRef* GameType::collide(GameTypeInstance*) { return nullptr; }

void GameType::control(GameTypeInstance* instance, float dt) {
  // The step goes as a double to match its kVMArgDouble tag, although the script method takes a
  // float.
  if (GameObjectPart* object = lockedObject(instance))
    callGameScriptMethod(object, "control", "(F)V", 0, kVMArgDouble, double(dt), kVMArgEnd);
}

void GameType::drive(GameTypeInstance* instance, float) {
  if (GameObjectPart* object = lockedObject(instance)) callGameScriptMethod(object, "drive", "()V", 0, kVMArgEnd);
}

void GameType::animate(GameTypeInstance* instance, float) {
  if (GameObjectPart* object = lockedObject(instance)) callGameScriptMethod(object, "animate", "()V", 0, kVMArgEnd);
}

// Answers 1 for an object that locks even when it has no script object and nothing was delivered;
// 0 means that no game object was reached.
int32_t GameType::handleEvent(GameTypeInstance* instance, const res::ResRef* sender, uint32_t kind,
                              intptr_t argument) {
  GameObjectPart* object = lockedObject(instance);
  if (!object) return 0;
  if (object->scriptObject)
    GameWorld::instance().formatEvent(instance->object, sender, kind, argument, object, nullptr);
  return 1;
}

// Passes kVMWait, unlike the calls above, because the script method's int is the answer. The out
// pointer is not written.
uint32_t GameType::getInfo(GameTypeInstance* instance, int32_t kind, void*) {
  GameObjectPart* object = lockedObject(instance);
  if (!object || !object->scriptObject) return 0;
  return callGameScriptMethod(object, "getInfo", "(I)I", kVMWait, kVMArgInt, kind, kVMArgEnd);
}

void GameType::instanceCreated(GameTypeInstance*) {}
int32_t GameType::replaySave(ResourceDataFile*, ReplayObject*) { return 0; }
int32_t GameType::replayLoad(ResourceDataFile*, ReplayObject*, int32_t) { return 0; }
int32_t GameType::replayCreate(ReplayObject*) { return 0; }
int32_t GameType::replayRegister(GameTypeInstance*) { return 0; }
int32_t GameType::replayAttach(GameTypeInstance*, ReplayObject*) { return 0; }
int32_t GameType::replayDetach(GameTypeInstance*) { return 0; }
int32_t GameType::replayClear(GameTypeInstance*) { return 0; }
void GameType::netMakeCreateInfo(const res::ResRef&, GameObjectPart*) {}
int32_t GameType::netUseCreateInfo(Net_QEData*, Net_Node*) { return 0; }
void GameType::AddNet(const res::ResRef&, GameObjectPart*, Net_Node*) {}
void GameType::DelNet(const res::ResRef&, GameObjectPart*) {}
void GameType::netPack(const res::ResRef&, GameObjectPart*) {}
void GameType::netDestroy(const res::ResRef&, GameObjectPart*) {}
