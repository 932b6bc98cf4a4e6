#include "ai/bot/bot.h"

#include "ai/bot/bot_entry_points.h"
#include "game/game_ref.h"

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
  sharedSwapTimes() = {-1, -1};
  if (triggerObject) GameRef::destroy(triggerObject);
  triggerObject.release();
  humanAhead = false;
}

void Bot::removeControlled(int index) {
  const int last = controlledCount - 1;
  controlled[index].setNode(controlled[last].target());
  controlled[last].release();
  controlledCount = last;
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
