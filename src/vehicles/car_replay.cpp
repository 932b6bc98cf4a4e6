/*
 * Records a car's motion and events into a replay object and drives a car from one. While
 * recording, animate stores a frame when one is due, and recordHit and recordRepair append single
 * events. While playing, play finds the two frames around the time, blends them, and sets body,
 * controls and wheels before it runs the records that have come due. The car methods at the end
 * save, load, register and attach replay objects, and have a car made for one that has none. The
 * car's replayId links it to its replay object, and replayPlayedTime tells how far its records
 * were played.
 */
#include "vehicles/car_replay.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "game/game_nodes.h"
#include "game/replay_manager.h"
#include "game/script_calls.h"
#include "game/vehicle_replay_frame.h"
#include "physics/node_pair_link.h"
#include "physics/physics_node.h"
#include "physics/physics_resource_nodes.h"
#include "physics/physics_world.h"
#include "platform/messages.h"
#include "script/java_machine.h"
#include "script/natives/resource_data_file.h"
#include "vehicles/car_hooks.h"
#include "vehicles/car_replay_data.h"
#include "vehicles/car_type.h"
#include "vehicles/replay_script_data.h"
#include "vehicles/replay_track.h"
#include "vehicles/vehicle_helpers.h"
#include "vehicles/vehicle_instances.h"
#include "vehicles/vehicle_settings.h"

namespace car_replay {
namespace {

constexpr float kImpactScale = 0.0001f;
constexpr float kShortLinkGap = 0.03f;

float replayTime(const ReplayManager& manager) { return PhysicsWorld::instance().simulationTime() - manager.startTime; }

// Cuts to the range -1 to 1 and keeps the sign: -3 becomes -1, 0.4 stays.
float limited(float value) { return std::fabs(value) > 1 ? value / std::fabs(value) : value; }

void captureWheels(const CarInstance& c, VehicleReplayFrame& f) {
  f.wheelCount = uint8_t(std::clamp(c.wheelCount, 0, VehicleReplayFrame::kMaxWheels));
  for (int i = 0; i < f.wheelCount; ++i) {
    const WheelState& w = c.wheels[i];
    f.wheel1[i] = w.spinSpeed;
    const WheelPhysics* link = w.suspension.get();
    if (!link) continue;
    f.wheel2[i] = link->length;
    f.wheel3[i] = link->latched.nearestDistanceSq;
    f.wheel4[i] = link->latched.score;
    f.wheel5[i] = link->tyreLoad;
    f.wheel6[i] = link->latched.material;
  }
}

// The wheels at the blended values, the contact material the earlier frame's.
void playWheels(car& type, CarInstance& c, const BlendedFrame& at, const VehicleReplayFrame& earlier) {
  for (int i = 0; i < std::min(c.wheelCount, at.wheelCount); ++i) {
    WheelState& w = c.wheels[i];
    const float* v = at.wheels[i];
    w.spinSpeed = v[0];
    WheelPhysics* link = w.suspension.get();
    if (!link) continue;
    link->length = v[1];
    link->latched.nearestDistanceSq = v[2];
    link->latched.score = v[3];
    // Written as a negated test so that a NaN length is caught too. With limits 0.2 and 0.4 the
    // link is put at 0.3 and the distance at 0.27.
    if (!(link->length > 0)) {
      link->length = (link->minLength + link->maxLength) / 2;
      link->latched.nearestDistanceSq = link->length - kShortLinkGap;
    }
    link->tyreLoad = v[4];
    // A stiffness of 0 gives no deflection instead of a division by zero.
    link->tyreDeflection = link->tyreStiffness > 0 ? link->tyreLoad / link->tyreStiffness : 0;
    link->latched.material = earlier.wheel6[i];
    link->latched.normal = {0, 1, 0};
    link->groundDistance = link->length - link->tyreDeflection;
    // These forces are not in the frame, so values left from simulation are cleared.
    link->axialForce = link->impact = link->stopForce = link->antiRollForce = 0;
  }
  c.status |= kStatusSuspensionMoved | kStatusWheelSpinChanged;
  car_hooks::refreshWheelVisuals(type, c, 1.0f);
}

void playRecord(car& type, CarInstance& c, const CarReplayRecord& record) {
  if (record.kind == CarReplayRecord::kRepair) {
    type.replayRepair(c);
    return;
  }
  PhysicsNode* top = topBody(c);
  // A record of another kind than kRepair is taken for a hit, so a new kind needs its own branch
  // before this cast.
  const auto& hit = static_cast<const CarHitRecord&>(record);
  if (!top || !replay_track::finite(hit.point) || !replay_track::finite(hit.normal) || !std::isfinite(hit.impulse))
    return;
  NodePairLink contact;
  contact.nodeA.set(top);
  contact.pointA = hit.point;
  // The normal is recorded relative to the body and turned by its present rotation, so the body
  // must be placed before the records are played.
  contact.normal = top->rotation.rotate(hit.normal);
  contact.strength = hit.impulse;
  type.collisionDamage(&c, &contact, hit.impulse * kImpactScale, -1, -1);
}

// The records up to `time`; a step back repairs the car and plays them from the first.
void playRecords(car& type, CarInstance& c, ReplayObject& replay, float time) {
  const auto* first = static_cast<ReplayRecord*>(replay.records.first());
  // Damage is not taken back piece by piece; stepping back repairs and replays. With 10 played, a
  // step to 4 and a first record at 6, the car is repaired and no record follows. Had the first
  // record been at 12, nothing was played yet and the repair is skipped.
  if (time < c.replayPlayedTime) {
    if (first && first->time <= c.replayPlayedTime) type.replayRepair(c);
    replay.currentRecord = static_cast<ReplayRecord*>(replay.records.first());
  }
  auto* at = replay.currentRecord;
  for (; at && at->time <= time; at = static_cast<ReplayRecord*>(replay.records.next(at)))
    playRecord(type, c, *static_cast<CarReplayRecord*>(at));
  // The first record not yet played, or null past the last, so going forward plays a record once.
  replay.currentRecord = at;
  c.replayPlayedTime = time;
}

void placeBody(CarInstance& c, const Vec3& position, const Quat& rotation, const BlendedFrame& at) {
  using replay_track::finite;
  // One bad number leaves the whole body where it was, rather than a mix of old and new values.
  if (!finite(position) || !finite(rotation) || !finite(at.linearVelocity) || !finite(at.angularVelocity)) return;
  Mat34 turn;
  turn.fromQuat(rotation);
  if (auto* instance = dynamic_cast<PhysicsInstanceNode*>(c.bodyInstance.target()))
    instance->matrix.fromRotPos(turn, position);
  if (PhysicsNode* top = topBody(c)) {
    // The teleport takes the velocities into the body's cache.
    top->setLinearVel(at.linearVelocity);
    top->setAngularVel(at.angularVelocity);
    top->teleport(position, turn);
    PhysicsNode::markTree(top);
  }
  c.status &= ~(kStatusAtRest | kStatusWoken);
}

void playControls(car& type, CarInstance& c, const BlendedFrame& at, const VehicleReplayFrame& earlier, bool span) {
  // The order must match the array in capture, since the frame knows the controls by index alone.
  float* controls[VehicleReplayFrame::kControls] = {&c.steering,  &c.throttle,    &c.brakePedal,
                                                    &c.handbrake, &c.clutchPedal, &c.nitroControl};
  for (int i = 0; i < VehicleReplayFrame::kControls; ++i) *controls[i] = at.controls[i];
  if (type.driverSeat >= 0 && type.driverSeat < type.seatCount)
    for (int i = 0; i < 2; ++i) c.seats[type.driverSeat].view[i] = at.figure[i];
  // Horn state and gear are taken from the earlier frame, since a blend of gears 2 and 4 would
  // show a gear 3 that was never engaged.
  c.hornState = earlier.twoBit;
  // Without time between two frames, as on the last one, the engine speed is 0.
  c.engineSpeed = span ? at.engine : 0;
  c.gear = earlier.fourBit & 7;
  type.applySteering(c);
}

}  // namespace

ReplayObject* replayOf(const CarInstance& c) {
  ReplayManager* manager = ReplayManager::current();
  return manager && c.replayId ? manager->findObject(c.replayId) : nullptr;
}

void capture(const car& type, const CarInstance& c, VehicleReplayFrame& f) {
  if (const PhysicsNode* top = topBody(c)) {
    f.position = top->position;
    f.rotation.fromMat34(top->rotation);
    f.linearVelocity = top->linearVel;
    f.angularVelocity = top->angularVel;
  }
  setEngineValue(f, c.engineSpeed);
  const float controls[VehicleReplayFrame::kControls] = {c.steering,  c.throttle,    c.brakePedal,
                                                         c.handbrake, c.clutchPedal, c.nitroControl};
  for (int i = 0; i < VehicleReplayFrame::kControls; ++i) f.controls[i] = controlByte(controls[i]);
  if (type.driverSeat >= 0 && type.driverSeat < type.seatCount)
    for (int i = 0; i < 2; ++i) f.analog[i] = controlByte(limited(c.seats[type.driverSeat].view[i]));
  // The masks keep the two and three low bits, so horn states 0 to 3 and gears 0 to 7 come back
  // unchanged.
  f.twoBit = uint8_t(c.hornState & 3);
  f.fourBit = uint8_t(c.gear & 7);
  captureWheels(c, f);
}

bool recordFrame(const car& type, CarInstance& c, ReplayObject& replay, float time) {
  if (!frameDue(replay, time)) return false;
  auto* frame = new VehicleReplayFrame;
  frame->time = time;
  capture(type, c, *frame);
  replay.addFrame(frame);
  thin(replay, vehicleSettings().replayDetail);
  return true;
}

void play(car& type, CarInstance& c, ReplayObject& replay, float time) {
  const IntrusiveList& frames = replay.frames;
  auto* f0 = static_cast<VehicleReplayFrame*>(replay.currentFrame);
  // The search goes on from the frame of the last call and starts over from the first when time
  // went back.
  if (!f0 || f0->time > time) f0 = static_cast<VehicleReplayFrame*>(frames.first());
  if (!f0) return;
  // Stops at the last frame not later than the time. With frames at 0, 1 and 2 and time 1.4, f0 is
  // the one at 1, f1 the one at 2 and s is 0.4.
  for (auto* n = frames.next(f0); n && static_cast<VehicleReplayFrame*>(n)->time <= time; n = frames.next(f0))
    f0 = static_cast<VehicleReplayFrame*>(n);
  replay.currentFrame = f0;
  auto* next = static_cast<const VehicleReplayFrame*>(frames.next(f0));
  const VehicleReplayFrame& f1 = next ? *next : *f0;
  const float dt = f1.time - f0->time;
  const float s = dt > 0 ? std::clamp((time - f0->time) / dt, 0.0f, 1.0f) : 0.0f;
  BlendedFrame at;
  interpolate(*f0, f1, s, at);
  const auto* before = static_cast<const VehicleReplayFrame*>(frames.previous(f0));
  const auto* after = next ? static_cast<const VehicleReplayFrame*>(frames.next(next)) : nullptr;
  Vec3 position;
  Quat rotation = at.rotation;
  // The position is worked out from up to four frames, with null for a neighbour that does not
  // exist. When that fails, position and rotation of the earlier frame are used together, so the
  // pose is one that was recorded.
  if (!replay_track::position(before ? &before->position : nullptr, f0->position, f1.position,
                              after ? &after->position : nullptr, dt, s, position)) {
    position = f0->position;
    rotation = f0->rotation;
  }
  placeBody(c, position, rotation, at);
  playControls(type, c, at, *f0, dt > 0);
  playWheels(type, c, at, *f0);
  playRecords(type, c, replay, time);
}

void animate(car& type, CarInstance& c) {
  ReplayManager* manager = ReplayManager::current();
  ReplayObject* replay = replayOf(c);
  if (!replay) return;
  const int32_t mode = manager->mode();
  // The manager and the object must agree on the mode; a car whose object is in another mode is
  // left alone.
  if (mode == ReplayManager::kRecording && replay->mode == ReplayObject::kRecording)
    recordFrame(type, c, *replay, replayTime(*manager));
  else if ((mode == ReplayManager::kPlaying || mode == ReplayManager::kGhost) && replay->mode == ReplayObject::kPlaying)
    play(type, c, *replay, replayTime(*manager));
}

namespace {

// The replay object while it records the car, or null.
ReplayObject* recording(const CarInstance& c) {
  // A car being played gives null here, so the hits and repairs that playback causes are not
  // recorded again.
  ReplayObject* replay = replayOf(c);
  const bool on = replay && replay->mode == ReplayObject::kRecording &&
                  ReplayManager::current()->mode() == ReplayManager::kRecording;
  return on ? replay : nullptr;
}

void appendRecord(ReplayObject& replay, CarReplayRecord* record) {
  record->time = replayTime(*ReplayManager::current());
  record->objectId = replay.id;
  replay.appendRecord(record);
}

}  // namespace

// The normal must be relative to the car's top body, since playRecord turns it by that body's
// rotation; the point is stored and used as given.
void recordHit(CarInstance& c, float impulse, const Vec3& point, const Vec3& normal) {
  ReplayObject* replay = recording(c);
  if (!replay) return;
  auto* hit = new CarHitRecord;
  hit->impulse = impulse;
  hit->point = point;
  hit->normal = normal;
  appendRecord(*replay, hit);
}

void recordRepair(CarInstance& c) {
  if (ReplayObject* replay = recording(c)) appendRecord(*replay, new CarReplayRecord(CarReplayRecord::kRepair));
}

bool load(ResourceDataFile& stream, ReplayObject& replay, int32_t) {
  replay_script_data::load(replay, "java.game.Vehicle");
  FileFrameSource source(stream);
  return decode(source, replay);
}

}  // namespace car_replay

// The car kind's replay operations.

namespace {

// The car that plays the replay object, made by the script: the replay's own script
// object's "replay_create", else the vehicle class's static one.
void makeReplayCar(ReplayObject& replay) {
  script::JavaMachine* machine = script::JavaMachine::current();
  if (!machine) return;
  script::Ref made = 0;
  if (replay.scriptType) {
    made = script::Ref(
        callScriptMethod(replay.scriptType, "replay_create", "()Ljava.util.resource.GameRef;", kVMWait, kVMArgEnd));
  } else {
    script::Class* vehicle = machine->findClass("java.game.Vehicle", true);
    if (!vehicle) RLFatal("Cannot access Vehicle class!");
    made = script::Ref(callScriptStatic(vehicle, "replay_create", "(Ljava.lang.Object;)Ljava.util.resource.GameRef;",
                                        kVMWait, kVMArgObject, replay.scriptType, kVMArgEnd));
  }
  auto* handle = made ? static_cast<res::ResRef*>(machine->getNative(made, script::kNativeResRef)) : nullptr;
  // When the script made nothing the replay stays without a car, and replayCreate finds none to
  // play.
  if (!handle) return;
  replay.keepScriptObject(made);
  replay.object.setNode(handle->target());
}

}  // namespace

int32_t car::replaySave(ResourceDataFile* stream, ReplayObject* replay) {
  replay_script_data::save(*replay);
  std::vector<uint8_t> data;
  car_replay::encode(*replay, data);
  stream->writeBytes(data.data(), int32_t(data.size()));
  return 1;
}

int32_t car::replayLoad(ResourceDataFile* stream, ReplayObject* replay, int32_t length) {
  return car_replay::load(*stream, *replay, length) ? 1 : -1;
}

int32_t car::replayRegister(GameTypeInstance* instance) {
  ReplayManager* manager = ReplayManager::current();
  auto* c = static_cast<CarInstance*>(instance);
  if (!manager) return 0;
  // Registering twice gives the id the car already has and no second replay object.
  if (car_replay::replayOf(*c)) return c->replayId;
  auto* replay = new ReplayObject;
  replay->dataVersion = car_replay::kDataVersion;
  replay->typeRef.setNode(owner.target());
  replay->object.setNode(c->object.target());
  res::ResourceNode* node = c->object.target();
  // The script object is reached only when the lock succeeds; without one the replay has no
  // scriptType and makeReplayCar falls back on the static method.
  GameObjectPart* own = node && node->lock(res::LOCK_DEFAULT) >= 0 ? gameObjectPart(node) : nullptr;
  if (own && own->scriptObject) {
    // The script's own record of the car, which makes the car again for playback.
    replay->scriptType = script::Ref(
        callScriptMethod(own->scriptObject, "replay_register", "()Ljava.lang.Object;", kVMWait, kVMArgEnd));
    replay->keepScriptObject(replay->scriptType);
  }
  c->replayId = manager->addObject(replay);
  return c->replayId;
}

int32_t car::replayAttach(GameTypeInstance* instance, ReplayObject* replay) {
  if (!ReplayManager::current()) return 1;
  auto* c = static_cast<CarInstance*>(instance);
  c->replayId = replay->id;
  replay->object.setNode(c->object.target());
  // A played car is moved by its frames, so its body takes no part in collisions.
  if (PhysicsNode* top = topBody(*c)) top->disableCollision();
  return 1;
}

int32_t car::replayCreate(ReplayObject* replay) {
  ReplayManager* manager = ReplayManager::current();
  if (!manager) return 0;
  if (!replay->object.target()) makeReplayCar(*replay);
  auto* c = dynamic_cast<CarInstance*>(replayInstance(replay->object));
  if (!c) return 1;
  // Set up once per replay: on later calls the id already matches and the car is just played on.
  if (c->replayId != replay->id) {
    c->replayId = replay->id;
    if (PhysicsNode* top = topBody(*c)) top->disableCollision();
    if (replay->flags & ReplayObject::kKeepAfterEnd) {
      static const char kGhost[] = "ghost 1";
      handleEvent(c, nullptr, kCommandEvent, reinterpret_cast<intptr_t>(kGhost));
    }
    replay->currentRecord = static_cast<ReplayRecord*>(replay->records.first());
    // With the start time as the time played, a first position at or after it is no step back and
    // causes no repair.
    c->replayPlayedTime = replay->startTime;
  }
  // Plays at the manager's own position, not at the simulation time that animate uses.
  car_replay::play(*this, *c, *replay, manager->position);
  return 1;
}
