// The wheel queries of java.game.parts.Chassis, the wheel displacement text and the
// WheelRef handles it gives out.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/body_state.h"
#include "game/ground_materials.h"
#include "physics/physics_node.h"
#include "platform/format.h"
#include "platform/scan.h"
#include "script/accessors.h"
#include "script/java_machine.h"
#include "script/natives/bindings.h"
#include "vehicles/car_drive.h"
#include "vehicles/car_record_handles.h"
#include "vehicles/car_type.h"
#include "vehicles/chassis_natives.h"
#include "vehicles/vehicle_instances.h"

using script::CallInfo;
using script::Ref;
using script::vmFloatBits;

// Pushes the wheel's mount and link orientation into its suspension, converting the mount for the
// car root on the way. Call it after changing either value, since the suspension is not told
// otherwise. Without a suspension or one of the two nodes it does nothing.
void remountWheel(CarInstance& c, WheelState& w) {
  const PhysicsNode* carRoot = physicsNodeOf(c.carRoot);
  const PhysicsNode* root = c.rootNode.get();
  if (!w.suspension || !carRoot || !root) return;
  const Vec3 mount = car::mountOnCarRoot(*carRoot, *root, w.mount);
  w.suspension->setMount(&mount, &w.linkOrientation);
}

namespace {

// A wheel native's receiver car and wheel argument.
struct WheelCall {
  CarInstance* car = nullptr;
  int32_t index = 0;
  // The raw second argument: a coefficient number for getWheelPac, a string reference for
  // setWheelDamage. The other natives ignore it.
  uint32_t second = 0;
};

// The car may come back null and the index is not yet checked; boundedWheel or checkedWheel must
// stand between this result and the wheel array.
WheelCall wheelCall(CallInfo* call) {
  Ref self = 0;
  uint32_t index = 0;
  WheelCall w;
  call->getArgs(&self, &index, &w.second);
  w.index = int32_t(index);
  w.car = receiverCar(call, self);
  return w;
}

// The wheel natives without a range check take the nearest wheel.
WheelState* boundedWheel(const WheelCall& w) {
  // The count is tested first because std::clamp needs its upper bound no lower than its lower
  // one, and zero wheels would make it -1. With four wheels, index 7 gives wheel 3 and index -2
  // gives wheel 0.
  if (!w.car || w.car->wheelCount <= 0) return nullptr;
  return &w.car->wheels[std::clamp(w.index, 0, w.car->wheelCount - 1)];
}

// Null for an index outside the car's wheels.
WheelState* checkedWheel(const WheelCall& w) {
  return w.car && w.index >= 0 && w.index < w.car->wheelCount ? &w.car->wheels[w.index] : nullptr;
}

// Makes one native out of each reader function below, so a reader can assume a valid wheel. With
// no car or no wheels the script gets 0.
template <float (*Read)(const WheelState&)>
uint32_t wheelFloat(CallInfo* call) {
  const WheelState* w = boundedWheel(wheelCall(call));
  return vmFloatBits(w ? Read(*w) : 0);
}

// The suspension can be absent, in which case load and length read as 0.
float linkLoad(const WheelState& w) { return w.suspension ? w.suspension->tyreLoad : 0; }
float linkLength(const WheelState& w) { return w.suspension ? w.suspension->length : 0; }
float slipAngle(const WheelState& w) { return w.slip.slipAngle; }
float slipRatio(const WheelState& w) { return w.slip.slipRatio; }
float totalSlip(const WheelState& w) { return w.slip.totalSlip; }
float spinSlipAngle(const WheelState& w) { return w.slip.spinSlipAngle; }
float rollingRadius(const WheelState& w) { return w.radiusCopy; }
// The script sees the opposite sign of the stored spin speed.
float angularVelocity(const WheelState& w) { return -w.spinSpeed; }

// The link while it touches the ground.
const WheelPhysics* touchingLink(const WheelState& w) {
  const WheelPhysics* link = w.suspension.get();
  // The comparison is strict: with a maximum length of 0.4, ground at 0.35 counts as contact and
  // ground at exactly 0.4 does not.
  return link && link->maxLength > link->groundDistance ? link : nullptr;
}

// The ground's material number under the wheel; -1 without contact or material.
int32_t groundNumber(const WheelState& w) {
  const WheelPhysics* link = touchingLink(w);
  const GroundMaterial* m = link ? groundMaterial(link->latched.node.get(), link->latched.material) : nullptr;
  return m ? m->surfaceType : -1;
}

// The -1 of groundNumber is raised to 0, so a script cannot tell a wheel in the air from one on
// surface 0.
uint32_t getWheelMaterial(CallInfo* call) {
  const WheelState* w = boundedWheel(wheelCall(call));
  return w ? uint32_t(std::max(groundNumber(*w), 0)) : 0;
}

// Reads one coefficient of the tyre table for the surface under the wheel; without contact, table
// 0 is used. A surface number beyond the tables or a coefficient out of range gives 0.
uint32_t getWheelPac(CallInfo* call) {
  const WheelCall c = wheelCall(call);
  const WheelState* w = boundedWheel(c);
  const int32_t table = w ? std::max(groundNumber(*w), 0) : 0;
  const int32_t coefficient = int32_t(c.second);
  if (!w || table >= kWheelTyreTables || coefficient < 0 || coefficient >= kTyreCoefficients) return 0;
  return vmFloatBits(w->tyreTables[table][coefficient]);
}

uint32_t getWheelCamber(CallInfo* call) {
  const WheelState* w = boundedWheel(wheelCall(call));
  const WheelPhysics* link = w ? touchingLink(*w) : nullptr;
  const PhysicsNode* probe = link ? link->probeNode() : nullptr;
  if (!probe) return 0;
  Mat34 m, turn;
  // A quarter turn, -90 degrees in radians, applied to the probe's frame before the normal is
  // measured in it.
  turn.fromYprValues(0, -1.5707964f, 0);
  m.mul(probe->worldFrame().rotation, turn);
  // The transposed rotation brings the ground normal into the turned frame. A normal along y gives
  // an angle of 0; one of (0.1, 0.995) gives about 0.1 radians.
  const Vec3 n = m.rotateTransposed(link->latched.normal);
  return vmFloatBits(std::atan2(n.x, n.y));
}

uint32_t getWheelPos(CallInfo* call) {
  const WheelCall c = wheelCall(call);
  const WheelState* w = boundedWheel(c);
  Vec3 p{};
  // Takes off the spring sum that restoreWheel adds. With a defined height of 0.30 and springs of
  // 0.10 and 0.05, the mount is at 0.45 and the script gets 0.30. Without a wheel or chassis it
  // still gets a vector, of zeros.
  if (w && chassisOf(*c.car)) p = w->mount - Vec3{0, w->spring[0] + w->spring[1], 0};
  return script::newVector3(*call->machine, p.x, p.y, p.z);
}

// Three decimals, never "-0.000".
float printable(float v) { return std::fabs(v) < 0.0005f ? 0.0f : v; }

// A wrong index answers null, and a wheel not displaced answers an empty string. The ten numbers
// are in the order displaceWheel scans, so the text can be handed back to setWheelDamage.
uint32_t getWheelDamage(CallInfo* call) {
  const WheelState* w = checkedWheel(wheelCall(call));
  if (!w) return 0;
  if (!(w->flags & kWheelDisplaced)) return call->machine->newString("");
  Vec3 ypr;
  ypr.yprFromMat34(w->orientation);
  char text[256];
  RLFormatN(text, sizeof text, "%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f", printable(w->mount.x),
            printable(w->mount.y), printable(w->mount.z), printable(ypr.x), printable(ypr.y), printable(ypr.z),
            printable(w->damage[0]), 1.0, 1.0, printable(w->damage[1]));
  return call->machine->newString(text);
}

void restoreWheel(CarInstance& c, WheelState& w, const WheelDef& def) {
  w.flags &= ~kWheelDisplaced;
  w.orientation.fromYpr({def.ypr[0], def.ypr[1], def.ypr[2]});
  w.linkOrientation = w.orientation;
  w.mount = def.position + Vec3{0, w.spring[0] + w.spring[1], 0};
  // Must follow the new mount and link orientation, because remountWheel reads both from the
  // wheel.
  remountWheel(c, w);
  w.damage[0] = w.damage[1] = 0;
  // Brake, handbrake and drive go back to the wheel's own base values, dropping whatever had
  // altered the effective ones.
  w.effectiveBrake = w.brake;
  w.effectiveHandbrake = w.handbrake;
  w.driveFactor = w.driveSign;
  w.bearing = def.bearing;
}

void displaceWheel(CarInstance& c, WheelState& w, const WheelDef& def, const char* text) {
  // Numbers missing from the text keep these defaults. The eighth and ninth are scanned to hold
  // their places but are not used.
  float v[10] = {0, 0, 0, 0, 0, 0, 0, 1, 1, 0};
  RLScan(text, "%f,%f,%f,%f,%f,%f,%f,%f,%f,%f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8],
         &v[9]);
  w.flags |= kWheelDisplaced;
  w.orientation.fromYprValues(v[3], v[4], v[5]);
  w.linkOrientation = w.orientation;
  // Taken as it stands, with no spring sum added, since getWheelDamage prints the mount with that
  // sum already in it.
  w.mount = {v[0], v[1], v[2]};
  remountWheel(c, w);
  w.damage[0] = v[6];
  w.damage[1] = v[9];
  // The last number shifts the bearing from its defined value: 0.05 adds 10.
  w.bearing = v[9] * 200 + def.bearing;
}

uint32_t setWheelDamage(CallInfo* call) {
  const WheelCall c = wheelCall(call);
  WheelState* w = checkedWheel(c);
  car* type = w ? carTypeOf(*c.car) : nullptr;
  // The car's own wheel count was checked above; the type's is checked too because its wheel
  // definitions are indexed next.
  if (!type || c.index >= type->wheelCount) return 0;
  script::TextArg text(*call->machine, Ref(c.second));
  const char* t = text.get();
  // Null or a text under two characters restores the wheel, so the empty string getWheelDamage
  // gives for an undisplaced wheel puts it back in its defined place.
  if (!t || std::strlen(t) < 2) restoreWheel(*c.car, *w, type->wheels[c.index]);
  else displaceWheel(*c.car, *w, type->wheels[c.index], t);
  return 0;
}

// The handle is bound to the car and the index, not to the wheel's address; an index outside the
// wheels answers null.
uint32_t getWheelInfo(CallInfo* call) {
  const WheelCall c = wheelCall(call);
  if (!checkedWheel(c)) return 0;
  return newRecordObject(call, kWheelRefClass, kNativeWheelRef, wheelHandles().bind(*c.car, c.index));
}

// Natives that use the second word of WheelCall must declare two arguments here, as getWheelPac
// and setWheelDamage do.
constexpr script::NativeRow kWheelRows[] = {
    {kChassisClass, "getWheelLoad", "(I)F", wheelFloat<linkLoad>},
    {kChassisClass, "getWheelY", "(I)F", wheelFloat<linkLength>},
    {kChassisClass, "getWheelSlipA", "(I)F", wheelFloat<slipAngle>},
    {kChassisClass, "getWheelSlipR", "(I)F", wheelFloat<slipRatio>},
    {kChassisClass, "getWheelSlip", "(I)F", wheelFloat<totalSlip>},
    {kChassisClass, "getWheelBeta", "(I)F", wheelFloat<spinSlipAngle>},
    {kChassisClass, "getWheelRollingR", "(I)F", wheelFloat<rollingRadius>},
    {kChassisClass, "getWheelAngVel", "(I)F", wheelFloat<angularVelocity>},
    {kChassisClass, "getWheelMaterial", "(I)I", getWheelMaterial},
    {kChassisClass, "getWheelPac", "(II)F", getWheelPac},
    {kChassisClass, "getWheelCamber", "(I)F", getWheelCamber},
    {kChassisClass, "getWheelPos", "(I)Ljava.lang.Vector3;", getWheelPos},
    {kChassisClass, "getWheelDamage", "(I)Ljava.lang.String;", getWheelDamage},
    {kChassisClass, "setWheelDamage", "(ILjava.lang.String;)V", setWheelDamage},
    {kChassisClass, "getWheelInfo", "(I)Ljava.game.parts.WheelRef;", getWheelInfo},
};

}  // namespace

void registerChassisWheelRows(script::JavaMachine& machine) { script::registerRows(machine, kWheelRows); }
