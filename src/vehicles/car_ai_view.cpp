/*
 * Gives the AI a snapshot of a car's motion, wheels, gear and engine, and answers torque, grip and
 * performance estimates. Each public function first resolves its handle through lockCar and
 * answers false, with its outputs untouched, when that finds no usable car. The snapshot then
 * joins three sources: the chassis body for motion, the type's queries for wheels and gear, and
 * the instance with its parameters for the rest.
 */
#include "vehicles/car_ai_view.h"

#include <algorithm>
#include <cmath>

#include "game/game_nodes.h"
#include "physics/physics_node.h"
#include "vehicles/car_drive.h"
#include "vehicles/car_performance.h"
#include "vehicles/car_queries.h"
#include "vehicles/car_type.h"
#include "vehicles/engine_state.h"
#include "vehicles/vehicle_instances.h"
#include "vehicles/vehicle_records.h"
#include "vehicles/wheel_state.h"

namespace {

// Either both pointers are set or both are null, so callers test just one.
struct LockedCar {
  car* type = nullptr;
  CarInstance* instance = nullptr;
};

// The node is locked before its part is looked at, and the type is locked in turn. A part that is
// not a car, or a car without parameters, gives the empty result, so callers may use params
// without a check.
LockedCar lockCar(const res::ResRef& handle) {
  res::ResourceNode* node = handle.target();
  if (!node || node->lock(res::kPartLock, res::LOCK_WAIT) < 0) return {};
  GameObjectPart* part = gameObjectPart(node);
  auto* instance = part ? dynamic_cast<CarInstance*>(part->instance) : nullptr;
  auto* type = instance ? dynamic_cast<car*>(lockedGameType(*part, res::kPartLock)) : nullptr;
  if (!type || !instance->params) return {};
  return {type, instance};
}

// The car's wheel block (its query kind 53), word by word.
void readWheels(car& type, CarInstance& c, CarAiView& out) {
  car_info::WheelSummaryBlock block{};
  // Without an answer the wheel fields of the view keep what the caller had in them.
  if (!type.getInfo(&c, car_info::kWheelSummary, &block)) return;
  // The clamp keeps the loop below inside the view's wheel array whatever count the query reports.
  out.wheelCount = std::clamp(block.count, 0, CarAiView::kWheels);
  for (int i = 0; i < out.wheelCount; ++i) {
    const car_info::WheelSummary& from = block.wheels[i];
    out.wheel[i] = {from.spin,      from.load,      from.grip,
                    from.slipForce, from.slipAngle, from.wearCombined,
                    from.material,  {from.tyreLoad, from.deflection, from.impact}};
  }
  // The distance along z between the midpoints of wheels 0 and 1 and of wheels 2 and 3: mounts at
  // 1.2 and -1.4 give 2.6. With fewer wheels reported the field is left as it was.
  if (out.wheelCount == CarAiView::kWheels)
    out.wheelbase = std::fabs(0.5f * (c.wheels[0].mount.z + c.wheels[1].mount.z) -
                              0.5f * (c.wheels[2].mount.z + c.wheels[3].mount.z));
}

// The chassis body's own state: the node's cached velocities are not kept for cars.
void readMotion(const CarInstance& c, CarAiView& out) {
  // Set before the chassis check, so it is filled even when the rest of the motion is not.
  out.rootBody = c.rootNode.get();
  const PhysicsNode* chassis = chassisOf(c);
  if (!chassis) return;
  const WorldFrame frame = chassis->worldFrame();
  out.position = frame.position;
  out.rotation = frame.rotation;
  // Forward is the negated third column of the rotation; an unrotated car faces (0, 0, -1).
  out.forward = {-frame.rotation.m[0][2], -frame.rotation.m[1][2], -frame.rotation.m[2][2]};
  out.velocity = chassisVelocity(c);
  out.angular = chassisAngularVelocity(c);
}

}  // namespace

bool readCarAiView(const res::ResRef& handle, CarAiView& out) {
  const LockedCar locked = lockCar(handle);
  if (!locked.instance) return false;
  CarInstance& c = *locked.instance;
  const CarParams& p = *c.params;
  readMotion(c, out);
  readWheels(*locked.type, c, out);
  // The query answers the target gear during a shift.
  out.gear = int32_t(locked.type->getInfo(&c, car_info::kGear, nullptr));
  out.ignition = c.ignition;
  out.engineSpeed = c.engineSpeed;
  out.ratio = c.gearRatio;
  out.referenceRatio = p.gearRatios[1];
  out.ratioScale = p.finalDrive;
  out.rpmLimit = p.maxRpm;
  // Converted to radians per second, whereas rpmLimit above stays in revolutions per minute.
  out.engineThreshold = p.ignitionRpm * kRpmToRadPerSec;
  out.hasEngine = p.torque.count() > 0;
  // Borrowed from the type's own string, not copied: it holds only while that string lives
  // unchanged. An empty string becomes null.
  out.aiInfo = locked.type->aiInfo.empty() ? nullptr : locked.type->aiInfo.c_str();
  out.acceleration = c.smoothedAcceleration;
  return true;
}

bool carEngineTorques(const res::ResRef& handle, float rpm, float& closed, float& open) {
  const LockedCar locked = lockCar(handle);
  if (!locked.instance) return false;
  // The two calls differ only in the 0 and 1 they pass, which gives the closed and the open end of
  // the torque at this rpm.
  closed = engineTorque(rpm, *locked.instance, 0, 0.1f);
  open = engineTorque(rpm, *locked.instance, 1, 0.1f);
  return true;
}

bool measureCar(const res::ResRef& handle, float* grip, float* friction, float* rolling, float* block) {
  const LockedCar locked = lockCar(handle);
  if (!locked.instance) return false;
  // The tyre figures need the instance alone; the performance block needs the type as well.
  estimateTyreGrip(*locked.instance, grip, friction, rolling);
  estimateCarPerformance(*locked.type, *locked.instance, block);
  return true;
}
