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
  // GL tests render headless on Mesa's software rasteriser, also on a machine with a
  // GPU, with few threads since ctest runs tests side by side.
  setenv("EGL_PLATFORM", "surfaceless", 0);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  setenv("GALLIUM_DRIVER", "llvmpipe", 0);
  setenv("LP_NUM_THREADS", "2", 0);
  RLSemInit();
  RLTimerInit();
  crvn::test::installFatalHook();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
