// The natives of java.util.resource.GameRef: creation, commands, the pose, flags,
// callbacks, notifications and timers of game objects.
#include <iterator>
#include <memory>
#include <unordered_map>

#include "game/game_helpers.h"
#include "game/game_nodes.h"
#include "game/game_packages.h"
#include "game/game_ref.h"
#include "game/game_ref_rows.h"
#include "game/game_type.h"
#include "game/game_world.h"
#include "game/info_kinds.h"
#include "game/native_handles.h"
#include "game/object_creation.h"
#include "game/object_links.h"
#include "physics/physics_world.h"
#include "platform/format.h"
#include "platform/typed_args.h"
#include "resources/resource_types.h"
#include "script/accessors.h"
#include "script/java_class.h"
#include "script/natives/bindings.h"

namespace game_ref_natives {
namespace {

using res::ResourceNode;
using res::ResRef;
using script::CallInfo;
using script::NativeRow;
using script::Ref;

constexpr uint32_t kTypeIdLock = kObjectLock | 1;
constexpr int32_t kInfoOwner = 24;
// Queue membership, which the engine alone keeps: script writes leave these bits.
constexpr uint32_t kEngineFlags = res::RIF_IN_LOAD_QUEUE | res::RIF_IN_UPDATE_QUEUE | res::RIF_UPDATECOLLISION;

// The detail that creations ask for; 0 takes the type's.
float gCreateDetail = 0;

GameWorld& world() { return GameWorld::instance(); }

void reportWrongType(CallInfo* call) { call->machine->error("Wrong ResourceType"); }

// A type that creation can make objects of: a lockable game type with a native kind
// or a script class (anything else ends in the resource engine's fatal errors).
bool creatableType(const ResRef& type) {
  ResourceNode* node = type.target();
  // The node type is compared before the lock, so a handle to something other than a game type is
  // refused without locking it.
  if (!node || node->type() != res::RESTYPE_GAME || node->lock(res::LOCK_DEFAULT, res::LOCK_WAIT) < 0) return false;
  GameTypePart* part = gameTypePart(node);
  return part && (part->gameType || part->scriptClass);
}

// The name is an argument, never the format: names come from scripts.
void reportNotCreated(CallInfo* call, const char* name) {
  if (name) call->machine->error("GameRef not created (%s)", name);
  else call->machine->error("GameRef not created");
}

// The parent a creation places its object under: the argument's handle, or the world
// root for a null argument or one without a handle.
const ResRef& parentOf(CallInfo* call, Ref parent) {
  // Only a missing handle leads to the world root. A handle that exists but has no target is
  // returned as it is, and the creations that use this function then stop without making an
  // object.
  const ResRef* handle = parent ? handleOf(call, parent) : nullptr;
  return handle ? *handle : world().worldRoot();
}

// The handle behind a GameType argument; an empty one for null.
const ResRef& typeOf(CallInfo* call, Ref typeObject) {
  // Static because the function returns a reference, which has to outlive the call.
  static const ResRef kNoType;
  const ResRef* handle = typeObject ? handleOf(call, typeObject) : nullptr;
  return handle ? *handle : kNoType;
}

// What the three create forms share once their type and texts are read.
Ref createObject(CallInfo* call, ResRef& receiver, Ref parent, const ResRef& type, const char* params,
                 const char* name) {
  const ResRef& under = parentOf(call, parent);
  // Leaves before the receiver is touched, so it keeps the node it had, and no error is raised.
  if (!under.target()) return 0;
  GameInstanceNode* node =
      creatableType(type) ? createGameInstance(under, type, params, name, gCreateDetail) : nullptr;
  // Set on failure too: the receiver then becomes empty and does not go on pointing at the object
  // of an earlier creation.
  receiver.setNode(node);
  if (!node) {
    reportNotCreated(call, name);
    return 0;
  }
  // The part may be read only under a lock. If the lock fails, the script gets null although the
  // receiver already holds the new object.
  if (node->lock(res::LOCK_DEFAULT, res::LOCK_WAIT) < 0) return 0;
  return node->part().scriptObject;
}

uint32_t createWithType(CallInfo* call) {
  Ref self = 0, parent = 0, typeObject = 0, params = 0, name = 0;
  call->getArgs(&self, &parent, &typeObject, &params, &name);
  ResRef* receiver = boundHandle(call, self, __LINE__);
  if (!receiver) return 0;
  // The texts are held by these locals, so the pointers taken from them are valid until the
  // creation has returned.
  script::TextArg paramText(*call->machine, params), nameText(*call->machine, name);
  return createObject(call, *receiver, parent, typeOf(call, typeObject), paramText.get(), nameText.get());
}

uint32_t createWithId(CallInfo* call) {
  Ref self = 0, parent = 0, params = 0, name = 0;
  uint32_t typeId = 0;
  call->getArgs(&self, &parent, &typeId, &params, &name);
  ResRef* receiver = boundHandle(call, self, __LINE__);
  if (!receiver) return 0;
  ResRef type;
  // The id is not checked here. An id that leads to no usable game type is caught by creatableType
  // and reported as an object that was not created.
  type.set(typeId);
  script::TextArg paramText(*call->machine, params), nameText(*call->machine, name);
  return createObject(call, *receiver, parent, type, paramText.get(), nameText.get());
}

uint32_t createWithPose(CallInfo* call) {
  Ref self = 0, parent = 0;
  uint32_t typeId = 0;
  float v[6] = {};
  call->getArgs(&self, &parent, &typeId, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  ResRef* receiver = boundHandle(call, self, __LINE__);
  if (!receiver) return 0;
  ResRef type;
  type.set(typeId);
  // With a precision: the engine's %f alone would trim the zeros.
  char params[kRLFormatSize];
  // The pose travels as the parameter text: a position of 1.5, 0, -2 with zero angles becomes
  // "1.500000,0.000000,-2.000000,0.000000,0.000000,0.000000".
  RLFormatN(params, int(sizeof params), "%.6f,%.6f,%.6f,%.6f,%.6f,%.6f", v[0], v[1], v[2], v[3], v[4], v[5]);
  return createObject(call, *receiver, parent, type, params, nullptr);
}

// Makes an object without handing over a script object: the 0 stands where createNativeInstance
// passes its receiver. The result is seen only through the receiver's handle, and the name serves
// only the error text.
uint32_t createNative(CallInfo* call) {
  Ref self = 0, parent = 0, typeObject = 0, params = 0, name = 0;
  call->getArgs(&self, &parent, &typeObject, &params, &name);
  ResRef* receiver = boundHandle(call, self, __LINE__);
  if (!receiver) return 0;
  const ResRef& under = parentOf(call, parent);
  if (!under.target()) return 0;
  const ResRef& type = typeOf(call, typeObject);
  script::TextArg paramText(*call->machine, params), nameText(*call->machine, name);
  // A type that is refused here leaves the receiver with its old target, whereas createObject
  // empties it.
  if (!creatableType(type)) {
    reportNotCreated(call, nameText.get());
    return 0;
  }
  receiver->setNode(createNativeGameInstance(under, type, 0, paramText.get()));
  return 0;
}

}  // namespace
}  // namespace game_ref_natives

// Gives each script class one game-type node and makes it on first use. The cache is keyed by
// class pointer, and those mean nothing after the machine has started again, so a changed start
// serial empties it. The returned reference is therefore good only until the first call after a
// restart.
const res::ResRef& classTypeNode(script::JavaMachine& machine, script::Class* cls) {
  static uint64_t run = 0;
  static std::unordered_map<const script::Class*, std::unique_ptr<res::ResRef>> nodes;
  if (run != machine.startSerial()) {
    run = machine.startSerial();
    nodes.clear();
  }
  std::unique_ptr<res::ResRef>& node = nodes[cls];
  if (!node) node = std::make_unique<res::ResRef>();
  // Tested on every call and not just for a new entry, so a cached handle whose node has gone gets
  // a fresh node.
  if (!node->target()) node->setNode(createGameTypeNode(cls, 0));
  return *node;
}

namespace game_ref_natives {
namespace {

// Binds a new game object to the script object that makes the call. With no type argument the type
// comes from the receiver's own class, so a script class can be instantiated without a type
// resource.
uint32_t createNativeInstance(CallInfo* call) {
  Ref self = 0, parent = 0, typeObject = 0, params = 0, name = 0;
  call->getArgs(&self, &parent, &typeObject, &params, &name);
  ResRef* receiver = boundHandle(call, self, __LINE__);
  script::Instance* object = call->machine->object(self);
  // The object is needed besides the handle, since its class supplies both the default type and
  // the fallback name in the error.
  if (!receiver || !object) return 0;
  const ResRef& type = typeObject ? typeOf(call, typeObject) : classTypeNode(*call->machine, object->cls);
  const ResRef* parentHandle = parent ? handleOf(call, parent) : nullptr;
  // Unlike parentOf, this also takes the world root when the parent's handle exists but is empty,
  // so the creation goes ahead.
  const ResRef& under = parentHandle && parentHandle->target() ? *parentHandle : world().worldRoot();
  script::TextArg paramText(*call->machine, params), nameText(*call->machine, name);
  if (!creatableType(type)) {
    // Without a name argument the class name is reported, so that the error still tells which
    // creation failed.
    reportNotCreated(call, nameText.get() ? nameText.get() : object->cls->name().c_str());
    return 0;
  }
  receiver->setNode(createNativeGameInstance(under, type, self, paramText.get()));
  // Only a creation that gave a node is entered in the world.
  if (receiver->target()) world().addObject(*receiver);
  return 0;
}

uint32_t setById(CallInfo* call) {
  Ref self = 0;
  uint32_t id = 0;
  call->getArgs(&self, &id);
  ResRef* handle = handleOf(call, self);
  // The id is tried as a game type first, and as a game instance only if that attempt answers
  // false, so one native serves both kinds of id.
  if (handle && !handle->setTyped(id, res::RESTYPE_GAME, 1)) handle->setTyped(id, res::INSTANCE_GAME, 0);
  return 0;
}

uint32_t setCreateDetail(CallInfo* call) {
  // The value is global and not tied to the receiver, which is skipped here. It holds for every
  // later creation through createObject until it is set again, while the two native creation forms
  // do not use it.
  call->getArgs(nullptr, &gCreateDetail);
  return 0;
}

// The receiver's handle and its target, for the natives that need both.
struct Target {
  ResRef* handle = nullptr;
  ResourceNode* node = nullptr;
};
Target targetOf(CallInfo* call, Ref self, int line) {
  // A line of 0 selects handleOf, and any other value goes to boundHandle, which gets the line of
  // the calling native.
  ResRef* handle = line ? boundHandle(call, self, line) : handleOf(call, self);
  return {handle, handle ? handle->target() : nullptr};
}
Target receiverOf(CallInfo* call, int line) {
  Ref self = 0;
  call->getArgs(&self);
  return targetOf(call, self, line);
}

uint32_t getDetail(CallInfo* call) {
  Target t = receiverOf(call, __LINE__);
  if (!t.handle) return 0;
  // An empty handle is reported in the same way as a node of another type, but a receiver without
  // a handle returns earlier without this error.
  if (!t.node || (t.node->type() != res::INSTANCE_GAME && t.node->type() != res::INSTANCE_RENDER)) {
    reportWrongType(call);
    return 0;
  }
  // Natives return 32 raw bits, so the float is passed as its bit pattern. A plain conversion
  // would turn 0.5 into 0.
  return script::vmFloatBits(t.handle->requestedDetail());
}

uint32_t getTypeId(CallInfo* call) {
  Target t = receiverOf(call, __LINE__);
  // The type reference belongs to the object's part, so the node is locked before it is read. Each
  // failure answers 0, which a script cannot tell from an object without a type.
  if (!t.node || t.node->type() != res::INSTANCE_GAME || t.node->lock(kTypeIdLock) < 0) return 0;
  GameObjectPart* object = gameObjectPart(t.node);
  ResourceNode* type = object ? object->typeRef.target() : nullptr;
  return type ? type->id() : 0;
}

uint32_t getOwner(CallInfo* call) {
  Target t = receiverOf(call, __LINE__);
  if (!t.node) return 0;
  ResRef owner;
  // The answer is not needed: if the type gives no owner, the local handle stays empty and
  // getScriptObject turns it into null.
  GameRef::getInfo(*t.handle, kInfoOwner, &owner);
  return GameRef::getScriptObject(*call->machine, owner);
}

uint32_t getInfo(CallInfo* call) {
  Ref self = 0;
  int32_t kind = 0, argument = 0;
  call->getArgs(&self, &kind, &argument);
  Target t = targetOf(call, self, __LINE__);
  return t.node ? InfoKindTable::instance().askForScript(*t.handle, kind, argument) : 0;
}

uint32_t getFlags(CallInfo* call) {
  Target t = receiverOf(call, 0);
  return t.node ? t.node->flags() : 0;
}

// After RIF_WORLDTREEROOT changed: a new root is its own world-tree parent, a node that
// is no root any more takes its tree parent's; the subtree follows.
void relinkWorldTree(ResRef& handle, bool root) {
  auto* node = dynamic_cast<res::BoundedNode*>(handle.target());
  if (!node) return;
  // The node's own world-tree parent is settled first, because the call at the end hands it down
  // to the subtree.
  if (root) {
    node->setWorldTreeParent(handle);
  } else {
    static const ResRef kNone;
    auto* up = dynamic_cast<res::BoundedNode*>(node->parent());
    // A parent that is missing or has no bounds gives the empty reference, so the node then
    // belongs to no world tree.
    node->setWorldTreeParent(up ? up->worldRef : kNone);
  }
  node->propagateWorldTreeParent();
}

uint32_t changeFlags(CallInfo* call, bool set) {
  Ref self = 0;
  uint32_t bits = 0;
  call->getArgs(&self, &bits);
  Target t = targetOf(call, self, 0);
  // The engine's queue bits are dropped before either branch, so neither setting nor clearing can
  // make the flags disagree with the real queues.
  bits &= ~kEngineFlags;
  if (!t.node) return 0;
  if (set) t.node->setFlags(bits);
  else t.node->clearFlags(bits);
  // The request decides, not an actual change: setting the root bit on a node that is already a
  // root links its subtree again. The flag is written before this step, so the node already has
  // its new role.
  if (bits & res::RIF_WORLDTREEROOT) relinkWorldTree(*t.handle, set);
  return 0;
}
uint32_t setFlags(CallInfo* call) { return changeFlags(call, true); }
uint32_t clearFlags(CallInfo* call) { return changeFlags(call, false); }

uint32_t command(CallInfo* call) {
  Ref self = 0, text = 0;
  call->getArgs(&self, &text);
  Target t = targetOf(call, self, __LINE__);
  if (!t.node) return 0;
  script::TextArg utf8(*call->machine, text);
  // The event carries a bare pointer to the text, which is released when this native returns.
  world().sendEvent(*t.handle, nullptr, kCommandEvent, reinterpret_cast<intptr_t>(utf8.get()));
  return 0;
}

uint32_t getPos(CallInfo* call) {
  Target t = receiverOf(call, __LINE__);
  Vec3 p{0, 0, 0};
  // A failure gives the script null and not a zero vector, unlike getOri and getVel, which return
  // zeros when the object has no such value.
  if (!t.node || !GameRef::getPos(*t.handle, p)) return 0;
  return script::newVector3(*call->machine, p.x, p.y, p.z);
}

uint32_t getOri(CallInfo* call) {
  Target t = receiverOf(call, __LINE__);
  if (!t.handle) return 0;
  Vec3 ypr{0, 0, 0};
  // GameRef::getOri leaves its output untouched when it fails, so the zeros set above become the
  // answer.
  GameRef::getOri(*t.handle, ypr);
  return script::newYpr(*call->machine, ypr.x, ypr.y, ypr.z);
}

uint32_t getVel(CallInfo* call) {
  Target t = receiverOf(call, __LINE__);
  if (!t.handle) return 0;
  Vec3 v{0, 0, 0};
  GameRef::getVelocity(*t.handle, v);
  return script::newVector3(*call->machine, v.x, v.y, v.z);
}

// The pose arguments of setPos, setMatrix and setState, zeros for null objects.
struct Pose {
  float position[3] = {};
  float ypr[3] = {};
  float velocity[3] = {};
  float spin[3] = {};
};

// Packs the pose as a list of floats for the object's type: six for position and angles, or twelve
// with velocity and spin after them. The order and the number of values must match what the types
// read in setState.
void sendPose(const ResRef& handle, const Pose& p, bool withVelocities) {
  TypedArgs state;
  if (withVelocities)
    state.build("ffffffffffff", p.position[0], p.position[1], p.position[2], p.ypr[0], p.ypr[1], p.ypr[2],
                p.velocity[0], p.velocity[1], p.velocity[2], p.spin[0], p.spin[1], p.spin[2]);
  else
    state.build("ffffff", p.position[0], p.position[1], p.position[2], p.ypr[0], p.ypr[1], p.ypr[2]);
  GameRef::sendState(handle, &state);
}

uint32_t setPos(CallInfo* call) {
  Ref self = 0, position = 0;
  call->getArgs(&self, &position);
  Target t = targetOf(call, self, __LINE__);
  if (!t.node) return 0;
  Pose p;
  script::readVector3(position, p.position);
  // The short list has no form with a position alone, so the angles go out as zeros: a position of
  // 1, 2, 3 is sent as 1, 2, 3, 0, 0, 0.
  sendPose(*t.handle, p, false);
  return 0;
}

uint32_t setMatrix(CallInfo* call) {
  Ref self = 0, position = 0, ypr = 0;
  call->getArgs(&self, &position, &ypr);
  Target t = targetOf(call, self, __LINE__);
  if (!t.node) return 0;
  Pose p;
  script::readVector3(position, p.position);
  script::readYpr(ypr, p.ypr);
  sendPose(*t.handle, p, false);
  return 0;
}

uint32_t setState(CallInfo* call) {
  Ref self = 0, position = 0, ypr = 0, velocity = 0, spin = 0;
  call->getArgs(&self, &position, &ypr, &velocity, &spin);
  Target t = targetOf(call, self, __LINE__);
  if (!t.node) return 0;
  Pose p;
  script::readVector3(position, p.position);
  script::readYpr(ypr, p.ypr);
  script::readVector3(velocity, p.velocity);
  script::readVector3(spin, p.spin);
  // Always the long list, so a null velocity or spin is sent as zeros and is not left out.
  sendPose(*t.handle, p, true);
  return 0;
}

// The natives of one int argument on the receiver's handle; `line` 0 checks silently.
template <auto Operation, int Line>
uint32_t withInt(CallInfo* call) {
  Ref self = 0;
  uint32_t value = 0;
  call->getArgs(&self, &value);
  // The line is a template argument taken from the row in the table below, as several natives
  // share this body.
  Target t = targetOf(call, self, Line);
  if (t.node) Operation(*t.handle, value);
  return 0;
}
// These wrappers give the operations one common signature without a result, which lets withInt
// take them as template arguments.
void setEventMask(const ResRef& h, uint32_t bits) { GameRef::setEventMask(h, bits); }
void clearEventMask(const ResRef& h, uint32_t bits) { GameRef::clearEventMask(h, bits); }
void registerCallback(const ResRef& h, uint32_t kind) { world().registerCallback(h, int32_t(kind)); }
void unregisterCallback(const ResRef& h, uint32_t kind) { world().unregisterCallback(h, int32_t(kind)); }
// The same mask as in addTimer is required, because the search compares masks for equality. A
// timer that was added with another mask is not found, even under the same id.
void removeTimer(const ResRef& h, uint32_t id) { GameRef::removeTimer(h, TimerRecord::kScriptTimer, int32_t(id)); }

// Stands in for natives that have no effect here, so that their names are still registered and
// scripts can call them.
uint32_t doNothing(CallInfo* call) {
  call->getArgs(nullptr);
  return 0;
}

uint32_t addNotification(CallInfo* call, bool secondText) {
  Ref self = 0, object = 0, data = 0, text = 0;
  uint32_t mask = 0, message = 0;
  // The short form leaves the second text at its null reference, and both forms then go through
  // the same code.
  if (secondText) call->getArgs(&self, &object, &mask, &message, &data, &text);
  else call->getArgs(&self, &object, &mask, &message, &data);
  Target t = targetOf(call, self, __LINE__);
  const ResRef* watched = object ? handleOf(call, object) : nullptr;
  if (!t.handle || !watched) return 0;
  script::TextArg dataText(*call->machine, data), secondUtf8(*call->machine, text);
  // The receiver is the listener, and the argument is the object whose events are forwarded.
  GameRef::addNotification(*t.handle, *watched, mask, message, dataText.get(), secondUtf8.get());
  return 0;
}
uint32_t addNotification(CallInfo* call) { return addNotification(call, false); }
uint32_t addNotificationWithText(CallInfo* call) { return addNotification(call, true); }

uint32_t remNotification(CallInfo* call) {
  Ref self = 0, object = 0;
  uint32_t mask = 0;
  call->getArgs(&self, &object, &mask);
  Target t = targetOf(call, self, 0);
  const ResRef* watched = object ? handleOf(call, object) : nullptr;
  // The order of the two handles is the reverse of addNotification: here the watched object comes
  // first and the listening receiver second.
  if (t.node && watched) GameRef::removeNotification(*watched, *t.handle, mask);
  return 0;
}

uint32_t addTimer(CallInfo* call) {
  Ref self = 0;
  float seconds = 0;
  int32_t id = 0;
  call->getArgs(&self, &seconds, &id);
  Target t = targetOf(call, self, __LINE__);
  if (!t.node) return 0;
  // Scripts give a delay, while a timer record holds an absolute time: 1.5 seconds asked for at
  // simulation time 12 fires at 13.5.
  GameRef::addTimer(*t.handle, PhysicsWorld::instance().simulationTime() + seconds, TimerRecord::kScriptTimer, id);
  return 0;
}

uint32_t removeAllTimers(CallInfo* call) {
  Target t = receiverOf(call, __LINE__);
  if (t.node) GameRef::removeAllTimers(*t.handle);
  return 0;
}

uint32_t cleanOut(CallInfo* call) {
  Target t = receiverOf(call, __LINE__);
  if (!t.handle) return 0;
  if (!t.node || t.node->type() != res::INSTANCE_GAME) {
    reportWrongType(call);
    return 0;
  }
  return uint32_t(GameRef::cleanOut(t.node));
}

constexpr const char* kCreateWithType =
    "(Ljava.util.resource.GameRef;Ljava.util.resource.GameType;Ljava.lang.String;Ljava.lang.String;)"
    "Ljava.util.resource.GameRef;";
constexpr const char* kCreateNative =
    "(Ljava.util.resource.GameRef;Ljava.util.resource.GameType;Ljava.lang.String;Ljava.lang.String;)V";

// Rows are told apart by class, name and descriptor together, which is how the overloads of create
// and addNotification coexist. Each descriptor must agree with its function: the arguments in the
// order that getArgs reads them, and the return type with the value given back.
constexpr NativeRow kGameNatives[] = {
    {kGameRef, "create", kCreateWithType, createWithType},
    {kGameRef, "create",
     "(Ljava.util.resource.GameRef;ILjava.lang.String;Ljava.lang.String;)Ljava.util.resource.GameRef;", createWithId},
    {kGameRef, "create", "(Ljava.util.resource.GameRef;IFFFFFF)Ljava.util.resource.GameRef;", createWithPose},
    {kGameRef, "create_native", kCreateNative, createNative},
    {kGameRef, "createNativeInstance", kCreateNative, createNativeInstance},
    {kGameRef, "set", "(I)V", setById},
    {kGameRef, "setcreatedetail", "(F)V", setCreateDetail},
    {kGameRef, "getDetail", "()F", getDetail},
    {kGameRef, "getTypeID", "()I", getTypeId},
    {kGameRef, "getOwner", "()Ljava.util.resource.GameRef;", getOwner},
    {kGameRef, "getInfo", "(II)I", getInfo},
    {kGameRef, "getFlags", "()I", getFlags},
    {kGameRef, "setFlags", "(I)V", setFlags},
    {kGameRef, "clearFlags", "(I)V", clearFlags},
    {kGameRef, "command", "(Ljava.lang.String;)V", command},
    {kGameRef, "getPos", "()Ljava.lang.Vector3;", getPos},
    {kGameRef, "getOri", "()Ljava.lang.Ypr;", getOri},
    {kGameRef, "getVel", "()Ljava.lang.Vector3;", getVel},
    {kGameRef, "setPos", "(Ljava.lang.Vector3;)V", setPos},
    {kGameRef, "setMatrix", "(Ljava.lang.Vector3;Ljava.lang.Ypr;)V", setMatrix},
    {kGameRef, "setState", "(Ljava.lang.Vector3;Ljava.lang.Ypr;Ljava.lang.Vector3;Ljava.lang.Vector3;)V", setState},
    {kGameRef, "setEventMask", "(I)V", withInt<setEventMask, __LINE__>},
    {kGameRef, "clearEventMask", "(I)V", withInt<clearEventMask, __LINE__>},
    {kGameRef, "registerCallback", "(I)V", withInt<registerCallback, 0>},
    {kGameRef, "unregisterCallback", "(I)V", withInt<unregisterCallback, 0>},
    {kGameRef, "unregisterCallbacks", "()V", doNothing},
    {kGameRef, "setActiveCollision", "()V", doNothing},
    {kGameRef, "addNotification", "(Ljava.util.resource.GameRef;IILjava.lang.String;)V", addNotification},
    {kGameRef, "addNotification", "(Ljava.util.resource.GameRef;IILjava.lang.String;Ljava.lang.String;)V",
     addNotificationWithText},
    {kGameRef, "remNotification", "(Ljava.util.resource.GameRef;I)V", remNotification},
    {kGameRef, "addTimer", "(FI)V", addTimer},
    {kGameRef, "removeTimer", "(I)V", withInt<removeTimer, __LINE__>},
    {kGameRef, "removeAllTimers", "()V", removeAllTimers},
    {kGameRef, "cleanOut", "()I", cleanOut},
};
// Adding or removing a row has to be matched here, which keeps a row from being lost unnoticed in
// an edit.
static_assert(std::size(kGameNatives) == 34);

}  // namespace
}  // namespace game_ref_natives

// Registers the GameRef rows first and then those of the related groups, ending with the RenderRef
// rows, so registerGamePackages needs only this one call for all of them.
void vm_register_game(script::JavaMachine& machine) {
  script::registerRows(machine, game_ref_natives::kGameNatives);
  registerGameNetNatives(machine);
  registerPhysicsRefNatives(machine);
  registerGroundNatives(machine);
  registerRacingLineNatives(machine);
  registerGroundProbeNatives(machine);
  vm_register_render_ref(machine);
}
