/*
 * Turns a wanted steer angle and speed into the axis values of a car: steering, throttle, brakes,
 * clutch, shift and boost. Both driveTowards and reverseOut first ask prepareDrive, which engages
 * a gear and starts the engine over several ticks, and they stop for this tick when it answers
 * false. Axis values written in one tick are read in the next to pulse the shift, and
 * throttleMemory carries the rate limit in the same way. Settings and cheat factors go to the
 * driven car as text commands, while reports go to the bot's own object for the scripts.
 */
#include "ai/bot/car_controller.h"

#include <algorithm>
#include <cmath>

#include "ai/bot/bot.h"
#include "ai/bot/bot_entry_points.h"
#include "ai/bot/bot_helpers.h"
#include "game/game_world.h"
#include "physics/physics_world.h"
#include "platform/format.h"
#include "platform/plane_math.h"
#include "platform/scan.h"
#include "platform/timer.h"
#include "vehicles/car_ai_view.h"

using namespace controller;

namespace {

// Keeps divisors off zero and marks the band around 0 in which a target speed asks for neither
// direction.
constexpr float kTiny = 0.0001f;
constexpr int kAiInfoCount = 11;
// The "ai_info" defaults by place: esp, steer help, then aiInfo3 to aiInfo11.
constexpr float kAiInfoDefaults[kAiInfoCount] = {1.0f, 0.3f, 5.5f, 1.0f, 6.0f, 0.05f, 0.1f, 0.25f, 1.0f, 2.0f, 1000};

struct AxisRange {
  float lo, hi;
};

// Steering, shift and look work both ways; the rest start at 0, so a negative pedal value ends as
// a released pedal.
AxisRange rangeOf(int index) {
  using namespace bot_axis;
  switch (index) {
    case kSteering: case kShift: return {-kFull, kFull};
    case kLook: return {-199, 199};
    default: return {0, kFull};
  }
}

// The event carries a pointer to a buffer on this stack frame, so a receiver must read or copy the
// text before sendEvent returns.
template <typename... Args>
void sendTo(const res::ResRef& target, const res::ResRef* sender, uint32_t kind, const char* format, Args... args) {
  char text[160];
  RLFormatN(text, int(sizeof text), format, args...);
  GameWorld::instance().sendEvent(target, sender, kind, reinterpret_cast<intptr_t>(text));
}

float worstDamage(const BotCarState& car) {
  const BotWheel* w = car.wheel;
  return std::max(std::max(w[0].damage, w[1].damage), (w[2].damage + w[3].damage) * 0.5f);
}

// The limit is 0.75 at no demand, 0.5 at a demand of 1 and 1.0 at -1, so a bot that must catch up
// reports for repair earlier.
float repairLimit(const Bot& bot) { return 0.75f - 0.25f * std::clamp(bot.catchUpDemand, -1.0f, 1.0f); }

}  // namespace

// One value for all bots of the process, so whichever bot drives first in a new second makes the
// report. It starts at -1, which no clock second equals.
long long& reportedSecond() {
  static long long second = -1;
  return second;
}

// A value that is not finite becomes 0 rather than a limit, so even infinity releases the axis.
// The index is not checked.
void Bot::setAxis(int index, float value) {
  const AxisRange r = rangeOf(index);
  axis[index] = std::isfinite(value) ? std::clamp(value, r.lo, r.hi) : 0.0f;
}

void Bot::sendDriverAids() {
  float v[kAiInfoCount];
  std::copy(kAiInfoDefaults, kAiInfoDefaults + kAiInfoCount, v);
  CarAiView view;
  const res::ResRef* car = driven();
  const bool read = car && readCarAiView(*car, view) && view.aiInfo;
  if (read) {
    // Scanning works on a copy that already holds the defaults: a place that is not written, or
    // gets a value that is not finite, keeps its default.
    float scanned[kAiInfoCount];
    std::copy(v, v + kAiInfoCount, scanned);
    RLScan(view.aiInfo, "%f %f %f %f %f %f %f %f %f %f %f", &scanned[0], &scanned[1], &scanned[2], &scanned[3],
           &scanned[4], &scanned[5], &scanned[6], &scanned[7], &scanned[8], &scanned[9], &scanned[10]);
    for (int i = 0; i < kAiInfoCount; ++i)
      if (std::isfinite(scanned[i])) v[i] = scanned[i];
    v[0] = std::clamp(v[0], 0.0f, 1.0f);
  }
  v[1] = std::clamp(v[1], 0.0f, 1.0f);
  aiInfo3 = v[2];
  aiInfo4 = v[3];
  aiInfo5 = v[4];
  aiInfo6 = v[5];
  aiInfo7 = v[6];
  aiInfo8 = v[7];
  aiInfo9 = v[8];
  aiInfo10 = v[9];
  aiInfo11 = v[10];
  // The limits above are stored even without a car; just the two commands need one.
  if (!car) return;
  sendTo(*car, &object, kCommandEvent, "esp %f", double(v[0]));
  sendTo(*car, &object, kCommandEvent, "steerhelp %f", double(v[1]));
}

// Sends the seven factors when one has changed or another car is driven. The car is remembered by
// id, so a new car gets them even if the numbers are the same.
void Bot::sendCheat() {
  const res::ResRef* car = driven();
  if (!car) return;
  const res::ResourceId id = car->target()->id();
  if (id == cheatCar && std::equal(cheat, cheat + 7, sentCheat)) return;
  cheatCar = id;
  std::copy(cheat, cheat + 7, sentCheat);
  sendTo(*car, &object, kCommandEvent, "ai_cheat %.5f %.5f %.5f %.5f %.5f %.5f %.5f", double(cheat[0]),
         double(cheat[1]), double(cheat[2]), double(cheat[3]), double(cheat[4]), double(cheat[5]), double(cheat[6]));
}

// Runs after driveTowards in the same tick, reads the brakes it set and replaces its pedals. A
// pressed brake, or high revs above the launch speed, hands the gearbox back and ends the phase.
void Bot::launchControl(const BotCarState& car) {
  using namespace bot_axis;
  if (engineState < 1) return;
  const res::ResRef* driven = this->driven();
  // With a ratio fraction above 0 the start uses gear 2 and the launch lasts until 12 m/s instead
  // of 5.
  const int32_t lowest = car.ratioFraction > 0 ? 2 : 1;
  const float launchSpeed = lowest == 1 ? 5.0f : 12.0f;
  if (axis[kBrake] > 0 || axis[kSecondBrake] > 0 || (car.rpm > 0.8f * car.rpmLimit && car.speed > launchSpeed)) {
    if (driven) sendTo(*driven, &object, kCommandEvent, "%s", "transmission 5");
    launchPhase = false;
    return;
  }
  if (driven) sendTo(*driven, &object, kCommandEvent, "%s", "transmission 2");
  // The request must drop to 0 before it can count again, so it alternates from tick to tick until
  // the gear is reached.
  const bool up = (car.gear < lowest || car.gear == 7) && axis[kShift] < kFull;
  setAxis(kShift, up ? kFull : 0);
  // The clutch axis falls as the car gains speed: 80 at rest, 30 at 2.5 m/s, 0 from 4 m/s.
  setAxis(kClutch, std::max(0.0f, 80 - 20 * car.speed));
  setAxis(kThrottle, kFull);
  setAxis(kBrake, 0);
  setAxis(kSecondBrake, 0);
  setAxis(kBoost, kFull);
}

// Answers true when the caller may go on to set its own axes. On false, the values written here
// are the tick's command and must stay. During a launch the shift axis is left alone, because
// launchControl pulses it.
bool Bot::prepareDrive(const BotCarState& car, float, float targetSpeed) {
  using namespace bot_axis;
  for (int a : {kClutch, kBrake, kSteering, kBoost, kLook}) setAxis(a, 0);
  setAxis(kThrottle, kFull);
  if (!launchPhase) {
    // Gear 7 is treated as reverse. Successive ticks write 127, 0, 127 until a forward gear is in,
    // since a held axis would be a single request.
    if ((car.gear <= 0 || car.gear == 7) && targetSpeed > kTiny) {
      setAxis(kShift, axis[kShift] < kFull ? kFull : 0);
      return false;
    }
    if (car.gear < 7 && targetSpeed < -kTiny) {
      setAxis(kShift, axis[kShift] > -kFull ? -kFull : 0);
      return false;
    }
    setAxis(kShift, 0);
  }
  // With a target speed of 0 in a state below kBotRace the engine may stay off and the drive goes
  // on.
  if (engineState < 1 && (targetSpeed > kTiny || state >= kBotRace)) {
    for (int a : {kThrottle, kBrake, kClutch}) setAxis(a, kFull);
    if ((engineState == -1 || worstDamage(car) > repairLimit(*this)) && !car.noRepairFlag)
      sendTo(object, nullptr, kReportEvent, "%s", "ai_info_repair");
    return false;
  }
  // A requested time is taken only here, after the shift and engine steps, so the ticks spent on
  // them do not count as waiting time.
  for (auto [request, stamp] : {std::pair{&stampRequestA, &stampA}, std::pair{&stampRequestB, &stampB}}) {
    if (!*request) continue;
    *request = false;
    *stamp = now();
  }
  return true;
}

// The target of -1 makes prepareDrive engage reverse first. Ending sets sideHit to kBackedOut,
// which applyDrive clears on its next call.
void Bot::reverseOut(const BotCarState& car, float steer) {
  using namespace bot_axis;
  if (!prepareDrive(car, -steer, -1.0f)) return;
  std::fill(cheat + 1, cheat + 5, 1.0f);
  sendCheat();
  setAxis(kThrottle, 64);
  setAxis(kBrake, 0);
  // The sign is opposite to that in driveTowards because the car rolls backwards. The factor is
  // 127 / 0.75, so 0.75 rad reaches full lock and more is clamped.
  setAxis(kSteering, 169.33333f * steer);
  const float since = now() - stampA;
  // Backing ends when the car is stuck for over 2 s, or after 0.3 s once the aim is within 0.5
  // rad.
  if ((car.speed < 1 && since > 2) || (std::fabs(steer) < 0.5f && since > 0.3f)) {
    sideHit = kBackedOut;
    setAxis(kThrottle, 0);
    setAxis(kBrake, kFull);
  }
  setAxis(kClutch, 0);
}

namespace {

struct Loads {
  float loadF, loadR, gripF, gripR;
};

// Wheels 0 and 1 are the front axle; forces are summed, grips averaged.
Loads loadsOf(const BotCarState& car) {
  const BotWheel* w = car.wheel;
  return {w[0].force + w[1].force, w[2].force + w[3].force, (w[0].grip + w[1].grip) * 0.5f,
          (w[2].grip + w[3].grip) * 0.5f};
}

// The lateral load of the slip forces weighted by the drive shares, with and without
// the absolute values.
void lateralLoad(const BotCarState& car, const CarPerformanceModel& setup, float& L, float& Ls) {
  const BotWheel* w = car.wheel;
  auto side = [&](int i) { return std::sin(w[i].slipAngle) * w[i].slipForce; };
  // Opposed slip cancels in Ls alone: side loads of 0.1 and -0.1 at a front share of 1 give L =
  // 0.2 and Ls = 0.
  L = (std::fabs(side(0)) + std::fabs(side(1))) * setup.frontDriveShare() +
      (std::fabs(side(2)) + std::fabs(side(3))) * setup.rearDriveShare();
  Ls = (side(0) + side(1)) * setup.frontDriveShare() + (side(2) + side(3)) * setup.rearDriveShare();
}

// The throttle share that holds the present speed; 1 while the engine torques are
// unknown or give nothing at full throttle.
float neededThrottle(const res::ResRef* driven, const BotCarState& car, const CarPerformanceModel& setup) {
  float t0 = 0, t1 = 0;
  if (!driven || !carEngineTorques(*driven, car.rpm, t0, t1) || !(t1 > 0)) return 1.0f;
  // Solves t0 + n * t1 = need * (t0 + t1) for n. With t0 = -20, t1 = 100 and a need of 0.5, n =
  // (40 + 20) / 100 = 0.6.
  const float needed = (setup.throttleNeed(car.speed, 0) * (t1 + t0) - t0) / t1;
  return std::isfinite(needed) ? needed : 1.0f;
}

// The throttle allowed by the lateral load, 0..127.
float lateralCut(const Bot& bot, float L, float speed) {
  // Above about 27.8 m/s both thresholds shrink with the square of o: at 55.6 m/s o is 0.5, and a
  // start of 0.05 becomes 0.0125.
  const float o = std::min(1.0f, 1 / ((speed + kTiny) * 0.036f));
  const float start = bot.aiInfo6 * o * o, full = bot.aiInfo7 * o * o;
  // Without a span between the thresholds the cut is a step at start, which also avoids dividing
  // by zero.
  if (!(full > start)) return L <= start ? bot_axis::kFull : 0.0f;
  return std::clamp(1 - (L - start) / (full - start), 0.0f, 1.0f) * bot_axis::kFull;
}

// The brake and the second brake from the negative pedal, within what the axles can use.
void brakeAxes(Bot& bot, const BotCarState& car, float pedal, const Loads& l) {
  using namespace bot_axis;
  // A pedal of -0.5 gives 63.5, cut to 63; a released pedal or one that is not a number gives 0
  // and frees both brakes.
  const float pressed = -kFull * pedal;
  const float V = std::isfinite(pressed) ? std::clamp(std::trunc(pressed), 0.0f, kFull) : 0.0f;
  if (V == 0) {
    bot.setAxis(kBrake, 0);
    bot.setAxis(kSecondBrake, 0);
    return;
  }
  const CarPerformanceModel& s = bot.setup;
  const float v = car.speed;
  const float m = std::min(s.frontBrakeUse(v, l.gripF, l.loadF, car.slope), s.rearBrakeUse(v, l.gripR, l.loadR, 0, car.slope));
  auto hb = [&](float f) { return s.handbrakeUse(v, l.gripR, l.loadR, f, car.slope) * std::fabs(bot.aiInfo4); };
  // Here the second brake works first. q is the part of the whole braking it can give alone: with
  // q = 0.5 and h0 = 0.8, V = 50 sets it to 80. Beyond q the main brake takes the rest. V is at
  // least 1, so q is above 0 in the first branch, and it is below 1 in the second, so neither
  // division meets zero.
  if (bot.driveMode == 2 && bot.aiInfo4 > 0) {
    const float h0 = hb(0), h1 = hb(m);
    const float D = (s.frontBrakeForce() + s.rearBrakeForce()) * m + s.handbrakeForce() * h1;
    const float q = D > 0 ? h0 * s.handbrakeForce() / D : h0 * s.handbrakeForce();
    if (q >= V / kFull) {
      bot.setAxis(kSecondBrake, V * h0 / q);
      bot.setAxis(kBrake, 0);
    } else {
      bot.setAxis(kBrake, (V / kFull - q) / (1 - q) * m * kFull);
      bot.setAxis(kSecondBrake, hb(bot.axis[kBrake] / kFull) * kFull);
    }
    return;
  }
  // Otherwise the main brake comes first: V = 100 with m = 0.5 gives 63.5, and the remaining 36.5
  // go to the second brake up to its limit. The order matters, as the second line reads the axis
  // just written.
  bot.setAxis(kBrake, std::min(V, kFull * m));
  bot.setAxis(kSecondBrake, std::clamp(V - bot.axis[kBrake], 0.0f, hb(bot.axis[kBrake] / kFull) * kFull));
}

}  // namespace

// Corrects the steer angle, sets steering, throttle and brakes, then updates the cheat factors. A
// negative maxSpeed means no limit.
void Bot::driveTowards(const BotCarState& car, float steer, float targetSpeed, bool avoiding) {
  using namespace bot_axis;
  if (!prepareDrive(car, steer, targetSpeed)) return;
  if (maxSpeed >= 0 && targetSpeed > maxSpeed) targetSpeed = maxSpeed;
  const float boost1 = std::max(0.0f, 2 * level - 1), boost2 = std::max(0.0f, 2 * level - 2);
  const float floor = driveMode == 3 ? 10.0f : driveMode == 4 ? 5.0f : 1.0f;
  const Loads loads = loadsOf(car);
  const BotWheel* w = car.wheel;
  const float speed = car.speed, y = car.angular.y, dt = car.dt;

  float L = 0, Ls = 0;
  lateralLoad(car, setup, L, Ls);
  const float needed = neededThrottle(driven(), car, setup);
  // Without the flag, opposed slip may cancel, and steering against the load's sign lowers it
  // further: |Ls| = 0.3, steer 0.1 and aiInfo9 = 1 leave 0.2.
  if (!car.lateralFlag) L = Ls * steer < 0 ? std::max(0.0f, std::fabs(Ls) - std::fabs(steer) * aiInfo9) : std::fabs(Ls);
  if (y * steer > 0)
    steer *= 1 + std::min(1.0f, kYawDamping * std::fabs(y)) * std::max(0.0f, 2 * setup.rearDriveShare() - 1);

  const long long second = (long long)(RLTimeMs() / 1000);
  if (second != reportedSecond()) {
    reportedSecond() = second;
    sendTo(object, nullptr, kReportEvent, "ai_info %.3f %.3f %.3f %.3f / %d / %d", double(w[0].damage),
           double(w[1].damage), double(w[2].damage), double(w[3].damage), int(car.noRepairFlag), int(engineState));
  }
  if (worstDamage(car) > repairLimit(*this) && !car.noRepairFlag)
    sendTo(object, nullptr, kReportEvent, "%s", "ai_info_repair");

  // F is the counter-steer expected from the yaw rate. A steer of the same sign fades out when
  // small beside it: 0.6 of F keeps (0.6 - 0.2) / 0.8 = half, and 0.2 or less keeps nothing.
  const float F = dt * dt * aiInfo10 * y * -10;
  if (F * steer > 0) steer *= std::clamp((steer / F - kCounterSteerStart) / (1 - kCounterSteerStart), 0.0f, 1.0f);
  // The dead band calms the line following; a turn away from a seen obstacle is too
  // small at first to survive it, and the car would hold on into the obstacle.
  if (!avoiding) {
    const float G = std::max(0.0f, (speed - 10) * 0.001f * 0.5f);
    steer = steer < 0 ? std::min(steer + G, 0.0f) : std::max(steer - G, 0.0f);
  }

  // Steering within the grip range and the drift.
  const float a = (9.81f * (w[0].force * w[0].grip + w[1].force * w[1].grip) + kTiny) / (loads.loadF + kTiny);
  // The wheel angle for the tightest turn the front grip allows: at 20 m/s with a = 10 the radius
  // is 40 m, so a wheelbase of 2.6 m gives 0.065 rad.
  const float H = std::clamp(car.wheelbase / (speed * speed / a + kTiny), 0.0f, kMaxWheelAngle);
  const float u = car.steerFlag ? 2 * H : aiInfo5 * H;
  const float cross = car.forward.z * car.velocityDir.x - car.forward.x * car.velocityDir.z;
  const float dr = std::acos(std::clamp(cross, -1.0f, 1.0f)) - 1.5707964f;
  const float unit = kSteerScale * kFull / kMaxWheelAngle;
  // Sliding widens the limit on one side only. With u = 0.1 and dr = 0.1 the limits are 33.9 and
  // 16.9; floor keeps some steering at high speed.
  const float Lm = std::clamp((std::max(dr, 0.0f) + u) * unit, floor, kFull);
  const float Rm = std::clamp((u - std::min(dr, 0.0f)) * unit, floor, kFull);
  setAxis(kSteering, std::clamp(-steer * unit, -Lm, Rm));

  // A target of 0 subtracts 2 here, which forces full braking even at rest. At a target of 20 the
  // pedal is 0.9 when on speed and already -0.1 at 21.05.
  const float m = std::clamp(2 - targetSpeed, 0.0f, 2.0f);
  const float pedal = std::clamp(
      1 - (speed - targetSpeed) / (std::max(targetSpeed + 1, 11.0f) * kSpeedErrorScale) - kSpeedErrorOffset - m, -1.0f,
      1.1f);

  // Throttle: the lateral cut, rate-limited, under a ceiling.
  const float p = lateralCut(*this, L, speed);
  // The rise is limited to 127 * dt / aiInfo8, or 10.16 per 0.02 s tick at 0.25 s; a cut takes
  // effect at once.
  const float b = aiInfo8 > 0 ? std::min(p, throttleMemory + kFull * dt / aiInfo8) : p;
  throttleMemory = b;
  setAxis(kClutch, kFull - b);
  // The ceiling starts no lower than the throttle that holds the speed, so the lateral cut alone
  // does not slow the car. The steps that follow can only lower it.
  float R = std::clamp(std::max(kFull * needed, b), 0.0f, 128.0f);
  auto lower = [&R](float v) { R = std::max(0.0f, std::min(R, v)); };
  if (car.throttleFlag) {
    // Up to half the target speed this leaves full throttle; from 70 percent on it allows twice
    // the holding throttle.
    const float s = std::clamp((speed / std::max(targetSpeed, 16.666668f) - 0.5f) * 5, 0.0f, 1.0f);
    lower(needed * 254 * s + (1 - s) * kFull);
  }
  float c = 0;
  if (levelSpeedShare < 1 && catchUpDemand <= 0)
    c = targetSpeed > kTiny ? std::clamp((speed / targetSpeed - levelSpeedShare) / (1 - levelSpeedShare), 0.0f, 1.0f)
                            : 1.0f;
  // Nears the holding throttle as the speed nears the target: a share of 0.8 at 90 percent gives c
  // = 0.5, so needed = 0.4 allows 0.7 of full.
  lower((c * needed + 1 - c) * kFull);
  lower(catchUpDemand * kDemandThrottleGain + kFull);
  lower(((1 - needed) * car.lateralFit + needed) * kFull);
  lower(kFull);
  setAxis(kThrottle, std::clamp(kFull * pedal, 0.0f, R));

  brakeAxes(*this, car, pedal, loads);

  // Overrides brakeAxes, so it has to come after it.
  if (loads.loadF < 0.01f && loads.loadR > 0.2f && 1.1f * speed > targetSpeed && std::fabs(steer) < 0.005f) {
    setAxis(kSecondBrake, kFull);
    if (driveMode != 2) setAxis(kClutch, kFull);
  }

  cheat[0] = 1 + 0.3f * boost2;
  const float x = 0.1f * boost1, k = std::clamp((loads.loadF - 0.1f) * 5, 0.0f, 1.0f);
  // Each is the level part plus a speed part that grows from 20 to 30 m/s, faded by the front
  // load. Level 0.75 at 24 m/s with a load of 0.3 gives 0.05 + 0.1 = 0.15.
  cheat[5] = (x + std::clamp((speed - 20) * kCheatGainA * 0.1f, 0.0f, kCheatGainA)) * k;
  cheat[6] = (x + std::clamp((speed - 20) * kCheatGainB * 0.1f, 0.0f, kCheatGainB)) * k;
  // With equal gains both factors are equal, so this matters only if kCheatGainA is set lower than
  // kCheatGainB.
  if (cheat[6] > 0 && cheat[5] == 0) cheat[5] = kTiny;
  sendCheat();
  if constexpr (kThrottleOverride >= 0) setAxis(kThrottle, needed * kThrottleOverride * kFull);
}
