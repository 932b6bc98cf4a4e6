// The natives of java.game.parts.WheelRef: one wheel of a car, reached by its checked
// handle.
#include <algorithm>
#include <cmath>

#include "game/body_state.h"
#include "game/game_nodes.h"
#include "game/game_ref.h"
#include "physics/physics_node.h"
#include "platform/messages.h"
#include "script/accessors.h"
#include "script/java_machine.h"
#include "script/natives/bindings.h"
#include "vehicles/car_record_handles.h"
#include "vehicles/car_type.h"
#include "vehicles/chassis_natives.h"
#include "vehicles/tyre_model.h"
#include "vehicles/vehicle_instances.h"
#include "vehicles/vehicle_settings.h"

using script::CallInfo;
using script::Ref;
using script::vmBitsFloat;
using script::vmFloatBits;

// A namespace of their own: the other native sources here have natives of the same names.
namespace wheel_ref_natives {
namespace {

// Script arguments arrive as raw 32-bit words; this reads one as a float by its bits, not by
// converting the number.
float f(uint32_t word) { return vmBitsFloat(word); }

// The receiver's wheel after getArgs filled the arguments; null for a dead handle.
template <class... Words>
WheelState* wheelCall(CallInfo* call, Words*... words) {
  // The arguments are read in the order of the script signature, with the receiver first. They are
  // filled even when the wheel turns out to be null, so callers may use them before testing the
  // wheel.
  Ref self = 0;
  call->getArgs(&self, words...);
  return wheelHandles().find(recordHandleOf(call, self, kNativeWheelRef));
}

// Pointer subtraction, valid only for a wheel that lies in its car's own wheels array and has its
// car pointer set.
int32_t indexOf(const WheelState& w) { return int32_t(&w - w.car->wheels.get()); }

// The wheel's definition in its car's type; null when the type cannot be reached.
const WheelDef* definitionOf(const WheelState& w) {
  car* type = w.car ? carTypeOf(*w.car) : nullptr;
  // The index is worked out only once the type is known, which also proves that w.car is not null.
  // It is then checked against the type's own count, since it comes from the instance's array.
  const int32_t i = type ? indexOf(w) : -1;
  return i >= 0 && i < type->wheelCount ? &type->wheels[i] : nullptr;
}

// A point given relative to the wheel's position, in the frame its values are in.
Vec3 besideWheel(const WheelState& w, float x, float y, float z) {
  // mount.y includes spring[0] + spring[1], which setPos adds. Taking them off gives the wheel's
  // position without them: with mount.y = 0.35 and springs summing to 0.1, a y of 0 lands at 0.25.
  return w.mount + Vec3{x, y - w.spring[0] - w.spring[1], z};
}

// Getters.

template <float WheelState::*Field>
uint32_t wheelFloat(CallInfo* call) {
  // One body serves the plain getters, with the field chosen by the template argument in kRows. A
  // dead handle reads as 0.
  const WheelState* w = wheelCall(call);
  return vmFloatBits(w ? w->*Field : 0);
}

uint32_t getPos(CallInfo* call) {
  const WheelState* w = wheelCall(call);
  const WheelDef* def = w ? definitionOf(*w) : nullptr;
  Vec3 p{};
  // The height is given as the offset from the definition, undoing setPos. With a definition at
  // 0.2 and springs summing to 0.1, a setPos of y = 0.05 makes mount.y 0.35, and 0.05 comes back.
  // Without a definition the script gets a zero vector, not null.
  if (def) p = {def->position.x, w->mount.y - def->position.y - w->spring[0] - w->spring[1], def->position.z};
  return script::newVector3(*call->machine, p.x, p.y, p.z);
}

uint32_t getYpr(CallInfo* call) {
  const WheelState* w = wheelCall(call);
  if (!w) return 0;
  Vec3 ypr;
  // The angles are worked back from the matrix, so they may differ from the ones passed to setYpr
  // and still mean the same turn.
  ypr.yprFromMat34(w->orientation);
  return script::newYpr(*call->machine, ypr.x, ypr.y, ypr.z);
}

uint32_t getBone(CallInfo* call) {
  uint32_t index = 0;
  WheelState* w = wheelCall(call, &index);
  if (!w) return 0;
  const res::ResRef* bones[] = {&w->wheelBone, &w->hub, &w->arm};
  auto* handle = new res::ResRef;
  // A negative index becomes a large unsigned one, so this one test covers both ends. A bad index
  // gives the script an empty handle, while a dead wheel gives null.
  if (index < 3) handle->setNode(bones[index]->target());
  return GameRef::wrapForScript(call, handle);
}

// The part in the slot that holds the wheel; null without one.
const PartInstance* mountedPart(const car& type, const CarInstance& c, int32_t wheel) {
  // The type's slot list and the instance's slot array run in step, with j indexing the array, and
  // the walk ends with the shorter one. The low 16 bits of typeAndFlags are the slot's kind; wheel
  // n belongs to kind kSlotWheelBone + n.
  int32_t j = 0;
  for (const IntrusiveListNode* at = type.slots.first(); at && j < c.slotCount; at = type.slots.next(at), ++j) {
    const auto* slot = static_cast<const SlotDef*>(at);
    if (int32_t(slot->typeAndFlags & 0xFFFF) == kSlotWheelBone + wheel && (c.slots[j].flags & kSlotHoldsChild))
      return instanceOf<PartInstance>(c.slots[j].other.target());
  }
  return nullptr;
}

// Gives the remaining condition, not the harm: the mounted part's integrity times one factor for
// each kind of damage. With integrity 0.9, a bearing 20 above its definition and damage {0, 0.5},
// the result is 0.9 * 0.8 * 0.5 = 0.36. A wheel without a mounted part gives 0.
uint32_t getDamage(CallInfo* call) {
  const WheelState* w = wheelCall(call);
  if (!w) return 0;
  car* type = w->car ? carTypeOf(*w->car) : nullptr;
  const WheelDef* def = type ? definitionOf(*w) : nullptr;
  float bearingTerm = 0, steerTerm = 1;
  if (def) {
    // A definition with almost no steering keeps the factor at 1, which avoids dividing by a value
    // near zero.
    if (std::fabs(def->steer) > 0.01f) steerTerm = w->steerFactor / def->steer;
    bearingTerm = (w->bearing - def->bearing) * 0.01f;
  }
  const PartInstance* part = type ? mountedPart(*type, *w->car, indexOf(*w)) : nullptr;
  const float integrity = part ? part->integrity : 0;
  // A bearing below its definition counts as undamaged and cannot raise the result. The bearing
  // and displacement factors stop at zero, so two negative ones cannot multiply into a positive.
  return vmFloatBits(integrity * std::max(0.0f, 1 - std::max(bearingTerm, 0.0f)) *
                     std::max(0.0f, 1 - w->damage[1]) * std::max(0.0f, 1 - w->damage[0]) * steerTerm);
}

// Suspension and geometry.

void passParams(WheelState& w) {
  if (!w.suspension) return;
  w.suspension->setParams(w.springStiffness, w.bumpDamping, w.restLength + w.radius, w.maxLength + w.radius,
                          w.minLength + w.radius, w.reboundDamping, w.radius);
}

// Sets one suspension field and passes the values on.
template <float WheelState::*Field>
uint32_t suspensionFloat(CallInfo* call) {
  uint32_t v = 0;
  WheelState* w = wheelCall(call, &v);
  if (!w) return 0;
  // The field is the rest, shortest or longest length, depending on the row. The sum below is
  // refreshed in each case, though only the rest length changes it.
  w->*Field = f(v);
  w->restPlusRadius = w->restLength + w->radius;
  passParams(*w);
  return 0;
}

uint32_t setRadius(CallInfo* call) {
  uint32_t v = 0;
  WheelState* w = wheelCall(call, &v);
  if (!w) return 0;
  // A zero or negative radius becomes 0.01. The link would otherwise see a zero radius as one not
  // given and use the rest length in its place.
  w->radius = std::max(f(v), 0.01f);
  w->restPlusRadius = w->restLength + w->radius;
  passParams(*w);
  w->radiusCopy = w->radius;
  return 0;
}

uint32_t setForce(CallInfo* call) {
  uint32_t v = 0;
  WheelState* w = wheelCall(call, &v);
  if (!w) return 0;
  // The spring rate has to be above zero; anything else is reported as fatal before it is stored.
  if (f(v) <= 0) RLFatal("invalid spring force :%f", double(f(v)));
  w->springStiffness = f(v);
  passParams(*w);
  return 0;
}

void setDampingValues(WheelState* w, float bump, float rebound) {
  // The null test is here so that both damping natives can pass on the result of wheelCall
  // unchecked.
  if (!w) return;
  w->bumpDamping = bump;
  w->reboundDamping = rebound;
  passParams(*w);
}

// One value: the rebound is three times the bump.
uint32_t setDamping(CallInfo* call) {
  uint32_t bump = 0;
  WheelState* w = wheelCall(call, &bump);
  setDampingValues(w, f(bump), 3 * f(bump));
  return 0;
}

uint32_t setDampingPair(CallInfo* call) {
  uint32_t bump = 0, rebound = 0;
  WheelState* w = wheelCall(call, &bump, &rebound);
  // A rebound of 0 does not switch rebound damping off: setParams replaces it with three times the
  // bump.
  setDampingValues(w, f(bump), f(rebound));
  return 0;
}

uint32_t setCPatch(CallInfo* call) {
  uint32_t v[4] = {};
  WheelState* w = wheelCall(call, &v[0], &v[1], &v[2], &v[3]);
  // Without a suspension nothing is stored, not even the fourth value, which belongs to the wheel
  // itself.
  if (!w || !w->suspension) return 0;
  w->suspension->patchShift = std::fabs(f(v[0]));
  // The second argument is an angle in radians and only its sine is kept. The signs of the first
  // two arguments are dropped.
  w->suspension->patchShiftSine = std::sin(std::fabs(f(v[1])));
  w->suspension->patchOffset = f(v[2]);
  w->patchSideOffset = f(v[3]);
  return 0;
}

uint32_t setArm(CallInfo* call) {
  uint32_t v[7] = {};
  WheelState* w = wheelCall(call, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
  if (!w) return 0;
  w->armLength = f(v[0]);
  // The pivot is worked out from mount as it stands at this call.
  w->armPivot = besideWheel(*w, f(v[1]), f(v[2]), f(v[3]));
  const Vec3 axis{f(v[4]), f(v[5]), f(v[6])};
  // Stored as a unit vector. A zero axis has no direction, so the previous one is kept and the
  // division by zero avoided.
  if (length(axis) > 0) w->armAxis = axis * (1 / length(axis));
  return 0;
}

uint32_t setHub(CallInfo* call) {
  uint32_t v[10] = {};
  WheelState* w = wheelCall(call, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]);
  if (!w) return 0;
  w->hubDistance = f(v[0]);
  w->hubPoints[0] = {f(v[1]), f(v[2]), f(v[3])};
  w->hubPoints[1] = {f(v[4]), f(v[5]), f(v[6])};
  w->hubPoints[2] = besideWheel(*w, f(v[7]), f(v[8]), f(v[9]));
  // A distance of zero selects another meaning for the points: the second becomes a unit direction
  // and the third is taken relative to the first. With any other distance the points stay as
  // stored above.
  if (w->hubDistance != 0) return 0;
  const float l = length(w->hubPoints[1]);
  if (l > 0) w->hubPoints[1] = w->hubPoints[1] * (1 / l);
  w->hubPoints[2] = w->hubPoints[2] - w->hubPoints[0];
  return 0;
}

uint32_t setInstantCenter(CallInfo* call) {
  uint32_t v[6] = {};
  WheelState* w = wheelCall(call, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  if (!w) return 0;
  // These offsets are added to mount itself, springs included, unlike the points that go through
  // besideWheel. setPos later moves the centres along with mount.
  w->instantCentres[0] = w->mount + Vec3{f(v[0]), f(v[1]), f(v[2])};
  w->instantCentres[1] = w->mount + Vec3{f(v[3]), f(v[4]), f(v[5])};
  return 0;
}

uint32_t setTorqueFactors(CallInfo* call) {
  uint32_t v[3] = {};
  WheelState* w = wheelCall(call, &v[0], &v[1], &v[2]);
  if (w)
    for (int k = 0; k < 3; ++k) w->torqueFactors[k] = f(v[k]);
  return 0;
}

// An index past the car's wheels names none, as a negative one does.
uint32_t setOppWheel(CallInfo* call) {
  uint32_t index = 0;
  WheelState* w = wheelCall(call, &index);
  if (!w) return 0;
  const int32_t i = int32_t(index);
  // The link is set on this wheel only; the other wheel's opposite does not change. The pointer
  // leads into the same car's wheels array.
  w->opposite = i >= 0 && i < w->car->wheelCount ? &w->car->wheels[i] : nullptr;
  return 0;
}

uint32_t setInertia(CallInfo* call) {
  uint32_t v = 0;
  WheelState* w = wheelCall(call, &v);
  if (!w) return 0;
  // A value that is not above zero changes nothing, so a script can pass 0 to read the current
  // inertia.
  if (f(v) > 0) w->inertia = f(v);
  return vmFloatBits(w->inertia);
}

uint32_t setWidth(CallInfo* call) {
  uint32_t v = 0;
  // The script gives the full width: 0.2 is stored as 0.1.
  if (WheelState* w = wheelCall(call, &v)) w->halfWidth = f(v) * 0.5f;
  return 0;
}

uint32_t setPos(CallInfo* call) {
  Ref vector = 0;
  WheelState* w = wheelCall(call, &vector);
  const WheelDef* def = w ? definitionOf(*w) : nullptr;
  if (!def) return 0;
  // The position always starts from the definition, so repeated calls do not add up. If the vector
  // cannot be read, the wheel goes back to its defined place.
  Vec3 p = def->position + Vec3{0, w->spring[0] + w->spring[1], 0};
  float v[3];
  if (script::readVector3(vector, v)) p = p + Vec3{v[0], v[1], v[2]};
  // Taken before mount is overwritten. Both instant centres move by the same amount and so keep
  // their offset from the wheel: from mount.y = 0.3 to 0.35, each rises by 0.05.
  const Vec3 moved = p - w->mount;
  for (Vec3& centre : w->instantCentres) centre = centre + moved;
  w->mount = p;
  // Called last, once mount holds the new position.
  remountWheel(*w->car, *w);
  return 0;
}

uint32_t setYpr(CallInfo* call) {
  Ref angles = 0;
  WheelState* w = wheelCall(call, &angles);
  if (!w) return 0;
  float v[3];
  // Angles that cannot be read put the wheel back to its defined turn; if there is no definition
  // either, the orientation stays. The hub node is then given whatever orientation resulted.
  if (script::readYpr(angles, v)) {
    w->orientation.fromYprValues(v[0], v[1], v[2]);
  } else if (const WheelDef* def = definitionOf(*w)) {
    w->orientation.fromYprValues(def->ypr[0], def->ypr[1], def->ypr[2]);
  }
  if (PhysicsNode* hub = physicsNodeOf(w->hub)) hub->rotation = w->orientation;
  return 0;
}

// Drive, brakes and tyre.

uint32_t setDrive(CallInfo* call) {
  uint32_t v = 0;
  WheelState* w = wheelCall(call, &v);
  // Only the sign of the argument counts: 0.3 gives 1, -2 gives -1 and 0 gives 0. Both fields
  // start equal, and getDrive returns driveSign, which keeps the set value when driveFactor is
  // changed later.
  if (w) w->driveFactor = w->driveSign = float((f(v) > 0) - (f(v) < 0));
  return 0;
}

uint32_t setSteer(CallInfo* call) {
  uint32_t v = 0;
  // getDamage divides this by the definition's steer, so a changed steer factor also changes the
  // reported condition.
  if (WheelState* w = wheelCall(call, &v)) w->steerFactor = f(v);
  return 0;
}

uint32_t setBrake(CallInfo* call) {
  uint32_t v = 0;
  if (WheelState* w = wheelCall(call, &v)) {
    w->brake = f(v);
    // The given value is kept for getBrake, and the worn one is worked out from the wear at this
    // moment.
    w->effectiveBrake = wearFactor(w->wear.brake.wear) * f(v);
  }
  return 0;
}

uint32_t setHBrake(CallInfo* call) {
  uint32_t v = 0;
  if (WheelState* w = wheelCall(call, &v)) {
    w->handbrake = f(v);
    // The handbrake is scaled by the same brake wear as the foot brake.
    w->effectiveHandbrake = wearFactor(w->wear.brake.wear) * f(v);
  }
  return 0;
}

uint32_t setEBD(CallInfo* call) {
  uint32_t v[3] = {};
  WheelState* w = wheelCall(call, &v[0], &v[1], &v[2]);
  if (w)
    for (int k = 0; k < 3; ++k) w->brakeDistribution[k] = f(v[k]);
  return 0;
}

// A deformed wheel (second damage value above 0.4) rubs: its bearing grows with the
// square of the deformation.
uint32_t setBearing(CallInfo* call) {
  uint32_t v = 0;
  WheelState* w = wheelCall(call, &v);
  if (!w) return 0;
  if (f(v) <= 0) RLFatal("invalid tyre bearing :%f", double(f(v)));
  w->bearing = f(v);
  if (const float d = w->damage[1]; d > 0) {
    // Maps a deformation of 0.4 to 1 onto 0 to 1, with nothing added below 0.4. At 0.7 c is 0.5,
    // so a quarter of wheelDeformationFriction is added. getDamage sees the raised bearing too, so
    // the rubbing lowers the condition once more.
    const float c = std::max(0.0f, (d - 0.4f) * 1.6666666f);
    w->bearing = f(v) + vehicleSettings().wheelDeformationFriction * c * c;
  }
  return 0;
}

uint32_t setTyreFloats(CallInfo* call) {
  uint32_t radius = 0, stiffness = 0, damping = 0;
  WheelState* w = wheelCall(call, &radius, &stiffness, &damping);
  // Without a suspension the call ends before the value checks, since these three values live only
  // in the link.
  if (!w || !w->suspension) return 0;
  if (f(stiffness) <= 0) RLFatal("invalid tyre force :%f", double(f(stiffness)));
  if (f(radius) <= 0) RLFatal("invalid tyre radius :%f", double(f(radius)));
  // This radius is separate from the wheel's own. The link's load cannot exceed it times the
  // stiffness, so both must be above zero for the tyre to carry weight.
  w->suspension->tyreRadius = f(radius);
  w->suspension->tyreStiffness = f(stiffness);
  w->suspension->tyreDamping = f(damping);
  return 0;
}

uint32_t setMass(CallInfo* call) {
  uint32_t v = 0;
  WheelState* w = wheelCall(call, &v);
  if (!w || !w->suspension) return 0;
  // The suspension's motion depends on stiffness and damping divided by this mass, so it must be
  // above zero.
  if (f(v) <= 0) RLFatal("invalid tyre mass :%f", double(f(v)));
  w->suspension->wheelMass = f(v);
  return 0;
}

uint32_t setTyreNumber(CallInfo* call) {
  uint32_t v = 0;
  WheelState* w = wheelCall(call, &v);
  // The comparison is unsigned, so a negative number is refused as well, and a refused number
  // leaves the old one in place.
  if (w && v < 16) w->tyreNumber = int32_t(v);
  return 0;
}

// Coefficient Index of tyre table 0.
template <int Index>
uint32_t tyreCoefficient(CallInfo* call) {
  uint32_t v = 0;
  // The index is fixed by the row in kRows and has no check at run time, so a new row must name
  // one below kTyreCoefficients.
  if (WheelState* w = wheelCall(call, &v)) w->tyreTables[0][Index] = f(v);
  return 0;
}

uint32_t setRollRes(CallInfo* call) {
  uint32_t unused = 0;
  wheelCall(call, &unused);
  return 0;
}

// Comparing as unsigned turns a negative script index into a large one, so one test rejects both
// ends.
bool validCoefficient(uint32_t i) { return i < uint32_t(kTyreCoefficients); }
bool validTable(uint32_t t) { return t < uint32_t(kWheelTyreTables); }

uint32_t setPacejka(CallInfo* call) {
  uint32_t i = 0, v = 0;
  WheelState* w = wheelCall(call, &i, &v);
  if (w && validCoefficient(i)) w->tyreTables[0][int(i)] = f(v);
  return 0;
}

uint32_t setPacejkaOfTable(CallInfo* call) {
  uint32_t t = 0, i = 0, v = 0;
  WheelState* w = wheelCall(call, &t, &i, &v);
  if (w && validTable(t) && validCoefficient(i)) w->tyreTables[t][int(i)] = f(v);
  return 0;
}

// Coefficient 18 is given ten thousand times its size; indices outside the table are
// skipped.
uint32_t setPacejkaArrays(CallInfo* call) {
  uint32_t t = 0;
  Ref indices = 0, values = 0;
  WheelState* w = wheelCall(call, &t, &indices, &values);
  if (!w || !validTable(t)) return 0;
  // The number of values sets the length of the loop. Extra indices are ignored, but too few are
  // fatal, as each value needs its own index. A negative length from either array ends the call
  // with nothing changed.
  const int32_t n = scriptArrayLength(call, values), nIndices = scriptArrayLength(call, indices);
  if (n < 0 || nIndices < 0) return 0;
  if (nIndices < n) RLFatal("inconsistent Pacejka array sizes! (%d,%d)", nIndices, n);
  for (int32_t k = 0; k < n; ++k) {
    const uint32_t i = script::vm_get_array_element(indices, k);
    const float value = script::vm_get_array_float(values, k);
    // A given 25 is stored as 0.0025 for coefficient 18. Only this array form scales; the setters
    // for a single value store what they get.
    if (validCoefficient(i)) w->tyreTables[t][int(i)] = i == 18 ? value * 0.0001f : value;
  }
  return 0;
}

uint32_t setPacTable(CallInfo* call) {
  Ref map = 0;
  WheelState* w = wheelCall(call, &map);
  if (!w) return 0;
  // Takes at most as many entries as the map holds. A shorter array leaves the remaining entries
  // as they were, and a negative length copies nothing.
  const int32_t n = std::min(scriptArrayLength(call, map), int32_t(std::size(w->tableMap)));
  for (int32_t k = 0; k < n; ++k) w->tableMap[k] = int32_t(script::vm_get_array_element(map, k));
  return 0;
}

constexpr const char* kW = kWheelRefClass;

// Names occur more than once, as with setDamping, setTyre and setPacejka, and the signature tells
// the overloads apart. Each signature must agree in number and order with the words its function
// reads: setHub has ten F and reads ten words.
constexpr script::NativeRow kRows[] = {
    {kW, "getPos", "()Ljava.lang.Vector3;", getPos},
    {kW, "getYpr", "()Ljava.lang.Ypr;", getYpr},
    {kW, "getDrive", "()F", wheelFloat<&WheelState::driveSign>},
    {kW, "getSteer", "()F", wheelFloat<&WheelState::steerFactor>},
    {kW, "getRadius", "()F", wheelFloat<&WheelState::radius>},
    {kW, "getBrake", "()F", wheelFloat<&WheelState::brake>},
    {kW, "getHBrake", "()F", wheelFloat<&WheelState::handbrake>},
    {kW, "getBone", "(I)Ljava.util.resource.ResourceRef;", getBone},
    {kW, "getDamage", "()F", getDamage},
    {kW, "setRadius", "(F)V", setRadius},
    {kW, "setForce", "(F)V", setForce},
    {kW, "setDamping", "(F)V", setDamping},
    {kW, "setDamping", "(FF)V", setDampingPair},
    {kW, "setRestLen", "(F)V", suspensionFloat<&WheelState::restLength>},
    {kW, "setMinLen", "(F)V", suspensionFloat<&WheelState::minLength>},
    {kW, "setMaxLen", "(F)V", suspensionFloat<&WheelState::maxLength>},
    {kW, "setCPatch", "(FFFF)V", setCPatch},
    {kW, "setArm", "(FFFFFFF)V", setArm},
    {kW, "setHub", "(FFFFFFFFFF)V", setHub},
    {kW, "setInstantCenter", "(FFFFFF)V", setInstantCenter},
    {kW, "setTorqueFactors", "(FFF)V", setTorqueFactors},
    {kW, "setOppWheel", "(I)V", setOppWheel},
    {kW, "setInertia", "(F)F", setInertia},
    {kW, "setWidth", "(F)V", setWidth},
    {kW, "setPos", "(Ljava.lang.Vector3;)V", setPos},
    {kW, "setYpr", "(Ljava.lang.Ypr;)V", setYpr},
    {kW, "setDrive", "(F)V", setDrive},
    {kW, "setSteer", "(F)V", setSteer},
    {kW, "setBrake", "(F)V", setBrake},
    {kW, "setHBrake", "(F)V", setHBrake},
    {kW, "setEBD", "(FFF)V", setEBD},
    {kW, "setBearing", "(F)V", setBearing},
    {kW, "setTyre", "(FFF)V", setTyreFloats},
    {kW, "setMass", "(F)V", setMass},
    {kW, "setTyre", "(I)V", setTyreNumber},
    {kW, "setFriction", "(F)V", tyreCoefficient<2>},
    {kW, "setFrictn_x", "(F)V", tyreCoefficient<12>},
    {kW, "setSliction", "(F)V", tyreCoefficient<0>},
    {kW, "setStiffness", "(F)V", tyreCoefficient<4>},
    {kW, "setMaxLoad", "(F)V", tyreCoefficient<11>},
    {kW, "setLoadSmooth", "(F)V", tyreCoefficient<14>},
    {kW, "setRollRes", "(F)V", setRollRes},
    {kW, "setPacejka", "(IF)V", setPacejka},
    {kW, "setPacejka", "(IIF)V", setPacejkaOfTable},
    {kW, "setPacejka", "(I[I[F)V", setPacejkaArrays},
    {kW, "setPacTable", "([I)V", setPacTable},
};

}  // namespace
}  // namespace wheel_ref_natives

// The rows and natives sit in an unnamed namespace, so this function is the only way to them from
// other sources.
void registerWheelRefRows(script::JavaMachine& machine) { script::registerRows(machine, wheel_ref_natives::kRows); }
