// The natives of java.game.parts.Part, Wheel and DynoData: a part's slots, wear and
// dirt, a wheel's index, and the engine model behind a DynoData object.
#include "vehicles/part_natives.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "game/body_state.h"
#include "game/game_nodes.h"
#include "game/game_packages.h"
#include "game/game_ref.h"
#include "platform/format.h"
#include "platform/scan.h"
#include "platform/utf.h"
#include "physics/physics_node.h"
#include "resources/resource_types.h"
#include "script/accessors.h"
#include "script/java_machine.h"
#include "script/natives/bindings.h"
#include "vehicles/engine_dyno.h"
#include "vehicles/engine_model.h"
#include "vehicles/part_slots.h"
#include "vehicles/part_type.h"
#include "vehicles/vehicle_instances.h"

// A namespace of their own: the other native sources here have natives of the same names.
namespace part_natives {
namespace {

using res::ResRef;
using script::CallInfo;
using script::NativeRow;
using script::Ref;

constexpr const char* kPart = "java.game.parts.Part";
constexpr const char* kWheel = "java.game.parts.Wheel";
constexpr const char* kDynoData = "java.game.parts.DynoData";

// Natives share a uint32_t return, so a float travels as its bit pattern. A plain cast would turn
// 0.25 into 0.
uint32_t floatResult(float f) { return script::vmFloatBits(f); }

// The receiver's part and, where asked, its type; both null when unavailable.
struct PartAccess {
  // Set without a type when the caller did not ask for one. Where the type was asked for, a
  // non-null type guarantees a non-null instance, which is why callers test the type alone.
  PartInstance* instance = nullptr;
  part* type = nullptr;
};

// The part of a game object node, locked with the wait given.
PartAccess partOfNode(res::ResourceNode* node, bool withType, int wait) {
  PartAccess a;
  // A null node and a failed lock both end in the empty PartAccess, so callers need no separate
  // lock error path.
  if (!node || node->lock(kNativeObjectLock, wait) < 0) return a;
  GameObjectPart* object = gameObjectPart(node);
  // A game object that holds something other than a part fails the cast and is treated like a
  // missing part.
  a.instance = object ? dynamic_cast<PartInstance*>(object->instance) : nullptr;
  if (a.instance && withType) {
    a.type = dynamic_cast<part*>(lockedGameType(*object, kNativeTypeLock));
    // Drops the instance too, so a caller that asked for the type never gets half a pair.
    if (!a.type) a.instance = nullptr;
  }
  return a;
}

// The script object carries a ResRef to the part's node rather than the part itself, so each
// native resolves and locks the node anew. A receiver without a handle, or a handle without a
// target, passes null on and comes back empty.
PartAccess partOf(CallInfo* call, Ref self, bool withType, int wait = res::LOCK_WAIT) {
  const ResRef* handle = script::nativeOf<ResRef>(call, self, script::kNativeResRef);
  return partOfNode(handle ? handle->target() : nullptr, withType, wait);
}

// For natives that work on instance data alone: the type is neither locked nor required, so they
// also answer for a part whose type is unavailable.
PartInstance* instanceOf(CallInfo* call, Ref self, int wait = res::LOCK_WAIT) {
  return partOf(call, self, false, wait).instance;
}

// The receiver's part with its type, after getArgs filled the one int argument.
PartAccess partWithArgument(CallInfo* call, int32_t& value) {
  Ref self = 0;
  // The receiver is the first argument of an instance native, so self has to come before the
  // declared one.
  call->getArgs(&self, &value);
  return partOf(call, self, true);
}

// ---- Part state --------------------------------------------------------------------

uint32_t getWear(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  const PartInstance* p = instanceOf(call, self);
  // Scripts see the reverse of the stored wear: a stored 0.75 reads as 0.25, and an unworn part as
  // 1. A missing part also reads as 1.
  return floatResult(p ? 1 - p->wear : 1.0f);
}

uint32_t setWear(CallInfo* call) {
  Ref self = 0;
  float value = 0;
  call->getArgs(&self, &value);
  // The inverse of getWear: a script value of 0.25 is stored as 0.75. There is no clamping, so 1.5
  // would be stored as -0.5. The argument is returned even when there is no part to write to.
  if (PartInstance* p = instanceOf(call, self)) p->wear = 1 - value;
  return floatResult(value);
}

// Stores a reciprocal: a maximum of 4 gives a damageScale of 0.25. setTear writes the same field,
// so the later of the two calls decides the scale.
uint32_t setMaxWear(CallInfo* call) {
  Ref self = 0;
  float value = 0;
  call->getArgs(&self, &value);
  // A zero would make the scale infinite: it is dropped.
  if (PartInstance* p = instanceOf(call, self); p && value != 0) p->damageScale = 1 / value;
  return 0;
}

uint32_t getTear(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  const PartInstance* p = instanceOf(call, self);
  return floatResult(p ? p->integrity : 1.0f);
}

uint32_t setTear(CallInfo* call) {
  Ref self = 0;
  float value = 0;
  call->getArgs(&self, &value);
  if (PartInstance* p = instanceOf(call, self)) {
    // The zero test guards the scale alone. setTear(2) stores integrity 2 and scale 0.5; a
    // following setTear(0) stores integrity 0 and leaves the scale at 0.5.
    if (value != 0) p->damageScale = 1 / value;
    p->integrity = value;
  }
  return floatResult(value);
}

uint32_t getLogo(CallInfo*) { return 0; }

uint32_t getMass(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  const PartInstance* p = instanceOf(call, self);
  // The physics root is preferred, and the body instance stands in when there is no root.
  const PhysicsNode* node = p ? physicsNodeOf(p->physicsRoot ? p->physicsRoot : p->bodyInstance) : nullptr;
  const PhysicsType* type = node ? node->type.type : nullptr;
  // The physics type keeps the inverse of the mass, so 0.05 is reported as 20. An inverse of 0 has
  // no finite mass; it yields 0, the same answer as a part without physics.
  return floatResult(type && type->inverseMass > 0 ? 1 / type->inverseMass : 0.0f);
}

uint32_t getDirt(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  // Passes a wait of 0 in place of the default LOCK_WAIT, as setDirt does. If the lock is not
  // obtained the result is 0, just as for a part with no dirt.
  const PartInstance* p = instanceOf(call, self, 0);
  return floatResult(p ? p->tintBlue : 0.0f);
}

// Scripts get resources as plain numbers, with 0 standing for a reference that has no target.
uint32_t resourceId(const ResRef& handle) {
  const res::ResourceNode* node = handle.target();
  return node ? uint32_t(node->id()) : 0;
}

uint32_t getTexture(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  const PartInstance* p = instanceOf(call, self);
  return p ? resourceId(p->texture) : 0;
}

uint32_t getMesh(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  const PartInstance* p = instanceOf(call, self);
  // The count is tested before the first element is touched, so a part with no meshes yields 0.
  return p && p->meshCount > 0 ? resourceId(p->meshes[0]) : 0;
}

uint32_t getRenderType(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  const PartInstance* p = instanceOf(call, self);
  return p && p->renderTypeCount > 0 ? resourceId(p->renderTypes[0]) : 0;
}

// The replacements of the part's texture, first mesh and first extra render type by
// the resource of that id; nothing is replaced where the part has none. 1 for a
// usable part.
template <class Replace>
uint32_t replaceVisual(CallInfo* call, uint32_t nodeType, Replace replace) {
  int32_t id = 0;
  const PartAccess a = partWithArgument(call, id);
  if (!a.type) return 0;
  // The id is combined with the node type of the calling native, since the script passes a bare
  // number. The handle is local and lasts until replace has returned.
  const ResRef handle(res::ResourceId(id), nodeType);
  replace(*a.type, *a.instance, handle);
  // Reports that the part was usable, not that something changed: setTexture on a part without a
  // texture still returns 1.
  return 1;
}

uint32_t setTexture(CallInfo* call) {
  return replaceVisual(call, res::RESOURCE_TEXTURE, [](part& type, PartInstance& p, const ResRef& h) {
    if (p.texture) type.setTexture(p, h);
  });
}

uint32_t setMesh(CallInfo* call) {
  return replaceVisual(call, res::RESOURCE_MESH, [](part& type, PartInstance& p, const ResRef& h) {
    if (p.meshCount > 0 && p.meshes[0]) type.setMesh(p, h, 0);
  });
}

uint32_t setRenderType(CallInfo* call) {
  return replaceVisual(call, res::RESTYPE_RENDER_OBJECT, [](part& type, PartInstance& p, const ResRef& h) {
    if (p.renderTypeCount > 0 && p.renderTypes[0]) type.setRenderTypeTexture(p, h);
  });
}

// The dirt pair of one part, recoloured.
void dirty(part& type, PartInstance& p, float level) {
  // The two tints are complementary: a level of 0.75 gives blue 0.75 and green 0.25. Both are
  // stored before recolour, which is handed nothing but the instance and so has to find them
  // there.
  p.tintBlue = level;
  p.tintGreen = 1 - level;
  type.recolour(p);
}

uint32_t setDirt(CallInfo* call) {
  Ref self = 0;
  float level = 0;
  int32_t recurse = 0;
  call->getArgs(&self, &level, &recurse);
  const PartAccess a = partOf(call, self, true, 0);
  if (!a.type) return 0;
  dirty(*a.type, *a.instance, level);
  if (!recurse) return 0;
  // Goes one level down: the parts added to this one are dirtied, but not the parts added to
  // those. An added part that cannot be locked or has no type is skipped and the walk goes on.
  for (IntrusiveListNode* at = a.instance->addedParts.first(); at; at = a.instance->addedParts.next(at)) {
    const PartAccess added = partOfNode(static_cast<AddedPart*>(at)->object.target(), true, 0);
    if (added.type) dirty(*added.type, *added.instance, level);
  }
  return 0;
}

uint32_t setSfxLoopParams(CallInfo* call) {
  Ref self = 0;
  float level = 0, pitch = 0;
  call->getArgs(&self, &level, &pitch);
  PartInstance* p = instanceOf(call, self);
  if (!p) return 0;
  p->sfxLevel = level;
  p->sfxPitch = pitch;
  // 1 tells the script that the values were stored; a missing part gives 0.
  return 1;
}

uint32_t flap(CallInfo* call) {
  Ref self = 0;
  int32_t unused = 0;
  call->getArgs(&self, &unused);
  // Moves nothing: the answer is 0 for a part whose type is available and -1 otherwise. The
  // argument is read because the registered descriptor has it.
  return partOf(call, self, true).instance ? 0 : uint32_t(-1);
}

// ---- Slots -------------------------------------------------------------------------

// The part's slot of an id, null where the part or the slot is missing.
PartSlot* slotOf(const PartAccess& a, int32_t id) { return a.type ? a.type->findSlot(*a.instance, id) : nullptr; }

// The slot named by a native's only argument, the slot id.
PartSlot* slotArgument(CallInfo* call) {
  // Slots are addressed in two ways, by id here and by list index in slotAt. With slots of ids 1
  // and 3, id 3 is the slot at index 1. The pointer returned refers to the part's own record, so
  // writes through it change the part.
  int32_t id = 0;
  const PartAccess a = partWithArgument(call, id);
  return slotOf(a, id);
}

uint32_t getSlots(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  const PartAccess a = partOf(call, self, true);
  return a.type ? uint32_t(a.type->slotCount) : 0;
}

uint32_t getSlotID(CallInfo* call) {
  int32_t index = 0;
  const PartAccess a = partWithArgument(call, index);
  if (!a.type) return 0;
  // A non-negative index goes to the type's definitions. Any negative one, not just -1, asks for
  // the slot on the parent.
  if (index >= 0) {
    const SlotDef* def = a.type->slotDefAt(index);
    return def ? uint32_t(def->id) : 0;
  }
  // The slot the part hangs on: its first with the parent link.
  for (int32_t i = 0; i < a.instance->slotCount; ++i) {
    if (!(a.instance->slots[i].flags & kSlotOnParent)) continue;
    // Definitions and instance slots share their order, so the index found among the instance's
    // flags also picks the definition.
    const SlotDef* def = a.type->slotDefAt(i);
    return def ? uint32_t(def->id) : 0;
  }
  return 0;
}

uint32_t getSlotIndex(CallInfo* call) {
  int32_t id = 0;
  const PartAccess a = partWithArgument(call, id);
  if (!a.type) return 0;
  for (int32_t i = 0; i < a.type->slotCount; ++i) {
    const SlotDef* def = a.type->slotDefAt(i);
    if (def && def->id == id) return uint32_t(i);
  }
  // An unknown id gives 0, the same as the first slot. With ids 1 and 3, id 3 gives 1, while both
  // 1 and 9 give 0; getSlotID on the result tells the last two apart.
  return 0;
}

uint32_t slotIDOnSlot(CallInfo* call) {
  const PartSlot* slot = slotArgument(call);
  return slot ? uint32_t(slot->otherSlotId) : 0;
}

uint32_t getVehicle(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  const PartInstance* p = instanceOf(call, self);
  return p && p->vehicle ? GameRef::getScriptObject(*call->machine, p->vehicle) : 0;
}

uint32_t partOnSlot(CallInfo* call) {
  int32_t id = 0;
  const PartAccess a = partWithArgument(call, id);
  if (!a.type) return 0;
  // The id -1 names the part itself, so it is answered before the slot lookup.
  if (id == -1) return GameRef::getScriptObject(*call->machine, a.instance->object);
  const PartSlot* slot = slotOf(a, id);
  return slot && slot->other ? GameRef::getScriptObject(*call->machine, slot->other) : 0;
}

uint32_t getSlotPos(CallInfo* call) {
  const PartSlot* slot = slotArgument(call);
  if (!slot) return 0;
  // The slot's current position, including a displacement from setSlotPos or setSlotDamage, not
  // the one in its definition.
  return script::newVector3(*call->machine, slot->position.x, slot->position.y, slot->position.z);
}

uint32_t getSlotBoneID(CallInfo* call) {
  const PartSlot* slot = slotArgument(call);
  // The number is the resource id of the slot's body, or 0 if the slot has none.
  return slot ? resourceId(slot->body) : 0;
}

// The slot at a list index, null outside the list.
PartSlot* slotAt(const PartAccess& a, int32_t index) {
  // The index has to fit both the type's count and the instance's, because the type describes the
  // slots while the array indexed below belongs to the instance.
  if (!a.type || index < 0 || index >= a.type->slotCount || index >= a.instance->slotCount) return nullptr;
  return &a.instance->slots[index];
}

uint32_t getSlotDamage(CallInfo* call) {
  Ref self = 0;
  int32_t index = 0;
  call->getArgs(&self, &index);
  const PartSlot* slot = slotAt(partOf(call, self, true), index);
  // Starts empty so that a missing slot and an undeformed one both return an empty string, which
  // setSlotDamage in turn reads as "not deformed".
  char text[kRLFormatSize] = "";
  if (slot && (slot->flags & kSlotDeformed)) {
    Vec3 ypr{};
    ypr.yprFromMat34(slot->rotation);
    // The order matches what setSlotDamage scans, position first and then the angles, so a saved
    // text can be fed back. Three decimals are kept: an offset of 0.0004 comes back as 0.
    RLFormat(text, "%.3f,%.3f,%.3f,%.3f,%.3f,%.3f", slot->position.x, slot->position.y, slot->position.z, ypr.x,
             ypr.y, ypr.z);
  }
  return call->machine->newString(text);
}

uint32_t setSlotDamage(CallInfo* call) {
  Ref self = 0, textObject = 0;
  int32_t index = 0;
  call->getArgs(&self, &index, &textObject);
  PartSlot* slot = slotAt(partOf(call, self, true), index);
  if (!slot) return 0;
  const script::StringEntry* entry = textObject ? call->machine->stringOf(textObject) : nullptr;
  // Script strings are UTF-16, while the length test and the scan need bytes. A null string or a
  // missing entry becomes an empty text and so clears the mark below.
  const Utf8Text text(entry ? entry->text.data() : u"");
  if (!text.text() || std::strlen(text.text()) < 2) {
    // Only the mark is cleared. Position and rotation stay as they are; setSlotPos with two nulls
    // is the call that restores the definition.
    slot->flags &= ~kSlotDeformed;
    return 0;
  }
  // Zeroed first, so a number that the scan leaves unfilled counts as 0 and not as garbage.
  float v[6] = {};
  RLScan(text.text(), "%f,%f,%f,%f,%f,%f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  slot->position = {v[0], v[1], v[2]};
  slot->rotation.fromYprValues(v[3], v[4], v[5]);
  slot->flags |= kSlotDeformed;
  return 0;
}

uint32_t setSlotPos(CallInfo* call) {
  Ref self = 0, offset = 0, angles = 0;
  int32_t id = 0;
  call->getArgs(&self, &id, &offset, &angles);
  const PartAccess a = partOf(call, self, true);
  PartSlot* slot = slotOf(a, id);
  const SlotDef* def = slot ? a.type->slotDefOfRecord(*a.instance, slot) : nullptr;
  if (!def) return 0;
  // Starting from the definition keeps calls from adding up: with a defined x of 0.5, an offset of
  // 0.25 gives 0.75 however often it is applied. With both arguments null the slot ends up back at
  // its definition, no longer deformed.
  slot->position = def->position;
  slot->rotation = def->rotation;
  slot->flags &= ~kSlotDeformed;
  if (offset) {
    float v[3];
    script::vm_get_vector3(v, offset);
    slot->position = slot->position + Vec3{v[0], v[1], v[2]};
    slot->flags |= kSlotDeformed;
  }
  if (angles) {
    float v[3];
    script::yprFields().read(angles, v);
    Mat34 turn = Mat34::identity();
    turn.fromYprValues(v[0], v[1], v[2]);
    // The angles are a turn combined with the defined rotation, not a replacement for it.
    slot->rotation.mul(slot->rotation, turn);
    slot->flags |= kSlotDeformed;
  }
  res::ResourceNode* otherNode = slot->other.target();
  // With nothing attached there is no part to move; the new pose simply stays in the slot.
  if (!otherNode) return 0;
  // The part that moves: this one on its parent link, else the one on the slot.
  const PartAccess moved = slot->flags & kSlotOnParent ? a : partOfNode(otherNode, true, res::LOCK_WAIT);
  if (!moved.type) return 0;
  moved.type->repose(*moved.instance);
  // Runs after the part's own repose, so the children are handled once their parent has its new
  // pose.
  moved.type->reposeChildren(*moved.instance);
  return 0;
}

constexpr uint32_t kSlotStates = kSlotDisabled | kSlotLocked;

void setSlotState(PartSlot& slot, int32_t mode) {
  // Both bits are cleared first, so the mode replaces the old state. Mode 1 sets disabled, mode 2
  // sets disabled and locked, and any other value, 0 or 7 for example, leaves the slot enabled.
  slot.flags &= ~kSlotStates;
  if (mode == 1) slot.flags |= kSlotDisabled;
  if (mode == 2) slot.flags |= kSlotStates;
}

uint32_t disableSlot(CallInfo* call) {
  Ref self = 0;
  int32_t id = 0, mode = 0;
  call->getArgs(&self, &id, &mode);
  PartSlot* slot = slotOf(partOf(call, self, true), id);
  if (!slot) return 0;
  setSlotState(*slot, mode);
  // A connection has a slot record on each side, so the same mode goes to the slot of the attached
  // part that faces this one. With nothing attached, the access is empty and the counterpart null.
  const PartAccess other = partOfNode(slot->other.target(), true, res::LOCK_WAIT);
  if (PartSlot* counterpart = other.type ? other.type->findSlot(*other.instance, slot->otherSlotId) : nullptr)
    setSlotState(*counterpart, mode);
  return 0;
}

uint32_t isSlotDisabled(CallInfo* call) {
  const PartSlot* slot = slotArgument(call);
  if (!slot) return 0;
  // Locked has to be tested first: mode 2 sets both bits, and testing disabled first would report
  // it as 1.
  if (slot->flags & kSlotLocked) return 2;
  return slot->flags & kSlotDisabled ? 1 : 0;
}

// ---- Wheel -------------------------------------------------------------------------

uint32_t getWheelIndex(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  const PartInstance* p = instanceOf(call, self);
  // The index follows from the type of the slot the wheel is mounted on, not from the wheel
  // itself. Without a part it is -1.
  return uint32_t(p ? wheelIndexOfSlotType(p->mountSlotType) : -1);
}

// The descriptor promises an object, so this 0 reaches the script as null.
uint32_t getWheelInfo(CallInfo*) { return 0; }

// ---- DynoData ----------------------------------------------------------------------

EngineModel* modelOf(CallInfo* call, Ref self) {
  return script::nativeOf<EngineModel>(call, self, script::kNativeEngineModel);
}

uint32_t newNative(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  // An object that already has a model keeps it, so a repeated call neither leaks nor resets it.
  // The model belongs to the script object's native slot until deleteNative.
  if (self && !modelOf(call, self)) call->machine->setNative(self, script::kNativeEngineModel, new EngineModel);
  return 0;
}

uint32_t deleteNative(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  if (!self) return 0;
  delete modelOf(call, self);
  // Clearing the slot after the delete keeps modelOf from returning the freed model. A second call
  // then deletes null, which does nothing.
  call->machine->setNative(self, script::kNativeEngineModel, nullptr);
  return 0;
}

// The fields of a DynoData script object.
class ScriptDyno final : public DynoFields {
public:
  explicit ScriptDyno(Ref object) : object_(object) {}
  float getFloat(const char* name) override { return script::vm_get_float_field(object_, name); }
  void setFloat(const char* name, float value) override { script::vm_set_float_field(object_, name, value); }
  void fillArray(const char* name, const float* values, int32_t count) override {
    const Ref array = script::vm_get_instance_field(object_, name, "[F");
    if (!array || !values) return;
    // The script chose the array's size, so the copy stops at the shorter of the two lengths.
    // Elements past count keep their old values.
    const int32_t length = int32_t(script::vm_get_native_ptr(array, script::vm_array_length_slot));
    // Negative values are written as 0.
    for (int32_t i = 0; i < std::min(length, count); ++i)
      script::vm_set_array_element(array, i, script::vmFloatBits(std::max(values[i], 0.0f)));
  }

private:
  Ref object_;
};

uint32_t calcDynoNative(CallInfo* call) {
  Ref self = 0;
  float n = 0;
  call->getArgs(&self, &n);
  if (!self) return floatResult(0);
  EngineModel* bound = modelOf(call, self);
  // A DynoData without a model gets one for the length of this call, freed on return. Exactly one
  // of the two pointers is set.
  std::unique_ptr<EngineModel> temporary(bound ? nullptr : new EngineModel);
  ScriptDyno fields(self);
  // Results reach the script through the object's fields; the float returned below is 0 in every
  // case.
  calcDyno(bound ? *bound : *temporary, !bound, fields, n);
  return floatResult(0);
}

// Serves getTorque and getHP, which differ in the column they read from table 0. The second script
// argument is read and ignored. The engine speed is looked up between table entries: with a step
// of 100 and torques 0, 100 and 200, a speed of 150 gives 150.
template <bool kHp>
uint32_t tableValue(CallInfo* call) {
  Ref self = 0;
  float rpm = 0, unused = 0;
  call->getArgs(&self, &rpm, &unused);
  const EngineModel* m = self ? modelOf(call, self) : nullptr;
  if (!m) return floatResult(0);
  const EngineModel::Table& t = m->tables[0];
  return floatResult(EngineModel::lookup(t, kHp ? t.hp.get() : t.torque.get(), rpm));
}

// A script float array's elements; empty for null.
std::vector<float> floatsOf(Ref array) {
  std::vector<float> values;
  if (!array) return values;
  // The length sits in a native slot of the array object, not in a script field.
  const int32_t length = int32_t(script::vm_get_native_ptr(array, script::vm_array_length_slot));
  for (int32_t i = 0; i < length; ++i) values.push_back(script::vm_get_array_float(array, i));
  return values;
}

uint32_t setTorquesStepped(CallInfo* call) {
  Ref self = 0, torques = 0;
  int32_t table = 0;
  float maxRpm = 0;
  call->getArgs(&self, &table, &maxRpm, &torques);
  EngineModel* m = self ? modelOf(call, self) : nullptr;
  if (!m || !torques) return 0;
  const std::vector<float> values = floatsOf(torques);
  // One of two overloads of setTorques: here the entries are evenly spaced up to maxRpm. Eight
  // torques up to 7000 give a step of 1000. The table number is passed on unchecked for setTorques
  // to judge.
  m->setTorques(table, maxRpm, values.data(), int32_t(values.size()));
  return 0;
}

uint32_t setTorquesPaired(CallInfo* call) {
  Ref self = 0, rpms = 0, torques = 0;
  int32_t table = 0;
  call->getArgs(&self, &table, &rpms, &torques);
  EngineModel* m = self ? modelOf(call, self) : nullptr;
  if (!m || !rpms || !torques) return 0;
  const std::vector<float> r = floatsOf(rpms), t = floatsOf(torques);
  // setTorques gets a single count for both arrays, so unequal lengths have to stop here;
  // otherwise a shorter rpm array would be read past its end. The model keeps its old table.
  if (r.size() != t.size()) {
    call->machine->error("inconsistent torque array sizes!");
    return 0;
  }
  m->setTorques(table, r.data(), t.data(), int32_t(t.size()));
  return 0;
}

// Each descriptor has to agree with what its function reads through getArgs, in order and type,
// since nothing checks the two against each other at compile time. The two setTorques rows share a
// name and are told apart by descriptor alone.
constexpr NativeRow kPartNatives[] = {
    {kPart, "getSlots", "()I", getSlots},
    {kPart, "getSlotID", "(I)I", getSlotID},
    {kPart, "getSlotIndex", "(I)I", getSlotIndex},
    {kPart, "partOnSlot", "(I)Ljava.game.parts.Part;", partOnSlot},
    {kPart, "slotIDOnSlot", "(I)I", slotIDOnSlot},
    {kPart, "getSlotPos", "(I)Ljava.lang.Vector3;", getSlotPos},
    {kPart, "getSlotBoneID", "(I)I", getSlotBoneID},
    {kPart, "getSlotDamage", "(I)Ljava.lang.String;", getSlotDamage},
    {kPart, "setSlotDamage", "(ILjava.lang.String;)V", setSlotDamage},
    {kPart, "setSlotPos", "(ILjava.lang.Vector3;Ljava.lang.Ypr;)V", setSlotPos},
    {kPart, "disableSlot", "(II)V", disableSlot},
    {kPart, "isSlotDisabled", "(I)I", isSlotDisabled},
    {kPart, "getVehicle", "()Ljava.game.Vehicle;", getVehicle},
    {kPart, "getWear", "()F", getWear},
    {kPart, "setWear", "(F)F", setWear},
    {kPart, "setMaxWear", "(F)V", setMaxWear},
    {kPart, "getTear", "()F", getTear},
    {kPart, "setTear", "(F)F", setTear},
    {kPart, "getTexture", "()I", getTexture},
    {kPart, "setTexture", "(I)I", setTexture},
    {kPart, "getMesh", "()I", getMesh},
    {kPart, "setMesh", "(I)I", setMesh},
    {kPart, "getRenderType", "()I", getRenderType},
    {kPart, "setRenderType", "(I)I", setRenderType},
    {kPart, "getLogo", "()I", getLogo},
    {kPart, "getMass", "()F", getMass},
    {kPart, "setSfxLoopParams", "(FF)I", setSfxLoopParams},
    {kPart, "flap", "(I)I", flap},
    {kPart, "setDirt", "(FI)V", setDirt},
    {kPart, "getDirt", "()F", getDirt},
    {kWheel, "getWheelIndex", "()I", getWheelIndex},
    {kWheel, "getWheelInfo", "()Ljava.game.parts.WheelRef;", getWheelInfo},
    {kDynoData, "newNative", "()V", newNative},
    {kDynoData, "deleteNative", "()V", deleteNative},
    {kDynoData, "calcDyno", "(F)F", calcDynoNative},
    {kDynoData, "getTorque", "(FF)F", tableValue<false>},
    {kDynoData, "getHP", "(FF)F", tableValue<true>},
    {kDynoData, "setTorques", "(IF[F)V", setTorquesStepped},
    {kDynoData, "setTorques", "(I[F[F)V", setTorquesPaired},
};

}  // namespace
}  // namespace part_natives

std::span<const script::NativeRow> partNativeRows() { return part_natives::kPartNatives; }

void InitPartNatives(script::JavaMachine& machine) {
  script::registerRows(machine, partTypeNativeRows());
  script::registerRows(machine, part_natives::kPartNatives);
}
