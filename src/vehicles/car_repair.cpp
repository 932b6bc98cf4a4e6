/*
 * Puts a car back into the state its type describes. The repair method works on the car's data:
 * the general part repair first, then wear, wheels, steering, lights and the cockpit, and at the
 * end an optional event to the parts hung on the car. scriptedRepair puts the calls to the car's
 * script around it, replaceMissingParts before and postRepair after; a replay takes this path
 * through replayRepair and asks for the notification.
 */
#include <algorithm>
#include <iterator>

#include "game/body_state.h"
#include "game/game_nodes.h"
#include "game/game_world.h"
#include "game/script_calls.h"
#include "physics/physics_node.h"
#include "physics/physics_resource_nodes.h"
#include "vehicles/car_commands.h"
#include "vehicles/car_hooks.h"
#include "vehicles/car_type.h"
#include "vehicles/vehicle_instances.h"

namespace {


// The cockpit of the type: its cameras and its seat, pedal and shifter points.
void copyCockpit(const CarParams& from, CarParams& to) {
  to.cameraCount = from.cameraCount;
  std::copy(std::begin(from.cameras), std::end(from.cameras), std::begin(to.cameras));
  to.seat = from.seat;
  to.pedals[0] = from.pedals[0];
  to.pedals[1] = from.pedals[1];
  to.shifter = from.shifter;
}

}  // namespace

int32_t car::runCommand(CarInstance& c, const char* text) { return CarCommands(*this, c).run(text); }

void car::repair(CarInstance& c, int32_t notify) {
  // Slots, meshes, dead render handles, integrity and the part's wear.
  part::repair(c, true);
  c.status |= kStatusSuspensionMoved | kStatusWheelSpinChanged;
  c.damageAccumulator = 0;
  for (WearValue* wear : {&c.bodyWear, &c.engineWear, &c.overheatWear}) wear->wear = 0;
  const PhysicsNode* carRoot = physicsNodeOf(c.carRoot);
  const PhysicsNode* root = c.rootNode.get();
  for (int32_t i = 0; i < c.wheelCount && i < wheelCount; ++i) {
    const WheelDef& def = wheels[i];
    WheelState& w = c.wheels[i];
    w.flags &= ~kWheelDisplaced;
    w.orientation.fromYpr({def.ypr[0], def.ypr[1], def.ypr[2]});
    w.linkOrientation = w.orientation;
    w.mount = def.position + Vec3{0, w.restLength, 0};
    if (w.suspension && carRoot && root) {
      // The link gets the mount converted by mountOnCarRoot, while w.mount keeps the unconverted
      // one; without both bodies the link is left alone.
      const Vec3 mount = mountOnCarRoot(*carRoot, *root, w.mount);
      w.suspension->setMount(&mount, &w.linkOrientation);
    }
    w.driveFactor = w.driveSign;
    w.effectiveBrake = w.brake;
    w.effectiveHandbrake = w.handbrake;
    w.bearing = def.bearing;
    w.damage[0] = w.damage[1] = 0;
    w.steerFactor = def.steer;
  }
  // Follows the loop so that it sees the restored steer factors and orientations.
  car_hooks::applySteering(*this, c);
  for (IntrusiveListNode* at = c.lights.first(); at; at = c.lights.next(at))
    static_cast<CarLight*>(at)->flags &= ~kLightBroken;
  // Without an own copy the car reads the type's record itself, and there is nothing to copy back.
  if (c.ownParams) {
    copyCockpit(*params, *c.ownParams);
    if (driverSeat >= 0 && driverSeat < seatCount) car_hooks::seatFigureSetup(*this, c, driverSeat);
  }
  if (!notify) return;
  GameWorld& world = GameWorld::instance();
  static const char kRepairText[] = "repair 1";
  for (IntrusiveListNode* at = c.addedParts.first(); at; at = c.addedParts.next(at)) {
    const res::ResRef& object = static_cast<AddedPart*>(at)->object;
    // A receiver that treats the text as a car does will notify its own added parts in turn.
    if (object) world.sendEvent(object, &c.object, kCommandEvent, reinterpret_cast<intptr_t>(kRepairText));
  }
}

void car::replayRepair(CarInstance& c) { scriptedRepair(c, false); }

void car::scriptedRepair(CarInstance& c, bool byCommand) {
  res::ResourceNode* node = c.object.target();
  // The script object is read only after the lock succeeds; a car without one is repaired with no
  // script calls.
  GameObjectPart* own = node && node->lock(res::LOCK_DEFAULT) >= 0 ? gameObjectPart(node) : nullptr;
  const script::Ref script = own ? own->scriptObject : 0;
  if (script) callScriptMethod(script, "replaceMissingParts", "()V", 0, kVMArgEnd);
  if (byCommand) {
    runCommand(c, "repair 1");
  } else {
    repair(c, 1);
  }
  if (script) callScriptMethod(script, "postRepair", "()V", 0, kVMArgEnd);
}
