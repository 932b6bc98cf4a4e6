/*
 * Drives the ForceFeedback singleton through requests and commits and reads the result from its
 * log. The fixture adds device 0 without an actuator and device 1 with one, so the device numbers
 * in the tests depend on that order. Both singletons outlive a test, hence the clearing before and
 * after.
 */
#include "input/force_feedback.h"

#include <gtest/gtest.h>

#include "input/input_system.h"

namespace {

class ForceFeedbackTest : public ::testing::Test {
protected:
  void SetUp() override {
    InputSystem::instance().clearDevices();
    InputSystem::instance().addDevice({"pad", 0, {{"x", 2}}, -1});
    InputSystem::instance().addDevice({"wheel", 0, {{"x", 2 | InputSystem::kForceActuator}}, -1});
    ff().reset();
  }
  void TearDown() override {
    InputSystem::instance().clearDevices();
    ff().reset();
  }
  static ForceFeedback& ff() { return ForceFeedback::instance(); }
};

TEST_F(ForceFeedbackTest, OnlyChangesBeyondTheToleranceAreLogged) {
  struct Step {
    const char* name;
    float magnitude, frequency;
    int32_t logged;
    bool stop;
  };
  // The steps build on each other. 0.515 is 0.015 from the stored 0.5, within 0.01 / 0.515 =
  // 0.0194, and is not stored; 0.53 is therefore measured from 0.5 as well, and 0.03 exceeds 0.01
  // / 0.53 = 0.0189.
  const Step steps[] = {
      {"a new effect starts", 0.5f, 10, 1, false},
      {"the same request again: unchanged", 0.5f, 10, 0, false},
      {"within 0.01 / 0.5", 0.515f, 10, 0, false},
      {"beyond it", 0.53f, 10, 1, false},
      {"a low frequency scales the magnitude down (0.53 x 0.5 = 0.265)", 0.53f, 0.005f, 1, false},
      {"not requested: it stops", -1, 0, 1, true},
      {"a magnitude below 0.01 is no request", 0.005f, 10, 0, false},
  };
  for (const Step& s : steps) {
    ff().clearLog();
    // A negative magnitude in the table means a frame without a request.
    if (s.magnitude >= 0) ff().setEffect(1, 10, 0, 0, s.magnitude, s.frequency);
    ff().commit();
    ASSERT_EQ(ff().logCount(), s.logged) << s.name;
    if (s.logged) {
      EXPECT_EQ(ff().logEntry(0).stop, s.stop) << s.name;
      EXPECT_EQ(ff().logEntry(0).number, 10) << s.name;
    }
  }
  // The effect is stopped by now, so this request is logged as a new start although its values
  // match the stored ones.
  ff().clearLog();
  ff().setEffect(1, 10, 0, 0, 0.53f, 0.005f);
  ff().commit();
  EXPECT_FLOAT_EQ(ff().logEntry(0).magnitude, 0.53f * 0.5f);
  EXPECT_FLOAT_EQ(ff().logEntry(0).frequency, 0.01f);
}

TEST_F(ForceFeedbackTest, BadRequestsAreIgnored) {
  ff().setEffect(0, 3, 0, 0, 1, 1);   // no actuator
  ff().setEffect(2, 3, 0, 0, 1, 1);   // no such device
  ff().setEffect(-1, 3, 0, 0, 1, 1);
  ff().setEffect(1, 12, 0, 0, 1, 1);  // effect numbers are 0..11
  ff().setEffect(1, -1, 0, 0, 1, 1);
  InputSystem::instance().settings().forceFeedback = 0;
  ff().setEffect(1, 3, 0, 0, 1, 1);
  // The fixture does not restore this setting, so it is put back for later tests.
  InputSystem::instance().settings().forceFeedback = 1;
  ff().commit();
  EXPECT_EQ(ff().logCount(), 0);
}

}  // namespace
