// The car instance setters, actions and sub-object handles of java.game.parts.Chassis.
#include <algorithm>

#include "game/game_nodes.h"
#include "physics/physics_world.h"
#include "script/accessors.h"
#include "script/java_machine.h"
#include "script/natives/bindings.h"
#include "vehicles/car_record_handles.h"
#include "vehicles/car_type.h"
#include "vehicles/chassis_natives.h"
#include "vehicles/vehicle_instances.h"

using script::CallInfo;
using script::Ref;
using script::vmBitsFloat;

namespace {

// The float arrives as raw 32-bit VM bits and is reinterpreted, not converted. Without a car
// behind the receiver the call does nothing.
uint32_t setMileage(CallInfo* call) {
  Ref self = 0;
  uint32_t v = 0;
  call->getArgs(&self, &v);
  if (CarInstance* c = receiverCar(call, self, kCarLightLock)) c->odometer = vmBitsFloat(v);
  return 0;
}

// The part type of an added part's object, its type node locked.
part* partTypeOf(res::ResourceNode* object) {
  // Null comes back for an object that is not a game object, and from the cast for a game type
  // that is not a part, so callers need one null test.
  GameObjectPart* p = gameObjectPart(object);
  return p ? dynamic_cast<part*>(lockedGameType(*p, kCarTypeLock)) : nullptr;
}

// The texture is chosen on the type, which its cars share, but render types are refreshed only for
// this car and the parts attached to it.
uint32_t setDirtType(CallInfo* call) {
  Ref self = 0;
  uint32_t n = 0;
  call->getArgs(&self, &n);
  CarInstance* c = receiverCar(call, self);
  car* type = c ? carTypeOf(*c) : nullptr;
  // The count is a divisor below, so a type without dirt textures has to leave here.
  if (!type || type->dirtTextureCount <= 0) return 0;
  const int32_t count = type->dirtTextureCount;
  // The double remainder wraps negative numbers too, since % keeps the sign in C++. With 3
  // textures, 7 gives 1, and -1 gives (-1 + 3) % 3 = 2, the last one.
  type->dirtTexture.setNode(type->dirtTextures[(int32_t(n) % count + count) % count].target());
  type->refreshRenderTypes(*c);
  for (IntrusiveListNode* at = c->addedParts.first(); at; at = c->addedParts.next(at)) {
    res::ResourceNode* object = static_cast<AddedPart*>(at)->object.target();
    // The list can hold objects without a PartInstance; they are passed over.
    auto* added = instanceOf<PartInstance>(object);
    if (part* addedType = added ? partTypeOf(object) : nullptr) addedType->refreshRenderTypes(*added);
  }
  return 0;
}

uint32_t setSlipLogMode(CallInfo* call) {
  uint32_t unused = 0;
  call->getArgs(nullptr, &unused);
  return 0;
}

// The engine set-up's first step: the car gets its own parameter record, so that the
// script's engine values stop going to the record its type shares.
uint32_t forceUpdate(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  CarInstance* c = receiverCar(call, self);
  // A car that already owns its record keeps it, so a repeated call does not discard values set
  // since the first one.
  if (!c || !c->params || c->ownParams) return 0;
  c->ownParams = std::make_unique<CarParams>(*c->params);
  // Readers and setters go through params, so it has to point at the copy, while ownParams keeps
  // the copy alive.
  c->params = c->ownParams.get();
  return 0;
}

// Starts the load without waiting for it.
void request(res::ResRef& handle) {
  if (handle.target()) handle.loadFraction(1, 0);
}

uint32_t preCache(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  // With a wait of 0 the call does not ask to wait for the car itself, in keeping with the
  // requests below.
  CarInstance* c = receiverCar(call, self, kCarLock, 0);
  car* type = c ? carTypeOf(*c) : nullptr;
  if (!type) return 0;
  type->setLodMask(*c, c->lodMask);
  for (res::ResRef& sound : type->tyreSounds) request(sound);
  for (res::ResRef& sound : type->furtherSounds) request(sound);
  // A car without parameters still gets its type's sounds and display items requested.
  if (CarParams* p = c->params) {
    for (SfxTable* table : {&p->engineUp, &p->engineDown, &p->exhaust, &p->impacts})
      for (EngineSoundEntry& item : table->entries) request(item.sound);
    for (res::ResRef& horn : p->horns) request(horn);
    for (LinkedRef* sound : {&p->nitroSound, &p->furtherSound, &p->gearWhine[0], &p->gearWhine[1]}) request(*sound);
  }
  for (int32_t i = 0; i < type->osdItemCount; ++i) request(type->osdItems[i].renderType);
  return 0;
}

// Compares resource ids along the list and skips entries whose object handle is empty.
bool hasAddedPart(CarInstance& c, res::ResourceId id) {
  for (IntrusiveListNode* at = c.addedParts.first(); at; at = c.addedParts.next(at)) {
    const res::ResourceNode* object = static_cast<AddedPart*>(at)->object.target();
    if (object && object->id() == id) return true;
  }
  return false;
}

// Changes or deletes the entry of handle h (answering h, or 0 once deleted), or makes
// one for an attached part (answering its handle).
int32_t buck(CarInstance& c, res::ResourceId id, int32_t h, const float v[4]) {
  if (h > 0) {
    // Handle and part id must both match, so a handle given with another part's id changes
    // nothing.
    auto entry = std::find_if(c.buckEntries.begin(), c.buckEntries.end(),
                              [&](const BuckEntry& e) { return e.handle == h && e.part == id; });
    // An unknown handle is answered unchanged, just as after a successful change.
    if (entry == c.buckEntries.end()) return h;
    // Either of the first two values at zero or below deletes the entry: {0, 1, 0, 1} erases it
    // and answers 0.
    if (v[0] <= 0 || v[1] <= 0) {
      c.buckEntries.erase(entry);
      return 0;
    }
    std::copy(v, v + 4, entry->values);
    return h;
  }
  if (!hasAddedPart(c, id)) return h;
  // The counter only goes up, also after a deletion, so an old handle cannot come to mean a newer
  // entry.
  BuckEntry e{id, {v[0], v[1], v[2], v[3]}, 1, PhysicsWorld::instance().simulationTime(), ++c.lastBuckHandle};
  c.buckEntries.push_back(e);
  return e.handle;
}

uint32_t setBuck(CallInfo* call) {
  Ref self = 0;
  uint32_t id = 0, h = 0, a = script::vmFloatBits(-1), b = 0, cc = 0, d = script::vmFloatBits(1);
  call->getArgs(&self, &id, &h, &a, &b, &cc, &d);
  CarInstance* c = receiverCar(call, self, kCarLightLock);
  const float v[4] = {vmBitsFloat(a), vmBitsFloat(b), vmBitsFloat(cc), vmBitsFloat(d)};
  // 0 is the answer without a car as well as after a deletion.
  return c ? uint32_t(buck(*c, id, int32_t(h), v)) : 0;
}

uint32_t getSfxTable(CallInfo* call) {
  Ref self = 0;
  uint32_t index = 0;
  call->getArgs(&self, &index);
  CarInstance* c = receiverCar(call, self, kCarLock, 0);
  // The index is unsigned, so a negative script value becomes a huge one and fails the same test
  // as 4.
  if (!c || index > 3) return 0;
  return newRecordObject(call, kSfxTableClass, kNativeSfxTable, sfxTableHandles().bind(*c, int32_t(index)));
}

uint32_t getDifferential(CallInfo* call) {
  Ref self = 0;
  uint32_t index = 0;
  call->getArgs(&self, &index);
  CarInstance* c = receiverCar(call, self, kCarLock, 0);
  if (!c) return 0;
  // A negative index becomes kAxleDifferentials, one past the last axle, which stands for the
  // centre differential. With four axles, 5 gives 1 and -1 gives 4.
  const int32_t i = int32_t(index) < 0 ? kAxleDifferentials : int32_t(index) % kAxleDifferentials;
  return newRecordObject(call, kCarDifferentialClass, kNativeCarDifferential, differentialHandles().bind(*c, i));
}

// Each descriptor has to agree with the order and width of what its function reads through
// getArgs, because arguments are handed over as untyped 32-bit values.
constexpr script::NativeRow kActionRows[] = {
    {kChassisClass, "setMileage", "(F)V", setMileage},
    {kChassisClass, "setDirtType", "(I)V", setDirtType},
    {kChassisClass, "setSlipLogMode", "(I)V", setSlipLogMode},
    {kChassisClass, "forceUpdate", "()V", forceUpdate},
    {kChassisClass, "preCache", "()V", preCache},
    {kChassisClass, "setBuck", "(IIFFFF)I", setBuck},
    {kChassisClass, "getSfxTable", "(I)Ljava.game.parts.SfxTable;", getSfxTable},
    {kChassisClass, "getDifferential", "(I)Ljava.game.parts.CarDifferential;", getDifferential},
};

}  // namespace

void registerChassisActionRows(script::JavaMachine& machine) { script::registerRows(machine, kActionRows); }
