/*
 * Runs the natives through small script classes that the tests write to disk, so argument passing,
 * return bits and registration are exercised together with the native code. One fixture drives an
 * engine model behind a DynoData object, the other binds script parts to native part objects with
 * known slots. In both, the script source has to exist before the machine starts, and the natives
 * are registered after that. Tests then call static script methods and compare the result with the
 * native state, which they read directly.
 */
#include "vehicles/part_natives.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/game_test_fixture.h"
#include "script/accessors.h"
#include "vehicles/engine_model.h"

namespace vehicles::test {
namespace {

// The script side of the engine tests. The object d keeps its model between calls, while bare has
// finalize called on it first so that calcDyno has to work without one. stepped fills torques 0,
// 100, 200 and so on; paired takes two lengths so that a test can make them differ.
const char* const kDyno =
    "package t;\n"
    "import java.game.parts.DynoData;\n"
    "public class Dyno {\n"
    "  static DynoData d;\n"
    "  static DynoData bare;\n"
    "  public static void make() { d = new DynoData(); }\n"
    "  public static void drop() { d.finalize(); }\n"
    "  public static float torque(float rpm) { return d.getTorque(rpm, 0); }\n"
    "  public static float hp(float rpm) { return d.getHP(rpm, 0); }\n"
    "  public static void stepped(int t, float max, int n) {\n"
    "    float[] a = new float[n];\n"
    "    for (int i = 0; i < n; i++) a[i] = i * 100;\n"
    "    d.setTorques(t, max, a);\n"
    "  }\n"
    "  public static void paired(int n, int m) {\n"
    "    float[] r = new float[n]; float[] a = new float[m];\n"
    "    for (int i = 0; i < n; i++) r[i] = i * 1000;\n"
    "    for (int i = 0; i < m; i++) a[i] = 50;\n"
    "    d.setTorques(0, r, a);\n"
    "  }\n"
    "  public static float derived() { d.maxRPM = 0; d.calcDyno(20); return d.maxRPM; }\n"
    "  public static float temporary() {\n"
    "    bare = new DynoData(); bare.finalize();\n"
    "    bare.torquetable = new float[300]; bare.HPtable = null;\n"
    "    bare.calcDyno(100);\n"
    "    return bare.torquetable[50];\n"
    "  }\n"
    "  public static float stepsize() { return bare.table_stepsize; }\n"
    "}\n";

class PartNatives : public game::test::GameTest {
protected:
  // The order matters: the source is written before the machine starts, and registration needs the
  // vm that startMachine sets up.
  void SetUp() override {
    GameTest::SetUp();
    writeFile("t/Dyno.java", kDyno);
    startMachine();
    InitPartNatives(*vm);
  }
  // Arguments are raw 32-bit slots, so floats go in through bits() and come back through runFloat.
  uint32_t run(const char* method, const char* descriptor, std::vector<uint32_t> args = {}) {
    return game::test::runStatic(*vm, "t.Dyno", method, descriptor, std::move(args));
  }
  float runFloat(const char* method, const char* descriptor, std::vector<uint32_t> args = {}) {
    return script::vmBitsFloat(run(method, descriptor, std::move(args)));
  }
  static uint32_t bits(float f) { return script::vmFloatBits(f); }
  // Fetches the model from the script object on each call, so a test sees null once deleteNative
  // has run instead of holding a stale pointer.
  EngineModel* model() {
    const script::Ref d = script::vm_get_static_instance_field(vm->findClass("t.Dyno"), "d");
    return d ? static_cast<EngineModel*>(vm->getNative(d, script::kNativeEngineModel)) : nullptr;
  }
  // Collects messages while a test runs, which lets PairedTorques look for the reported error.
  crvn::test::MessageCapture capture;
};

// Pins names, descriptors and order of both tables, type construction first. Adding, renaming or
// moving a row has to be matched in the list below.
TEST(PartNativeRows, Registrations) {
  std::vector<std::string> rows;
  for (auto table : {partTypeNativeRows(), partNativeRows()})
    for (const script::NativeRow& r : table) rows.push_back(std::string(r.className) + "." + r.name + r.descriptor);
  const std::vector<std::string> expected = {
      "java.game.parts.Part.createTypeBegin()V",
      "java.game.parts.Part.configureType(Ljava.lang.String;)V",
      "java.game.parts.Part.configureMesh(Ljava.util.resource.ResourceRef;II)V",
      "java.game.parts.Part.configureMesh(Ljava.util.resource.ResourceRef;I)V",
      "java.game.parts.Part.configureMesh(Ljava.util.resource.ResourceRef;)V",
      "java.game.parts.Part.configureTexture(Ljava.util.resource.ResourceRef;)V",
      "java.game.parts.Part.configureVisual(Ljava.util.resource.RenderType;)V",
      "java.game.parts.Part.configureVisual(Ljava.util.resource.RenderType;FFF)V",
      "java.game.parts.Part.configureVisual(Ljava.util.resource.RenderType;FFFFFF)V",
      "java.game.parts.Part.createTypeEnd()V",
      "java.game.parts.Part.getSlots()I",
      "java.game.parts.Part.getSlotID(I)I",
      "java.game.parts.Part.getSlotIndex(I)I",
      "java.game.parts.Part.partOnSlot(I)Ljava.game.parts.Part;",
      "java.game.parts.Part.slotIDOnSlot(I)I",
      "java.game.parts.Part.getSlotPos(I)Ljava.lang.Vector3;",
      "java.game.parts.Part.getSlotBoneID(I)I",
      "java.game.parts.Part.getSlotDamage(I)Ljava.lang.String;",
      "java.game.parts.Part.setSlotDamage(ILjava.lang.String;)V",
      "java.game.parts.Part.setSlotPos(ILjava.lang.Vector3;Ljava.lang.Ypr;)V",
      "java.game.parts.Part.disableSlot(II)V",
      "java.game.parts.Part.isSlotDisabled(I)I",
      "java.game.parts.Part.getVehicle()Ljava.game.Vehicle;",
      "java.game.parts.Part.getWear()F",
      "java.game.parts.Part.setWear(F)F",
      "java.game.parts.Part.setMaxWear(F)V",
      "java.game.parts.Part.getTear()F",
      "java.game.parts.Part.setTear(F)F",
      "java.game.parts.Part.getTexture()I",
      "java.game.parts.Part.setTexture(I)I",
      "java.game.parts.Part.getMesh()I",
      "java.game.parts.Part.setMesh(I)I",
      "java.game.parts.Part.getRenderType()I",
      "java.game.parts.Part.setRenderType(I)I",
      "java.game.parts.Part.getLogo()I",
      "java.game.parts.Part.getMass()F",
      "java.game.parts.Part.setSfxLoopParams(FF)I",
      "java.game.parts.Part.flap(I)I",
      "java.game.parts.Part.setDirt(FI)V",
      "java.game.parts.Part.getDirt()F",
      "java.game.parts.Wheel.getWheelIndex()I",
      "java.game.parts.Wheel.getWheelInfo()Ljava.game.parts.WheelRef;",
      "java.game.parts.DynoData.newNative()V",
      "java.game.parts.DynoData.deleteNative()V",
      "java.game.parts.DynoData.calcDyno(F)F",
      "java.game.parts.DynoData.getTorque(FF)F",
      "java.game.parts.DynoData.getHP(FF)F",
      "java.game.parts.DynoData.setTorques(IF[F)V",
      "java.game.parts.DynoData.setTorques(I[F[F)V",
  };
  EXPECT_EQ(rows, expected);
}

TEST_F(PartNatives, ModelLivesFromNewToDeleteNative) {
  run("make", "()V");
  EngineModel* m = model();
  ASSERT_NE(m, nullptr);
  // Taken while the model is alive: after drop, m dangles, and the handle is the means left to
  // show that the model is gone.
  const uint32_t handle = m->handle();
  EXPECT_EQ(EngineModel::find(handle), m);
  run("drop", "()V");
  EXPECT_EQ(model(), nullptr);
  EXPECT_EQ(EngineModel::find(handle), nullptr) << "freed: a car naming it finds none";
}

TEST_F(PartNatives, TableLookup) {
  run("make", "()V");
  // Three entries up to 200 leave two intervals, hence the step of 200 / 2 = 100.
  run("stepped", "(IFI)V", {0, bits(200), 3});  // step 100, entries 0, 100, 200
  ASSERT_EQ(model()->tables[0].step, 100);
  // 50 and 150 fall halfway between entries and are interpolated. The table's last speed, 200,
  // already counts as outside and gives 0, as does a negative speed.
  struct Case {
    float rpm, torque;
  } cases[] = {{50, 50}, {150, 150}, {200, 0}, {-1, 0}, {0, 0}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(runFloat("torque", "(F)F", {bits(c.rpm)}), c.torque) << c.rpm;
  // Power is interpolated between its own entries rather than computed from the interpolated
  // torque: the entries at 100 and 200 are about 1.404 and 5.617, so 150 gives about 3.510. Torque
  // times speed at 150 would give about 3.159.
  EXPECT_FLOAT_EQ(runFloat("hp", "(F)F", {bits(150)}), 0.5f * (100 * 100 * 0.00014041568f + 200 * 200 * 0.00014041568f));
}

TEST_F(PartNatives, SetTorquesSteps) {
  run("make", "()V");
  // The step is the maximum divided by the number of intervals: 7000 / 7 = 1000 for eight entries.
  // A single entry has no interval and takes the whole 7000.
  struct Case {
    int32_t table, count;
    float maxRpm;
    int32_t step;
  } cases[] = {{0, 8, 7000, 1000}, {0, 1, 7000, 7000}, {1, 8, 7000, 1000}};
  for (const Case& c : cases) {
    run("stepped", "(IFI)V", {uint32_t(c.table), bits(c.maxRpm), uint32_t(c.count)});
    EXPECT_EQ(model()->tables[c.table].step, c.step) << c.count;
    EXPECT_EQ(model()->tables[c.table].count, c.count);
    // The largest torque is that of the last entry, 700 for eight entries and 0 for one. The
    // second case therefore also shows that the maximum falls again and is not carried over.
    EXPECT_EQ(model()->maxTorque, float((c.count - 1) * 100));
  }
  run("stepped", "(IFI)V", {2, bits(7000), 4});  // no third table
  // Both calls pass four torques, so accepting this one would turn the count of table 0 from 1
  // into 4. The third case above wrote to table 1 and left that count alone.
  run("stepped", "(IFI)V", {0, bits(-1), 4});   // a negative maxRPM
  EXPECT_EQ(model()->tables[0].count, 1) << "as the second case left it";
}

TEST_F(PartNatives, PairedTorques) {
  run("make", "()V");
  run("paired", "(II)V", {4, 4});
  // The script's speeds are 0, 1000, 2000 and 3000; the last becomes the model's limit.
  EXPECT_EQ(model()->maxRPM, 3000);
  EXPECT_EQ(model()->tables[0].count, 4);
  // Four speeds against three torques. Had the call gone through, the count would now be 3.
  run("paired", "(II)V", {4, 3});
  EXPECT_EQ(model()->tables[0].count, 4) << "nothing changes";
  bool reported = false;
  // Searches within each text, so anything the machine puts around the message does not matter.
  for (const auto& m : capture.messages) reported |= m.text.find("inconsistent torque array sizes!") != std::string::npos;
  EXPECT_TRUE(reported);
}

TEST_F(PartNatives, InconsistentSizesAreFatalBeforeTheGameStarts) {
  run("make", "()V");
  // With no non-fatal errors allowed, the mismatch that PairedTorques survives ends in an
  // exception.
  vm->nonFatalErrors = 0;
  try {
    run("paired", "(II)V", {4, 3});
    // Reached only if the call returns normally, so a missing exception fails the test instead of
    // passing unnoticed.
    ADD_FAILURE() << "not fatal";
  } catch (const crvn::test::FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("inconsistent torque array sizes!"), std::string::npos) << e.what();
  }
}

TEST_F(PartNatives, CalcDynoWritesBack) {
  run("make", "()V");
  // The script sets maxRPM to 0 before calcDyno and reads it back afterwards, so the value has to
  // come from the calculation: 45 / 0.043 * 9.549296, about 9993.4.
  EXPECT_NEAR(runFloat("derived", "()F"), 45 / 0.043f * 9.549296f, 0.1f) << "the sample's derived limit";
  // The script leaves HPtable null, so this also covers fillArray skipping an array that is not
  // there.
  EXPECT_GT(runFloat("temporary", "()F"), 0) << "a temporary model fills the script's table";
  // Has to follow the call above, which creates the object that stepsize reads.
  EXPECT_GT(runFloat("stepsize", "()F"), 0);
}

}  // namespace
}  // namespace vehicles::test

#include "game/object_creation.h"
#include "vehicles/part_instance_test.h"

namespace vehicles::test {
namespace {

// The script side of the part tests: thin wrappers around the natives of the part in p. Some fold
// two results into one number, such as texture, which returns setTexture's answer times 1000 plus
// the current texture id. slotX returns -99 where getSlotPos gives null.
const char* const kParts =
    "package t;\n"
    "import java.game.parts.Part;\n"
    "import java.game.parts.Wheel;\n"
    "public class Parts {\n"
    "  public static Part p;\n"
    "  public static float wear() { return p.getWear(); }\n"
    "  public static float setWear(float w) { return p.setWear(w); }\n"
    "  public static float tear() { return p.getTear(); }\n"
    "  public static float setTear(float t) { return p.setTear(t); }\n"
    "  public static int slotId(int i) { return p.getSlotID(i); }\n"
    "  public static int slotIndex(int id) { return p.getSlotIndex(id); }\n"
    "  public static int slots() { return p.getSlots(); }\n"
    "  public static int disabled(int id, int mode) { p.disableSlot(id, mode); return p.isSlotDisabled(id); }\n"
    "  public static int wheel() { return ((Wheel) p).getWheelIndex(); }\n"
    "  public static int logo() { return p.getLogo(); }\n"
    "  public static float slotX(int id) { java.lang.Vector3 v = p.getSlotPos(id); if (v == null) return -99; return v.x; }\n"
    "  public static int damageLength(int i) { return p.getSlotDamage(i).length(); }\n"
    "  public static void damage(int i, int clear) { if (clear == 1) p.setSlotDamage(i, \"\"); else p.setSlotDamage(i, \"1,2,3,0,0,0\"); }\n"
    "  public static float mass() { return p.getMass(); }\n"
    "  public static int texture(int id) { return p.setTexture(id) * 1000 + p.getTexture(); }\n"
    "  public static void move(int id, float x) { java.lang.Vector3 v = new java.lang.Vector3(); v.x = x; p.setSlotPos(id, v, null); }\n"
    "  public static void home(int id) { p.setSlotPos(id, null, null); }\n"
    "  public static float dirt(float d) { p.setDirt(d, 0); return p.getDirt(); }\n"
    "  public static int empty(int id) { if (p.partOnSlot(id) == null) return 1; return 0; }\n"
    "}\n";

// Script Part (or Wheel) objects on part objects of a type with slots 1 and 3.
class PartObjectNatives : public PartTest {
protected:
  void SetUp() override {
    PartTest::SetUp();
    const char* vehicle = "java/game/Vehicle.java";
    // The vehicle script is copied in from the samples before the machine starts, next to the
    // test's own source.
    std::filesystem::copy_file(std::filesystem::path(CRVN_SAMPLE_DIR) / vehicle, vehicle);
    writeFile("t/Parts.java", kParts);
    startMachine();
    InitPartNatives(*vm);
    // The last number of a slot line is its id, so index 0 has id 1 and index 1 has id 3. Keeping
    // the two apart shows up a native that confuses index and id.
    type_ = &newType("body 0 0 0 0 0 0 1 box 0.5 0.5 0.5\nslot 0 0 0 0 0 0 1\nslot 0.5 0 0 0 0 0 3\n");
  }
  // A new part object behind the script's Part (or Wheel).
  PartInstance& bind(bool wheel = false) {
    PartInstance& p = newPart(*type_);
    const script::Ref object = vm->findClass(wheel ? "java.game.parts.Wheel" : "java.game.parts.Part")->newInstance();
    // Links the script object to the native part by hand, in the same native slot that partOf
    // reads.
    auto* handle = new res::ResRef;
    handle->setNode(p.object.target());
    vm->setNative(object, script::kNativeResRef, handle);
    // The script methods reach the part through this static field, so a test has to call bind
    // before it runs any of them.
    script::vm_find_set_static_instance_field(vm->findClass("t.Parts"), "p", object);
    return p;
  }
  uint32_t run(const char* method, const char* descriptor, std::vector<uint32_t> args = {}) {
    return game::test::runStatic(*vm, "t.Parts", method, descriptor, std::move(args));
  }
  float runFloat(const char* method, const char* descriptor, std::vector<uint32_t> args = {}) {
    return script::vmBitsFloat(run(method, descriptor, std::move(args)));
  }
  static uint32_t bits(float f) { return script::vmFloatBits(f); }
  part* type_ = nullptr;
};

// Builds a part type from script with a chosen number of visuals and meshes. One more mesh, with
// mask 3 and id 9, is added after the loop, so the type is offered meshes + 1 of them.
const char* const kDoor =
    "package t;\n"
    "import java.game.parts.Part;\n"
    "import java.util.resource.ResourceRef;\n"
    "public class Door extends Part {\n"
    "  public static void build(int visuals, int meshes) {\n"
    "    createTypeBegin();\n"
    "    configureType(\"slot 0 0 0 0 0 0 4\");\n"
    "    ResourceRef mesh = new ResourceRef(); mesh.set(\"parts.rpk\", 10);\n"
    "    for (int i = 0; i < meshes; i++) configureMesh(mesh);\n"
    "    configureMesh(mesh, 3, 9);\n"
    "    for (int i = 0; i < visuals; i++) configureVisual(null);\n"
    "    createTypeEnd();\n"
    "  }\n"
    "}\n";

TEST_F(PartObjectNatives, TypeConstruction) {
  writeFile("t/Door.java", kDoor);
  crvn::test::MessageCapture capture;
  // 49 visuals, one more than fit, and one plain mesh ahead of the explicit one.
  game::test::runStatic(*vm, "t.Door", "build", "(II)V", {49, 1});
  res::ResourceNode* node = classTypeNode(*vm, vm->findClass("t.Door")).target();
  GameTypePart* typePart = gameTypePart(node);
  ASSERT_TRUE(typePart);
  auto* type = dynamic_cast<part*>(typePart->gameType);
  ASSERT_TRUE(type);
  EXPECT_EQ(type->slotCount, 1);
  EXPECT_EQ(type->bodyCount, kMaxBodyDefs) << "a 49th visual changes nothing";
  size_t warnings = 0;
  // Comparing with 0 counts only messages that begin with this text, not ones that merely contain
  // it.
  for (const auto& m : capture.messages) warnings += m.text.find("Invalid renderdef (00000000) in t.Door") == 0;
  // One warning per null visual that found room. The 49th is turned away before it can warn.
  EXPECT_EQ(warnings, 48u);
  ASSERT_EQ(type->meshEntryCount, 2);
  // A mesh configured without an id gets the number of entries before it, 0 for the first. The
  // explicit mesh keeps the 9 and the mask 3 it was given.
  EXPECT_EQ(type->meshes[0].id, 0) << "the count so far";
  EXPECT_EQ(type->meshes[0].mask, 0u);
  EXPECT_EQ(type->meshes[1].id, 9);
  EXPECT_EQ(type->meshes[1].mask, 3u);
}

TEST_F(PartObjectNatives, ASeventeenthMeshIsIgnored) {
  writeFile("t/Door.java", kDoor);
  // With the extra mesh from build, 18 are offered in all; the entry count still stops at the
  // limit.
  game::test::runStatic(*vm, "t.Door", "build", "(II)V", {0, 17});
  auto* type = dynamic_cast<part*>(gameTypePart(classTypeNode(*vm, vm->findClass("t.Door")).target())->gameType);
  ASSERT_TRUE(type);
  EXPECT_EQ(type->meshEntryCount, kMaxMeshEntries);
}

TEST_F(PartObjectNatives, WearAndTear) {
  PartInstance& p = bind();
  EXPECT_EQ(runFloat("wear", "()F"), 1) << "a new part";
  EXPECT_EQ(runFloat("setWear", "(F)F", {bits(0.25f)}), 0.25f);
  EXPECT_EQ(runFloat("wear", "()F"), 0.25f);
  EXPECT_EQ(runFloat("setTear", "(F)F", {bits(2)}), 2);
  EXPECT_EQ(runFloat("tear", "()F"), 2);
  // setTear(2) also sets the scale to 1 / 2.
  EXPECT_EQ(p.damageScale, 0.5f);
  EXPECT_EQ(run("logo", "()I"), 0u);
  EXPECT_EQ(runFloat("dirt", "(F)F", {bits(0.75f)}), 0.75f);
  // The other half of the dirt pair: 1 - 0.75.
  EXPECT_EQ(p.tintGreen, 0.25f);
  EXPECT_FLOAT_EQ(runFloat("mass", "()F"), 1) << "the type's one body";
  // 1 * 1000 + 0: the call reports a usable part, yet the texture id is still 0 afterwards.
  EXPECT_EQ(run("texture", "(I)I", {20}), 1000u) << "a part without texture keeps none";
}

TEST_F(PartObjectNatives, Slots) {
  bind();
  EXPECT_EQ(run("slots", "()I"), 2u);
  // Index 1 is the second slot line of the type, whose id is 3.
  EXPECT_EQ(run("slotId", "(I)I", {1}), 3u);
  EXPECT_EQ(run("slotId", "(I)I", {uint32_t(-1)}), 0u) << "a loose part hangs on no slot";
  EXPECT_EQ(run("slotIndex", "(I)I", {3}), 1u);
  // An unknown id gives 0, which is also the index of slot 1.
  EXPECT_EQ(run("slotIndex", "(I)I", {9}), 0u);
  struct Case {
    // The cases run on the same slot, each starting from the state the previous one left. Mode 0
    // thus has to clear what mode 2 set, and the unknown mode 7 has to leave the slot enabled.
    int32_t mode;
    uint32_t state;
  } cases[] = {{1, 1}, {2, 2}, {0, 0}, {7, 0}};
  for (const Case& c : cases) EXPECT_EQ(run("disabled", "(II)I", {3, uint32_t(c.mode)}), c.state) << c.mode;
  EXPECT_EQ(run("disabled", "(II)I", {9, 1}), 0u) << "no such slot";
  EXPECT_EQ(runFloat("slotX", "(I)F", {3}), 0.5f);
  EXPECT_EQ(runFloat("slotX", "(I)F", {9}), -99) << "null for no such slot";
  EXPECT_EQ(run("empty", "(I)I", {3}), 1u);
  EXPECT_EQ(run("damageLength", "(I)I", {0}), 0u) << "an undisplaced slot";
  EXPECT_EQ(run("damageLength", "(I)I", {2}), 0u) << "an index equal to the slot count";
  // The damage natives take an index and slotX an id, so index 1 here and id 3 below are the same
  // slot.
  run("damage", "(II)V", {1, 0});
  EXPECT_EQ(runFloat("slotX", "(I)F", {3}), 1);
  // Six numbers with three decimals and five commas, the form getSlotDamage writes.
  EXPECT_EQ(run("damageLength", "(I)I", {1}), std::string("1.000,2.000,3.000,0.000,0.000,0.000").size());
  run("damage", "(II)V", {1, 1});
  EXPECT_EQ(run("damageLength", "(I)I", {1}), 0u) << "cleared, the pose kept";
  // Still the x of 1 from the damage text: an empty text removes the mark and nothing else.
  EXPECT_EQ(runFloat("slotX", "(I)F", {3}), 1);
  run("home", "(I)V", {3});
  EXPECT_EQ(runFloat("slotX", "(I)F", {3}), 0.5f) << "back to its definition";
  run("move", "(IF)V", {3, bits(0.25f)});
  // The defined 0.5 plus the offset of 0.25.
  EXPECT_EQ(runFloat("slotX", "(I)F", {3}), 0.75f);
  EXPECT_GT(run("damageLength", "(I)I", {1}), 0u) << "displaced";
}

TEST_F(PartObjectNatives, WheelIndexFromTheMount) {
  PartInstance& p = bind(true);
  // Checks both ends of the accepted mounts: 101 gives the first index and 400 the last, 9, while
  // their outer neighbours 100 and 401 give -1.
  struct Case {
    int32_t mount, index;
  } cases[] = {{123, 2}, {100, -1}, {401, -1}, {101, 0}, {400, 9}};
  for (const Case& c : cases) {
    // Written straight into the instance, since the native reads nothing else of the part; no
    // vehicle or attached slot is needed.
    p.mountSlotType = c.mount;
    EXPECT_EQ(int32_t(run("wheel", "()I")), c.index) << c.mount;
  }
}

}  // namespace
}  // namespace vehicles::test
