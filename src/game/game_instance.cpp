/*
 * Takes a game object node through its life: loading its data, creating its native instance and
 * script object, updating its detail, and unloading it. load waits for the parent and the type
 * node, then construct builds both halves and enterWorld announces the object. unload goes the
 * other way and may be refused by a child or by the type, in which case the node keeps its
 * instance. The script object is held by a root in the machine, which releaseScriptObject must
 * remove again.
 */
#include <algorithm>
#include <memory>
#include <vector>

#include "game/game_nodes.h"
#include "game/game_object_data.h"
#include "game/game_type.h"
#include "game/game_world.h"
#include "platform/messages.h"
#include "resources/object_link.h"
#include "resources/resource_engine.h"
#include "resources/resource_pack.h"
#include "script/java_class.h"
#include "script/java_machine.h"
#include "script/script_thread.h"

namespace {

constexpr int32_t kConstructorPriority = 10;
// Teardown must not set off a pending update of the type.
constexpr uint32_t kUnloadLock = res::LOCK_DEFAULT | res::LOCK_NO_UPDATE;

// May be null, so callers in teardown and update test it.
res::ResourceEngine* engine() { return res::ResourceEngine::current(); }

}  // namespace

// Each game object begins on a cache line, so that what a pass reads of its head lies
// in one line.
void* GameInstanceNode::operator new(size_t size) { return res::NodePool::alloc(size, 64); }

// Bit 0 forces the unload, so an updateable node or one with a collision shape is not kept back.
GameInstanceNode::~GameInstanceNode() { unload(1); }

// The flag lets load and unload paths call this pair repeatedly while the engine counts each
// object at most once.
void GameObjectPart::countLoaded(res::ResourceEngine& engine) {
  if (counted_) return;
  counted_ = true;
  ++engine.loadedGameInstances;
}

void GameObjectPart::uncountLoaded(res::ResourceEngine& engine) {
  if (!counted_) return;
  counted_ = false;
  // Stops at zero instead of wrapping.
  if (engine.loadedGameInstances > 0) --engine.loadedGameInstances;
}

// Makes the object and runs its constructor at once. The object is returned even if the
// constructor could not be entered or is still waiting, so a nonzero result does not mean that it
// has finished.
script::Ref constructScriptObject(script::Class& cls, res::ResourceNode* node) {
  script::JavaMachine& machine = cls.machine();
  script::Ref object = cls.newInstance();
  if (!object) return 0;
  script::Thread* thread = machine.takeCallThread(kConstructorPriority, 0, "THRD-CREATE");
  // Pushed twice, as Java's new and dup do: the constructor call takes one reference and the other
  // stays on the stack.
  thread->push(object);
  thread->push(object);
  auto* handle = new res::ResRef;
  handle->setNode(node);
  // Set before the constructor runs, so that the constructor can already reach its node.
  machine.setNative(object, script::kNativeResRef, handle);
  // Held by the engine alone: a root until the object unloads.
  machine.addRoot(object);
  const bool entered = thread->callmethod(&cls, "<init>", "()", script::kCallSpecial) == 0;
  if (entered) thread->run(0);
  // A constructor still waiting keeps its thread, which the scheduler runs on.
  if (!entered || (thread->flags & script::kThreadFinished)) machine.returnCallThread(thread);
  return object;
}

// Adopts an object made elsewhere. constructedHandle stays unset, so on release the root goes but
// the object's own handle is left alone.
void GameInstanceNode::keepScriptObject(script::Ref object) {
  script::JavaMachine* machine = script::JavaMachine::current();
  if (!object || !machine) return;
  // A new root would come too late for an object already being collected.
  if (machine->isDying(object)) {
    RLWarning("Node %08X: its script object is being collected and is not kept", id());
    return;
  }
  machine->addRoot(object);
  part_.scriptObject = object;
}

// The native instance comes first, so it exists when the script constructor runs;
// part_.scriptObject is set only after that constructor has returned or begun to wait.
void GameInstanceNode::construct(GameTypePart& type, const char* creationData) {
  detailScale = type.lodAmp;
  detailBias = type.lodBias;
  res::ResRef handle;
  handle.setNode(this);
  if (type.gameType) part_.instance = type.gameType->createInstance(handle, creationData);
  if (!type.scriptClass) return;
  part_.scriptObject = constructScriptObject(*type.scriptClass, this);
  // Remembered so that releaseScriptObject can tell this handle from one the script put in its
  // place.
  if (part_.scriptObject)
    part_.constructedHandle = static_cast<res::ResRef*>(
        type.scriptClass->machine().getNative(part_.scriptObject, script::kNativeResRef));
}

void GameInstanceNode::enterWorld(GameTypePart& type) {
  res::ResRef handle;
  handle.setNode(this);
  // The object joins the world before its type hears of it, so instanceCreated can already find it
  // there.
  GameWorld::instance().addObject(handle);
  if (type.gameType) type.gameType->instanceCreated(part_.instance);
}

void GameInstanceNode::load(const uint8_t* data, uint32_t length, int) {
  res::ResourceNode* up = parent();
  // The world instance is copied from the parent below, so the parent has to be loaded first.
  if (up && !up->loaded()) up->lock(res::LOCK_NO_UPDATE, res::LOCK_WAIT);
  // The data is read once; a later call on a loaded node only goes on to the instance.
  if (!loaded()) {
    if (GameObjectPart* map = gameObjectPart(up)) part_.worldInstance.setNode(map->worldInstance.target());
    readGameObjectData(part_, *this, data, length);
    setLoaded(1);
  }
  if (part_.polygons.groupCount)
    setFlags(res::RIF_WORLDTREELEAF | res::RIF_LIGHTINFRUSTUM);
  else if (part_.polygons.data.empty() && !part_.collision.shape && !part_.typeRef)
    setFlags(res::RIF_SOUNDREADY);
  if (!loaded() || part_.instance) return;
  // An object without a type is complete as plain data.
  if (!part_.typeRef) {
    detail = 1.0f;
    return;
  }
  res::ResourceNode* typeNode = part_.typeRef.target();
  GameTypePart* type = typeNode->lock(res::LOCK_DEFAULT, res::LOCK_WAIT) < 0 ? nullptr : gameTypePart(typeNode);
  // The node stays loaded without an instance, so another load tries the type again.
  if (!type) return;
  setLoaded(1);
  construct(*type, part_.params ? part_.params->c_str() : nullptr);
  // Creation data serves one construction only; unloading and loading reads it anew.
  part_.params.reset();
  if (!part_.instance && !part_.scriptObject)
    RLFatal("load: Undefined GameType Constructor! %08X (%s)", typeNode->id(), typeNode->name());
  enterWorld(*type);
  detail = 1.0f;
}

// Returns 0 when done and 1 when refused. Bit 0 of arg forces it past the first check, but
// children and the type can still refuse.
int GameInstanceNode::unload(uint32_t arg) {
  res::ResourceNode::unload(arg);
  const bool force = arg & 1;
  if (!force && ((flags() & res::RIF_UPDATEABLE) || part_.collision.shape)) {
    if (engine()) engine()->touchNode(this);
    return 1;
  }
  // Children go first, while this node is still whole.
  if (!unloadChildObjects(arg)) return 1;
  if (part_.subtree) {
    if (res::ResourcePack* pack = engine() ? engine()->packOf(id()) : nullptr) pack->releaseSubtree(part_.subtree);
  }
  if (!loaded()) return 0;
  // Must precede the release of typeRef, through which the type that destroys the instance is
  // found.
  if (!releaseInstance(arg)) return 1;
  part_.typeRef.release();
  part_.links.release();
  part_.worldInstance.release();
  deleteChildren(arg);
  // Never subtracts more than is counted: with 100 on record and a block of 160 the figure becomes
  // 0 rather than wrapping.
  gameObjectFigures().polygonMemory -= std::min<uint64_t>(gameObjectFigures().polygonMemory, part_.polygons.data.size());
  part_.polygons = PolygonBlock{};
  releaseCollisionMesh(part_.collision);
  part_.params.reset();
  setLoaded(0);
  if (engine()) part_.uncountLoaded(*engine());
  if (flags() & res::RIF_UPDATEABLE) clearFlags(res::RIF_UPDATEABLE);
  return 0;
}

// Asks every game object child, even after one has refused, so some may be unloaded when the
// answer is false. Bit 1 marks the call as coming from a parent: arg 0 becomes 2, and 1 becomes 3.
bool GameInstanceNode::unloadChildObjects(uint32_t arg) {
  bool refused = false;
  for (res::ResourceNode* child = firstChild(); child; child = child->nextSibling()) {
    if (child->type() != res::INSTANCE_GAME || child->unload(arg | 2) == 0) continue;
    refused = true;
    if (engine()) engine()->touchNode(this);
  }
  return !refused;
}

bool GameInstanceNode::releaseInstance(uint32_t arg) {
  res::ResourceNode* typeNode = part_.typeRef.target();
  const bool locked = typeNode && typeNode->lock(kUnloadLock, res::LOCK_WAIT) >= 0;
  GameTypePart* type = locked ? gameTypePart(typeNode) : nullptr;
  if (!type) {
    // The type went first (as when the whole tree goes): no kind is left to take the
    // record back.
    delete part_.instance;
    part_.instance = nullptr;
    releaseScriptObject();
    return true;
  }
  // A script object goes without its type's help; an instance needs its kind.
  if (!type->gameType && !type->scriptClass && part_.instance)
    RLFatal("unload: Undefined GameType Destructor! %08X (%s)", typeNode->id(), typeNode->name());
  if (part_.instance && type->gameType) {
    // An answer of 0 means the type wants to keep the instance; nothing of it or the script object
    // is released then.
    if (type->gameType->destroyInstance(part_.instance, arg) == 0) return false;
    part_.instance = nullptr;
  }
  releaseScriptObject();
  return true;
}

void GameInstanceNode::releaseScriptObject() {
  if (!part_.scriptObject) return;
  if (script::JavaMachine* machine = script::JavaMachine::current()) {
    // Unless the script already deleted it, the handle made at construction goes with the object.
    if (part_.constructedHandle &&
        machine->getNative(part_.scriptObject, script::kNativeResRef) == part_.constructedHandle) {
      // Cleared before the delete, so the script object, which may live on until collection, holds
      // no dangling handle.
      machine->setNative(part_.scriptObject, script::kNativeResRef, nullptr);
      delete part_.constructedHandle;
    }
    machine->removeRoot(part_.scriptObject);
  }
  part_.constructedHandle = nullptr;
  part_.scriptObject = 0;
}

// The children of this node's own pack go, and the dynamic ones unless updateable and
// not asked to go too; other packs' children stay.
void GameInstanceNode::deleteChildren(uint32_t arg) {
  const uint32_t ownSlot = res::idSlot(id());
  for (res::ResourceNode* child = firstChild(); child;) {
    // Read now, as the child may be deleted below.
    res::ResourceNode* next = child->nextSibling();
    const bool dynamic = res::isDynamicId(child->id());
    const bool own = !dynamic && res::idSlot(child->id()) == ownSlot;
    // Only an arg of exactly 0 spares them, so the 2 passed down by a parent counts as asking.
    const bool keptUpdateable = (child->flags() & res::RIF_UPDATEABLE) && arg == 0;
    if (own || (dynamic && !keptUpdateable)) delete child;
    child = next;
  }
}

// Does its work at most once a frame; a second call in the same frame returns 0.
int GameInstanceNode::update(std::vector<res::ResourceNode*>*) {
  const uint32_t now = engine() ? engine()->frame() : 0;
  if (lastUse == now) return 0;
  lastUse = now;
  res::ResourceNode* typeNode = part_.typeRef.target();
  if (!typeNode) return 1;
  typeNode->lock(0, res::LOCK_WAIT);
  GameTypePart* type = gameTypePart(typeNode);
  if (!type) return 1;
  if (!type->gameType && !type->scriptClass) RLFatal("unload: Undefined GameType Update method!");
  if (type->gameType && part_.instance) {
    // The type hears the requested detail on each update, but selectDetail only when it leaves the
    // current band. In a band of 0.2 to 0.6 a request of 0.5 gives the value alone; 0.7 also makes
    // the type choose again and set new limits.
    type->gameType->detailValue(part_.instance, reqDetail);
    if (reqDetail < part_.minDetail || reqDetail > part_.maxDetail)
      type->gameType->selectDetail(part_.instance, &part_.minDetail, &part_.maxDetail, reqDetail);
  }
  return 1;
}

// Tells whether the node should be queued. An instant update is run right here, so the answer is
// 0.
int GameInstanceNode::wantsUpdate(uint32_t arg) {
  if ((flags() & res::RIF_INSTANTUPDATE) || arg) {
    update(nullptr);
    return 0;
  }
  if (flags() & res::RIF_IN_UPDATE_QUEUE) return 0;
  const bool inBand = detail >= part_.minDetail && detail <= part_.maxDetail;
  if (inBand && !(part_.partFlags & GameObjectPart::kAlwaysUpdate)) return 0;
  return 1;
}

// Not clamped: the type's scale and bias may ask for more than 1.
void GameInstanceNode::requestDetail(float level) {
  // A level of 0.5 with scale 2 and bias 0.25 asks for 1.25.
  const float value = level * detailScale + detailBias;
  const uint32_t now = engine() ? engine()->frame() : 0;
  // The first request of a frame replaces the old value; later ones in that frame can only raise
  // it. The signed difference keeps working when the frame counter wraps: from 0xFFFFFFFF to 2 is
  // 3 frames.
  if (int32_t(now - lastRequest) > 0 || value > reqDetail) reqDetail = value;
  lastRequest = now;
}
