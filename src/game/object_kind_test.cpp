/*
 * Exercises the object type that CreateObjectType builds from .cfg text: its parsing and
 * reloading, then the bodies, render instances, damage, sounds and foliage of placed objects. The
 * usual route is that makeType or loaded turns a config string into a type, place creates an
 * instance from a comma-separated creation text, and the test calls the type's methods directly
 * and reads the fields of type and instance. The fixtures work on process-wide state (game world,
 * physics world, sound table, clock, engine options), which SetUp puts into a known state. Derived
 * fixtures run the base SetUp before they add nodes of their own.
 */
#include "game/object_kind.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/game_test_fixture.h"
#include "game/kind_table.h"
#include "game/memory_texts.h"
#include "game/object_links.h"
#include "physics/node_pair_link.h"
#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "platform/file.h"
#include "platform/format.h"
#include "platform/typed_args.h"
#include "render/scene/gfx_engine.h"
#include "resources/object_link.h"
#include "resources/render_instance_node.h"
#include "resources/resources_test_support.h"
#include "resources/sound_node.h"
#include "script/natives/config.h"
#include "script/natives/game_time.h"
#include "script/natives/sfx_ref.h"
#include "sound/sound_system.h"

using objects::bodyOf;

namespace game::test {
namespace {

using crvn::test::MessageCapture;

// In seconds, the unit syncGameTime takes here, so 12 * kHour is noon.
constexpr int kHour = 3600;

// The form in which render and part lines name a node. "0x" and eight digits take 10 characters
// plus the terminator, so 16 bytes are enough.
std::string hex(res::ResourceId id) {
  char text[16];
  RLFormatN(text, int(sizeof text), "0x%08X", unsigned(id));
  return text;
}
// The cast to a signed number matters: an id with its top bit set prints as negative, which is how
// ids appear in the creation text of sub-objects.
std::string dec(res::ResourceId id) { return std::to_string(int32_t(id)); }

// A kind whose objects keep the creation text they were made with.
class SubKind : public GameType {
public:
  // A null text is recorded as an empty string, because building a std::string from a null pointer
  // is undefined. The base class still does the actual creation.
  GameTypeInstance* createInstance(const res::ResRef& object, const char* creationData) override {
    texts.push_back(creationData ? creationData : "");
    return GameType::createInstance(object, creationData);
  }
  std::vector<std::string> texts;
};

class ObjectKind : public GameTest {
protected:
  // Noon and a foliage density of 1 are defaults that tests lean on: daytime render parts are the
  // ones shown at creation, and the free foliage modes yield exactly the count their line asks
  // for. A test that needs another hour or density sets it itself.
  void SetUp() override {
    GameTest::SetUp();
    PhysicsWorld::Init();
    syncGameTime(12 * kHour);
    SoundSystem::instance().clearEntries();
    setWorldControl(&GameWorld::instance());
    GfxEngine::instance().detailThreshold = 0;
    engineOptions().foliageDensity = 1.0f;
    world_ = addNode(res::INSTANCE_GAME);
    view_.setNode(world_);
    GameWorld::instance().activateView(view_);  // shows the objects' world
  }
  // The order matters. Objects go first, while the physics world their bodies live in still
  // exists. A test may already have queued some of them for deletion, so the queue is flushed only
  // after they are destroyed.
  void TearDown() override {
    for (GameInstanceNode* node : objects_) destroyObject(node);
    GameWorld::instance().flushDeletions();  // only the queue's empty links are left
    PhysicsWorld::Shutdown();
    GameWorld::instance().deactivateView(view_);
    setWorldControl(nullptr);
    SoundSystem::instance().clearEntries();
    GameTest::TearDown();
  }

  // A type of the kind whose .cfg text the loader handed over.
  GameTypeNode* makeType(const std::string& cfg) {
    const std::string text = memoryTextName(putMemoryText(cfg), cfg.size());
    return addType(CreateObjectType(text.c_str(), nullptr));
  }
  // The cast is unchecked, so this may only be given type nodes that hold a type made by
  // CreateObjectType, not the SubKind or RecorderKind ones.
  static ObjectType& kind(GameTypeNode* type) { return *static_cast<ObjectType*>(type->part().gameType); }
  // Makes a new type on every call, so config strings run through a loop can't influence one
  // another. The type comes back with one load counted.
  ObjectType& loaded(const std::string& cfg) {
    ObjectType& t = kind(makeType(cfg));
    t.loadType();
    return t;
  }

  // Builds the node by hand in the order creation needs: the required detail and the type
  // reference are set before createInstance, which already picks render instances by that detail.
  // The type needn't be loaded beforehand, since creation loads it. The node is listed in objects_
  // so that TearDown destroys it.
  GameInstanceNode* place(GameTypeNode* type, const char* text, float detail = 0) {
    auto* node =
        static_cast<GameInstanceNode*>(addNode(res::INSTANCE_GAME, res::RIF_INSTANCE | res::RIF_OBJECT, world_));
    node->bounds.setBox({0, 0, 0}, {5, 5, 5});
    node->reqDetail = detail;
    node->part().typeRef.setNode(type);
    res::ResRef handle;
    handle.setNode(node);
    node->part().instance = type->part().gameType->createInstance(handle, text);
    objects_.push_back(node);
    return node;
  }
  static ObjectInstance& instanceOf(GameInstanceNode* node) {
    return *static_cast<ObjectInstance*>(node->part().instance);
  }
  // A node with an id below the dynamic ones.
  res::ResourceNode* fixedNode(uint32_t type, res::ResourceId id) {
    res::NodeInfo info;
    info.type = type;
    info.id = id;
    res::ResourceNode* node = engine.registerNode(0, info, nullptr, nullptr, engine.root());
    node->setLoaded(1);
    return node;
  }
  // Destroying an object in play only puts its node in this queue, so tests look here instead of
  // waiting for the node to vanish. A node not in the dynamic queue gives false.
  static bool queued(const res::ResourceNode* node) {
    for (IntrusiveListNode* n = GameWorld::instance().deleteQueueDynamic.first(); n;
         n = GameWorld::instance().deleteQueueDynamic.next(n))
      if (static_cast<ObjectLink*>(n)->handle.target() == node) return true;
    return false;
  }
  // Gives null if the list has no last record, so callers assert on it before use. It is meant to
  // be read straight after the call that arms a timer.
  static TimerRecord* lastTimer() { return static_cast<TimerRecord*>(GameWorld::instance().timers.last()); }
  // A sound node with a sample.
  res::ResourceNode* sampleNode(res::ResourceId id) {
    auto* node = static_cast<res::SoundNode*>(fixedNode(res::RESOURCE_SOUND, id));
    res::test::giveSample(*node);
    return node;
  }
  // The sound table's entries that play.
  static std::vector<SoundSystem::SoundEntry> plays() {
    std::vector<SoundSystem::SoundEntry> out;
    for (int i = 0; i < SoundSystem::kEntryCount; ++i)
      if (SoundSystem::instance().entry(i).playing) out.push_back(SoundSystem::instance().entry(i));
    return out;
  }

  // The objects' parent: a created object needs one with an id.
  res::ResourceNode* world_ = nullptr;
  res::ResRef view_;
  // Nodes that TearDown destroys. Besides those from place, ObjectDamage adds its second object
  // here.
  std::vector<GameInstanceNode*> objects_;
};

TEST_F(ObjectKind, RowTwoOfTheKindsTableMakesAnObjectThatTakesItsTextOver) {
  EXPECT_EQ(kindTable[2].factory, &CreateObjectType);
  // Counted before makeType stores its text, so an equal count afterwards means creation removed
  // the entry again. The text "init 3\n" has 7 characters, which is the cfgLength expected below.
  const size_t waiting = memoryTextCount();
  GameTypeNode* type = makeType("init 3\n");
  EXPECT_EQ(memoryTextCount(), waiting) << "the type took its text over";
  ObjectType& t = kind(type);
  EXPECT_EQ(t.cfgLength, 7);
  EXPECT_EQ(t.cfgPath[0], 0);
  t.loadType();
  EXPECT_EQ(t.initFlags, 3);
  EXPECT_TRUE(t.cfgText.empty()) << "freed once read";
  EXPECT_EQ(t.loadCount, 1);
  GameType* byPath = CreateObjectType("objects/box.cfg 0 0", nullptr);
  EXPECT_STREQ(static_cast<ObjectType*>(byPath)->cfgPath, "objects/box.cfg");
  // This type was never given to a node, so the test has to delete it itself.
  delete byPath;
}

TEST_F(ObjectKind, ANewTypeAndANewImpactRecordHoldTheirDefaults) {
  ImpactSounds impact;
  EXPECT_FALSE(impact.hitSound || impact.impactResource || impact.scrapeSound);
  EXPECT_EQ(impact.factor, 1.0f);
  ObjectType& t = loaded("");
  EXPECT_EQ(t.lodCount, 0);
  // Without a lods line there is a single level 0, reaching from 0 to 1.
  EXPECT_EQ(t.lodLimits[0], 0.0f);
  EXPECT_EQ(t.lodLimits[1], 1.0f);
  EXPECT_EQ(t.maxHitPoints, -1.0f);
  EXPECT_EQ(t.startHitPoints, -1.0f);
  EXPECT_EQ(t.refComponent, -1);
  EXPECT_EQ(t.initFlags, 1);
}

// A line with n usable limits gives n + 1 levels, because limit 0 is 0.0 and a closing 1.0 follows
// the last value. A given value of 1.0 merges with that closing limit, so "0.2 1.0" counts as one.
// A count larger than the number of values is lowered: 3 announced with two present gives 2.
TEST_F(ObjectKind, LodsLinesGiveTheirLevels) {
  struct Case {
    const char* line;
    int32_t count;
    std::vector<float> limits;  // from limit 1 on
  } cases[] = {
      {"lods 2 0.2 0.5", 2, {0.2f, 0.5f, 1.0f}},
      {"lods 2 0.2 1.0", 1, {0.2f, 1.0f}},
      {"lods 3 0.2 0.5", 2, {0.2f, 0.5f, 1.0f}},  // the values that scan
  };
  for (const Case& c : cases) {
    ObjectType& t = loaded(std::string(c.line) + "\n");
    EXPECT_EQ(t.lodCount, c.count) << c.line;
    for (size_t i = 0; i < c.limits.size(); ++i) EXPECT_FLOAT_EQ(t.lodLimits[i + 1], c.limits[i]) << c.line;
  }
  ObjectType& three = loaded("lods 2 0.2 0.5\n");
  // The lower limit belongs to its level: 0.2 is already level 1. Values past the closing limit
  // stay in the last level, so 5.0 gives 2 like 0.7 does.
  EXPECT_EQ(three.levelOf(0.1f), 0);
  EXPECT_EQ(three.levelOf(0.2f), 1);
  EXPECT_EQ(three.levelOf(0.7f), 2);
  EXPECT_EQ(three.levelOf(5.0f), 2);
  EXPECT_FLOAT_EQ(three.levelLow(1), 0.2f);
  EXPECT_FLOAT_EQ(three.levelHigh(2), 1.0f);

  MessageCapture capture;
  // Twenty limits from 0.05 to 1.0 are offered, but only 15 are kept. With limit 0 in front, the
  // closing 1.0 then lands at index 16, the highest one used.
  std::string line = "lods 20";
  for (int i = 1; i <= 20; ++i) line.append(" ").append(std::to_string(i * 0.05));
  // Uses makeType instead of loaded because the expected warning contains the id of the type's
  // node.
  GameTypeNode* node = makeType(line + "\n");
  ObjectType& many = kind(node);
  many.loadType();
  EXPECT_EQ(many.lodCount, 15);
  EXPECT_FLOAT_EQ(many.lodLimits[16], 1.0f);
  char warning[64];
  RLFormatN(warning, int(sizeof warning), "Too many LODs in .cfg (%08X)", unsigned(node->id()));
  EXPECT_TRUE(capture.has(warning));
}

TEST_F(ObjectKind, ALoadAfterTheFirstKeepsTheDetailDataOfThatLoad) {
  std::string cfg = "render 0x0 0 0 0 0 0 0\nlod 2 3\nflags 4\ncolors 1 9\nlods 1 0.5\n";
  ASSERT_EQ(RLSaveFile("object.cfg", cfg.data(), int(cfg.size())), int(cfg.size()));
  ObjectType& t = kind(addType(CreateObjectType("object.cfg 0 0", nullptr)));
  // The first load reads level 2, colour 9 and one limit. The file is then rewritten with level 5,
  // colour 3 and two limits and without the flags line, yet the second load must still show the
  // first set of values, including the time-of-day flag.
  t.loadType();
  cfg = "render 0x0 0 0 0 0 0 0\nlod 5 6\ncolors 1 3\nlods 2 0.1 0.2\n";
  ASSERT_EQ(RLSaveFile("object.cfg", cfg.data(), int(cfg.size())), int(cfg.size()));
  t.loadType();
  EXPECT_EQ(t.loadCount, 2);
  ASSERT_EQ(t.componentCount, 1);
  EXPECT_EQ(t.components[0].lowestLevel(), 2);
  EXPECT_EQ(t.components[0].flags & kComponentTimeOfDay, kComponentTimeOfDay);
  EXPECT_EQ(t.components[0].colors, (std::vector<int32_t>{9}));
  EXPECT_EQ(t.lodCount, 1);
  // One unload takes the count from 2 straight to 0, so loads and unloads are not paired. It is
  // also what makes the next load take the detail data from the file again.
  t.unloadType();
  EXPECT_EQ(t.loadCount, 0);
  t.loadType();
  EXPECT_EQ(t.components[0].lowestLevel(), 5) << "after an unload everything is read again";
}

TEST_F(ObjectKind, ListsAreCappedAndStopAtTheFirstValueThatDoesNotScan) {
  MessageCapture capture;
  // The colour count of 100000 is capped and the two values present are taken. In the variations
  // line the x ends the list after 7 and 8, so the 9 behind it is not picked up. Both lines
  // together give one message.
  ObjectType& t = loaded("render 0x0 0 0 0 0 0 0\ncolors 100000 1 2\nvariations 4 7 8 x 9\n");
  ASSERT_EQ(t.componentCount, 1);
  EXPECT_EQ(t.components[0].colors, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(t.components[0].variations, (std::vector<int32_t>{7, 8}));
  EXPECT_EQ(capture.messages.size(), 1u);
}

TEST_F(ObjectKind, KeywordLinesFillTheType) {
  res::ResourceNode* sound = fixedNode(res::RESOURCE_SOUND, 0x20);
  // The bounds line gives two corners, stored as centre and half size: x from -1 to 3 has centre
  // 1, and z from -3 to 1 has half size 2. The angular damping of 3 is cut to 1, and the power-up
  // name has exactly 32 characters and must survive whole. The number 32 is the sound node 0x20
  // above.
  ObjectType& t = loaded(
      "bounds -1 -2 -3 3 2 1\n"
      "damage 50 20\n"
      "damping 0.5 3\n"
      "powerup abcdefghijabcdefghijabcdefghij12 7 32\n"
      "material 0 32 scrape.wav 4.5\n"
      "sfx_loop 32 40 20.5 4\n"
      "foliage 0 30 2\n"
      "foliage_scale 0.5 2\n"
      "joint\n");
  EXPECT_EQ(t.boxCentre.x, 1.0f);
  EXPECT_EQ(t.boxHalf.z, 2.0f);
  EXPECT_EQ(t.maxHitPoints, 50.0f);
  EXPECT_EQ(t.startHitPoints, 20.0f);
  EXPECT_EQ(t.linearDamping, 0.5f);
  EXPECT_EQ(t.angularDamping, 1.0f);
  EXPECT_EQ(t.isPowerup, 1);
  EXPECT_STREQ(t.powerupName, "abcdefghijabcdefghijabcdefghij12");
  EXPECT_EQ(t.powerupValue, 7);
  EXPECT_EQ(t.pickupSound.target(), sound);
  EXPECT_EQ(t.impact.hitSound.target(), sound);
  ASSERT_TRUE(t.impact.scrapeSound);
  EXPECT_EQ(t.impact.scrapeSound.target()->type(), res::RESOURCE_SOUND);
  EXPECT_EQ(t.impact.scrapeThreshold, 4.5f);
  // Loading makes a sound node for scrape.wav. A reload has to drop the old node before it keeps a
  // new one, or the count would grow with each load; an unload removes exactly that one node.
  const uint32_t nodes = engine.nodeCount();
  t.loadType();
  EXPECT_EQ(engine.nodeCount(), nodes) << "a reload replaces the scrape sound it made";
  t.unloadType();
  EXPECT_EQ(engine.nodeCount(), nodes - 1);
  t.loadType();
  EXPECT_EQ(t.loopSound.target(), sound);
  EXPECT_EQ(t.loopRange, 40.0f);
  // Window hours are stored as seconds: 20.5 * 3600 = 73800. The end, 4 hours, is smaller than the
  // start, which means the window runs past midnight.
  EXPECT_EQ(t.loopFrom, 73800);
  EXPECT_EQ(t.loopTo, 4 * kHour);
  EXPECT_EQ(t.loopVolume, 1.0f);
  EXPECT_EQ(t.foliageCount, 30);
  EXPECT_EQ(t.foliageMode, 2);
  // The foliage line names no surface count and there is no foliagematerials line, so these two
  // are the defaults: 8 surfaces, and -1 for no choice of materials.
  EXPECT_EQ(t.foliageSurfaces, 8);
  EXPECT_EQ(t.foliageMaterialCount, -1);
  EXPECT_EQ(t.foliageScaleMin, 0.5f);
  EXPECT_EQ(t.foliageScaleMax, 2.0f);
  EXPECT_EQ(t.jointFlag, 1);
}

TEST_F(ObjectKind, FoliageSurfacesAreAtLeastFourAndAtMost256) {
  MessageCapture capture;
  // The last number on the line is the surface count: 1 is raised to 4 and 100000 is lowered to
  // 256. The two loads together give one message.
  EXPECT_EQ(loaded("foliage 0 30 2 1 1 1\n").foliageSurfaces, 4);
  EXPECT_EQ(loaded("foliage 0 30 2 1 1 100000\n").foliageSurfaces, 256);
  EXPECT_EQ(capture.messages.size(), 1u);
}

TEST_F(ObjectKind, BodyAndTriggerShapes) {
  // Lines such as nocollision, friction and flexible apply to the body before them. The values of
  // flexible go to softness, bounce and force limit in that order, so 1 2 3 gives a bounce of 2.
  // The rod's huge size exceeds the range of a float and would scan as infinity; it has to end up
  // as the minimum size instead.
  ObjectType& t = loaded(
      "body 1 2 3 0 0 0 2 box 0 0.5 1 0.3\n"
      "nocollision\n"
      "friction 0.9\n"
      "flexible 1 2 3\n"
      "trigger 0 0 0 0 0 0 ball 2\n"
      "body 0 0 0 0 0 0 1 rodz 1000000000000000000000000000000000000000000000 1\n"
      "body 0 0 0 0 0 0 1\n");
  ASSERT_EQ(t.componentCount, 3) << "a line without a shape adds nothing";
  const ObjectComponent& box = t.components[0];
  EXPECT_EQ(box.kind, kComponentBody);
  EXPECT_EQ(box.pos.z, 3.0f);
  const ShapeRecord& s = *box.shape.type->shape();
  EXPECT_EQ(s.kind, kShapeBox);
  EXPECT_EQ(s.dims[0], 0.01f) << "sizes are at least 0.01";
  EXPECT_EQ(s.friction, 0.9f);
  EXPECT_EQ(s.bounce, 2.0f);
  EXPECT_EQ(s.softness, 1.0f);
  EXPECT_EQ(s.forceLimit, 3.0f);
  EXPECT_TRUE(box.shape.type->flags & kTypeNoCollision);
  EXPECT_FALSE(box.shape.type->flags & kTypeReleaseWithLastNode);
  const PhysicsType& trigger = *t.components[1].shape.type;
  EXPECT_EQ(t.components[1].kind, kComponentTrigger);
  EXPECT_TRUE(trigger.flags & kTypeTrigger);
  EXPECT_FLOAT_EQ(trigger.inverseMass, 1000.0f);
  EXPECT_EQ(trigger.shape()->dims[0], 2.0f);
  const ShapeRecord& rod = *t.components[2].shape.type->shape();
  EXPECT_TRUE(std::isfinite(rod.dims[0]));
  EXPECT_EQ(rod.dims[0], 0.01f) << "an overflowing size counts as the minimum";
  // No bone line names a reference, so the first body serves; with no body at all the index stays
  // at -1.
  EXPECT_EQ(t.refComponent, 0);
}

// The seventh number of a body line is its mass, and 0 makes it static. Several static bodies stay
// separate unless a bone line is present, while one body with mass among several makes the object
// a compound. A single body has nothing to be joined to and stays 0.
TEST_F(ObjectKind, CompoundFollowsTheStaticBodiesAndTheBone) {
  const std::string body = "body 0 0 0 0 0 0 0 box 1 1 1\n";
  struct Case {
    std::string cfg;
    int32_t compound;
  } cases[] = {
      {body + body, 0},
      {body + body + "bone\n", 1},
      {body + body + body, 0},
      {"body 0 0 0 0 0 0 1 box 1 1 1\n" + body + body, 1},
      {body, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(loaded(c.cfg).compound, c.compound) << c.cfg;
}

TEST_F(ObjectKind, TheDetailRangeAndTheTimeOfDayChooseTheParts) {
  // Flag 4 shows a part at night, and 68, which is 64 + 4, turns that round to the day. The third
  // part depends on the level alone, with both ends of "lod 1 2" included. In the table night has
  // begun by 21:00 but not at 20:00, and it is over at 6:00.
  ObjectType& t = loaded(
      "render 0x0 0 0 0 0 0 0\nflags 4\n"
      "render 0x0 0 0 0 0 0 0\nflags 68\n"
      "render 0x0 0 0 0 0 0 0\nlod 1 2\n");
  struct Case {
    int hour;
    int32_t level;
    bool night, day, ranged;
  } cases[] = {
      {23, 0, true, false, false}, {2, 1, true, false, true}, {6, 2, false, true, true},
      {12, 3, false, true, false}, {20, 0, false, true, false}, {21, 1, true, false, true},
  };
  for (const Case& c : cases) {
    syncGameTime(float(c.hour * kHour));
    EXPECT_EQ(t.wanted(t.components[0], c.level), c.night) << c.hour;
    EXPECT_EQ(t.wanted(t.components[1], c.level), c.day) << c.hour;
    EXPECT_EQ(t.wanted(t.components[2], c.level), c.ranged) << c.level;
  }
}

// A negative seed is replaced by one taken from the position. For 1.5, 2.5, 3.5 the sum 7.5 is cut
// to 7. For the negated position it is -7, or 0xFFFFFFF9, and clearing the sign bit leaves
// 0x7FFFFFF9. A seed of 0 or more, such as 12, is kept.
TEST_F(ObjectKind, CreationTakesPoseAndSeed) {
  GameTypeNode* type = makeType("bounds -1 -1 -1 1 1 1\n");
  ObjectInstance& o = instanceOf(place(type, "1.5,2.5,3.5,0,0,0,-1"));
  EXPECT_EQ(o.seed, 7);
  EXPECT_EQ(o.pos.y, 2.5f);
  EXPECT_EQ(instanceOf(place(type, "1.5,2.5,3.5,0,0,0")).seed, 7) << "a missing seed counts as -1";
  EXPECT_EQ(instanceOf(place(type, "-1.5,-2.5,-3.5,0,0,0,-4")).seed, 0x7FFFFFF9);
  EXPECT_EQ(instanceOf(place(type, "0,0,0,0,0,0,12")).seed, 12);
  GameInstanceNode* turned = place(type, "10,0,0,1.5707964,0,0,0");
  EXPECT_EQ(turned->part().eventMask & kObjectEvents, kObjectEvents);
  EXPECT_EQ(kind(type).instanceCount, 5);
  // Creation replaces the box that place set around the origin. The type's bounds are centred on
  // the object, so the quarter turn leaves the centre at the object's own x of 10.
  EXPECT_NEAR(turned->bounds.centre.x, 10.0f, 1e-5f);
  EXPECT_EQ(kind(type).getInfo(&instanceOf(turned), 75, nullptr), 1u);
  EXPECT_EQ(kind(type).getInfo(&instanceOf(turned), 7, nullptr), 1u);
  // Query 6 answers twice: it returns the id of the type's node and also points the given
  // reference at that node.
  res::ResRef out;
  EXPECT_EQ(kind(type).getInfo(&instanceOf(turned), 6, &out), type->id());
  EXPECT_EQ(out.target(), type);
  EXPECT_EQ(kind(type).getInfo(&instanceOf(turned), 15, nullptr), 0u) << "not destroyable";
  EXPECT_EQ(kind(type).getInfo(&instanceOf(turned), 99, nullptr), 0u);
}

TEST_F(ObjectKind, FlatBodiesStandAloneAndTheFirstIsTheMainBody) {
  GameTypeNode* type = makeType("body 0 0 0 0 0 0 0 box 1 1 1\nbody 3 0 0 0 0 0 0 box 1 1 1\n");
  GameInstanceNode* node = place(type, "0,1,0,0,0,0,0");
  ObjectInstance& o = instanceOf(node);
  PhysicsNode* main = bodyOf(o.mainBody);
  // With separate bodies there is no common root, and rootBody holds the second body instead, the
  // one at x = 3. Code that reads rootBody must not take it for the parent of mainBody.
  PhysicsNode* other = bodyOf(o.rootBody);
  ASSERT_NE(main, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(main->position.y, 1.0f);
  EXPECT_EQ(other->position.x, 3.0f);
  EXPECT_EQ(main->parent, other->parent) << "two loose trees";
  EXPECT_EQ(main->owner.target(), node);
  EXPECT_EQ(kind(type).collide(&o), &o.rootBody);
  res::ResRef out;
  EXPECT_EQ(kind(type).getInfo(&o, 1, &out), o.rootBody.target()->id());
  EXPECT_FALSE(node->flags() & res::RIF_NOCOLLISION);
}

TEST_F(ObjectKind, CompoundBodiesHangUnderARootWithTheBoneAsMainBody) {
  GameTypeNode* type = makeType(
      "body 0 0 0 0 0 0 1 box 1 1 1\n"
      "body 2 0 0 0 0 0 1 box 1 1 1\nbone\n"
      "trigger 0 2 0 0 0 0 box 1 1 1\n"
      "nocollision\n");
  // makeType only creates the type. The config is read when place creates the first instance, so
  // compound changes between these two checks.
  ASSERT_EQ(kind(type).compound, 0) << "not loaded yet";
  GameInstanceNode* node = place(type, "0,5,0,0,0,0,0");
  ObjectInstance& o = instanceOf(node);
  EXPECT_EQ(kind(type).compound, 1);
  PhysicsNode* root = bodyOf(o.rootBody);
  PhysicsNode* bone = bodyOf(o.mainBody);
  ASSERT_NE(root, nullptr);
  ASSERT_NE(bone, nullptr);
  EXPECT_EQ(bone->parent, root);
  EXPECT_NEAR(bone->position.x, 2.0f, 1e-5f);
  PhysicsNode* trigger = nullptr;
  // The trigger is found by its physics type, so the check doesn't depend on the order in which
  // children are linked under the root.
  for (PhysicsNode* c = root->firstChild; c; c = c->nextSibling)
    if (c->type.type == kind(type).components[2].shape.type) trigger = c;
  ASSERT_NE(trigger, nullptr);
  EXPECT_EQ(trigger->flags & 0x11040u, 0x11040u);
  // The two bodies of mass 1 alone would give an inverse mass of exactly 1/2. A strictly smaller
  // value means the root weighs more than its two solid children.
  EXPECT_LT(root->type.type->inverseMass, 1.0f / 2.0f) << "the root takes its children's mass";
  EXPECT_EQ(kind(type).collide(&o), &o.rootBody);
}

TEST_F(ObjectKind, AnObjectWhoseShapesAllLackCollisionIsFlaggedSo) {
  GameTypeNode* type = makeType("body 0 0 0 0 0 0 1 ball 1\nnocollision\ninit 2\n");
  GameInstanceNode* node = place(type, "0,0,0,0,0,0,0");
  EXPECT_TRUE(node->flags() & res::RIF_NOCOLLISION);
  EXPECT_TRUE(instanceOf(node).mainBody.target()->flags() & res::RIF_NOCOLLISION);
  EXPECT_TRUE(node->part().partFlags & 0x8000u);
}

// A static body can't be destroyable, so the hit points are set to 0 on the instance and on the
// type as well, which keeps later instances from getting them. The object then answers query 15
// like one without a damage line.
TEST_F(ObjectKind, ADestroyableStaticObjectIsReported) {
  MessageCapture capture;
  GameTypeNode* type = makeType("body 0 0 0 0 0 0 0 box 1 1 1\ndamage 10 10\n");
  ObjectInstance& o = instanceOf(place(type, "0,0,0,0,0,0,0"));
  EXPECT_TRUE(capture.has("Error! destroyable static object type: !"));
  EXPECT_EQ(o.hitPoints, 0.0f);
  EXPECT_EQ(kind(type).startHitPoints, 0.0f);
  EXPECT_EQ(kind(type).getInfo(&o, 15, nullptr), 0u);
}

class ObjectRenders : public ObjectKind {
protected:
  void SetUp() override {
    ObjectKind::SetUp();
    // The render types must exist before a config is written, because renderLine puts their ids
    // into the text.
    for (auto*& node : types_) node = addNode(res::RESTYPE_RENDER_OBJECT);
  }
  std::string renderLine(int i) const { return "render " + hex(types_[i]->id()) + " 0 1 0 0 0 0\n"; }
  // renderComponent runs parallel to renders: entry i is the index of the component in the type
  // that render instance i was made from. Only the first renderCount entries count.
  static std::vector<int32_t> shownComponents(const ObjectInstance& o) {
    return std::vector<int32_t>(o.renderComponent, o.renderComponent + o.renderCount);
  }
  res::ResourceNode* types_[3] = {};
};

TEST_F(ObjectRenders, TheDetailLevelAndTheTimeOfDaySwapRenderInstances) {
  // Component 0 is for level 0 only, component 1 for levels 1 and 2, and component 2 for the night
  // at any level. The creation detail of 0.1 lies below the first limit of 0.3, so the object
  // starts at level 0.
  GameTypeNode* type = makeType("lods 2 0.3 0.6\n" + renderLine(0) + "lod 0 0\ncolors 2 5 6\n" + renderLine(1) +
                                "lod 1 2\n" + renderLine(2) + "flags 4\n");
  GameInstanceNode* node = place(type, "0,0,0,0,0,0,1", 0.1f);
  ObjectInstance& o = instanceOf(node);
  EXPECT_EQ(shownComponents(o), (std::vector<int32_t>{0})) << "level 0 by day";
  EXPECT_TRUE(node->flags() & res::RIF_UNREPRODUCABLE);
  EXPECT_FLOAT_EQ(node->part().maxDetail, 0.3f);
  auto* first = static_cast<res::RenderInstanceNode*>(o.renders[0].target());
  // The seed picks from the list by remainder: 1 % 2 = 1, the second of the colours 5 and 6.
  EXPECT_EQ(first->part().colour, 6u) << "colour by the seed";
  EXPECT_EQ(first->part().planeWeight, 1.0f);
  EXPECT_EQ(first->part().renderType.target(), types_[0]);
  res::BoneRecord* bone = first->part().findBone("bone00");
  ASSERT_NE(bone, nullptr);
  EXPECT_EQ(bone->local.m[3][1], 10.0f) << "one unit up, in renderer units";

  float low = 0, high = 0;
  // A detail of 0.5 lies between the limits 0.3 and 0.6, so level 1 is chosen, and that band is
  // written back through low and high.
  kind(type).selectDetail(&o, &low, &high, 0.5f);
  EXPECT_EQ(shownComponents(o), (std::vector<int32_t>{1}));
  EXPECT_FLOAT_EQ(low, 0.3f);
  EXPECT_FLOAT_EQ(high, 0.6f);

  syncGameTime(22 * kHour);
  // The detail is the same as before, so only the clock can change the parts: detailValue adds the
  // night part at 22:00 and removes it at 7:00 without touching component 1.
  kind(type).detailValue(&o, 0.5f);
  EXPECT_EQ(shownComponents(o), (std::vector<int32_t>{1, 2})) << "night falls";
  syncGameTime(7 * kHour);
  kind(type).detailValue(&o, 0.5f);
  EXPECT_EQ(shownComponents(o), (std::vector<int32_t>{1}));
  EXPECT_TRUE(node->part().partFlags & GameObjectPart::kAlwaysUpdate);
}

TEST_F(ObjectRenders, SelectDetailWaitsForARenderTypeThatIsNotReady) {
  GameTypeNode* type = makeType("lods 1 0.5\n" + renderLine(0) + "lod 0 0\n" + renderLine(1) + "lod 1 1\n");
  ObjectInstance& o = instanceOf(place(type, "0,0,0,0,0,0,0"));
  types_[1]->setLoaded(0);
  // Clearing the loaded mark alone isn't enough, since the type could be loaded on demand; the
  // flag holds it back. Until it is ready the old render instance stays, so the object never goes
  // without a picture, and low and high keep the values passed in.
  types_[1]->state() |= res::NODE_NEVER_LOAD;
  float low = 0, high = 0.5f;
  kind(type).selectDetail(&o, &low, &high, 0.8f);
  EXPECT_EQ(shownComponents(o), (std::vector<int32_t>{0}));
  EXPECT_EQ(high, 0.5f) << "the band stays";
  types_[1]->state() &= ~res::NODE_NEVER_LOAD;
  types_[1]->setLoaded(1);
  kind(type).selectDetail(&o, &low, &high, 0.8f);
  EXPECT_EQ(shownComponents(o), (std::vector<int32_t>{1}));
  EXPECT_EQ(low, 0.5f);
  EXPECT_EQ(high, 1.0f);
}

TEST_F(ObjectRenders, PartsOfABodyFollowTheReferenceBody) {
  GameTypeNode* type = makeType("body 0 0 0 0 0 0 1 ball 1\nbone\n" + renderLine(0));
  ObjectInstance& o = instanceOf(place(type, "0,0,0,0,0,0,0"));
  ASSERT_EQ(o.renderCount, 1);
  auto* render = static_cast<res::RenderInstanceNode*>(o.renders[0].target());
  res::BoneRecord* bone = render->part().findBone("bone00");
  ASSERT_NE(bone, nullptr);
  // The bone is tied to the body node, and its local matrix holds only the offset from that body:
  // one unit up, which is 10 in renderer units.
  EXPECT_EQ(bone->attached.target(), o.mainBody.target());
  EXPECT_EQ(bone->local.m[3][1], 10.0f);
}

TEST_F(ObjectKind, SetStateMovesTheBodyAndWakesIt) {
  GameTypeNode* type = makeType("body 0 1 0 0 0 0 1 ball 1\n");
  GameInstanceNode* node = place(type, "0,0,0,0,0,0,0");
  ObjectInstance& o = instanceOf(node);
  TypedArgs state;
  // The format string needs one f for each of the twelve values. The first three are the object's
  // position and the seventh is the linear velocity in x. The body sits at y = 1 in the type, so
  // an object at 6 puts it at 7.
  state.build("ffffffffffff", 5.0f, 6.0f, 7.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  res::ResRef handle;
  handle.setNode(node);
  kind(type).setState(handle, &state);
  PhysicsNode* body = bodyOf(o.mainBody);
  EXPECT_NEAR(body->position.y, 7.0f, 1e-5f) << "the reference body sits one unit above the object";
  EXPECT_EQ(body->linearVel.x, 1.0f);
  o.hitPoints = 0.5f;
  // A null state is accepted and puts the hit points back to 1.
  kind(type).setState(handle, nullptr);
  EXPECT_EQ(o.hitPoints, 1.0f);
}

class ObjectDamage : public ObjectKind {
protected:
  void SetUp() override {
    ObjectKind::SetUp();
    sub_ = new SubKind;
    subType_ = addType(sub_);
    other_ = addObject(addType(new RecorderKind));
    objects_.push_back(other_);
    otherBody_ = PhysicsNode::createLoose(PhysicsWorld::instance(), nullptr, Vec3{0, 0, 0}, nullptr);
    otherBody_->owner.setNode(other_);
  }
  // The other body is destroyed while the physics world still exists, since the base TearDown
  // shuts that down. The ODE world goes last because withBody may have given nodes a body in it,
  // and those nodes are only destroyed in the base TearDown.
  void TearDown() override {
    PhysicsWorld::instance().DestroyNode(otherBody_);
    ObjectKind::TearDown();
    ode_ext::destroyWorld(ode_);
  }
  // Loose trees get their bodies in a ground; this one gets it here.
  PhysicsNode* withBody(PhysicsNode* node) {
    // The ODE world is made on first use, and later calls share it.
    if (!ode_ext::alive(ode_)) ode_ = ode_ext::createWorld(ode_ext::WorldParams{});
    node->body = ode_ext::createBody(ode_);
    return node;
  }
  // One body of mass 1 with 10 hit points, plus a sub-object offset by one unit in x that is
  // created when the object is destroyed. Its type is the recording one, so the tests can read the
  // creation text it got.
  GameTypeNode* destroyable() {
    return makeType("body 0 0 0 0 0 0 1 box 1 1 1\ndamage 10 10\npart 1 0 0 0 0 0 " + hex(subType_->id()) + "\n");
  }
  void pair(ObjectInstance& o) {
    // The other body is the first of the pair and the object the second, with the normal pointing
    // up. The push on the object is therefore expected in positive y.
    const Vec3 zero{0, 0, 0}, normal{0, 1, 0};
    pair_.set(otherBody_, bodyOf(o.mainBody), &zero, &zero, &normal, 0);
  }

  SubKind* sub_ = nullptr;
  GameTypeNode* subType_ = nullptr;
  GameInstanceNode* other_ = nullptr;
  PhysicsNode* otherBody_ = nullptr;
  NodePairLink pair_;
  ode_ext::WorldRef ode_;
};

TEST_F(ObjectDamage, PairEventsLowerHitPointsAndPushTheBody) {
  GameTypeNode* type = destroyable();
  GameInstanceNode* node = place(type, "0,0,0,0,0,0,0");
  ObjectInstance& o = instanceOf(node);
  EXPECT_EQ(o.hitPoints, 10.0f);
  withBody(bodyOf(o.mainBody));
  pair(o);
  const uint32_t handle = GameWorld::instance().pairRecords().enter(&pair_);
  char text[64];
  // This event carries text: the damage, then the handle of the pair record in hex. The record
  // must be entered first, because the handler finds the pair through that handle. Here 10 - 4
  // leaves 6 hit points, and query 15 reports that as 60 percent.
  RLFormatN(text, int(sizeof text), "%f,%x", 4.0, handle);
  EXPECT_EQ(kind(type).handleEvent(&o, nullptr, 0x4, reinterpret_cast<intptr_t>(text)), 1);
  EXPECT_EQ(o.hitPoints, 6.0f);
  EXPECT_EQ(kind(type).getInfo(&o, 15, nullptr), 60u);
  EXPECT_NEAR(bodyOf(o.mainBody)->getForce().y, 20.0f, 1e-4f) << "pushed away from the other body";
  EXPECT_FALSE(queued(node));
  RLFormatN(text, int(sizeof text), "%f,%x", 7.0, handle);
  kind(type).handleEvent(&o, nullptr, 0x4, reinterpret_cast<intptr_t>(text));
  EXPECT_TRUE(queued(node));
  // No physics step runs, so forces add up: the first push gave 20 and the last adds 2 * 20. This
  // way of taking damage lets the hit points fall below zero, 6 - 7 = -1.
  EXPECT_NEAR(bodyOf(o.mainBody)->getForce().y, 60.0f, 1e-4f) << "the last push is doubled";
  GameWorld::instance().pairRecords().remove(handle);
  RLFormatN(text, int(sizeof text), "%f,%x", 7.0, handle);
  kind(type).handleEvent(&o, nullptr, 0x4, reinterpret_cast<intptr_t>(text));
  EXPECT_EQ(o.hitPoints, -1.0f) << "a stale record changes nothing";
}

TEST_F(ObjectDamage, ImpactDamageDestroysTheObjectAndMakesItsSubObjects) {
  GameTypeNode* type = destroyable();
  GameInstanceNode* node = place(type, "0,2,0,0,0,0,0");
  ObjectInstance& o = instanceOf(node);
  pair(o);
  // Event 0x1 passes the pair itself, and its strength is scaled down to damage: 50000 costs 5 of
  // the 10 hit points.
  pair_.strength = 50000;
  kind(type).handleEvent(&o, nullptr, 0x1, reinterpret_cast<intptr_t>(&pair_));
  EXPECT_EQ(o.hitPoints, 5.0f);
  EXPECT_TRUE(sub_->texts.empty());
  // Six points against the five that are left: here the hit points stop at 0, unlike with the text
  // event, which lets them go negative.
  kind(type).impactDamage(o, &pair_, 6.0f, -1);
  EXPECT_EQ(o.hitPoints, 0.0f);
  EXPECT_TRUE(queued(node));
  ASSERT_EQ(sub_->texts.size(), 1u);
  // The sub-object's offset of 1 in x is added to the object's place at 0, 2, 0. The seventh
  // field, where a creation text carries its seed, holds the id of the destroyed object.
  EXPECT_EQ(sub_->texts[0], "1.000,2.000,0.000,0.000,0.000,0.000," + dec(node->id()));
  kind(type).impactDamage(o, &pair_, 6.0f, -1);
  EXPECT_EQ(sub_->texts.size(), 1u) << "gone objects take no damage";
}

TEST_F(ObjectDamage, AScrapeAboveItsThresholdPlaysAtTheContact) {
  res::ResourceNode* scrape = sampleNode(0x21);
  // The third value, 33, is the sound node 0x21 and the last one is the threshold of 2. Damage of
  // 1 stays silent and 3 plays. There is no damage line, so the object survives both calls, and
  // the hit sound is left at 0 to keep other plays out of the table.
  GameTypeNode* type = makeType("body 0 0 0 0 0 0 1 box 1 1 1\nmaterial 0 0 33 2\n");
  ObjectInstance& o = instanceOf(place(type, "0,0,0,0,0,0,0"));
  pair(o);
  kind(type).impactDamage(o, &pair_, 1.0f, -1);
  EXPECT_TRUE(plays().empty());
  kind(type).impactDamage(o, &pair_, 3.0f, -1);
  ASSERT_EQ(plays().size(), 1u);
  EXPECT_EQ(plays()[0].ownerKey, scrape->id());
}

TEST_F(ObjectDamage, APowerUpGoesOnlyToAnObjectThatAnswersInfo24) {
  GameTypeNode* type = makeType("trigger 0 0 0 0 0 0 ball 1\npowerup nitro 3 0\n");
  GameInstanceNode* node = place(type, "0,0,0,0,0,0,0");
  ObjectInstance& o = instanceOf(node);
  // The sides are swapped compared with pair(): here the object's own trigger comes first and the
  // receiver second.
  pair_.set(bodyOf(o.mainBody), otherBody_, nullptr, nullptr, nullptr, 0);
  auto& recorder = *static_cast<RecorderKind*>(lockedGameType(other_->part(), 0));
  std::string command;
  // The text is copied while the event is being handled, since the pointer in the argument need
  // not be valid once the handler returns.
  recorder.onEvent = [&] { command = reinterpret_cast<const char*>(recorder.events.back().argument); };
  kind(type).handleEvent(&o, nullptr, 0x20, reinterpret_cast<intptr_t>(&pair_));
  EXPECT_FALSE(queued(node)) << "stays";
  EXPECT_TRUE(recorder.events.empty());
  // With a nonzero answer the receiver counts as able to take the power-up, so the same event now
  // delivers the command and queues the object.
  recorder.infoAnswer = 1;
  kind(type).handleEvent(&o, nullptr, 0x20, reinterpret_cast<intptr_t>(&pair_));
  EXPECT_TRUE(queued(node));
  EXPECT_EQ(command, "pickup nitro 3");
  // A taken object stops listening: the lower 28 bits of its event mask are cleared, so it can't
  // be picked up again while it waits for deletion. Query 7 changes to 8 too, from the 1 a live
  // object gives.
  EXPECT_EQ(node->part().eventMask & 0x0FFFFFFFu, 0u);
  EXPECT_EQ(kind(type).getInfo(&o, 7, nullptr), 8u);
}

TEST_F(ObjectKind, TheOutOfSightTimerWaitsWhileTheObjectIsSeen) {
  GameTypeNode* type = makeType("");
  GameInstanceNode* node = place(type, "0,0,0,0,0,0,0", 0.5f);
  ObjectInstance& o = instanceOf(node);
  // The object's detail of 0.5 is above 0.4, so it counts as seen and the timer is set again for
  // 10 seconds later. With the threshold at 0.5 the two are equal, which already counts as out of
  // sight.
  GfxEngine::instance().detailThreshold = 0.4f;
  kind(type).handleEvent(&o, nullptr, 0x80, kOutOfSightTimer);
  EXPECT_FALSE(queued(node));
  ASSERT_NE(lastTimer(), nullptr);
  EXPECT_EQ(lastTimer()->timerId, kOutOfSightTimer);
  EXPECT_FLOAT_EQ(lastTimer()->fireTime, PhysicsWorld::instance().simulationTime() + 10.0f);
  GfxEngine::instance().detailThreshold = 0.5f;
  kind(type).handleEvent(&o, nullptr, 0x80, kOutOfSightTimer);
  EXPECT_TRUE(queued(node));
}

TEST_F(ObjectKind, AmbientSoundsPlayInsideTheirWindow) {
  res::ResourceNode* sound = sampleNode(0x22);
  setSoundVolume(kVolumeAmbience, 0.5f);
  // Sound 34 is node 0x22, with 5 to 15 seconds between plays and a window from 20:00 to 4:00
  // across midnight. That is why 23:00 and 2:00 play and noon doesn't. The volume of 0.8 is
  // multiplied by the ambience volume of 0.5, giving 0.4.
  GameTypeNode* type = makeType("sfx_random 34 30 5 15 20 4 0.8 0.3\n");
  GameInstanceNode* node = place(type, "1,2,3,0,0,0,0");
  ObjectInstance& o = instanceOf(node);
  ASSERT_NE(lastTimer(), nullptr) << "the first timer is armed at creation";
  EXPECT_EQ(lastTimer()->timerId, 1);
  EXPECT_EQ(lastTimer()->mask, 0x80000080u);
  // Read once for the whole loop: only the game clock is moved below, while timers run on
  // simulation time, which stands still here.
  const float now = PhysicsWorld::instance().simulationTime();
  struct Case {
    int hour;
    bool plays;
  } cases[] = {{23, true}, {2, true}, {12, false}};
  for (const Case& c : cases) {
    SoundSystem::instance().clearEntries();
    syncGameTime(float(c.hour * kHour));
    kind(type).handleEvent(&o, nullptr, 0x80, 1);
    EXPECT_EQ(plays().size(), c.plays ? 1u : 0u) << c.hour;
    const float delay = lastTimer()->fireTime - now;
    if (c.plays) {
      const SoundSystem::SoundEntry p = plays()[0];
      EXPECT_EQ(p.ownerKey, sound->id());
      EXPECT_FLOAT_EQ(p.start.volume, 0.4f);
      EXPECT_EQ(p.subKey, 0x3F800000u);
      EXPECT_EQ(p.start.position.z, 3.0f);
      EXPECT_FALSE(p.start.flags & SfxRef::kLoop);
      EXPECT_GE(delay, 5.0f);
      EXPECT_LE(delay, 15.0f);
    } else {
      // Outside the window the timer is still set again, only with a longer wait. Without that the
      // sound would never come back when the window opens.
      EXPECT_GE(delay, 30.0f);
      EXPECT_LE(delay, 90.0f);
    }
  }
  const size_t timers = GameWorld::instance().timers.count();
  // The timer argument packs two numbers: the low 16 bits say which timer it is and the upper ones
  // which sound. The type has only sound 0, so index 1 must neither play nor set a new timer.
  kind(type).handleEvent(&o, nullptr, 0x80, (1 << 16) + 1);
  EXPECT_EQ(GameWorld::instance().timers.count(), timers) << "an index beyond the sounds is ignored";
  setSoundVolume(kVolumeAmbience, 0.5f);
}

TEST_F(ObjectKind, TheLoopSoundPlaysInsideItsWindowAndTheObjectAnimates) {
  sampleNode(0x23);
  GameTypeNode* type = makeType("sfx_loop 35 40 20 4 0.5 1.2\n");
  GameInstanceNode* node = place(type, "0,0,0,0,0,0,0");
  ObjectInstance& o = instanceOf(node);
  // Having a loop sound is enough to put the object on the list of animated ones, and animate is
  // what starts the sound once the clock enters the window.
  EXPECT_EQ(GameWorld::instance().animateList.count(), 1u);
  kind(type).animate(&o, 0.02f);
  EXPECT_TRUE(plays().empty()) << "noon lies outside 20:00 to 04:00";
  syncGameTime(21 * kHour);
  kind(type).animate(&o, 0.02f);
  ASSERT_EQ(plays().size(), 1u);
  EXPECT_TRUE(plays()[0].start.flags & SfxRef::kLoop);
  // Compared with the current ambience volume instead of a fixed number, because this test doesn't
  // set that volume itself.
  EXPECT_EQ(plays()[0].start.volume, 0.5f * soundVolume(kVolumeAmbience));
  EXPECT_EQ(plays()[0].start.frequency, 1.2f);
}

// A surface of two halves: flat at height 2 (material 1) for x below 0, and rising at
// 45 degrees from there (material 2).
class ObjectFoliage : public ObjectKind {
protected:
  void SetUp() override {
    ObjectKind::SetUp();
    foliage_ = fixedNode(res::RESTYPE_RENDER_OBJECT, 0x40);
    auto* surface =
        static_cast<GameInstanceNode*>(addNode(res::INSTANCE_GAME, res::RIF_INSTANCE | res::RIF_OBJECT, world_));
    surface->bounds.setBox({0, 10, 0}, {20, 20, 20});
    CollisionArrays& mesh = surface->part().collision.arrays;
    const float v[][3] = {{-20, 2, -20}, {0, 2, -20}, {0, 2, 20}, {-20, 2, 20}, {20, 22, -20}, {20, 22, 20}};
    // Four floats are stored per vertex, with the last one left at 0. The indices below count
    // vertices, not floats.
    for (const auto& p : v) mesh.vertices.insert(mesh.vertices.end(), {p[0], p[1], p[2], 0});
    // Two triangles for the flat half, then two for the slope, and one material per triangle in
    // the same order. The two counts below are separate fields and must be changed along with the
    // arrays.
    mesh.indices = {0, 1, 2, 0, 2, 3, 1, 4, 5, 1, 5, 2};
    mesh.materials = {1, 1, 2, 2};
    mesh.triangleCount = 4;
    mesh.vertexCount = 6;
  }
  // Grows foliage from render type 64, which is node 0x40, with a count of 200, and returns the
  // plant positions. The lines argument starts with the mode and its sizes and may carry further
  // config lines. The result is empty if nothing grew, because no render instance is made then.
  std::vector<Vec3> grow(const std::string& lines, const char* at = "0,2,0,0,0,0,5") {
    GameTypeNode* type = makeType("bounds -10 -2 -10 10 2 10\nfoliage 64 200 " + lines + "\n");
    ObjectInstance& o = instanceOf(place(type, at));
    std::vector<Vec3> points;
    if (o.renderCount == 0) return points;
    // The plants share one render instance in the last slot. It comes from no component of the
    // type, hence the -1.
    EXPECT_EQ(o.renderComponent[o.renderCount - 1], -1);
    auto* ware = static_cast<res::RenderInstanceNode*>(o.renders[o.renderCount - 1].target());
    const std::vector<uint32_t>& items = ware->part().items;
    EXPECT_EQ(items.size() % 10, 0u);
    // A plant takes ten words: a leading 12, the position in words 1 to 3, the render type's id in
    // word 4, and in word 9 the creation seed of 5 plus the plant's index.
    for (size_t i = 0; i + 10 <= items.size(); i += 10) {
      EXPECT_EQ(items[i], 12u);
      EXPECT_EQ(items[i + 4], foliage_->id()) << "the render type by its node's id";
      EXPECT_EQ(items[i + 9], uint32_t(5 + i / 10));
      Vec3 p;
      // The words hold the bits of floats, so they are copied over; converting them as integers
      // would give wrong positions.
      std::memcpy(&p, &items[i + 1], sizeof p);
      points.push_back(p);
    }
    return points;
  }
  res::ResourceNode* foliage_ = nullptr;
};

TEST_F(ObjectFoliage, ModesOnTheSurfacesKeepToTheirAreaTriangleSlopeAndMaterial) {
  // The last value is the smallest upward part of the surface normal that is accepted. At 45
  // degrees it is about 0.707, so 0.8 leaves only the flat half while 0.6 in the later cases lets
  // the slope in too.
  std::vector<Vec3> disc = grow("0 8 8 8 0.8");
  ASSERT_FALSE(disc.empty());
  for (const Vec3& p : disc) {
    EXPECT_LE(std::hypot(p.x, p.z), 8.0f + 1e-4f);
    EXPECT_LE(p.x, 0.0f) << "the slope is too steep for 0.8";
    EXPECT_NEAR(p.y, 2.0f, 1e-5f);
  }
  // The sizes 4 and 12 are full widths, so plants reach 2 and 6 from the centre. The second line
  // allows one material, number 2, which is the slope, where the height is 2 + x.
  std::vector<Vec3> rectangle = grow("1 4 12 8 0.6\nfoliagematerials 1 2");
  ASSERT_FALSE(rectangle.empty());
  for (const Vec3& p : rectangle) {
    EXPECT_LE(std::fabs(p.x), 2.0f + 1e-4f);
    EXPECT_LE(std::fabs(p.z), 6.0f + 1e-4f);
    EXPECT_GE(p.x, 0.0f) << "material 2 only";
    EXPECT_NEAR(p.y, 2.0f + p.x, 1e-4f);
  }
  std::vector<Vec3> box = grow("2 1 1 8 0.6");
  ASSERT_FALSE(box.empty());
  for (const Vec3& p : box) {
    EXPECT_LE(std::fabs(p.x), 10.0f);
    EXPECT_LE(std::fabs(p.z), 10.0f);
    EXPECT_NEAR(p.y, p.x < 0 ? 2.0f : 2.0f + p.x, 1e-4f);
  }
}

TEST_F(ObjectFoliage, FreeModesFillTheirShapesAroundTheCentre) {
  // These modes need no surface, so no try is lost and the full 200 plants appear. Mode 10 is a
  // flat disc, 12 a ball and 13 the type's bounds box. The second character of the line tells them
  // apart below.
  struct Case {
    const char* line;
    size_t count;
  } cases[] = {{"10 6", 200}, {"12 6", 200}, {"13 6", 200}};
  for (const Case& c : cases) {
    std::vector<Vec3> points = grow(c.line);
    EXPECT_EQ(points.size(), c.count) << c.line;
    for (const Vec3& p : points) {
      const Vec3 d = p - Vec3{0, 2, 0};
      if (c.line[1] == '0') {
        EXPECT_EQ(d.y, 0.0f);
        EXPECT_LE(std::hypot(d.x, d.z), 6.0f + 1e-4f);
      } else if (c.line[1] == '2') {
        EXPECT_LE(length(d), 6.0f + 1e-4f);
      } else {
        EXPECT_LE(std::fabs(d.x), 10.0f);
        EXPECT_LE(std::fabs(d.y), 2.0f);
        EXPECT_LE(std::fabs(d.z), 10.0f);
      }
    }
  }
}

TEST_F(ObjectFoliage, TheSameSeedGrowsTheSamePlants) {
  // The shared random generator is started from the same value before both runs, and grow uses the
  // same creation seed. The positions must then agree bit for bit, which is why they are compared
  // with memcmp and not within a tolerance.
  RLSRand(99);
  std::vector<Vec3> first = grow("0 8 8 8 0.6");
  RLSRand(99);
  std::vector<Vec3> second = grow("0 8 8 8 0.6");
  ASSERT_EQ(first.size(), second.size());
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(std::memcmp(&first[i], &second[i], sizeof(Vec3)), 0);
}

TEST_F(ObjectFoliage, TriesAreCappedAndADensityBelowOneGrowsNothing) {
  MessageCapture capture;
  // The count is multiplied by the density: 200 * 1000 goes over the limit and is capped with one
  // message. Mode 13 turns each try into a plant, so the result shows the number of tries. With
  // 0.001 the product is 0.2, less than one plant.
  engineOptions().foliageDensity = 1000.0f;
  EXPECT_EQ(grow("13 6").size(), size_t(kMaxFoliageTries));
  EXPECT_EQ(capture.messages.size(), 1u);
  engineOptions().foliageDensity = 0.001f;
  EXPECT_TRUE(grow("13 6").empty());
}

}  // namespace
}  // namespace game::test
