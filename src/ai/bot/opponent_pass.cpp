/*
 * Keeps a bot's list of opponents and, on each pass, lets them bend the bot's lateral aim and
 * target speed. resetOpponents sets the room that addOpponent fills, and opponentPass then walks
 * the list. For each car it gets a projection on the bot's line, updates the lap count and the
 * catch-up demands, and then adjusts L and N in place, so later opponents work on what earlier
 * ones left. Projections are stored with the opponent's driver or in the player's shared block, so
 * that several bots can use one result.
 */
#include <algorithm>
#include <cmath>

#include "ai/bot/bot.h"
#include "ai/bot/bot_entry_points.h"
#include "ai/bot/bot_helpers.h"
#include "game/game_nodes.h"
#include "game/game_world.h"
#include "physics/physics_world.h"
#include "platform/channel.h"
#include "platform/plane_math.h"
#include "resources/resource_types.h"
#include "vehicles/car_ai_view.h"
#include "vehicles/car_queries.h"

namespace {

constexpr float kFollowBase = 6.0f, kCloseBase = 12.0f, kNear = 40.0f, kReach = 100.0f, kFollowDecel = 5.0f;
constexpr float kAggression = 1.0f;
// The smallest divisor the pass takes.
constexpr float kLeast = 0.001f;

// Runs from 0 at lo to 1 at hi. When hi is not above lo the small divisor turns it into a step
// instead of a division by zero.
float ramp(float x, float lo, float hi) { return std::clamp((x - lo) / std::max(hi - lo, 0.0001f), 0.0f, 1.0f); }

// The projection block an opponent's car is looked at through: its own driver's when
// that is a bot, the shared one of the player, none for anyone else.
struct Block {
  float* swapBlockedUntil = nullptr;
  float* time = nullptr;
  float* dist = nullptr;
  float* lateral = nullptr;
  uint32_t* line = nullptr;
};

// A block of null pointers means the car cannot be looked at, and opponentPass skips it by testing
// the time pointer.
Block blockOf(const Opponent& o) {
  if (Bot* driver = carDriver(o.car))
    return {&driver->swapBlockedUntil, &driver->projTime, &driver->projDist, &driver->projLateral, &driver->projLine};
  if (!o.playerFlag) return {};
  SwapTimes& s = sharedSwapTimes();
  return {&s.swapBlockedUntil, &s.projTime, &s.projDist, &s.projLateral, &s.projLine};
}

// Once per physics time and line for every bot that looks at the car.
bool project(cSpline& line, const Block& b, const Vec3& pos, float now) {
  // The time and line stamps are written only after a success, so a failed projection is tried
  // again by the next bot that asks.
  if (*b.time == now && *b.line == line.lineId) return true;
  ++aiCounters().projections;
  if (!line.project(pos, *b.dist, *b.lateral)) return false;
  *b.time = now;
  *b.line = line.lineId;
  return true;
}

}  // namespace

// One value for all bots, so their messages together keep the one-second distance. The start at -1
// lets the first message through at time 0.
float& nextMessageTime() {
  static float time = -1;
  return time;
}

Bot* carDriver(const res::ResRef& car) {
  res::ResRef owner;
  GameWorld::instance().getInfo(car, car_info::kOwner, &owner);
  return instanceOf<Bot>(owner.target());
}

// The bot may hold plain pointers into variants that an opponent owns. They are cleared before the
// list is emptied, or they would point at freed memory.
void resetOpponents(Bot& bot, int32_t room) {
  for (auto& o : bot.opponents) {
    RaceVariants* gone = o->variants.get();
    if (!gone) continue;
    // A take-over left the bot on these variants; only such references go.
    if (bot.variants == gone) bot.variants = nullptr;
    for (const RaceVariant& v : *gone)
      if (bot.spline && bot.spline == v.spline.get()) bot.spline = nullptr;
  }
  bot.opponents.clear();
  bot.opponentRoom = std::max(room, 0);
  bot.opponents.reserve(size_t(bot.opponentRoom));
}

void addOpponent(Bot& bot, uint32_t carId, const float values[3]) {
  if (int32_t(bot.opponents.size()) >= bot.opponentRoom) return;
  auto o = std::make_unique<Opponent>();
  o->car.setTyped(res::ResourceId(carId), res::INSTANCE_GAME);
  if (!o->car.target() || !o->car.target()->id()) return;
  o->param1 = values[0];
  o->param2 = values[1];
  o->param3 = values[2];
  // The player is known by position alone: with room for 4, the fourth car added gets the flag.
  // Cars refused above do not use up a place.
  o->playerFlag = int32_t(bot.opponents.size()) == bot.opponentRoom - 1;
  Opponent& added = *bot.opponents.emplace_back(std::move(o));
  if (bot.hitAndSwap == 0) return;
  buildOpponentSetup(bot, added);
  const res::ResRef* own = bot.driven();
  // When the added car is the bot's own, the bot gives up its current line and variants and builds
  // its setup again. What it owns is freed here; variants taken from elsewhere only lose the
  // reference.
  if (!own || own->target() != added.car.target()) return;
  if (bot.variants && bot.variants == bot.primaryVariants.get()) {
    bot.primaryVariants.reset();
  } else if (!bot.variants && bot.spline == bot.loadedLine.get()) {
    bot.loadedLine.reset();
  }
  bot.variants = nullptr;
  bot.spline = nullptr;
  bot.buildRaceSetup(true);
}

// With fewer than three values given, the remaining parameters keep what they had. An unknown car
// id changes nothing.
void setOpponentParam(Bot& bot, uint32_t carId, const float values[3], int given) {
  for (auto& o : bot.opponents) {
    if (!o->car.target() || o->car.target()->id() != carId) continue;
    float* params[3] = {&o->param1, &o->param2, &o->param3};
    for (int i = 0; i < std::min(given, 3); ++i) *params[i] = values[i];
    return;
  }
}

bool isActiveOpponent(const Bot& bot, const res::ResourceNode* car) {
  if (!car) return false;
  for (const auto& o : bot.opponents)
    if (o->car.target() == car) return true;
  return false;
}

// After the controller, which clears the look axis with the others it writes.
void Bot::lookAtTarget(const BotCarState& car) {
  // The look axis moves only while lookTimer is negative, which opponentPass brings about by
  // setting it to -0.4. The angle is taken on the ground plane and held to about a quarter turn
  // either way.
  if (lookTimer >= 0 || !lookTargetFound) return;
  Vec3 to, f;
  normalized({lookTarget.x - car.position.x, 0, lookTarget.z - car.position.z}, to);
  normalized({car.forward.x, 0, car.forward.z}, f);
  setAxis(bot_axis::kLook, std::clamp(signedAngle2D(to.x, to.z, f.x, f.z), -1.57f, 1.57f) * 127);
}

// Counts laps by watching the gap pass through half a lap, with separate bounds for each flag so
// that jitter there does not count twice. With a lap of 1000, rising past 300 sets the flag and
// rising past 700 clears it and adds a lap. Falling past 600 sets the flag and takes a lap off,
// and falling past 400 clears it. A jump that lands over 100 beyond a bound is ignored, which
// filters out the wrap from one end of the lap to the other.
void Bot::trackLap(Opponent& o, float ahead) {
  const float T2 = lapLength(), h = T2 / 2;
  const float last = o.lastGap;
  const int32_t flag = o.lapFlag;
  auto crossedUp = [&](float b) { return b > last && b <= ahead && ahead <= b + 100; };
  auto crossedDown = [&](float b) { return b < last && b - 100 <= ahead && ahead <= b; };
  if (flag == 0) {
    for (float b : {h - 200, h + 100}) {
      if (crossedUp(b)) o.lapFlag = 1;
      if (crossedDown(b)) {
        o.lapFlag = 1;
        o.lapDelta -= 1;
      }
    }
  } else {
    for (float b : {h - 100, h + 200}) {
      if (crossedUp(b)) {
        o.lapFlag = 0;
        o.lapDelta += 1;
      }
      if (crossedDown(b)) o.lapFlag = 0;
    }
  }
  o.lastGap = ahead;
}

// Prefers the first race line, so the lap length stays the same while the bot is on another line.
// A variants list that is set must hold at least one entry.
float Bot::lapLength() const {
  if (!raceLines.empty() && raceLines[0].variants && (*raceLines[0].variants)[0].spline)
    return (*raceLines[0].variants)[0].spline->totalLength;
  return spline ? spline->totalLength : 0;
}

// A is the player's distance ahead and B the distance behind. The smaller one decides: a player
// behind gives a negative line demand, a player ahead a positive one, and each side has its own
// range and strength.
void Bot::catchUpFrom(float A, float B) {
  if (A > B) {
    catchUpDemand = catchUp[4] * ramp(B, catchUp[0], catchUp[1]);
    catchUpLineDemand = -ramp(B, catchUpLine[0], catchUpLine[1]);
  } else {
    catchUpDemand = catchUp[5] * ramp(A, catchUp[2], catchUp[3]);
    catchUpLineDemand = ramp(A, catchUpLine[2], catchUpLine[3]);
  }
}

// N is the target speed and L the lateral aim, both changed in place. The return value is the
// weighted distance of the opponent that last took over the aim, or 0 if none did.
float Bot::opponentPass(BotCarState& car, float d, float lat, float f, float& N, float& L) {
  const res::ResRef* own = driven();
  if (!own || !spline) return 0;
  cSpline& line = *spline;
  const float m = sideMargin, total = std::max(line.totalLength, kLeast), speed = car.speed;
  const float now = PhysicsWorld::instance().simulationTime();
  const bool wide = std::max(line.getSideWidthA(d), m) + std::max(line.getSideWidthB(d), m) > 4 * m;
  const float vb = dot(line.getSide(d), car.velocityDir * speed);
  res::ResRef ownParent;
  own->getParent(ownParent);
  float O = 0, nearest = -1;
  // Walks from the last entry down, so a player in the last place is weighed first and the others
  // have to beat that distance.
  for (size_t n = opponents.size(); n-- > 0;) {
    Opponent& o = *opponents[n];
    if (!o.car.target() || o.car.target() == own->target()) continue;
    res::ResRef parent;
    o.car.getParent(parent);
    if (parent.target() != ownParent.target()) continue;
    o.avoidWeight = 0;
    // Distances to the player are divided by 3 further down, so a player 30 ahead counts like
    // another car at 10.
    const float k = o.playerFlag ? 3.0f : 1.0f;
    const Block block = blockOf(o);
    if (!block.time) continue;
    // The place a bot projects its own car from, so that a shared block holds one
    // answer; a car that does not lock stands still where its object answers it is.
    CarAiView view;
    Vec3 pos{};
    if (readCarAiView(o.car, view))
      pos = view.position;
    else if (view = CarAiView{}; !GameWorld::instance().getInfo(o.car, car_info::kPosition, &pos))
      continue;
    const Vec3 v = view.velocity, F = view.forward, acc = view.acceleration;
    if (!project(line, block, pos, now)) continue;
    const float od = *block.dist, olat = *block.lateral;

    const Vec3 t = line.getDir(od);
    const float vo = -dot(t, v), vl = dot(line.getSide(od), v), ao = -dot(t, acc);
    const float X = std::max(line.getTargetSpeed(od) * f, kLeast);
    const float c = std::clamp(speed - vo, -1.0f, 1.0f);
    // Distance falls along the direction of travel, so d - od is the gap ahead. The shift by 3 * c
    // moves the wrap point. With a total of 1000 and c = 1, an opponent 2 behind gives fmod(1001,
    // 1000) - 3 = -2 and not 998, so a car just being overtaken does not jump a full lap away.
    float ahead = std::fmod(d - od + total + 3 * c, total) - 3 * c;
    if (!std::isfinite(ahead)) ahead = 0;
    const float behind = total - ahead;

    if (o.playerFlag) {
      humanAhead = ahead < behind;
      if (checkpointMissed) {
        float cd = 0, cl = 0;
        if (line.project(missedCheckpoint, cd, cl)) {
          // The gap to the missed checkpoint, measured like the one to a car: less than 20 ahead
          // or less than 70 behind sets the flag.
          const float g = std::fmod(d - cd + total, total);
          if (std::fabs(total - g) < 70 || std::fabs(g) < 20) car.noRepairFlag = true;
        }
      }
      if (std::fabs(behind) < 70 || std::fabs(ahead) < 20) car.noRepairFlag = true;
    }
    trackLap(o, ahead);
    const float T2 = lapLength();
    float A = ahead, B = behind;
    // The offsets make the lap count outweigh the position on the track. With laps of 1000 and a
    // gap of 200 ahead, a negative count gives A = 3200 and B = 1800, a positive one A = 1200 and
    // B = 3800.
    if (o.lapDelta < 0) {
      A = 3 * T2 + ahead;
      B = T2 + behind;
    } else if (o.lapDelta > 0) {
      A += T2;
      B += 3 * T2;
    }
    if (o.playerFlag) catchUpFrom(A, B);
    if (lineSwitchState == 1) {
      const float g = std::min(ahead, behind);
      const bool carAhead = ahead <= behind;
      const float lo = carAhead ? shortCut[2] : shortCut[0], hi = carAhead ? shortCut[3] : shortCut[1];
      const float chance = carAhead ? shortCut[5] : shortCut[4];
      // The draw moves the state away from 1 whatever its outcome, so the chance is taken once and
      // not on every tick in range.
      if (g >= lo && g <= hi) lineSwitchState = rand01() <= chance ? 2 : 3;
    }

    // A param2 of 0 gives 3, 1 gives 1, and 2.5 or more gives 0.5. The same parameter stretches
    // the distances below: at 0 both are 4, at 1 they are 6 and 12.
    const float agg = std::clamp(1.5f / std::max(o.param2 + 0.5f, kLeast), 0.5f, 3.0f) * kAggression;
    const float follow = (kFollowBase - 4) * o.param2 + 4;
    const float close = (kCloseBase - follow) * o.param2 + follow;
    const float followDiv = std::max(follow, kLeast);

    // The sideways gap as it will be in half a second. Overlap is full up to 2 and gone from 3 on.
    const float dl = vl - vb, sep = olat - lat + 0.5f * dl;
    const float overlap = std::clamp(3 - std::fabs(sep), 0.0f, 1.0f);

    const float slowness = std::max(0.0f, 1.5f - 5 * vo / X);
    const float closing = std::clamp((speed - vo) * 0.4f, 0.0f, 1.0f);
    Vec3 th, g;
    normalized({t.x, 0, t.z}, th);
    normalized({F.x + v.x, 0, F.z + v.z}, g);
    // The line direction points against the travel, so a car running straight along the line gives
    // -1 + 1 = 0. One that stands across or faces the other way raises the value, and so does a
    // slow car the bot is closing in on. At 1 it lowers the speed expected of that car by a fifth.
    const float I = std::clamp((dot(th, g) + 1 + closing * slowness) * overlap, 0.0f, 1.0f);
    const float Xb = X * (1 - 0.2f * I);

    const float oside = sideWidth(line, od, olat);
    const bool pass =
        wide || oside < std::fabs(olat) || std::max(sideWidth(line, od, -olat), m) + std::fabs(olat) - m > 2 * m;
    const float e1 = std::max(0.0f, 5 - 10 * vo / Xb);
    // The cap of 1.001 serves as a marker. Where there is room to pass, s1 may go above 1, which
    // in turn lets want go above 1, and that selects the passing branch at the end in place of the
    // following one.
    const float cap = pass || ahead <= 0 ? 1.001f : 1.0f;
    const float s1 = std::clamp(agg * std::max(1.5f - 0.25f * ahead, 0.0f) * 5 + e1 + std::max(std::fabs(sep) - 1, 0.0f),
                                0.0f, cap);
    const float wantCap = s1 > 1 ? 1.001f : 1.0f;
    const float want = std::clamp(agg * std::max((Xb - vo) * 0.36f, 0.0f) + std::max(1.25f - 0.25f * ahead, 0.0f) * 5,
                                  0.0f, wantCap);
    const bool swap = hitAndSwap > 0 && now > swapBlockedUntil && now > *block.swapBlockedUntil && ahead > 3 &&
                      ahead < behind;

    // The farther the opponent, the longer the timer must have run: at 5 ahead it has to be above
    // 4.
    if ((I > 0.1f && lookTimer * 0.125f > 1.3f - I) || (ahead > 1 && lookTimer * 0.125f > 0.1f * ahead)) lookTimer = -0.4f;
    // The player is preferred as the thing to look at: at 9 ahead the player replaces a car
    // already chosen at 3 or more.
    if (ahead > 1 && ahead < close && (nearest > (o.playerFlag ? 0.333f : 1.0f) * ahead || nearest < 0)) {
      lookTarget = pos;
      lookTargetFound = true;
      nearest = ahead;
    }

    // The pull on the aim grows from 0 at 100 ahead to 1 at 40, so an opponent 70 ahead has half
    // the effect.
    const float u = std::min((kReach - ahead) / (kReach - kNear), 1.0f);
    const float e = 0.1f / std::max(o.param3, kLeast);
    if (o.param3 > 0) {
      if (ahead < kReach && (O == 0 || O > e * ahead)) {
        O = e * ahead;
        L = (1 - u) * smoothedLateral + u * olat;
      }
    } else if (swap) {
      if (O == 0 || ahead < O) {
        O = ahead;
        L = (1 - u) * smoothedLateral + u * olat;
      }
    } else if (ahead < kReach && (O == 0 || O > ahead / k)) {
      O = ahead / k;
      // Passes on the side the bot is already on. It changes over only if that side is narrower
      // than 2.2 margins and the other has more room.
      float s = olat < lat ? 1.0f : -1.0f;
      const float room = sideWidth(line, od, s) - s * olat - m;
      if (room < 2.2f * m && sideWidth(line, od, -s) + s * olat - m > room) s = -s;
      const float gapw = (m + m) * u * 1.2f;
      // Max and min leave an aim that is already far enough out untouched.
      L = s > 0 ? std::max(L, olat + gapw) : std::min(L, olat - gapw);
    }

    // Opponents behind count by the size of param1. A positive value moves the aim away from the
    // car, while one below -0.1 moves it into the path of a car that is faster. For a player with
    // param1 at 1, y is 0.6, so 30 behind weighs like 50.
    const float y = std::fabs(o.param1) * k * 0.2f;
    if (behind < kReach && y > 0.001f && (O == 0 || O > behind / y)) {
      const float ub = std::min((kReach - behind) / (kReach - kNear) * y, 1.0f);
      if (o.param1 > 0) {
        O = behind / y;
        float s = lat > olat ? 1.0f : -1.0f;
        const float room = sideWidth(line, od, s) - std::fabs(olat) - m;
        if (room < 2 * m && room > sideWidth(line, od, -s) + std::fabs(olat) - m) s = -s;
        const float gapw = (m + m) * ub * 1.2f;
        L = s > 0 ? std::max(L, olat + gapw) : std::min(L, olat - gapw);
      } else if (vo > speed && o.param1 < -0.1f) {
        O = behind / y;
        L = (1 - ub) * smoothedLateral + ub * olat;
      }
    }

    if (o.playerFlag && !lineLoaded && ahead < 10 && vo < 2.777778f && speed > 2 * vo && 2 * vo < N &&
        now > nextMessageTime()) {
      nextMessageTime() = now + 1;
      report("ai_message_WhatAreYouDoingHere");
    }

    if (o.param3 > 0) {
      // Full effect up to 5 ahead, where N rises by a fifth; the horn starts once z is above 0.25.
      const float z = std::clamp(1 - (ahead - 5) * e, 0.0f, 1.0f);
      N *= 1 + 0.2f * z;
      if (o.playerFlag && hornTimer < 0 && 1 + 0.2f * z > 1.05f) hornTimer = 0;
    } else if (swap) {
      N *= 1 + 0.05f * std::clamp((kReach - ahead) / (kReach - kNear), 0.0f, 1.0f);
    } else if (want <= 1 && speed > 0.8f * vo) {
      const float old = N;
      const float dec = std::max(2.5f, kFollowDecel + ao);
      float limit;
      if (ahead > follow) {
        const float gap = std::max(ahead - ((1 - want) * close + want * follow), 0.0f);
        // The speed from which the bot can still brake to the opponent's pace within the gap. With
        // a gap of 10, a deceleration of 5 and an opponent at 20, it is sqrt(100) + 20 = 30.
        limit = std::max(5.0f, std::sqrt(2 * dec * gap) + vo);
      } else {
        // Inside the following distance the limit shrinks with the gap, from 1.1 times the
        // opponent's speed down to 0.88 times, but not below 5.
        limit = std::max(std::max(0.8f, ahead / followDiv) * vo * 1.1f, 5.0f);
      }
      if (std::isfinite(limit) && N >= limit) N = limit;
      if (o.playerFlag && hornTimer < 0 && old > N && N < speed && N / std::max(old, kLeast) < 0.9f) hornTimer = 1;
    } else if (want > 1) {
      const float gap = std::max(ahead - follow, 0.0f);
      const float dec = std::max(2.5f, kFollowDecel + ao);
      const float limit = (1 - 0.2f * I) * Xb + std::sqrt(2 * dec * gap);
      if (std::isfinite(limit)) N = std::min(N, limit);
      // Rises from 0 at I = 0.2 to 1 at I = 1. The weight was zeroed at the start of this
      // opponent's turn, so it does not outlast the situation.
      if (!lineLoaded && ahead < close && I > 0.2f) o.avoidWeight = (I - 0.2f) * 1.25f;
    }
  }
  // A result that is not finite must not reach the controller: the speed falls back to 0, the aim
  // to the bot's present offset and the distance to none.
  if (!std::isfinite(N)) N = 0;
  if (!std::isfinite(L)) L = lat;
  return std::isfinite(O) ? O : 0;
}
