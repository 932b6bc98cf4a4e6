#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/sync.h"
#include "platform/timer.h"
#include "testsupport/test_support.h"

// Test binaries start the platform layer explicitly, before any test runs.
int main(int argc, char** argv) {
  // System-wide names get a per-process prefix so that tests run in parallel.
  std::string prefix = "crvn" + std::to_string(getpid()) + "_";
  setenv("CRVN_IPC_PREFIX", prefix.c_str(), 0);
  RLSemInit();
  RLTimerInit();
  crvn::test::installFatalHook();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
