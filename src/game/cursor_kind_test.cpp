/*
 * Tests the cursor kind by driving it as the engine would, with command events and animate calls,
 * against fake hosts. The fake mouse supplies position and buttons, the fake scene decides what
 * lies under the cursor, and the text host records the help text. Game objects of a logging kind
 * write each mouse event into one shared log, so a test can check receivers, senders, contents and
 * order together. The usual course is to set the hosts, run a frame and compare the log or the
 * cursor's fields. The hosts, options and last pick are process-wide, so the fixture puts them
 * back after each test.
 */
#include "game/cursor_kind.h"

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "game/game_ref.h"
#include "game/game_test_fixture.h"
#include "game/game_world.h"
#include "game/kind_table.h"
#include "game/player_kind.h"
#include "game/render_text.h"
#include "game/object_creation.h"
#include "net/net_qe_data.h"
#include "physics/physics_world.h"
#include "resources/render_instance_node.h"
#include "script/natives/config.h"

namespace game::test {
namespace {

// Turns a vector into an array, which the test macros can compare and print.
std::array<float, 3> xyz(const Vec3& v) { return {v.x, v.y, v.z}; }

// Every mouse event as "receiver<sender text", in one log for all receivers.
class MouseLog : public RecorderKind {
public:
  // Log and names are kept by reference, so objects created later can still be named in the
  // fixture's map, and all receivers share one order of events.
  explicit MouseLog(std::vector<std::string>& log, std::map<res::ResourceId, std::string>& names)
      : log_(log), names_(names) {}
  int32_t handleEvent(GameTypeInstance* instance, const res::ResRef* sender, uint32_t kind,
                      intptr_t argument) override {
    if (kind == 0x10000) {
      const res::ResourceNode* from = sender ? sender->target() : nullptr;
      // An event without a sender, or whose sender is gone, is logged with "?". An object that was
      // never named appears with an empty name.
      log_.push_back(names_[instance->object.target()->id()] + "<" + (from ? names_[from->id()] : "?") + " " +
                     reinterpret_cast<const char*>(argument));
    }
    return 1;
  }
  uint32_t getInfo(GameTypeInstance* instance, int32_t kind, void* out) override {
    // Hands out the main body that the right-click test sets, then falls through, so the base kind
    // still decides the return value.
    if (kind == 1 && out) static_cast<res::ResRef*>(out)->setNode(mainBody);
    if (kind != kInfoAxisAddress) return RecorderKind::getInfo(instance, kind, out);
    auto* query = static_cast<AxisValueAddress*>(out);
    // The cursor gets the address of the entry, not a copy, so a test moves an axis by writing to
    // the array. The index is not checked: it must be 0 to 83.
    query->value = &axes[query->axis];
    return 1;
  }
  float axes[84] = {};
  res::ResourceNode* mainBody = nullptr;

private:
  std::vector<std::string>& log_;
  std::map<res::ResourceId, std::string>& names_;
};

// Hits what it is told, on a ray from (0, 0, 0) to (0, 0, 100).
class FakeScene final : public ScenePickHost {
public:
  // Each pick is recorded, hit or miss, so a test can also prove that no pick took place.
  int32_t pickScreenPoint(float x, float y, CursorPick& pick) override {
    picks.push_back({x, y});
    pick.origin = {0, 0, 0};
    pick.farEnd = {0, 0, 100};
    // The ray is 100 long on z, so the hit point's z is 100 times t: the default 0.25 gives 25.
    pick.t = t;
    pick.object.setNode(object);
    pick.part.setNode(part);
    pick.body.setNode(body);
    pick.material = 7;
    // Without an object the pick counts as a miss, though the record is filled in all the same.
    return object != nullptr;
  }
  void addDebugLine3D(const Vec3& from, const Vec3& to, uint32_t colour) override {
    lines.push_back({from, to, colour});
  }
  struct Line {
    Vec3 from, to;
    uint32_t colour;
  };
  res::ResourceNode* object = nullptr;
  res::ResourceNode* part = nullptr;
  res::ResourceNode* body = nullptr;
  float t = 0.25f;
  std::vector<std::pair<float, float>> picks;
  std::vector<Line> lines;
};

// Text instances as plain nodes under their parent, with their last text.
class TextLog final : public TextRenderHost {
public:
  explicit TextLog(GameObjects& objects) : objects_(objects) {}
  res::ResourceNode* createText(const res::ResRef& parent, uint32_t, const Vec3& position, const res::ResRef&,
                                uint32_t colour, int32_t, float) override {
    // The text becomes a real child node of its parent, so that handles to it resolve and a test
    // can check where it was put.
    made.push_back({objects_.addNode(res::INSTANCE_RENDER, res::RIF_INSTANCE, parent.target()), position, colour});
    return made.back().node;
  }
  void setText(res::ResourceNode* node, const char* utf8) override { texts[node] = utf8; }
  struct Made {
    res::ResourceNode* node;
    Vec3 position;
    uint32_t colour;
  };
  std::vector<Made> made;
  std::map<const res::ResourceNode*, std::string> texts;

private:
  GameObjects& objects_;
};

// One active cursor "C" with owner "O" and two objects "A" and "B" to point at. The system cursor
// is off by default, so a test that wants the mouse to move the cursor must turn it on first;
// otherwise the owner's axes do.
class Cursor : public GameTest {
protected:
  // The base class is complete by the time members are built, so the text host can take the
  // fixture as its node factory.
  Cursor() : texts_(*this) {}
  void SetUp() override {
    GameTest::SetUp();
    PhysicsWorld::Init();
    // The hosts go in before the cursor is made, because creating one may already write the system
    // cursor flag to the current mouse host.
    MouseHost::install(&mouse_);
    ScenePickHost::install(&scene_);
    TextRenderHost::install(&texts_);
    // The sensitivities are static, so values left by an earlier test would change how far an axis
    // moves the cursor.
    cursor::horizontalSensitivity = cursor::verticalSensitivity = 1.0f;
    type_ = addType(CreateCursorType("", nullptr));
    logType_ = addType(new MouseLog(log_, names_));
    node_ = addObject(type_);
    c_ = cursorInstance(node_);
    names_[node_->id()] = "C";
    owner_ = object("O");
    a_ = object("A");
    b_ = object("B");
    res::ResRef listener, cursorRef;
    listener.setNode(object("C"));
    cursorRef.setNode(node_);
    // The cursor's own kind logs nothing. This listener, also named "C", is notified of the mouse
    // events that reach the cursor, with their sender kept, and so produces the "C<C" and "C<A"
    // entries.
    GameRef::addNotification(listener, cursorRef, 0x10000, 0, nullptr, nullptr);
    // The second id is 0, so only the owner is bound. Without this command the cursor would ignore
    // the frames.
    command("activate %d 0", int(owner_->id()));
  }
  void TearDown() override {
    // The cursor goes while its hosts are still installed, and the flush carries out the deletion
    // before they are taken away.
    destroyObject(node_);
    GameWorld::instance().flushDeletions();
    engineOptions() = EngineOptions();
    MouseHost::install(nullptr);
    ScenePickHost::install(nullptr);
    TextRenderHost::install(nullptr);
    // The last pick is static and would carry references to this test's nodes past the end of the
    // fixture's engine.
    cursor::pick.object.release();
    cursor::pick.part.release();
    cursor::pick.body.release();
    PhysicsWorld::Shutdown();
    GameTest::TearDown();
  }
  GameInstanceNode* object(const std::string& name) {
    GameInstanceNode* node = addObject(logType_);
    names_[node->id()] = name;
    return node;
  }
  template <typename... Args>
  void command(const char* format, Args... args) {
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    // The event carries the address of a local buffer, which works because the command is carried
    // out before handleEvent returns.
    kind().handleEvent(c_, nullptr, 0x10, reinterpret_cast<intptr_t>(text));
  }
  // Calls animate alone, so one frame here is one update.
  void frame(float dt = 0.02f) { kind().animate(c_, dt); }
  // A mouse at (x, y) with the buttons, for one frame.
  void mouse(float x, float y, uint32_t buttons) {
    mouse_.x = x, mouse_.y = y, mouse_.buttons = buttons;
    frame();
  }
  std::vector<std::string> codes() const {
    std::vector<std::string> out;
    // Cuts each entry at its second space, leaving the two names and the event code: "A<C 1 5 7 0"
    // becomes "A<C 1".
    for (const std::string& entry : log_) out.push_back(entry.substr(0, entry.find(' ', entry.find(' ') + 1)));
    return out;
  }
  cursor& kind() { return static_cast<cursor&>(*type_->part().gameType); }
  // Ids are printed as signed numbers, the same form in which the tests pass them to commands.
  std::string id(res::ResourceNode* node) const { return std::to_string(int(node->id())); }

  MouseHost mouse_;
  FakeScene scene_;
  TextLog texts_;
  std::vector<std::string> log_;
  std::map<res::ResourceId, std::string> names_;
  GameTypeNode* type_ = nullptr;
  GameTypeNode* logType_ = nullptr;
  GameInstanceNode* node_ = nullptr;
  CursorInstance* c_ = nullptr;
  GameInstanceNode *owner_ = nullptr, *a_ = nullptr, *b_ = nullptr;
};

TEST_F(Cursor, RowSevenCreationAndInfo) {
  EXPECT_EQ(kindTable[7].factory, &CreateCursorType);
  EXPECT_EQ(kind().loadCount, 1);
  EXPECT_FLOAT_EQ(kind().dragDistance, 0.02f);
  EXPECT_EQ(c_->color, -1);
  // 3 is enabled and created together, the state a new cursor starts with.
  EXPECT_EQ(c_->state, 3);
  EXPECT_EQ(c_->instanceFlags, CursorInstance::kActive);
  EXPECT_EQ(c_->owner.target(), owner_);
  // With the system cursor off and the owner's axes at 0, the frame below leaves this position
  // alone.
  command("move 0.5,-0.25");
  scene_.object = a_;
  frame();
  Vec3 out{9, 9, 9};
  EXPECT_EQ(kind().getInfo(c_, 2, &out), 1u);
  // The third value is the ray parameter 0.25, while the world point queried below lies at z 25 on
  // the same ray.
  EXPECT_EQ(xyz(out), xyz({0.5f, -0.25f, 0.25f}));
  EXPECT_EQ(kind().getInfo(c_, 59, &out), a_->id());
  EXPECT_EQ(xyz(out), xyz({0, 0, 25}));
  res::ResRef hovered;
  EXPECT_EQ(kind().getInfo(c_, 44, &hovered), a_->id());
  EXPECT_EQ(hovered.target(), a_);
  EXPECT_EQ(kind().getInfo(c_, 28, nullptr), 1u);
  // Kinds the cursor does not know answer 0, and a null output pointer is accepted.
  for (int32_t other : {7, 8, 9, 67}) EXPECT_EQ(kind().getInfo(c_, other, nullptr), 0u) << other;
  Net_QEData message(8, nullptr);
  message.append("abcdefgh", 8);
  EXPECT_EQ(kind().handleEvent(c_, nullptr, 0x8000, reinterpret_cast<intptr_t>(&message)), 1);
  EXPECT_EQ(message.remaining(), 0u) << "the bytes are read and dropped";
}

TEST_F(Cursor, CommandsWithAndWithoutTheSystemCursor) {
  // Each row gives commands and the state they must leave. "move 0.5,0.25" and then "RELMOVE
  // 0.75,-2" reach 1.25 and -1.75, clamped to 1 and -1. The huge number overflows to infinity, so
  // it is refused like the NaN and the incomplete texts, and the position stays at 0.5, 0.25. In
  // the state column 3 is enabled, 2 disabled and 6 standby, each with the created bit.
  const struct {
    std::vector<const char*> commands;
    bool systemCursor;
    float x, y;
    int32_t shape, state;
    bool shown, locked;
  } cases[] = {
      {{"move 2.0,-3.0"}, false, 1, -1, 0, 3, true, false},
      {{"move 0.5,0.25", "RELMOVE 0.75,-2"}, false, 1, -1, 0, 3, true, false},
      {{"move 0.5,0.25", "move nan,0", "relmove 0,1000000000000000000000000000000000000000000000000", "move 1",
        "relmove"},
       false, 0.5f, 0.25f, 0, 3, true, false},
      {{"mode 7"}, false, 0, 0, 7, 3, true, false},
      {{"mode 7", "mode 12"}, false, 0, 0, 0, 3, true, false},
      {{"mode -1"}, false, 0, 0, 0, 3, true, false},
      {{"disable"}, true, 0, 0, 0, 2, false, false},
      {{"disable"}, false, 0, 0, 0, 2, true, false},
      {{"disable", "enable"}, true, 0, 0, 0, 3, true, false},
      {{"disable", "disable", "enable", "enable"}, true, 0, 0, 0, 3, true, false},
      {{"standby"}, true, 0, 0, 0, 6, false, false},
      {{"standby", "disable"}, true, 0, 0, 0, 2, false, false},
      {{"lock"}, true, 0, 0, 0, 3, true, true},
      {{"lock"}, false, 0, 0, 0, 3, true, false},
      {{"lock", "unlock"}, true, 0, 0, 0, 3, true, false},
  };
  for (const auto& k : cases) {
    // A new cursor for each row starts at 0, 0 with state 3, so no row depends on the one before.
    GameInstanceNode* node = addObject(type_);
    CursorInstance* c = cursorInstance(node);
    // A new host as well, with the cursor shown, unlocked and shape 0. A row that expects these
    // values proves that the command left the mouse alone.
    MouseHost m;
    m.systemCursor = k.systemCursor;
    MouseHost::install(&m);
    std::string seen;
    for (const char* text : k.commands) {
      kind().handleEvent(c, nullptr, 0x10, reinterpret_cast<intptr_t>(text));
      seen += std::string(text) + "; ";
    }
    EXPECT_EQ(c->x, k.x) << seen;
    EXPECT_EQ(c->y, k.y) << seen;
    EXPECT_EQ(m.shape, k.shape) << seen;
    EXPECT_EQ(c->state, k.state) << seen;
    EXPECT_EQ(m.shown, k.shown) << seen;
    EXPECT_EQ(m.locked, k.locked) << seen;
    destroyObject(node);
  }
  // The rows' hosts were local to the loop, so the fixture's own must be current again before the
  // remaining cursor is destroyed.
  MouseHost::install(&mouse_);
}

TEST_F(Cursor, BindingCommandsAndTheRenderInstance) {
  res::ResourceNode* viewport = addNode(res::RESTYPE_MAX);
  // Made as a child of the cursor's object, which is where the "color" command below has to find
  // it.
  res::ResourceNode* render = addNode(res::INSTANCE_RENDER, res::RIF_INSTANCE, node_);
  command("cursor %d %d %d", int(viewport->id()), int(render->id()), int(a_->id()));
  EXPECT_EQ(c_->viewport.target(), viewport);
  EXPECT_EQ(c_->refA.target(), render);
  EXPECT_EQ(c_->textParent.target(), a_);
  // The ids are swapped on purpose: both nodes exist, but each has the wrong type for its place,
  // and the earlier bindings must not survive.
  command("cursor %d 0 %d", int(render->id()), int(viewport->id()));
  EXPECT_FALSE(c_->viewport) << "not a viewport";
  EXPECT_FALSE(c_->textParent) << "not a game object";
  command("activate %d %d", int(a_->id()), int(b_->id()));
  EXPECT_EQ(c_->owner.target(), a_);
  EXPECT_EQ(c_->second.target(), b_);
  command("deactivate");
  EXPECT_FALSE(c_->owner);
  EXPECT_EQ(c_->instanceFlags & CursorInstance::kActive, 0u);
  command("color %d", 0x11223344);
  EXPECT_EQ(c_->color, 0x11223344);
  // No command bound this reference: "color" looked up the object's render instance and kept it.
  EXPECT_EQ(c_->render.target(), render) << "the object's render instance";
  auto* instance = dynamic_cast<res::RenderInstanceNode*>(render);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->part().colour, 0x11223344u);
}

TEST_F(Cursor, ClicksDragsAndDrops) {
  mouse_.systemCursor = true;
  // In the codes, 1 and 2 are left press and release, 3 and 4 the same for the right button, 5 and
  // 6 the clicks. 9 and 12 start a left and a right drag, 10 ends a drag and 11 names the object
  // dropped on. In the last case the right button went down at 0 and the left at 0.015. At 0.025
  // only the right has passed 0.02, so 12 comes without 9, and releasing the left button then ends
  // that drag with 10 and 11.
  const struct {
    const char* name;
    std::vector<std::pair<float, uint32_t>> frames;  // the mouse's x and buttons
    std::vector<std::string> expected;
  } cases[] = {
      {"left press and release within 0.02",
       {{0, 1}, {0.01f, 1}, {0.01f, 0}},
       {"A<C 1", "C<C 1", "C<C 2", "A<C 2", "A<C 5", "C<A 5"}},
      {"left drag of 0.05 dropped on B",
       {{0, 1}, {0.05f, 1}, {0.05f, 0}},
       {"A<C 1", "C<C 1", "C<C 9", "A<C 9", "C<C 2", "A<C 2", "C<C 10", "A<C 10", "B<C 11", "C<B 11"}},
      {"right click",
       {{0, 2}, {0, 0}},
       {"A<C 3", "C<C 3", "A<C 4", "C<C 4", "A<C 6", "C<A 6"}},
      {"right drag while the left is held, then the left released",
       {{0, 2}, {0.015f, 3}, {0.025f, 3}, {0.025f, 2}},
       {"A<C 3", "C<C 3", "A<C 1", "C<C 1", "C<C 12", "A<C 12", "C<C 2", "A<C 2", "C<C 10", "A<C 10", "B<C 11",
        "C<B 11"}},
  };
  for (const auto& k : cases) {
    log_.clear();
    command("move 0,0");
    for (const auto& [x, buttons] : k.frames) {
      // The fake scene has no geometry, so the mouse's x chooses the object: 0.01 and 0.015 are
      // still over A, 0.025 and 0.05 over B.
      scene_.object = x > 0.02f ? b_ : a_;
      mouse(x, 0, buttons);
    }
    std::vector<std::string> seen;
    // Hover events 15 and 16 depend on where the previous case left the cursor, so they are left
    // out here and checked in other tests.
    for (const std::string& code : codes())
      if (code.find(" 15") == std::string::npos && code.find(" 16") == std::string::npos) seen.push_back(code);
    EXPECT_EQ(seen, k.expected) << k.name;
    // Releases what the case still holds, such as the right button in the last one, so that the
    // next case begins with both up.
    mouse(0, 0, 0);
  }
}

TEST_F(Cursor, EventTexts) {
  mouse_.systemCursor = true;
  res::ResourceNode* part = addNode(res::INSTANCE_RENDER, res::RIF_INSTANCE, a_);
  scene_.object = a_;
  scene_.part = part;
  // Entering A tells A first and then the cursor. The final 1 goes with the system cursor being in
  // use; the same event ends in 0 in the test where it is off.
  mouse(0.5f, 0.5f, 0);
  const std::string C = id(node_), A = id(a_), P = id(part), B = id(b_);
  EXPECT_EQ(log_, (std::vector<std::string>{"A<C 15 " + C + " " + A + " " + P + " 1",
                                            "C<C 15 " + C + " " + A + " " + P + " 1"}));
  log_.clear();
  mouse(0.5f, 0.5f, 1);
  // The pick moves from z 25 to z 50 between press and release, which tells the two points apart:
  // the click sent to A has only the press point, the one sent to the cursor has both.
  scene_.t = 0.5f;
  mouse(0.5f, 0.5f, 0);
  EXPECT_EQ(log_, (std::vector<std::string>{
                      "A<C 1 " + C + " " + A + " " + P + " 0.000 0.000 25.000",
                      "C<C 1 " + C + " " + A + " " + P + " 0.000 0.000 25.000",
                      "C<C 2 " + C + " " + A + " " + P,
                      "A<C 2 " + C + " " + A + " " + P,
                      "A<C 5 " + C + " " + P + " 0.000 0.000 25.000",
                      "C<A 5 " + C + " " + A + " 0.000 0.000 25.000 0.000 0.000 50.000",
                  }));
  EXPECT_EQ(texts_.made.size(), 0u) << "no text parent";
  log_.clear();
  mouse(0.5f, 0.5f, 1);
  scene_.object = b_;
  scene_.part = nullptr;
  // A step of 0.1 passes the drag distance while the pick changes to B. The hover events for
  // leaving A and entering B come before the start of the drag, which still names the part pressed
  // on A.
  mouse(0.6f, 0.5f, 1);
  // The drop on B writes 0 for B's missing part, followed by the dragged object and its part. The
  // cursor's own text also carries the press point, at z 50 because t was 0.5 at the press.
  mouse(0.6f, 0.5f, 0);
  EXPECT_EQ(log_, (std::vector<std::string>{
                      "A<C 1 " + C + " " + A + " " + P + " 0.000 0.000 50.000",
                      "C<C 1 " + C + " " + A + " " + P + " 0.000 0.000 50.000",
                      "A<C 16 " + C + " " + A + " " + P + " 1",
                      "C<C 16 " + C + " " + A + " " + P + " 1",
                      "B<C 15 " + C + " " + B + " 0 1",
                      "C<C 15 " + C + " " + B + " 0 1",
                      "C<C 9 " + C + " " + P,
                      "A<C 9 " + C + " " + P,
                      "C<C 2 " + C + " " + A + " " + P,
                      "A<C 2 " + C + " " + A + " " + P,
                      "C<C 10 " + C + " " + P,
                      "A<C 10 " + C + " " + P,
                      "B<C 11 " + C + " 0 " + A + " " + P,
                      "C<B 11 " + C + " " + B + " " + A + " 0.000 0.000 50.000 " + P,
                  }));
}

// A left click reports the press point as picked. A right click carries it from the picked body's
// frame into the main body's: (0, 0, 25) plus the part's position (0, 5, 0) minus the main body's
// (10, 0, 0) gives (-10, 5, 25). Neither body is rotated, so positions alone decide the result.
TEST_F(Cursor, ARightClickCarriesThePressPointIntoTheMainBody) {
  PhysicsType* type = PhysicsWorld::instance().CreateType(1.0f, kShapeSphere, 1, 0, 0, nullptr);
  res::ResRef owner, mainBody, partBody;
  owner.setNode(a_);
  PhysicsRef::create(mainBody, owner, type, {10, 0, 0}, Mat34::identity(), "main", 1, 1);
  PhysicsRef::create(partBody, owner, type, {0, 5, 0}, Mat34::identity(), "part", 1, 1);
  // Lets A answer the query for its main body; with none set, there would be no frame to convert
  // into.
  static_cast<MouseLog&>(*logType_->part().gameType).mainBody = mainBody.target();
  mouse_.systemCursor = true;
  scene_.object = a_;
  scene_.body = partBody.target();
  const std::string C = id(node_), A = id(a_);
  for (uint32_t button : {1u, 2u}) {
    mouse(0, 0, button);
    // Drops the press and hover events, so the log holds just the release frame, whose last two
    // entries are the click to A and then to the cursor.
    log_.clear();
    mouse(0, 0, 0);
    const std::string code = button == 1 ? "5" : "6";
    const std::string point = button == 1 ? "0.000 0.000 25.000" : "-10.000 5.000 25.000";
    EXPECT_EQ(log_.end()[-2], "A<C " + code + " " + C + " 0 " + point);
    EXPECT_EQ(log_.back(), "C<A " + code + " " + C + " " + A + " " + point + " 0.000 0.000 25.000");
  }
  // When the picked body is the main body itself, the point must come through unchanged.
  scene_.body = mainBody.target();
  mouse(0, 0, 2);
  mouse(0, 0, 0);
  EXPECT_EQ(log_.back(), "C<A 6 " + C + " " + A + " 0.000 0.000 25.000 0.000 0.000 25.000") << "the same body";
  // The scene and the static pick let go of the bodies first. The flush then completes their
  // deletion before TearDown shuts the physics world down.
  scene_.body = nullptr;
  cursor::pick.body.release();
  GameRef::destroy(mainBody);
  GameRef::destroy(partBody);
  GameWorld::instance().flushDeletions();
}

TEST_F(Cursor, HoverFromAToBInOneFrame) {
  scene_.object = a_;
  frame();
  log_.clear();
  scene_.object = b_;
  frame();
  const std::string C = id(node_);
  const std::string A = id(a_), B = id(b_);
  // Both receivers hear of the end of the old hover before either hears of the new one, so a
  // listener never sees two objects hovered at once.
  EXPECT_EQ(log_, (std::vector<std::string>{"A<C 16 " + C + " " + A + " 0 0", "C<C 16 " + C + " " + A + " 0 0",
                                            "B<C 15 " + C + " " + B + " 0 0", "C<C 15 " + C + " " + B + " 0 0"}));
}

TEST_F(Cursor, StandbyEndsWithTheFirstMove) {
  mouse_.systemCursor = true;
  scene_.object = a_;
  command("standby");
  // The step is too small to count as a move, so the cursor stays in standby and does not even
  // pick.
  mouse(0, 0.0009f, 0);
  EXPECT_EQ(c_->state, 6) << "a move of 0.0009 is none";
  EXPECT_TRUE(scene_.picks.empty());
  // 0.0109 is at least 0.01 away from both earlier points, so it counts as a move. The same frame
  // that enables the cursor also picks and hovers.
  mouse(0, 0.0109f, 0);
  EXPECT_EQ(c_->state & CursorInstance::kEnabled, CursorInstance::kEnabled);
  EXPECT_EQ(scene_.picks.size(), 1u);
  EXPECT_EQ(c_->hovered.target(), a_);
}

TEST_F(Cursor, OwnerAxesMoveAndPressAndNothingHappensWithoutAnOwner) {
  auto& axes = static_cast<MouseLog&>(*logType_->part().gameType).axes;
  axes[42] = 0.5f;
  axes[43] = -1.0f;
  // Each axis adds value times sensitivity times time: 0.5 * 1 * 0.1 = 0.05 for x and -1 * 1 * 0.1
  // = -0.1 for y.
  frame(0.1f);
  EXPECT_FLOAT_EQ(c_->x, 0.05f);
  EXPECT_FLOAT_EQ(c_->y, -0.1f);
  // Axis 43 still reads -1, yet y stays as well: one NaN cancels the whole move, not just its own
  // half.
  axes[42] = std::numeric_limits<float>::quiet_NaN();
  frame(0.1f);
  EXPECT_FLOAT_EQ(c_->x, 0.05f) << "a NaN axis moves nothing";
  EXPECT_FLOAT_EQ(c_->y, -0.1f);
  axes[42] = 0;
  axes[43] = 0;
  scene_.object = a_;
  // Axis 45 acts as the left button when it is above 0.2, so 0.25 presses, and exactly 0.2 below
  // releases.
  axes[45] = 0.25f;
  frame();
  EXPECT_TRUE(c_->left.held);
  EXPECT_EQ(c_->left.target.target(), a_);
  axes[45] = 0.2f;
  frame();
  EXPECT_FALSE(c_->left.held) << "0.2 is no press";

  command("deactivate");
  // With the system cursor on, the mouse would move and press if the cursor were active, so the
  // checks below isolate the effect of "deactivate".
  mouse_.systemCursor = true;
  log_.clear();
  // Counted beforehand because the earlier frames have already picked.
  const size_t picks = scene_.picks.size();
  scene_.object = b_;
  mouse(0.5f, 0.5f, 1);
  EXPECT_EQ(c_->x, 0.05f);
  EXPECT_EQ(scene_.picks.size(), picks);
  EXPECT_TRUE(log_.empty());
  EXPECT_FALSE(c_->left.held);
}

// The press is remembered by handle, so after A is destroyed the release finds nothing there. The
// cursor still hears of the release, with 0 for object and part, but there is no click and no
// hover-end event either.
TEST_F(Cursor, ATargetDestroyedBeforeTheReleaseIsGone) {
  mouse_.systemCursor = true;
  scene_.object = a_;
  mouse(0, 0, 1);
  scene_.object = nullptr;
  destroyObject(a_);
  log_.clear();
  mouse(0, 0, 0);
  const std::string C = id(node_);
  EXPECT_EQ(log_, (std::vector<std::string>{"C<C 2 " + C + " 0 0"})) << "no click, nothing to a dead object";
  EXPECT_FALSE(c_->hovered);
}

TEST_F(Cursor, HelpTextAndItsOutline) {
  res::NodeInfo info;
  info.type = res::RESTYPE_GAME;
  info.id = engine.allocId();
  // The 31-character names, together with the extreme detail values set below, make the help line
  // long, which tests that it comes out whole.
  const std::string longName(31, 'T');
  info.name = longName.c_str();
  res::ResourceNode* type = engine.registerNode(0, info, nullptr, nullptr, engine.root());
  info.type = res::INSTANCE_GAME;
  info.id = engine.allocId();
  info.flags = res::RIF_INSTANCE | res::RIF_OBJECT;
  const std::string objectName(31, 'o');
  info.name = objectName.c_str();
  BoundingVolume box;
  // Centre (1, 2, 3) with a half size of 1 on each axis: the radius is the square root of 3,
  // printed as 1.732, and each edge is 2 long.
  box.setBox({1, 2, 3}, {1, 1, 1});
  auto* hovered = static_cast<GameInstanceNode*>(engine.registerNode(0, info, &box, nullptr, engine.root()));
  hovered->setLoaded(1);
  hovered->part().typeRef.setNode(type);
  hovered->detail = std::numeric_limits<float>::max();
  hovered->detailScale = -std::numeric_limits<float>::max();
  info.type = res::INSTANCE_RENDER;
  info.id = engine.allocId();
  info.flags = res::RIF_INSTANCE;
  info.name = "wheel";
  res::ResourceNode* part = engine.registerNode(0, info, nullptr, nullptr, hovered);
  info.name = "rock";
  info.id = engine.allocId();
  // A render instance on its own, not a game object, so its help text takes the short form without
  // a type.
  res::ResourceNode* other = engine.registerNode(0, info, &box, nullptr, engine.root());

  engineOptions().mouseHelp = 0xFF123456;
  command("cursor 0 0 %d", int(b_->id()));
  frame();
  // The first frame makes the text after its update; the second must find it and not make another.
  frame();
  ASSERT_EQ(texts_.made.size(), 1u) << "made once";
  EXPECT_EQ(xyz(texts_.made[0].position), xyz({-0.95f, 0.95f, 0}));
  EXPECT_EQ(texts_.made[0].colour, 0xFF123456u);
  EXPECT_EQ(texts_.made[0].node->parent(), b_);
  // A reference into the map, whose entries do not move, so it follows each later change of the
  // text.
  const std::string& text = texts_.texts[texts_.made[0].node];

  char ids[64];
  std::snprintf(ids, sizeof ids, "(%08X)", hovered->id());
  const std::string object = objectName + " " + ids;
  std::snprintf(ids, sizeof ids, "(%08X)", type->id());
  const std::string typeText = longName + " " + ids;
  std::snprintf(ids, sizeof ids, "wheel (%08X) / ", part->id());
  const std::string partText = ids;
  // The engine's formatting keeps a fixed-point value within the 32-bit range.
  const std::string figures = " detail:2147483647.000 (amp:-2147483647.000) (R=1.732))";
  // The buffer is reused, which works because the earlier strings were copied out. This last text
  // stays in it and serves as the expected value for the lone render instance.
  std::snprintf(ids, sizeof ids, "rock (%08X) (detail:0.000 (R=1.732) mat:7)", other->id());
  const struct {
    res::ResourceNode* node;
    res::ResourceNode* part;
    bool typeNode;
    std::string expected;
  } cases[] = {
      {hovered, part, true, partText + object + " (type:" + typeText + figures},
      {hovered, nullptr, true, object + " (type:" + typeText + figures},
      {hovered, nullptr, false, object + " (type: (?)" + figures},
      {other, nullptr, true, ids},
      {nullptr, nullptr, true, ""},
  };
  for (const auto& k : cases) {
    // Clearing the type reference checks the "(?)" that stands in for a type that can't be found.
    hovered->part().typeRef.setNode(k.typeNode ? type : nullptr);
    scene_.object = k.node;
    scene_.part = k.part;
    scene_.lines.clear();
    frame();
    EXPECT_EQ(text, k.expected);
    // The outline is the 12 edges of the object's box, drawn anew each frame, so the lines are
    // cleared before each case.
    EXPECT_EQ(scene_.lines.size(), k.node ? 12u : 0u) << k.expected;
  }
  scene_.object = other;
  frame();
  for (const FakeScene::Line& line : scene_.lines) {
    EXPECT_EQ(line.colour, 0xFF123456u);
    // The three differences add up to 2 only for an edge along one axis; a diagonal across a face
    // would give 4.
    EXPECT_FLOAT_EQ(std::fabs(line.to.x - line.from.x) + std::fabs(line.to.y - line.from.y) +
                        std::fabs(line.to.z - line.from.z),
                    2.0f);
  }
  info.name = "nameless";
  info.id = 0;
  res::ResourceNode* nameless = engine.registerNode(0, info, nullptr, nullptr, engine.root());
  // The id must really be 0, or the check below would not reach the case of a hovered node that
  // has none.
  ASSERT_EQ(nameless->id(), 0u);
  scene_.object = nameless;
  frame();
  EXPECT_EQ(text, "?") << "hovered without an id";
  mouse_.systemCursor = true;
  // Press and release at one point make a click, whose position then replaces the hover line, with
  // three decimals for each coordinate.
  mouse(0.25f, -0.5f, 1);
  mouse(0.25f, -0.5f, 0);
  EXPECT_EQ(text, "0.250 -0.500") << "a click shows the point";
}

}  // namespace
}  // namespace game::test
