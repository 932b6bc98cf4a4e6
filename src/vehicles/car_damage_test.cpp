/*
 * Feeds handmade contacts straight to the car type's collisionDamage and checks what changes on
 * the car. Each table row gets a newly built scene and default settings, then runs its own
 * preparation, one hit and its own checks. Rows that expect the answer 0 also compare the car's
 * bytes from before and after. The particle host is swapped for a recording one, so created
 * effects can be counted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "game/lattice_deformer.h"
#include "game/particle_systems.h"
#include "physics/node_pair_link.h"
#include "vehicles/car_scene_test.h"
#include "vehicles/vehicle_settings.h"

namespace vehicles::test {
namespace {

// Has to match kEngineSlotId in the damage code, which is private to that file.
constexpr int32_t kEngineSlot = 402;

class CarDamageTest : public CarSceneTest {
public:
  void SetUp() override {
    CarSceneTest::SetUp();
    type().damageFactor = 1;
    type().deformation = 1;
    ParticleHost::install(&effects);
  }
  void TearDown() override {
    ParticleHost::install(nullptr);
    // The settings outlive the fixture, so a row's change would otherwise reach later tests.
    vehicleSettings() = VehicleSettings{};
    CarSceneTest::TearDown();
  }
  // A hit from above on the main body at a point of its frame: the normal points away
  // from the car, side 0.
  int32_t hit(float strength, const Vec3& point) {
    // The contact wants the normal in world space, so the car's up axis is rotated out of its
    // frame; the point stays in the body's frame.
    const Vec3 normal = root()->rotation.rotate({0, 1, 0});
    NodePairLink contact;
    contact.set(root(), nullptr, &point, nullptr, &normal, 0);
    // The first -1 lets the body dent, the second leaves the side for the car to work out.
    const int32_t answer = type().collisionDamage(&car(), &contact, strength, -1, -1);
    contact.detach();
    return answer;
  }
  SlotDef& slotDef(int32_t id) { return *type().findSlotDef(id); }
  PartSlot& slot(int32_t id) { return *type().findSlot(car(), id); }

  RecordingParticleHost effects;
  // effects.made runs on across the rows, so a row's own effects are the difference from this.
  int32_t madeBefore = 0;
};

TEST_F(CarDamageTest, Cases) {
  struct Row {
    const char* name;
    std::function<void(CarDamageTest&)> before;
    float strength;
    Vec3 point;
    int32_t answer;
    std::function<void(CarDamageTest&)> check;
  };
  const Vec3 enginePoint{0, 0.2f, -1.6f};
  const std::vector<Row> rows = {
      {"no external damage", [](CarDamageTest&) { vehicleSettings().externalDamage = 0; }, 10, enginePoint, 0,
       nullptr},
      {"a ghost takes none", [](CarDamageTest& t) { t.car().status |= kStatusNoImpactDamage; }, 10, enginePoint, 0,
       nullptr},
      {"strength 10 dents at the cap",
       [](CarDamageTest& t) { t.slotDef(kEngineSlot).deformation = 1; }, 10, enginePoint, 1,
       [enginePoint](CarDamageTest& t) {
         // The slot moved inward as a dent of depth 1.6 and radius 1 moves it.
         Vec3 expected = t.slotDef(kEngineSlot).position;
         LatticeDeformer::deformPoint(expected, nullptr, enginePoint, 1.0f, Vec3{0, 1.6f, 0}, 1);
         const PartSlot& s = t.slot(kEngineSlot);
         EXPECT_TRUE(s.flags & kSlotDeformed);
         EXPECT_NEAR(s.position.y, expected.y, 1e-4f);
         EXPECT_LT(s.position.y, t.slotDef(kEngineSlot).position.y);
       }},
      {"engine smoke below one half", [](CarDamageTest& t) { t.car().integrity = 0.45f; }, 0.01f, {0, 0, 2}, 1,
       [](CarDamageTest& t) {
         EXPECT_EQ(t.effects.made - t.madeBefore, 1);
         const ParticleSystem* smoke = particleSystemOf(t.car().effects.engineSmoke);
         ASSERT_NE(smoke, nullptr);
         // The hit costs 0.009, so the rate is computed from 0.441, about 11.2.
         EXPECT_NEAR(smoke->rate, (1 - t.car().integrity) * 20, 1e-4f);
       }},
      {"no smoke without the engine slot",
       [](CarDamageTest& t) {
         t.car().integrity = 0.45f;
         // The id sits on the type, not on the car, so the check puts it back when done.
         t.slotDef(kEngineSlot).id = 999;
       },
       0.01f, {0, 0, 2}, 1,
       [](CarDamageTest& t) {
         EXPECT_EQ(t.effects.made - t.madeBefore, 0);
         t.slotDef(999).id = kEngineSlot;
       }},
      {"a hit at a wheel displaces it and breaks the lamp there",
       [](CarDamageTest& t) {
         auto* lamp = new CarLight;
         lamp->position = t.car().wheels[0].mount;
         t.car().lights.pushBack(lamp);
       },
       3, Vec3{-0.8f, 0.05f, -1.3f}, 1,
       [](CarDamageTest& t) {
         const WheelState& w = t.car().wheels[0];
         EXPECT_TRUE(w.flags & kWheelDisplaced);
         EXPECT_GT(w.damage[1], 0);
         // The bearing grows only once damage[1] passes 0.4, so an unchanged value is allowed as
         // well.
         EXPECT_GT(w.bearing, t.type().wheels[0].bearing - 1e-6f);
         EXPECT_FALSE(t.car().wheels[3].flags & kWheelDisplaced);
         EXPECT_TRUE(static_cast<CarLight*>(t.car().lights.first())->flags & kLightBroken);
       }},
      {"a wreck at integrity 0", nullptr, 2, {0, 0, 2}, 1,
       [](CarDamageTest& t) {
         EXPECT_EQ(t.car().integrity, 0.0f);
         // The loss is 0.9 per unit of strength here, and the total keeps all 1.8 although
         // integrity stops at 0.
         EXPECT_FLOAT_EQ(t.car().damageTotal, 1.8f);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    scene_ = std::make_unique<cardrive::SettleScene>(engine, std::string(CRVN_SAMPLE_DIR) + "/cars/coupe.cfg");
    type().damageFactor = 1;
    type().deformation = 1;
    vehicleSettings() = VehicleSettings{};
    madeBefore = effects.made;
    if (row.before) row.before(*this);
    // Taken after the row's preparation, so only the hit can make a difference.
    const std::vector<unsigned char> before = carBytes(car());
    EXPECT_EQ(hit(row.strength, row.point), row.answer);
    EXPECT_TRUE(std::isfinite(car().integrity));
    if (row.answer == 0) {
      EXPECT_EQ(carBytes(car()), before) << "an ignored hit changes nothing";
    }
    if (row.check) row.check(*this);
  }
}

}  // namespace
}  // namespace vehicles::test
