#include "game/game_ref.h"

#include "game/game_nodes.h"
#include "game/game_type.h"
#include "game/game_world.h"
#include "game/object_links.h"
#include "platform/messages.h"
#include "script/java_machine.h"

namespace {

constexpr uint32_t kForwardLock = res::LOCK_DEFAULT | res::LOCK_NO_UPDATE;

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
  f.object = gameObjectPart(node);
  f.type = f.object ? lockedGameType(*f.object, kForwardLock) : nullptr;
  return f;
}

GameObjectPart* eventMaskTarget(const res::ResRef& h, const char* operation) {
  res::ResourceNode* node = h.target();
  if (!node) return nullptr;
  GameObjectPart* object = gameObjectPart(node);
  if (!object) RLWarning("%s on invalid type! (%d/%08X)", operation, int(node->type()), node->id());
  return object;
}

}  // namespace

namespace GameRef {

void setState(const res::ResRef& h, const TypedArgs* state) {
  if (Forward f = resolve(h); f.type) f.type->setState(h, state);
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
  for (IntrusiveListNode* n = part->links.first(); n; n = part->links.next(n)) {
    auto* link = static_cast<ObjectLink*>(n);
    if (link->kind != LinkKind::notification) continue;
    auto* record = static_cast<NotificationRecord*>(link);
    if (record->handle.target() == listener.target() && record->mask == mask) {
      GameWorld::instance().retireNotification(record);
      break;
    }
  }
  part->links.pushFront(new NotificationRecord(listener, mask, message, data, methodName));
  return 1;
}

void setEventMask(const res::ResRef& h, uint32_t bits) {
  if (GameObjectPart* object = eventMaskTarget(h, "setEventMask")) object->eventMask |= bits;
}

void clearEventMask(const res::ResRef& h, uint32_t bits) {
  if (GameObjectPart* object = eventMaskTarget(h, "clearEventMask")) object->eventMask &= ~bits;
}

script::Ref getScriptObject(const res::ResRef& h) {
  res::ResourceNode* node = h.target();
  GameObjectPart* object = gameObjectPart(node);
  if (!object) return 0;
  script::JavaMachine* machine = script::JavaMachine::current();
  if (object->scriptObject && machine && machine->object(object->scriptObject)) return object->scriptObject;
  return object->madeScriptObject(node);
}

int32_t destroy(const res::ResRef& h) {
  res::ResourceNode* target = h.target();
  if (!target) return 0;
  if (target->type() == res::INSTANCE_RENDER) target->setFlags(res::RIF_INVISIBLE);
  return 1;
}

}  // namespace GameRef
