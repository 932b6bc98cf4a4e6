/*
 * Checks that axis calls outside 0..83 have no effect and answer zero or null, and that stored
 * values last until shutdown clears them.
 */
#include "input/controller.h"

#include <gtest/gtest.h>

namespace {

TEST(ControllerTest, AxesOutsideTheRangeAnswerZeroAndTakeNothing) {
  Controller c;
  c.init();
  // Just below the range, the first index past it (84) and one far beyond.
  for (int axis : {-1, Controller::kAxisCount, 1000}) {
    c.setAxisValue(axis, 1.0f);
    c.setAxisForce(axis, 1, 2, -1, 0);
    c.setAxisSpeed(axis, 3);
    EXPECT_EQ(c.getAxisValue(axis), 0.0f) << axis;
    EXPECT_EQ(c.axisValueAddress(axis), nullptr) << axis;
    EXPECT_EQ(c.axisSpeed(axis), 0.0f) << axis;
  }
  c.setAxisValue(83, -0.5f);
  EXPECT_EQ(c.getAxisValue(83), -0.5f);
  EXPECT_EQ(*c.axisValueAddress(83), -0.5f);
  c.setAxisForce(7, 0.25f, 0.75f, 3, 0);
  c.setAxisForce(7, 0.25f, 0.75f, -1, 0);
  c.setAxisSpeed(7, 2);
  EXPECT_EQ(c.axisForce(7).strength, 0.75f);
  EXPECT_EQ(c.axisForce(7).damping, 3) << "a negative damping keeps the stored one";
  EXPECT_EQ(c.axisSpeed(7), 2.0f);
  // Shutdown resets through init, so both the value and the force return to zero.
  c.shutdown();
  EXPECT_EQ(c.getAxisValue(83), 0.0f);
  EXPECT_EQ(c.axisForce(7).target, 0.0f);
}

}  // namespace
