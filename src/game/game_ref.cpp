/*
 * Carries out what scripts and the network layer ask of a game object through a handle. The
 * forwarding calls go through resolve, which locks the node, finds its object part and then its
 * locked game type, and they pass the request to that type. Timers and notifications work on
 * records instead: timers sit in the world's list, notifications in the watched object's own
 * links. Destroying and unloading a game object is left to the GameWorld, which defers it to a
 * flush, so nodes and records stay linked while a list is being walked.
 */
#include "game/game_ref.h"

#include "game/game_nodes.h"
#include "game/game_type.h"
#include "game/game_world.h"
#include "game/object_links.h"
#include "physics/physics_node.h"
#include "physics/physics_resource_nodes.h"
#include "platform/format.h"
#include "platform/messages.h"
#include "resources/render_instance_node.h"
#include "resources/resource_types.h"
#include "script/java_class.h"
#include "script/java_machine.h"
#include "script/natives/bindings.h"
#include "script/natives/handle_host.h"

namespace {

constexpr uint32_t kForwardLock = res::LOCK_DEFAULT | res::LOCK_NO_UPDATE;
constexpr int32_t kInfoPhysicsInstance = 1;
// The game objects that cleanOut does not descend into.
constexpr uint32_t kCleanedOutLeaves = res::RIF_WORLDTREELEAF | res::RIF_SOUNDINFRUSTUM;

// The type is set only when every step succeeded, so callers can test it alone and then use the
// object. The lock code stays 0 for an empty handle and is negative only when the node itself did
// not lock.
struct Forward {
  GameObjectPart* object = nullptr;
  GameType* type = nullptr;
  int32_t lockCode = 0;
};

Forward resolve(const res::ResRef& h) {
  Forward f;
  res::ResourceNode* node = h.target();
  if (!node) return f;
  f.lockCode = node->lock(kForwardLock);
  if (f.lockCode < 0) return f;
  // The part is looked up only after the lock has succeeded, and it is null for a node that is no
  // game object.
  f.object = gameObjectPart(node);
  f.type = f.object ? lockedGameType(*f.object, kForwardLock) : nullptr;
  return f;
}

GameObjectPart* eventMaskTarget(const res::ResRef& h, const char* operation) {
  res::ResourceNode* node = h.target();
  if (!node) return nullptr;
  // The type is checked here so that a wrong node is reported, while an empty handle above stays
  // silent.
  if (node->type() != res::INSTANCE_GAME) {
    RLWarning("%s on invalid type! (%d/%08X)", operation, int(node->type()), node->id());
    return nullptr;
  }
  return res::partOf<GameObjectPart>(node);
}

}  // namespace

namespace GameRef {

bool carriesEffect(res::ResourceNode* renderInstance) {
  auto* part = res::partOf<res::RenderInstancePart>(renderInstance);
  return part && (part->effect || part->callbackEffect);
}

int32_t sendState(const res::ResRef& h, const TypedArgs* state) {
  Forward f = resolve(h);
  if (!f.type) return 0;
  f.type->setState(h, state);
  return 1;
}

int32_t command(const res::ResRef& h, const res::ResRef* sender, uint32_t kind, intptr_t argument) {
  Forward f = resolve(h);
  if (!f.type || !f.object->instance) return 0;
  return f.type->handleEvent(f.object->instance, sender, kind, argument);
}

uint32_t getInfo(const res::ResRef& h, int32_t kind, void* out) {
  Forward f = resolve(h);
  if (!f.type || !f.object->instance) return 0;
  return f.type->getInfo(f.object->instance, kind, out);
}

void netMakeCreateInfo(const res::ResRef& h) {
  if (Forward f = resolve(h); f.type) f.type->netMakeCreateInfo(h, f.object);
}

void AddNet(const res::ResRef& h, Net_Node* context) {
  if (Forward f = resolve(h); f.type) f.type->AddNet(h, f.object, context);
}

int32_t DelNet(const res::ResRef& h) {
  Forward f = resolve(h);
  if (f.type) f.type->DelNet(h, f.object);
  // Only a failed lock of the object's own node is passed on. A missing object part or type node
  // also answers 0, the same as a completed call.
  return f.lockCode < 0 ? f.lockCode : 0;
}

void netPack(const res::ResRef& h) {
  if (Forward f = resolve(h); f.type) f.type->netPack(h, f.object);
}

int32_t addTimer(const res::ResRef& h, float fireTime, uint32_t mask, int32_t id, const char* methodName) {
  if (!h) return 0;
  GameWorld::instance().addTimer(new TimerRecord(h, fireTime, 0.0f, mask, id, methodName));
  return 1;
}

int32_t addNotification(const res::ResRef& listener, const res::ResRef& object, uint32_t mask, uint32_t message,
                        const char* data, const char* methodName) {
  res::ResourceNode* node = object.target();
  if (!node || node->lock(kForwardLock) < 0) return 0;
  GameObjectPart* part = gameObjectPart(node);
  if (!part) return 0;
  // Only the listener and the mask identify a record. Adding the same pair again with another
  // message or text therefore replaces the old record instead of adding a second delivery.
  for (IntrusiveListNode* n = part->links.first(); n; n = part->links.next(n)) {
    auto* link = static_cast<ObjectLink*>(n);
    if (link->kind != LinkKind::notification) continue;
    auto* record = static_cast<NotificationRecord*>(link);
    if (record->handle.target() == listener.target() && record->mask == mask) {
      // Retiring takes the record off this list, so the loop has to end here: stepping on from n
      // would follow links that no longer belong to the list.
      GameWorld::instance().retireNotification(record);
      break;
    }
  }
  part->links.pushFront(new NotificationRecord(listener, mask, message, data, methodName));
  return 1;
}

int32_t removeNotification(const res::ResRef& object, const res::ResRef& listener, uint32_t mask) {
  GameObjectPart* part = res::partOf<GameObjectPart>(object, kForwardLock);
  if (!part || !listener) return 0;
  for (IntrusiveListNode* n = part->links.first(); n; n = part->links.next(n)) {
    auto* link = static_cast<ObjectLink*>(n);
    if (link->kind != LinkKind::notification) continue;
    auto* record = static_cast<NotificationRecord*>(link);
    // The mask must be equal, not merely overlap: a record made for 0x3 is not found by a call
    // with 0x1.
    if (record->handle.target() == listener.target() && record->mask == mask) {
      GameWorld::instance().retireNotification(record);
      return 1;
    }
  }
  return 0;
}

int32_t removeTimer(const res::ResRef& h, uint32_t mask, int32_t id) {
  if (!h) return 0;
  IntrusiveList& timers = GameWorld::instance().timers;
  for (IntrusiveListNode* n = timers.first(); n; n = timers.next(n)) {
    auto* timer = static_cast<TimerRecord*>(n);
    if (timer->handle.target() == h.target() && timer->mask == mask && timer->timerId == id) {
      // The record stays in the list and only loses its object. A timer pass that is running at
      // this moment can still step over it.
      timer->handle.release();
      return 1;
    }
  }
  return 0;
}

int32_t removeAllTimers(const res::ResRef& h) {
  if (!h) return 0;
  IntrusiveList& timers = GameWorld::instance().timers;
  for (IntrusiveListNode* n = timers.first(); n; n = timers.next(n)) {
    auto* timer = static_cast<TimerRecord*>(n);
    // The walk goes on after a release, because the released record is still linked and its
    // successor can still be reached.
    if (timer->handle.target() == h.target()) timer->handle.release();
  }
  return 0;
}

int32_t getOri(const res::ResRef& h, Vec3& out) {
  res::ResRef body;
  // The answer is not tested: if the request fails, the handle stays empty and the cast of its
  // null target gives null, which the next check catches.
  getInfo(h, kInfoPhysicsInstance, &body);
  auto* instance = dynamic_cast<PhysicsInstanceNode*>(body.target());
  if (!instance || instance->lock(kForwardLock) < 0 || !instance->physicsNode()) return 0;
  out.yprFromMat34(instance->physicsNode()->rotation);
  return 1;
}

int32_t cleanOut(res::ResourceNode* node) {
  if (!node || node->type() != res::INSTANCE_GAME || res::isDynamicId(node->id())) return 0;
  // True only with the root bit set and the object bit clear. A node with both bits is still
  // searched for child game objects, but its own render instances are kept.
  const bool clearsEffects = (node->flags() & (res::RIF_WORLDTREEROOT | res::RIF_OBJECT)) == res::RIF_WORLDTREEROOT;
  int32_t count = 0;
  for (res::ResourceNode* child = node->firstChild(); child; child = child->nextSibling()) {
    if (child->type() == res::INSTANCE_GAME && !(child->flags() & kCleanedOutLeaves)) {
      // Run-time game objects also reach this call, but the check at the top answers 0 for them,
      // so nothing below them is touched.
      count += cleanOut(child);
    } else if (clearsEffects && child->type() == res::INSTANCE_RENDER && res::isDynamicId(child->id()) &&
               carriesEffect(child)) {
      res::ResRef instance;
      instance.setNode(child);
      // The sibling walk relies on the destruction being deferred: the child is still linked when
      // the loop asks it for its next sibling.
      GameWorld::instance().destroyObject(instance);
      ++count;
    }
  }
  return count;
}

uint32_t setEventMask(const res::ResRef& h, uint32_t bits) {
  GameObjectPart* object = eventMaskTarget(h, "setEventMask");
  // The bits are added to those already set: a mask of 0x5 with bits 0x2 becomes 0x7, and
  // clearEventMask with 0x2 brings it back to 0x5.
  return object ? (object->eventMask |= bits) : 0;
}

uint32_t clearEventMask(const res::ResRef& h, uint32_t bits) {
  GameObjectPart* object = eventMaskTarget(h, "clearEventMask");
  return object ? (object->eventMask &= ~bits) : 0;
}

script::Ref getScriptObject(script::JavaMachine& machine, const res::ResRef& h) {
  GameObjectPart* object = res::partOf<GameObjectPart>(h);
  if (!object) return 0;
  // An object whose script object has lost its box answers null. It does not fall through to a new
  // handle object, which would give the same game object a second script identity.
  if (object->scriptObject)
    return machine.getNative(object->scriptObject, script::kNativeResRef) ? object->scriptObject : 0;
  auto* handle = new res::ResRef;
  handle->setNode(h.target());
  return script::newHandleObject(machine, handle);
}

script::Ref wrapForScript(script::CallInfo* call, res::ResRef* heapHandle) {
  if (!heapHandle) return 0;
  script::JavaMachine& machine = *call->machine;
  res::ResourceNode* node = heapHandle->target();
  if (node && node->type() == res::INSTANCE_GAME) {
    // A non-null answer has a handle of its own, whether it is the object's script object or a new
    // one, so the incoming handle is surplus. On null the incoming handle is wrapped below like
    // that of any other node.
    if (script::Ref own = getScriptObject(machine, *heapHandle)) {
      delete heapHandle;
      return own;
    }
  }
  return script::newHandleObject(machine, heapHandle);
}

uint32_t getPos(const res::ResRef& h, Vec3& out) {
  if (!h) return 0;
  // The type's own non-zero answer is passed on, so callers should test for non-zero and not for
  // 1.
  if (uint32_t answer = GameWorld::instance().getInfo(h, 2, &out)) return answer;
  auto* bounded = dynamic_cast<res::BoundedNode*>(h.target());
  if (!bounded) return 0;
  bounded->bounds.centerRadius(out);
  return 1;
}

Vec3* getVelocity(const res::ResRef& h, Vec3& out) {
  if (!h) return nullptr;
  if (GameWorld::instance().getInfo(h, 3, &out)) return &out;
  out = Vec3{0, 0, 0};
  return nullptr;
}

int32_t destroy(const res::ResRef& h) {
  res::ResourceNode* target = h.target();
  if (!target) return 0;
  // The destruction waits for a flush, and without this flag the instance would still count as
  // visible until then.
  if (target->type() == res::INSTANCE_RENDER) target->setFlags(res::RIF_INVISIBLE);
  return GameWorld::instance().destroyObject(h);
}

void sendCameraCommands(const res::ResRef& camera, const res::ResRef& target, const Vec3* lookPoint,
                        const Vec3* movePoint, float moveTime, const Vec3* moveDirection, float zoom,
                        float lookValue) {
  if (!camera) return;
  const uint32_t id = target.target() ? target.target()->id() : 0;
  // Seven floats of up to 47 characters each fit.
  char text[512];
  // One buffer is refilled for every command and ends with this call, so the pointer in an event
  // is good only until the next text is formatted.
  auto send = [&] { GameWorld::instance().sendEvent(camera, nullptr, kCommandEvent, reinterpret_cast<intptr_t>(text)); };
  if (lookPoint) {
    RLFormatN(text, int(sizeof text), "look 0x%x %f,%f,%f %f,%f,%f %f", id, lookPoint->x, lookPoint->y, lookPoint->z, 0.0, -0.3, -1.0,
             lookValue);
    send();
  }
  // A direction without a move point sends nothing, as both forms of the command need the point.
  if (movePoint && moveDirection) {
    RLFormatN(text, int(sizeof text), "move 0x%x %f,%f,%f %f %f,%f,%f", id, movePoint->x, movePoint->y, movePoint->z, moveTime,
             moveDirection->x, moveDirection->y, moveDirection->z);
    send();
  } else if (movePoint) {
    RLFormatN(text, int(sizeof text), "move 0x%x %f,%f,%f %f", id, movePoint->x, movePoint->y, movePoint->z, moveTime);
    send();
  }
  if (zoom > 0) {
    RLFormatN(text, int(sizeof text), "zoom %f", zoom);
    send();
  }
}

void unload(const res::ResRef& h, uint32_t level) {
  res::ResourceNode* target = h.target();
  if (!target) return;
  if (target->type() == res::INSTANCE_GAME)
    GameWorld::instance().queueUnload(h);
  else
    target->unload(level);
}

}  // namespace GameRef
