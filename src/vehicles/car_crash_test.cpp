// The sample car driven into a static wall: the damage of the impacts the physics
// world reports, and the repair.
#include <gtest/gtest.h>

#include <vector>

#include "physics/node_pair_link.h"
#include "platform/typed_args.h"
#include "vehicles/car_scene_test.h"
#include "vehicles/vehicle_settings.h"

namespace vehicles::test {
namespace {

constexpr float kDamage = 10;  // the type's damage factor: integrity stays above 0
constexpr float kDeform = 5;   // dents wide enough to reach the front wheels
constexpr float kSpeed = 20;
constexpr float kStrengthScale = 0.0001f;

class CarCrashTest : public CarSceneTest {
public:
  void SetUp() override {
    CarSceneTest::SetUp();
    type().damageFactor = kDamage;
    type().deformation = kDeform;
    scene_->settle(1.0f);
    // A wall across the road 6 m ahead (the car looks along -z), two lamps at the
    // lower front corners of the body.
    scene_->addWall({0, 1, -8.5f}, {5, 1, 0.5f});
    for (float x : {-0.85f, 0.85f}) {
      auto* lamp = new CarLight;
      lamp->position = {x, -0.25f, -2.05f};
      // A live node for the lamp: the animation pass drops records whose instance went.
      lamp->handle.setNode(car().object.target());
      car().lights.pushBack(lamp);
    }
    scene_->eventTap = [this](const res::ResRef& target, uint32_t mask, const NodePairLink& pair) {
      if (mask == 1 && target.target() == car().object.target()) strengths_.push_back(pair.strength);
    };
  }

  std::vector<float> strengths_;
};

TEST_F(CarCrashTest, AWallHitDamagesAsTheImpulsesSayAndARepairMends) {
  const PhysicsNode* body = root();
  TypedArgs state;
  const Vec3 at = body->localToWorld(nullptr);
  state.build("ffffffffffff", at.x, at.y + 0.05f, at.z, 0, 0, 0, 0, 0, -kSpeed, 0, 0, 0);
  type().setState(car().object, &state);
  for (int step = 0; step < 150; ++step) scene_->tick(PhysicsWorld::kStepLength);

  ASSERT_FALSE(strengths_.empty()) << "the wall was hit";
  float expected = 1;
  for (float strength : strengths_)
    expected -= vehicleSettings().externalDamage / kDamage * car().damageMultiplier * strength * kStrengthScale;
  ASSERT_GT(expected, 0) << "the test's damage factor keeps the car whole";
  EXPECT_NEAR(car().integrity, expected, 1e-4f);
  EXPECT_LT(car().integrity, 0.99f);
  int displaced = 0;
  for (int32_t i = 0; i < car().wheelCount; ++i) displaced += (car().wheels[i].flags & kWheelDisplaced) != 0;
  EXPECT_GT(displaced, 0);
  int broken = 0;
  for (IntrusiveListNode* at = car().lights.first(); at; at = car().lights.next(at))
    broken += (static_cast<CarLight*>(at)->flags & kLightBroken) != 0;
  EXPECT_GT(broken, 0);

  static const char kRepair[] = "repair 1";
  type().handleEvent(&car(), nullptr, kCommandEvent, reinterpret_cast<intptr_t>(kRepair));
  EXPECT_EQ(car().integrity, 1.0f);
  for (int32_t i = 0; i < car().wheelCount; ++i) {
    const WheelState& w = car().wheels[i];
    const Vec3 mount = type().wheels[i].position + Vec3{0, w.restLength, 0};
    EXPECT_FALSE(w.flags & kWheelDisplaced) << i;
    EXPECT_EQ(w.mount.x, mount.x) << i;
    EXPECT_EQ(w.mount.y, mount.y) << i;
    EXPECT_EQ(w.mount.z, mount.z) << i;
    EXPECT_EQ(w.damage[0] + w.damage[1], 0) << i;
  }
}

}  // namespace
}  // namespace vehicles::test
