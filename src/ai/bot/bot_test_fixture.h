#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ai/bot/bot_type.h"
#include "game/game_test_fixture.h"
#include "game/game_ref.h"
#include "game/render_text.h"
#include "physics/physics_world.h"

namespace bot::test {

using namespace game::test;

// A kind that keeps the command texts and reports its objects get.
class EventLog : public RecorderKind {
public:
  int32_t handleEvent(GameTypeInstance* instance, const res::ResRef* sender, uint32_t kind,
                      intptr_t argument) override {
    // For both kinds the argument is a C string, which must not be null; it is copied, so the log
    // outlives the sender's buffer.
    if (kind == 0x10 || kind == 1024)
      texts.push_back({instance->object.target(), kind, reinterpret_cast<const char*>(argument)});
    return RecorderKind::handleEvent(instance, sender, kind, argument);
  }
  // Kind 24 names the driver set in `owners`, kind 2 the position in `positions`, as a car does.
  uint32_t getInfo(GameTypeInstance* instance, int32_t kind, void* out) override {
    // An object without an entry here falls through to the driver lookup and then to the
    // RecorderKind answer.
    if (const auto at = positions.find(instance->object.target()); kind == 2 && at != positions.end()) {
      if (out) *static_cast<Vec3*>(out) = at->second;
      return 1;
    }
    const auto owner = owners.find(instance->object.target());
    if (kind != 24 || owner == owners.end()) return RecorderKind::getInfo(instance, kind, out);
    res::ResourceNode* driver = owner->second.target();
    if (out) static_cast<res::ResRef*>(out)->setNode(driver);
    // A driver that has gone gives 0 and an emptied handle; with a null out only the id is
    // returned.
    return driver ? driver->id() : 0;
  }
  // Handles, as a car holds its driver: they empty when the driver goes.
  std::map<const res::ResourceNode*, res::ResRef> owners;
  // Kind 2 answers these positions.
  std::map<const res::ResourceNode*, Vec3> positions;
  // The texts sent to one node, in the order they arrived; by default its commands (16).
  std::vector<std::string> to(const res::ResourceNode* node, uint32_t kind = 0x10) const {
    std::vector<std::string> out;
    for (const auto& t : texts)
      if (t.target == node && t.kind == kind) out.push_back(t.text);
    return out;
  }
  struct Text {
    const res::ResourceNode* target;
    uint32_t kind;
    std::string text;
  };
  std::vector<Text> texts;
};

// Text instances as plain nodes, with their last text.
class TextLog final : public TextRenderHost {
public:
  explicit TextLog(GameObjects& objects) : objects_(objects) {}
  res::ResourceNode* createText(const res::ResRef& parent, uint32_t, const Vec3&, const res::ResRef&, uint32_t,
                                int32_t, float) override {
    ++made;
    return objects_.addNode(res::INSTANCE_RENDER, res::RIF_INSTANCE, parent.target());
  }
  // Keeps only the newest text of a node, while `made` counts the nodes created.
  void setText(res::ResourceNode* node, const char* utf8) override { texts[node] = utf8; }
  int made = 0;
  std::map<const res::ResourceNode*, std::string> texts;

private:
  GameObjects& objects_;
};

class BotTest : public GameTest {
protected:
  // TextLog only stores the reference here, so passing the half-built fixture does no harm.
  BotTest() : texts_(*this) {}
  void SetUp() override {
    GameTest::SetUp();
    // The physics world and the text host are in place before the bot is created.
    PhysicsWorld::Init();
    TextRenderHost::install(&texts_);
    botType_ = addType(CreateBotType("", nullptr));
    objectType_ = addType(objects_ = new EventLog);
    carType_ = addType(cars_ = new EventLog);
    // Makes the cars answer as vehicles, set before a test hands one to the bot.
    cars_->infoAnswer = kCategoryVehicle;
    node_ = addObject(botType_);
    bot_ = instanceOf<Bot>(node_);
  }
  void TearDown() override {
    // Pending deletions run first, while the text host and the physics world still exist; then the
    // set-up is undone in reverse.
    GameWorld::instance().flushDeletions();
    TextRenderHost::install(nullptr);
    PhysicsWorld::Shutdown();
    GameTest::TearDown();
  }
  GameType& kind() { return *botType_->part().gameType; }
  void command(const std::string& text) {
    // Event 16 carries the text as its argument, valid for the length of the call.
    kind().handleEvent(bot_, nullptr, 0x10, reinterpret_cast<intptr_t>(text.c_str()));
  }
  // Ids are written as signed numbers: 0x80000001 becomes -2147483647. A null node gives 0.
  static std::string dec(const res::ResourceNode* node) { return std::to_string(node ? int32_t(node->id()) : 0); }
  GameInstanceNode* car() { return addObject(carType_); }
  GameInstanceNode* object() { return addObject(objectType_); }
  // A car under the bot's control, and a listener of the bot's reports.
  GameInstanceNode* drivenCar() {
    GameInstanceNode* c = car();
    command("control " + dec(c));
    return c;
  }
  GameInstanceNode* reportListener() {
    GameInstanceNode* listener = object();
    res::ResRef l, b;
    l.setNode(listener);
    b.setNode(node_);
    // Reports of kind 1024 from the bot go to the listener, whose EventLog keeps them; read them
    // with to(listener, 1024).
    GameRef::addNotification(l, b, 1024, 0, nullptr, nullptr);
    return listener;
  }
  std::vector<res::ResourceNode*> controlled() const {
    std::vector<res::ResourceNode*> out;
    // One entry per controlled car, null where the car has gone.
    for (int i = 0; i < bot_->controlledCount; ++i) out.push_back(bot_->controlled[i].target());
    return out;
  }

  TextLog texts_;
  GameTypeNode* botType_ = nullptr;
  GameTypeNode* objectType_ = nullptr;
  GameTypeNode* carType_ = nullptr;
  EventLog* objects_ = nullptr;
  EventLog* cars_ = nullptr;
  GameInstanceNode* node_ = nullptr;
  Bot* bot_ = nullptr;
};

}  // namespace bot::test
