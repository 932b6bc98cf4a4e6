/*
 * Feeds contacts made by hand to one wheel's tyre step and checks what comes back, without a
 * physics world. A case sets the patch velocity and spin through the rig, runs one or more steps,
 * and then reads the wheel's slip state, the drivetrain inputs or the steering sums. The rig keeps
 * wheel, view and feedback between steps, so state that carries over is tested as well. Cases that
 * need exact slips set tyre column 20 to 0 first, since that column makes the slip lag behind its
 * target.
 */
#include "vehicles/tyre_contact.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "game/ground_materials.h"
#include "vehicles/wheel_state.h"

namespace {

constexpr float kRadius = 0.3f;
constexpr float kLoad = 3000;
constexpr float kTyreDt = 0.02f;

// A wheel on the template tyre, rolling at `speed` (forward patch velocity) with the
// given lateral patch velocity and spin.
struct TyreRig {
  TyreRig() {
    TyreTable t;
    std::copy(kTyreTemplateRow, kTyreTemplateRow + kTyreColumns, t.c);
    // Every table gets the same template, so a case does not depend on which table the contact
    // selects.
    std::fill(wheel.tyreTables, wheel.tyreTables + kWheelTyreTables, t);
    wheel.radius = kRadius;
    view.touching = true;
    view.load = kLoad;
  }
  void patch(float forward, float lateral, float spin) {
    // The view holds ground minus patch velocity, hence both signs are flipped: a patch moving
    // forward at 20 gives z = -20.
    view.velocity = {-lateral, 0, -forward};
    wheel.spinSpeed = spin;
  }
  // The output is new for each call, but the slip state and the feedback sums run on from the call
  // before.
  TyreDriveInput step() {
    TyreDriveInput out;
    tyreContact(view, wheel, out, feedback, kTyreDt);
    return out;
  }
  void setAll(int column, float value) {
    for (TyreTable& t : wheel.tyreTables) t[column] = value;
  }
  WheelState wheel;
  TyreContactView view;
  SteeringFeedback feedback;
};

// The load goes through softClamp with the table's columns 11 and 14 before the formula, so an
// expected force must do the same.
float forceOf(const TyreTable& t, float slip, float speed, float spin) {
  return pacejkaForce(t, slip, softClamp(kLoad, t[11], t[14]), 1, speed, spin, 1);
}

TEST(TyreContact, HighSpeedSlipsFollowTheSaeDefinitionsWithoutLag) {
  // Driven, driven while reversing, and locked. The second case gives (21 - 20) / 20 = 0.05, the
  // third (-18 + 20) / 20 = 0.1 and the last -1. Dividing by the speed's magnitude keeps the sign
  // right in reverse.
  struct Case {
    float forward, lateral, spin;
  } cases[] = {{20, 0, 20 / kRadius}, {20, 1.5f, 21 / kRadius}, {-20, -2, -18 / kRadius}, {25, 3, 0}};
  for (const Case& c : cases) {
    TyreRig rig;
    rig.setAll(20, 0);
    rig.patch(c.forward, c.lateral, c.spin);
    rig.step();
    const float sae = (c.spin * kRadius - c.forward) / std::fabs(c.forward);
    EXPECT_NEAR(rig.wheel.slip.slipRatio, sae, 1e-5f) << c.forward << " " << c.spin;
    EXPECT_NEAR(rig.wheel.slip.slipAngle, std::atan2(-c.lateral, std::fabs(c.forward)), 1e-5f) << c.lateral;
  }
}

TEST(TyreContact, RelaxationLagsTheSlipRatio) {
  TyreRig rig;
  rig.setAll(20, 0.5f);
  rig.patch(-20, 0, 0);  // a locked wheel: g = 0, the lag factor is 20 x 0.02 / 0.5
  rig.step();
  // The target is (0 + 20) / 20 = 1; starting from a slip of 0, one step covers 0.8 of it.
  EXPECT_NEAR(rig.wheel.slip.slipRatio, 0.8f, 1e-6f);
}

TEST(TyreContact, BelowTheSwitchSpeedOnlyTheLowSpeedFormulasApply) {
  TyreRig rig;
  rig.setAll(20, 0);
  // These are the view's own components, so patch() gets them negated: 2.9 forward is just under
  // the speed at which the formulas change.
  const float vz = -2.9f, vx = 0.4f, spin = 1;
  rig.patch(-vz, -vx, spin);
  rig.step();
  const float g = -kRadius * spin;
  const float d = std::max(0.0f, 1 - std::fabs(g) / 0.5f * kTyreDt);
  // With g = -0.3 the damping is 1 - 0.6 x 0.02 = 0.988, so alpha is 0.4 x 0.02 x 0.988 / 0.3,
  // about 0.0263. Below, kappa is -2.6 x 0.02 x 0.9988 / 0.275, about -0.189. Both stay far inside
  // their clamps, so the formulas themselves are compared.
  const float alpha = std::clamp((vx * kTyreDt * d) / ((kTyreDt * 50 * 0.2f + 1) * 0.25f), -1.57f, 1.57f);
  const float dk = std::max(0.1f, 1 - std::fabs(g) / 5 * kTyreDt);
  const float kappa = std::clamp(((vz - g) * kTyreDt * dk) / ((kTyreDt * 50 * 0.1f + 1) * 0.25f), -1.0f, 1.0f);
  EXPECT_NEAR(rig.wheel.slip.slipAngle, alpha, 1e-6f);
  EXPECT_NEAR(rig.wheel.slip.slipRatio, kappa, 1e-6f);
}

TEST(TyreContact, ALockedWheelPushesAlongItsTravel) {
  TyreRig rig;
  rig.setAll(20, 0);
  rig.patch(-10, 0, 0);  // backwards, locked: kappa = 1 exactly
  const TyreDriveInput out = rig.step();
  ASSERT_FLOAT_EQ(rig.wheel.slip.slipRatio, 1);
  const TyreTable& t = rig.wheel.tyreTables[0];
  const float load = softClamp(kLoad, t[11], t[14]);
  const float f = pacejkaForce(t, 1, load, 1, 10, 0, 1);
  // The rolling term uses the clamped load too. It adds to the force on the chassis but not to the
  // road torque, which is why the torque expected below is built from f alone.
  const float rolling = (t[17] + t[13] * 10) * load;
  EXPECT_NEAR(out.force.x, 0, 1e-3f);
  EXPECT_NEAR(out.force.z, rolling + f, 1e-2f);
  EXPECT_NEAR(out.roadTorque, -f * kRadius, 1e-2f);
}

TEST(TyreContact, TheFormulaNeverSeesMoreThan155Radians) {
  TyreRig rig;
  rig.setAll(20, 0);
  // atan(1000 / 3.01) is about 1.568: the stored slip angle keeps that value, while the total slip
  // handed to the formula stops at 1.55.
  rig.patch(3.01f, -1000, 3.01f / kRadius);  // free rolling, sliding sideways
  const TyreDriveInput out = rig.step();
  EXPECT_GT(rig.wheel.slip.slipAngle, 1.56f);
  EXPECT_FLOAT_EQ(rig.wheel.slip.totalSlip, 1.55f);
  EXPECT_NEAR(std::fabs(out.force.x), forceOf(rig.wheel.tyreTables[0], 1.55f, -3.01f, 3.01f / kRadius), 0.5f);
}

TEST(TyreContact, ZeroGripAndZeroLoadFrictionGiveNoForce) {
  TyreRig rig;
  // Column 1 scales friction with load and grip scales column 2, so with both at 0 the peak factor
  // D is 0 and pacejkaForce returns 0.
  rig.setAll(1, 0);
  rig.wheel.grip = 0;
  rig.patch(15, 4, 10);
  const TyreDriveInput out = rig.step();
  // The slip is still there, which shows that the missing force comes from the friction and not
  // from a wheel without slip.
  EXPECT_GT(rig.wheel.slip.totalSlip, 0.1f);
  EXPECT_EQ(out.roadTorque, 0);
  EXPECT_NEAR(out.force.x, 0, 1e-6f);
}

// The slip force the car reports is a share of the load: of the order of the slip angle
// times the stiffness in a gentle turn, short of the friction peak of 1.49 in a hard one.
TEST(TyreContact, TheSlipForceIsTheLateralForcePerUnitLoad) {
  struct Case {
    float lateral, least, most;
  } cases[] = {{0.25f, 0.2f, 0.5f}, {1.0f, 0.8f, 1.49f}};
  for (const Case& c : cases) {
    TyreRig rig;
    rig.patch(10, c.lateral, 10 / kRadius);
    TyreDriveInput out;
    // Column 20 keeps the template's value here, so several steps let the slip settle before the
    // share is read.
    for (int i = 0; i < 10; ++i) out = rig.step();
    const float share = rig.wheel.slip.lateralPerLoad;
    EXPECT_NEAR(share * kLoad, out.force.x, 1e-3f * std::fabs(out.force.x)) << c.lateral;
    EXPECT_GE(std::fabs(share), c.least) << c.lateral;
    EXPECT_LE(std::fabs(share), c.most) << c.lateral;
    // The share is a division by the load; with no load it has to be exactly 0, and a NaN would
    // fail the comparison.
    rig.view.load = 0;
    rig.step();
    EXPECT_EQ(rig.wheel.slip.lateralPerLoad, 0) << "no load, no share";
  }
}

TEST(TyreContact, AMaterialWithItsOwnTablesPicksTheTyreKindsRow) {
  GroundMaterial material;
  // Only row 3 changes, so the torque drop between the two steps shows that the tyre kind picks
  // the row.
  material.tyres().rows[3][kTyreFrictionColumn] = 0.5f;
  TyreRig rig;
  rig.view.material = &material;
  rig.patch(20, 0, 24 / kRadius);
  const float before = rig.step().roadTorque;
  rig.wheel.tyreKind = 3;
  const float after = rig.step().roadTorque;
  EXPECT_LT(std::fabs(after), std::fabs(before) * 0.5f);
  material.surfaceType = 5;  // ignored while the material has tables of its own
  TyreTable chosen;
  selectTyreTable(&material, rig.wheel, chosen);
  EXPECT_FLOAT_EQ(chosen[kTyreFrictionColumn], 0.5f);
}

TEST(TyreContact, LeavingTheGroundDropsTheSlipState) {
  TyreRig rig;
  rig.patch(20, 2, 0);
  rig.step();
  rig.view.touching = false;
  const TyreDriveInput out = rig.step();
  EXPECT_EQ(rig.wheel.slip.slipRatio, 0);
  EXPECT_EQ(rig.wheel.slip.slipAngle, 0);
  EXPECT_EQ(out.roadTorque, 0);
  // The slip ratio and angle drop to 0 at once in the air, but the smoothed slip does not.
  EXPECT_GT(rig.wheel.slip.smoothedSlip, 0);
}

TEST(TyreContact, DegenerateRadiusAndNormalGiveNoNaN) {
  struct Case {
    const char* what;
    float radius;
    Vec3 normal;
    bool force;
  } cases[] = {{"radius below 1e-4", 5e-5f, {0, 1, 0}, false},
               {"normal without a vertical part", kRadius, {1, 0, 0}, true}};
  for (const Case& c : cases) {
    TyreRig rig;
    rig.setAll(19, 0.5f);
    rig.wheel.radius = c.radius;
    rig.view.normal = c.normal;
    // The spin is worked out from kRadius in both cases, so the tiny radius meets an ordinary spin
    // of 60 rad/s.
    rig.patch(20, 2, 18 / kRadius);
    const TyreDriveInput out = rig.step();
    EXPECT_TRUE(std::isfinite(out.roadTorque) && std::isfinite(out.freeSpin)) << c.what;
    EXPECT_TRUE(std::isfinite(rig.wheel.slip.slipAngle)) << c.what;
    // A NaN torque would also differ from 0, so this check relies on the isfinite checks above it.
    EXPECT_EQ(out.roadTorque != 0, c.force) << c.what;
  }
}

TEST(TyreContact, InstantCentresJackTheChassis) {
  TyreRig rig;
  rig.setAll(20, 0);
  rig.wheel.mount = {0.8f, 0.3f, 1.3f};
  rig.view.length = kRadius;  // the point P sits at the mount's height
  rig.wheel.instantCentres[1] = {-1.2f, 0.5f, 1.3f};  // lateral, 2 m inboard and 0.5 m up
  rig.wheel.instantCentres[0] = {0, 0, 10000};        // the longitudinal one is off
  rig.patch(20, 2, 20 / kRadius);
  const TyreDriveInput out = rig.step();
  const float lateral = out.force.x;
  ASSERT_GT(std::fabs(lateral), 1);
  // The slope of the line from P to the instant centre is 0.2 / -2 = -0.1, so a lateral force of
  // -1000 N would jack the chassis up by 100 N.
  const float j = (0.5f - 0.3f) / (-1.2f - 0.8f) * lateral;
  EXPECT_NEAR(out.force.y, j, 1e-3f);
  EXPECT_FLOAT_EQ(rig.wheel.slip.jackingForce, out.force.y);
  EXPECT_FLOAT_EQ(out.jacking, j);
  EXPECT_NEAR(out.jackingPoint.y, 0.3f, 1e-6f);
}

TEST(TyreContact, SteeredWheelsFeedTheSteering) {
  TyreRig rig;
  rig.setAll(20, 0);
  rig.wheel.steerFactor = 1;
  rig.wheel.steerAngle = 0.1f;
  rig.wheel.mount = {0.8f, 0, 1.3f};
  rig.view.chassisForce = {-300, 0, -400};
  rig.view.suspensionForce = {10, 3000, 20};
  rig.patch(20, 2, 20 / kRadius);
  rig.feedback.beginStep();
  const TyreDriveInput out = rig.step();
  SteeringFeedback& f = rig.feedback;
  // The chassis force is projected on the steered wheel's lateral axis: 0.995 x -300 + 0.0998 x
  // -400 is about -338.4, and 0.05 of its magnitude gives a weight near 16.9.
  const float a = std::fabs(std::cos(0.1f) * -300 + std::sin(0.1f) * -400) * 0.05f;
  EXPECT_FLOAT_EQ(f.steerForceWeight, a);
  EXPECT_NEAR(f.rackForce, -0.05f * out.force.z, 1e-3f);
  EXPECT_FLOAT_EQ(f.suspensionRackForce, -10 * 0.05f + 0.05f * 20);
  EXPECT_GT(f.aligningWeight, 0);
  const float alpha = rig.wheel.slip.slipAngle;
  f.finish(0.7f);
  // With one steered wheel the weighted mean is that wheel's own angle. It is about 0.6435 rad,
  // inside the lock of 0.7, so finish() does not limit it.
  EXPECT_FLOAT_EQ(f.steerForceAngle, std::atan2(300.0f, 400.0f));
  EXPECT_NEAR(f.aligningAngle, (0.1f + alpha) * 0.5f, 1e-6f) << "blended with the last step's 0";
  // A wheel that is not steered adds nothing.
  rig.wheel.steerFactor = 0;
  // The sums must be cleared here, or the steered step's values would still be in them.
  rig.feedback.beginStep();
  rig.step();
  EXPECT_EQ(f.steerForceWeight, 0);
  EXPECT_EQ(f.suspensionRackForce, 0);
}

}  // namespace
