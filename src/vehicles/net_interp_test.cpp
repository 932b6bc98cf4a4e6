/*
 * Feeds hand-made samples to a NetInterp and checks which slots they take, the state blended from
 * them and the correction towards it. sampleAt builds cars that lie and move along x, so expected
 * positions can be worked out by hand. The sample's time mostly doubles as the game time with a
 * clock offset of 0, which puts both clocks on the same numbers. Interpolation writes into the
 * NetInterp itself, so a state has to be read before the next call replaces it.
 */
#include "vehicles/net_interp.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vehicles/car_net_state.h"

namespace {

CarNetUpdate sampleAt(float time, float x, float speed, float steering = 0, float engine = 0) {
  CarNetUpdate u;
  u.time = time;
  u.position = {x, 0, 0};
  u.linearVel = {speed, 0, 0};
  u.steering = steering;
  u.engineValue = engine;
  // Packs gear 2, horn 1 and nitro on, which the test with one snapshot reads back.
  u.state = carStateByte(2, false, 1, false, true);
  return u;
}

TEST(NetInterp, OlderSamplesAreDroppedAndNewerOnesTakeTheOlderSlot) {
  NetInterp interp;
  EXPECT_TRUE(interp.receive(sampleAt(1, 0, 0), 1, 0.02f, 0));
  EXPECT_TRUE(interp.receive(sampleAt(2, 0, 0), 2, 0.02f, 0));
  // Both slot times are kept, because a refused sample must leave either slot untouched.
  const float a = interp.a.time, b = interp.b.time;
  EXPECT_FALSE(interp.receive(sampleAt(1.5f, 0, 0), 2, 0.02f, 0)) << "older than the newest";
  EXPECT_FALSE(interp.receive(sampleAt(2, 0, 0), 2, 0.02f, 0)) << "not newer";
  EXPECT_EQ(interp.a.time, a);
  EXPECT_EQ(interp.b.time, b);
  ASSERT_TRUE(interp.receive(sampleAt(3, 0, 0), 3, 0.02f, 0));
  // The smaller and larger time are compared, so the check does not depend on which slot took the
  // sample.
  EXPECT_EQ(std::fmin(interp.a.time, interp.b.time), 2) << "the sample of 1 s was the older one";
  EXPECT_EQ(std::fmax(interp.a.time, interp.b.time), 3);
  EXPECT_EQ(interp.newestTime, 3);
  EXPECT_EQ(interp.receiveTime[0], 3 - 0.02f);
}

TEST(NetInterp, OneSnapshotHoldsItsStateWithZeroRates) {
  NetInterp interp;
  EXPECT_EQ(interpolateNetState(interp, 1), 0) << "no sample yet";
  interp.receive(sampleAt(1, 4, 10, 0.5f, 300), 1, 0, 0.25f);
  ASSERT_EQ(interpolateNetState(interp, 7), 1);
  const NetInterpState& s = interp.state;
  EXPECT_EQ(s.position.x, 4) << "held, not moved along its velocity";
  EXPECT_EQ(s.steering, 0.5f);
  EXPECT_EQ(s.engineValue, 300);
  EXPECT_EQ(s.steeringRate, 0);
  EXPECT_EQ(s.engineRate, 0);
  // 7 on the owner's clock plus the offset of 0.25. With one snapshot the time is not held near
  // the sample at 1 s.
  EXPECT_EQ(s.localTime, 7.25f);
  EXPECT_EQ(s.gearBits, 2);
  EXPECT_EQ(s.hornBits, 1);
  EXPECT_EQ(s.nitro, 1);
}

// The samples are 1 s apart, so d is the time less 1. At 2.2 s d is 1.2: x is 10 + 10 * 0.2 = 12
// and the steering 0.5 * 1.2 = 0.6. A request for 0.5 s is held at 0.9 s, where d is -0.1 and x is
// -1.
TEST(NetInterp, TwoSnapshotsBlendExtrapolateAndClampTheTime) {
  NetInterp interp;
  interp.receive(sampleAt(1, 0, 10, 0, 100), 1, 0, 0);
  interp.receive(sampleAt(2, 10, 10, 0.5f, 200), 2, 0, 0);
  struct Case {
    float time, x, steering;
  } const cases[] = {
      {1.5f, 5, 0.25f},  // between: linear
      {2.2f, 12, 0.6f},  // past the newer along its velocity; steering blends on
      {3.0f, 15, 0.75f}, // held at 0.5 s past the newer
      {0.95f, -0.5f, -0.025f}, // before the older, backwards
      {0.5f, -1, -0.05f} // held at 0.1 s before the older
  };
  for (const Case& c : cases) {
    ASSERT_EQ(interpolateNetState(interp, c.time), 1);
    EXPECT_NEAR(interp.state.position.x, c.x, 1e-4f) << c.time;
    EXPECT_NEAR(interp.state.steering, c.steering, 1e-5f) << c.time;
    // The rates come from the two samples alone, so they are the same for each time asked.
    EXPECT_NEAR(interp.state.engineRate, 100, 1e-3f) << "per second over the span";
    EXPECT_NEAR(interp.state.steeringRate, 0.5f, 1e-5f);
  }
  // A span of at most a millisecond gives no rates.
  NetInterp close;
  // Over this half millisecond the change of 100 would otherwise read as about 200000 per second.
  close.receive(sampleAt(1, 0, 0, 0, 100), 1, 0, 0);
  close.receive(sampleAt(1.0005f, 0, 0, 0, 200), 1, 0, 0);
  interpolateNetState(close, 1);
  EXPECT_EQ(close.state.engineRate, 0);
}

TEST(NetInterp, QuaternionsTakeTheShortArcAndTurnWithTheirSpin) {
  NetInterp interp;
  CarNetUpdate first = sampleAt(1, 0, 0), second = sampleAt(2, 0, 0);
  const float h = std::sqrt(0.5f);
  first.rotation = {0, 0, 0, 1};
  second.rotation = {0, -h, 0, -h};  // 90 degrees about y, written with w < 0
  second.angularVel = {0, 1, 0};
  interp.receive(first, 1, 0, 0);
  interp.receive(second, 2, 0, 0);
  interpolateNetState(interp, 1.5f);
  const Quat& q = interp.state.rotation;
  // y is the sine of half the turn: 22.5 degrees gives 0.38, while the long way round would give
  // 0.92.
  EXPECT_NEAR(std::fabs(q.y), std::sin(0.3926991f), 1e-4f) << "45 degrees, not the long way round";
  EXPECT_NEAR(q.lengthSq(), 1, 1e-5f);
  // q and r both refer to state.rotation, so the checks on q have to come before this call.
  interpolateNetState(interp, 2.5f);
  const Quat& r = interp.state.rotation;
  // 90 degrees and 0.5 s at 1 rad/s on; the derivative step is first order.
  EXPECT_NEAR(2 * std::atan2(std::fabs(r.y), std::fabs(r.w)), 1.5708f + 0.5f, 0.05f);
}

// The first gap enters the mean by an eighth. 0.05 s gives 1.1 * 0.00625, raised to 0.01; 1.6 s
// gives 1.1 * 0.2 = 0.22, within the bounds; 1000 s gives 137.5, cut to 0.5.
TEST(NetInterp, CorrectionTimeIsKeptWithinItsBounds) {
  struct Case {
    const char* name;
    float interval;  // between the samples
    float inverseTime;
  } const cases[] = {
      {"first interval small", 0.05f, 1 / 0.01f},
      {"in range", 1.6f, 1 / (1.1f * 0.2f)},
      {"huge gap", 1000, 1 / 0.5f},
  };
  for (const Case& c : cases) {
    NetInterp interp;
    interp.receive(sampleAt(1, 0, 0), 1, 0, 0);
    EXPECT_EQ(interp.correctionEnd, 1) << "no interval known yet";
    interp.correct(NetBodyState{}, 1);
    EXPECT_EQ(interp.correction.inverseTime, 100) << "a correction time of 0 is raised";
    interp.receive(sampleAt(1 + c.interval, 0, 0), 1 + c.interval, 0, 0);
    interp.correct(NetBodyState{}, 1 + c.interval);
    EXPECT_NEAR(interp.correction.inverseTime, c.inverseTime, 1e-2f) << c.name;
  }
}

TEST(NetInterp, CorrectionIsAQuarterOfTheErrorsAhead) {
  NetInterp interp;
  interp.receive(sampleAt(1, 1, 0), 1, 0, 0);
  NetBodyState body;
  body.linearVel = {-2, 0, 0};
  body.rotation = {0, 0, 0, -1};  // the same turn as the sample's (0, 0, 0, 1)
  interp.correct(body, 1);
  const NetCorrection& k = interp.correction;
  // The velocity error is 0 - (-2) = 2, and a quarter of it is 0.5. The correction time is at its
  // lower bound of 0.01, so the position error is 1 + 0.02 before it is quartered.
  EXPECT_NEAR(k.linearVel.x, 0.5f, 1e-6f);
  EXPECT_NEAR(k.position.x, 0.25f * (1 + 0.01f * 2), 1e-6f);
  EXPECT_NEAR(k.rotation.lengthSq(), 0, 1e-10f) << "no turn between q and -q";

  // Huge but finite peer values must not reach the body as infinities.
  CarNetUpdate wild = sampleAt(2, 3e38f, 3e38f);
  interp.receive(wild, 2, 0, 0);
  // 3e38 less -3e38 is beyond the largest float, about 3.4e38, and becomes infinite.
  body.position = {-3e38f, 0, 0};
  interp.correct(body, 2);
  EXPECT_EQ(interp.correction.position.x, 0);
  // The whole correction is cleared, and not just the value that overflowed.
  EXPECT_EQ(interp.correction.inverseTime, 0);
}

}  // namespace
