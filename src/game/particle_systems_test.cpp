/*
 * Tests source shapes, the action list, skid strips and the two particle hosts. The first tests
 * work on plain values. The host tests install a recording host for each test and make effects
 * under a root node with a render type node. They then call update() by hand and count callbacks
 * through globals, as the callbacks are plain function pointers and cannot carry state of their
 * own.
 */
#include "game/particle_systems.h"

#include <gtest/gtest.h>

#include "game/game_ref.h"
#include "game/game_test_fixture.h"
#include "game/game_world.h"
#include "render/scene/gfx_engine.h"

namespace {

TEST(SourceShape, KindsAndTheirValues) {
  SourceShape s;
  // The radii come in the wrong order, 2 before 0.5, and must be swapped. Their squares 0.25 and 4
  // are exact in a float, so plain equality will do.
  s.setShell({1, 2, 3}, 2, 0.5f);
  EXPECT_EQ(s.kind, kShapeShell);
  EXPECT_EQ(s.inner, 0.5f) << "the radii are sorted";
  EXPECT_EQ(s.outer, 2.0f);
  EXPECT_EQ(s.innerSq, 0.25f);
  EXPECT_EQ(s.outerSq, 4.0f);
  // The same shape is reused for each kind, so every setter has to overwrite the kind that the one
  // before it left.
  s.setSegment({0, 0, 0}, {1, 0, 0}, 0.2f, 0.7f);
  EXPECT_EQ(s.kind, kShapeSegment);
  EXPECT_EQ(s.range, 0.7f) << "the larger length";
  s.setPoint({4, 5, 6}, 0.3f);
  EXPECT_EQ(s.kind, kShapePoint);
  EXPECT_EQ(s.a.y, 5.0f);
  EXPECT_EQ(s.range, 0.3f);
  EXPECT_EQ(SourceShapeSphere({}, 3, 1).inner, 1.0f);
}

TEST(ParticleActionList, FindsByNameIgnoringCaseAndKeepsKindsApart) {
  ParticleActionList list;
  list.add(std::make_unique<SourceAction>("s0", SourceShapeSphere({}, 0, 1), SourceShapeSphere({}, 0, 1)));
  // Kind 3 is not kSourceActionKind, so find() returns this action while findSource() must refuse
  // to cast it.
  list.add(std::make_unique<ParticleAction>(3, "g0"));
  EXPECT_NE(list.find("S0"), nullptr);
  EXPECT_EQ(list.findSource("s0"), list.find("s0"));
  EXPECT_NE(list.find("g0"), nullptr);
  EXPECT_EQ(list.findSource("g0"), nullptr) << "no source action";
  EXPECT_EQ(list.find("s1"), nullptr);
  EXPECT_EQ(list.find(nullptr), nullptr);
  EXPECT_TRUE(list.remove("s0"));
  // The second removal finds nothing, and the action of the other name is still there.
  EXPECT_FALSE(list.remove("s0"));
  EXPECT_EQ(list.size(), 1u);
}

TEST(SkidMark, TakesSegmentsUntilItsRoomIsUsed) {
  // The expected counts rely on reserve(2) giving a capacity of exactly 2, because the strip takes
  // its room from the vector's capacity.
  SkidMark strip(2);
  EXPECT_TRUE(strip.addSegment({}, {0, 1, 0}, 0xFF000000u, 0.2f));
  EXPECT_TRUE(strip.addSegment({}, {0, 1, 0}, 0xFF000000u, 0.2f));
  EXPECT_FALSE(strip.hasRoom());
  EXPECT_FALSE(strip.addSegment({}, {0, 1, 0}, 0xFF000000u, 0.2f));
  EXPECT_EQ(strip.segments.size(), 2u);
}

}  // namespace

namespace game::test {
namespace {

int gCalls = 0, gEmits = 0;
void countCall(ParticleSystem& system, float) {
  ++gCalls;
  // Leaves a mark on the record, so the test can see that the callback was given the same system
  // that the handle leads to.
  system.intensity = 0.5f;
}
void countEmit(SourceAction&, const res::ResRef&) { ++gEmits; }

class ParticleHostTest : public GameTest {
protected:
  void SetUp() override {
    GameTest::SetUp();
    ParticleHost::install(&host_);
    // The counters outlive each test, so they start again from zero here.
    gCalls = gEmits = 0;
    root_.setNode(addNode(res::INSTANCE_RENDER));
    type_.setNode(addNode(res::RESTYPE_RENDER_OBJECT));
  }
  void TearDown() override {
    // Pending deletions are carried out first, while the host, the root and the type are still in
    // place. The null host then goes back in before host_ is destroyed with the fixture.
    GameWorld::instance().flushDeletions();
    ParticleHost::install(nullptr);
    root_.release();
    type_.release();
    GameTest::TearDown();
  }
  RecordingParticleHost host_;
  res::ResRef root_, type_;
};

TEST_F(ParticleHostTest, AnEffectRunsItsCallbacksOnUpdateUntilReleased) {
  res::ResRef handle;
  // The empty braces make a user with no object and the record number -1.
  ASSERT_EQ(RenderRef::createEffect(handle, root_, type_, countCall, {}, "psws", 0.25f), 1);
  ParticleSystem* system = particleSystemOf(handle);
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->rate, 0.25f);
  EXPECT_TRUE(GameRef::carriesEffect(handle.target()));
  // The emitter is added after the effect was made; update() reads the action list each time, so
  // it fires from the next update on.
  auto emitter = std::make_unique<SourceAction>("s0", SourceShape{}, SourceShape{});
  emitter->callback = countEmit;
  system->actions.add(std::move(emitter));
  host_.update(1);
  EXPECT_EQ(gCalls, 1);
  EXPECT_EQ(gEmits, 1);
  EXPECT_EQ(system->intensity, 0.5f);
  system->pause();
  host_.update(2);
  EXPECT_EQ(gCalls, 2) << "a paused system still runs its callback";
  EXPECT_EQ(gEmits, 1) << "but its emitters do not fire";
  releaseShared(handle);
  EXPECT_FALSE(handle.target());
  // This update finds the record released and drops it from the host's list, so the count of calls
  // stays at 2. made still says 1, as it counts what was ever created.
  host_.update(3);
  EXPECT_EQ(gCalls, 2);
  EXPECT_EQ(host_.liveEffects(), 0);
  EXPECT_EQ(host_.made, 1);
}

TEST_F(ParticleHostTest, TheNullHostMakesNothing) {
  ParticleHost::install(nullptr);
  // Starts empty and has to stay so, since the null host returns without binding it.
  res::ResRef handle;
  EXPECT_EQ(RenderRef::createEffect(handle, root_, type_, countCall, {}, "psws", 1), 0);
  EXPECT_FALSE(handle.target());
  EXPECT_EQ(ParticleHost::current().createSkidMark(handle, root_, type_, nullptr, {}, "smws"), nullptr);
  EXPECT_EQ(particleSystemOf(handle), nullptr);
}

TEST_F(ParticleHostTest, AStripHasTheRenderersRoom) {
  GfxEngine::instance().settings().skidmarkMax = 3;
  res::ResRef handle;
  SkidMark* strip = host_.createSkidMark(handle, root_, type_, nullptr, {}, "smws");
  // Put back before the first assertion, so that a failure cannot leave the small maximum to later
  // tests. The strip keeps its room of 3 because the setting is read only when it is made.
  GfxEngine::instance().settings().skidmarkMax = 256;
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(skidMarkOf(handle), strip);
  EXPECT_EQ(particleSystemOf(handle), nullptr);
  EXPECT_EQ(strip->segments.capacity(), 3u);
}

}  // namespace
}  // namespace game::test
