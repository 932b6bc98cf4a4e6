/*
 * Builds cars from configuration text and checks what their instances derive from it: spring and
 * link lengths, mass, slots, hubs, ignition and engine torque, and that destroying a car gives its
 * nodes back. Most tests join a root body line with four wheel blocks, load the type and then make
 * an instance, in that order, because the instance resolves its values from the loaded type.
 * Changes made to a type by hand therefore go between those two steps. The two settling tests
 * instead let a sample car come to rest in a scene and compare the resting load with the car's
 * weight.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/body_state.h"
#include "game/ground_materials.h"
#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "testsupport/test_support.h"
#include "tools/cardrive/settle_scene.h"
#include "vehicles/aerodynamics.h"
#include "vehicles/car_type.h"
#include "vehicles/engine_state.h"
#include "vehicles/part_instance_test.h"
#include "vehicles/vehicle_settings.h"

namespace vehicles::test {
namespace {

// The 1000 is the body's mass, which a type without a mass line takes over as its own.
constexpr const char* kChassis = "body 0 0 0 0 0 0 1000 box 0.9 0.3 2.1\n";
// Wheel i at x, z: radius 0.32, spring 0.15 0.08 0.1.
std::string wheel(float x, float z, int option = 0, const char* extra = "") {
  // The option is written in decimal, so 0x40 arrives as 64. The extra text comes after the spring
  // line and still belongs to this wheel, as the "wheelbones" of wheel 2 does.
  return "type 20 tyre 0.32 0 0\nwheel " + std::to_string(x) + " 0 " + std::to_string(z) + " 0 0 0 1 0 1 0 1 1 " +
         std::to_string(option) + "\nspring 0.15 0.08 0.1\n" + extra;
}
std::string fourWheels() {
  // The order fixes the indices that the tests rely on: wheels 0 and 1 lie at z -1.3, wheels 2 and
  // 3 at z 1.3. Wheel 1 carries the no-radius option and wheel 2 is the one with a hub.
  return wheel(-0.8f, -1.3f) + wheel(0.8f, -1.3f, 0x40) + wheel(-0.8f, 1.3f, 0, "wheelbones\n") + wheel(0.8f, 1.3f);
}

class CarInstanceTest : public PartTest {
protected:
  car& newCar(const std::string& cfg) {
    auto* type = new car;
    // The text has to be in place before loadType, since tests read parsed values such as wheels
    // and driverSeat as soon as this returns.
    type->configText = cfg;
    addType(type);
    type->loadType();
    return *type;
  }
  // The text starts with the position, followed by yaw, pitch and roll in radians; the default
  // puts the car one unit up and unturned. The cast is unchecked and relies on a car type making
  // CarInstance objects.
  CarInstance& newInstance(car& type, const char* text = "0,1,0,0,0,0,0") {
    return static_cast<CarInstance&>(newPart(type, text));
  }
};

TEST_F(CarInstanceTest, WheelValuesComeFromTheDefinition) {
  car& type = newCar(std::string(kChassis) + "mass 1000\nwing 4 0 0.5 0 0 1 0 2\n" + fourWheels() +
                     "slot 0 0 0 0 0 0 7\nslottype 203\n" +
                     "slot 0 0 0 0 0 0 8\nslottype 150\n");
  type.wheels[0].oppositeWheel = 7;  // the natives' setOppWheel names any number
  type.wheels[1].oppositeWheel = 0;
  // Opposite wheels are resolved from index to pointer here, so the overrides above have to come
  // first: index 7 ends as null and index 0 as the address of wheel 0.
  CarInstance& c = newInstance(type);
  ASSERT_EQ(c.wheelCount, 4);
  const WheelState& w = c.wheels[0];
  const float a = 0.15f, b = 0.08f, r = 0.32f;
  // A quarter of the car's weight divided by 0.08, so the spring gives way by 0.08 under the
  // standing car. With a gravity of 9.81 this is 9810 / 4 / 0.08 = 30656.25.
  const float stiffness = PhysicsWorld::instance().gravityLength * 1000 / 4 / b;
  struct Row {
    const char* what;
    float value, expected;
  };
  // The wheel's own lengths end at the wheel centre, while the link's reach down to the tyre's
  // edge and so add the radius: rest is 0.23 against 0.55, max is 0.25 against 0.57.
  const Row rows[] = {
      {"stiffness", w.springStiffness, stiffness},
      {"bump", w.bumpDamping, stiffness * 0.1f},
      {"rebound", w.reboundDamping, stiffness * 0.1f * 0.7f},
      {"rest", w.restLength, a + b},
      {"max", w.maxLength, a + 0.1f},
      {"min", w.minLength, -1},
      {"link rest", w.suspension->restLength, a + b + r},
      {"link max", w.suspension->maxLength, a + 0.1f + r},
      {"link ground distance", w.suspension->groundDistance, r + a},
      {"link radius", w.suspension->radius, r},
      {"no-radius link", c.wheels[1].suspension->radius, 0},
      {"no-radius flag", float(c.wheels[1].flags & kWheelNoRadius), float(kWheelNoRadius)},
      {"mount height", w.mount.y, a + b},
  };
  // The tolerance is relative above 1 and a flat 1e-4 below. The max also keeps it positive for
  // the expected -1, where a plain product would be negative and fail every value.
  for (const Row& row : rows) EXPECT_NEAR(row.value, row.expected, 1e-4f * std::max(1.0f, row.expected)) << row.what;
  EXPECT_TRUE(c.carRoot);
  EXPECT_TRUE(c.wheels[2].hub);
  EXPECT_FALSE(c.wheels[0].hub);
  ASSERT_EQ(c.slotCount, 2);
  EXPECT_EQ(c.slots[0].body.target(), c.wheels[2].hub.target()) << "type 203: the hub of wheel 2";
  EXPECT_EQ(c.slots[1].body.target(), c.bodyInstance.target()) << "type 150 names no wheel of four";
  // Slot types 203 and 150 both lie outside 101 to 104, so no wheel may be marked as having a
  // slot.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(c.wheels[i].flags & kWheelHasSlot, 0u) << "no slot of type 101 + " << i;
  EXPECT_EQ(c.wheels[0].opposite, nullptr) << "wheel 7 of four";
  EXPECT_EQ(c.wheels[1].opposite, &c.wheels[0]);
  ASSERT_EQ(c.wingCount, 1);
  // Addresses are compared because the force refers to the type's own wing and not to a copy.
  EXPECT_EQ(static_cast<WingForce*>(c.wings.first())->wing, &type.carWings[0]);
  const BoundingVolume& bounds = static_cast<GameInstanceNode*>(c.object.target())->bounds;
  EXPECT_EQ(bounds.kind, BoundingVolume::Sphere);
  EXPECT_FLOAT_EQ(bounds.radius(), 10);
  // The whole mask is compared, so this fails when all of its bits are set and not when just some
  // are.
  EXPECT_NE(c.status & kStatusHasDriverSeat, kStatusHasDriverSeat) << "no driver seat";
}

TEST_F(CarInstanceTest, MassAndWheellessCars) {
  car& light = newCar(std::string(kChassis) + fourWheels());
  // Making the instance is what fills in the type's mass, so light.mass is read after this line.
  CarInstance& c = newInstance(light);
  EXPECT_FLOAT_EQ(light.mass, 1000) << "mass -1 takes the root body's";
  EXPECT_EQ(c.wheelCount, 4);

  car& bare = newCar(kChassis);
  CarInstance& d = newInstance(bare);
  EXPECT_EQ(d.wheelCount, 0);
  EXPECT_FALSE(d.carRoot);

  // Null text gives an instance without wheels although its type has four; it still shares the
  // type's params object.
  CarInstance& records = newInstance(light, nullptr);
  EXPECT_EQ(records.wheelCount, 0);
  EXPECT_EQ(records.params, light.params.get());

  // A root body of infinite mass (a .cfg cannot give one) leaves no mass to take.
  car& none = newCar(std::string(kChassis) + fourWheels());
  // Zero as the inverse stands for infinite mass. It is set after loading and before the first
  // instance, because that is when the mass is taken and the fatal error raised.
  none.bodies[none.rootBody].shape.type->inverseMass = 0;
  EXPECT_EQ(crvn::test::fatalText([&] { newInstance(none); }), "Invalid mass!");
}

TEST_F(CarInstanceTest, DestructionGivesBackEveryNode) {
  car& type = newCar(std::string(kChassis) + "mass 1000\n" + fourWheels());
  // The counts are taken once the type is loaded, so what the type itself holds is part of the
  // baseline and the difference is the car's alone.
  const int32_t nodes = PhysicsWorld::instance().nodeCount;
  const uint32_t resources = engine.nodeCount();
  const int32_t before = type.instanceCount;
  res::ResRef object;
  object.setNode(newObject(typeNode(type), "0,1,0,0,0,0,0"));
  auto& c = static_cast<CarInstance&>(instanceOf(object.target()));
  std::vector<ode_ext::BodyRef> bodies;
  std::vector<ode_ext::GeomRef> geoms;
  // The bodies and geoms are collected while the car lives, since c may not be used after
  // destroyNow. The references are kept to ask afterwards whether their targets are gone.
  collect(c.rootNode.get()->topBodyOwner(), bodies, geoms);
  EXPECT_EQ(bodies.size(), 1u) << "one body: the wheels and probes are held on it";
  EXPECT_GE(geoms.size(), 9u);
  // Shows that the car added nodes at all; otherwise the equal counts at the end would prove
  // nothing.
  EXPECT_GT(PhysicsWorld::instance().nodeCount, nodes);
  destroyNow(object);
  EXPECT_FALSE(object);
  for (ode_ext::BodyRef b : bodies) EXPECT_FALSE(ode_ext::alive(b));
  for (ode_ext::GeomRef g : geoms) EXPECT_FALSE(ode_ext::alive(g));
  EXPECT_EQ(PhysicsWorld::instance().nodeCount, nodes);
  EXPECT_EQ(engine.nodeCount(), resources);
  EXPECT_EQ(type.instanceCount, before);
}

// The sample car dropped 5 cm onto a flat ground.
TEST_F(CarInstanceTest, TheSampleCarSettles) {
  cardrive::SettleScene scene(engine, std::string(CRVN_SAMPLE_DIR) + "/cars/coupe.cfg");
  ASSERT_EQ(scene.instance().wheelCount, 4);
  const cardrive::SettleReport r = scene.settle(5);
  const float g = PhysicsWorld::instance().gravityLength;
  for (int32_t i = 0; i < 4; ++i) {
    const WheelState& w = scene.instance().wheels[i];
    // At rest each spring carries a quarter of the weight, so its compression is that load over
    // the stiffness. For example, 1000 kg at 9.81 on a stiffness of 30656 gives 0.08.
    const float expected = r.mass * g / (4 * w.springStiffness);
    // The link's length includes the wheel radius and restLength does not, so the radius is added
    // before the two are subtracted.
    EXPECT_NEAR(w.restLength + w.radius - w.suspension->length, expected, 0.02f * expected) << "wheel " << i;
  }
  EXPECT_GE(r.loadRatio, 0.99f);
  EXPECT_LE(r.loadRatio, 1.01f);
  EXPECT_GE(r.restTime, 0);
  EXPECT_LT(r.restTime, 5);
}

// On a map's mesh the car rests as on the flat floor, its wheels on the ground body's
// material, wherever it was moved and turned to before its first step.
TEST_F(CarInstanceTest, TheSampleCarSettlesOnAMapMesh) {
  // A square of two triangles, 200 m wide, in the plane y = 0 (facing up).
  const std::vector<double> square = {-100, 0, -100, 100, 0, -100, 100, 0, 100, -100, 0, 100};
  // The corner order makes both normals point to +y: for 0, 2, 1 the edges (200, 0, 200) and (200,
  // 0, 0) have the cross product (0, 40000, 0). There is one material index per triangle.
  const std::vector<int> triangles = {0, 2, 1, 0, 3, 2}, materials = {0, 0};
  const struct {
    const char* name;
    cardrive::SettleScene::Floor floor;
  } cases[] = {{"flat floor", cardrive::SettleScene::Floor::kFlat}, {"map mesh", cardrive::SettleScene::Floor::kMap}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cardrive::SettleScene scene(engine, std::string(CRVN_SAMPLE_DIR) + "/cars/coupe.cfg", 0.05f, c.floor);
    if (c.floor == cardrive::SettleScene::Floor::kMap) scene.addMapMesh(square, triangles, materials);
    scene.moveStart({30, 0, -20}, 0.5f);
    const cardrive::SettleReport r = scene.settle(5);
    EXPECT_GE(r.loadRatio, 0.99f);
    EXPECT_LE(r.loadRatio, 1.01f);
    EXPECT_GE(r.restTime, 0);
    const Vec3 at = scene.body()->localToWorld(nullptr);
    // Height is left out of the comparison because the car sinks while it settles; x and z have to
    // stay where the start was moved to.
    EXPECT_NEAR(at.x, 30, 0.05f);
    EXPECT_NEAR(at.z, -20, 0.05f);
    const Vec3 forward = scene.body()->bodyVectorToWorld({0, 0, -1});
    // Turning -z by a yaw of a gives (-sin a, 0, -cos a), so the atan2 of the negated parts
    // returns the yaw, here the 0.5 of the start.
    EXPECT_NEAR(std::atan2(-forward.x, -forward.z), 0.5f, 1e-3f);
    for (int32_t i = 0; i < 4; ++i) {
      const WheelPhysics::ContactSet& contact = scene.instance().wheels[i].suspension->latched;
      const GroundMaterial* m = groundMaterial(contact.node.get(), contact.material);
      // ASSERT leaves the test on null, which keeps the next line from reading through it.
      ASSERT_NE(m, nullptr) << "wheel " << i;
      EXPECT_EQ(m->ffEffect, 2) << "the floor's one material, wheel " << i;
    }
  }
}

// A car turned a quarter round has its wheels turned with it.
TEST_F(CarInstanceTest, MountsTurnWithTheCar) {
  car& type = newCar(std::string(kChassis) + "mass 1000\n" + fourWheels());
  CarInstance& c = newInstance(type, "5,1,0,1.5707964,0,0,0");
  Mat34 turn;
  // The same quarter turn as in the instance text. It takes a point at x -0.8, z -1.3 to x -1.3, z
  // 0.8, so a mount that ignored the yaw would miss by far more than the tolerance.
  turn.fromYpr({1.5707964f, 0, 0});
  for (int32_t i = 0; i < 4; ++i) {
    const WheelPhysics& link = *c.wheels[i].suspension;
    // The probe node's origin lies half the reach below the mount, so the mount is this point in
    // the probe's own space.
    const Vec3 mountAt{0, link.reach / 2, 0};
    const Vec3 mount = link.probeNode()->localToWorld(&mountAt);
    const Vec3 expected = Vec3{5, 1, 0} + turn.rotate(c.wheels[i].mount);
    EXPECT_NEAR(length(mount - expected), 0, 1e-4f) << "wheel " << i;
  }
}

// The wheel nodes follow the suspension, the spin turns the wheel bone only.
TEST_F(CarInstanceTest, WheelPosesFollowTheSuspension) {
  car& type = newCar(std::string(kChassis) + "mass 1000\n" + fourWheels());
  CarInstance& c = newInstance(type);
  // Wheel 2 is used because its "wheelbones" line gives it a hub next to the wheel bone.
  WheelState& w = c.wheels[2];
  PhysicsNode* bone = physicsNodeOf(w.wheelBone);
  PhysicsNode* hub = physicsNodeOf(w.hub);
  ASSERT_TRUE(bone && hub);
  const PhysicsNode* probe = w.suspension->probeNode();
  const Vec3 mountAt{0, w.suspension->reach / 2, 0};
  const Vec3 mount = probe->localToWorld(&mountAt);
  // The length is written directly, without a physics step, so the status bit that marks the
  // change is set by hand as well. updateWheelPoses has to clear it.
  w.suspension->length = w.suspension->restLength - 0.05f;
  c.status |= kStatusSuspensionMoved;
  type.updateWheelPoses(c);
  EXPECT_EQ(c.status & (kStatusSuspensionMoved | kStatusWheelSpinChanged), 0u);
  EXPECT_FLOAT_EQ(w.shownLength, w.suspension->length);
  // The length reaches to the tyre's edge; less the radius it is the distance from mount to wheel
  // centre. Here that is 0.55 - 0.05 - 0.32 = 0.18.
  const float drop = w.suspension->length - w.suspension->radius;
  for (PhysicsNode* node : {bone, hub}) {
    const Vec3 at = node->localToWorld(nullptr);
    EXPECT_NEAR(at.x, mount.x, 1e-4f);
    EXPECT_NEAR(at.y, mount.y - drop, 1e-4f);
    EXPECT_NEAR(at.z, mount.z, 1e-4f);
  }
  w.spinAngle = 1.5707964f;
  c.status |= kStatusWheelSpinChanged;
  type.updateWheelPoses(c);
  // Column 1 of the matrix is where the y axis points. A quarter turn about x takes it to z and
  // makes m[2][1] 1, while the unspun hub keeps its 1 in m[1][1].
  EXPECT_NEAR(bone->rotation.m[2][1], 1, 1e-4f) << "the bone's y axis turned onto z";
  EXPECT_NEAR(hub->rotation.m[1][1], 1, 1e-4f) << "the hub does not spin";
}

// The ignition follows the driver seat: on while it has an occupant, whatever the others hold.
TEST_F(CarInstanceTest, TheIgnitionFollowsTheDriverSeat) {
  car& type = newCar(std::string(kChassis) + "mass 1000\n" + fourWheels() + "controller 0\ncontroller 1\n");
  ASSERT_EQ(type.driverSeat, 0);
  CarInstance& c = newInstance(type);
  // A second car's resource node serves as the occupant; the seat just needs a node to refer to.
  res::ResourceNode* driver = newInstance(type).object.target();
  EXPECT_EQ(c.ignition, 0);
  EXPECT_NE(c.status & kStatusEnginePresent, 0u);
  // The seats are filled directly, so updateSeatOwner has to run after each change before the
  // ignition can be read. Seat 1 is not the driver seat and must leave it off.
  c.seats[1].occupant.setNode(driver);
  type.updateSeatOwner(c);
  EXPECT_EQ(c.ignition, 0);
  c.seats[0].occupant.setNode(driver);
  type.updateSeatOwner(c);
  EXPECT_EQ(c.ignition, 1);
  c.seats[0].occupant.release();
  type.updateSeatOwner(c);
  EXPECT_EQ(c.ignition, 0);
}

// Without internal damage no wear pass renews the torque multipliers: the engine must
// have its torque factors from the start.
TEST_F(CarInstanceTest, TheEngineHasItsTorqueFactorsWithoutDamage) {
  car& type = newCar(std::string(kChassis) + "mass 1000\n" + fourWheels() + "enginepower 250\ncontroller 0\n");
  CarInstance& c = newInstance(type);
  EXPECT_EQ(c.engineTorqueMultiplier, 250);
  EXPECT_EQ(c.secondTorqueMultiplier, 250);
  // Switched off after the multipliers were checked, and set to 1 on the last line because the
  // settings are reached through a shared accessor. The checks in between are EXPECTs, which do
  // not end the test, so that line is reached even when one fails.
  vehicleSettings().internalDamage = 0;
  // With full throttle and a curve value of 1, the torque is the multiplier itself, 250.
  c.ignition = c.throttle = 1;
  c.engineSpeed = 4000 * kRpmToRadPerSec;
  // 4000 RPM is the default curve's peak (1).
  EXPECT_FLOAT_EQ(engineStep(type, c, 0.02f), 250);
  vehicleSettings().internalDamage = 1;
}

}  // namespace
}  // namespace vehicles::test
