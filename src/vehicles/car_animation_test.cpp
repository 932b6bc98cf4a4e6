/*
 * Checks the per-frame car pass at two levels. The first tests call its small functions on a bare
 * CarInstance, where each result can be worked out by hand; the later ones run animate or a single
 * effect on a fixture's car with physics and render nodes. The light mode and the vehicle settings
 * are global, so tests that change them put them back for those that follow. The allocation tests
 * run one frame before they start counting.
 */
#include "vehicles/car_animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "vehicles/car_effects.h"
#include "vehicles/net_interp.h"
#include "resources/render_instance_node.h"
#include "resources/node_creation.h"
#include "physics/physics_world.h"
#include "vehicles/car_scene_test.h"
#include "vehicles/cockpit_items_test.h"
#include "game/camera_kind.h"
#include "game/game_nodes.h"
#include "physics/ode_ext.h"
#include "render/scene/gfx_engine.h"
#include "testsupport/allocation_counter.h"
#include "physics/physics_node.h"
#include "vehicles/vehicle_instances.h"
#include "vehicles/vehicle_settings.h"
#include "vehicles/wheel_physics.h"

namespace {

using namespace car_animation;

// 2 × 1 + 0.5 is 2.5 and passes unchanged; inputs of 100 and -100 give 200.5 and -199.5, which
// stop at 10 and 0.
TEST(CarAnimation, ANeedleBeyondItsRangeStopsAtItsEnd) {
  OsdItem needle;
  needle.range[0] = 0.5f;  // offset
  needle.range[1] = 2;     // scale
  needle.range[2] = 0;
  needle.range[3] = 10;
  EXPECT_FLOAT_EQ(itemValue(needle, 1), 2.5f);
  EXPECT_FLOAT_EQ(itemValue(needle, 100), 10.0f);
  EXPECT_FLOAT_EQ(itemValue(needle, -100), 0.0f);
}

// The eight letters end at index 7, the reverse gear. "N12" has no index 5, and a negative gear
// must be refused before it is used as an index.
TEST(CarAnimation, GearLettersShowNothingPastTheirEnd) {
  EXPECT_EQ(gearLetter("N123456R", 7), 'R');
  EXPECT_EQ(gearLetter("N123456R", 0), 'N');
  EXPECT_EQ(gearLetter("N12", 5), 0);
  EXPECT_EQ(gearLetter("N12", -1), 0);
}

TEST(CarAnimation, LampsReachTheirTargetInATenthOfASecondAndHalfWayInAHalf) {
  CarInstance c;
  c.gear = 7;
  c.brakePedal = 1;
  // A step of 0.05 s covers half of the gap. 43200 is noon, so the head lamp has nowhere to go and
  // stays at exactly 0.
  lampStep(c, 0.05f, 43200);
  EXPECT_FLOAT_EQ(c.reverseLamp, 0.5f);
  EXPECT_FLOAT_EQ(c.brakeLamp, 0.5f);
  EXPECT_EQ(c.headLamp, 0.0f);
  EXPECT_TRUE(c.status & kStatusLampsRefresh);
  // At 0.1 s the share is 1, so the lamps arrive exactly and do not merely come close.
  lampStep(c, 0.1f, 43200);
  EXPECT_FLOAT_EQ(c.reverseLamp, 1.0f);
  EXPECT_FLOAT_EQ(c.brakeLamp, 1.0f);
  // Same state, nothing left to move: the bit that the earlier steps set has to be cleared again.
  lampStep(c, 0.1f, 43200);
  EXPECT_FALSE(c.status & kStatusLampsRefresh) << "steady lamps need no refresh";
}

// The times sit on both sides of each boundary: 75600 is already night, and 21600 is already day.
TEST(CarAnimation, NightRunsFrom75600To21600) {
  struct Case {
    int32_t time;
    bool night;
  } cases[] = {{75600, true}, {21600, false}, {21599, true}, {75599, false}, {0, true}, {43200, false}};
  for (const Case& t : cases) {
    // A fresh car for each time, so that no lamp level or status bit carries over from the case
    // before. The step of 0.1 s takes the head lamp all the way, which allows an exact comparison.
    CarInstance c;
    lampStep(c, 0.1f, t.time);
    EXPECT_EQ(bool(c.status & kStatusNight), t.night) << t.time;
    EXPECT_EQ(c.headLamp, t.night ? 1.0f : 0.0f) << t.time;
  }
}

TEST(CarAnimation, LightRecordsTakeTheLargestLampDimmedByDirt) {
  CarInstance c;
  c.brakeLamp = 0.2f;
  c.headLamp = 0.8f;
  CarLight light;
  // Brake and head bits together: the larger of 0.2 and 0.8 wins.
  light.flags = 0x1 | 0x4;
  EXPECT_FLOAT_EQ(lightValue(light, c, false), 0.8f);
  // Adding the inversion bit turns 0.8 into 1 - 0.8 = 0.2.
  light.flags |= 0x40;
  EXPECT_FLOAT_EQ(lightValue(light, c, false), 0.2f);
  light.flags = 0x8;
  EXPECT_FLOAT_EQ(lightValue(light, c, true), 1.0f);
  // The lit horn gives 1, and the dirt tint leaves 1 - 0.6 × 0.5 = 0.7 of it.
  c.tintBlue = 0.5f;
  EXPECT_FLOAT_EQ(lightValue(light, c, true), 0.7f);
  light.flags = 0x1 | kLightBroken;
  EXPECT_EQ(lightValue(light, c, true), 0.0f);
  EXPECT_EQ(lampColour(1), 0xFFFFFFFFu);
  EXPECT_EQ(lampColour(0), 0x00FFFFFFu);
}

TEST(CarAnimation, TheLightLevelFollowsTheLightsInHalfASecond) {
  CarInstance c;
  setLightMode(2);
  c.status |= kStatusLightsOn;
  // 0.25 s out of the half second moves the level from 0 to 0.5.
  EXPECT_TRUE(lightLevelStep(c, 0.25f));
  EXPECT_FLOAT_EQ(c.lightLevel, 0.5f);
  // A whole second would step by 2 without the cap; the level stops at 1, so the next call has no
  // change to report.
  lightLevelStep(c, 1);
  EXPECT_FALSE(lightLevelStep(c, 0.1f)) << "held at 1";
  // In mode 0 the level stays put even with the lights bit cleared. The call also restores the
  // global mode for later tests.
  setLightMode(0);
  c.status &= ~kStatusLightsOn;
  EXPECT_FALSE(lightLevelStep(c, 0.1f));
}

// Gives the scene tests below the suite name of this file while they use the shared car scene
// unchanged.
class CarAnimationScene : public vehicles::test::CarSceneTest {};

TEST_F(CarAnimationScene, AnInactiveCarIsLeftAlone) {
  car().status |= kStatusInactive;
  // At 0.1 s the smoothing would take over the whole engine speed in one frame, so an unchanged
  // value shows that the pass returned before doing anything.
  car().engineSpeed = 100;
  const float before = car().smoothedEngineSpeed;
  animate(type(), car(), 0.1f, 1);
  EXPECT_EQ(car().smoothedEngineSpeed, before);
}

TEST_F(CarAnimationScene, TimeScaleZeroGathersNoDirtAndStillMovesTheLamps) {
  // With this bit the lamp branch runs whether or not the car's body is active.
  car().status |= kStatusLampsRefresh;
  car().brakePedal = 1;
  // Large enough that dirt gathered by mistake would show at once.
  car().smoothedSpeed = 1e6f;
  animate(type(), car(), 0.1f, 0);
  EXPECT_EQ(car().dirtCounter, 0.0f);
  EXPECT_EQ(car().tintBlue, 0.0f);
  EXPECT_FLOAT_EQ(car().brakeLamp, 1.0f);
}

TEST_F(CarAnimationScene, TheWaterMaskIsRepackedEveryFrame) {
  // Wheels 0 and 1 report water, and nothing has been sent yet.
  car().waterMasks = 0x3;
  surfaceEvents(car(), 0xF);
  EXPECT_EQ(car().wheelDownMask, 0xFu);
  // The reported wheels have moved to the sent half, and the low half is empty for the next
  // frame's reports.
  EXPECT_EQ(car().waterMasks, 0x30000u);
  // No wheel reported water this frame: the change back to 0 is sent and stored.
  surfaceEvents(car(), 0xF);
  EXPECT_EQ(car().waterMasks, 0u);
}

TEST_F(CarAnimationScene, DirtGathersInStepsAndTintsTheBody) {
  car().smoothedSpeed = 50;
  // A hundred times the value that is put back after the loop, so that one second of driving is
  // enough to show a tint.
  vehicleSettings().dirtLevel = 2e-3f;
  for (int i = 0; i < 10; ++i) car_effects::dirtUpdate(type(), car(), 0.1f);
  vehicleSettings().dirtLevel = 2e-5f;
  EXPECT_GT(car().tintBlue, 0.0f);
  EXPECT_LT(car().tintGreen, 1.0f);
  EXPECT_LT(car().dirtCounter, 0.02f);
}

}  // namespace

namespace {

// Both records have an empty handle and differ only in the broken flag, so that flag alone decides
// which one survives.
TEST_F(CarAnimationScene, ALightRecordWithoutInstanceGoesUnlessBroken) {
  auto* gone = new CarLight;
  auto* broken = new CarLight;
  broken->flags = kLightBroken;
  car().lights.pushBack(gone);
  car().lights.pushBack(broken);
  // Lets the pass reach the light records even if the scene's car is at rest.
  car().status |= kStatusLampsRefresh;
  animate(type(), car(), 0.1f, 1);
  int count = 0;
  for (IntrusiveListNode* at = car().lights.first(); at; at = car().lights.next(at)) {
    // Compares addresses only: the other record has been deleted by the pass and must not be read.
    EXPECT_EQ(at, broken);
    ++count;
  }
  EXPECT_EQ(count, 1);
}

}  // namespace

namespace vehicles::test {
namespace {

using namespace car_animation;

TEST_F(CarSceneTest, ThePassOnlyReadsTheSimulation) {
  // Together with the enabled body this makes the car active, so that the wheel, particle, sound
  // and dirt steps take part as well.
  car().status &= ~(kStatusAtRest | kStatusWoken);
  ASSERT_TRUE(root()->anyBody());
  ode_ext::enableBody(root()->anyBody());
  car().status |= kStatusLightsOn | kStatusUpdateVariables;
  car().engineSpeed = 300;
  car().smoothedSpeed = 40;
  car().brakePedal = 1;
  car().throttle = 1;
  setLightMode(2);
  vehicleSettings().dirtLevel = 1e-2f;
  // Taken after all inputs are set, so that any difference comes from the twenty frames.
  const std::string before = physicsState(car());
  for (int i = 0; i < 20; ++i) animate(type(), car(), 0.05f, 1);
  // The globals are restored ahead of the checks.
  setLightMode(0);
  vehicleSettings().dirtLevel = 2e-5f;
  EXPECT_EQ(physicsState(car()), before);
  // This check and the next guard against an empty success: a pass that returned early would leave
  // the physics unchanged too.
  EXPECT_GT(car().tintBlue, 0.0f) << "the pass did its work";
  EXPECT_GT(car().lightLevel, 0.0f);
}

TEST_F(CarSceneTest, AfterTheFirstFrameThePassAllocatesNothing) {
  car().status &= ~(kStatusAtRest | kStatusWoken);
  ode_ext::enableBody(root()->anyBody());
  car().engineSpeed = 300;
  car().smoothedSpeed = 40;
  car().brakePedal = 1;
  vehicleSettings().dirtLevel = 1e-2f;
  // Buffers that are created on first use may still be allocated in this frame, which is not
  // counted.
  animate(type(), car(), 0.05f, 1);
  crvn::test::gAllocations = 0;
  crvn::test::gCounting = true;
  for (int i = 0; i < 20; ++i) {
    // Sets the water bit on odd frames only. Since the pass moves it to the sent half, the mask
    // changes on each frame after the first counted one, and the event text is built again and
    // again.
    car().waterMasks |= uint32_t(i & 1);
    animate(type(), car(), 0.05f, 1);
  }
  crvn::test::gCounting = false;
  vehicleSettings().dirtLevel = 2e-5f;
  EXPECT_EQ(crvn::test::gAllocations.load(), 0);
}

TEST_F(CarSceneTest, ItemValuesReadTheCarAndMissingWheelsShowNothing) {
  // The coupe's wheel slots hold no parts: its tyres show 0 until counted as slotless.
  EXPECT_EQ(itemKindValue(type(), car(), 9), 0.0f);
  // Without the slot flag a wheel counts as whole, which leaves tyre wear as the only influence: 1
  // - 0.25 = 0.75 for the first wheel and 1 for the fourth.
  for (int32_t i = 0; i < car().wheelCount; ++i) car().wheels[i].flags &= ~kWheelHasSlot;
  car().wheels[0].wear.tyre.wear = 0.25f;
  car().handbrake = 0.5f;
  car().status |= kStatusAbsActing;
  // Just above the limit of 100, which lights kind 37 whatever the engine speed.
  car().engineTemperature = 101;
  struct Case {
    int32_t kind;
    float expected;
  } cases[] = {{9, 0.75f}, {12, 1.0f}, {34, 1.0f}, {35, 0.0f}, {36, 0.5f}, {37, 1.0f}, {2, 0.0f}};
  ASSERT_EQ(car().wheelCount, 4);
  for (const Case& c : cases) EXPECT_FLOAT_EQ(itemKindValue(type(), car(), c.kind), c.expected) << c.kind;
  // Kind 12 reads wheel 3, which is out of range with three wheels even though its record still
  // exists. The count is put back afterwards.
  car().wheelCount = 3;
  EXPECT_EQ(itemKindValue(type(), car(), 12), 0.0f) << "a fourth tyre the car lacks";
  car().wheelCount = 4;
}

TEST_F(CarSceneTest, ALevelWhoseRenderTypesAreNotLoadedKeepsThePreviousOne) {
  ::car& t = type();
  t.lodCount = 2;
  t.lodDistances[0] = 10, t.lodDistances[1] = 100;
  t.lodMasks[0] = t.lodMasks[1] = 0xFFFFFFFFu;
  GameObjectPart* object = gameObjectPart(car().object.target());
  ASSERT_NE(object, nullptr);
  res::ResourceNode* renderType = addNode(res::RESTYPE_RENDER_OBJECT);
  // The type exists but its content is not loaded, which is the state under test.
  renderType->setLoaded(0);
  res::ResRef handle;
  handle.setNode(renderType);
  ASSERT_NE(t.configureVisual(handle, {}, {}), nullptr);
  // Neither distance of the levels is -1, so a write to these fields cannot go unnoticed.
  object->minDetail = -1, object->maxDetail = -1;
  float low = 0, high = 0;
  t.selectDetail(&car(), &low, &high, 50);
  EXPECT_EQ(object->maxDetail, -1.0f) << "the previous level stays";
  // Only the loaded state differs from the call before, so the new level can be put down to it
  // alone.
  renderType->setLoaded(1);
  t.selectDetail(&car(), &low, &high, 50);
  EXPECT_EQ(object->minDetail, 10.0f);
  EXPECT_EQ(object->maxDetail, 100.0f);
  EXPECT_EQ(high, 100.0f);
}

// The car drawn by one render instance of a visual body of its own.
void showBody(CarSceneTest& t) {
  CarInstance& c = t.car();
  res::ResRef renderType;
  renderType.setNode(t.addNode(res::RESTYPE_RENDER_OBJECT));
  const BodyDef* body = t.type().configureVisual(renderType, {}, {});
  ASSERT_NE(body, nullptr);
  c.renderCapacity = c.renderCount = 1;
  c.renderInstances = std::make_unique<res::ResRef[]>(1);
  c.renderBodyIndex = std::make_unique<int32_t[]>(1);
  // The difference of the pointers is the body's index, as the body returned lies in the type's
  // own array.
  c.renderBodyIndex[0] = int32_t(body - t.type().bodies);
  c.renderInstances[0].setNode(res::createRenderInstance(c.object, renderType, nullptr, 0, nullptr));
}

TEST_F(CarSceneTest, ARemoteCarTakesTheOwnersHornNitroAndGearWhileItsCorrectionRuns) {
  showBody(*this);
  car().netInterp = std::make_unique<NetInterp>();
  NetInterp& interp = *car().netInterp;
  const float now = PhysicsWorld::instance().simulationTime();
  interp.state.hornBits = 2;
  interp.state.nitro = 1;
  interp.state.gearBits = 3;
  // Just past its end: the owner's values have to be ignored.
  interp.correctionEnd = now - 0.01f;
  animate(type(), car(), 0.05f, 1);
  EXPECT_EQ(car().hornState, 0) << "the correction has ended";
  // An end equal to the present time still counts as running. The clock does not move between the
  // two calls, so the exact comparison can be relied on.
  interp.correctionEnd = now;
  animate(type(), car(), 0.05f, 1);
  EXPECT_EQ(car().hornState, 2);
  EXPECT_EQ(car().nitroControl, 1.0f);
  EXPECT_EQ(car().targetGear, 3) << "a direct shift to the owner's gear";
  car().netInterp.reset();
}

TEST_F(CarSceneTest, AHornLampBlinksOnlyWhileTheHornHasASound) {
  res::ResRef instance;
  instance.setNode(res::createRenderInstance(car().object, {}, nullptr, 0, nullptr));
  auto* light = new CarLight;
  light->handle.setNode(instance.target());
  light->flags = 0x8;
  // Lit in the first half of each second.
  light->intensity = 1;
  light->halfIntensity = 0.5f;
  car().lights.pushBack(light);
  const float now = PhysicsWorld::instance().simulationTime();
  // The lit half of the period must include the scene's present time; otherwise the first case
  // would fail for a reason that has nothing to do with the horn.
  ASSERT_LT(std::fmod(now, 1.0f), 0.5f);
  CarParams& p = *car().params;
  // The original reference is kept and set again at the end, because the test changes the car's
  // params in place.
  LinkedRef horn = p.horns[1];
  p.horns[1].setNode(addNode(res::RESOURCE_SOUND));
  const struct {
    int32_t hornState;
    bool lit;
  } cases[] = {{1, true}, {0, false}, {2, false}};
  // Only horn state 1 has been given a sound, so 0 and 2 must stay dark at the very same moment.
  for (const auto& c : cases) {
    car().hornState = c.hornState;
    // Needed for each case: steady lamps clear the bit in lampStep, and a resting car would then
    // keep the colour of the case before.
    car().status |= kStatusLampsRefresh;
    animate(type(), car(), 0.05f, 1);
    // The top byte carries the lamp value: 255 for fully lit and 0 for dark.
    EXPECT_EQ(res::partOf<res::RenderInstancePart>(instance, res::LOCK_DEFAULT)->colour >> 24, c.lit ? 255u : 0u)
        << c.hornState;
  }
  p.horns[1].setNode(horn.target());
}

TEST_F(CarSceneTest, TheLightLevelShadesTheCarAndThePlaneUnderItsWheelsIsKept) {
  showBody(*this);
  const auto first = [this] { return res::partOf<res::RenderInstancePart>(car().renderInstances[0], res::LOCK_DEFAULT); };
  setLightMode(2);
  car().status |= kStatusLightsOn;
  car().object.target()->reqDetail = 0;
  // Half of the half-second sweep, hence the shade of 0.5. With the mode then set to 0, the later
  // frames hold the level there.
  animate(type(), car(), 0.25f, 1);
  setLightMode(0);
  EXPECT_FLOAT_EQ(first()->planeValue, 0.5f);
  // Four wheels 0.3 m from their ground, 0.015 m beyond their middle length of 0.285.
  const Vec3 corners[] = {{1, 0.1f, 1.5f}, {-1, 0.1f, 1.5f}, {1, 0.1f, -1.5f}, {-1, 0.1f, -1.5f}};
  ASSERT_EQ(car().wheelCount, 4);
  for (int i = 0; i < 4; ++i) {
    WheelPhysics& link = *car().wheels[i].suspension;
    ASSERT_FLOAT_EQ((link.minLength + link.maxLength) / 2, 0.285f);
    link.latched.nearestPoint = corners[i];
    link.latched.nearestNormal = {0, 1, 0};
    link.latched.nearestDistanceSq = 0.3f * 0.3f;
  }
  animate(type(), car(), 0.25f, 1);
  EXPECT_NE(car().refPoint.y, 0.1f) << "the renderer asks no detail of the car";
  // The only change before the next frame, so the requested detail alone brings about the plane's
  // update.
  car().object.target()->reqDetail = 1;
  animate(type(), car(), 0.25f, 1);
  EXPECT_FLOAT_EQ(first()->planeValue, 0.5f) << "the plane keeps the shade";
  EXPECT_FLOAT_EQ(car().refPoint.y, 0.1f);
  // The sign of the normal is left open; only its being vertical matters here.
  EXPECT_NEAR(std::fabs(car().refNormal.y), 1.0f, 1e-6f);
  // The weight falls with the distance from the middle length, measured against the 0.265 m
  // between 0.285 and 0.55: 1 - 0.015 / 0.265 is about 0.943.
  EXPECT_NEAR(first()->planeWeight, 1 - 0.015f / (0.55f - 0.285f), 1e-5f);
}

TEST_F(CarSceneTest, ALinkedVisualStretchesBetweenItsEndsUnlessBothTurnWithTheirBodies) {
  // The ends lie 2 apart along z while the record's axis points along y, so the direction of the
  // bone tells which of the two was used. The records keep pointers to these locals.
  PartSlot a, b;
  b.position = {0, 0, 2};
  const auto addRecord = [&](bool withInstance, uint32_t flags) {
    auto* record = new LinkedElement;
    if (withInstance) record->handle.setNode(res::createRenderInstance(car().object, {}, nullptr, 0, nullptr));
    record->bodyA.set(root());
    record->bodyB.set(root());
    record->partA = &a;
    record->partB = &b;
    record->axis = {0, 1, 0};
    record->flags = flags;
    car().linkedElements.pushBack(record);
    return record;
  };
  const LinkedElement* plain = addRecord(true, 0);
  const LinkedElement* reversed = addRecord(true, car_effects::kLinkedReversed);
  const LinkedElement* turned = addRecord(true, car_effects::kLinkedEndA | car_effects::kLinkedEndB);
  // No instance to place, so the update is expected to remove this record and leave the other
  // three.
  addRecord(false, 0);
  car().status |= kStatusLinkedChanged;
  car_effects::updateLinkedVisuals(type(), car());
  EXPECT_FALSE(car().status & kStatusLinkedChanged);
  int count = 0;
  for (IntrusiveListNode* at = car().linkedElements.first(); at; at = car().linkedElements.next(at)) ++count;
  EXPECT_EQ(count, 3) << "the record without an instance goes";
  // The bone's y axis in the root's frame (row 1 of its matrix) and its position.
  const auto bone = [](const LinkedElement* record, const char* name) {
    return res::partOf<res::RenderInstancePart>(record->handle, res::LOCK_DEFAULT)->findBone(name);
  };
  const struct {
    const LinkedElement* record;
    Vec3 along;
  } cases[] = {{plain, {0, 0, 1}}, {reversed, {0, 0, -1}}, {turned, {0, 1, 0}}};
  for (const auto& c : cases) {
    for (const char* name : {"bone00", "bone01"}) {
      const res::BoneRecord* placed = bone(c.record, name);
      ASSERT_NE(placed, nullptr);
      EXPECT_NEAR(placed->local.m[1][0], c.along.x, 1e-5f) << name;
      EXPECT_NEAR(placed->local.m[1][1], c.along.y, 1e-5f) << name;
      EXPECT_NEAR(placed->local.m[1][2], c.along.z, 1e-5f) << name;
      EXPECT_EQ(placed->attached.target(), car().bodyInstance.target());
    }
    // The 2 units between the ends become 20, a factor of ten.
    EXPECT_NEAR(bone(c.record, "bone01")->local.m[3][2], 20, 1e-4f) << "B's point, in renderer units";
  }
}

TEST_F(CarSceneTest, TheDriversViewBlursWithTheCarsMotionSeenFromItsCamera) {
  ASSERT_GE(type().driverSeat, 0);
  // A camera object as far as the car reads it.
  GameInstanceNode* cameraNode = addObject(nullptr);
  auto camera = std::make_unique<CameraInstance>();
  // The node gets a plain pointer while the unique_ptr stays the owner, which is why the link is
  // cleared at the end before the camera is destroyed.
  cameraNode->part().instance = camera.get();
  res::RenderInstanceNode* render = res::createRenderInstance(car().object, {}, nullptr, 0, nullptr);
  render->part().boneRecord("bone00");
  camera->renderInstance.setNode(render);
  car().seats[type().driverSeat].viewCamera.setNode(cameraNode);
  car().status &= ~(kStatusAtRest | kStatusWoken);
  ode_ext::enableBody(root()->anyBody());
  // The motion the last physics step left on the body.
  top()->linearVel = {1, 0, -10};
  top()->angularVel = {0, 0, 0};
  GfxEngine::MotionBlur& blur = GfxEngine::instance().motionBlur;
  // Back to the defaults, so that the values checked below can only come from the frames that
  // follow.
  blur = {};
  animate(type(), car(), 0.05f, 1);
  EXPECT_EQ(blur.strengthB, 0.0f) << "a camera instance without the blur bit";
  // The same frame is repeated with this one flag added, which ties the blur to it.
  render->part().flags |= 0x10000;
  animate(type(), car(), 0.05f, 1);
  EXPECT_FLOAT_EQ(blur.strengthA, 0.01f);
  EXPECT_FLOAT_EQ(blur.strengthB, 0.2f);
  // Backwards along the view: the direction is turned round.
  EXPECT_FLOAT_EQ(blur.direction[0], 0.03f);
  EXPECT_FLOAT_EQ(blur.direction[1], 0.0f);
  EXPECT_FLOAT_EQ(blur.direction[2], 0.3f);
  blur = {};
  // Runs before the camera goes out of scope, so that neither the seat nor the node refers to it
  // any longer.
  car().seats[type().driverSeat].viewCamera.release();
  cameraNode->part().instance = nullptr;
}

TEST_F(CockpitItems, AfterTheFirstFrameItemsAllocateNothing) {
  // Ten kinds of item, each added four times, cover needles, texts, lamps and colours with both
  // numeric and letter formats.
  for (int i = 0; i < 4; ++i) {
    addItem(28, kOsdNeedle);
    addItem(27, kOsdText, 0x11, "%.0f");
    addItem(25, kOsdText, 0x11, "%c");
    addItem(26, 0);
    addItem(34, kOsdLamp);
    addItem(1, kOsdColour);
    addItem(38, 0);
    addItem(30, kOsdNeedle, 0x12);
    addItem(24, kOsdTextColour, 0x11, "%3d");
    addItem(9, kOsdColour);
  }
  car().status |= car_animation::kStatusAbsActing;
  car().engineSpeed = 500;
  // The first frame may allocate and stays outside the count.
  frame();
  crvn::test::gAllocations = 0;
  crvn::test::gCounting = true;
  for (int f = 0; f < 20; ++f) {
    // A new engine speed each time keeps the rpm changing, so the rpm items have a different value
    // to show in each counted frame.
    car().engineSpeed = 500 + float(f);
    car_animation::animate(type(), car(), 0.05f, 1);
  }
  crvn::test::gCounting = false;
  EXPECT_EQ(crvn::test::gAllocations.load(), 0);
}

}  // namespace
}  // namespace vehicles::test
