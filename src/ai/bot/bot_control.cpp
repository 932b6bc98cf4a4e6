/*
 * Runs a bot's car for one tick and reacts to the car's contacts. Each tick copies the car's view
 * into a temporary BotCarState, hands it to the driving logic, then places the trigger sphere and
 * writes the overlay from the result. Whatever must outlast a tick, such as the engine state, the
 * axes and the trigger delay, lives in the Bot. Contacts arrive separately through hit(), which
 * only leaves marks in the bot's fields.
 */
#include <algorithm>
#include <cmath>

#include "ai/bot/bot_entry_points.h"
#include "ai/bot/bot_helpers.h"
#include "ai/bot/bot_type.h"
#include "game/game_nodes.h"
#include "game/game_ref.h"
#include "game/game_world.h"
#include "game/render_text.h"
#include "physics/node_pair_link.h"
#include "physics/physics_node.h"
#include "physics/physics_type.h"
#include "physics/physics_world.h"
#include "platform/plane_math.h"
#include "platform/typed_args.h"
#include "vehicles/car_ai_view.h"

namespace {

// 60 / (2 * pi), so an engine speed of 100 rad/s reads as about 955 rpm.
constexpr float kRadPerSecToRpm = 9.549296f;
constexpr float kNoEngineRpmLimit = 6000;
constexpr float kIgnitionOff = 0.1f;
constexpr float kEngineStall = 1.0f;
constexpr float kTriggerBase = 10, kTriggerFar = 55;
// A full axis of 127 turns the trigger's direction by 0.75 rad, about 43 degrees.
constexpr float kSteerAnglePerUnit = 0.75f / 127;
// Compared with an inverse mass, so bodies heavier than 100 pass, and so does an inverse mass of
// 0.
constexpr float kHeavyBody = 0.01f;
constexpr float kKmhPerMs = 3.6f;
constexpr uint32_t kTextFlags = 0x100;
constexpr uint32_t kTextColour = 0xFFFF0000;
constexpr int32_t kTextMode = 2;
constexpr float kTextSize = 1.0f;

// In the ground plane and of unit length, when not zero.
Vec3 flat(Vec3 v) {
  v.y = 0;
  Vec3 out;
  normalized(v, out);
  return out;
}

void gather(const CarAiView& view, const Bot& bot, BotCarState& car) {
  car.gear = view.gear;
  car.position = view.position;
  car.velocityDir = flat(view.velocity);
  car.forward = flat(view.forward);
  car.angular = view.angular;
  car.attitude.yprFromMat34(view.rotation);
  // Keeps the loop below inside the fixed wheel arrays, whatever count the view reports.
  car.wheelCount = std::clamp(view.wheelCount, 0, BotCarState::kWheels);
  for (int i = 0; i < car.wheelCount; ++i) {
    const CarAiWheel& from = view.wheel[i];
    BotWheel& w = car.wheel[i];
    // Wheel entries start at index 1. A positive value divides the grip the bot sees, so 1.2 with
    // a cheat of 1.5 becomes 0.8; zero or less leaves the grip alone and avoids the division.
    const float cheat = bot.cheat[1 + i];
    w = {from.angularVelocity, from.force, cheat > 0 ? from.grip / cheat : from.grip, from.slipForce,
         from.slipAngle,       from.damage, from.surface,                              from.vector};
  }
  car.speed = length(view.velocity);
  car.wheelbase = view.wheelbase;
}

void readEngine(const CarAiView& view, Bot& bot, BotCarState& car) {
  if (view.referenceRatio > 0 && view.ratioScale > 0) car.ratioFraction = view.ratio / view.referenceRatio;
  // The state is -1 with the ignition off, 0 with it on and the engine not running, and 1 once it
  // runs. Starting needs a speed above the threshold but stopping needs one below kEngineStall, so
  // between the two the state holds and does not flicker.
  if (view.ignition <= kIgnitionOff) {
    bot.engineState = -1;
  } else {
    if (bot.engineState == -1) bot.engineState = 0;
    if (bot.engineState == 1 && view.engineSpeed < kEngineStall)
      bot.engineState = 0;
    else if (bot.engineState <= 0 && view.engineSpeed > view.engineThreshold)
      bot.engineState = 1;
  }
  car.rpm = view.engineSpeed * kRadPerSecToRpm;
  car.rpmLimit = view.hasEngine ? view.rpmLimit : kNoEngineRpmLimit;
}

float triggerRadius(const Bot& bot, float speed) {
  const bool far = bot.state == kBotRace || bot.state == kBotRaceLine || bot.state == kBotFollow;
  // While racing or following, the radius grows with speed: 20 m/s gives 30 and 60 m/s is held at
  // 55. In other states both limits are 10, so the result is 10 at any speed.
  return std::clamp(speed + kTriggerBase, kTriggerBase, far ? kTriggerFar : kTriggerBase);
}

void moveTrigger(Bot& bot, const BotCarState& car) {
  if (!bot.triggerObject) return;
  const TriggerSphere sphere = triggerSphere(bot, car);
  const Vec3& p = sphere.centre;
  static TypedArgs args;
  args.build("fffffff", p.x, p.y, p.z, 0.0f, 0.0f, 0.0f, sphere.radius);
  GameRef::sendState(bot.triggerObject, &args);
  // The state is sent every tick, but the object is queued as moved only after the delay has
  // counted down to 0.
  if (bot.triggerMoveDelay == 0)
    queueMovedObject(bot.triggerObject);
  else
    --bot.triggerMoveDelay;
}

float share(float value, float by) { return by != 0 ? value / by : 0.0f; }

void drawOverlay(Bot& bot, const res::ResRef& object, const BotCarState& car) {
  // Also refreshes lastPos, which is why it comes before the check for an overlay target.
  if (!GameRef::getPos(object, bot.lastPos)) {
    for (int i : {1, 2}) {
      if (bot.osdLines[i]) GameRef::destroy(bot.osdLines[i]);
      // Emptied after the destroy so that the creation loop below sees a free slot and makes the
      // line again.
      bot.osdLines[i].release();
    }
    return;
  }
  if (!idOf(bot.osdTarget)) return;
  // Lines are created once and then only rewritten. They sit 0.1 apart starting at -0.9, so slot 3
  // lies at -0.6.
  for (int i = 0; i < PlayerInstance::kOsdLineSlots; ++i)
    if (!bot.osdLines[i])
      RenderRef::createText(bot.osdLines[i], bot.osdTarget, kTextFlags, Vec3{0, 0.1f * float(i) - 0.9f, 0},
                            bot.textType, kTextColour, kTextMode, kTextSize);
  const DrivingDebug& debug = drivingDebug();
  const FrameStats& frame = GameWorld::instance().stats();
  const BotWheel* w = car.wheel;
  RenderRef::printf(bot.osdLines[0], "MaxSpeed: %.0f Speed: %.0f   Time: %.4f   Dist: %.1f",
                    debug.targetSpeed * kKmhPerMs, car.speed * kKmhPerMs, debug.time, debug.distance);
  RenderRef::printf(bot.osdLines[1], "Gear: %d  T: %d  B: %d  Axis: %d", car.gear, int(bot.axis[bot_axis::kThrottle]),
                    int(bot.axis[bot_axis::kBrake]), int(bot.axis[bot_axis::kSteering]));
  RenderRef::printf(bot.osdLines[2], "FPS: %.1f (%.1f)", share(1, frame.avgFrameTime), share(1, frame.avgRenderTime));
  RenderRef::printf(bot.osdLines[3], "Csuszas: %.5f       %.5f", share(w[0].vector.z + w[1].vector.z, car.speed),
                    share(w[2].vector.z + w[3].vector.z, car.speed));
  // Uses the slots after the first four, so kOsdLineSlots must be at least 4 + kWheels.
  for (int i = 0; i < BotCarState::kWheels; ++i)
    RenderRef::printf(bot.osdLines[4 + i], "%d: AV: %.3f  F: %.3f  RGV: %.2f ; %.2f ; %.2f", i, w[i].angularVelocity,
                      w[i].force, w[i].vector.x, w[i].vector.y, w[i].vector.z);
}

}  // namespace

TriggerSphere triggerSphere(const Bot& bot, const BotCarState& car) {
  const float d = triggerRadius(bot, car.speed);
  const float a = bot.axis[bot_axis::kSteering] * kSteerAnglePerUnit;
  // The centre lies 10 less than the radius away from the car, so the sphere always reaches 10
  // beyond the car on the far side. At 30 m/s in a race the radius is 40 and the offset 30; with
  // full axis and forward (0, 0, -1) the centre moves by about -20.5 in x and -22 in z.
  const float r = d - kTriggerBase, c = r * std::cos(a), s = r * std::sin(a);
  const Vec3& p = car.position;
  const Vec3& f = car.forward;
  return {{p.x + c * f.x + s * f.z, p.y, p.z + c * f.z - s * f.x}, d};
}

void BotType::control(GameTypeInstance* instance, float dt) {
  Bot& bot = *static_cast<Bot*>(instance);
  // Comes before player::control, so a suspended bot does not even get the ordinary player step.
  if (bot.state == kBotSuspended) return;
  player::control(instance, dt);
  const res::ResRef* driven = bot.driven();
  if (!driven) return;
  const res::ResRef& object = *driven;
  BotCarState car;
  car.dt = dt;
  car.shiftRequest = bot.axis[bot_axis::kShift];
  CarAiView view;
  // Without a view the car state keeps its defaults, and the driving logic still runs on them.
  if (readCarAiView(object, view)) {
    gather(view, bot, car);
    readEngine(view, bot, car);
  }
  // Must precede the next two calls, which read the axes as the logic leaves them.
  runDrivingLogic(bot, car);
  moveTrigger(bot, car);
  drawOverlay(bot, object, car);
}

void BotType::hit(Bot& bot, intptr_t contact) {
  // The contact arrives as an integer holding the address of the pair, which has to stay valid
  // during the call.
  const auto& pair = *reinterpret_cast<const NodePairLink*>(contact);
  const res::ResRef* driven = bot.driven();
  if (!driven) return;
  res::ResourceNode* car = driven->target();
  // Index of the bot's car in the pair, or -1 when it is neither; the other object is then 1 -
  // side.
  const int side = pair.owner(1).target() == car ? 1 : pair.owner(0).target() == car ? 0 : -1;
  if (side < 0 || bot.beginRace >= 0) return;
  PhysicsNode* own = (side == 0 ? pair.nodeA : pair.nodeB).get();
  PhysicsNode* other = (side == 0 ? pair.nodeB : pair.nodeA).get();
  if (!own || !other) return;
  Vec3 local = side == 0 ? pair.pointA : pair.pointB;
  own->toBodyFrame(local);
  // Stands before the mass check, so a touch by a light object advances the line switch too.
  if (bot.lineSwitchState == 4) bot.lineSwitchState = 5;
  PhysicsNode* otherBody = other->bodyOwner();
  const PhysicsType* otherType = otherBody ? otherBody->type.type : other->type.type;
  if (!otherType || !(otherType->inverseMass < kHeavyBody)) return;
  if (isActiveOpponent(bot, pair.owner(1 - side).target())) bot.lastOpponentHitTime = PhysicsWorld::instance().simulationTime();
  const bool manoeuvre = bot.sideHit >= kBackingFirst && bot.sideHit <= kBackingLast;
  // Forward is -z in the body frame, so only hits on the front half count: a point at (-0.5, 0,
  // -1.8) gives kHitLeft. A backing manoeuvre in progress is not overwritten.
  if (local.z < 0 && !manoeuvre) bot.sideHit = local.x < 0 ? kHitLeft : kHitRight;
}
