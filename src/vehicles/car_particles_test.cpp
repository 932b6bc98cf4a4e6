/*
 * Checks a car's particle effects against a recording host that counts what is made and runs the
 * emitter callbacks on demand. Each test sets the state the effects read, such as slip, engine
 * speed, ground material or water, and then usually works in two stages: a frame of the animation
 * pass makes, rates, pauses or releases effects, and the host's update runs the callbacks that
 * steer them. What a callback produces can therefore be checked only after an update. The last two
 * tests look at side effects instead: no allocation once the effects exist, and no influence on
 * the car's motion.
 */
#include "vehicles/car_particles.h"

#include <gtest/gtest.h>

#include <string>

#include "game/game_world.h"
#include "input/controller.h"
#include "game/ground_materials.h"
#include "game/particle_systems.h"
#include "physics/node_pair_link.h"
#include "physics/ode_ext.h"
#include "physics/physics_world.h"
#include "resources/resource_engine.h"
#include "testsupport/allocation_count.h"
#include "vehicles/car_animation.h"
#include "vehicles/car_control.h"
#include "vehicles/car_scene_test.h"
#include "vehicles/wheel_physics.h"

namespace vehicles::test {
namespace {

using namespace car_particles;

// The shared entries, the flame shapes and two ground systems (1, 2) with a skid type (10).
std::string particlesManifest() {
  std::string text;
  // The hexadecimal ids go into the manifest in decimal, so 0x9012 is written as node 36882.
  for (uint32_t id : {1u, 2u, 10u, 93u, 101u, 103u, 104u, 105u, 107u, 109u, 110u, 111u, 262u, 0x9012u, 0x9013u,
                      0x9020u, 0x9030u})
    text += "node " + std::to_string(id) + " type=RESTYPE_RENDER_OBJECT\n";
  return text;
}

// The scene's car has settled and is awake, and the host is installed before the settling, so
// host_.made also counts effects made while the car comes to rest.
class CarParticlesTest : public CarSceneTest {
protected:
  void SetUp() override {
    CarSceneTest::SetUp();
    // The car binds the shared entries when it is made.
    writePack("particles.rpk", particlesManifest());
    newScene();
    ParticleHost::install(&host_);
    scene_->settle(0.5f);
    car().status &= ~(kStatusAtRest | kStatusWoken);
    ode_ext::enableBody(root()->anyBody());
    RLSRand(7);
  }
  void TearDown() override {
    // The scene goes first and its queued deletions are flushed while host_ is still installed.
    // The host pointer is cleared last, because host_ dies with the fixture and the pointer would
    // dangle.
    scene_.reset();
    GameWorld::instance().flushDeletions();
    ParticleHost::install(nullptr);
    CarSceneTest::TearDown();
  }
  // Runs the animation pass without a scene tick, so slip values written by hand are still there
  // when the effects read them.
  void frame(float dt = 0.05f, float timeScale = 1) { car_animation::animate(type(), car(), dt, timeScale); }
  // The floor's material, which every wheel of the scene stands on.
  GroundMaterial& floor() {
    // Needs a wheel that has latched ground, which the settling in SetUp provides; the material
    // found is dereferenced without a check. The const_cast lets tests edit the material in place,
    // which changes the ground under all the wheels at once.
    const WheelPhysics& link = *car().wheels[0].suspension;
    return const_cast<GroundMaterial&>(*groundMaterial(link.latched.node.get(), link.latched.material));
  }
  void dusty(int block, uint32_t system) {
    // All four coefficients become 1, so a later call also undoes a test that had set them to 0.
    SkidParticleSlot& slot = floor().skidParticles[block];
    slot.particles.setTyped(engine.findByName("particles.rpk", system), res::RESTYPE_RENDER_OBJECT);
    slot.c00 = slot.c01 = slot.c10 = slot.c11 = 1;
  }
  void slip(float contactSpeed, float totalSlip) {
    for (int32_t i = 0; i < car().wheelCount; ++i) {
      car().wheels[i].slip.contactSpeed = contactSpeed;
      car().wheels[i].slip.totalSlip = totalSlip;
    }
  }
  enum class Pass { kNullHost, kRecordingHost };
  // The state after 500 steps of full throttle in a turn, in a fresh scene whose floor raises dust and
  // takes skid marks once the car stands on it.
  std::string drive(Pass pass) {
    // Each pass starts from its own new scene, so the two end states can be compared.
    newScene();
    Controller& controller = scene_->seatDriver();
    RecordingParticleHost host;
    ParticleHost::install(pass == Pass::kRecordingHost ? &host : nullptr);
    constexpr float dt = 0.01f;
    for (int i = 0; i < 500; ++i) {
      // One second in, at step 100 of 0.01 s, the car is on the ground; floor() could not find a
      // latched material before that.
      if (i == 100) {
        dusty(0, 1);
        floor().skidMarkType.setTyped(engine.findByName("particles.rpk", 10), res::RESTYPE_RENDER_OBJECT);
      }
      controller.setAxisValue(car_axis::kThrottle, 1);
      controller.setAxisValue(car_axis::kSteering, 0.3f);
      scene_->tick(dt);
      host.update(float(i) * dt);
    }
    std::string state = physicsState(car());
    // Guards the comparison: if no effects had been made, equal states would prove nothing.
    if (pass == Pass::kRecordingHost) {
      EXPECT_GT(host.made, 1) << "effects were made";
    }
    // The effects are released while the local host still exists, and host_ is put back before
    // that host goes out of scope.
    releaseEffects(car());
    ParticleHost::install(&host_);
    return state;
  }
  RecordingParticleHost host_;
};

TEST_F(CarParticlesTest, TheExhaustIsMadeOnceWithAnEmitterAtEachTip) {
  car().engineSpeed = car().smoothedEngineSpeed = 300;
  frame();
  ParticleSystem* exhaust = particleSystemOf(car().effects.exhaust);
  ASSERT_NE(exhaust, nullptr);
  EXPECT_FALSE(exhaust->paused());
  SourceAction* s0 = exhaust->emitter("s0");
  ASSERT_NE(s0, nullptr);
  ASSERT_NE(exhaust->emitter("s1"), nullptr);
  EXPECT_EQ(s0->position.a.x, -0.4f) << "slot 403's position";
  EXPECT_EQ(exhaust->emitter("s1")->position.a.x, 0.4f);
  EXPECT_EQ(s0->velocity.a.z, 3.0f);
  const int32_t made = host_.made;
  // Read between the two frames, because the second frame's rate is checked against the amount
  // standing when that frame begins.
  const float amount = car().params->exhaustAmount;
  frame();
  EXPECT_EQ(host_.made, made) << "kept in its handle";
  EXPECT_FLOAT_EQ(exhaust->rate, amount * 0.0008f);
}

TEST_F(CarParticlesTest, TimeScaleZeroMakesNoSmoke) {
  car().engineSpeed = car().smoothedEngineSpeed = 300;
  // The engine runs as in the exhaust test, so only the time scale of 0 can keep the smoke away.
  frame(0.05f, 0);
  EXPECT_EQ(car().effects.exhaust.target(), nullptr);
  EXPECT_EQ(host_.made, 0);
}

TEST_F(CarParticlesTest, NitroShowsItsFlamesAndBackfireWithoutItPauses) {
  CarParams& p = *car().params;
  car().engineSpeed = car().smoothedEngineSpeed = 300;
  car().nitroControl = 1;
  car().nitroLevel = 1;
  p.nitroPower = 1;
  p.nitroMinRpm = 100;
  frame();
  ParticleSystem* backfire = particleSystemOf(car().effects.backfire);
  ASSERT_NE(backfire, nullptr);
  // The level of 0.49 gives a rate of 0.49 * 40 = 19.6.
  EXPECT_FLOAT_EQ(backfire->rate, 0.49f * 40);
  EXPECT_FLOAT_EQ(p.backfireLevel, 0.49f);
  EXPECT_FALSE(backfire->paused());
  ASSERT_NE(backfire->emitter("s0"), nullptr);
  EXPECT_NE(backfire->emitter("s0")->callback, nullptr) << "slot 403's emitter lights the flames";
  EXPECT_EQ(backfire->emitter("s1")->callback, nullptr);

  // The flames are made by the emitter callback during the update, not by the frame. The host's
  // count stays the same across both updates, so flames do not show up in host_.made.
  const int32_t before = host_.made;
  host_.update(1);
  ASSERT_TRUE(car().effects.flamesMade);
  ASSERT_GE(p.flameShape, 0);
  ASSERT_LT(p.flameShape, kFlamePairs);
  // Two sets of four pairs with two tips make 16 flames, of which only the two of the nitro pair
  // chosen by flameShape may be visible.
  for (int set = 0; set < 2; ++set)
    for (int i = 0; i < kFlamePairs; ++i)
      for (const res::ResRef& flame : car().effects.flames[set][i]) {
        ASSERT_NE(flame.target(), nullptr);
        const bool shown = set == kNitroFlames && i == p.flameShape;
        EXPECT_EQ(!(flame.target()->flags() & res::RIF_INVISIBLE), shown) << set << " " << i;
      }
  res::ResourceNode* first = car().effects.flames[0][0][0].target();
  host_.update(1);
  EXPECT_EQ(car().effects.flames[0][0][0].target(), first) << "flames are made once";
  EXPECT_EQ(host_.made, before);

  car().nitroControl = 0;
  // The clock is moved past the end of the flame, so the next frame has to put the shown pair out.
  PhysicsWorld::instance().time = p.flameEnd + 1;
  frame();
  EXPECT_EQ(p.flameShape, -1) << "the shown pair goes out";
  EXPECT_TRUE(backfire->paused()) << "no turbo, no nitro: no backfire";
}

TEST_F(CarParticlesTest, AGroundEffectStaysByIdAndIsRemadeForAnotherSystem) {
  dusty(0, 1);
  slip(20, 0.5f);
  frame();
  WheelEffects& w = car().effects.wheels[0];
  res::ResourceNode* first = w.ground[0].target();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(w.groundId[0], engine.findByName("particles.rpk", 1));
  EXPECT_EQ(w.ground[1].target(), nullptr) << "no secondary system on the floor";
  frame();
  EXPECT_EQ(w.ground[0].target(), first) << "the same system stays";
  slip(0, 0);
  SkidParticleSlot& slot = floor().skidParticles[0];
  // With no slip and all coefficients at 0 the ground gives no intensity, yet the system's id is
  // unchanged; the effect must then pause and not be released.
  slot.c00 = slot.c01 = slot.c10 = slot.c11 = 0;
  frame();
  ASSERT_EQ(w.ground[0].target(), first);
  EXPECT_TRUE(particleSystemOf(w.ground[0])->paused()) << "no intensity: paused, kept";
  slip(20, 0.5f);
  dusty(0, 2);
  frame();
  EXPECT_NE(w.ground[0].target(), nullptr);
  EXPECT_NE(w.ground[0].target(), first) << "another system: released and remade";
  EXPECT_EQ(w.groundId[0], engine.findByName("particles.rpk", 2));
  EXPECT_FALSE(particleSystemOf(w.ground[0])->paused());
}

TEST_F(CarParticlesTest, DustRisesOffTheGroundAtTheGroundsIntensity) {
  dusty(0, 1);
  slip(20, 0.5f);
  frame();
  ParticleSystem* dust = particleSystemOf(car().effects.wheels[0].ground[0]);
  ASSERT_NE(dust, nullptr);
  floor().skidParticles[0].c11 = 0.5f;
  host_.update(1);
  EXPECT_GT(dust->intensity, 0.0f);
  EXPECT_LE(dust->intensity, 1.0f);
  SourceAction* s0 = dust->emitter("s0");
  ASSERT_NE(s0, nullptr);
  const Vec3 n = car().wheels[0].suspension->latched.normal;
  // The velocity's part along the ground normal is at least 0.1; the 1e-5 only absorbs rounding.
  EXPECT_GE(dot(s0->velocity.a, n), 0.1f - 1e-5f) << "raised off the ground";
  EXPECT_EQ(s0->position.outer, car().wheels[0].halfWidth);
}

TEST_F(CarParticlesTest, SkidStripsFollowTheSlipAndAreReleasedWhenItStops) {
  floor().skidMarkType.setTyped(engine.findByName("particles.rpk", 10), res::RESTYPE_RENDER_OBJECT);
  slip(10, 2);
  frame();
  SkidMark* strip = skidMarkOf(car().effects.wheels[0].skid);
  ASSERT_NE(strip, nullptr);
  host_.update(1);
  EXPECT_EQ(strip->segments.size(), 1u);
  const Vec3 patch = car().wheels[0].suspension->getContactPatch();
  // The strip lies 0.04 above the contact patch.
  EXPECT_NEAR(strip->segments[0].position.y - patch.y, 0.04f, 1e-4f);
  slip(10, 0);
  frame();
  EXPECT_EQ(car().effects.wheels[0].skid.target(), nullptr);
}

TEST_F(CarParticlesTest, SprayInWaterRisesWithTheSpeedAndGoesOnLeavingIt) {
  // The scene's car lies in no ground the game world knows: the singleton's water.
  ASSERT_EQ(PhysicsWorld::groundWorldOf(car().object.target()), nullptr);
  PhysicsWorld& world = PhysicsWorld::instance();
  const Vec3 normal{0, 1, 0};
  const Vec3 surface = car().wheels[0].suspension->getContactPatch() + Vec3{0, 0.6f, 0};
  world.SetWater(300, 550, &normal, &surface, nullptr);
  world.waterEnabled = 1;
  // The intensity is 0.01 * speed squared, capped at 1: speed 5 gives 0.25, 10 gives 1, and 20
  // would give 4 but stays at 1. The splash has no such cap, so at 20 each wheel adds 10 * 0.5 * 4
  // = 20.
  struct Case {
    float speed, intensity;
  } cases[] = {{10, 1}, {5, 0.25f}, {20, 1}};
  for (const Case& t : cases) {
    slip(t.speed, 0);
    const float splash = car().splashAccumulator;
    // The wheels' step alone: the whole frame's splash sound takes what they add.
    car_particles::wheelEffects(type(), car(), 0.05f, 1);
    EXPECT_NEAR(car().splashAccumulator - splash, car().wheelCount * 10 * 0.5f * (0.01f * t.speed * t.speed), 1e-3f)
        << t.speed;
    ParticleSystem* spray = particleSystemOf(car().effects.wheels[0].spray);
    ASSERT_NE(spray, nullptr);
    host_.update(1);
    EXPECT_FLOAT_EQ(spray->intensity, t.intensity) << t.speed;
    ASSERT_NE(spray->emitter("s0"), nullptr);
    EXPECT_NEAR(spray->emitter("s0")->position.a.y, surface.y, 1e-4f) << "at the surface";
  }
  // The water belongs to the singleton world and would stay on for later tests. The update alone
  // must release the spray, as no wheel step runs in between.
  world.waterEnabled = 0;
  host_.update(1);
  EXPECT_EQ(car().effects.wheels[0].spray.target(), nullptr) << "out of the water";
}

TEST_F(CarParticlesTest, NoEffectsBitKeepsTheWheelsClean) {
  dusty(0, 1);
  slip(20, 0.5f);
  car().status |= car_animation::kStatusNoEffects;
  frame();
  EXPECT_EQ(car().effects.wheels[0].ground[0].target(), nullptr);
  car().status &= ~car_animation::kStatusNoEffects;
}

TEST_F(CarParticlesTest, ACarThatGoesTakesItsEffectsAlong) {
  dusty(0, 1);
  slip(20, 0.5f);
  car().engineSpeed = car().smoothedEngineSpeed = 300;
  frame();
  ASSERT_GT(host_.liveEffects(), 1);
  releaseEffects(car());
  EXPECT_EQ(host_.liveEffects(), 0);
  // An update after the release must find no callback that still reaches for the car's effects.
  host_.update(1);
}

TEST_F(CarParticlesTest, ScrapeSparksFollowTheContactAndStopWhenItGoes) {
  // Held by pointer so that the contact can be destroyed in mid-test while the car's record still
  // refers to it.
  auto contact = std::make_unique<NodePairLink>();
  const Vec3 at{0, 0, 0};
  contact->set(root(), nullptr, &at, &at, nullptr, 1);
  addScrape(car(), *contact);
  addScrape(car(), *contact);
  EXPECT_FALSE(car().effects.scrapes[1].used) << "one record per contact";
  frame();
  ParticleSystem* sparks = particleSystemOf(car().effects.scrapes[0].sparks);
  ASSERT_NE(sparks, nullptr);
  ode_ext::setLinearVel(root()->anyBody(), {10, 0, 0});
  struct Case {
    int32_t value;
    float rate;
  } cases[] = {{1, 1}, {1000, 200}, {0, 0}};
  // The body moves at 10 throughout. Value 1 gives a rate of 1 but 1000 gives only 200, so the
  // rate is limited. Pausing before each update shows that the callback itself resumes the sparks.
  for (const Case& t : cases) {
    contact->value = t.value;
    sparks->pause();
    host_.update(1);
    ASSERT_NE(sparks->emitter("s0"), nullptr);
    EXPECT_NEAR(sparks->emitter("s0")->rate, t.rate, 1e-3f) << t.value;
    EXPECT_EQ(sparks->paused(), !(t.rate > 0)) << t.value;
    EXPECT_EQ(sparks->intensity, 1.0f);
  }
  contact.reset();
  // The callback finds the contact gone and only silences the sparks. The record and its effect go
  // in the next frame, so the sparks pointer may be used until then.
  host_.update(1);
  EXPECT_TRUE(sparks->paused());
  EXPECT_EQ(sparks->intensity, 0.0f);
  frame();
  EXPECT_FALSE(car().effects.scrapes[0].used);
  EXPECT_EQ(car().effects.scrapes[0].sparks.target(), nullptr);
}

TEST_F(CarParticlesTest, EngineSmokeLeavesWithTheCarsVelocityInItsFrame) {
  res::ResRef worldRoot, smokeType;
  car().object.getWTRoot(worldRoot);
  smokeType.setTyped(engine.findByName("particles.rpk", 0x9012), res::RESTYPE_RENDER_OBJECT);
  ASSERT_EQ(RenderRef::createEffect(car().effects.engineSmoke, worldRoot, smokeType, engineSmokeCallback,
                                    EffectUser(car().object.target(), -1), "psesm", 1),
            1);
  ParticleSystem* smoke = particleSystemOf(car().effects.engineSmoke);
  // The source starts with an outer velocity radius of 2, so the 0.5 found later must come from
  // the callback.
  smoke->actions.add(std::make_unique<SourceAction>("s0", SourceShapeSphere({}, 0, 2), SourceShapeSphere({}, 0, 2)));
  ode_ext::setLinearVel(root()->anyBody(), {0, 0, 5});
  ode_ext::setAngularVel(root()->anyBody(), {0, 0, 0});
  host_.update(1);
  const SourceShape& v = smoke->emitter("s0")->velocity;
  // Only the length is compared, since the direction depends on how the body is turned. With no
  // angular velocity the linear speed of 5 is all that counts.
  EXPECT_NEAR(length(v.a), 5.0f, 1e-3f) << "turned, not scaled";
  EXPECT_EQ(v.inner, 0.0f);
  EXPECT_EQ(v.outer, 0.5f);
}

TEST_F(CarParticlesTest, ImpactsBelowHalfIntegrityMakeTheEngineSmokeOnceAndRenewIt) {
  type().damageFactor = 1;
  const auto hit = [this](float integrity) {
    car().integrity = integrity;
    const Vec3 point{0, 0, 2}, normal = root()->rotation.rotate({0, 1, 0});
    NodePairLink contact;
    contact.set(root(), nullptr, &point, nullptr, &normal, 0);
    type().collisionDamage(&car(), &contact, 0.01f, -1, -1);
    // The contact is a local object, so it is detached from the body before it goes out of scope.
    contact.detach();
  };
  const int32_t made = host_.made;
  hit(0.6f);
  EXPECT_EQ(particleSystemOf(car().effects.engineSmoke), nullptr) << "above one half";
  hit(0.45f);
  ParticleSystem* smoke = particleSystemOf(car().effects.engineSmoke);
  ASSERT_NE(smoke, nullptr);
  EXPECT_EQ(smoke->type.target(), sharedParticles().impacts[0].target());
  const SourceAction* first = smoke->emitter("s0");
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->bone, "bone00");
  smoke->pause();
  hit(0.3f);
  EXPECT_EQ(host_.made, made + 1) << "made once";
  EXPECT_EQ(particleSystemOf(car().effects.engineSmoke), smoke);
  EXPECT_FALSE(smoke->paused());
  // Uses the integrity left after the hit, which the impact itself may have lowered from 0.3.
  EXPECT_NEAR(smoke->rate, (1 - car().integrity) * 20, 1e-4f);
  EXPECT_EQ(smoke->actions.size(), 1u) << "the source is replaced, not added";
  ode_ext::setLinearVel(root()->anyBody(), {0, 0, 5});
  ode_ext::setAngularVel(root()->anyBody(), {0, 0, 0});
  host_.update(1);
  EXPECT_NEAR(length(smoke->emitter("s0")->velocity.a), 5.0f, 1e-3f) << "the callback steers it";
  releaseEffects(car());
  EXPECT_EQ(car().effects.engineSmoke.target(), nullptr);
}

TEST_F(CarParticlesTest, AfterTheFirstFrameTheEffectsAllocateNothing) {
  dusty(0, 1);
  floor().skidMarkType.setTyped(engine.findByName("particles.rpk", 10), res::RESTYPE_RENDER_OBJECT);
  slip(20, 2);
  car().engineSpeed = car().smoothedEngineSpeed = 300;
  frame();
  host_.update(1);
  const int32_t made = host_.made;
  // The frame and update above have already made the effects, so the twenty rounds that follow
  // count only the cost of keeping them running. The checks stand after counting is switched off,
  // which keeps their own allocations out.
  crvn::test::gAllocations = 0;
  crvn::test::gCounting = true;
  for (int i = 0; i < 20; ++i) {
    frame();
    host_.update(1 + 0.05f * float(i));
  }
  crvn::test::gCounting = false;
  EXPECT_EQ(crvn::test::gAllocations.load(), 0);
  EXPECT_EQ(host_.made, made);
}

TEST_F(CarParticlesTest, TheDriveIsTheSameWithEffectsRecordedOrNone) {
  // Equal states mean that making and updating effects changes nothing the physics reads.
  const std::string none = drive(Pass::kNullHost);
  EXPECT_EQ(drive(Pass::kRecordingHost), none);
}

}  // namespace
}  // namespace vehicles::test
