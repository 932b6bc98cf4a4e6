/*
 * Tests the car sounds by setting the state of the sample car, running one frame and reading the
 * sound system's entries back by owner and key. Some tests call frame(), which runs engineSounds
 * alone; others go through car_animation::animate, which brings in the wheels too, and two check
 * the squeal and rolling formulas directly. playedNow compares with the current update count, so
 * it has to be asked before endFrame. The fixture replaces sounds shared by all cars and puts them
 * back afterwards.
 */
#include "vehicles/car_sounds.h"

#include <gtest/gtest.h>

#include <map>

#include "game/game_world.h"
#include "physics/ode_ext.h"
#include "resources/node_creation.h"
#include "resources/resources_test_support.h"
#include "script/natives/sfx_ref.h"
#include "script/natives/system_natives.h"
#include "sound/sound_system.h"
#include "vehicles/car_animation.h"
#include "vehicles/car_definition.h"
#include "vehicles/car_scene_test.h"

namespace {

using car_sounds::key;
using car_sounds::Purpose;

// The sample car, awake and heard: a view shows its world and the listener stands at its
// root. Every sound it can play is a sample of its own.
class CarSounds : public vehicles::test::CarSceneTest {
protected:
  void SetUp() override {
    CarSceneTest::SetUp();
    SoundSystem& sound = SoundSystem::instance();
    sound.clearEntries();
    sound.initReverbZones();
    setWorldControl(&GameWorld::instance());
    // The car is only heard while a view shows its world, so this has to come before the first
    // frame.
    GameWorld::instance().activateView(car().object);
    wake();
    for (int i = 0; i < kSharedCarSounds; ++i) {
      // The shared sounds outlive the fixture, so their nodes are kept here for TearDown to
      // restore.
      savedShared_[i] = sharedCarSounds()[i].target();
      sharedCarSounds()[i].setNode(newSound());
    }
    CarParams& p = params();
    for (SfxTable* table : {&p.engineUp, &p.exhaust, &p.impacts}) giveTable(*table);
    for (LinkedRef& whine : p.gearWhine) whine.setNode(newSound());
    // With no nitro sound of its own the car falls back to the shared one, which has just been
    // given a sample.
    p.nitroSound.release();
    for (int i = 0; i < 4; ++i) {
      // Horn 0 stays empty, so horn state 0 is silent while 1 to 3 sound.
      p.horns[i].setNode(i ? newSound() : nullptr);
      p.hornPitch[i] = 1.5f;
    }
    for (res::ResRef& further : type().furtherSounds) further.setNode(newSound());
  }
  void TearDown() override {
    // All of this comes before the base TearDown, which destroys the scene; car() would have
    // nothing to return after that.
    for (int i = 0; i < kSharedCarSounds; ++i) sharedCarSounds()[i].setNode(savedShared_[i]);
    GameWorld::instance().deactivateView(car().object);
    setWorldControl(nullptr);
    SoundSystem::instance().clearEntries();
    CarSceneTest::TearDown();
  }

  // Awake, its engine present, the listener at its root.
  void wake() {
    const Vec3 at = root()->localToWorld(nullptr);
    const float position[3] = {at.x, at.y, at.z}, zero[3] = {0, 0, 0};
    SoundSystem::instance().setListener(position, zero, zero, zero);
    car().status &= ~(kStatusAtRest | kStatusWoken);
    // Clears the resting flags and enables the body as well, so that neither the car nor its
    // physics counts as asleep when a frame runs.
    car().status |= kStatusEnginePresent;
    ode_ext::enableBody(root()->anyBody());
  }
  CarParams& params() const { return *car().params; }
  res::ResourceNode* newSound() {
    auto* node = static_cast<res::SoundNode*>(res::registerDynamic(nullptr, res::RESOURCE_SOUND, 0));
    node->setLoaded(1);
    // The node is marked as loaded and holds a sample, so it can be played without a sound file.
    res::test::giveSample(*node);
    return node;
  }
  // Two overlapping items over 0 .. 20000.
  void giveTable(SfxTable& table) {
    table = SfxTable{};
    table.count = 2;
    // A value of 10000 falls into both items and sounds two layers; 1000, or the wind's 1 to 2,
    // falls into the first only.
    const float ranges[2][2] = {{0, 12000}, {8000, 20000}};
    for (int i = 0; i < 2; ++i) {
      EngineSoundEntry& e = table.entries[i];
      e.sound.setNode(newSound());
      e.low = ranges[i][0];
      e.high = ranges[i][1];
      // Flat values of 1 leave the volume passed in unchanged, so tests can compare the entry with
      // the formula.
      e.volumeLow = e.volumeHigh = 1;
      e.pitchLow = e.pitchHigh = 1;
    }
  }

  // The car's live sounds by key; a key met twice fails.
  std::map<uint32_t, SoundSystem::SoundEntry> live() const {
    std::map<uint32_t, SoundSystem::SoundEntry> out;
    for (int i = 0; i < SoundSystem::kEntryCount; ++i) {
      const SoundSystem::SoundEntry& e = SoundSystem::instance().entry(i);
      // Entries of other owners are skipped, as the sound system is shared by everything that
      // plays.
      if (!e.playing || e.ownerKey != car().object.target()->id()) continue;
      EXPECT_TRUE(out.emplace(e.subKey, e).second) << "key " << std::hex << e.subKey << " twice";
    }
    return out;
  }
  // Whether the sound of the key was started or refreshed since the last update.
  bool playedNow(int32_t soundKey) const {
    const auto sounds = live();
    const auto found = sounds.find(uint32_t(soundKey));
    // An entry may still be playing from an earlier frame, so being found is not enough; the frame
    // stamp tells whether this frame asked for it.
    return found != sounds.end() && found->second.refreshFrame == SoundSystem::instance().updateCount();
  }
  void frame(float dt = 0.02f) { car_sounds::engineSounds(car(), dt, 1, true); }
  void endFrame() { SoundSystem::instance().update(); }

  res::ResourceNode* savedShared_[kSharedCarSounds] = {};
};

TEST_F(CarSounds, EveryPurposeKeepsOneSoundPerCarFrameAfterFrame) {
  scene_->settle(0.5f);
  // Settling can put the car to rest and move its root, so it is woken again and the listener
  // placed anew. The entries are then cleared so that only the frames below count.
  wake();
  SoundSystem::instance().clearEntries();
  CarInstance& c = car();
  CarParams& p = params();
  c.smoothedEngineSpeed = c.engineSpeed = 10000 / 9.549296f;  // in both layers' overlap
  p.turbo[35] = 1;
  p.turbo[33] = 1;
  // The boost starts at 1, far above the 0.05 below which the whistle is silent.
  p.turbo[32] = 0.1f;
  p.turboBoost = 1;
  p.exhaustAmount = 1;
  c.drivetrainReaction = 500;
  c.gearboxLoad = 500;
  c.gearRatio = 1;
  c.driveshaftSpin = 300;
  p.nitroPower = 1;
  c.nitroControl = 1;
  c.nitroLevel = 1;
  c.aeroSum = 100;
  c.hornState = 2;
  // This gives q = 0.75 for each wheel, well over the 0.01 threshold, so a wheel on the ground
  // must sound.
  for (int32_t i = 0; i < c.wheelCount; ++i) c.wheels[i].slip.smoothedSuspensionSpeed = 0.5f;
  c.splashAccumulator = 100;
  const uint32_t down = car_animation::wheelDownMask(c);
  ASSERT_NE(down, 0u) << "the scene's wheels stand on the ground";
  int wheelsDown = 0;
  for (int32_t i = 0; i < c.wheelCount; ++i) wheelsDown += (down >> i) & 1;
  std::map<uint32_t, SoundSystem::SoundEntry> first;
  for (int n = 0; n < 3; ++n) {
    car_animation::animate(type(), c, 0.02f, 1);
    const auto sounds = live();
    if (n == 0) first = sounds;
    // Engine and exhaust layers 0 and 1, whistle, gear whine, nitro, wind (layer 0 only),
    // horn, suspension per wheel down; the splash once.
    for (Purpose layered : {Purpose::kEngine, Purpose::kExhaust})
      EXPECT_TRUE(sounds.count(key(layered, 0)) && sounds.count(key(layered, 1))) << n;
    for (Purpose purpose : {Purpose::kExhaust, Purpose::kTurboWhistle, Purpose::kGearWhine, Purpose::kNitro,
                            Purpose::kWind, Purpose::kHorn, Purpose::kSplash})
      EXPECT_TRUE(sounds.count(key(purpose))) << n << " purpose " << int(purpose);
    for (int32_t i = 0; i < c.wheelCount; ++i)
      EXPECT_EQ(sounds.count(key(Purpose::kSuspension, i)), (down >> i) & 1) << "wheel " << i;
    EXPECT_EQ(sounds.size(), first.size()) << "frame " << n << " refreshes, adds nothing";
    for (const auto& [k, e] : sounds) {
      // The splash is the exception: it is a one-shot played in the first frame only, because its
      // accumulator is emptied there, so its stamp falls behind.
      if (e.start.flags & SfxRef::kLoop) {
        EXPECT_EQ(e.refreshFrame, SoundSystem::instance().updateCount()) << k;
      }
      EXPECT_EQ(e.start.flags & SfxRef::kOwnerKeyed, 0u) << "the keying flag is not passed on";
    }
    endFrame();
  }
  // Ten is engine 2, exhaust 2, and one each for whistle, gear whine, nitro, wind, horn and
  // splash. With the pedals free the squeal share is 0.
  EXPECT_EQ(first.size(), 10u + size_t(wheelsDown));
  EXPECT_FLOAT_EQ(first[key(Purpose::kHorn)].start.frequency, 1.5f) << "the horn's pitch x time scale";

  c.hornState = 0;
  c.aeroSum = 0;
  car_animation::animate(type(), c, 0.02f, 1);
  endFrame();
  const auto after = live();
  EXPECT_FALSE(after.count(key(Purpose::kHorn))) << "a loop left out of a frame ends";
  EXPECT_FALSE(after.count(key(Purpose::kWind)));
  EXPECT_TRUE(after.count(key(Purpose::kEngine)));
}

TEST_F(CarSounds, TwoOwnersOfTheSameSoundUnderOneKeyKeepTheirOwn) {
  // 1000 rpm lies in the first item's range alone, so the engine has one layer, under index 0.
  car().smoothedEngineSpeed = 1000 / 9.549296f;
  frame();
  const size_t before = live().size();
  res::ResRef other;
  other.setNode(res::registerDynamic(nullptr, res::INSTANCE_GAME, 0));
  GameWorld::instance().activateView(other);
  const Vec3 at = root()->localToWorld(nullptr);
  // Same sample, place and key as the car's engine layer; only the owner differs, so a system that
  // told sounds apart by key alone would merge them.
  SfxRef::play(params().engineUp.entries[0].sound, &other, 1, 1, SfxRef::kLoop | SfxRef::kOwnerKeyed, &at,
               key(Purpose::kEngine), 0, nullptr, nullptr, 1, 0, 0);
  GameWorld::instance().deactivateView(other);
  // live() counts the car's entries only, so an equal size shows that the other owner neither took
  // one over nor added to them.
  EXPECT_EQ(live().size(), before);
  int others = 0;
  for (int i = 0; i < SoundSystem::kEntryCount; ++i) {
    const SoundSystem::SoundEntry& e = SoundSystem::instance().entry(i);
    others += e.playing && e.ownerKey == other.target()->id() && e.subKey == uint32_t(key(Purpose::kEngine));
  }
  EXPECT_EQ(others, 1);
}

TEST_F(CarSounds, TheBlowOffPlaysOncePerDrop) {
  CarParams& p = params();
  p.turbo[35] = 1;
  p.turbo[33] = 1;
  p.turbo[32] = 1;    // k = 0.02 / 1, doubled on a drop
  p.turbo[34] = 0.2f;  // a drop faster than 0.2
  car().smoothedEngineSpeed = 100;
  struct Step {
    float boost, exhaust;
    bool plays;
  } steps[] = {
      {1, 0, true},       // delta -1
      {1, 0, false},      // still dropping: latched
      {0.5f, 0.4f, false},  // delta -0.1: the latch opens
      {1, 0, true},       // a new drop
      {0.1f, 0.5f, false}, // a rise
  };
  for (const Step& s : steps) {
    // Set anew for each step because frame() moves the boost; delta is then exactly exhaust minus
    // boost. The latch is left alone and carries over, which is what the second row tests.
    p.turboBoost = s.boost;
    p.exhaustAmount = s.exhaust;
    frame();
    EXPECT_EQ(playedNow(key(Purpose::kBlowOff)), s.plays) << s.boost << " " << s.exhaust;
    endFrame();
  }
}

TEST_F(CarSounds, TheNitroEndPlaysOnceWhenTheTankRunsDryWhileHeld) {
  CarInstance& c = car();
  CarParams& p = params();
  p.nitroPower = 1;
  p.nitroMinRpm = 1000;
  // 2000 rpm clears the minimum of 1000, so only the tank and the control decide in the steps
  // below.
  c.engineSpeed = c.smoothedEngineSpeed = 2000 / 9.549296f;
  c.nitroControl = 1;
  struct Step {
    float tank, control;
    bool nitro, end;
  } steps[] = {
      {1, 1, true, false},   // held: the loop
      {0, 1, false, false},  // dry while held after the loop: the flag stays, no end
      {0, 0, false, false},  // let go of an empty tank: nothing
      {0, 1, false, true},   // held dry from the start: the end once
      {0, 1, false, false},
      {1, 1, true, false},
      {1, 0, false, true},   // let go with nitro left: the end
      {1, 0, false, false},
  };
  // The rows build on each other through the nitro flag in the car's status, so their order
  // matters. The third row clears the flag, which lets the fourth play the end again.
  for (const Step& s : steps) {
    c.nitroLevel = s.tank;
    c.nitroControl = s.control;
    frame();
    EXPECT_EQ(playedNow(key(Purpose::kNitro)), s.nitro) << s.tank << " " << s.control;
    EXPECT_EQ(playedNow(key(Purpose::kNitroEnd)), s.end) << s.tank << " " << s.control;
    endFrame();
  }
}

TEST_F(CarSounds, GearWhineBelowAHundredScalesItsVolume) {
  CarInstance& c = car();
  c.smoothedEngineSpeed = 100;
  c.gearRatio = 1;
  struct Case {
    float reaction, spinRpm;
    float volume;
    bool forward;
  } cases[] = {
      {100, 50, 0.3f * 50 * 0.01f, true},  // level min(1, 0.003 x 100)
      {100, 100, 0.3f, true},
      {100, 400, 0.3f, true},
      {-100, 50, 0.3f * 0.5f, false},       // the reaction against the ratio: backward
      {100, -400, 0.3f, false},
      {100, 1, 0, false},                   // |s| = 1: silent
  };
  for (const Case& t : cases) {
    // Without this the whine of the case before would still be found in the silent case.
    SoundSystem::instance().clearEntries();
    c.drivetrainReaction = t.reaction;
    // Equal to the size of each case's reaction, so the smoothing has nothing to move and the
    // level is 0.3 at once.
    c.gearboxLoad = 100;
    c.driveshaftSpin = t.spinRpm / 9.549296f;
    frame();
    const auto sounds = live();
    const auto whine = sounds.find(key(Purpose::kGearWhine));
    ASSERT_EQ(whine != sounds.end(), t.volume > 0) << t.spinRpm;
    if (whine == sounds.end()) continue;
    EXPECT_NEAR(whine->second.start.volume, t.volume, 1e-5f) << t.spinRpm;
    // Each whine has its own sample, so comparing samples shows which direction was chosen.
    const res::ResRef& expected = params().gearWhine[t.forward ? 0 : 1];
    EXPECT_EQ(whine->second.sound, res::partOf<res::SoundPart>(expected)->sample()) << t.spinRpm;
  }
}

TEST_F(CarSounds, TheSquealShareOfAWheel) {
  struct Case {
    float brake, handbrake, modulation, spin;
    float share;
  } cases[] = {
      {0.5f, 0, 0, 25, 0.25f},     // a = 1, b = 1
      {0.2f, 0.2f, 0.1f, -25, 0.25f},
      {0, 0, 0, 25, 0},            // a = 1 - 0.5 x 2.04 < 0
      {1, 0, 0, 25, 0},
      {0.5f, 0, 0, 1, 0},          // b = 0
      {0.5f, 0, 0, 37, 0.125f},
      {0.745f, 0, 0, 25, 0.25f * (1 - 0.245f * 2.0408163f)},
  };
  // The share reads just three pedal values and the spin, so bare structs do. At 37 rad/s b is 1 -
  // 12 / 24, and half of 0.25 is 0.125.
  CarInstance c;
  WheelState w;
  for (const Case& t : cases) {
    c.brakePedal = t.brake;
    c.handbrake = t.handbrake;
    w.brakeModulation = t.modulation;
    w.spinSpeed = t.spin;
    EXPECT_NEAR(car_sounds::squealShare(c, w), t.share, 1e-6f) << t.brake << " " << t.spin;
  }
}

TEST(CarSound, RollingFollowsLoadSpeedAndSlip) {
  struct Case {
    float load, speed, slipRatio, smoothedSlip;
    float volume, pitch;
  } cases[] = {
      {2000, 30, 0, 0.1f, 0.5f, 15.2f / 15.2f * 0.1f},  // half the load scale
      {8000, 30, 0, 0.1f, 1, 0.1f},                      // at most 1
      {4000, 2, 0.1f, 0.5f, 0.6f, 0.5f * 3 / 20},       // s = 3: both scaled
      {4000, 30, 0, 5, 1, 0.99f},                        // the pitch cap
      {4000, 0.04f, 0, 1, 0, 0},                         // too slow to be heard
  };
  WheelState w;
  // Makes the stiffness factor 1, so the pitch is the smoothed slip before the speed scaling and
  // the cap.
  w.slip.corneringStiffness = 15.2f;
  for (const Case& t : cases) {
    w.slip.planarSpeedSq = t.speed * t.speed;
    w.slip.slipRatio = t.slipRatio;
    w.slip.smoothedSlip = t.smoothedSlip;
    // With a load scale of 4000 the third row has s = 2 + 10 x 0.1 = 3, so volume 3 / 5 and pitch
    // 0.5 x 3 / 20. The last has 0.04 / 5 = 0.008, under the 0.01 limit, and returns zeros.
    const car_sounds::Rolling r = car_sounds::rollingSound(w, t.load, 4000);
    EXPECT_NEAR(r.volume, t.volume, 1e-6f) << t.load << " " << t.speed;
    EXPECT_NEAR(r.pitch, t.pitch, 1e-6f) << t.load << " " << t.speed;
  }
}

TEST_F(CarSounds, WindPlaysItsTableAndProbesTheReverbZones) {
  car().aeroSum = 250;  // g = 0.5
  setSoundVolume(kVolumeEffects, 0.5f);
  frame();
  // Put back before the first ASSERT, which would leave the test early and pass the halved volume
  // on to later ones.
  setSoundVolume(kVolumeEffects, 1);
  const auto sounds = live();
  ASSERT_TRUE(sounds.count(key(Purpose::kWind)));
  EXPECT_FLOAT_EQ(sounds.at(key(Purpose::kWind)).start.volume, 0.15f) << "0.6 x 0.5 x 0.5";
  ASSERT_EQ(SoundSystem::instance().zoneProbeCount(), 1);
  const SoundSystem::ZoneProbe& probe = SoundSystem::instance().zoneProbe(0);
  EXPECT_EQ(probe.radius, 15.0f);
  // The probe gets 2 x effects x g, here 2 x 0.5 x 0.5; unlike the wind sound it is not capped at
  // 1.
  EXPECT_FLOAT_EQ(probe.volume, 0.5f);
  EXPECT_EQ(probe.ownerKey, car().object.target()->id());
  endFrame();
  EXPECT_EQ(SoundSystem::instance().zoneProbeCount(), 0) << "the update takes the probes";
}

TEST_F(CarSounds, TheScrapeLevelFollowsItsSumAndSounds) {
  // A step of 0.1 s over the 0.2 s time constant covers half the way from 0 to 1.
  car_sounds::scrapeSound(type(), car(), 1, 0.1f);
  EXPECT_FLOAT_EQ(car().scrapeLevel, 0.5f);
  auto sounds = live();
  ASSERT_TRUE(sounds.count(key(Purpose::kScrape)));
  EXPECT_FLOAT_EQ(sounds.at(key(Purpose::kScrape)).start.volume, 0.5f);
  endFrame();
  // 0.4 s is longer than the time constant, so the factor is capped at 1 and the level lands on 0
  // instead of overshooting below it.
  car_sounds::scrapeSound(type(), car(), 0, 0.4f);
  EXPECT_EQ(car().scrapeLevel, 0.0f);
  endFrame();
  EXPECT_FALSE(live().count(key(Purpose::kScrape))) << "silent at level 0";
}

TEST_F(CarSounds, TimeScaleZeroMakesNoCall) {
  CarInstance& c = car();
  c.smoothedEngineSpeed = c.engineSpeed = 200;
  c.aeroSum = 100;
  c.hornState = 1;
  c.splashAccumulator = 100;
  for (int32_t i = 0; i < c.wheelCount; ++i) c.wheels[i].slip.smoothedSuspensionSpeed = 0.5f;
  // Engine, wind, horn, splash and suspension all have something to play here, so an empty result
  // can only come from the time scale. The second call confirms that.
  car_animation::animate(type(), c, 0.02f, 0);
  EXPECT_TRUE(live().empty());
  EXPECT_EQ(SoundSystem::instance().zoneProbeCount(), 0);
  car_animation::animate(type(), c, 0.02f, 1);
  EXPECT_FALSE(live().empty()) << "the same car heard at time scale 1";
}

TEST_F(CarSounds, AFarCarIsNotHeard) {
  const float far[3] = {0, 0, 5000}, zero[3] = {0, 0, 0};
  // Replaces the listener that SetUp placed at the car; calling wake() after this would bring it
  // back.
  SoundSystem::instance().setListener(far, zero, zero, zero);
  car().smoothedEngineSpeed = 200;
  car().aeroSum = 100;
  EXPECT_FALSE(car_sounds::audible(car()));
  car_animation::animate(type(), car(), 0.02f, 1);
  EXPECT_TRUE(live().empty());
}

}  // namespace
