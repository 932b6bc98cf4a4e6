// The registrar of the car's script classes, what their natives share, the type
// construction natives and the car queries of java.game.parts.Chassis and Vehicle.
#include "vehicles/chassis_natives.h"

#include <cmath>
#include <iterator>

#include "game/game_nodes.h"
#include "game/game_packages.h"
#include "game/object_creation.h"
#include "vehicles/chassis_info_block.h"
#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "script/accessors.h"
#include "script/java_machine.h"
#include "script/natives/bindings.h"
#include "script/natives/game_time.h"
#include "vehicles/car_drive.h"
#include "vehicles/car_type.h"
#include "vehicles/engine_state.h"
#include "vehicles/part_natives.h"
#include "vehicles/type_construction.h"
#include "vehicles/vehicle_instances.h"

using script::CallInfo;
using script::Ref;
using script::vmBitsFloat;
using script::vmFloatBits;

// Each step may fail and all failures look alike to the caller: a null car, which the natives
// answer with 0, a zero vector or no action.
CarInstance* receiverCar(CallInfo* call, Ref self, uint32_t lockFlags, int wait) {
  auto* handle = script::nativeOf<res::ResRef>(call, self, script::kNativeResRef);
  res::ResourceNode* node = handle ? handle->target() : nullptr;
  // The lock comes before the instance is looked up, so no caller gets a car from a node that
  // failed to lock.
  if (!node || node->lock(lockFlags, wait) < 0) return nullptr;
  return instanceOf<CarInstance>(node);
}

// Goes from the instance to its own object's part and on to the type. The cast turns a type of
// another kind into null.
car* carTypeOf(const CarInstance& instance) {
  GameObjectPart* object = gameObjectPart(instance.object.target());
  return object ? dynamic_cast<car*>(lockedGameType(*object, kCarTypeLock)) : nullptr;
}

Ref newObjectOf(script::JavaMachine& machine, const char* className) {
  script::Class* cls = machine.findClass(className, true);
  return cls ? cls->newInstance() : 0;
}

void InitChassisNatives(script::JavaMachine& machine) {
  // This one row stands for all the groups: if it is found, nothing is registered again. It must
  // stay in kTypeRows with this name and descriptor, or a second call would add every row twice.
  if (machine.findNative(kChassisClass, "createTypeBegin", "()V")) return;
  registerChassisTypeRows(machine);
  registerChassisQueryRows(machine);
  registerChassisWheelRows(machine);
  registerChassisSetterRows(machine);
  registerChassisActionRows(machine);
  registerWheelRefRows(machine);
  registerSfxTableRows(machine);
  registerCarDifferentialRows(machine);
}

namespace {

uint32_t createTypeBegin(CallInfo* call) { return beginCallerType(call, true); }

uint32_t configureType(CallInfo* call) {
  Ref text = 0;
  // There is no receiver to read: the line goes to the type of the calling class, found through
  // callerTypeNode.
  call->getArgs(nullptr, &text);
  // The text holder has to live until the configuration call returns, since line.get() is passed
  // straight from it.
  script::TextArg line(*call->machine, text);
  configureNativeType(callerTypeNode(call), line.get());
  return 0;
}

// The body turns with the steering or follows the last wheel named so far.
void tagForCar(const car& type, BodyDef& body) {
  const int32_t target = type.currentTarget;
  // The top byte of the target tells its kind and the low byte its index. A top byte of 0 with the
  // steering body's index tags the body: index 5 gives the flags 0x05008000. A negative target has
  // a high top byte and matches neither branch.
  if (uint32_t(target) < 0x1000000 && (target & 0xFF) == type.steerBodyIndex) {
    body.flags |= uint32_t(type.steerBodyIndex) << 24 | 0x8000;
  } else if ((uint32_t(target) >> 24) == 16 && (target & 0xFF) == type.wheelCount - 1) {
    // Only the newest wheel matches. With three wheels, target 0x10000002 has top byte 16 and
    // index 2, so the body gets 0x02001000.
    body.flags |= uint32_t(type.wheelCount - 1) << 24 | 0x1000;
  }
}

// One function for the three signatures: the shorter ones leave the pose at zero.
uint32_t configureVisual(CallInfo* call) {
  Ref renderType = 0;
  uint32_t v[6] = {};
  call->getArgs(nullptr, &renderType, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  res::ResourceNode* node = callerTypeNode(call);
  GameTypePart* typePart = gameTypePart(node);
  // The node is locked before gameType is read. A null part skips the lock, and a type that is not
  // a car ends as null.
  auto* type = typePart && node->lock(kCarLock, 1) >= 0 ? dynamic_cast<car*>(typePart->gameType) : nullptr;
  auto* handle = renderType ? script::nativeOf<res::ResRef>(call, renderType, script::kNativeResRef) : nullptr;
  if (!type || !handle) return 0;
  const Vec3 position{vmBitsFloat(v[0]), vmBitsFloat(v[1]), vmBitsFloat(v[2])};
  const Vec3 ypr{vmBitsFloat(v[3]), vmBitsFloat(v[4]), vmBitsFloat(v[5])};
  BodyDef* body = type->configureVisual(*handle, position, ypr);
  // The tags are added only while the type's load count is 0, and only if the call above gave a
  // body.
  if (body && type->loadCount == 0) tagForCar(*type, *body);
  return 0;
}

// Car queries.

CarInstance* selfCar(CallInfo* call, uint32_t lockFlags = kCarLock) {
  // For natives with no argument but the receiver. Those with more arguments read them all in one
  // getArgs call and go to receiverCar themselves.
  Ref self = 0;
  call->getArgs(&self);
  return receiverCar(call, self, lockFlags);
}

// Natives answer in a 32-bit word, so the float's bits are passed on: 1.0 becomes 0x3F800000, not
// 1.
uint32_t floatResult(float value) { return vmFloatBits(value); }

uint32_t getTorque(CallInfo* call) {
  Ref self = 0;
  uint32_t rpm = 0, unused = 0;
  call->getArgs(&self, &rpm, &unused);
  CarInstance* c = receiverCar(call, self);
  return floatResult(c && c->params ? engineTorque(vmBitsFloat(rpm), *c, 1.0f, 0.01f) : 0);
}

uint32_t getMass(CallInfo* call) {
  CarInstance* c = selfCar(call);
  PhysicsNode* root = c ? c->rootNode.get() : nullptr;
  const float inverse = root && root->type.type ? root->type.type->inverseMass : 0;
  // The node type stores the inverse, so 0.001 gives a mass of 1000. An inverse of 0 would divide
  // by zero and is answered as 0.
  return floatResult(inverse > 0 ? 1 / inverse : 0);
}

uint32_t getCM(CallInfo* call) {
  CarInstance* c = selfCar(call);
  car* type = c ? carTypeOf(*c) : nullptr;
  PhysicsNode* root = c ? c->rootNode.get() : nullptr;
  PhysicsNode* body = c ? chassisOf(*c) : nullptr;
  // Stays zero when the type, the root or the chassis body is not there, so the script gets a
  // vector in any case.
  Vec3 cm{};
  if (type && root && body) {
    const Vec3 offset = -type->centre;
    // The negated centre is taken from the chassis body's frame through the world into the root's,
    // which matters when the two are different nodes.
    const Vec3 local = root->worldToLocal(body->localToWorld(&offset));
    const ShapeRecord* shape = body->type.type ? body->type.type->shape() : nullptr;
    // The sign is turned back and the shape's own centre taken off. If root and body are one node,
    // the result is the type's centre minus the shape's centre.
    cm = -local - (shape ? shape->centre : Vec3{});
  }
  return script::newVector3(*call->machine, cm.x, cm.y, cm.z);
}

// getMin and getMax alike: the centre offset carried up the merged nodes.
uint32_t getExtent(CallInfo* call) {
  CarInstance* c = selfCar(call);
  car* type = c ? carTypeOf(*c) : nullptr;
  PhysicsNode* node = c ? c->rootNode.get() : nullptr;
  Vec3 p{};
  if (type && node) {
    p = type->centre;
    // Each merged node hands the point to its parent's frame by its merge rotation and offset; a
    // root that is not merged leaves the centre as it is. With no rotation and an offset of (0,
    // 0.1, 0), (0, 0.25, 0.5) becomes (0, 0.15, 0.5).
    for (; (node->flags & kNodeMerged) && node->parent && node->merge; node = node->parent)
      p = node->merge->rotation.rotate(p) - node->merge->offset;
  }
  return script::newVector3(*call->machine, p.x, p.y, p.z);
}

uint32_t getMileage(CallInfo* call) {
  CarInstance* c = selfCar(call, kCarLightLock);
  return floatResult(c ? c->odometer : 0);
}

uint32_t getRPM(CallInfo* call) {
  CarInstance* c = selfCar(call);
  // This is the smoothed speed without its sign. The limiter and nitro queries below compare the
  // raw engineSpeed, so their answers can differ briefly from the RPM shown.
  return floatResult(c ? std::fabs(c->smoothedEngineSpeed) * kRadToRpm : 0);
}

uint32_t getSpeed(CallInfo* call) {
  CarInstance* c = selfCar(call);
  // The length of the velocity has no sign, so a reversing car also gives a positive speed.
  return floatResult(c ? length(chassisVelocity(*c)) / distanceMeasure().perHour : 0);
}

// Minus the smoothed acceleration in the frame of the first node that owns a body, in
// g; 0 without gravity.
Vec3 gForces(const CarInstance& c) {
  const float g = length(PhysicsWorld::instance().gravity);
  const PhysicsNode* node = firstUnflaggedNode(c.rootNode.get());
  // Leaving early avoids a division by zero and also gives a plain +0 in each component.
  if (g <= 0 || !node) return {};
  // The transposed rotation takes the world vector into the node's frame. With gravity 9.81, an
  // acceleration of -9.81 along x gives +1.
  return node->rotation.rotateTransposed(c.smoothedAcceleration) * (-1 / g);
}

uint32_t getLateralG(CallInfo* call) {
  CarInstance* c = selfCar(call);
  return floatResult(c ? gForces(*c).x : 0);
}

uint32_t getLongitudinalG(CallInfo* call) {
  CarInstance* c = selfCar(call);
  return floatResult(c ? gForces(*c).z : 0);
}

uint32_t getTurboPressure(CallInfo* call) {
  CarInstance* c = selfCar(call);
  return floatResult(c && c->params ? c->params->turboBoost * c->params->turbo[35] : 0);
}

uint32_t getN2OTankLevel(CallInfo* call) {
  CarInstance* c = selfCar(call);
  // A missing car, missing parameters and a tank of size 0 all end as 0 here, which the next line
  // answers without dividing. A level of 5 in a tank of 10 gives 0.5.
  const float size = c && c->params ? c->params->tank_nitro : 0;
  return floatResult(size > 0 ? c->nitroLevel / size : 0);
}

uint32_t getSalaTemp(CallInfo* call) {
  Ref self = 0;
  uint32_t index = 0;
  call->getArgs(&self, &index);
  CarInstance* c = receiverCar(call, self);
  // Only index 0 has a value; other indices answer 0.
  return floatResult(c && c->params && index == 0 ? c->params->lastBackfire : 0);
}

uint32_t getRevLimiterState(CallInfo* call) {
  CarInstance* c = selfCar(call);
  if (!c || !c->params) return 0;
  const CarParams& p = *c->params;
  const float rpm = c->engineSpeed * kRadToRpm;
  // The limiter's own state bits come before any comparison of speeds, and the second cut goes
  // ahead of the first.
  if (c->limiterState & kLimiterSecondCut) return 2;
  if (c->limiterState & kLimiterCut) return 1;
  // In gear 1 with the clutch value above 0.8 the answer is 2 or 0, and the lower of the two
  // limits decides. With limits of 5000 and 7000 it is 2 from just above 4950.
  if (c->gear == 1 && c->clutchPedal > 0.8f)
    return rpm > p.secondRevLimit * 0.99f || rpm > p.revLimit * 0.99f ? 2 : 0;
  // Tested before the ordinary limit, because a speed above both would otherwise be answered as 1.
  if (rpm > p.furtherLimit) return 3;
  return rpm > p.revLimit * 0.99f ? 1 : 0;
}

uint32_t getRealSteeringAngle(CallInfo* call) {
  CarInstance* c = selfCar(call);
  const CarParams* p = c ? c->params : nullptr;
  // The steering as a share of its maximum, scaled to the steering wheel's turn: 0.3 of 0.6 with a
  // turn of 8 gives 4. A maximum of 0 gives 0.
  return floatResult(p && p->maxSteer != 0 ? c->steering * p->steeringWheelTurn / p->maxSteer : 0);
}

uint32_t getGear(CallInfo* call) {
  CarInstance* c = selfCar(call);
  return c ? uint32_t(c->gear) : 0;
}

uint32_t getNitroState(CallInfo* call) {
  CarInstance* c = selfCar(call);
  const CarParams* p = c ? c->params : nullptr;
  // All four conditions must hold, and the answer is 1 or 0. Testing p first also covers a missing
  // car, since p is null then.
  return p && c->nitroControl > 0.1f && c->nitroLevel > 0 && p->nitroConsumption > 0 &&
         p->nitroMinRpm < c->engineSpeed * kRadToRpm;
}

uint32_t getWheels(CallInfo* call) {
  CarInstance* c = selfCar(call);
  car* type = c ? carTypeOf(*c) : nullptr;
  return type ? uint32_t(type->wheelCount) : 0;
}

// Axle differential (index mod 4), the centre differential for a negative index.
float differentialValue(CallInfo* call, const float (CarInstance::*axles)[kAxleDifferentials],
                        float CarInstance::*centre) {
  // The member pointers let one body serve both the lock and the input queries.
  Ref self = 0;
  uint32_t index = 0;
  call->getArgs(&self, &index);
  CarInstance* c = receiverCar(call, self);
  if (!c) return 0;
  const int32_t i = int32_t(index);
  // The sign is tested before the remainder, which would be negative for a negative index and fall
  // outside the array. Index 5 reads axle 1, and -3 reads the centre.
  return i < 0 ? c->*centre : (c->*axles)[i % kAxleDifferentials];
}

uint32_t getDiffLock(CallInfo* call) {
  return floatResult(differentialValue(call, &CarInstance::diffLock, &CarInstance::centreDiffLock));
}

uint32_t getDiffInput(CallInfo* call) {
  return floatResult(differentialValue(call, &CarInstance::diffInput, &CarInstance::centreDiffInput));
}

uint32_t getFFBactvalues(CallInfo* call) {
  CarInstance* c = selfCar(call);
  if (!c) return 0;
  // The script reads these by position, so their order is part of the interface.
  const float values[] = {c->ffCentre, c->ffOffset, c->ffStrength};
  return script::newFloatArray(*call->machine, values);
}

uint32_t getHorn(CallInfo* call) {
  CarInstance* c = selfCar(call, kCarLightLock);
  const int32_t horn = c ? c->hornState : -1;
  // The answer is 1 or 0, not the horn's number: the state must be one of the four slots and that
  // slot must hold a sound. -1 stands for no car.
  return c && c->params && horn >= 0 && horn < 4 && c->params->horns[horn].target();
}

// InitChassisNatives looks for the first of these rows to see whether registration has been done.
// The three configureVisual rows share a function and differ only in how many pose values arrive.
constexpr script::NativeRow kTypeRows[] = {
    {kChassisClass, "createTypeBegin", "()V", createTypeBegin},
    {kChassisClass, "configureType", "(Ljava.lang.String;)V", configureType},
    {kChassisClass, "configureVisual", "(Ljava.util.resource.RenderType;)V", configureVisual},
    {kChassisClass, "configureVisual", "(Ljava.util.resource.RenderType;FFF)V", configureVisual},
    {kChassisClass, "configureVisual", "(Ljava.util.resource.RenderType;FFFFFF)V", configureVisual},
    {kChassisClass, "createTypeEnd", "()V", createTypeEnd},
};

// getMin and getMax are one function, so scripts get the same vector from both. The horn query
// alone belongs to the Vehicle class.
constexpr script::NativeRow kQueryRows[] = {
    {kChassisClass, "getTorque", "(FF)F", getTorque},
    {kChassisClass, "getMass", "()F", getMass},
    {kChassisClass, "getCM", "()Ljava.lang.Vector3;", getCM},
    {kChassisClass, "getMin", "()Ljava.lang.Vector3;", getExtent},
    {kChassisClass, "getMax", "()Ljava.lang.Vector3;", getExtent},
    {kChassisClass, "getMileage", "()F", getMileage},
    {kChassisClass, "getRPM", "()F", getRPM},
    {kChassisClass, "getSpeed", "()F", getSpeed},
    {kChassisClass, "getLateralG", "()F", getLateralG},
    {kChassisClass, "getLongitudinalG", "()F", getLongitudinalG},
    {kChassisClass, "getTurboPressure", "()F", getTurboPressure},
    {kChassisClass, "getN2OTankLevel", "()F", getN2OTankLevel},
    {kChassisClass, "getSalaTemp", "(I)F", getSalaTemp},
    {kChassisClass, "getRevLimiterState", "()I", getRevLimiterState},
    {kChassisClass, "getRealSteeringAngle", "()F", getRealSteeringAngle},
    {kChassisClass, "getGear", "()I", getGear},
    {kChassisClass, "getNitroState", "()I", getNitroState},
    {kChassisClass, "getWheels", "()I", getWheels},
    {kChassisClass, "getInfoBlock", "()[F", getInfoBlock},
    {kChassisClass, "getDiffLock", "(I)F", getDiffLock},
    {kChassisClass, "getDiffInput", "(I)F", getDiffInput},
    {kChassisClass, "getFFBactvalues", "()[F", getFFBactvalues},
    {kVehicleClass, "getHorn", "()I", getHorn},
};

}  // namespace

void registerChassisTypeRows(script::JavaMachine& machine) { script::registerRows(machine, kTypeRows); }
void registerChassisQueryRows(script::JavaMachine& machine) { script::registerRows(machine, kQueryRows); }
