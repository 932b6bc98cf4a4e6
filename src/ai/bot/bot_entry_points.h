#pragma once
#include <cstdint>
#include <string>

#include "resources/resource_node.h"

struct Bot;
struct Opponent;
struct BotCarState;

// What the racing lines, the driving logic and the opponents do for a bot. They are
// filled as those parts of the driver are built; until then they leave the bot as it is.

// The race-line entries, their variants and the racing line followed go.
void dropRaceLines(Bot& bot);
// Racing on a racing line from its text.
void startRaceLine(Bot& bot, const std::string& text);
// One more race-line entry from a file, used within the window from..to.
void addRaceLine(Bot& bot, float from, float to, const char* fileName);
// Switches to race-line entry n (0..raceLineCount-1).
void activateRaceLine(Bot& bot, int32_t n);
// The driving set-up of the car again (the racing line's in state 4); clears sideHit.
void refreshSetup(Bot& bot);
// Drops every opponent and makes room for `room` of them.
void resetOpponents(Bot& bot, int32_t room);
// The car as an opponent; the last free place makes it the last opponent.
void addOpponent(Bot& bot, uint32_t carId, const float values[3]);
// The first opponent whose car has the id takes the values given (the first `given`).
void setOpponentParam(Bot& bot, uint32_t carId, const float values[3], int given);
// The opponent's own performance model and its variants of the bot's line at the
// bot's level; without a line only the model.
void buildOpponentSetup(Bot& bot, Opponent& opponent);
void swapOpponentCars(Bot& bot, uint32_t carA, uint32_t carB);
bool isActiveOpponent(const Bot& bot, const res::ResourceNode* car);

// The driving logic of one tick (Bot::driveTick): decides the wish and runs the
// controller, which writes the axes. A hook replaces it (tests; null restores it).
using DrivingLogic = void (*)(Bot& bot, BotCarState& car);
void runDrivingLogic(Bot& bot, BotCarState& car);
DrivingLogic setDrivingLogic(DrivingLogic logic);

// What the overlay shows of the driving logic, shared by all bots.
struct DrivingDebug {
  float targetSpeed = 0, time = 0, distance = 0;
};
DrivingDebug& drivingDebug();

// The swap time and projection block of the player when it is no bot.
struct SwapTimes {
  float swapBlockedUntil = -1, projTime = -1, projDist = 0, projLateral = 0;
  uint32_t projLine = 0;
};
// The bot driving the car, resolved through the car's owner handle; null when the
// driver is gone or is not of the kind "bot".
Bot* carDriver(const res::ResRef& car);
// What the bots did, summed over all of them, for the benchmarks: projections made
// (not read from a cache), obstacles and clusters put into the avoidance map.
struct AiCounters {
  long long projections = 0, obstacles = 0, clusters = 0;
};
AiCounters& aiCounters();
// When the next "ai_message_WhatAreYouDoingHere" may go, over all bots (-1 at start).
float& nextMessageTime();
// The whole second of the engine clock of the last "ai_info" report, over all bots
// (-1 at start).
long long& reportedSecond();
SwapTimes& sharedSwapTimes();
