/*
 * Implements the game kind "bot": it creates the instances, sorts incoming events to their
 * handlers and answers info queries about a bot. CreateBotType makes the type and looks up the
 * system type for trigger spheres, which all bots share through one handle. createInstance then
 * sets up a Bot, and handleEvent passes commands, car contacts and trigger contacts on to static
 * methods that work on it.
 */
#include "ai/bot/bot_type.h"

#include <algorithm>

#include "ai/bot/bot_helpers.h"
#include "game/game_nodes.h"
#include "game/game_ref.h"
#include "game/kind_table.h"
#include "platform/format.h"
#include "platform/scan.h"
#include "resources/resource_engine.h"
#include "resources/resource_types.h"

namespace {

constexpr uint32_t kTriggerEnterEvent = 0x20, kTriggerLeaveEvent = 0x40;
constexpr uint32_t kSystemTypeNode = 52;

// Valid only for instances made by BotType::createInstance, as the cast is unchecked.
Bot& self(GameTypeInstance* instance) { return *static_cast<Bot*>(instance); }

// Axis 0 is not answered, and the upper limit guards the array access.
bool answeredAxis(int32_t index) { return index >= 1 && index < bot_axis::kCount; }

}  // namespace

GameTypeInstance* BotType::createInstance(const res::ResRef& object, const char* creationData) {
  int32_t flag = 0;
  float level = 0.5f;
  // Values missing from the text keep their defaults: "1" gives flag 1 and level 0.5, "1,3" gives
  // level 1 after the clamp below.
  RLScan(creationData ? creationData : "", "%d,%f", &flag, &level);
  // The type is loaded with its first instance if nothing loaded it before.
  if (loadCount == 0) loadType();
  auto* bot = new Bot;
  bot->object.setNode(object.target());
  ++instanceCount;
  bot->createFlag = uint8_t(flag);
  bot->level = std::clamp(level, 0.0f, 1.0f);
  bot->damageMultiplier = 0;
  RLFormatN(bot->name, PlayerInstance::kNameSize, "BOT%d", 0);
  if (res::ResourceEngine* engine = res::ResourceEngine::current())
    bot->textType.setTyped(engine->findByName("frontend.rpk", kFontNode), res::RESTYPE_RENDER_OBJECT);
  // 127 is the full value, so a new bot holds the brake until something else writes the axis.
  bot->axis[bot_axis::kBrake] = 127;
  if (res::ResourceNode* node = object.target()) node->setFlags(res::RIF_NOCOLLISION);
  GameRef::setEventMask(bot->object, kCommandEvent);
  return bot;
}

int32_t BotType::destroyInstance(GameTypeInstance* instance, uint32_t unloadArg) {
  return player::destroyInstance(instance, unloadArg);
}

int32_t BotType::handleEvent(GameTypeInstance* instance, const res::ResRef*, uint32_t kind, intptr_t argument) {
  // Kinds are compared as whole numbers, not as bits, so one call reaches at most one handler. The
  // argument is a pointer in all four cases, and null is ignored.
  if (kind == kCommandEvent && argument) command(self(instance), reinterpret_cast<const char*>(argument));
  if (kind == kContactEvent && argument) hit(self(instance), argument);
  if (kind == kTriggerEnterEvent && argument) obstacleEnters(self(instance), argument);
  if (kind == kTriggerLeaveEvent && argument) obstacleLeaves(self(instance), argument);
  return 1;
}

uint32_t BotType::getInfo(GameTypeInstance* instance, int32_t kind, void* out) {
  Bot& bot = self(instance);
  switch (kind) {
    case kInfoWantsControl:
      return 1;
    case kInfoTeam:
      return uint32_t(bot.team);
    case kInfoAxisValue: {
      // Here `out` is an input that holds the axis index. A null leads to index 0, which gives 0.
      const int32_t index = out ? *static_cast<const int32_t*>(out) : 0;
      // Negative values come back as their unsigned pattern, -127 as 4294967169, so the caller has
      // to cast to a signed type.
      return answeredAxis(index) ? uint32_t(int32_t(bot.axis[index])) : 0;
    }
    case kInfoOsdTarget: {
      auto* handle = static_cast<res::ResRef*>(out);
      // The handle is written only when it names another node; the id is returned either way, or 0
      // without a target.
      if (handle && handle->target() != bot.osdTarget.target()) handle->setNode(bot.osdTarget.target());
      return bot.osdTarget ? bot.osdTarget.target()->id() : 0;
    }
    case kInfoBotState:
      return uint32_t(bot.state);
    case kInfoAxisAddress: {
      auto* query = static_cast<AxisValueAddress*>(out);
      if (!query) return 0;
      // The caller gets the address of a field of the bot, scaled so that 127 becomes 1. The bot
      // has one such field, so the next query overwrites the value behind an earlier address.
      bot.axisAnswer = answeredAxis(query->axis) ? bot.axis[query->axis] * (1.0f / 127) : 0.0f;
      query->value = &bot.axisAnswer;
      return 1;
    }
    default:
      return 0;
  }
}

res::ResRef& botTriggerType() {
  // Kept for the process: the handle empties itself when its node goes.
  static auto* systemType = new res::ResRef;
  return *systemType;
}

GameType* CreateBotType(const char*, res::ResourceNode* owner) {
  res::ResRef* systemType = &botTriggerType();
  auto* type = new BotType;
  type->owner.setNode(owner);
  res::ResourceEngine* engine = res::ResourceEngine::current();
  // Looked up only while the handle is empty, so later types reuse the node. Without an engine it
  // stays empty.
  if (engine && !*systemType)
    systemType->setTyped(engine->findByName("system.rpk", kSystemTypeNode), res::RESTYPE_GAME);
  if (owner && engine) type->pack = engine->packOf(owner->id());
  return type;
}

void registerBotKind() { setKindFactory("bot", CreateBotType); }
