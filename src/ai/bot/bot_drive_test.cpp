/*
 * Drives a simulated sample car with a bot and checks the motion, then the racing-line data the
 * bot builds for that car. The fixture installs a small driving logic that follows a global wish,
 * so a test sets the wish, calls run() and reads speeds and positions from the scene. The order
 * matters: newScene() first, then enterBot(), then listenToTheCar() where commands are recorded.
 * The later tests mostly skip driving and follow which object owns each set of variants through
 * loading, switching and reset.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ai/bot/bot_entry_points.h"
#include "ai/bot/bot_test_fixture.h"
#include "input/controller.h"
#include "physics/physics_node.h"
#include "testsupport/test_support.h"
#include "tools/cardrive/settle_scene.h"
#include "vehicles/car_commands.h"
#include "vehicles/car_constants.h"
#include "vehicles/car_drive.h"
#include "vehicles/car_type.h"
#include "vehicles/vehicle_instances.h"

namespace bot::test {
namespace {

constexpr float kDriveStep = PhysicsWorld::kStepLength;

struct Wish {
  float steer = 0, speed = 0;
};
// The hook receives only the bot and its car state, so the tests pass their wish through this
// global. It keeps its value between tests, hence each driving test sets it before run().
Wish gWish;

// As the driving logic starts a race: the standing start once the engine runs.
void driveTheWish(Bot& bot, BotCarState& car) {
  // Until the engine runs, even a bot in its launch phase goes through driveTowards; readEngine
  // raises engineState to 1 once the engine is fast enough.
  if (bot.launchPhase && bot.engineState >= 1)
    bot.launchControl(car);
  else
    bot.driveTowards(car, gWish.steer, gWish.speed);
}

using Axes = std::array<float, bot_axis::kCount>;

// The sample car on flat ground, entered by a fresh bot, driven through the driving hook.
class SampleDrive : public BotTest {
protected:
  void SetUp() override {
    BotTest::SetUp();
    InitCarConstants();
    // The hook is shared by the whole process, so the former one is kept and put back in TearDown.
    previous_ = setDrivingLogic(driveTheWish);
  }
  void TearDown() override {
    setDrivingLogic(previous_);
    // The scene was built on the fixture's engine and therefore has to go before the base class
    // tears down.
    scene_.reset();
    BotTest::TearDown();
  }
  void newScene() {
    // Released explicitly, because the assignment below would build the new scene while the old
    // one still existed.
    scene_.reset();
    scene_ = std::make_unique<cardrive::SettleScene>(engine, std::string(CRVN_SAMPLE_DIR) + "/cars/coupe.cfg");
    scene_->settle(1.0f);
  }
  void enterBot() {
    node_ = addObject(botType_);
    bot_ = instanceOf<Bot>(node_);
    command("controllable " + dec(scene_->instance().object.target()));
    // Set by hand, since no race command is sent here that would do it.
    bot_->launchPhase = true;
  }
  // The commands the car hears from now on, as the objects' log sees them.
  void listenToTheCar() {
    listener_ = object();
    res::ResRef l;
    l.setNode(listener_);
    GameRef::addNotification(l, scene_->instance().object, 0x10, 0, nullptr, nullptr);
    // Drops what entering and registering produced, so the log starts empty for the first tick.
    objects_->texts.clear();
  }
  float speed() const { return length(chassisVelocity(scene_->instance())); }
  // Ticks of the bot's control and then the car's; the chassis height and depth after
  // each, and the bot's axes before the car's step.
  struct Tick {
    Axes axes;
    std::vector<std::string> commands;
  };
  void run(float seconds, std::vector<Vec3>& trace, std::vector<Tick>* ticks = nullptr) {
    // Rounded, since a float quotient just under a whole number would otherwise lose a tick; a run
    // of one kDriveStep gives exactly one.
    for (int i = 0; i < int(std::lround(seconds / kDriveStep)); ++i) {
      kind().control(bot_, kDriveStep);
      if (ticks) {
        // Taken between the bot's control and the car's step, so these are the axes and commands
        // the car is about to act on. Clearing the log afterwards keeps each tick's commands
        // separate.
        ticks->push_back({std::to_array(bot_->axis), objects_->to(listener_)});
        objects_->texts.clear();
      }
      scene_->tick(kDriveStep);
      // Positions are appended, so several runs with the same vector form one continuous trace.
      trace.push_back(chassisOf(scene_->instance())->worldFrame().position);
    }
  }

  std::unique_ptr<cardrive::SettleScene> scene_;
  DrivingLogic previous_ = nullptr;
  float grip_[CarPerformanceModel::kTyreGripCount] = {};
  GameInstanceNode* listener_ = nullptr;
};

TEST_F(SampleDrive, FromStandstillTheEngineStartsAndTheCarDrivesForward) {
  newScene();
  enterBot();
  ASSERT_EQ(controlled().size(), 1u);
  gWish = {0, 15};
  std::vector<Vec3> trace;
  run(5, trace);
  // Kept to compare with the speed five seconds later: a pedal that pulsed would show up as a
  // difference.
  const float at5 = speed();
  run(5, trace);
  EXPECT_EQ(bot_->engineState, 1);
  // The pedal law holds the speed above the target by 0.8 m/s x (0.9 - the throttle
  // that holds it), at most 0.72 m/s.
  EXPECT_GE(speed(), 15.0f);
  EXPECT_LE(speed(), 15.72f);
  EXPECT_NEAR(speed(), at5, 0.05f) << "held, not pulsed";
  EXPECT_LT(trace.back().z, trace.front().z - 50) << "forward is -z";
  EXPECT_NEAR(trace.back().x, trace.front().x, 0.5f) << "no steering wish, no turn";
}

TEST_F(SampleDrive, WithTheClockOnSimulationTimeTheReportComesOncePerSimulatedSecond) {
  crvn::test::ScopedTestClock clock;
  newScene();
  enterBot();
  GameInstanceNode* listener = reportListener();
  gWish = {0, 10};
  std::vector<Vec3> trace;
  for (int i = 0; i < int(5 / kDriveStep); ++i) {
    run(kDriveStep, trace);
    // The clock moves by hand with each step, which ties the reports to simulated time however
    // fast the test runs.
    clock.advanceMs(kDriveStep * 1000);
  }
  const auto reports = objects_->to(listener, 1024);
  const auto infos = std::count_if(reports.begin(), reports.end(),
                                   [](const std::string& r) { return r.rfind("ai_info ", 0) == 0; });
  EXPECT_GE(infos, 4);
  EXPECT_LE(infos, 5) << "the first second may have been reported by an earlier bot";
}

// Seconds from v to rest at the model's braking limit on flat ground.
float brakingTime(const CarPerformanceModel& model, float grip, float v) {
  constexpr float kStep = 0.01f;
  float t = 0;
  // Adds up dv / a over slices of 0.01 m/s, taking the limit at the middle of each slice. With a
  // constant limit of 10 m/s², 20 m/s would give 2000 slices of 0.001 s, which is 2 s.
  for (float u = v; u > 0; u -= kStep) t += kStep / model.brakingLimit(u - 0.5f * kStep, grip, grip, 0, 0);
  return t;
}

TEST_F(SampleDrive, ATargetOfZeroStopsTheCarWithinTheModelsBrakingCapacity) {
  newScene();
  enterBot();
  // Supplies the tyre grip that the time bound below is computed from.
  ASSERT_TRUE(bot_->measureCar(grip_));
  gWish = {0, 20};
  std::vector<Vec3> trace;
  // Gives the car at most 30 s to reach 20 m/s, and the assertion after it catches a car that
  // never does.
  for (int i = 0; i < 30 && speed() < 20; ++i) run(1, trace);
  ASSERT_GE(speed(), 20.0f);
  // The car stops in 1.3 times the time its own block promises at full brake (2.76 s
  // against 2.12 s from 20.8 m/s). The block counts the whole brake capacity, but a
  // braked wheel's spin step takes the tyre torque at the step's end slip while the body
  // gets at most the tyre force at its start slip: some 13 % of the brake force is lost
  // at 16 m/s, most of it below 3 m/s. So the bound is checked with 1.35.
  const float from = speed(), allowed = 1.35f * brakingTime(bot_->setup, grip_[0], from);
  // Keeps the check meaningful: with a bound near zero the loop below would hardly run.
  ASSERT_GT(allowed, 0.5f);
  gWish = {0, 0};
  float t = 0;
  // The limit of three times the bound ends the loop for a car that never stops, and the final
  // check then reports it.
  while (speed() > 0.1f && t < 3 * allowed) {
    run(kDriveStep, trace);
    t += kDriveStep;
    EXPECT_GE(bot_->axis[bot_axis::kBrake], 120) << "braking as the axle loads allow at " << t << " s";
  }
  EXPECT_LE(t, allowed) << "from " << from << " m/s";
}

TEST_F(SampleDrive, AConstantWishDrivesACircle) {
  newScene();
  enterBot();
  gWish = {0.1f, 10};
  std::vector<Vec3> trace;
  // Lets the speed and the turn settle before the radius is measured.
  run(10, trace);
  std::vector<float> radii;
  for (int second = 0; second < 20; ++second) {
    run(1, trace);
    const float yaw = std::fabs(chassisAngularVelocity(scene_->instance()).y);
    // Protects the division that follows. Radius is speed over yaw rate, so 10 m/s at 0.2 rad/s
    // would be 50 m.
    ASSERT_GT(yaw, 0.01f) << "turning at " << second;
    radii.push_back(speed() / yaw);
  }
  const auto [lo, hi] = std::minmax_element(radii.begin(), radii.end());
  // A steady circle keeps its radius: over 20 seconds the largest may exceed the smallest by less
  // than a tenth.
  EXPECT_LT(*hi, *lo * 1.1f) << "radius " << *lo << " .. " << *hi;
  EXPECT_NEAR(speed(), 10.0f, 1.0f);
}

TEST_F(SampleDrive, TheCarCannotTellTheBotFromAPlayerAndTwoRunsAgree) {
  gWish = {0.1f, 10};
  std::vector<Vec3> first, second, replayed;
  std::vector<Tick> ticks;
  newScene();
  enterBot();
  listenToTheCar();
  run(4, first, &ticks);
  // Scene and bot are both made anew, because anything carried over from the first run would spoil
  // the exact comparison. This run has no listener, so it also shows that recording does not
  // influence the car.
  newScene();
  enterBot();
  run(4, second);
  EXPECT_EQ(first.size(), second.size());
  for (size_t i = 0; i < first.size(); ++i) {
    // Exact equality is intended, and ASSERT stops at the first differing tick, where the cause is
    // easiest to find.
    ASSERT_EQ(first[i].x, second[i].x) << "tick " << i;
    ASSERT_EQ(first[i].z, second[i].z) << "tick " << i;
  }

  // A player whose axes come from elsewhere (as a remote one's do), given the bot's
  // axes and commands tick by tick.
  newScene();
  scene_->seatDriver();
  CarInstance& c = scene_->instance();
  auto* driver = instanceOf<PlayerInstance>(c.seats[scene_->type().driverSeat].occupant.target());
  ASSERT_NE(driver, nullptr);
  // Marks the player as remote, so that its axes are taken from remoteAxes.
  driver->instanceFlags |= GameTypeInstance::kRemote;
  for (const Tick& t : ticks) {
    // Bot axes run to 127 and remote ones to 1, so 127 becomes 1. Index 0 is left out.
    for (int i = 1; i < bot_axis::kCount; ++i) driver->remoteAxes[size_t(i)] = t.axes[size_t(i)] * (1.0f / 127);
    // Commands go in before the tick, in the order run() had them: the bot's control first, then
    // the car's step.
    for (const std::string& text : t.commands) CarCommands(scene_->type(), c).run(text.c_str());
    scene_->tick(kDriveStep);
    replayed.push_back(chassisOf(scene_->instance())->worldFrame().position);
  }
  for (size_t i = 0; i < first.size(); ++i) {
    ASSERT_EQ(first[i].x, replayed[i].x) << "tick " << i;
    ASSERT_EQ(first[i].z, replayed[i].z) << "tick " << i;
  }
}

// A closed circle of racing-line text: n segments of radius r about the origin, 8 m wide.
std::string circleText(float r, int n) {
  std::string text;
  // Gives a point and the unit tangent there: for r = 80 and i = 0 the point is (80, 0) and the
  // direction (0, 1).
  auto at = [&](int i) {
    const float a = 6.2831853f * float(i) / float(n);
    return std::array<float, 4>{r * std::cos(a), r * std::sin(a), -std::sin(a), std::cos(a)};
  };
  for (int i = 0; i < n; ++i) {
    // The last segment ends at angle 2 * pi, which is the start again, so the line closes.
    // Neighbouring segments share a point and a direction.
    const auto a = at(i), b = at(i + 1);
    char line[200];
    // Each line holds start point, start direction, end point and end direction, with 0 as the
    // height, and then the four widths.
    std::snprintf(line, sizeof line, "%g 0 %g %g 0 %g %g 0 %g %g 0 %g 8 8 8 8\n", a[0], a[1], a[2], a[3], b[0], b[1],
                  b[2], b[3]);
    text += line;
  }
  return text;
}

TEST_F(SampleDrive, ARacingLineSetsUpFiveVariantsOnTheSampleCar) {
  newScene();
  enterBot();
  listenToTheCar();
  startRaceLine(*bot_, circleText(80, 24));
  EXPECT_EQ(bot_->state, kBotRaceLine);
  EXPECT_EQ(bot_->variantRatio, 1.0f);
  EXPECT_TRUE(bot_->launchPhase);
  EXPECT_GT(bot_->setup.mass(), 0);
  ASSERT_NE(bot_->variants, nullptr);
  EXPECT_EQ(bot_->loadedLine, nullptr) << "each variant has its own copy";
  const RaceVariants& v = *bot_->variants;
  EXPECT_EQ(bot_->spline, v[0].spline.get());
  EXPECT_EQ(v[0].ratio, 1.0f);
  for (int i = 0; i < kRaceVariants; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(v[size_t(i)].spline, nullptr);
    EXPECT_GT(v[size_t(i)].spline->lapTime, 0);
    // The five variants have levels 0.5, 0.75, 1, 1.25 and 1.5.
    EXPECT_FLOAT_EQ(v[size_t(i)].level, 0.5f + 0.25f * float(i));
    EXPECT_GE(v[size_t(i)].ratio, 1.0f);
    if (i > 0) {
      // A higher level may never give a slower lap; equal times are allowed.
      EXPECT_LE(v[size_t(i)].spline->lapTime, v[size_t(i - 1)].spline->lapTime);
    }
  }
  const auto texts = objects_->to(listener_);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "transmission 0"), texts.end());
  bot_->reset();
  EXPECT_EQ(bot_->variants, nullptr);
  // The spline pointed into the variants, so reset has to clear both together.
  EXPECT_EQ(bot_->spline, nullptr);
}

// Every load and reset sequence frees each line once (run under the sanitizer build).
TEST_F(SampleDrive, FurtherRacingLinesAreEntriesAndTheirLoadReadsFirst) {
  const std::filesystem::path folder = ::testing::TempDir();
  const auto write = [&](const char* name, const std::string& text) {
    std::ofstream(folder / name) << text;
    return (folder / name).string();
  };
  const std::string small = write("small.txt", circleText(60, 16)), big = write("big.txt", circleText(90, 24)),
                    words = write("words.txt", "just words\n");
  newScene();
  enterBot();
  command("AI_RaceSpline " + small);
  // Kept as a plain pointer to recognise the set later; the bot remains its owner.
  const RaceVariants* primary = bot_->variants;
  ASSERT_NE(primary, nullptr);
  command("AI_RaceSplineMore 0 0.5 " + big);
  ASSERT_EQ(bot_->raceLineCount, 1);
  const RaceVariants* first = bot_->raceLines[0].variants.get();
  // Loading a further line also makes it the active one, while the primary set is merely set
  // aside.
  EXPECT_EQ(bot_->variants, first);
  EXPECT_EQ(bot_->primaryVariants.get(), primary) << "the primary set stays the bot's";
  const cSpline* line = bot_->spline;
  // Text without a segment adds no entry, and the index and pointers in use must survive the
  // attempt.
  command("AI_RaceSplineMore 0.5 1 " + words);
  EXPECT_EQ(bot_->raceLineCount, 1);
  EXPECT_EQ(bot_->spline, line) << "the present line stays";
  command("AI_ActivateSpline 0");
  EXPECT_EQ(bot_->spline, line) << "the present entry: nothing changes";
  command("AI_RaceSplineMore 0.5 1 " + small);
  ASSERT_EQ(bot_->raceLineCount, 2);
  // Variant 2 is chosen by hand so that the switch has an index other than the first to carry
  // over. The small line loaded just before is active now, which makes activating entry 0 a real
  // change.
  bot_->spline = (*bot_->variants)[2].spline.get();
  bot_->projTime = 3;
  command("AI_ActivateSpline 0");
  EXPECT_EQ(bot_->variants, first);
  EXPECT_EQ(bot_->spline, (*first)[2].spline.get()) << "the same variant of the other entry";
  EXPECT_FLOAT_EQ(bot_->level, (*first)[2].level);
  // The 3 set above would belong to the old line, so switching must replace it with -1.
  EXPECT_EQ(bot_->projTime, -1);
  bot_->reset();
  EXPECT_EQ(bot_->raceLineCount, 0);
  EXPECT_TRUE(bot_->raceLines.empty());
  EXPECT_EQ(bot_->primaryVariants, nullptr);
}

TEST_F(SampleDrive, TextWithoutASegmentLeavesTheBotWithoutALine) {
  newScene();
  enterBot();
  startRaceLine(*bot_, "no numbers here\n");
  EXPECT_EQ(bot_->spline, nullptr);
  EXPECT_EQ(bot_->variants, nullptr);
  EXPECT_NE(bot_->state, kBotRaceLine);
}

TEST_F(SampleDrive, LinesReadFromOneTextShareTheirIdSoThatProjectionsAreShared) {
  newScene();
  enterBot();
  startRaceLine(*bot_, circleText(80, 24));
  // Copied out, because the next startRaceLine replaces the spline it was read from.
  const uint32_t first = bot_->spline->lineId;
  startRaceLine(*bot_, circleText(80, 24));
  EXPECT_EQ(bot_->spline->lineId, first);
  startRaceLine(*bot_, circleText(90, 24));
  EXPECT_NE(bot_->spline->lineId, first);
}

TEST_F(SampleDrive, AnOpponentGetsItsOwnSetUpOfTheBotsLineAndWithHitAndSwapTheBotTakesItOver) {
  newScene();
  enterBot();
  // The reference stays usable if the vector grows, since the opponent itself is held by a
  // unique_ptr.
  Opponent& other = *bot_->opponents.emplace_back(std::make_unique<Opponent>());
  other.car.setNode(scene_->instance().object.target());
  buildOpponentSetup(*bot_, other);
  EXPECT_GT(other.setup.mass(), 0) << "without a line the model alone";
  EXPECT_EQ(other.variants, nullptr);

  startRaceLine(*bot_, circleText(80, 24));
  other.car.setNode(scene_->instance().object.target());
  buildOpponentSetup(*bot_, other);
  ASSERT_NE(other.variants, nullptr);
  const RaceVariants& v = *other.variants;
  EXPECT_EQ(v[0].spline->lineId, bot_->spline->lineId) << "copies of the bot's line";
  // Same line id but a different object: the opponent can be tuned without touching the bot's
  // spline.
  EXPECT_NE(v[0].spline.get(), bot_->spline);
  EXPECT_FLOAT_EQ(v[0].level, bot_->level);
  EXPECT_EQ(v[0].ratio, 1.0f);
  EXPECT_GT(v[4].spline->lapTime, 0);
  EXPECT_EQ(bot_->variants, bot_->primaryVariants.get()) << "the bot's own set stays";

  bot_->hitAndSwap = 5;
  // Moved away from the opponent's level, so that the equality below proves it was taken over.
  bot_->level = 0.25f;
  bot_->buildRaceSetup(false);
  // The bot now points at variants owned by the opponent, so the opponent must outlive that use.
  EXPECT_EQ(bot_->variants, other.variants.get()) << "the opponent's set, not copied";
  EXPECT_EQ(bot_->spline, v[0].spline.get());
  EXPECT_FLOAT_EQ(bot_->level, v[0].level);
  EXPECT_EQ(bot_->setup.frontStaticLoad(), v[0].frontStaticLoad);
  bot_->reset();
  EXPECT_EQ(bot_->variants, nullptr);
  // Reset only lets go of the borrowed set and must not free it.
  EXPECT_NE(other.variants, nullptr) << "the opponent keeps its own";
}

TEST_F(SampleDrive, AnOpponentWithoutVariantsIsNoSourceToTakeOver) {
  newScene();
  enterBot();
  startRaceLine(*bot_, circleText(80, 24));
  const RaceVariants* own = bot_->variants;
  // Has a car but never went through buildOpponentSetup, so its variants are null.
  bot_->opponents.emplace_back(std::make_unique<Opponent>())->car.setNode(scene_->instance().object.target());
  bot_->hitAndSwap = 5;
  bot_->buildRaceSetup(false);
  // With nothing to borrow the bot stays on its own set, even though hitAndSwap is on.
  EXPECT_EQ(bot_->variants, own);
  EXPECT_GT(bot_->setup.mass(), 0);
}

}  // namespace
}  // namespace bot::test
