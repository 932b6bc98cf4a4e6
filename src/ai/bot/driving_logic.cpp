/*
 * Decides once per tick how a bot drives. driveTick picks a handler by state, and the handlers
 * reach applyDrive with a steer angle and speed; it deals with rolled, stuck and backing cars
 * before it passes them to the low-level control. raceOnLine derives the speed and an aim point
 * from the race line, along which distances fall in the driving direction. Horn, noise and
 * steering smoothing are applied last, on top of the axes the handler left.
 */
#include <algorithm>
#include <cmath>

#include "ai/bot/bot.h"
#include "ai/bot/bot_entry_points.h"
#include "ai/bot/bot_helpers.h"
#include "game/game_world.h"
#include "physics/physics_world.h"
#include "platform/channel.h"
#include "platform/plane_math.h"
#include "vehicles/car_queries.h"

using namespace bot_axis;

namespace {

constexpr float kHornOn = 1.2f, kHornRandomEnd = 3.0f, kHornPauseLow = 4.0f, kHornPauseHigh = 8.0f;
constexpr float kSpeedNoiseAmplitude = 10.0f, kSpeedNoiseRate = 10.0f, kSpeedDriftRate = 0.5f;
constexpr float kLateralSkillDivisor = 0.4f;
constexpr float kReferenceSpeed = 27.777779f, kLateralRate = 10.0f;
constexpr float kLookSpeed = 60.0f, kLookDistance = 10.0f;
// The smallest divisor taken for a plan speed.
constexpr float kLeastSpeed = 0.001f;

// Towards the target by at most step.
float approach(float value, float target, float step) { return std::clamp(target, value - step, value + step); }

// A random step of at most rate * dt either way plus a pull back to 0 that grows with the value;
// at the amplitude the step lies between -2 * rate * dt and 0. An amplitude of 0 forces the value
// to 0.
void addNoise(BotNoise& n, float k, float dt) {
  const float A = n.amplitude * k;
  const float v = rand01() * (n.rate * dt * 2) + n.value - (n.value / (A + 0.001f) + 1) * n.rate * dt;
  n.value = std::clamp(v, -A, A);
}

// The bearing of q seen from p against the tangent t: 0 straight ahead (against t),
// towards +1 and -1 on the two sides.
float bearing(const Vec3& p, const Vec3& q, const Vec3& t) {
  // With t = (0,0,1), a point towards -z gives 0, one towards +x gives 0.5 and one towards -x
  // gives -0.5. Points that coincide give -0.5.
  float ux = q.x - p.x, uz = q.z - p.z;
  const float l = std::sqrt(ux * ux + uz * uz);
  if (l < 0.00001f) {
    ux = uz = 0;
  } else {
    ux /= l;
    uz /= l;
  }
  const float c = t.x * ux + t.z * uz, k = t.z * ux - t.x * uz;
  return k > 0 ? (c + 1) / 2 : (-1 - c) / 2;
}

// The drive layout of kind 52 as the controller's mode, printing the layouts it does not drive as such.
int32_t driveModeOf(uint32_t layout) {
  const char* name = nullptr;
  int32_t mode = 1;
  switch (layout) {
    case car_info::kNoDrive: name = "no wheel drive"; break;
    case car_info::kAllDriven: mode = 4; break;
    case car_info::kDrivenSteer: mode = 2; break;
    case car_info::kDrivenFixed: mode = 3; break;
    case car_info::kSomeDrivenSteer: name = "cross wheel drive"; break;
    default: name = "???"; break;
  }
  if (name) RLDebugChannel().printf("Car wheel type: %s\r\n", name);
  // Layouts without a mode of their own are driven as mode 4. The result is never 0, which
  // applyDrive takes as not yet asked.
  return mode == 1 ? 4 : mode;
}

}  // namespace

void Bot::driveTick(BotCarState& car) {
  // The old steering is kept before a handler overwrites it, because the smoothing at the end
  // starts from it.
  const float prev = axis[kSteering], dt = car.dt;
  switch (state) {
    case kBotRace: waypointRace(car); break;
    case kBotCruise: waypointCruise(car); break;
    // The bot stays on the grid until beginRace turns negative.
    case kBotRaceLine: beginRace < 0 ? raceOnLine(car) : holdAtGrid(car); break;
    case kBotGrid: holdAtGrid(car); break;
    case kBotTrafficSlow:
      if (!createFlag) break;
      // The bot waits standing until the shared budget has a unit, takes it and changes state;
      // traffic driving starts with a later tick.
      if (trafficBudget() > 0) {
        --trafficBudget();
        state = kBotTraffic;
      } else {
        applyDrive(car, 0, 0);
      }
      break;
    case kBotGoToTarget: driveToTarget(car); break;
    case kBotSuspended: case kBotFollow: case kBotTraffic: break;
    default: applyDrive(car, 0, 0); break;
  }

  setAxis(kHorn, 0);
  // A negative timer means no horn. It sounds for 1.2 s, then stops at a random tick before 3 s:
  // at 2.1 s the chance to go on is one half. Stopping jumps the timer to between 3 and 7, and
  // past 8 it switches off.
  if (hornTimer >= 0) {
    hornTimer += dt;
    if (hornTimer < kHornRandomEnd) {
      if (hornTimer < kHornOn || kHornRandomEnd > rand01() * (kHornRandomEnd - kHornOn) + hornTimer)
        setAxis(kHorn, kFull);
      else
        hornTimer = kHornRandomEnd + rand01() * (kHornPauseHigh - kHornPauseLow);
    } else if (hornTimer > kHornPauseHigh) {
      hornTimer = -1;
    }
  }

  // The noise is zero up to 3 m/s and whole from 6 m/s.
  const float k = std::clamp(car.speed * 0.33333334f - 1, 0.0f, 1.0f) * car.noiseScale;
  for (BotNoise* n : {&steerNoise, &throttleNoise, &brakeNoise}) addNoise(*n, k, dt);
  setAxis(kSteering, axis[kSteering] + steerNoise.value);
  // Pedals get noise only while pressed, so noise never presses a released one.
  if (axis[kThrottle] > 0) setAxis(kThrottle, axis[kThrottle] + throttleNoise.value);
  if (axis[kBrake] > 0) setAxis(kBrake, axis[kBrake] + brakeNoise.value);
  if (axis[kSecondBrake] > 0) setAxis(kSecondBrake, axis[kSecondBrake] + brakeNoise.value);

  setAxis(kSteering, approach(prev, axis[kSteering], smooth * dt));
  const float E = lastOpponentHitTime + levelOption, t = now();
  // After a hit the steering is slower still, and the limit loosens towards E: with 0.5 s left it
  // is 51 / 0.5 = 102 per second.
  if (t < E) setAxis(kSteering, approach(prev, axis[kSteering], 51 / (E - t) * dt));
}

void Bot::holdAtGrid(const BotCarState& car) {
  // A beginRace of 0.3 gives full throttle in about 30 percent of the ticks. The shift, clutch and
  // brakes below replace whatever prepareDrive wrote.
  if (prepareDrive(car, 0, 0)) setAxis(kThrottle, std::max(beginRace, 0.0f) > rand01() ? kFull : 0);
  sendCar("transmission 2");
  const int32_t first = 1 + (car.ratioFraction > 0 ? 1 : 0);
  // The pulse is taken from the car's own shift request, because prepareDrive may have just reset
  // the bot's axis.
  setAxis(kShift, car.gear < first && car.shiftRequest < kFull ? kFull : 0);
  setAxis(kClutch, kFull);
  for (int a : {kBrake, kSecondBrake, kBoost}) setAxis(a, 0);
}

void Bot::driveToTarget(BotCarState& car) { steerTowards(car, goToTarget[0], goToTarget[1], 1000); }

void Bot::waypointRace(BotCarState& car) { applyDrive(car, 0, 0); }

void Bot::waypointCruise(BotCarState& car) {
  paramA = paramACopy * 1.2f;
  paramB = std::min(1.0f, 2 * paramBCopy);
  applyDrive(car, 0, 0);
}

// The checks run from the most to the least urgent: rolled over, hit, backing out, first setup,
// normal drive, standing still.
void Bot::applyDrive(BotCarState& car, float steer, float targetSpeed, bool avoiding) {
  if (std::fabs(car.attitude.z) > 1) {
    const float old = rolledTime;
    rolledTime += car.dt;
    // The report is made as the time crosses 2 s. If the car is still too fast then, the old time
    // is restored, so the crossing is tested again next tick.
    if (old < 2 && rolledTime >= 2) {
      if (car.speed < 5 && !car.noRepairFlag)
        report("ai_info_rolled");
      else
        rolledTime = old;
    }
    for (int a : {kClutch, kThrottle, kBrake, kSecondBrake, kSteering, kBoost}) setAxis(a, 0);
    return;
  }
  rolledTime = 0;
  // A hit counts once the car nearly stands; adding the offset turns its code into the backing
  // code for the same side.
  if (sideHit >= kHitLeft && sideHit <= kHitRight && car.speed < 0.5f) {
    sideHit += kBackingFirst - kHitLeft;
    stampRequestA = true;
  } else if (sideHit == kBackedOut) {
    sideHit = 0;
  }
  if (sideHit >= kBackingFirst && sideHit <= kBackingLast) {
    reverseOut(car, steer);
    return;
  }
  // First drive of this bot: the car's aids are set and the mode is read. The mode is then not 0,
  // so the repeated call goes no deeper.
  if (driveMode == 0) {
    sendCar("asr 0");
    sendCar("abs 0");
    sendDriverAids();
    const res::ResRef* car0 = driven();
    driveMode = driveModeOf(car0 ? GameWorld::instance().getInfo(*car0, car_info::kDriveLayout, nullptr) : 0);
    applyDrive(car, steer, targetSpeed, avoiding);
    return;
  }
  if (driveMode >= 2 && driveMode <= 5) driveTowards(car, steer, targetSpeed, avoiding);
  if (launchPhase) launchControl(car);
  // A car that does not move under throttle asks for a start time, which prepareDrive fills in,
  // and starts backing after more than 3 s. stampB at -1 means no wait is running.
  if (car.speed < 1 && axis[kThrottle] > 16 && car.gear < 7) {
    if (stampB < -0.5f) {
      stampRequestB = true;
      return;
    }
    if (now() - stampB <= 3.0f) return;
    stampRequestA = true;
    sideHit = kBackingFirst + 1;
  }
  stampB = -1;
}

float Bot::speedFactor(float dt) {
  // The noise amplitude is 10 at level 0 and practically 0 from level 1/3 on; the small term keeps
  // the division valid.
  const float A = std::clamp(1 - 3 * level, 0.0f, 1.0f) * kSpeedNoiseAmplitude + 0.00001f;
  const float n = speedNoise;
  speedNoise = std::clamp(rand01() * (kSpeedNoiseRate * dt * 2) + n - (n / A + 1) * kSpeedNoiseRate * dt, -A, A);
  // The drift follows the noise slowly and is never negative, so the factor can raise the planned
  // speed but not lower it.
  speedDrift = std::clamp(approach(speedDrift, speedNoise, kSpeedDriftRate * dt), 0.0f, 2.0f);
  // At most the speeds of a plan on the whole grip: a weak driver brakes late, but for
  // corners a car can take.
  const float most = 1 / std::sqrt(levelGripShare(level));
  return humanAhead ? 1.0f : std::min(1 + speedDrift, most);
}

float Bot::lateralAim(float lateral, float ahead, float dt) {
  // The error is greatest at level 0 and gone from 0.4 on, where the aim is the line itself. At
  // level 0.3 s is 0.25 and the present offset is kept about 1.06 times.
  const float s = std::clamp(1 - level / kLateralSkillDivisor, 0.0f, 1.0f);
  const float L = std::pow(s, 0.25f) * lateral * 1.5f + (rand01() * 2 * dt - dt) * s;
  const float m = sideMargin;
  return std::clamp(L, std::min(m - spline->getLimitWidthA(ahead), 0.0f), std::max(spline->getLimitWidthB(ahead) - m, 0.0f));
}

// Finds the distance of the aim point: the farthest place whose lateral target still lies within
// the bearings left open by the track edges before it.
float Bot::aimSearch(const BotCarState& car, float d, float L, float O, float G, float T, float N) {
  const float speed = car.speed, m = sideMargin;
  const float e0 = std::max(speed / std::max(T, kLeastSpeed) * 1.25f, 0.1f);
  const float h = (1 - speed / std::max(N, kLeastSpeed)) * 10;
  float e = h < 1 ? 1.0f : std::min(h, 10 / e0);
  // The look value is capped with the square of the speed: 10 at 16.7 m/s, 2.5 at 33.3 m/s.
  const float r = (speed + 0.0001f) / (kLookSpeed * 0.2777778f);
  const float z = kLookDistance / (r * r);
  e = z < 0 ? 0.0f : std::min(e, z);
  if (O == 0 || O > e) O = e;
  const float H = O + 1, ahead = d - 10;
  const Vec3 t = spline->getDir(d);
  // The search ends after one line length in front and back at `ahead`.
  const int longest = int(spline->totalLength / 5) + 1;
  // The search goes ahead in steps of 5 and, once the target leaves the window, comes back in
  // steps of 0.5 until it fits again.
  float X = d - 5, lo = -1, hi = 1;
  bool front = true;
  for (int step = 0;; ++step) {
    if (front) {
      if (step >= longest) break;
      X -= 5;
    } else {
      if (X >= ahead) break;
      X += 0.5f;
    }
    const float wa = spline->getSideWidthA(X) - m, wb = spline->getSideWidthB(X) - m;
    const float a = std::max(wa, 1.0f), b = std::max(wb, 1.0f);
    const float k = std::clamp(H / (d - X), 0.01f, 1.0f);
    const float U = std::clamp(L, smoothedLateral - G * (d - X), smoothedLateral + G * (d - X));
    const float I = std::clamp(U, -std::max(wa, 0.0f), std::max(wb, 0.0f));
    const float bB = bearing(car.position, spline->getPos(X, (b - I) * k + I), t);
    const float bA = bearing(car.position, spline->getPos(X, (-a - I) * k + I), t);
    const float bM = bearing(car.position, spline->getPos(X, I), t);
    if (bB > bA) break;
    if (bM < lo || bM > hi) {
      front = false;
      continue;
    }
    if (!front) break;
    // Each accepted place narrows the window, so one tight spot limits all places beyond it.
    lo = std::max(lo, bB);
    hi = std::min(hi, bA);
  }
  return std::min(X, ahead);
}

void Bot::raceOnLine(BotCarState& car) {
  selectRaceLine(car);
  adjustVariant(car.dt);
  // Without a place on the line, a speed profile and a mass there is nothing to plan with, so the
  // car is stopped.
  if (!projectCar(car.position) || spline->profileCount() == 0 || !(setup.mass() > 0)) {
    applyDrive(car, 0, 0);
    return;
  }
  cSpline& line = *spline;
  const float d = projDist, lat = projLateral, dt = car.dt, speed = car.speed, m = sideMargin;
  const float total = line.totalLength;

  const float w = std::max(sideWidth(line, d, lat), 1.0f);
  // Noise is whole up to a quarter of the side width, half at the middle and zero from three
  // quarters on.
  car.noiseScale = 1 - std::clamp(std::fabs(lat) / w * 2 - 0.5f, 0.0f, 1.0f);
  const uint32_t flags = line.getFlags(d);
  car.steerFlag = flags & 0x1;
  car.logicValue = 0;
  car.throttleFlag = flags & 0x200;
  car.lateralFlag = flags & 0x1000;
  car.slope = line.getDir(d).y;
  const float ahead = d - 10;

  const float f = speedFactor(dt) * variantScale;
  // The speeds are read where the car will be after this tick.
  const float p = d - dt * speed;
  float N = line.getProfileSpeed(p) * f;
  const float C = line.getCornerLimit(p) * f, T = line.getTargetSpeed(p) * f;
  float L = lateralAim(lat, ahead, dt);

  // During the launch no opponent is looked at or avoided.
  float O = 0;
  lookTargetFound = false;
  if (!launchPhase)
    O = opponentPass(car, d, lat, f, N, L);
  else
    for (auto& o : opponents)
      if (!driven() || o->car.target() != driven()->target()) o->avoidWeight = 0;

  // q is 1 up to an O of 5, 0.5 at 7.5 and 0 from 10 on.
  const float q = std::clamp(1 - (std::fabs(O) - 5) * 0.2f, 0.0f, 1.0f);
  const float Cs = std::max(C, kLeastSpeed);
  // The usable share of the width shrinks near the corner limit: with q = 0, a limit of 30 and a
  // speed of 29 it is 0.3.
  const float P = std::clamp(((q + 1) * Cs - speed) / Cs * 15 - 0.2f, 0.0f, 1.0f);
  L = std::clamp(L, std::min(m - line.getSideWidthA(ahead) * P, 0.0f), std::max(line.getSideWidthB(ahead) * P - m, 0.0f));

  const float R = (4 * q + 1) / std::max(speed / kReferenceSpeed, 0.1f) * kLateralRate;
  smoothedLateral = (1 - dt) * smoothedLateral + lat * dt;
  L = launchPhase ? lat : approach(smoothedLateral, L, R * dt);
  const float slow = std::max(2.7777779f, speed);
  const float G = kReferenceSpeed * kLateralRate / (slow * slow) / std::clamp(0.1f * O, 0.1f, 1.0f) * (4 * q + 1);

  const float fit = aiInfo11 > 0 ? aiInfo11 : 1000.0f;
  // Whole up to a deviation of fit, then falling to 0 at twice that: fit 2 and deviation 3 give
  // 0.5. It limits the throttle in driveTowards.
  car.lateralFit = 1 - std::min(std::max(std::fabs(L - lat) - fit, 0.0f), fit) / fit;

  const float X = aimSearch(car, d, L, O, G, T, N);
  L = std::clamp(L, -std::max(line.getSideWidthA(X) - m, 0.0f), std::max(line.getSideWidthB(X) - m, 0.0f));
  Vec3 aim = line.getPos(X, L);

  Vec3 v;
  normalized(aim - car.position, v);
  float K = ahead;
  int tries = 3;
  // Pushes the aim point outwards along the line of sight while it stays on the track: up to three
  // steps of 28, then up to two each of about 9.3, 3.1 and 1.04. A failed probe shortens the step
  // at once.
  for (float s = 28; s >= 1;) {
    const Vec3 probe = aim + v * s;
    float pd = 0, pl = 0;
    bool shrink = true;
    if (line.projectNearest(probe, pd, pl) && sideWidth(line, pd, pl) > std::fabs(pl) &&
        std::fmod(K - pd + total, total) < 2 * s) {
      aim = probe;
      K = pd;
      shrink = --tries == 0;
    }
    if (shrink) {
      s *= 0.333333f;
      tries = 2;
    }
  }

  steerTowards(car, aim.x, aim.z, N);

  if (launchPhase || std::fmod(progressDist - d + total, total) > 20) {
    progressDist = d;
    progressTime = 0;
  } else if ((progressTime += dt) > 10 && !car.noRepairFlag) {
    report("ai_info_rolled");
    sendCar("transmission 0");
    progressTime = 0;
    launchPhase = true;
    sideHit = 0;
  }
  if (lineLoaded && !launchPhase && speed > 0.666f * N) lineLoaded = false;
  if (checkpointMissed && !car.noRepairFlag) {
    report("ai_info_rescue");
    checkpointMissed = false;
  }
  lookAtTarget(car);
  lookTimer += dt;
  drivingDebug() = {N, now(), d};
}
