/*
 * Checks the speed plan against results worked out by hand, then the car model on its own. The
 * plan tests build a line of simple shape, run buildSpeedProfile with a grip table and a
 * hand-filled car, and compare the buffers, lookups and lap time with the textbook formulas.
 * Degenerate cars, surfaces and lines are held to weaker rules, chiefly that no figure is NaN.
 * Each test makes its own line and car, so they share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "ai/car_performance_model.h"
#include "ai/spline.h"
#include "ai/test_lines.h"
#include "platform/messages.h"
#include "testsupport/test_support.h"

namespace {

using ai_test::appendArc;
using ai_test::carModel;
using ai_test::circle;
using ai_test::GripTable;
using ai_test::kNaN;
using ai_test::straight;

constexpr float kCap = cSpline::kSpeedCap;
constexpr float kHalfPi = 1.57079633f;

// The tolerance is a share of the expected value, so that value must be positive: 0 would demand
// an exact match and a negative one could not pass.
void expectNear(float actual, float expected, float relative) { EXPECT_NEAR(actual, expected, expected * relative); }

// Every buffer entry and figure of the plan is a number, the speeds within 0..cap.
void expectSanePlan(const cSpline& line) {
  // A comparison with NaN is false, so these range checks reject it as well.
  for (float v : line.cornerLimits) EXPECT_TRUE(v >= 0 && v <= kCap) << v;
  for (float v : line.targetSpeeds) EXPECT_TRUE(v >= 0 && v <= kCap) << v;
  for (const SpeedProfileEntry& e : line.profile) {
    EXPECT_TRUE(std::isfinite(e.dist) && e.speed >= 0 && e.speed <= kCap && e.accel >= 0 && std::isfinite(e.accel))
        << e.dist << " " << e.speed << " " << e.accel;
  }
  // Only NaN is ruled out here, since an infinite lap time is the valid answer for a car that
  // cannot move.
  EXPECT_FALSE(std::isnan(line.lapTime));
  EXPECT_FALSE(std::isnan(line.minProfileSpeed));
}

TEST(SpeedProfileTest, AFlatCircleIsLimitedByItsGrip) {
  cSpline ring = circle(50, 16);
  GripTable grip(1.0f);
  ring.buildSpeedProfile(grip.grip, carModel(), 1.0f);
  // One entry for each started metre, plus one when the length is a whole number.
  ASSERT_EQ(ring.cornerLimitCount(), int(ring.totalLength) + 1);
  const float limit = std::sqrt(50 * 9.81f);  // 22.147
  for (float m : ring.cornerLimits) expectNear(m, limit, 0.01f);
  for (float d = 0; d < ring.totalLength; d += 7.3f) {
    expectNear(ring.getCornerLimit(d), limit, 0.01f);
    // The plan stores 0.957 of the speed it computes. At the cornering limit hardly any grip is
    // left for braking, so the speed between entries stays level as well.
    expectNear(ring.getProfileSpeed(d), 0.957f * limit, 0.01f);
  }
  // The minimum is taken before the 0.957 factor, hence the full limit.
  expectNear(ring.minProfileSpeed, limit, 0.01f);
  // The driving pass is held to the reduced profile speed, so the lap takes longer than it would
  // at the full limit.
  EXPECT_GT(ring.lapTime, ring.totalLength / limit);
  expectSanePlan(ring);
}

TEST(SpeedProfileTest, TheBankHelpsOrHindersByTheTurnsDirection) {
  GripTable grip(1.0f);
  cSpline left = circle(50, 16, true, 0.2f), right = circle(50, 16, false, 0.2f);
  left.buildSpeedProfile(grip.grip, carModel(), 1.0f);
  right.buildSpeedProfile(grip.grip, carModel(), 1.0f);
  // With tan(0.2) = 0.2027 and grip 1, the inward bank gives (0.2027 + 1) / (1 - 0.2027) = 1.508,
  // and the root of 1.508 * 50 * 9.81 is 27.20. The outward bank swaps the signs: 0.663 in place
  // of 1.508 gives 18.03.
  expectNear(left.getCornerLimit(100), 27.20f, 0.01f);
  expectNear(right.getCornerLimit(100), 18.03f, 0.01f);
}

TEST(SpeedProfileTest, TheProfileBrakesForTheTurnAhead) {
  // The turn holds the finish end; cars come down the straight into it.
  const float radius = 400.0f / 9.81f;  // 20 m/s at grip 1
  cSpline line;
  appendArc(line, 0, 0, radius, -kHalfPi, 0, 4);
  line.appendSegment(straight({radius, 0, 0}, {radius, 0, 150}));
  const float turnEnd = line.segments[3].start + line.segments[3].length;
  GripTable grip(1.0f);
  // The tiny ramp time lets the gain reach its full value after the first step, so the plain
  // braking formula below applies.
  line.buildSpeedProfile(grip.grip, carModel(5, 7.5f), 1e-6f);
  expectNear(line.getCornerLimit(turnEnd / 2), 20, 0.01f);
  // The car can brake from v^2 = 20^2 + 2 * 0.9 * 7.5 * 50 = 1075, so 32.8 m/s, 50 m before the
  // turn. The 0.9 is the plan's margin on a surface without the rough flag, and 0.957 its factor
  // on stored speeds.
  expectNear(line.getProfileSpeed(turnEnd + 50), 0.957f * std::sqrt(20 * 20 + 2 * 0.9f * 7.5f * 50), 0.01f);
  expectSanePlan(line);
}

cSpline openStraight() {
  cSpline line;
  cSplineSegment s;
  s.init();
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so need a
  // void function.
  EXPECT_TRUE(s.set({0, 0, 0}, {200, 0, 0}, {1, 0, 0}, {1, 0, 0}, true));
  line.appendSegment(s);
  return line;
}

TEST(SpeedProfileTest, AnOpenStraightAcceleratesFromStandstill) {
  GripTable grip(2.0f);
  cSpline line = openStraight();
  line.buildSpeedProfile(grip.grip, carModel(5), 1.0f);
  // Travel runs towards distance 0, so the top of the run is there: 44.7 m/s after 200 m at 5
  // m/s^2, reached in 8.94 s. Grip 2 allows far more than the 5 m/s^2 of drive, so the drive force
  // is the limit.
  expectNear(line.getTargetSpeed(0), std::sqrt(2 * 5 * 200.0f), 0.01f);
  expectNear(line.lapTime, std::sqrt(2 * 200 / 5.0f), 0.01f);
  // Standstill at the start of travel, the far end.
  EXPECT_LT(line.getTargetSpeed(199.5f), 5);

  cSpline whole = openStraight();
  // A length of exactly 200 gives 201 entries, and the first driving step, at 200, covers 0 m from
  // standstill. Its time would be 0 / 0 if it were not skipped.
  whole.segments[0].length = 200;
  whole.buildSpeedProfile(grip.grip, carModel(5), 1.0f);
  EXPECT_EQ(whole.totalLength, 200.0f);
  ASSERT_TRUE(std::isfinite(whole.lapTime));
  expectNear(whole.lapTime, std::sqrt(2 * 200 / 5.0f), 0.01f);

  // A car without drive force never gets there.
  whole.buildSpeedProfile(grip.grip, carModel(0), 1.0f);
  // The speed stays 0, so every step of nonzero length divides by 0.
  EXPECT_EQ(whole.lapTime, std::numeric_limits<float>::infinity());
  expectSanePlan(whole);
}

TEST(SpeedProfileTest, NoAccelerationFlagAndProfileLookups) {
  cSpline line;
  appendArc(line, 0, 0, 30, -kHalfPi, 0, 4);
  cSplineSegment flat = straight({30, 0, 0}, {30, 0, 40});
  // The flag sets the gain to 0, so the allowed speed must stay level along these 40 m and rise
  // again only beyond them.
  flat.flags = kSplineNoAccel;
  line.appendSegment(flat);
  line.appendSegment(straight({30, 0, 40}, {30, 0, 100}));
  GripTable grip(1.0f);
  line.buildSpeedProfile(grip.grip, carModel(), 1e-6f);
  const float flatStart = line.segments[4].start;
  const float atEntry = line.getProfileSpeed(flatStart + 1), atExit = line.getProfileSpeed(flatStart + 39);
  EXPECT_FLOAT_EQ(atEntry, atExit);
  EXPECT_GT(line.getProfileSpeed(flatStart + 55), atExit + 1);

  // Before the first entry: its own speed (an open line's first step gains nothing).
  ASSERT_GT(line.profileCount(), 0);
  // The ramp starts at 0, so the first step has no gain. The first entry lies at 0.25 m, and a
  // lookup at 0.1 m then subtracts nothing from its speed.
  EXPECT_EQ(line.profile[0].accel, 0);
  EXPECT_FLOAT_EQ(line.getProfileSpeed(0.1f), line.profile[0].speed);

  // A radicand below zero, and not a number, answer the cap.
  cSpline hand = ai_test::straightsAlongX({0, 100});
  // One entry at 10 m with speed 0 and gain 1. At 5 m the radicand is -5 * 1 * 2 = -10, whose root
  // is NaN; at 12 m it is 2 * 1 * 2 = 4, so 2 m/s.
  hand.profile = {{10, 0, 1}};
  EXPECT_EQ(hand.getProfileSpeed(5), kCap);
  EXPECT_EQ(hand.getProfileSpeed(kNaN), kCap);
  EXPECT_FLOAT_EQ(hand.getProfileSpeed(12), 2);
  hand.profile.clear();
  EXPECT_EQ(hand.getProfileSpeed(12), 0);
}

TEST(SpeedProfileTest, PerMetreLookupsStayInsideTheirBuffers) {
  cSpline line = ai_test::straightsAlongX({0, 40, 100});
  EXPECT_EQ(line.getCornerLimit(10), 0);  // no plan
  EXPECT_EQ(line.getTargetSpeed(10), 0);
  line.clearSpeedBuffers(5);
  for (float v : line.cornerLimits) EXPECT_EQ(v, 0);
  line.clearSpeedBuffers(0);
  EXPECT_EQ(line.targetSpeedCount(), 0);

  GripTable grip(1.0f);
  line.buildSpeedProfile(grip.grip, carModel(), 1.0f);
  ASSERT_EQ(line.targetSpeedCount(), 101);
  // Distinct values at both ends show which entry a lookup read.
  line.targetSpeeds.back() = 42;
  line.targetSpeeds.front() = 7;
  // NaN answers 0 and not the 7 of the first entry: it is caught before the index is formed.
  EXPECT_EQ(line.getTargetSpeed(kNaN), 0);
  EXPECT_EQ(line.getCornerLimit(kNaN), 0);
  // Huge distances wrap with rounding errors; they still read some entry.
  for (float d : {1e30f, -1e30f, 3e9f, -7e8f}) {
    const float v = line.getTargetSpeed(d);
    EXPECT_NE(std::find(line.targetSpeeds.begin(), line.targetSpeeds.end(), v), line.targetSpeeds.end()) << d;
  }
  // The line is now 300 m long but keeps its 101 entries, so 290 is clamped to the last one. Just
  // below 0 wraps to just below 300 and ends there too.
  line.scale(3);  // longer than its plan
  EXPECT_EQ(line.getTargetSpeed(290), 42);
  EXPECT_EQ(line.getTargetSpeed(-1e-3f), 42);
  EXPECT_EQ(line.getTargetSpeed(0), 7);
}

TEST(SpeedProfileTest, LinesWithoutAPlan) {
  GripTable grip(1.0f);
  cSpline empty;
  // A stale value, to show that an empty line resets the lap time.
  empty.lapTime = 5;
  empty.buildSpeedProfile(grip.grip, carModel(), 1.0f);
  EXPECT_EQ(empty.lapTime, 0);
  EXPECT_EQ(empty.getProfileSpeed(3), 0);

  cSpline huge;
  cSplineSegment s;
  s.init();
  // At 200 km the line is longer than a plan may be: it gets empty buffers and exactly one
  // warning.
  ASSERT_TRUE(s.set({0, 0, 0}, {200000, 0, 0}, {1, 0, 0}, {1, 0, 0}, true));
  huge.appendSegment(s);
  crvn::test::MessageCapture capture;
  huge.buildSpeedProfile(grip.grip, carModel(), 1.0f);
  EXPECT_EQ(huge.cornerLimitCount(), 0);
  EXPECT_EQ(huge.lapTime, 0);
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_EQ(capture.messages[0].level, kLevelWarning);
}

TEST(SpeedProfileTest, SurfaceTypesOutsideTheTableCountAsNone) {
  GripTable grip(0.0f);
  // Types are looked up at type + 1, so entry 0 serves type -1. It alone has grip, so an odd type
  // that reached another entry would change the plan.
  grip.grip[0] = 1;
  cSpline plain = circle(50, 16), odd = circle(50, 16);
  for (int i = 0; i < 16; ++i) odd.segments[size_t(i)].type = i % 2 ? 40 : -7;
  plain.buildSpeedProfile(grip.grip, carModel(), 1.0f);
  odd.buildSpeedProfile(grip.grip, carModel(), 1.0f);
  EXPECT_EQ(plain.cornerLimits, odd.cornerLimits);
  EXPECT_EQ(plain.lapTime, odd.lapTime);
}

TEST(SpeedProfileTest, DegenerateCarsAndSurfacesGivePlansWithoutNaN) {
  CarPerformanceModel noMass = carModel();
  noMass.mass() = 0;
  CarPerformanceModel noHandbrake = carModel();
  noHandbrake.handbrakeForce() = 0;
  CarPerformanceModel noTop = carModel();
  noTop.topSpeed() = 0;
  const CarPerformanceModel plain = carModel();
  GripTable zeroGrip(0.0f), grip(1.0f);
  // The cases hold references, so the models and grip tables above must outlive them.
  struct Case {
    const char* name;
    const CarPerformanceModel& model;
    const float* grip;
    float rampTime;
  };
  const Case cases[] = {{"mass 0", noMass, grip.grip, 1.0f},
                        {"zero grip, no ramp", plain, zeroGrip.grip, 0.0f},
                        {"no handbrake", noHandbrake, grip.grip, 1.0f},
                        {"no top speed", noTop, grip.grip, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool closed : {true, false}) {
      cSpline line = circle(40, 16);
      // Dropping a segment opens the ring, which makes each pass run once instead of twice.
      if (!closed) line.segments.pop_back();
      line.getLength(true);
      line.buildSpeedProfile(c.grip, c.model, c.rampTime);
      expectSanePlan(line);
      // Covers distances before the start and past the end of a ring of about 251 m.
      for (float d = -50; d < 300; d += 3.7f) {
        EXPECT_FALSE(std::isnan(line.getProfileSpeed(d)));
        EXPECT_FALSE(std::isnan(line.getTargetSpeed(d)));
      }
    }
  }
}

TEST(SpeedProfileTest, AnOutwardBankSteeperThanTheGripLeavesTheCap) {
  GripTable grip(1.0f);
  cSpline line = circle(50, 16, false, 1.0f);
  line.buildSpeedProfile(grip.grip, carModel(), 1.0f);
  // tan(1) = 1.557 exceeds the grip of 1, so sin(b) + q * cos(b) is negative for the outward bank
  // and cornerSpeed reports no limit.
  for (float m : line.cornerLimits) EXPECT_EQ(m, kCap);
  expectSanePlan(line);
}

TEST(CarPerformanceModelTest, LimitsOfAHandFilledCar) {
  const CarPerformanceModel m = carModel(5, 7.5f);
  // Straight, flat: the brakes limit; uphill (s < 0 for the travelling car) helps.
  EXPECT_FLOAT_EQ(m.brakingLimit(10, 1, 1, 0, -1), 7.5f);
  EXPECT_NEAR(m.brakingLimit(10, 1, 1, -0.1f, -1), 7.5f + 0.981f, 0.01f);
  // At the cornering limit the grip has nothing left for braking.
  const float v = std::sqrt(50 * 9.81f);
  // The turn needs the whole 9810 N of grip. The tolerance is wide because the root of a tiny
  // rounding difference is much larger than the difference itself.
  EXPECT_NEAR(m.brakingLimit(v, 1, 1, 0, 50), 0, 0.05f);
  EXPECT_FLOAT_EQ(m.drivingLimit(10, 2, 2, 0, -1, 0), 5);
  EXPECT_FLOAT_EQ(m.loadFactor(30), 1);
  EXPECT_FLOAT_EQ(m.throttleNeed(10, 0), 0);

  CarPerformanceModel drag = m;
  drag.dragCoef() = 0.5f;
  // Drag is 64.5 N against 5000 N of drive; over the mass of 1000 kg it costs 0.0645 m/s^2 below.
  EXPECT_NEAR(drag.throttleNeed(10, 0), 2 * 0.5f * 100 * 0.645f / 5000, 1e-6f);
  EXPECT_NEAR(drag.drivingLimit(10, 2, 2, 0, -1, 0), 5 - 0.0645f, 1e-4f);

  CarPerformanceModel noDrive = m;
  noDrive.rearDriveShare() = 0;
  // With no drive force left, the need is reported as full throttle instead of dividing by 0.
  EXPECT_EQ(noDrive.throttleNeed(10, 0.01f), 1);

  CarPerformanceModel empty{};
  EXPECT_EQ(empty.brakingLimit(10, 1, 1, 0, 20), 0);
  EXPECT_EQ(empty.drivingLimit(10, 1, 1, 0, 20, 0.01f), 0);
  EXPECT_EQ(empty.loadFactor(10), 1);
  EXPECT_EQ(empty.throttleNeed(10, 0.01f), 1);
}

TEST(CarPerformanceModelTest, TheDriveTableIndexIsClampedBeforeConversion) {
  CarPerformanceModel m = carModel();
  // Entry i holds (i + 1) * 100 N, so at 1000 kg each result names its entry: entry 50 gives 5.1
  // m/s^2. The grip is set high enough not to limit it.
  for (int i = 0; i < 100; ++i) m.driveForce()[i] = float(i + 1) * 100;
  m.rearDriveShare() = 1;
  // 50 % of the top speed reads entry 50.
  EXPECT_FLOAT_EQ(m.drivingLimit(0.5f * m.topSpeed(), 10, 10, 0, -1, 0), 5.1f);
  EXPECT_FLOAT_EQ(m.drivingLimit(1e9f, 1e9f, 1e9f, 0, -1, 0), 10);
  EXPECT_FLOAT_EQ(m.drivingLimit(-5, 10, 10, 0, -1, 0), 0.1f);
  m.topSpeed() = 0;
  EXPECT_FLOAT_EQ(m.drivingLimit(10, 10, 10, 0, -1, 0), 10);   // v / 0: infinite, entry 99
  EXPECT_FLOAT_EQ(m.drivingLimit(0, 10, 10, 0, -1, 0), 0.1f);  // 0 / 0: entry 0
  EXPECT_FLOAT_EQ(m.throttleNeed(0, 0), 0);
  m.driveBoost = 1;
  EXPECT_FLOAT_EQ(m.drivingLimit(0, 10, 10, 0, -1, 0), 0.2f);
}

TEST(CarPerformanceModelTest, BrakeUsesStayWithinZeroAndOne) {
  CarPerformanceModel m = carModel(5, 20);  // 10000 N per axle
  EXPECT_NEAR(m.frontBrakeUse(0, 0.5f, 1, 0), 4905.0f / 10000, 1e-5f);
  EXPECT_EQ(m.rearBrakeUse(0, 3, 1, 0, 0), 1);
  EXPECT_EQ(m.frontBrakeUse(0, -1, 1, 0), 0);
  // The rear brakes at a tenth give 1000 N of the 4905 N wanted, leaving 3905 N for a handbrake of
  // 4000 N.
  EXPECT_NEAR(m.handbrakeUse(0, 0.5f, 1, 0.1f, 0), (4905.0f - 1000) / 4000, 1e-5f);
  EXPECT_EQ(m.handbrakeUse(0, 0.5f, 1, 1, 0), 0);  // the brakes take it all: no negative use
  EXPECT_EQ(m.frontBrakeUse(0, 0.5f, 1, 2), 0);    // a sine beyond 1: no load
  m.handbrakeForce() = 0;
  EXPECT_EQ(m.handbrakeUse(0, 0.5f, 1, 0, 0), 1);
  m.frontBrakeForce() = -3;
  EXPECT_EQ(m.frontBrakeUse(0, 0.5f, 1, 0), 1);
  // The demand becomes NaN, fails the comparison with the force, and so counts as the full force:
  // a use of 1. The limits instead reject such a mass up front.
  m.mass() = kNaN;
  EXPECT_EQ(m.rearBrakeUse(0, 0.5f, 1, 0, 0), 1);
  EXPECT_EQ(m.brakingLimit(10, 1, 1, 0, -1), 0);
  EXPECT_EQ(m.loadFactor(10), 1);
}

TEST(CarPerformanceModelTest, AverageTyreGripSubstitutesMissingTypes) {
  CarPerformanceModel m = carModel();
  // Each grip tells its type, so the mean shows which types were substituted.
  for (int i = 0; i < 32; ++i) m.tyreGrip[i] = float(i) + 0.5f;
  EXPECT_FLOAT_EQ(m.averageTyreGrip(2, -1, -1, -1), 2.5f);
  EXPECT_FLOAT_EQ(m.averageTyreGrip(-1, -1, -1, -1), 0.5f);
  EXPECT_FLOAT_EQ(m.averageTyreGrip(1, 2, 3, -1), (1.5f + 2.5f + 3.5f + 3.5f) / 4);
  // 40 and -9 lie outside the table and both become type 4, while 31 is the last valid type and is
  // kept.
  EXPECT_FLOAT_EQ(m.averageTyreGrip(4, 40, -9, 31), (4.5f * 3 + 31.5f) / 4);
}

}  // namespace
