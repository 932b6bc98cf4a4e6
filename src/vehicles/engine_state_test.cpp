#include "vehicles/engine_state.h"

#include <gtest/gtest.h>

#include <cmath>

#include "resources/node_creation.h"
#include "sound/sound_system.h"
#include "vehicles/car_type.h"
#include "vehicles/listening_test_fixture.h"
#include "vehicles/vehicle_instances.h"

namespace {

constexpr float kEngineDt = 0.02f;

// A running car's engine on its own: a flat 200 N.m curve up to 8000 RPM, idle at
// 800 RPM, the engine present and the ignition on.
struct EngineRig {
  EngineRig() {
    params.torque.points = {{0, 200}, {8000, 200}, {8001, 0}};
    params.idleSpeed = 800 * kRpmToRadPerSec;
    params.torqueFactors[0] = params.torqueFactors[1] = 1;
    car.params = &params;
    car.status |= kStatusEnginePresent;
    car.ignition = 1;
  }
  float atRpm(float rpm) {
    car.engineSpeed = rpm * kRpmToRadPerSec;
    return engineStep(type, car, kEngineDt);
  }
  bool cut() const { return (car.limiterState & (kLimiterCut | kLimiterSecondCut)) != 0; }

  ::car type;
  CarParams params;
  CarInstance car;
};

TEST(Engine, TorqueAndThrottleFigures) {
  EngineRig rig;
  const CarInstance& c = rig.car;
  const float friction3000 = 5 + 3 + 9;  // the loss polynomial 5 + x + x^2 at x = 3
  EXPECT_EQ(engineTorque(0, c, 0, kEngineDt), 0);
  EXPECT_FLOAT_EQ(engineTorque(3000, c, 0, kEngineDt), -friction3000);
  EXPECT_FLOAT_EQ(engineTorque(3000, c, 1, kEngineDt), 200);  // full response below 7000 RPM
  EXPECT_FLOAT_EQ(engineTorque(9000, c, 1, kEngineDt), -(5 + 9 + 81));
  EXPECT_FLOAT_EQ(throttleResponse(7000, 1, c), 1);
  EXPECT_FLOAT_EQ(throttleResponse(21000, 1, c), 0);
  EXPECT_EQ(throttleResponse(2300, 0, c), 0);
  EXPECT_FLOAT_EQ(holdThrottle(3000, c), friction3000 / (200 + friction3000));
  EXPECT_EQ(throttleForTorque(9000, 0, c), 1);
  rig.car.ignition = 0;
  EXPECT_EQ(engineTorque(0, c, 0, kEngineDt), 0);
  EXPECT_FLOAT_EQ(engineTorque(3000, c, 0, kEngineDt), -friction3000 - 100);
  // Full throttle still gives the curve, less the friction's share of the response.
  const float r = throttleResponse(7500, 1, c), f = 5 + 7.5f + 7.5f * 7.5f + 100;
  EXPECT_FLOAT_EQ(engineTorque(7500, c, 1, kEngineDt), r * 200 - (1 - r) * f);
  // Friction that would turn the engine backwards within the step is held back.
  EXPECT_FLOAT_EQ(engineTorque(10, c, 0, kEngineDt), -0.5f * 10 * kRpmToRadPerSec * 0.2f / kEngineDt);
}

TEST(Engine, NoTorqueLeftOverFrictionAsksForFullThrottle) {
  EngineRig rig;
  rig.params.torque.points = {{0, 0}, {8000, 0}, {8001, 0}};
  for (float& a : rig.params.lossA) a = 0;
  EXPECT_EQ(throttleForTorque(3000, 0, rig.car), 1);
}

TEST(Engine, TheStarterTurnsAStoppedEngineAboveATenthOfThrottle) {
  struct Case {
    float throttle, torque;
  } cases[] = {{0.11f, 50}, {0.1f, 0}, {0, 0}};
  for (const Case& c : cases) {
    EngineRig rig;
    rig.car.throttle = c.throttle;
    EXPECT_EQ(rig.atRpm(0), c.torque) << c.throttle;
  }
}

TEST(Engine, TheGovernorOpensAtMostAFifthBelowIdle) {
  EngineRig rig;
  const float rpm = 790;
  const float base = engineTorque(rpm, rig.car, 0, kEngineDt), span = engineTorque(rpm, rig.car, 1, kEngineDt) - base;
  const float torque = rig.atRpm(rpm);
  EXPECT_GT(torque, base);
  EXPECT_LE(torque, throttleResponse(rpm, 0.2f, rig.car) * span + base + 1e-3f);
  // A heavy loss asks for more than a fifth: the governor stops at it.
  for (float& a : rig.params.lossA) a *= 40;
  const float heavyBase = engineTorque(rpm, rig.car, 0, kEngineDt);
  const float heavySpan = engineTorque(rpm, rig.car, 1, kEngineDt) - heavyBase;
  ASSERT_GT(throttleForTorque(rpm, 1, rig.car), 0.2f);
  EXPECT_FLOAT_EQ(rig.atRpm(rpm), throttleResponse(rpm, 0.2f, rig.car) * heavySpan + heavyBase);
}

TEST(Engine, TheSecondLimitCutsInFirstGearWithTheClutchPressed) {
  EngineRig rig;
  rig.params.revLimit = 10000;
  rig.params.releaseRpm = 9500;
  rig.params.secondRevLimit = 5000;
  rig.params.secondReleaseRpm = 4500;
  rig.params.limiterCutTime = 0.05f;
  rig.car.gear = 1;
  rig.car.clutchPedal = 0.9f;
  rig.car.throttle = 1;
  const float base = engineTorque(5500, rig.car, 0, kEngineDt);
  // On a clock of 0.02 s: the cut holds above the second release speed, ends below it.
  EXPECT_FLOAT_EQ(rig.atRpm(5500), base);
  EXPECT_EQ(rig.car.limiterState, kLimiterSecondCut);
  rig.atRpm(4600);
  EXPECT_TRUE(rig.cut());
  rig.atRpm(4400);
  EXPECT_FALSE(rig.cut());
  // Outside first gear the second limit is not a limit.
  rig.car.gear = 2;
  rig.atRpm(5500);
  EXPECT_FALSE(rig.cut());
  // A cut held above its release speed ends with the timer: cut 0.05 s, steps of 0.02 s.
  rig.car.gear = 1;
  for (int32_t n = 1; n <= 5; ++n) {
    rig.atRpm(5500);
    EXPECT_EQ(rig.cut(), n <= 4) << "step " << n;
  }
  // Releasing the clutch during a cut: the normal release speed holds from then on.
  rig.atRpm(5500);
  ASSERT_TRUE(rig.cut());
  rig.car.clutchPedal = 0;
  rig.atRpm(9600);
  EXPECT_TRUE(rig.cut());
  rig.atRpm(9400);
  EXPECT_FALSE(rig.cut());
}

TEST(Engine, EachCarKeepsItsOwnLimiterTimer) {
  EngineRig rig;
  CarInstance other;
  other.params = &rig.params;
  other.status |= kStatusEnginePresent;
  other.ignition = 1;
  rig.params.limiterCutTime = 0.05f;
  rig.atRpm(10500);
  other.engineSpeed = 10500 * kRpmToRadPerSec;
  for (int32_t n = 0; n < 4; ++n) {
    engineStep(rig.type, other, kEngineDt);
    rig.atRpm(9800);
  }
  EXPECT_FALSE(rig.cut());  // its own 0.05 s ran out; the other car's cut did not reset it
}

TEST(Engine, NitroNeedsATankLevel) {
  EngineRig rig;
  rig.params.nitroPower = 0.5f;
  rig.params.nitroMinRpm = 1000;
  rig.car.nitroControl = 1;
  EXPECT_FLOAT_EQ(engineTorque(3000, rig.car, 1, kEngineDt), 200);
  rig.car.nitroLevel = 0.1f;
  EXPECT_FLOAT_EQ(engineTorque(3000, rig.car, 1, kEngineDt), 300);
}

// With the sound table listening at the origin, for the engine failure sound.
class EngineWear : public ListeningEngineTest {
protected:
  static int32_t playing() {
    int32_t n = 0;
    for (int i = 0; i < SoundSystem::kEntryCount; ++i) n += SoundSystem::instance().entry(i).playing ? 1 : 0;
    return n;
  }
};

TEST_F(EngineWear, WearScalesTheTorqueAndAWornEngineHalvesIt) {
  auto* failure = static_cast<res::SoundNode*>(res::registerDynamic(nullptr, res::RESOURCE_SOUND, 0));
  failure->setLoaded(1);
  res::test::giveSample(*failure);
  struct Case {
    float wear, rpm, multiplier;
    int32_t sounds;
  } cases[] = {{0.999f, 1000, 0.4012f, 0}, {0.9999f, 7000, 0.05f, 1}};
  for (const Case& c : cases) {
    SoundSystem::instance().clearEntries();
    EngineRig rig;
    rig.type.tyreSounds[0].setNode(failure);
    rig.params.maxRpm = 7000;
    rig.params.torqueFactors[0] = 2;
    rig.car.engineWear.wear = c.wear;
    rig.atRpm(c.rpm);
    EXPECT_NEAR(rig.car.engineTorqueMultiplier, 2 * c.multiplier, 1e-4f) << c.wear;
    EXPECT_EQ(playing(), c.sounds) << c.wear << " the failure sound";
    SoundSystem::instance().clearEntries();
    rig.atRpm(c.rpm);
    EXPECT_NEAR(rig.car.engineTorqueMultiplier, 2 * c.multiplier, 1e-4f) << c.wear << " halved once";
    EXPECT_EQ(playing(), 0) << c.wear << " the failure sound plays once";
  }
}

TEST(Engine, NoMaximumSpeedWearsNothing) {
  EngineRig rig;
  rig.params.maxRpm = 0;
  rig.atRpm(6000);
  EXPECT_EQ(rig.car.engineWear.wear, 0);
  EXPECT_EQ(rig.car.engineTorqueMultiplier, 1);
}

TEST(Engine, TheTemperatureSettlesWithoutOvershooting) {
  EngineRig rig;
  rig.car.thermalMass = 1e-3f;  // a cooling rate far past the explicit step's stable range
  rig.car.engineTemperature = 400;
  rig.atRpm(3000);
  EXPECT_EQ(rig.car.engineTemperature, rig.car.ambientTemperature);
}

TEST(Engine, ACarWithoutAnEngineStaysStill) {
  EngineRig rig;
  rig.car.status &= ~kStatusEnginePresent;
  rig.car.throttle = 1;
  EXPECT_EQ(rig.atRpm(3000), 0);
  EXPECT_EQ(rig.car.engineSpeed, 0);
}

TEST(Engine, TheStepRefreshesTheGearRatio) {
  EngineRig rig;
  for (int32_t gear : {0, 2, 7, 8, -1}) {
    rig.car.gear = gear;
    rig.atRpm(2000);
    EXPECT_EQ(rig.car.gearRatio, gear >= 0 && gear < kGearSlots ? rig.params.gearRatios[gear] : 0) << gear;
  }
}

}  // namespace
