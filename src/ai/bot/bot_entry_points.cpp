/*
 * Passes a driving tick to a replaceable hook or, when none is set, to Bot::driveTick, and holds
 * the driving values that all bots share.
 */
#include "ai/bot/bot_entry_points.h"

#include "ai/bot/bot.h"

namespace {
DrivingLogic gLogic = nullptr;
}  // namespace

void refreshSetup(Bot& bot) {
  if (bot.state == kBotRaceLine) bot.buildRaceSetup(false);
  bot.sideHit = 0;
  bot.driveMode = 0;
}
void resetOpponents(Bot&, int32_t) {}
void addOpponent(Bot&, uint32_t, const float*) {}
void setOpponentParam(Bot&, uint32_t, const float*, int) {}
bool isActiveOpponent(const Bot&, const res::ResourceNode*) { return false; }

void runDrivingLogic(Bot& bot, BotCarState& car) {
  if (gLogic)
    gLogic(bot, car);
  else
    bot.driveTick(car);
}

// Returns the hook set before, so a test can put it back; null brings Bot::driveTick back.
DrivingLogic setDrivingLogic(DrivingLogic logic) {
  DrivingLogic previous = gLogic;
  gLogic = logic;
  return previous;
}

DrivingDebug& drivingDebug() {
  static DrivingDebug values;
  return values;
}

SwapTimes& sharedSwapTimes() {
  static SwapTimes times;
  return times;
}
