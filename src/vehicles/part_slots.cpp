/*
 * Answers questions about the slots that join parts into a tree and picks the slots by which a
 * part can be installed. A slot flagged as on the parent leads up the tree and one flagged as
 * holding a child leads down; the walks towards the root follow the first kind. The install
 * searches try a given target first, then the pending parent and, for a vehicle, the parts added
 * to it. An instance's slot records run parallel to its type's list of slot definitions, and much
 * of the code relies on that shared order. Moving slots are also given integer handles, so that a
 * text command can name them.
 */
#include "vehicles/part_slots.h"

#include "game/body_state.h"
#include "game/game_nodes.h"
#include "game/game_world.h"
#include "physics/physics_node.h"
#include "physics/physics_resource_nodes.h"
#include "platform/format.h"
#include "platform/scan.h"
#include "vehicles/part_definition.h"
#include "vehicles/part_type.h"
#include "vehicles/vehicle_constants.h"
#include "vehicles/vehicle_instances.h"

namespace {

constexpr int32_t kInfoNextAdded = 49;
constexpr int32_t kCategoryRack = 9;
// Either flag means the slot is taken, whichever end of the joint it is.
constexpr uint32_t kSlotJoined = kSlotOnParent | kSlotHoldsChild;
// Compared with squared distances, so it stands for 10000 units. It is also the answer for a slot
// without a position, and since the searches need a strictly smaller value, such a slot is not
// chosen when a point is given.
constexpr float kFarAway = 1e8f;
// Part trees are shallow; a deeper walk means a cycle.
constexpr int kMaxTreeDepth = 64;


// Only a slot and its own counterpart on a part of the same type are refused: slot 3 cannot join
// slot 3 of that type, but it can join slot 4.
bool mayPair(const res::ResourceNode* typeA, int32_t idA, const res::ResourceNode* typeB, int32_t idB) {
  return typeA != typeB || idA != idB;
}

bool isFree(const PartSlot& slot) { return !(slot.flags & kSlotJoined) && !(slot.flags & kSlotDisabled); }

float distanceSq(part& type, PartInstance& p, int32_t slotId, const Vec3& point) {
  Vec3 at{};
  return type.slotWorldPosition(p, slotId, at) ? lengthSq(at - point) : kFarAway;
}

// The own slots in step with their SlotDefs.
template <typename Visit>
void forEachSlot(part& type, PartInstance& p, Visit visit) {
  // Stops at the shorter of the two sequences, so a definition without a record is not visited.
  // The visitor returns true to end the walk early.
  int32_t n = 0;
  for (IntrusiveListNode* at = type.slots.first(); at && n < p.slotCount; at = type.slots.next(at), ++n)
    if (visit(*static_cast<SlotDef*>(at), p.slots[n])) return;
}

}  // namespace

PartObject partObject(res::ResourceNode* node) {
  // The node has to be locked before its game object is read; a null node or a failed lock gives
  // an empty result.
  GameObjectPart* object = node && node->lock(res::kPartLock) >= 0 ? gameObjectPart(node) : nullptr;
  if (!object) return {};
  auto* type = dynamic_cast<part*>(lockedGameType(*object, res::LOCK_DEFAULT));
  return {type, dynamic_cast<PartInstance*>(object->instance)};
}

// The first slot flagged as on the parent decides. An empty result means the part is a root or its
// parent could not be resolved.
PartObject parentOf(const PartInstance& p) {
  for (int32_t i = 0; i < p.slotCount; ++i)
    if (p.slots[i].flags & kSlotOnParent) return partObject(p.slots[i].other.target());
  return {};
}

// This table and the three below are each created on first use and shared by all callers, so a
// handle can be resolved without knowing the part it came from.
CheckedHandles<PartInstance>& partInstanceHandles() {
  static CheckedHandles<PartInstance> table;
  return table;
}

CheckedHandles<PartSlot>& partSlotHandles() {
  static CheckedHandles<PartSlot> table;
  return table;
}

CheckedHandles<SlotDef>& slotDefHandles() {
  static CheckedHandles<SlotDef> table;
  return table;
}

CheckedHandles<WingDef>& wingDefHandles() {
  static CheckedHandles<WingDef> table;
  return table;
}

void announceMovingSlots(part& type, PartInstance& p, const char* command) {
  forEachSlot(type, p, [&](SlotDef& def, PartSlot& slot) {
    if (def.moveIndex == 0) return false;
    // Handles are entered once and reused, so announcing the same part again sends the same
    // numbers.
    if (!slot.handle) slot.handle = partSlotHandles().enter(&slot);
    if (!def.handle) def.handle = slotDefHandles().enter(&def);
    char text[kRLFormatSize];
    // The text is the command word, the slot's handle and the definition's handle, for example
    // "word 12 7". resolveMovingSlot() reads this layout back, so the two must change together.
    RLFormat(text, "%s %d %d", command, int(slot.handle), int(def.handle));
    GameWorld::instance().sendEvent(p.vehicle, &p.object, kCommandEvent, reinterpret_cast<intptr_t>(text));
    return false;
  });
}

// Must run before the slot records go away, since the table refers to them by address. The
// definitions keep their handles because they belong to the type and not to this instance.
void withdrawMovingSlots(PartInstance& p) {
  for (int32_t i = 0; i < p.slotCount; ++i) {
    partSlotHandles().remove(p.slots[i].handle);
    p.slots[i].handle = 0;
  }
}

// Gives both pointers or neither, so a caller does not see a slot without its definition.
bool resolveMovingSlot(const char* text, PartSlot*& slot, SlotDef*& def) {
  int32_t handles[2] = {};
  // Skips the command word and reads the two numbers. With null or short text the missing ones
  // stay 0.
  RLScan(text ? text : "", "%*s %d %d", &handles[0], &handles[1]);
  slot = partSlotHandles().find(uint32_t(handles[0]));
  def = slotDefHandles().find(uint32_t(handles[1]));
  if (slot && def) return true;
  slot = nullptr;
  def = nullptr;
  return false;
}

PartSlot* part::findSlot(PartInstance& p, int32_t slotId) {
  PartSlot* found = nullptr;
  forEachSlot(*this, p, [&](SlotDef& def, PartSlot& slot) {
    if (def.id == slotId) found = &slot;
    return found != nullptr;
  });
  return found;
}

// Looks through the type's whole list, so unlike findSlot() it needs no instance and is not
// limited by slotCount.
SlotDef* part::findSlotDef(int32_t slotId) {
  for (IntrusiveListNode* at = slots.first(); at; at = slots.next(at))
    if (static_cast<SlotDef*>(at)->id == slotId) return static_cast<SlotDef*>(at);
  return nullptr;
}

SlotDef* part::slotDefAt(int32_t n) {
  IntrusiveListNode* at = n >= 0 ? slots.first() : nullptr;
  for (; at && n > 0; --n) at = slots.next(at);
  return static_cast<SlotDef*>(at);
}

SlotDef* part::slotDefOfRecord(PartInstance& p, const PartSlot* slot) {
  // Rejects a record that lies outside this instance's array, because the index below has a
  // meaning only inside it.
  if (!slot || slot < p.slots.get() || slot >= p.slots.get() + p.slotCount) return nullptr;
  return slotDefAt(int32_t(slot - p.slots.get()));
}

// The part itself is searched first and then each ancestor, so the nearest slot with the id wins.
// Id 0 means no slot.
PartSlot* part::findSlotUpwards(PartInstance& p, int32_t slotId) {
  if (slotId == 0) return nullptr;
  part* type = this;
  PartInstance* at = &p;
  for (int depth = 0; depth < kMaxTreeDepth; ++depth) {
    if (PartSlot* slot = type->findSlot(*at, slotId)) return slot;
    PartObject up = parentOf(*at);
    if (!up) return nullptr;
    // Type and instance have to move up together, as findSlot() reads the definitions of one
    // beside the records of the other.
    type = up.type;
    at = up.instance;
  }
  return nullptr;
}

int32_t part::rootSlotType(PartInstance& p, int32_t slotId) {
  part* type = this;
  PartInstance* at = &p;
  for (int depth = 0; depth < kMaxTreeDepth; ++depth) {
    const PartSlot* mount = nullptr;
    for (int32_t i = 0; i < at->slotCount && !mount; ++i)
      if (at->slots[i].flags & kSlotOnParent) mount = &at->slots[i];
    PartObject up = mount ? partObject(mount->other.target()) : PartObject{};
    if (!up) {
      const SlotDef* def = type->findSlotDef(slotId);
      // The type is in the low 16 bits, so 0x00020003 gives 3. An unknown slot gives 0.
      return def ? int32_t(def->typeAndFlags & 0xFFFF) : 0;
    }
    // From here on the id is that of the parent's slot this part sits on. The caller's slotId
    // therefore counts only when the part is itself the root; for a part on slot 5 of the root,
    // the result is the type of the root's slot 5.
    slotId = mount->otherSlotId;
    type = up.type;
    at = up.instance;
  }
  return 0;
}

// A lock on any joint between the part and the root locks everything below it. All three flags
// must be on the same slot.
int32_t part::isLocked(PartInstance& p) {
  PartInstance* at = &p;
  for (int depth = 0; at && depth < kMaxTreeDepth; ++depth) {
    for (int32_t i = 0; i < at->slotCount; ++i) {
      const uint32_t f = at->slots[i].flags;
      if ((f & kSlotOnParent) && (f & kSlotDisabled) && (f & kSlotLocked)) return 1;
    }
    at = parentOf(*at).instance;
  }
  return 0;
}

int32_t part::isSlotFree(PartInstance& p, int32_t slotId) {
  if (isLocked(p)) return 0;
  const PartSlot* slot = findSlot(p, slotId);
  return slot && isFree(*slot) ? 1 : 0;
}

int32_t part::slotWorldPosition(PartInstance& p, int32_t slotId, Vec3& out) {
  const PartSlot* slot = findSlot(p, slotId);
  const PhysicsNode* body = slot ? physicsNodeOf(slot->body) : nullptr;
  if (!body) return 0;
  // The slot's position is relative to its body, so it is turned by the body's rotation before the
  // body's position is added. On failure out is left untouched.
  out = body->position + body->rotation.rotate(slot->position);
  return 1;
}

int32_t part::firstChildId(PartInstance& p) {
  if (isLocked(p)) return -1;
  // Stricter than isLocked() for the part's own joint: a disabled slot on the parent is enough
  // here, without the locked flag.
  for (int32_t i = 0; i < p.slotCount; ++i)
    if ((p.slots[i].flags & kSlotOnParent) && (p.slots[i].flags & kSlotDisabled)) return -1;
  for (int32_t i = 0; i < p.slotCount; ++i) {
    if (!(p.slots[i].flags & kSlotHoldsChild)) continue;
    const res::ResourceNode* child = p.slots[i].other.target();
    // Only the first slot that holds a child is looked at. 0 means that there is no child or that
    // its node is gone.
    return child ? int32_t(child->id()) : 0;
  }
  return 0;
}

// Compares types only and does not ask whether a slot is taken, since no instance is involved.
int32_t part::firstPairableSlot(const res::ResRef& typeNode, int32_t slotId) {
  for (IntrusiveListNode* at = slots.first(); at; at = slots.next(at)) {
    const int32_t id = static_cast<SlotDef*>(at)->id;
    if (mayPair(owner.target(), id, typeNode.target(), slotId)) return id;
  }
  return 0;
}

int32_t part::pairableSlotOf(const res::ResRef& target) {
  PartObject other = partObject(target.target());
  if (!other) return 0;
  // Tries each slot of the target's type against this type's slots. The id returned is one of this
  // type's own slots, not the target's.
  for (IntrusiveListNode* at = other.type->slots.first(); at; at = other.type->slots.next(at))
    if (int32_t id = firstPairableSlot(other.type->owner, static_cast<SlotDef*>(at)->id)) return id;
  return 0;
}

int32_t part::nearestFreeSlot(PartInstance& p, const res::ResRef& typeNode, int32_t slotId, const Vec3* point) {
  if (isLocked(p)) return 0;
  int32_t best = 0;
  float bestDistance = kFarAway;
  forEachSlot(*this, p, [&](SlotDef& def, PartSlot& slot) {
    if (!isFree(slot) || !mayPair(owner.target(), def.id, typeNode.target(), slotId)) return false;
    // Without a point, the first free slot that fits is good enough and ends the search. With one,
    // all slots are measured and the earlier wins a tie.
    if (!point) {
      best = def.id;
      return true;
    }
    const float d = distanceSq(*this, p, def.id, *point);
    if (d < bestDistance) {
      bestDistance = d;
      best = def.id;
    }
    return false;
  });
  return best;
}

// Works in two ways. With targetSlot 0 it looks for any fitting pair, ignores otherSlotId and
// writes the target's slot it found. Otherwise it only checks that the two named slots are free
// and may be joined. Either way it returns the own slot's id, or 0 without a match.
int32_t part::matchSlots(PartInstance& p, int32_t otherSlotId, const res::ResRef& target, int32_t& targetSlot,
                         const Vec3* point) {
  if (target.target() == p.object.target()) return 0;
  if (int32_t(GameWorld::instance().getInfo(target, kInfoFreeSlots, nullptr)) <= 0) return 0;
  PartObject other = partObject(target.target());
  if (!other) return 0;
  int32_t own = 0;
  if (targetSlot == 0) {
    float bestDistance = kFarAway;
    forEachSlot(*this, p, [&](SlotDef& def, PartSlot& slot) {
      // A slot on the parent still counts in this search, while the check of two named slots below
      // asks for isFree().
      if ((slot.flags & kSlotHoldsChild) || (slot.flags & kSlotDisabled)) return false;
      const int32_t found = other.type->nearestFreeSlot(*other.instance, owner, def.id, point);
      if (!found) return false;
      const float d = point ? distanceSq(*other.type, *other.instance, found, *point) : 0;
      if (point && !(d < bestDistance)) return false;
      bestDistance = d;
      own = def.id;
      targetSlot = found;
      return point == nullptr;
    });
    return own;
  }
  if (!other.type->isSlotFree(*other.instance, targetSlot)) return 0;
  forEachSlot(*this, p, [&](SlotDef& def, PartSlot& slot) {
    if (!isFree(slot) || def.id != otherSlotId || !mayPair(owner.target(), def.id, other.type->owner.target(), targetSlot))
      return false;
    own = def.id;
    return true;
  });
  return own;
}

int32_t part::findInstallSlot(PartInstance& p, int32_t slotHint, res::ResRef& target, int32_t& targetSlot,
                              const Vec3* point) {
  if (int32_t own = matchSlots(p, slotHint, target, targetSlot, nullptr)) return own;
  GameWorld& world = GameWorld::instance();
  const int32_t category = int32_t(world.getInfo(p.pendingParent, kInfoCategory, nullptr));
  if (category != kCategoryVehicle && category != kCategoryRack) return 0;
  int32_t best = 0;
  float bestDistance = kFarAway;
  auto consider = [&](const res::ResRef& candidate) {
    // Starting from 0 makes matchSlots() search for a pair. The local also keeps a failed
    // candidate from changing the caller's targetSlot.
    int32_t slot = 0;
    const int32_t own = matchSlots(p, slotHint, candidate, slot, point);
    PartObject other = partObject(candidate.target());
    const float d = own && point && other ? distanceSq(*other.type, *other.instance, slot, *point) : 0;
    // Without a point every match has distance 0, so the first one stays, as 0 is not less than 0.
    if (!own || !(d < bestDistance)) return;
    bestDistance = d;
    best = own;
    targetSlot = slot;
    target.setNode(candidate.target());
  };
  consider(p.pendingParent);
  if (category == kCategoryVehicle) {
    // Kept across the calls, because each one is handed the part found before and replaces it with
    // the next.
    res::ResRef added;
    while (world.getInfo(p.pendingParent, kInfoNextAdded, &added) != 0 && added) consider(added);
  }
  return best;
}

// Judges by slot types alone, unlike findInstallSlot(), so occupied slots and distances play no
// part. Each attempt assigns slot, which leaves it 0 when nothing fits, and target changes only
// when another part is chosen.
int32_t part::findInstallTarget(PartInstance& p, res::ResRef& target, int32_t& slot) {
  if ((slot = pairableSlotOf(target)) != 0) return 1;
  GameWorld& world = GameWorld::instance();
  const int32_t category = int32_t(world.getInfo(p.pendingParent, kInfoCategory, nullptr));
  if (category != kCategoryVehicle && category != kCategoryRack) return 0;
  if ((slot = pairableSlotOf(p.pendingParent)) != 0) {
    target.setNode(p.pendingParent.target());
    return 1;
  }
  if (category != kCategoryVehicle) return 0;
  res::ResRef added;
  while (world.getInfo(p.pendingParent, kInfoNextAdded, &added) != 0 && added) {
    if ((slot = pairableSlotOf(added)) == 0) continue;
    target.setNode(added.target());
    return 1;
  }
  return 0;
}
