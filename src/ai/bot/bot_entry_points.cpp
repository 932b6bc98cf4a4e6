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

void runDrivingLogic(Bot& bot, BotCarState& car) {
  if (gLogic)
    gLogic(bot, car);
  else
    bot.driveTick(car);
}

DrivingLogic setDrivingLogic(DrivingLogic logic) {
  DrivingLogic previous = gLogic;
  gLogic = logic;
  return previous;
}

DrivingDebug& drivingDebug() {
  static DrivingDebug values;
  return values;
}

AiCounters& aiCounters() {
  static AiCounters counters;
  return counters;
}

SwapTimes& sharedSwapTimes() {
  static SwapTimes times;
  return times;
}
