/*
 * Delivers events to game objects and answers info queries about them. An event reaches the
 * target's native type first, then its script if the type did not handle it, and after that the
 * notification records on the target's link list. A record forwards by calling deliverEvent on its
 * listener, so chains of listeners recurse and a shared depth counter bounds them. Handlers may
 * destroy objects or change the list, so parts are looked up again through handles after each call
 * out.
 */
#include <cctype>
#include <cstring>
#include <string>

#include "game/game_helpers.h"
#include "game/game_nodes.h"
#include "game/game_ref.h"
#include "game/game_type.h"
#include "game/game_world.h"
#include "game/object_links.h"
#include "game/script_calls.h"
#include "physics/node_pair_link.h"
#include "platform/format.h"
#include "platform/messages.h"
#include "platform/scan.h"
#include "script/accessors.h"
#include "script/java_machine.h"

namespace {

constexpr uint32_t kTouchEndEvent = 0x40;
// Compared with the whole mask in formatEvent, before the flag bits are stripped.
constexpr uint32_t kHotkeyEvent = 0x100000;

// The side of a pair record whose object is not the source.
int otherSide(const NodePairLink& pair, const res::ResRef& source) {
  return idOf(pair.owner(0)) == idOf(source) ? 1 : 0;
}

// Keeps the nesting count raised until the scope ends, whichever return leaves it.
class DepthScope {
public:
  explicit DepthScope(int& depth) : depth_(depth) { ++depth_; }
  ~DepthScope() { --depth_; }

private:
  int& depth_;
};

}  // namespace

// Returns 1 in every case, also for a dropped event or an empty target, so the answer says nothing
// about whether it was handled.
int32_t GameWorld::deliverEvent(const res::ResRef& target, const res::ResRef* sender, uint32_t mask,
                                intptr_t argument, const char* methodName) {
  if (eventDepth_ >= kMaxEventDepth) {
    // One warning per outermost delivery: a loop that hits the limit on many branches logs once.
    if (!depthWarned_)
      RLWarning("GameWorld::deliverEvent: events nest deeper than %d, event %X to %08X dropped", kMaxEventDepth,
                mask, idOf(target));
    depthWarned_ = true;
    return 1;
  }
  DepthScope depth(eventDepth_);
  // Held for the whole delivery: a target destroyed meanwhile is seen as gone.
  res::ResRef held;
  held.setNode(target.target());
  res::ResourceNode* node = held.target();
  if (node && node->type() == res::INSTANCE_GAME && node->lock(kObjectLock) >= 0) {
    if (GameObjectPart* object = gameObjectPart(node)) {
      // The event mask guards only the object itself; its listeners have masks of their own and
      // are asked either way.
      if (object->eventMask & mask) deliverToObject(held, sender, mask, argument, methodName, object);
      // The handler may have destroyed the object, so its part is fetched again through the held
      // handle.
      if (GameObjectPart* still = gameObjectPart(held.target())) notifyListeners(held, sender, mask, argument, still);
    }
  }
  // The scope still counts this call, so a depth of 1 means the outermost delivery is ending and
  // the next one may warn again.
  if (eventDepth_ == 1) depthWarned_ = false;
  return 1;
}

// A nonzero answer from the native type ends the matter; only on 0, or without an instance, does
// the script get the event.
void GameWorld::deliverToObject(const res::ResRef& target, const res::ResRef* sender, uint32_t mask,
                                intptr_t argument, const char* methodName, GameObjectPart* object) {
  bool handled = false;
  if (object->instance) {
    GameType* type = lockedGameType(*object, res::LOCK_DEFAULT);
    // An instance whose type cannot be locked gets nothing, and its script is not tried either.
    if (!type) return;
    handled = type->handleEvent(object->instance, sender, mask & kEventBits, argument) != 0;
    object = gameObjectPart(target.target());
  }
  if (!handled && object && object->scriptObject) formatEvent(target, sender, mask, argument, object, methodName);
}

// Walks the target's links and forwards the event through each matching record. The listener may
// add, replace or retire records meanwhile, which the walk copes with because LinkWalk::leaving is
// told of every record retired here.
void GameWorld::notifyListeners(const res::ResRef& target, const res::ResRef* sender, uint32_t mask,
                                intptr_t argument, GameObjectPart* object) {
  LinkWalk walk(object->links);
  while (ObjectLink* link = walk.next()) {
    if (link->kind != LinkKind::notification) continue;
    auto* record = static_cast<NotificationRecord*>(link);
    // The listener is gone, so the record can never deliver again.
    if (!record->handle) {
      retireNotification(record);
      continue;
    }
    if (!(record->mask & mask)) continue;
    // A kNoSender record ignores events that name a sender, but still goes on to the one-shot
    // check below.
    if (!sender || !(record->mask & NotificationRecord::kNoSender)) {
      // A message with event bits replaces the kind: message 0x400 turns event 0x10 into 0x400,
      // while message 0 passes 0x10 on.
      uint32_t forwardMask = record->message & kEventBits ? record->message : mask;
      // The data travels as a copy: the record may go while the listener handles it.
      std::string data;
      intptr_t forwardArgument = argument;
      if (record->message & NotificationRecord::kUseData) {
        data = record->data() ? record->data() : "";
        forwardArgument = record->data() ? reinterpret_cast<intptr_t>(data.c_str()) : 0;
      }
      // An event without a sender appears to come from the watched object; a given sender is kept
      // along the whole chain.
      deliverEvent(record->handle, sender ? sender : &target, forwardMask & kEventBits, forwardArgument,
                   record->methodName());
      // The links went with the target, so the walk must not be touched again.
      if (!target.target()) return;
    }
    // Delivery may already have taken this record off the list, and it must not be retired twice.
    if (walk.currentStays() && (record->mask & NotificationRecord::kOnce)) retireNotification(record);
  }
}

// The walks are told first, while the record is still linked. It then moves to deadNotifications
// rather than being freed here, since a delivery further up the stack may still be using it.
void GameWorld::retireNotification(NotificationRecord* record) {
  LinkWalk::leaving(record);
  record->handle.release();
  deadNotifications.pushBack(record);
}

// Writes the script text of a pair event. A value event carries the text "value,handle"; the other
// kinds carry a pointer to the pair record. False means the script is not called.
bool GameWorld::pairEventText(const res::ResRef& source, uint32_t kind, intptr_t argument, char* text, int size) {
  if (kind == kPairValueEvent) {
    float value = 0;
    uint32_t handle = 0;
    const char* argumentText = reinterpret_cast<const char*>(argument);
    // The handle is looked up rather than trusted as a pointer, so one whose record was removed
    // finds nothing.
    NodePairLink* pair =
        scanPairValue(argumentText, &value, &handle) ? pairRecords_.find(handle) : nullptr;
    if (!pair) {
      RLWarning("GameWorld::formatEvent: pair event without a live pair record (%s)",
                argumentText ? argumentText : "");
      return false;
    }
    res::ResRef related;
    uint32_t id = getInfo(pair->owner(otherSide(*pair, source)), kInfoRelatedObject, &related);
    RLFormatN(text, size, "%d %f", int(id), value);
    return true;
  }
  const auto* pair = reinterpret_cast<const NodePairLink*>(argument);
  if (!pair) return false;
  int32_t other = int32_t(idOf(pair->owner(otherSide(*pair, source))));
  if (kind == kCollisionEvent) {
    const Vec3& p = pair->pointA;
    // A strength of 20000 is written as 2.0, followed by the contact point.
    RLFormatN(text, size, "%d %f %f %f %f", other, pair->strength * 0.0001f, p.x, p.y, p.z);
  } else {
    RLFormatN(text, size, "%d", other);
  }
  return true;
}

// Turns the event into a script call: a hotkey passes its object, a timer its number, and
// everything else a string.
void GameWorld::formatEvent(const res::ResRef& target, const res::ResRef* sender, uint32_t mask, intptr_t argument,
                            GameObjectPart* object, const char* methodName) {
  script::JavaMachine* machine = script::JavaMachine::current();
  if (!machine || !object) return;
  // Here the argument is itself a script reference; neither the source nor methodName is used.
  if (mask == kHotkeyEvent) {
    callGameScriptMethod(object, "handleEvent", "(Ljava.io.Hotkey;)V", 0, kVMArgObject, script::Ref(argument),
                         kVMArgEnd);
    return;
  }
  // A sender that has since been destroyed counts as none.
  const res::ResRef& source = sender && sender->target() ? *sender : target;
  const uint32_t kind = mask & kEventBits;
  char buffer[kRLFormatSize];
  const char* text = nullptr;
  switch (kind) {
    case kCollisionEvent:
    case kPairValueEvent:
    case kTouchEvent:
    case kTouchEndEvent:
      if (!pairEventText(source, kind, argument, buffer, sizeof buffer)) return;
      text = buffer;
      break;
    case kTimerEvent:
      break;
    default:
      text = reinterpret_cast<const char*>(argument);
      break;
  }
  int32_t async = 0;
  script::vm_find_int_field(object->scriptObject, "asyncMode", &async);
  // A method named by the record wins over asyncMode.
  const char* method = methodName ? methodName : async ? "handleEventAsync" : "handleEvent";
  script::Ref sourceObject = GameRef::getScriptObject(*machine, source);
  // The timer's argument is a plain number, so it takes the overload with an int and is never read
  // as text.
  if (kind == kTimerEvent) {
    callGameScriptMethod(object, method, "(Ljava.util.resource.GameRef;II)V", 0, kVMArgObject, sourceObject,
                         kVMArgInt, int32_t(kind), kVMArgInt, int32_t(argument), kVMArgEnd);
  } else {
    script::Ref string = text ? machine->newString(text) : 0;
    callGameScriptMethod(object, method, "(Ljava.util.resource.GameRef;ILjava.lang.String;)V", 0, kVMArgObject,
                         sourceObject, kVMArgInt, int32_t(kind), kVMArgObject, string, kVMArgEnd);
  }
}

uint32_t GameWorld::getInfo(const res::ResRef& handle, int32_t kind, void* out) {
  return nodeInfo(handle.target(), kind, out);
}

// A native instance answers alone: its script is not asked, even when the answer is 0. A type node
// answers with a null instance.
uint32_t GameWorld::nodeInfo(res::ResourceNode* node, int32_t kind, void* out) {
  if (!node) return 0;
  if (node->type() == res::INSTANCE_GAME) {
    GameObjectPart* object = node->lock(kObjectLock) >= 0 ? gameObjectPart(node) : nullptr;
    if (!object) return 0;
    if (object->instance) {
      GameType* type = lockedGameType(*object, res::LOCK_DEFAULT);
      return type ? type->getInfo(object->instance, kind, out) : 0;
    }
    if (!object->scriptObject) return 0;
    // The script gives only a number; `out` stays as the caller left it.
    return callGameScriptMethod(object, "getInfo", "(I)I", kVMWait, kVMArgInt, kind, kVMArgEnd);
  }
  if (node->type() == res::RESTYPE_GAME) {
    GameTypePart* type = node->lock(res::LOCK_DEFAULT) >= 0 ? gameTypePart(node) : nullptr;
    return type && type->gameType ? type->gameType->getInfo(nullptr, kind, out) : 0;
  }
  return 0;
}

// Narrower than nodeInfo: type nodes and instances without the object flag answer 0.
uint32_t GameWorld::getNodeInfo(res::ResourceNode* node, int32_t kind, void* out) {
  if (!node || node->type() != res::INSTANCE_GAME || !(node->flags() & res::RIF_OBJECT)) return 0;
  return nodeInfo(node, kind, out);
}
