// The setters of java.game.parts.Chassis on the parameter record the car uses.
#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

#include "script/accessors.h"
#include "script/java_machine.h"
#include "script/natives/bindings.h"
#include "vehicles/car_type.h"
#include "vehicles/chassis_natives.h"
#include "vehicles/tyre_model.h"
#include "vehicles/vehicle_instances.h"

using script::CallInfo;
using script::Ref;
using script::vmBitsFloat;
using script::vmFloatBits;

// Answers -1 for a null reference or anything that is not an array, and 0 for an empty array, so
// callers can tell the two apart. As a loop bound, -1 runs no iteration.
int32_t scriptArrayLength(CallInfo* call, Ref array) {
  script::Instance* a = array ? call->machine->object(array) : nullptr;
  return a && a->cls->isArray() ? int32_t(a->elementCount) : -1;
}

namespace {

// The receiver's parameter record after getArgs filled the float arguments.
template <class... Words>
CarParams* paramsCall(CallInfo* call, uint32_t lockFlags, Words*... words) {
  // The receiver is read first, so the words line up with the script arguments in signature order.
  // They are filled before the car is looked up, which lets a caller use them even when the result
  // is null.
  Ref self = 0;
  call->getArgs(&self, words...);
  CarInstance* c = receiverCar(call, self, lockFlags);
  return c ? c->params : nullptr;
}

// Float arguments arrive as their raw bits: the word 0x3F800000 reads as 1.0, where a plain cast
// would give about a billion.
float f(uint32_t word) { return vmBitsFloat(word); }

// The first n values of a float array into out; none for null.
void readFloats(CallInfo* call, Ref array, float* out, int32_t most) {
  // A shorter array leaves the tail of out as it was: two values with most = 4 write out[0] and
  // out[1]. A null array gives n = -1.
  const int32_t n = std::min(scriptArrayLength(call, array), most);
  for (int32_t i = 0; i < n; ++i) out[i] = script::vm_get_array_float(array, i);
}

// Unpacks its own arguments because it writes to the car as well as to the record.
uint32_t setTorque(CallInfo* call) {
  Ref self = 0;
  uint32_t v = 0;
  call->getArgs(&self, &v);
  CarInstance* c = receiverCar(call, self);
  if (!c || !c->params) return 0;
  c->params->torqueFactors[0] = c->params->torqueFactors[1] = f(v);
  // The products hold the engine wear as it stands at this call: a wear factor of 0.8 and an
  // argument of 1.5 store 1.2 in both multipliers.
  c->engineTorqueMultiplier = c->secondTorqueMultiplier = wearFactor(c->engineWear.wear) * f(v);
  return 0;
}

// The float arguments into those fields of the record, in order.
template <float CarParams::*... Fields>
uint32_t setFloatFields(CallInfo* call) {
  // One zeroed word per field; std::apply turns the array into the separate pointers that
  // paramsCall expects.
  std::array<uint32_t, sizeof...(Fields)> words{};
  CarParams* p = std::apply([call](auto&... w) { return paramsCall(call, kCarLock, &w...); }, words);
  if (!p) return 0;
  // The comma fold runs left to right, so the template order of the fields must match the script's
  // argument order. For setSteerWheel the first word goes to rimRadius and the second to
  // handHeight.
  const uint32_t* word = words.data();
  ((p->*Fields = f(*word++)), ...);
  return 0;
}

const res::ResRef* soundArgument(CallInfo* call, Ref sound) {
  return sound ? script::nativeOf<res::ResRef>(call, sound, script::kNativeResRef) : nullptr;
}

// A slot outside 0 to 3 drops the whole call, pitch included.
uint32_t setHornSFX(CallInfo* call) {
  Ref sound = 0;
  uint32_t pitch = 0, slot = 0;
  CarParams* p = paramsCall(call, kCarLightLock, &sound, &pitch, &slot);
  const int32_t i = int32_t(slot);
  if (!p || i < 0 || i > 3) return 0;
  // A null sound keeps the horn's present node, while the pitch below is still stored.
  if (const res::ResRef* handle = soundArgument(call, sound)) p->horns[i].setNode(handle->target());
  p->hornPitch[i] = f(pitch);
  return 0;
}

// The signature carries a float after the sound; it is read and dropped.
uint32_t setNitroSFX(CallInfo* call) {
  Ref sound = 0;
  uint32_t unused = 0;
  CarParams* p = paramsCall(call, kCarLightLock, &sound, &unused);
  const res::ResRef* handle = soundArgument(call, sound);
  if (p && handle) p->nitroSound.setNode(handle->target());
  return 0;
}

// A negative argument selects the fallback for its position, while zero is stored as given: (-1,
// 60, -1) becomes 10, 60, 0.
uint32_t setCooling(CallInfo* call) {
  uint32_t v[3] = {};
  CarParams* p = paramsCall(call, kCarLock, &v[0], &v[1], &v[2]);
  if (!p) return 0;
  const float fallback[3] = {10, 50, 0};
  for (int k = 0; k < 3; ++k) p->cooling[k] = f(v[k]) < 0 ? fallback[k] : f(v[k]);
  return 0;
}

// Ratios go to gears 1 to 6 of the table (0 is neutral), at most six of them; the two
// values after them in the record are the reverse ratio and the final drive.
constexpr int kMaxGearRatios = 6;

// A null array changes nothing, not even the reverse ratio or final drive. An empty one sets
// gearCount to 0 and still stores both. With five ratios, slots 1 to 5 are written and slot 6
// keeps its old value.
uint32_t setGearRatios(CallInfo* call) {
  Ref ratios = 0;
  uint32_t reverse = 0, finalDrive = 0;
  CarParams* p = paramsCall(call, kCarLock, &ratios, &reverse, &finalDrive);
  const int32_t n = std::min(scriptArrayLength(call, ratios), kMaxGearRatios);
  if (!p || n < 0) return 0;
  p->gearCount = n;
  readFloats(call, ratios, &p->gearRatios[1], n);
  p->gearRatios[kGearSlots - 1] = f(reverse);
  p->finalDrive = f(finalDrive);
  return 0;
}

// The script supplies six of the times; the seventh is reset to 1 on each call that reaches a
// record.
uint32_t setTransmissionTimes(CallInfo* call) {
  uint32_t v[6] = {};
  CarParams* p = paramsCall(call, kCarLock, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  if (!p) return 0;
  for (int k = 0; k < 6; ++k) p->transmissionTimes[k] = f(v[k]);
  p->transmissionTimes[6] = 1.0f;
  return 0;
}

// Sets the inertia when above 0 and answers the one in force.
uint32_t setInertia(CallInfo* call, float CarParams::*field) {
  uint32_t v = 0;
  CarParams* p = paramsCall(call, kCarLock, &v);
  if (!p) return 0;
  // Zero, a negative number or NaN leaves the field alone, so a script can pass 0 just to read the
  // value.
  if (f(v) > 0) p->*field = f(v);
  return vmFloatBits(p->*field);
}
uint32_t setEngineInertia(CallInfo* call) { return setInertia(call, &CarParams::engineInertia); }
uint32_t setDrivetrainInertia(CallInfo* call) { return setInertia(call, &CarParams::drivetrainInertia); }

// The first argument is a float used as a switch: above 0.5 fills lossA, while 0.5 or less fills
// lossB. Up to four values are copied.
uint32_t setEngineLoss(CallInfo* call) {
  uint32_t which = 0;
  Ref values = 0;
  if (CarParams* p = paramsCall(call, kCarLock, &which, &values))
    readFloats(call, values, f(which) > 0.5f ? p->lossA : p->lossB, 4);
  return 0;
}

uint32_t setRevLimit(CallInfo* call) {
  Ref self = 0;
  uint32_t v[5] = {};
  call->getArgs(&self, &v[0], &v[1], &v[2], &v[3], &v[4]);
  CarInstance* c = receiverCar(call, self);
  if (!c || !c->params || !carTypeOf(*c)) return 0;
  CarParams& p = *c->params;
  // The position in this list pairs each field with its argument, so reordering it would silently
  // swap limits.
  float* limits[] = {&p.revLimit, &p.furtherLimit, &p.releaseRpm, &p.secondRevLimit, &p.secondReleaseRpm};
  for (int k = 0; k < 5; ++k) *limits[k] = f(v[k]);
  return 0;
}

uint32_t setTurboParams(CallInfo* call) {
  Ref table = 0;
  uint32_t kind = 0;
  CarParams* p = paramsCall(call, kCarLock, &table, &kind);
  if (!p) return 0;
  // Taken from the record's own array, so the accepted length follows any change to its size.
  constexpr int32_t kTurboValues = int32_t(sizeof(CarParams::turbo) / sizeof(float));
  // The table is copied only at exactly the full length; otherwise the old one stays, yet the kind
  // below is stored either way.
  if (scriptArrayLength(call, table) == kTurboValues) readFloats(call, table, p->turbo, kTurboValues);
  p->turboKind = int32_t(kind);
  return 0;
}

constexpr script::NativeRow kSetterRows[] = {
    {kChassisClass, "setTorque", "(F)V", setTorque},
    {kChassisClass, "setNitro", "(FF)V", setFloatFields<&CarParams::nitroPower, &CarParams::nitroMinRpm>},
    {kChassisClass, "setHornSFX", "(Ljava.util.resource.ResourceRef;FI)V", setHornSFX},
    {kChassisClass, "setNitroSFX", "(Ljava.util.resource.ResourceRef;F)V", setNitroSFX},
    {kChassisClass, "setCooling", "(FFF)V", setCooling},
    {kChassisClass, "setSfxExhaustMinVol", "(F)V", setFloatFields<&CarParams::minExhaustVolume>},
    {kChassisClass, "setSteerWheelRadius", "(F)V", setFloatFields<&CarParams::rimRadius>},
    {kChassisClass, "setSteerWheel", "(FF)V", setFloatFields<&CarParams::rimRadius, &CarParams::handHeight>},
    {kChassisClass, "setAckermann", "(F)V", setFloatFields<&CarParams::ackermann>},
    {kChassisClass, "setGearRatios", "([FFF)V", setGearRatios},
    {kChassisClass, "setTransmissionTimes", "(FFFFFF)V", setTransmissionTimes},
    {kChassisClass, "setEngineInertia", "(F)F", setEngineInertia},
    {kChassisClass, "setDrivetrainInertia", "(F)F", setDrivetrainInertia},
    {kChassisClass, "setEngineLoss", "(F[F)V", setEngineLoss},
    {kChassisClass, "setRevLimit", "(FFFFF)V", setRevLimit},
    {kChassisClass, "setTurboParams", "([FI)V", setTurboParams},
    {kChassisClass, "setExhaustParams", "(FF)V", setFloatFields<&CarParams::exhaustFactor, &CarParams::exhaustTime>},
};

}  // namespace

// The setters have internal linkage, so this table is how the script machine reaches them.
void registerChassisSetterRows(script::JavaMachine& machine) { script::registerRows(machine, kSetterRows); }
