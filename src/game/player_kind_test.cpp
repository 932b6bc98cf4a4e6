/*
 * Tests the player kind by calling its entry points directly and comparing three things: the
 * command texts that reach recording objects, the answers to info requests, and the debugging
 * lines made through installed hosts. Player sets up one local player, PlayerNet adds a running
 * network session around it, and RemotePlayer starts a world with scripts from a pack it writes
 * first. Objects are named in commands by node id, so expected texts are built from ids at run
 * time. The hosts, session, frame statistics and frame counter outlive a single test, so whatever
 * is set there is put back.
 */
#include "game/player_kind.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "game/debug_statistics.h"
#include "game/game_ref.h"
#include "game/game_test_fixture.h"
#include "game/kind_table.h"
#include "game/render_text.h"
#include "net/net_game.h"
#include "net/net_node.h"
#include "physics/physics_world.h"
#include "platform/format.h"
#include "script/accessors.h"
#include "script/natives/config.h"
#include "tools/rpk/game_data.h"

namespace game::test {
namespace {

using crvn::test::MessageCapture;

// A kind that keeps the command texts its objects get.
class CommandLog : public RecorderKind {
public:
  // For event 0x10 the argument is a pointer to the command text. It is copied into a string here,
  // because callers such as the fixture's command() pass text that lives only for the call. The
  // base kind still handles the event and supplies the answer.
  int32_t handleEvent(GameTypeInstance* instance, const res::ResRef* sender, uint32_t kind,
                      intptr_t argument) override {
    if (kind == 0x10) commands.push_back({instance->object.target(), reinterpret_cast<const char*>(argument)});
    return RecorderKind::handleEvent(instance, sender, kind, argument);
  }
  // Filters by node address and keeps arrival order, so a test can compare the whole sequence one
  // object received without seeing commands sent to its siblings.
  std::vector<std::string> to(const res::ResourceNode* node) const {
    std::vector<std::string> out;
    for (const auto& [target, text] : commands)
      if (target == node) out.push_back(text);
    return out;
  }
  std::vector<std::pair<const res::ResourceNode*, std::string>> commands;
};

// Text instances as plain nodes under their parent, with their last text.
class PlayerTextLog final : public TextRenderHost {
public:
  explicit PlayerTextLog(GameObjects& objects) : objects_(objects) {}
  // The new node becomes a child of the given parent, which lets a test check that a line hangs
  // under the osd target. Nothing but this call adds to made, so its size counts creations: an
  // unchanged size after a second animate means the old lines were reused.
  res::ResourceNode* createText(const res::ResRef& parent, uint32_t, const Vec3& position, const res::ResRef& font,
                                uint32_t, int32_t, float size) override {
    res::ResourceNode* node = objects_.addNode(res::INSTANCE_RENDER, res::RIF_INSTANCE, parent.target());
    made.push_back({node, position, size, font.target()});
    return node;
  }
  // A later text replaces the earlier one. An entry stays after its line is destroyed, so reading
  // must start from the player's current line handle, as lineText does.
  void setText(res::ResourceNode* node, const char* utf8) override { texts[node] = utf8; }

  struct Made {
    res::ResourceNode* node;
    Vec3 position;
    float size;
    res::ResourceNode* font;
  };
  std::vector<Made> made;
  std::map<const res::ResourceNode*, std::string> texts;

private:
  GameObjects& objects_;
};

// Every figure its own number, so that a page shows which it took.
class FixedStatistics final : public DebugStatistics {
public:
  PhysicsTiming physicsTiming() override { return {{1, 2, 3, 4, 5, 6, 7, 8}, 9}; }
  Counters<2> textures() override { return {11, 12}; }
  Counters<2> textureTargets() override { return {13, 14}; }
  Counters<3> vertexBuffers() override { return {15, 16, 17}; }
  Counters<5> resources() override { return {21, 22, 23, 24, 25}; }
  int32_t instantLoads() override { return 26; }
  // Reading empties the counters: the caller gets 41, 42, 43 once and the member is zero
  // afterwards, which is how a test sees that a page really took them.
  Counters<3> takeBotCounters() override {
    Counters<3> taken = bots;
    bots = {};
    return taken;
  }
  Counters<6> memory() override { return {31, 32, 33, 34, 35, 36}; }
  // Clears the ten counts but leaves passes alone. Passes have their own reset below, so a test
  // can tell the two resets apart.
  CollisionCounts takeCollisionCounts() override {
    CollisionCounts taken = collisions;
    collisions.counts = {};
    return taken;
  }
  void clearCollisionPasses() override { collisions.passes = 0; }

  Counters<3> bots{41, 42, 43};
  // Two passes with counts that are twice 1 to 10, so page 21 must print 1 to 10, the counts per
  // pass. Printing the raw sums would show 2 to 20 instead.
  CollisionCounts collisions{2, {2, 4, 6, 8, 10, 12, 14, 16, 18, 20}};
};

// One local player with recording kinds for plain objects and cars. The text host and the
// statistics are members whose addresses are installed globally, so they must be uninstalled
// before the fixture is destroyed.
class Player : public GameTest {
protected:
  Player() : texts_(*this) {}
  void SetUp() override {
    GameTest::SetUp();
    PhysicsWorld::Init();
    TextRenderHost::install(&texts_);
    DebugStatistics::install(&statistics_);
    playerType_ = addType(CreatePlayerType("", nullptr));
    objectType_ = addType(objects_ = new CommandLog);
    carType_ = addType(cars_ = new CommandLog);
    // Cars answer info requests with 5, the category that makes a controlled object current. Plain
    // objects keep the recorder's default answer, and that difference alone separates the two
    // kinds here.
    cars_->infoAnswer = 5;
    node_ = addObject(playerType_);
    p_ = instanceOf<PlayerInstance>(node_);
  }
  void TearDown() override {
    // Pending deletions run while the text host, the statistics and the physics world are still in
    // place, since objects being deleted may still reach them.
    GameWorld::instance().flushDeletions();
    TextRenderHost::install(nullptr);
    DebugStatistics::install(nullptr);
    PhysicsWorld::Shutdown();
    GameTest::TearDown();
  }
  GameType& kind() { return *playerType_->part().gameType; }
  // Calls the kind directly with no sender. The pointer is valid only until the call returns, so a
  // test may pass a temporary string.
  void command(const std::string& text) {
    kind().handleEvent(p_, nullptr, 0x10, reinterpret_cast<intptr_t>(text.c_str()));
  }
  // Gives the form the player uses in several of its outgoing commands, with 0x0 for no node. A
  // 32-bit id needs at most 2 + 8 characters and the ending zero, 11 of the 16 bytes.
  static std::string hex(const res::ResourceNode* node) {
    char text[16];
    RLFormat(text, "0x%x", node ? node->id() : 0);
    return text;
  }
  // The id goes through int32_t, so one with its top bit set is written as a negative number. The
  // player's commands take ids in this form as well as in hex.
  static std::string dec(const res::ResourceNode* node) { return std::to_string(node ? int32_t(node->id()) : 0); }
  GameInstanceNode* car() { return addObject(carType_); }
  GameInstanceNode* object() { return addObject(objectType_); }
  std::vector<res::ResourceNode*> controlled() const {
    std::vector<res::ResourceNode*> out;
    for (int i = 0; i < p_->controlledCount; ++i) out.push_back(p_->controlled[i].target());
    return out;
  }
  // Goes from the slot's current handle to the recorded text. An empty slot, or a line that never
  // got a text, gives the empty string.
  std::string lineText(int line) const {
    auto found = texts_.texts.find(p_->osdLines[line].target());
    return found == texts_.texts.end() ? "" : found->second;
  }

  PlayerTextLog texts_;
  FixedStatistics statistics_;
  GameTypeNode* playerType_ = nullptr;
  GameTypeNode* objectType_ = nullptr;
  GameTypeNode* carType_ = nullptr;
  CommandLog* objects_ = nullptr;
  CommandLog* cars_ = nullptr;
  GameInstanceNode* node_ = nullptr;
  PlayerInstance* p_ = nullptr;
};

TEST_F(Player, RowSixOfTheKindsTableAndCreation) {
  EXPECT_EQ(kindTable[6].factory, &CreatePlayerType);
  auto& type = static_cast<player&>(kind());
  EXPECT_EQ(type.loadCount, 1) << "the first instance loads the type";
  res::ResourceNode* home = object();
  // The creation text holds the start value, the home object's id and the player number. Here 7
  // and 3 come back as startValue and number, and the number also forms the name Player3.
  const std::string text = "7 " + dec(home) + " 3";
  res::ResRef handle;
  handle.setNode(node_);
  // Calling createInstance directly makes a second instance that is not stored in the node. It
  // leaves loadCount at 1, and the test has to destroy it itself through destroyInstance.
  auto* made = static_cast<PlayerInstance*>(type.createInstance(handle, text.c_str()));
  EXPECT_EQ(made->startValue, 7);
  EXPECT_EQ(made->home.target(), home);
  EXPECT_EQ(made->number, 3);
  EXPECT_STREQ(made->name, "Player3");
  EXPECT_EQ(made->instanceFlags, PlayerInstance::kCreated);
  EXPECT_EQ(made->damageMultiplier, 1.0f);
  EXPECT_EQ(made->display, (std::array<uint8_t, 4>{}));
  EXPECT_TRUE(node_->flags() & res::RIF_NOCOLLISION);
  EXPECT_EQ(type.loadCount, 1);
  EXPECT_EQ(type.destroyInstance(made, 1), 1);
  type.unloadType();
  EXPECT_EQ(type.loadCount, 0);
  for (int32_t list : {8, 28}) EXPECT_EQ(kind().getInfo(p_, list, nullptr), 1u) << list;
  EXPECT_EQ(kind().getInfo(p_, 9, nullptr), 0u);
}

TEST_F(Player, TheOptionsOfTheConfiguration) {
  writeFile("t/Options.java",
            "package t;\n"
            "public class Options {\n"
            "  public static int player_display = 0x06000001;\n"
            "  public static float player_damage_multiplier = 2.5f;\n"
            "  public static float player_change_distance = 30.0f;\n"
            "  public static float player_change_velocity = 4.0f;\n"
            "}\n");
  startMachine();
  rpk::PackWriter writer;
  // Both ids exist in the pack, so the last check of this test proves that the text type is node
  // 35 and not its neighbour 34.
  for (uint32_t id : {34u, 35u}) {
    rpk::Node font;
    font.id = id;
    font.type = res::RESTYPE_RENDER_OBJECT;
    writer.addNode(font);
  }
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(writer.build(bytes, nullptr));
  ASSERT_EQ(RLSaveFile("frontend.rpk", bytes.data(), int(bytes.size())), int(bytes.size()));
  // The options are read while an instance is being created. The fixture's own player was made
  // before this bind, so a new one is needed, and the binding is removed as soon as it exists.
  Config::bind(vm->findClass("t.Options"));
  PlayerInstance* made = instanceOf<PlayerInstance>(addObject(playerType_));
  Config::bind(nullptr);
  EXPECT_EQ(made->display, (std::array<uint8_t, 4>{1, 0, 0, 6}));
  EXPECT_EQ(made->damageMultiplier, 2.5f);
  EXPECT_EQ(made->changeDistance, 30.0f);
  EXPECT_EQ(made->changeVelocity, 4.0f);
  ASSERT_TRUE(made->textType);
  EXPECT_EQ(made->textType.target()->id(), engine.findByName("frontend.rpk", 35));
}

TEST_F(Player, ControllableActivatesACarThatBecomesCurrent) {
  GameInstanceNode* camera = object();
  command("camera " + dec(camera));
  GameInstanceNode* a = object();
  GameInstanceNode* c = car();
  command("controllable " + dec(a));
  command("controllable " + hex(c));
  const std::string self = hex(node_);
  // A newly controlled car gets two commands in this order: activate with the player and its
  // camera, then corpse with both corpse handles, which are still empty and so written as 0x0.
  EXPECT_EQ(cars_->to(c), (std::vector<std::string>{"activate " + self + " " + hex(camera), "corpse " + self + " 0x0 0x0"}));
  EXPECT_EQ(controlled(), (std::vector<res::ResourceNode*>{a, c}));
  EXPECT_EQ(p_->current, 1) << "a car (category 5) becomes current";
  EXPECT_EQ(p_->noCamera, 0);
  command("controllable " + dec(c));
  EXPECT_EQ(cars_->to(c).size(), 2u) << "an object under control is not activated again";
  // Adding by control an object that is already listed must not make a second entry, so the count
  // stays at 2.
  command("control " + dec(c));
  EXPECT_EQ(p_->controlledCount, 2);

  GameInstanceNode* corpse = object();
  command("renderinstance " + dec(corpse) + " 0");
  EXPECT_EQ(cars_->to(c).back(), "corpse " + self + " " + hex(corpse) + " 0x0") << "the current car activated again";
  command("leave " + dec(c));
  EXPECT_EQ(cars_->to(c).back(), "deactivate " + self);
  EXPECT_EQ(controlled(), (std::vector<res::ResourceNode*>{a}));
  // The upper case word is accepted as the team command, and info 21 then answers the new number.
  command("TEAM 4");
  EXPECT_EQ(kind().getInfo(p_, 21, nullptr), 4u);
}

TEST_F(Player, LostMovesTheLastEntryIntoTheFreedPlace) {
  GameInstanceNode* a = object();
  GameInstanceNode* b = car();
  GameInstanceNode* c = object();
  GameInstanceNode* d = object();
  for (GameInstanceNode* n : {a, b, c, d}) command("control " + dec(n));
  ASSERT_EQ(p_->current, 1);
  // Entries added by control set noCamera to 1, while the controllable commands of the previous
  // test left it at 0.
  EXPECT_EQ(p_->noCamera, 1);
  command("lost " + dec(b));
  // Removal does not keep the order: b leaves index 1 and the last entry d takes its place, so a,
  // b, c, d becomes a, d, c. Code that holds an index into the list must expect this.
  EXPECT_EQ(controlled(), (std::vector<res::ResourceNode*>{a, d, c}));
  EXPECT_EQ(p_->current, 0) << "the current entry went";
  // Index 2 is c, the last entry. Losing a at index 0 moves c there, and current has to follow it
  // from 2 to 0, or it would point past the two entries left.
  p_->current = 2;
  command("lost " + dec(a));
  EXPECT_EQ(controlled(), (std::vector<res::ResourceNode*>{c, d}));
  EXPECT_EQ(p_->current, 0) << "the moved last entry stays current";
  command("lost 12345");
  EXPECT_EQ(p_->controlledCount, 2);
}

TEST_F(Player, AnEighteenthControlIsIgnoredWithAWarning) {
  std::vector<GameInstanceNode*> nodes;
  for (int i = 0; i < PlayerInstance::kMaxControlled; ++i) command("control " + dec(nodes.emplace_back(object())));
  // The capture starts after the list has been filled with 17 objects, so the one message counted
  // below belongs to the extra object.
  MessageCapture capture;
  GameInstanceNode* extra = object();
  command("control " + dec(extra));
  EXPECT_EQ(p_->controlledCount, PlayerInstance::kMaxControlled);
  EXPECT_EQ(capture.messages.size(), 1u);
  EXPECT_EQ(controlled().back(), nodes.back());
}

TEST_F(Player, ANewCameraAndANewOsdTarget) {
  GameInstanceNode* c = car();
  command("control " + dec(c));
  GameInstanceNode* camera = object();
  command("camera " + dec(camera));
  // A camera change reaches both sides: the new camera is told which player controls it, and the
  // current object is told the camera and the player. These ids are decimal, whereas the osd
  // command further down writes hex.
  EXPECT_EQ(objects_->to(camera), std::vector<std::string>{"control " + dec(node_)});
  EXPECT_EQ(cars_->to(c), std::vector<std::string>{"camera " + dec(camera) + " " + dec(node_)});
  command("camera " + dec(camera));
  EXPECT_EQ(cars_->to(c).size(), 1u) << "the same camera again changes nothing";

  GameInstanceNode* screen = object();
  command("osd " + dec(screen));
  // Page 1 on slot 0 gives the player one live line, so that the change of osd target below has
  // something to destroy.
  p_->display = {1, 0, 0, 0};
  kind().animate(p_, 0.02f);
  res::ResourceNode* line = p_->osdLines[0].target();
  ASSERT_NE(line, nullptr);
  GameInstanceNode* other = object();
  command("osd " + dec(other));
  EXPECT_EQ(cars_->to(c).back(), "osd " + hex(other) + " " + hex(node_));
  EXPECT_FALSE(p_->osdLines[0]);
  EXPECT_TRUE(line->flags() & res::RIF_INVISIBLE) << "the line was destroyed";
  res::ResRef bound;
  EXPECT_EQ(kind().getInfo(p_, kInfoOsdTarget, &bound), other->id());
  EXPECT_EQ(bound.target(), other);
}

TEST_F(Player, TheListBecomingEmptyTurnsTheCameraToTheLastPosition) {
  GameInstanceNode* camera = object();
  GameInstanceNode* gone = object();
  command("camera " + dec(camera));
  command("control " + dec(gone));
  p_->lastPos = {1, 2, 3};
  // This pass runs with the object still alive and must keep it listed. Only the pass after its
  // destruction drops the dead entry, and that change from one entry to none is what sends the
  // camera commands.
  kind().control(p_, 0.02f);
  EXPECT_EQ(p_->controlledCount, 1);
  destroyObject(gone);
  kind().control(p_, 0.02f);
  EXPECT_EQ(p_->controlledCount, 0);
  EXPECT_EQ(objects_->to(camera),
            (std::vector<std::string>{"control " + dec(node_),
                                      "look 0x0 1.0,2.0,3.0 0.0,-0.3,-1.0 -1.0",
                                      "move 0x0 1.0,2.0,3.0 15.0", "circle 1.0"}));
  kind().control(p_, 0.02f);
  EXPECT_EQ(objects_->to(camera).size(), 4u) << "only when the list has just become empty";
}

TEST_F(Player, CameraCommandsInTheirOrder) {
  GameInstanceNode* camera = object();
  GameInstanceNode* target = object();
  res::ResRef cam, tgt, none;
  cam.setNode(camera);
  tgt.setNode(target);
  const Vec3 at{1, 0, 0}, direction{0, 0, 1};
  GameRef::sendCameraCommands(cam, tgt, &at, &at, 2, &direction, 0.5f, 3);
  const std::string id = hex(target);
  // Both commands start with the target id and a position. The look distance 3 ends the first, the
  // move distance 2 and the optional direction end the second, and the zoom comes last.
  EXPECT_EQ(objects_->to(camera),
            (std::vector<std::string>{"look " + id + " 1.0,0.0,0.0 0.0,-0.3,-1.0 3.0",
                                      "move " + id + " 1.0,0.0,0.0 2.0 0.0,0.0,1.0", "zoom 0.5"}));
  // Null positions leave out look and move, and a zoom of 0 leaves out the third command. The next
  // call has valid values but no camera to send them to.
  GameRef::sendCameraCommands(cam, tgt, nullptr, nullptr, 0, nullptr, 0, 0);
  GameRef::sendCameraCommands(none, tgt, &at, &at, 2, nullptr, 1, 3);
  EXPECT_EQ(objects_->to(camera).size(), 3u) << "a zoom of 0 and an empty camera send nothing";
}

TEST_F(Player, TheFrameRateAndTimeLinesAtTheirHeights) {
  GameInstanceNode* screen = object();
  command("osd " + dec(screen));
  p_->display = {1, 0, 0, 6};
  // The statistics belong to the world singleton, so they are cleared before the first check and
  // again at the end.
  GameWorld::instance().stats() = FrameStats{};
  kind().animate(p_, 0.02f);
  ASSERT_EQ(texts_.made.size(), 2u);
  // The height follows the slot, not the number of lines shown: slot 0 sits at -0.9 and slot 3 at
  // -0.6, a step of 0.1 per slot. Slots 1 and 2 have page 0 and make no line.
  EXPECT_EQ(texts_.made[0].position.y, -0.9f);
  EXPECT_EQ(texts_.made[1].position.y, -0.6f);
  EXPECT_EQ(texts_.made[0].size, 1.25f);
  EXPECT_EQ(texts_.made[0].node->parent(), screen);
  EXPECT_EQ(lineText(0), "0.0(0.0) FPS min: 0.0(0.0)") << "frame times of 0 in the first frames";
  EXPECT_EQ(lineText(3), "time 0.000");
  EXPECT_FALSE(p_->osdLines[1]);
  FrameStats& stats = GameWorld::instance().stats();
  stats.frameTime = 0.02f;
  stats.avgFrameTime = 0.04f;
  stats.frames.max = 0.1f;
  stats.renders.max = 0.5f;
  kind().animate(p_, 0.02f);
  // Rates are one over the times: 1/0.02 is 50 and 1/0.04 is 25. The minimum rates come from the
  // longest times, so 1/0.1 gives 10 and 1/0.5 gives 2.
  EXPECT_EQ(lineText(0), "50.0(25.0) FPS min: 10.0(2.0)");
  EXPECT_EQ(texts_.made.size(), 2u) << "the lines are kept";
  GameWorld::instance().stats() = FrameStats{};
}

TEST_F(Player, EachPageShowsItsFigures) {
  GameInstanceNode* screen = object();
  GameInstanceNode* c = car();
  command("osd " + dec(screen));
  command("control " + dec(c));
  p_->controller.setAxisValue(1, 0.5f);
  p_->controller.setAxisValue(28, -1);
  p_->controller.setAxisValue(7, 0.25f);
  // Page 24 prints this value as 3, not 13. The counter is global, so the test sets it back to 0
  // at its end.
  FrameCounter = 13;
  const struct {
    uint8_t page;
    const char* text;
  } pages[] = {
      {2, "pos 0.00 0.00 0.00"},
      {3, "0 km/h 0 mph 0.0 m/s"},
      {4, " 0.50 -1.00 0.00 0.25"},
      {5, "Phys.   1.0 (  2.0 : (  3.0   4.0)   5.0   6.0   7.0)   8.00 9"},
      {6, "time 0.000"},
      {7, "tex 11, 12"},
      {8, "ttex 13, 14"},
      {9, "VB 15, 16, 17"},
      {12, "Res: 21,22  Gi:23 Ri:24 Pi:25  "},
      {14, "InstantLoad: 26"},
      {16, "BOT: 41, 42, 43"},
      {18, "Lists: 0, 0, 0, 0, 0, 0"},
      {20, "Mem: 31K/32K, 33/34, 35K, 36"},
      {21, "Coll. = 1 2,3 4,5,6 7,8 9,10"},
      {23, "time: 0.0200 0.0200"},
      {24, "frame: 3"},
      {32, "Render 0, 0, 0, 0, 0"},
  };
  for (const auto& page : pages) {
    // Set again for every page, because each animate clears the passes and page 21 needs them to
    // turn its sums into counts per pass.
    statistics_.collisions.passes = 2;
    p_->display = {page.page, 0, 0, 0};
    kind().animate(p_, 0.02f);
    EXPECT_EQ(lineText(0), page.text) << int(page.page);
  }
  EXPECT_EQ(statistics_.bots, (DebugStatistics::Counters<3>{})) << "the bot counters were reset";
  EXPECT_EQ(statistics_.collisions.counts, (DebugStatistics::Counters<10>{})) << "the collision counters were reset";
  EXPECT_EQ(statistics_.collisions.passes, 0) << "every animate pass ends the collision passes";
  p_->display = {23, 0, 0, 0};
  kind().animate(p_, 0.01f);
  // Page 23 prints the current step and then the one before it. The step is remembered whatever
  // page is shown, which is why the loop above already found 0.0200 in second place.
  EXPECT_EQ(lineText(0), "time: 0.0100 0.0200");

  for (uint8_t quiet : {0, 11, 13, 15, 17, 22}) {
    // Page 24 first writes a known text into slot 0. The quiet page then takes over that slot, and
    // finding the same text afterwards shows that it neither rewrote nor removed the line.
    p_->display = {24, quiet, 0, 0};
    kind().animate(p_, 0.02f);
    p_->display = {quiet, 0, 0, 0};
    kind().animate(p_, 0.02f);
    EXPECT_EQ(lineText(0), "frame: 3") << "page " << int(quiet) << " prints nothing and keeps the line";
  }
  res::ResourceNode* line = p_->osdLines[0].target();
  p_->display = {99, 0, 0, 0};
  kind().animate(p_, 0.02f);
  EXPECT_FALSE(p_->osdLines[0]) << "an unknown page destroys its line";
  EXPECT_TRUE(line->flags() & res::RIF_INVISIBLE);
  FrameCounter = 0;
}

TEST_F(Player, WithoutAnOsdTargetTheLinesGo) {
  GameInstanceNode* screen = object();
  command("osd " + dec(screen));
  p_->display = {6, 6, 6, 6};
  kind().animate(p_, 0.02f);
  EXPECT_EQ(texts_.made.size(), 4u);
  // Destroying the target empties the player's handle to it. The next animate must then release
  // the four lines, although their pages are still selected.
  destroyObject(screen);
  kind().animate(p_, 0.02f);
  for (const res::ResRef& line : p_->osdLines) EXPECT_FALSE(line);
}

TEST_F(Player, AxisInfoKinds) {
  p_->controller.setAxisValue(83, 0.5f);
  p_->controller.setAxisValue(0, -1.0f);
  const struct {
    int32_t axis;
    uint32_t answer;
  } values[] = {{83, 63u}, {0, uint32_t(-127)}, {84, 0u}, {-1, 0u}, {1000, 0u}};
  // The value is scaled by 127 and cut towards zero: 0.5 gives 63.5 and answers 63. A negative
  // result comes back in an unsigned answer, so -127 is compared after a cast.
  for (auto [axis, answer] : values) {
    int32_t argument = axis;
    EXPECT_EQ(kind().getInfo(p_, kInfoAxisValue, &argument), answer) << axis;
  }
  AxisValueAddress address{83, nullptr};
  EXPECT_EQ(kind().getInfo(p_, kInfoAxisAddress, &address), 1u);
  ASSERT_NE(address.value, nullptr);
  p_->controller.setAxisValue(83, 0.75f);
  EXPECT_EQ(*address.value, 0.75f) << "the address follows the axis";
  for (int32_t bad : {84, -1}) {
    AxisValueAddress none{bad, nullptr};
    EXPECT_EQ(kind().getInfo(p_, kInfoAxisAddress, &none), 0u) << bad;
    EXPECT_EQ(none.value, nullptr);
  }
  AxisForceRequest force{7, 0.25f, 0.5f, 3.0f};
  EXPECT_EQ(kind().getInfo(p_, kInfoAxisForce, &force), 1u);
  EXPECT_EQ(p_->controller.axisForce(7).target, 0.25f);
  EXPECT_EQ(p_->controller.axisForce(7).strength, 0.5f);
  EXPECT_EQ(p_->controller.axisForce(7).damping, 0) << "-1 keeps the stored damping";
  EXPECT_EQ(p_->controller.axisSpeed(7), 3.0f);
  AxisForceRequest outside{-1, 1, 1, 1};
  EXPECT_EQ(kind().getInfo(p_, kInfoAxisForce, &outside), 0u);
  Controller* controller = nullptr;
  EXPECT_EQ(kind().getInfo(p_, kInfoController, &controller), 1u);
  EXPECT_EQ(controller, &p_->controller);

  // From here on the same requests must read the received axes instead of the controller's: -0.5
  // gives -63.5, cut to -63.
  p_->instanceFlags |= GameTypeInstance::kRemote;
  p_->remoteAxes[83] = -0.5f;
  int32_t axis = 83;
  EXPECT_EQ(kind().getInfo(p_, kInfoAxisValue, &axis), uint32_t(-63));
  // Received values can be anything, so they must be limited before the conversion to an integer,
  // which is undefined in C++ for numbers that do not fit and for NaN.
  p_->remoteAxes[83] = 5e9f;
  EXPECT_EQ(kind().getInfo(p_, kInfoAxisValue, &axis), 127u) << "clamped to the byte";
  p_->remoteAxes[83] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(kind().getInfo(p_, kInfoAxisValue, &axis), 0u);
  p_->remoteAxes[83] = -0.5f;
  EXPECT_EQ(kind().getInfo(p_, kInfoAxisAddress, &address), 1u);
  EXPECT_EQ(address.value, &p_->remoteAxes[83]);
  controller = nullptr;
  EXPECT_EQ(kind().getInfo(p_, kInfoController, &controller), 0u) << "a remote player's controller";
  EXPECT_EQ(controller, nullptr);
  // The request still answers 1, because the axis is in range, but the speed stays 0.
  AxisForceRequest remote{8, 1, 1, 1};
  EXPECT_EQ(kind().getInfo(p_, kInfoAxisForce, &remote), 1u);
  EXPECT_EQ(p_->controller.axisSpeed(8), 0.0f) << "a remote player's axes are not driven";
}

TEST_F(Player, EventsOtherThanCommandsAreConsumedAndTheNetworkEventGoesOn) {
  EXPECT_EQ(kind().handleEvent(p_, nullptr, 0x8000, 0), 0);
  EXPECT_EQ(kind().handleEvent(p_, nullptr, 0x4, 0), 1);
  // An unknown command word and a command without its argument are both answered with 1 and change
  // nothing, so bad text cannot pass on to another handler.
  EXPECT_EQ(kind().handleEvent(p_, nullptr, 0x10, reinterpret_cast<intptr_t>("nonsense 5")), 1);
  EXPECT_EQ(kind().handleEvent(p_, nullptr, 0x10, reinterpret_cast<intptr_t>("control")), 1);
  EXPECT_EQ(p_->controlledCount, 0);
}

// Adds a running session whose root node the fixture owns through the reference it got from new.
// The session lets go of the root before that reference is released, and the player is torn down
// last.
class PlayerNet : public Player {
protected:
  void SetUp() override {
    Player::SetUp();
    root_ = new Net_Node;
    NetGame::instance().setSession(root_, NetGame::kRunning);
    handle_.setNode(node_);
  }
  void TearDown() override {
    NetGame::instance().setSession(nullptr, NetGame::kIdle);
    root_->release();
    Player::TearDown();
  }
  GameObjectPart& part() { return node_->part(); }
  Net_Node* root_ = nullptr;
  res::ResRef handle_;
};

TEST_F(PlayerNet, AddNetMakesANodeOfEightFieldsAndDelNetUndoesIt) {
  part().eventMask = 0x10;
  GameRef::AddNet(handle_, nullptr);
  auto* made = dynamic_cast<Net_DynamicNode*>(part().netLink.node);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->nodeKind(), 51);
  EXPECT_EQ(made->fieldCount(), 8);
  EXPECT_EQ(made->object.target(), node_);
  EXPECT_EQ(made->references(), 2) << "the root's and the link's";
  // Binding adds the network event bit to the mask, 0x10 | 0x8000 = 0x8010, and DelNet must take
  // away just that bit.
  EXPECT_EQ(part().eventMask, 0x8010u);
  Net_Node other;
  char mismatch[64];
  RLFormat(mismatch, "player::AddNet mismatch in %08X", node_->id());
  // A second, different node for a player that is already bound is fatal, so a caller has to use
  // DelNet before binding anew.
  EXPECT_EQ(crvn::test::fatalText([&] { kind().AddNet(handle_, &part(), &other); }), mismatch);
  EXPECT_EQ(kind().destroyInstance(p_, 0), 0) << "bound during a network game";
  EXPECT_EQ(GameRef::DelNet(handle_), 0);
  EXPECT_EQ(part().netLink.node, nullptr);
  EXPECT_EQ(part().eventMask, 0x10u);

  // The test holds one reference from new and the link takes another. Destroying with argument 1
  // succeeds even while bound and drops the link's reference, which leaves the count at 1.
  auto* given = new Net_DynamicNode(51);
  GameRef::AddNet(handle_, given);
  EXPECT_EQ(given->fieldCount(), 2) << "a given node without fields gets two";
  EXPECT_EQ(kind().destroyInstance(p_, 1), 1);
  // The direct call freed the instance but not the node's pointer to it, so the pointer is cleared
  // by hand before teardown deletes the object.
  node_->part().instance = nullptr;
  EXPECT_EQ(given->references(), 1);
  given->release();
}

TEST_F(PlayerNet, NetPackBothWays) {
  auto* node = new Net_DynamicNode(51);
  GameRef::AddNet(handle_, node);
  // Fields are signed bytes, -127 to 127 for an axis from -1 to 1. Field 0 carries axis 7 and
  // field 1 carries axis 8.
  auto field = [&](int i) { return *static_cast<int8_t*>(node->fieldPtr(i)); };
  p_->controller.setAxisValue(7, 0.5f);
  p_->controller.setAxisValue(8, -1.0f);
  GameRef::netPack(handle_);
  EXPECT_EQ(field(0), 0) << "nothing without a controlled object";
  command("control " + dec(object()));
  const struct {
    float a, b;
    int8_t fieldA, fieldB;
  } cases[] = {{0.5f, -1.0f, 63, -127},
               {2.0f, -5.0f, 127, -127},
               {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0, 127}};
  for (const auto& c : cases) {
    p_->controller.setAxisValue(7, c.a);
    p_->controller.setAxisValue(8, c.b);
    GameRef::netPack(handle_);
    EXPECT_EQ(field(0), c.fieldA) << c.a;
    EXPECT_EQ(field(1), c.fieldB) << c.b;
  }
  // With another peer as owner, netPack works the other way: it turns the fields into the received
  // axes, -127 / 127 = -1 and 127 / 127 = 1, and leaves the controller out of it.
  node->owner = 3;
  *static_cast<int8_t*>(node->fieldPtr(0)) = -127;
  *static_cast<int8_t*>(node->fieldPtr(1)) = 127;
  GameRef::netPack(handle_);
  // What a peer sent is what the player's readers see.
  p_->instanceFlags |= GameTypeInstance::kRemote;
  int32_t axisA = 7, axisB = 8;
  EXPECT_EQ(kind().getInfo(p_, kInfoAxisValue, &axisA), uint32_t(-127));
  EXPECT_EQ(kind().getInfo(p_, kInfoAxisValue, &axisB), 127u);
  AxisValueAddress address{8, nullptr};
  ASSERT_EQ(kind().getInfo(p_, kInfoAxisAddress, &address), 1u);
  EXPECT_EQ(*address.value, 1.0f);
  p_->instanceFlags &= ~GameTypeInstance::kRemote;
  node->owner = 0;
  EXPECT_EQ(GameRef::DelNet(handle_), 0);
  node->release();
}

TEST_F(PlayerNet, CreateInfoWithoutAScriptObjectIsTheEmptyText) {
  GameRef::AddNet(handle_, nullptr);
  Net_Node* own = part().netLink.node;
  // The pending peers, 6 here, become the recipients of the record and are then cleared, so the
  // same peers are not sent it again.
  own->pending = 6;
  GameRef::netMakeCreateInfo(handle_);
  ASSERT_EQ(own->outgoing().size(), 1u);
  auto* sent = static_cast<Net_QEData*>(own->outgoing()[0].get());
  // Even an empty text is sent with its ending zero, one byte in all, because the receiving side
  // refuses a record without one.
  EXPECT_EQ(sent->length(), 1u);
  EXPECT_EQ(sent->data()[0], 0);
  EXPECT_EQ(sent->recipients()->peers, 6u);
  EXPECT_EQ(own->pending, 0u);
  EXPECT_EQ(GameRef::DelNet(handle_), 0);
}

// The record holds exactly the given bytes. No ending zero is added, so a test has to include it
// to make a well-formed text, or can leave it out on purpose.
std::unique_ptr<Net_QEData> record(const std::string& bytes) {
  auto entry = std::make_unique<Net_QEData>(uint32_t(bytes.size()), nullptr);
  entry->append(bytes.data(), uint32_t(bytes.size()));
  return entry;
}

TEST_F(PlayerNet, AReceivedTextThatDoesNotEndOrIsTooLongMakesNothing) {
  Net_Node peer;
  MessageCapture capture;
  EXPECT_EQ(kind().netUseCreateInfo(record("abc").get(), &peer), 0);
  EXPECT_EQ(kind().netUseCreateInfo(record("").get(), &peer), 0);
  // 4096 letters and the zero make 4097 bytes, one more than the limit. The text does end
  // properly, so its length alone gets it refused.
  EXPECT_EQ(kind().netUseCreateInfo(record(std::string(player::kMaxCreateInfoText, 'a') + '\0').get(), &peer), 0);
  EXPECT_EQ(capture.messages.size(), 3u);
  // The refusal must come before the node is touched, so neither an object nor a flag is left on
  // it.
  EXPECT_EQ(peer.object.target(), nullptr);
  EXPECT_EQ(peer.flags, 0u);
}

}  // namespace
}  // namespace game::test

namespace game::test {
namespace {

// The remote player's script: it keeps the text it was made with and answers its own.
const char* const kRemote =
    "package t;\n"
    "import java.util.resource.GameRef;\n"
    "public class Remote extends GameRef {\n"
    "  public static String received;\n"
    "  public static int made;\n"
    "  public Remote() { made = made + 1; }\n"
    "  public void netUseCreateInfo(String text) { received = text; }\n"
    "  public String netMakeCreateInfo() { return \"car 7\"; }\n"
    "}\n";

// A started world over a "system.rpk" whose node 50 is the remote player's type.
class RemotePlayer : public GameTest {
protected:
  void SetUp() override {
    GameTest::SetUp();
    writeFile("t/Remote.java", kRemote);
    rpk::PackWriter writer;
    rpk::Node types;
    types.id = 1;
    types.type = res::RESTYPE_GAME;
    writer.addNode(types);
    writer.addNode(gameObject(4, rpk::GameObjectData().bytes));
    rpk::Node remote;
    remote.id = 50;
    remote.type = res::RESTYPE_GAME;
    // The first line selects the native kind and the second the script class, so an instance of
    // this type has both a PlayerInstance and a t.Remote object.
    remote.data = rpk::GameTypeData().line("native player").line("script t.Remote").bytes;
    writer.addNode(remote);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(writer.build(bytes, &error)) << error;
    ASSERT_EQ(RLSaveFile("system.rpk", bytes.data(), int(bytes.size())), int(bytes.size()));
    PhysicsWorld::Init();
    // The pack and the script source have to be on disk before this, since the world loads them
    // when it starts.
    ASSERT_EQ(GameWorld::instance().init(), 1);
    root_ = new Net_Node;
    NetGame::instance().setSession(root_, NetGame::kRunning);
  }
  void TearDown() override {
    NetGame::instance().setSession(nullptr, NetGame::kIdle);
    // The scripts end before the world that runs them, and the physics world outlasts both.
    GameWorld::instance().shutdownScripts();
    GameWorld::instance().shutdown();
    root_->release();
    PhysicsWorld::Shutdown();
    GameTest::TearDown();
  }
  script::Class* remoteClass() { return GameWorld::instance().machine()->findClass("t.Remote"); }

  Net_Node* root_ = nullptr;
};

TEST_F(RemotePlayer, AReceivedCreateInfoMakesTheRemotePlayer) {
  auto* peer = new Net_Node;
  auto* type = static_cast<GameTypeNode*>(engine.findNode(engine.findByName("system.rpk", 50)));
  ASSERT_NE(type, nullptr);
  // The type must be loaded before its gameType is used, so the lock waits for loading to finish.
  ASSERT_EQ(type->lock(res::LOCK_DEFAULT, res::LOCK_WAIT), 0);
  GameType& kind = *type->part().gameType;
  // The length 6 counts the five characters and the ending zero, which the receiving side
  // requires. The record sent back further down is compared with these same six bytes.
  const std::string text("car 7", 6);
  auto entry = std::make_unique<Net_QEData>(uint32_t(text.size()), nullptr);
  entry->append(text.data(), uint32_t(text.size()));
  ASSERT_EQ(kind.netUseCreateInfo(entry.get(), peer), 1);

  auto* made = static_cast<GameInstanceNode*>(peer->object.target());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->parent(), GameWorld::instance().worldRoot().target());
  PlayerInstance* p = instanceOf<PlayerInstance>(made);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->remote());
  EXPECT_TRUE(peer->flags & 0x2);
  EXPECT_EQ(made->part().netLink.node, peer);
  EXPECT_EQ(made->part().eventMask & 0x8000u, 0x8000u);
  script::JavaMachine& machine = *GameWorld::instance().machine();
  const script::Ref own = made->part().scriptObject;
  ASSERT_NE(own, 0u);
  const auto roots = [&] { return std::count(machine.roots().begin(), machine.roots().end(), own); };
  // The root keeps the script object alive for the collector while the player exists. It has to be
  // entered exactly once, so that the single removal on destruction leaves none behind.
  EXPECT_EQ(roots(), 1);
  const script::Ref received = script::vm_get_static_instance_field(remoteClass(), "received");
  ASSERT_NE(received, 0u);
  EXPECT_EQ(machine.stringOf(received)->text, u"car 7");
  Controller* controller = nullptr;
  EXPECT_EQ(GameWorld::instance().getInfo(peer->object, kInfoController, &controller), 0u);

  res::ResRef handle;
  handle.setNode(made);
  peer->pending = 9;
  // The text comes from the script's own netMakeCreateInfo, which answers car 7, and goes out with
  // its ending zero to the pending peers.
  GameRef::netMakeCreateInfo(handle);
  ASSERT_EQ(peer->outgoing().size(), 1u);
  auto* sent = static_cast<Net_QEData*>(peer->outgoing()[0].get());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent->data()), sent->length()), text);
  EXPECT_EQ(sent->recipients()->peers, 9u);

  // Destroying the remote player removes the script root and releases its reference to the peer
  // node, leaving just the test's own. As above, the node's instance pointer is then cleared by
  // hand.
  ASSERT_EQ(kind.destroyInstance(p, 1), 1);
  made->part().instance = nullptr;
  EXPECT_EQ(roots(), 0) << "the root went with the remote player";
  EXPECT_EQ(peer->references(), 1);
  peer->release();
}

}  // namespace
}  // namespace game::test
