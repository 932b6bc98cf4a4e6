/*
 * Runs the car's script natives from end to end: small Java classes call them by the car's
 * resource id, and the tests compare the answers and the changed fields with the C++ car. The
 * fixture writes those classes to disk, starts a game world from a tiny pack, builds a
 * four-wheeled car type from configuration text and makes one car of it. Tests change that car
 * directly and then query it, or call a setter and read the field. World, physics and settings are
 * singletons, so whatever a test alters has to be restored.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "game/game_world.h"
#include "game/object_creation.h"
#include "render/scene/gfx_engine.h"
#include "resources/node_creation.h"
#include "script/accessors.h"
#include "script/java_machine.h"
#include "tools/rpk/game_data.h"
#include "vehicles/car_type.h"
#include "vehicles/chassis_natives.h"
#include "vehicles/part_instance_test.h"
#include "vehicles/vehicle_settings.h"

namespace vehicles::test {
namespace {

// Script calls on the car of id `car` (and its sub-objects) that the tests look at.
const char* const kProbe = R"(package t;
import java.game.parts.*;
import java.lang.Vector3;
import java.util.resource.ResourceRef;
public class Probe {
  static WheelRef kept;
  static Chassis at(int id) { Chassis c = new Chassis(); c.set(id); return c; }
  static Vehicle vehicle(int id) { Vehicle v = new Vehicle(); v.set(id); return v; }
  public static int sameExtents(int id) {
    Vector3 a = at(id).getMin(); Vector3 b = at(id).getMax();
    if (a.x == b.x && a.y == b.y && a.z == b.z) return 1;
    return 0;
  }
  public static float minY(int id) { return at(id).getMin().y; }
  public static float lateralG(int id) { return at(id).getLateralG(); }
  public static float mass(int id) { return at(id).getMass(); }
  public static float rpm(int id) { return at(id).getRPM(); }
  public static float tank(int id) { return at(id).getN2OTankLevel(); }
  public static float sala(int id, int index) { return at(id).getSalaTemp(index); }
  public static int gear(int id) { return at(id).getGear(); }
  public static int wheels(int id) { return at(id).getWheels(); }
  public static int horn(int id) { return vehicle(id).getHorn(); }
  public static float diffLock(int id, int index) { return at(id).getDiffLock(index); }
  public static void hornSfx(int id, int slot) { at(id).setHornSFX(null, 0.5, slot); }
  public static void turbo(int id, int length) { at(id).setTurboParams(new float[length], 9); }
  public static void cooling(int id) { at(id).setCooling(-1, -2, -3); }
  public static void gears(int id, int length) {
    float[] r = null;
    if (length >= 0) r = new float[length];
    for (int i = 0; i < length; i++) r[i] = i + 1;
    at(id).setGearRatios(r, -3, 4);
  }
  public static String wheelDamage(int id, int wheel) { return at(id).getWheelDamage(wheel); }
  public static void displace(int id, int wheel, String text) { at(id).setWheelDamage(wheel, text); }
  public static int wheelInfoIsNull(int id, int wheel) {
    if (at(id).getWheelInfo(wheel) == null) return 1;
    return 0;
  }
  public static int buck(int id, int part, int handle, float a) { return at(id).setBuck(part, handle, a, 1, 0, 1); }
  public static void differential(int id, int index) { at(id).getDifferential(index).set(4, 3, -2); }
  public static void differentialSplit(int id, int index) { at(id).getDifferential(index).set(1, 1, 1, 0.25); }
  public static void differentialTable(int id, int curve, int points) {
    float[] xs = new float[points]; float[] ys = new float[points];
    for (int i = 0; i < points; i++) { xs[i] = i; ys[i] = 10 * i; }
    at(id).getDifferential(0).setTable(curve, xs, ys);
    at(id).getDifferential(0).setTable(curve, null, ys);
  }
  public static void turboNull(int id) { at(id).setTurboParams(null, 3); }
  public static int sfxItems(int id, int index) { return at(id).getSfxTable(index).getItems(); }
  public static int sfxTableIsNull(int id, int index) {
    if (at(id).getSfxTable(index) == null) return 1;
    return 0;
  }
  public static void addSfx(int id, int sound, int times, float reference) {
    ResourceRef r = new ResourceRef(); r.set(sound);
    SfxTable t = at(id).getSfxTable(2);
    for (int i = 0; i < times; i++) t.addItem(r, reference, 1000, 2000, 0.5, 1);
  }
  public static float wheelRadius(int id, float r) { WheelRef w = at(id).getWheelInfo(0); w.setRadius(r); return w.getRadius(); }
  public static void damping1(int id, float v) { at(id).getWheelInfo(0).setDamping(v); }
  public static float drive(int id, float v) { WheelRef w = at(id).getWheelInfo(0); w.setDrive(v); return w.getDrive(); }
  public static void pacejka(int id) {
    WheelRef w = at(id).getWheelInfo(0);
    int[] index = new int[3]; float[] value = new float[2];
    index[0] = 18; index[1] = 40; index[2] = 3; value[0] = 25000; value[1] = 7;
    w.setPacejka(5, index, value);
    w.setPacejka(18, 25000); w.setPacejka(6, 18, 25000); w.setPacejka(40, 1); w.setPacejka(32, 0, 1);
  }
  public static void bearing(int id, float v) { at(id).getWheelInfo(1).setBearing(v); }
  public static float damage(int id) { return at(id).getWheelInfo(0).getDamage(); }
  public static void tyreNumber(int id, int n) { at(id).getWheelInfo(0).setTyre(n); }
  public static void opposite(int id, int n) { at(id).getWheelInfo(0).setOppWheel(n); }
  public static void fatal(int id, int which) {
    WheelRef w = at(id).getWheelInfo(0);
    if (which == 0) w.setForce(0);
    if (which == 1) w.setBearing(-1);
    if (which == 2) w.setTyre(0.3, 0, 1);
    if (which == 3) w.setTyre(0, 1000, 1);
    if (which == 4) w.setMass(0);
    if (which == 5) w.setPacejka(0, new int[1], new float[2]);
    if (which == 6) at(id).getDifferential(0).setTable(0, new float[1], new float[2]);
  }
  public static int coupeWheels() {
    java.game.cars.Coupe c = new java.game.cars.Coupe();
    c.createNativeInstance(null, null, "0,1,0,0,0,0,0", null);
    return c.getWheels();
  }
  public static void keep(int id) { kept = at(id).getWheelInfo(0); }
  public static float keptRadius() { kept.setRadius(3); kept.setDamping(1, 2); return kept.getRadius(); }
}
)";

// A car type built by its class's static initialiser, made by the script.
const char* const kBuilt = R"(package t;
import java.game.parts.Chassis;
public class Built extends Chassis {
  // Static blocks compile to nothing: the type is a static field's initialiser.
  static int built = build();
  static int build() {
    createTypeBegin();
    configureType("body 0 0 0 0 0 0 1000 box 0.9 0.3 2.1");
    configureType("mass 1000");
    configureType("type 20 tyre 0.32 0 0");
    configureType("wheel -0.8 0 -1.3 0 0 0 1 0 1 0 1 1 0");
    configureType("spring 0.15 0.08 0.1");
    configureType("type 20 tyre 0.32 0 0");
    configureType("wheel 0.8 0 -1.3 0 0 0 1 0 1 0 1 1 0");
    configureType("spring 0.15 0.08 0.1");
    createTypeEnd();
    return 1;
  }
  public static int make() {
    Built b = new Built();
    b.createNativeInstance(null, null, "0,1,0,0,0,0,0", null);
    return b.getWheels();
  }
}
)";

// The centre line's 0.25 is the height that CarQueries expects back from getMin.
constexpr const char* kChassisWithCentre = "body 0 0 0 0 0 0 1000 box 0.9 0.3 2.1\nmass 1000\ncenter 0 0.25 0.5\n";
std::string plainWheel(float x, float z) {
  return "type 20 tyre 0.32 0 0\nwheel " + std::to_string(x) + " 0 " + std::to_string(z) +
         " 0 0 0 1 0 1 0 1 1 0\nspring 0.15 0.08 0.1\n";
}

// A started world whose machine has the car classes' natives, a car of four wheels and
// the probe's classes.
class ChassisNatives : public PartTest {
protected:
  // The order matters: sources, sample cars and pack are on disk before the world starts, and the
  // car type is made only in the running world.
  void SetUp() override {
    PartTest::SetUp();
    std::filesystem::create_directories("cars");
    // Without options this copies the files directly inside the folder, not its subfolders, and
    // throws if one already exists. The coupe test later reads cars/coupe.cfg from here.
    std::filesystem::copy(std::filesystem::path(CRVN_SAMPLE_DIR) / "cars", "cars");
    writeFile("t/Probe.java", kProbe);
    writeFile("t/Built.java", kBuilt);
    rpk::PackWriter writer;
    // The pack holds just two nodes: this one with id 1 and a game object with id 4.
    rpk::Node types;
    types.id = 1;
    types.type = res::RESTYPE_GAME;
    writer.addNode(types);
    writer.addNode(game::test::gameObject(4, rpk::GameObjectData().bytes));
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(writer.build(bytes, &error)) << error;
    // The save answers the number of bytes written, so a short write stops the test here and not
    // later in the world's start.
    ASSERT_EQ(RLSaveFile("system.rpk", bytes.data(), int(bytes.size())), int(bytes.size()));
    registerVehicleKinds();
    ASSERT_EQ(GameWorld::instance().init(), 1);
    // The world's start copies the sample's options into the settings.
    resetSettings();
    auto* type = new car;
    // Wheels 0 and 1 lie at z -1.3, wheels 2 and 3 at z 1.3, and the odd ones at positive x. The
    // single slot is the one that IntactWheelIsWhole fills.
    type->configText = std::string(kChassisWithCentre) + plainWheel(-0.8f, -1.3f) + plainWheel(0.8f, -1.3f) +
                       plainWheel(-0.8f, 1.3f) + plainWheel(0.8f, 1.3f) + "slot 0 0 0 0 0 0 7\nslottype 101\n";
    addType(type);
    // The text is parsed here, so configText must be complete by now, and the object below needs
    // the loaded type.
    type->loadType();
    carType = type;
    object = newObject(typeNode(*type), "0,1,0,0,0,0,0");
    // A plain pointer into the object's instance: it is valid only until the object is destroyed.
    c = &static_cast<CarInstance&>(instanceOf(object));
  }
  // Undone in stages: the scripts stop first, then the base fixture cleans up, and the world
  // itself goes last.
  void TearDown() override {
    GameWorld::instance().shutdownScripts();
    PartTest::TearDown();
    GameWorld::instance().shutdown();
    resetSettings();
  }
  // Later tests of the binary read the render settings too (the view's blur).
  static void resetSettings() {
    // Both settings outlive the fixture, so they are put back to their defaults before and after
    // each test.
    vehicleSettings() = VehicleSettings{};
    GfxEngine::instance().settings() = {};
  }

  script::JavaMachine& machine() { return *GameWorld::instance().machine(); }
  // Arguments and result are raw 32-bit words: floats go in through bits() and come out through
  // runFloat. The descriptor has to match the Probe method exactly.
  uint32_t run(const char* method, const char* descriptor, std::vector<uint32_t> args = {}) {
    return game::test::runStatic(machine(), "t.Probe", method, descriptor, std::move(args));
  }
  // Probe makes a fresh Chassis or Vehicle object for a call and sets this id on it, so no script
  // object of the car is needed here.
  uint32_t id() const { return object->id(); }
  float runFloat(const char* method, const char* descriptor, std::vector<uint32_t> args) {
    return script::vmBitsFloat(run(method, descriptor, std::move(args)));
  }
  std::string text(uint32_t string) {
    const script::StringEntry* entry = string ? machine().stringOf(string) : nullptr;
    // A null string gets a text of its own, so that a test can tell it from an empty one.
    return entry ? std::string(entry->text.begin(), entry->text.end()) : "<null>";
  }
  static uint32_t bits(float f) { return script::vmFloatBits(f); }

  // SetUp fills these three, and tests use them to reach past the script into the type, the node
  // and the car.
  car* carType = nullptr;
  res::ResourceNode* object = nullptr;
  CarInstance* c = nullptr;
};

// The world's start has already registered the rows, so the second call must stop at its check and
// leave the count alone.
TEST_F(ChassisNatives, RegistersEveryRowOnce) {
  const size_t rows = machine().natives().size();
  InitChassisNatives(machine());
  EXPECT_EQ(machine().natives().size(), rows);
  // The differential rows are registered last, so finding one shows that the first run got to the
  // end.
  EXPECT_NE(machine().findNative("java.game.parts.CarDifferential", "set", "(IFFF)V"), nullptr);
}

TEST_F(ChassisNatives, CarQueries) {
  EXPECT_EQ(run("sameExtents", "(I)I", {id()}), 1u);
  EXPECT_NEAR(runFloat("minY", "(I)F", {id()}), 0.25f, 1e-4f) << "the centre offset carried to the body";
  // The sign must go and the unit change: 100 rad/s times 9.549296 is 954.9296 RPM.
  c->smoothedEngineSpeed = -100;
  EXPECT_FLOAT_EQ(runFloat("rpm", "(I)F", {id()}), 954.9296f) << "never negative";
  c->nitroLevel = 5;
  // With a level of 5 and a size of 0, a plain division would give infinity.
  c->params->tank_nitro = 0;
  EXPECT_EQ(runFloat("tank", "(I)F", {id()}), 0.0f);
  c->params->lastBackfire = 3;
  EXPECT_EQ(runFloat("sala", "(II)F", {id(), 0}), 3.0f);
  // The same car answers 0 for index 1, though its stored value is still 3.
  EXPECT_EQ(runFloat("sala", "(II)F", {id(), 1}), 0.0f);
  c->gear = 3;
  EXPECT_EQ(run("gear", "(I)I", {id()}), 3u);
  EXPECT_EQ(run("wheels", "(I)I", {id()}), 4u);
  // Two different values show which field was read: a negative index must reach the centre, and 5
  // must wrap to axle 1.
  c->centreDiffLock = 0.7f;
  c->diffLock[1] = 0.2f;
  EXPECT_FLOAT_EQ(runFloat("diffLock", "(II)F", {id(), uint32_t(-3)}), 0.7f) << "the centre";
  EXPECT_FLOAT_EQ(runFloat("diffLock", "(II)F", {id(), 5}), 0.2f) << "axle 5 mod 4";
  EXPECT_EQ(run("horn", "(I)I", {id()}), 0u) << "no horn sound";
  EXPECT_GT(runFloat("mass", "(I)F", {id()}), 0.0f);
}

TEST_F(ChassisNatives, GForcesWithoutGravityAreZero) {
  // An acceleration of one g towards negative x must read as plus one, since the query turns the
  // sign.
  c->smoothedAcceleration = {-9.81f, 0, 0};
  EXPECT_NEAR(runFloat("lateralG", "(I)F", {id()}), 1.0f, 1e-3f);
  PhysicsWorld& world = PhysicsWorld::instance();
  // The physics world is shared, so its gravity is saved here and put back before the check.
  const Vec3 gravity = world.gravity;
  world.gravity = {};
  // The raw bits are compared because -0 equals 0 as a float. As bits, -0 would be 0x80000000 and
  // fail.
  const uint32_t lateral = run("lateralG", "(I)F", {id()});
  world.gravity = gravity;
  EXPECT_EQ(lateral, 0u) << "0, not -0";
}

TEST_F(ChassisNatives, ParameterSetters) {
  // The reference stays good because none of these setters gives the car a new parameter record,
  // as forceUpdate would.
  CarParams& p = *c->params;
  // Four different pitches, so that a write to a wrong slot shows.
  const float pitches[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  std::copy(pitches, pitches + 4, p.hornPitch);
  run("hornSfx", "(II)V", {id(), 4});
  EXPECT_TRUE(std::equal(pitches, pitches + 4, p.hornPitch)) << "slot 4 is none";
  run("hornSfx", "(II)V", {id(), 2});
  EXPECT_FLOAT_EQ(p.hornPitch[2], 0.5f);
  EXPECT_FLOAT_EQ(p.hornPitch[1], 0.2f);

  // The 7 is a marker: an array of 35 is too short and must leave the table alone while the kind
  // still changes. An array of 36 is taken, and its zeros overwrite the marker.
  p.turbo[0] = 7;
  run("turbo", "(II)V", {id(), 35});
  EXPECT_EQ(p.turbo[0], 7.0f);
  EXPECT_EQ(p.turboKind, 9);
  run("turbo", "(II)V", {id(), 36});
  EXPECT_EQ(p.turbo[0], 0.0f);

  run("turboNull", "(I)V", {id()});
  EXPECT_EQ(p.turboKind, 3) << "the kind without a table";

  // The script passes -1, -2 and -3, and each comes out as its own replacement value: 10, 50 and
  // 0.
  run("cooling", "(I)V", {id()});
  EXPECT_EQ(p.cooling[0], 10.0f);
  EXPECT_EQ(p.cooling[1], 50.0f);
  EXPECT_EQ(p.cooling[2], 0.0f);

  run("gears", "(II)V", {id(), uint32_t(-1)});
  EXPECT_EQ(p.gearCount, 4) << "a null array changes nothing";
  // The script offers the ratios 1 to 9. Six are kept from index 1 on, so index 6 holds 6; the -3
  // goes into the place after them, and 4 becomes the final drive.
  run("gears", "(II)V", {id(), 9});
  EXPECT_EQ(p.gearCount, 6) << "six ratios at most";
  EXPECT_EQ(p.gearRatios[6], 6.0f);
  EXPECT_EQ(p.gearRatios[7], -3.0f);
  EXPECT_EQ(p.finalDrive, 4.0f);
}

TEST_F(ChassisNatives, WheelDisplacementText) {
  EXPECT_EQ(text(run("wheelDamage", "(II)Ljava.lang.String;", {id(), 0})), "");
  // Ten numbers go in, and the same ten must come out with three decimals each.
  run("displace", "(IILjava.lang.String;)V", {id(), 0, machine().newString("0,0.5,0,0,0,0,0.2,1,1,0.3")});
  EXPECT_EQ(text(run("wheelDamage", "(II)Ljava.lang.String;", {id(), 0})),
            "0.000,0.500,0.000,0.000,0.000,0.000,0.200,1.000,1.000,0.300");
  // The last number of the text adds to the type's bearing: 0.3 times 200 is 60.
  EXPECT_FLOAT_EQ(c->wheels[0].bearing, 0.3f * 200 + carType->wheels[0].bearing);
  // The valid wheels are 0 to 3, so 4 is the first index that must be refused, here and for
  // getWheelInfo.
  EXPECT_EQ(text(run("wheelDamage", "(II)Ljava.lang.String;", {id(), 4})), "<null>") << "index = wheel count";
  EXPECT_EQ(run("wheelInfoIsNull", "(II)I", {id(), 4}), 1u);
  EXPECT_EQ(run("wheelInfoIsNull", "(II)I", {id(), uint32_t(-1)}), 1u);
  // This second text has to undo the first: the displaced flag, both damage values and the mount
  // height are checked below.
  run("displace", "(IILjava.lang.String;)V", {id(), 0, machine().newString("")});
  const WheelState& w = c->wheels[0];
  EXPECT_EQ(w.flags & kWheelDisplaced, 0u);
  EXPECT_EQ(w.damage[0], 0.0f);
  EXPECT_EQ(w.damage[1], 0.0f);
  // The type's wheel sits at height 0, so the mount is back at 0.15 + 0.08 = 0.23.
  EXPECT_FLOAT_EQ(w.mount.y, carType->wheels[0].position.y + 0.15f + 0.08f);
}

TEST_F(ChassisNatives, BuckEntryLifeCycle) {
  res::ResourceNode* attached = newObject(typeNode(newType(kBox)), "");
  // The part is linked into the car's list by hand, because a new entry is made only for an object
  // found in that list.
  auto* added = new AddedPart;
  added->object.setNode(attached);
  c->addedParts.pushBack(added);
  const uint32_t part = attached->id();
  // The id after the part's own is not in the list, so the handle 0 that was passed in comes back.
  EXPECT_EQ(run("buck", "(IIIF)I", {id(), part + 1, 0, bits(1)}), 0u) << "no such part";
  EXPECT_TRUE(c->buckEntries.empty());
  const uint32_t handle = run("buck", "(IIIF)I", {id(), part, 0, bits(1)});
  ASSERT_NE(handle, 0u);
  ASSERT_EQ(c->buckEntries.size(), 1u);
  // A known handle changes its entry in place, so the handle stays and the first value becomes 2.
  EXPECT_EQ(run("buck", "(IIIF)I", {id(), part, handle, bits(2)}), handle);
  EXPECT_EQ(c->buckEntries[0].values[0], 2.0f);
  // The first value is now 0, which means deletion, and the answer is 0.
  EXPECT_EQ(run("buck", "(IIIF)I", {id(), part, handle, bits(0)}), 0u);
  EXPECT_TRUE(c->buckEntries.empty());
  // The car's counter goes on after the deletion, so this entry gets a new handle.
  const uint32_t next = run("buck", "(IIIF)I", {id(), part, 0, bits(1)});
  EXPECT_NE(next, handle) << "a handle is not given twice";
  // Taking the part off the car must clear its entries too, without a call to setBuck.
  carType->remPart(*c, int32_t(part));
  EXPECT_TRUE(c->buckEntries.empty()) << "the part left the car";
}

TEST_F(ChassisNatives, Differentials) {
  // Index 5 wraps to axle 1. The script passes 3 and -2 as limits, and they are stored as -3 and
  // 2, so the setter decides the signs. The split not given here becomes 0.5.
  run("differential", "(II)V", {id(), 5});
  const Differential& d = c->params->axles[1];
  EXPECT_EQ(d.kind, 4);
  EXPECT_EQ(d.coastLimit, -3.0f);
  EXPECT_EQ(d.powerLimit, 2.0f);
  EXPECT_EQ(d.split, 0.5f);
  // A negative index reaches the centre differential, and the longer form of set stores the split
  // it is given.
  run("differentialSplit", "(II)V", {id(), uint32_t(-1)});
  EXPECT_EQ(c->params->centre.split, 0.25f);
  // Ten points with y = 10 * i are offered and eight kept, so the last has y = 70. The script then
  // calls again with a null array, which must not disturb them.
  run("differentialTable", "(III)V", {id(), 1, 10});
  const Differential& axle0 = c->params->axles[0];
  EXPECT_EQ(axle0.counts[1], 8) << "eight points at most; a null array changes nothing";
  EXPECT_EQ(axle0.curves[1][7].y, 70.0f);
  const Differential before = axle0;
  run("differentialTable", "(III)V", {id(), 3, 4});
  // The whole record is compared byte by byte, so a write past the three curves into another field
  // would show as well.
  EXPECT_EQ(std::memcmp(&before, &axle0, sizeof before), 0) << "no curve 3";
}

TEST_F(ChassisNatives, SoundTables) {
  // Tables 0 to 3 exist, so 4 gives a null object.
  EXPECT_EQ(run("sfxTableIsNull", "(II)I", {id(), 4}), 1u);
  res::ResourceNode* sound = res::registerDynamic(nullptr, res::RESOURCE_SOUND, 0);
  crvn::test::MessageCapture capture;
  run("addSfx", "(IIIF)V", {id(), sound->id(), 1, bits(0)});
  EXPECT_EQ(run("sfxItems", "(II)I", {id(), 2}), 0u) << "a reference value of 0 adds nothing";
  // Twenty sounds are offered to a table that holds sixteen; the rest must be dropped.
  run("addSfx", "(IIIF)V", {id(), sound->id(), 20, bits(1000)});
  EXPECT_EQ(run("sfxItems", "(II)I", {id(), 2}), 16u);
  // Table 2 is the exhaust's, and 15 is its last place. The pitches are stored relative to the
  // reference: 1000 / 1000 is 1 and 2000 / 1000 is 2.
  const EngineSoundEntry& item = c->params->exhaust.entries[15];
  EXPECT_EQ(item.sound.target(), sound);
  EXPECT_EQ(item.pitchLow, 1.0f);
  EXPECT_EQ(item.pitchHigh, 2.0f);
}

TEST_F(ChassisNatives, WheelSetters) {
  // A radius of 0 is raised to the smallest one allowed, 0.01.
  EXPECT_FLOAT_EQ(runFloat("wheelRadius", "(IF)F", {id(), bits(0)}), 0.01f);
  // The form with one value sets both directions, with the rebound at three times the bump: 2
  // gives 2 and 6.
  run("damping1", "(IF)V", {id(), bits(2)});
  EXPECT_EQ(c->wheels[0].bumpDamping, 2.0f);
  EXPECT_EQ(c->wheels[0].reboundDamping, 6.0f);
  struct Row {
    float given, stored;
  };
  // Only the sign of the drive is kept: 0.3 becomes 1, -7 becomes -1 and 0 stays 0.
  for (const Row& r : {Row{0.3f, 1}, Row{-7, -1}, Row{0, 0}})
    EXPECT_EQ(runFloat("drive", "(IF)F", {id(), bits(r.given)}), r.stored) << r.given;

  const WheelState& w = c->wheels[0];
  // Kept from before the call, since coefficient 3 must come through it unchanged.
  const float third = w.tyreTables[5][3];
  // The array form names the coefficients 18, 40 and 3 but brings only two values, so 3 gets none.
  // 25000 is stored as 2.5 there, while the forms with single values store it as given in tables 0
  // and 6.
  run("pacejka", "(I)V", {id()});
  EXPECT_FLOAT_EQ(w.tyreTables[5][18], 2.5f) << "the array form scales coefficient 18";
  EXPECT_EQ(w.tyreTables[5][3], third) << "only as many as there are values";
  EXPECT_EQ(w.tyreTables[0][18], 25000.0f);
  EXPECT_EQ(w.tyreTables[6][18], 25000.0f);

  // The wheel's damage adds to the bearing in proportion to the friction setting: 1 * 5000 + 2 =
  // 5002.
  c->wheels[1].damage[1] = 1.0f;
  vehicleSettings().wheelDeformationFriction = 5000;
  run("bearing", "(IF)V", {id(), bits(2)});
  EXPECT_FLOAT_EQ(c->wheels[1].bearing, 5002.0f);

  // Tyre number 16 is refused and the number stays 0. Likewise wheel 4, one past the last, gives
  // no opposite wheel.
  run("tyreNumber", "(II)V", {id(), 16});
  EXPECT_EQ(w.tyreNumber, 0);
  run("opposite", "(II)V", {id(), 4});
  EXPECT_EQ(w.opposite, nullptr);
}

TEST_F(ChassisNatives, TuningFatals) {
  // The order is that of the branches in Probe.fatal, because the index is used for both. A new
  // case has to be added to both at the same place.
  const char* const messages[] = {
      "invalid spring force :0", "invalid tyre bearing :-1",   "invalid tyre force :0",
      "invalid tyre radius :0",  "invalid tyre mass :0",       "inconsistent Pacejka array sizes! (1,2)",
      "inconsistent Differential array sizes! (1,2)",
  };
  for (uint32_t which = 0; which < std::size(messages); ++which) {
    try {
      run("fatal", "(II)V", {id(), which});
      // Reached only when the call returns normally, which means that the bad value was accepted.
      ADD_FAILURE() << messages[which] << ": no fatal end";
    } catch (const crvn::test::FatalError& e) {
      // Only a part of the text is looked for, so anything added around the message does not
      // matter.
      EXPECT_NE(std::string(e.what()).find(messages[which]), std::string::npos) << e.what();
    }
  }
}

TEST_F(ChassisNatives, IntactWheelIsWhole) {
  // The scale runs from 0 for no mounted part to 1 for an intact one, so a higher value means less
  // damage.
  EXPECT_EQ(runFloat("damage", "(I)F", {id()}), 0.0f) << "no part mounted";
  res::ResourceNode* tyre = newObject(typeNode(newType(kBox)), "");
  ASSERT_EQ(c->slotCount, 1);
  // The slot is filled by hand, with flag and handle both set, so that a part counts as mounted
  // without the usual attaching.
  c->slots[0].flags |= kSlotHoldsChild;
  c->slots[0].other.setNode(tyre);
  EXPECT_EQ(runFloat("damage", "(I)F", {id()}), 1.0f);
}

TEST_F(ChassisNatives, TypeFromStaticInitialiser) {
  // Calling make runs the static initialiser first, which builds the type. The two wheels show
  // that the car came from that type and not from the fixture's.
  EXPECT_EQ(game::test::runStatic(machine(), "t.Built", "make", "()I"), 2u);
  script::Class* cls = machine().findClass("t.Built");
  // The type is looked up again through its class, to show that it stays tied to the class after
  // the call.
  GameTypePart* part = gameTypePart(classTypeNode(machine(), cls).target());
  ASSERT_NE(part, nullptr);
  auto* built = dynamic_cast<car*>(part->gameType);
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(built->wheelCount, 2);
}

// The sample's coupe class builds the type that the drive tool loads from the same file.
TEST_F(ChassisNatives, SampleCoupeClassBuildsTheCoupe) {
  // Making the object also builds the type, so this has to come before the lookup below.
  EXPECT_EQ(run("coupeWheels", "()I"), 4u);
  car* built = dynamic_cast<car*>(
      gameTypePart(classTypeNode(machine(), machine().findClass("java.game.cars.Coupe")).target())->gameType);
  ASSERT_NE(built, nullptr);
  // Loaded straight from the configuration file, without a script, as the measure for the type
  // that the script built.
  car loaded;
  loaded.configName = "cars/coupe.cfg";
  loaded.loadType();
  // Exact equality is meant: both types should come from the same numbers, so no rounding
  // difference is expected.
  EXPECT_EQ(built->mass, loaded.mass);
  ASSERT_EQ(built->wheelCount, loaded.wheelCount);
  // The loop's bound is good for both types only because the wheel counts were asserted equal
  // above.
  for (int32_t i = 0; i < loaded.wheelCount; ++i) {
    EXPECT_EQ(built->wheels[i].position.z, loaded.wheels[i].position.z) << i;
    EXPECT_EQ(built->wheels[i].drive, loaded.wheels[i].drive) << i;
  }
  EXPECT_EQ(built->params->gearCount, loaded.params->gearCount);
  EXPECT_EQ(built->params->gearRatios[1], loaded.params->gearRatios[1]);
}

TEST_F(ChassisNatives, WheelRefAfterItsCarIsDead) {
  // The wheel reference goes into a static field of Probe, so it lasts from one call to the next
  // and outlives the car.
  run("keep", "(I)V", {id()});
  EXPECT_EQ(runFloat("keptRadius", "()F", {}), 3.0f);
  // The car is the last object the fixture made. From here on c points at a destroyed instance and
  // must not be used.
  destroyNow(objects_.back());
  // The same setters and getter run again on the kept reference: they must do nothing and answer 0
  // instead of reaching into the dead car.
  EXPECT_EQ(runFloat("keptRadius", "()F", {}), 0.0f);
}

}  // namespace
}  // namespace vehicles::test
