/*
 * Drives a bot through the kind interface, text commands and control ticks, then compares its
 * fields, answers and sent texts with worked values. The fixture supplies one bot with its node
 * and type, and helpers that add objects, send commands and hand over cars. Entries of destroyed
 * objects are dropped in the next control tick, so the tests destroy first and tick afterwards.
 * The traffic budget is shared beyond a single bot and is therefore compared with its value before
 * the test.
 */
#include "ai/bot/bot_type.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "ai/bot/bot_test_fixture.h"
#include "game/kind_table.h"

namespace bot::test {
namespace {

using crvn::test::MessageCapture;

TEST_F(BotTest, RowEightMakesBotsThatStartStoppedWithFullBrake) {
  registerBotKind();
  EXPECT_EQ(kindTable[8].factory, &CreateBotType);
  std::unique_ptr<GameType> made(createGameType("BOT", "", botType_));
  EXPECT_NE(dynamic_cast<BotType*>(made.get()), nullptr);
  EXPECT_EQ(bot_->state, kBotStopped);
  EXPECT_STREQ(bot_->name, "BOT0");
  EXPECT_EQ(bot_->damageMultiplier, 0.0f);
  EXPECT_EQ(bot_->level, 0.5f);
  struct Case {
    int32_t axis;
    uint32_t answer;
  };
  // Axis 29 answers full from the start, while indexes out of range on either side (84 and -1)
  // answer 0, like an axis at rest.
  for (const Case& c : {Case{29, 127}, {28, 0}, {0, 0}, {84, 0}, {-1, 0}}) {
    int32_t axis = c.axis;
    EXPECT_EQ(kind().getInfo(bot_, kInfoAxisValue, &axis), c.answer) << "axis " << c.axis;
  }
  EXPECT_EQ(kind().getInfo(bot_, kInfoWantsControl, nullptr), 1u);
  EXPECT_EQ(kind().getInfo(bot_, kInfoBotState, nullptr), 0u);
  EXPECT_EQ(kind().getInfo(bot_, 999, nullptr), 0u);

  struct Creation {
    const char* text;
    uint8_t flag;
    float level;
  };
  // The creation text is the flag, then the level; the level is held to 0..1, so 7 becomes 1 and
  // -1 becomes 0.
  for (const Creation& c : {Creation{"3,0.8", 3, 0.8f}, {"1,7", 1, 1.0f}, {"2,-1", 2, 0.0f}}) {
    GameInstanceNode* node = addObject(botType_);
    Bot* other = instanceOf<Bot>(node);
    GameObjectPart& part = node->part();
    // The instance made by addObject goes first, and the part then gets the new one, so the node
    // never keeps a pointer to the deleted bot.
    delete other;
    res::ResRef handle;
    handle.setNode(node);
    other = static_cast<Bot*>(kind().createInstance(handle, c.text));
    part.instance = other;
    EXPECT_EQ(other->createFlag, c.flag) << c.text;
    EXPECT_EQ(other->level, c.level) << c.text;
  }
}

// The address form answers a share of full deflection: -63.5 / 127 = -0.5 and 127 / 127 = 1. An
// index out of range still gets a valid pointer, to 0.
TEST_F(BotTest, TheAxisAddressAnswersTheBotsOwnValue) {
  bot_->axis[1] = -63.5f;
  bot_->axis[28] = 127;
  struct Case {
    int32_t axis;
    float value;
  };
  for (const Case& c : {Case{1, -0.5f}, {28, 1.0f}, {0, 0.0f}, {84, 0.0f}, {-3, 0.0f}}) {
    AxisValueAddress query{c.axis, nullptr};
    ASSERT_EQ(kind().getInfo(bot_, kInfoAxisAddress, &query), 1u);
    ASSERT_NE(query.value, nullptr);
    EXPECT_EQ(*query.value, c.value) << "axis " << c.axis;
  }
  GameInstanceNode* other = addObject(botType_);
  Bot* second = instanceOf<Bot>(other);
  // Both answers are held at the same time, so storage shared between bots would let the second
  // query overwrite the first.
  AxisValueAddress mine{1, nullptr}, theirs{28, nullptr};
  kind().getInfo(bot_, kInfoAxisAddress, &mine);
  kind().getInfo(second, kInfoAxisAddress, &theirs);
  EXPECT_EQ(*mine.value, -0.5f) << "another bot's read leaves this bot's answer";
}

TEST_F(BotTest, ASuspendedBotKeepsItsAxesAndDrawsNothing) {
  drivenCar();
  command("osd " + dec(object()));
  command("AI_suspend");
  bot_->axis[28] = 50;
  kind().control(bot_, 0.02f);
  EXPECT_EQ(bot_->axis[28], 50.0f);
  EXPECT_EQ(texts_.made, 0);
  command("AI_stop");
  kind().control(bot_, 0.02f);
  EXPECT_EQ(texts_.made, 8) << "a running bot draws its eight lines";
  // The drawn texts are looked up by the object that the bot holds for that line.
  auto text = [&](int line) { return texts_.texts[bot_->osdLines[line].target()]; };
  EXPECT_EQ(text(1), "Gear: 0  T: 0  B: 127  Axis: 0");
  EXPECT_EQ(text(2), "FPS: 0.0 (0.0)") << "no frame time yet";
  EXPECT_EQ(text(3), "Csuszas: 0.00000       0.00000") << "standing still";
}

TEST_F(BotTest, TheOsdTargetIsAnsweredThroughTheHandle) {
  res::ResRef bound;
  EXPECT_EQ(kind().getInfo(bot_, kInfoOsdTarget, &bound), 0u);
  GameInstanceNode* screen = object();
  command("osd " + dec(screen));
  EXPECT_EQ(kind().getInfo(bot_, kInfoOsdTarget, &bound), screen->id());
  EXPECT_EQ(bound.target(), screen);
}

// The centre lies radius - 10 ahead of the car, so radius 30 puts it at z = 3 - 20 = -17 and
// radius 10 on the car itself. Full steering of 127 turns the offset by 0.75 rad, which gives
// about (-12.6, 2, -11.6).
TEST_F(BotTest, TheTriggerSphereLiesAheadTurnedByTheSteering) {
  struct Case {
    int32_t state;
    float speed, steering, radius;
  };
  const float c = 20 * std::cos(0.75f), s = 20 * std::sin(0.75f);
  BotCarState car;
  car.position = {1, 2, 3};
  car.forward = {0, 0, -1};
  for (const Case& k : {Case{kBotRaceLine, 20, 0, 30}, {kBotRace, 60, 0, 55}, {kBotTraffic, 20, 0, 10},
                        {kBotTraffic, 0, 0, 10}, {kBotRaceLine, 20, 127, 30}}) {
    bot_->state = k.state;
    bot_->axis[1] = k.steering;
    car.speed = k.speed;
    const TriggerSphere t = triggerSphere(*bot_, car);
    EXPECT_FLOAT_EQ(t.radius, k.radius) << k.state << " at " << k.speed;
    const float r = k.radius - 10;
    const Vec3 expected = k.steering ? Vec3{1 - s, 2, 3 - c} : Vec3{1, 2, 3 - r};
    EXPECT_NEAR(t.centre.x, expected.x, 1e-4f);
    EXPECT_EQ(t.centre.y, 2.0f);
    EXPECT_NEAR(t.centre.z, expected.z, 1e-4f);
  }
}

// The second tick without objects must not send the turn again, hence a count of exactly one.
TEST_F(BotTest, TheLastObjectGoneTurnsTheCameraOnce) {
  GameInstanceNode* camera = object();
  command("camera " + dec(camera));
  GameInstanceNode* c = drivenCar();
  kind().control(bot_, 0.02f);
  destroyObject(c);
  kind().control(bot_, 0.02f);
  kind().control(bot_, 0.02f);
  const std::vector<std::string> sent = objects_->to(camera);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "circle 1.0"), 1);
  EXPECT_EQ(bot_->controlledCount, 0);
}

// Removal moves the last entry into the gap: a, b, c without a becomes c, b. The current index has
// to follow its car from 2 to 0, or the bot would go on driving by a stale index.
TEST_F(BotTest, ALostEntryKeepsTheCarThatMovedIntoItsPlace) {
  GameInstanceNode* a = drivenCar();
  GameInstanceNode* b = drivenCar();
  GameInstanceNode* c = drivenCar();
  ASSERT_EQ(bot_->current, 2);
  destroyObject(a);
  kind().control(bot_, 0.02f);
  EXPECT_EQ(controlled(), (std::vector<res::ResourceNode*>{c, b}));
  EXPECT_EQ(bot_->current, 0);
  ASSERT_NE(bot_->driven(), nullptr);
  EXPECT_EQ(bot_->driven()->target(), c);
}

TEST_F(BotTest, ControlEntersTheCarsContactsAndLostLeavesThemWithTheLastCar) {
  GameObjectPart& part = node_->part();
  // Another bit is set beforehand, so the checks look at bit 0 alone; it follows the controlled
  // cars, and the remaining plain object does not hold it.
  part.eventMask = 0x10;
  GameInstanceNode* a = drivenCar();
  EXPECT_EQ(part.eventMask & 1, 1u);
  GameInstanceNode* b = drivenCar();
  GameInstanceNode* thing = object();
  command("control " + dec(thing));
  EXPECT_EQ(bot_->current, 1) << "only a car becomes current";
  command("lost " + dec(a));
  EXPECT_EQ(part.eventMask & 1, 1u) << "a car remains";
  command("lost " + dec(b));
  EXPECT_EQ(part.eventMask & 1, 0u);
  EXPECT_EQ(controlled(), std::vector<res::ResourceNode*>{thing});
}

TEST_F(BotTest, AControlBeyondTheCapacityIsIgnoredWithAWarning) {
  for (int i = 0; i < PlayerInstance::kMaxControlled; ++i) command("control " + dec(object()));
  // The capture starts after the list is full, so it counts just the refused command's message.
  MessageCapture capture;
  command("control " + dec(object()));
  EXPECT_EQ(bot_->controlledCount, PlayerInstance::kMaxControlled);
  EXPECT_EQ(capture.messages.size(), 1u);
}

TEST_F(BotTest, DestroyingABotReturnsItsTrafficBudget) {
  const int32_t before = trafficBudget();
  command("AI_GoToTraffic");
  EXPECT_EQ(trafficBudget(), before - 1);
  destroyObject(node_);
  EXPECT_EQ(trafficBudget(), before);
  // The node is already destroyed, so the fixture's pointer to it is cleared.
  node_ = nullptr;
}

}  // namespace
}  // namespace bot::test
