#pragma once
#include <cstdint>

#include "ai/bot/bot.h"
#include "game/player_kind.h"

// The info kinds a bot answers beyond the player's table.
constexpr int32_t kInfoWantsControl = 8;
constexpr int32_t kInfoBotState = 42;

// The kind "bot": a player that the computer drives.
class BotType : public player {
public:
  // "%d,%f": the creation flag and the level (0..1).
  GameTypeInstance* createInstance(const res::ResRef& object, const char* creationData) override;
  int32_t destroyInstance(GameTypeInstance* instance, uint32_t unloadArg) override;
  void control(GameTypeInstance* instance, float dt) override;
  int32_t handleEvent(GameTypeInstance* instance, const res::ResRef* sender, uint32_t kind,
                      intptr_t argument) override;
  uint32_t getInfo(GameTypeInstance* instance, int32_t kind, void* out) override;

  // The bot's commands (event 16).
  static void command(Bot& bot, const char* text);
  // A contact of the driven car (event 1).
  static void hit(Bot& bot, intptr_t contact);
  // Something entered the trigger sphere (event 32): its outline joins `obstacles`.
  static void obstacleEnters(Bot& bot, intptr_t contact);
  // Something left it (event 64): its outline and those of gone nodes are deleted.
  static void obstacleLeaves(Bot& bot, intptr_t contact);
};

// Where the tick puts the bot's trigger: ahead of the car, turned by the steering.
struct TriggerSphere {
  Vec3 centre;
  float radius;
};
TriggerSphere triggerSphere(const Bot& bot, const BotCarState& car);

// The type of the bots' trigger spheres, which the kind holds.
res::ResRef& botTriggerType();

GameType* CreateBotType(const char* text, res::ResourceNode* owner);
// Puts the factory into row 8 of the kinds table.
void registerBotKind();
