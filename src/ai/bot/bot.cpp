/*
 * Keeps a bot's state consistent when it is reset, loses a controlled object, sends a text or
 * projects its car onto the line. The controlled entries form a packed array indexed by `current`,
 * and driven() checks that index before the car is used.
 */
#include "ai/bot/bot.h"

#include <cstdio>

#include "ai/bot/bot_entry_points.h"
#include "ai/bot/car_controller.h"
#include "game/game_ref.h"
#include "game/game_type.h"
#include "game/game_world.h"
#include "physics/physics_world.h"

int32_t& trafficBudget() {
  static int32_t budget = 3;
  return budget;
}

Bot::Bot() { setup.topSpeed() = kDefaultTopSpeed; }

Bot::~Bot() {
  resetOpponents(*this, 0);
  reset();
  triggerObject.release();
  raceTarget.release();
  followTarget.release();
}

void Bot::reset() {
  // Must still see the old state: a bot leaving kBotTraffic returns its unit here, so callers
  // change `state` only after reset().
  if (state == kBotTraffic) ++trafficBudget();
  dropRaceLines(*this);
  followTarget.release();
  throttleMemory = 127;
  aiInfo11 = 1000;
  sideHit = 0;
  rolledTime = 0;
  for (int a : {bot_axis::kThrottle, bot_axis::kBrake, bot_axis::kSteering, bot_axis::kClutch}) axis[a] = 0;
  lookTimer = 0;
  launchPhase = checkpointMissed = false;
  smoothedLateral = 0;
  beginRace = -1;
  variantRatio = -1;
  catchUpDemand = catchUpLineDemand = 0;
  hornTimer = -1;
  hitAndSwap = 0;
  swapBlockedUntil = projTime = -1;
  sharedSwapTimes() = SwapTimes{};
  if (triggerObject) GameRef::destroy(triggerObject);
  triggerObject.release();
  humanAhead = false;
}

void Bot::removeControlled(int index) {
  const int last = controlledCount - 1;
  controlled[index].setNode(controlled[last].target());
  controlled[last].release();
  controlledCount = last;
  // With three entries and current 2, removing 0 moves entry 2 to place 0 and current becomes 0.
  // The removed index is tested first, since removing the last entry would otherwise leave current
  // on the emptied place.
  if (current == index)
    current = 0;
  else if (current == last)
    current = index;
}

const res::ResRef* Bot::driven() const {
  const bool held = current >= 0 && current < controlledCount && controlled[current].target() &&
                    controlled[current].target()->id();
  return held ? &controlled[current] : nullptr;
}

namespace {

void send(const res::ResRef& target, const res::ResRef* sender, uint32_t kind, const char* text) {
  // Receivers may cut the text they are handed.
  char copy[64];
  std::snprintf(copy, sizeof copy, "%s", text);
  GameWorld::instance().sendEvent(target, sender, kind, reinterpret_cast<intptr_t>(copy));
}

}  // namespace

void Bot::sendCar(const char* text) {
  if (const res::ResRef* car = driven()) send(*car, &object, kCommandEvent, text);
}

void Bot::report(const char* text) { send(object, nullptr, kReportEvent, text); }

bool Bot::projectCar(const Vec3& position) {
  if (!spline || spline->segmentCount() == 0) return false;
  const float time = PhysicsWorld::instance().simulationTime();
  // The position is not part of the key: a second call at the same time on the same line answers
  // with the first projection. A failed projection leaves the key alone, so the next call tries
  // again.
  if (projTime == time && projLine == spline->lineId) return true;
  if (!spline->project(position, projDist, projLateral)) return false;
  projTime = time;
  projLine = spline->lineId;
  return true;
}
