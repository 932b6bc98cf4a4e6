/*
 * Starts the world over an edited copy of the sample's Config and checks what init and single
 * frames leave behind: script errors, settings, video capture, the sound listener and skipped
 * renders. SetUp writes the script and starts physics; each test then calls init itself before it
 * runs frames. The world, the keys and the quit flag outlive a test, so TearDown shuts down or
 * resets them.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "game/game_test_fixture.h"
#include "game/game_world.h"
#include "input/input_system.h"
#include "physics/physics_world.h"
#include "render/scene/gfx_engine.h"
#include "script/accessors.h"
#include "script/java_machine.h"
#include "sound/sound_system.h"

namespace {

// The world started as the program starts it, over the sample's java.util.Config with
// a runtime error at the head of its "init", video capture at 30 frames a second and a
// "startup" that ends the program at once.
class WorldStartTest : public game::test::GameTest {
protected:
  void SetUp() override {
    GameTest::SetUp();
    std::ifstream in(std::string(CRVN_SAMPLE_DIR) + "/java/util/Config.java");
    std::stringstream text;
    text << in.rdbuf();
    std::string config = text.str();
    // The store through a null array raises the error ahead of the two assignments. Both must
    // still take effect, which shows that the machine goes on after the error.
    replace(config, "  public static void init() {\n",
            "  public static float saveVideoFPS;\n  public static float scaleAtInit;\n"
            "  public static void init() {\n    int[] none = null;\n    none[0] = 1;\n    saveVideoFPS = 30;\n"
            "    scaleAtInit = System.timeWarp(-1);\n");
    replace(config, "new Startup().start();", "System.exit();");
    writeFile("java/util/Config.java", config.c_str());
    PhysicsWorld::Init();
    QuitRequested = 0;
  }
  // Scripts and world go before the physics, which SetUp started ahead of them.
  void TearDown() override {
    world.shutdownScripts();
    world.shutdown();
    PhysicsWorld::Shutdown();
    InputSystem::instance().setKeyDown(kNumLock, false);
    QuitRequested = 0;
    GameTest::TearDown();
  }
  // Changes the first match only. A missing match ends just this helper, not SetUp, but googletest
  // then skips the test body.
  static void replace(std::string& text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  }
  // One frame with Num Lock down or up; answers the screenshot it saved, or "".
  std::string captureFrame(bool numLock) {
    InputSystem::instance().setKeyDown(kNumLock, numLock);
    // The engine keeps the name of its last screenshot, so an unchanged name means that this frame
    // saved none.
    std::string before = GfxEngine::instance().lastScreenshot();
    world.frame();
    std::string after = GfxEngine::instance().lastScreenshot();
    return after == before ? "" : after;
  }

  static constexpr int kNumLock = 0x45;
  GameWorld& world = GameWorld::instance();
};

TEST_F(WorldStartTest, ConfigInitRunsOnTheMachineWithWarningsAndItsOptionsBecomeSettings) {
  crvn::test::MessageCapture capture;
  ASSERT_EQ(world.init(), 1) << "a runtime error in Config.init would have been fatal";
  ASSERT_NE(world.machine(), nullptr);
  EXPECT_EQ(world.machine()->nonFatalErrors, 1);
  EXPECT_NE(world.configClass(), nullptr);
  EXPECT_EQ(world.timeScale(), 1.0f);
  // Recorded by the script while init ran; the world's scale read afterwards could not show the
  // order.
  EXPECT_EQ(script::vm_get_static_float_field(world.configClass(), "scaleAtInit"), 1.0f)
      << "the time scale is set before Config.init runs";
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_GE(capture.messages[0].level, 9999) << "the runtime error is a warning";
  EXPECT_NE(capture.messages[0].text.find("java.util.Config:init"), std::string::npos);
  const res::BudgetSettings& s = engine.settings();
  EXPECT_EQ(s.vertexMax, 65536u);
  EXPECT_EQ(s.vertexMin, 16384u);
  EXPECT_EQ(s.textureMax, 67108864u);
  EXPECT_EQ(s.textureMin, 4194304u);
  EXPECT_EQ(s.instanceMax, 4096u);
  EXPECT_EQ(s.instanceMin, 2048u);
  EXPECT_EQ(s.soundMax, 4194304u);
  EXPECT_EQ(s.soundMin, 2097152u);
  EXPECT_EQ(s.loadRate, 8u);
}

// Saving toggles when the key goes from up to down, not while it is held or let go. Six frames of
// two steps each make the 12 steps at the end.
TEST_F(WorldStartTest, VideoCaptureTakesTwoFixedStepsAFramePacedToItsRateAndNumLockTogglesSaving) {
  ASSERT_EQ(world.init(), 1);
  world.run();
  EXPECT_EQ(world.fixedStepsPerFrame(), 2);
  EXPECT_FLOAT_EQ(world.captureInterval(), 1.0f / 30);
  EXPECT_EQ(world.physicsSteps(), 0) << "startup ended the program before the first frame";
  QuitRequested = 0;
  EXPECT_EQ(captureFrame(false), "");
  EXPECT_EQ(world.physicsSteps(), 2);
  // Only a lower bound, 2 ms under the interval: a slow machine may take longer over the frame.
  EXPECT_GE(world.stats().frameTime, 1.0f / 30 - 0.002f);
  EXPECT_EQ(captureFrame(true), "screenshots\\frame0000.jpg") << "pressed: saving starts";
  EXPECT_EQ(captureFrame(true), "screenshots\\frame0001.jpg") << "held: saving goes on";
  EXPECT_EQ(captureFrame(false), "screenshots\\frame0002.jpg");
  EXPECT_EQ(captureFrame(true), "") << "pressed again: saving stops";
  EXPECT_EQ(captureFrame(false), "");
  EXPECT_EQ(world.physicsSteps(), 12);
}

TEST_F(WorldStartTest, WithoutACameraViewTheListenerStandsAtTheOriginLookingDownZ) {
  ASSERT_EQ(world.init(), 1);
  // No expected vector contains a 5, so a frame that left the listener alone would fail.
  float stale[3] = {5, 5, 5};
  SoundSystem::instance().setListener(stale, stale, stale, stale);
  world.frame();
  const SoundSystem::Listener& l = SoundSystem::instance().listener();
  const float expected[4][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, -1}, {0, -1, 0}};
  const float* got[4] = {l.position, l.velocity, l.forward, l.up};
  for (int v = 0; v < 4; ++v)
    for (int i = 0; i < 3; ++i) EXPECT_EQ(got[v][i], expected[v][i]) << v << " " << i;
}

TEST_F(WorldStartTest, AtTimeScaleFourOneFrameInThreeRenders) {
  ASSERT_EQ(world.init(), 1);
  world.timeWarp(4.0f);
  int before = GfxEngine::instance().framesRendered();
  for (int i = 0; i < 7; ++i) world.frame();
  // Two rounds of one rendered and two skipped frames make six; the seventh opens a third round,
  // which gives 3.
  EXPECT_EQ(GfxEngine::instance().framesRendered() - before, 3);
  EXPECT_EQ(world.renderSkip(), 2) << "frames 1, 4 and 7 rendered";
}

}  // namespace
