// The hardware check's table with the memory and processor clock set by the tests,
// and the processor clock as measured.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

#include "host/os/clock.h"
#include "host/os/memory.h"
#include "render/device/c3dlow_fixture.h"
#include "render/device/cpu_info.h"

namespace c3dlow::test {
namespace {

constexpr uint64_t kMiB = 1 << 20;

// The overrides outlive a single test object, so TearDown removes both; otherwise later tests
// would see this fixture's machine.
class HardwareCheckTest : public C3DLowTest {
protected:
  void SetUp() override {
    C3DLowTest::SetUp();
    // The starting machine lies well above both limits, so a test sees only the bits it provokes.
    machine(2000, 4096 * kMiB);
  }
  void TearDown() override {
    CpuInfo::overrideClock(std::nullopt);
    host::os::overridePhysicalMemory(std::nullopt);
    C3DLowTest::TearDown();
  }
  // Sets both values together. The check reads only the memory total, so the second memory figure
  // has no influence on the bits.
  static void machine(int32_t mhz, uint64_t bytes) {
    CpuInfo::overrideClock(mhz);
    host::os::overridePhysicalMemory(host::os::PhysicalMemory{bytes, bytes / 2});
  }
};

// The rows stand on both sides of each limit: 999 MHz is slow and 1000 is not, 199.9 MiB is too
// little and 200 is enough. A clock of -1 is unknown and sets nothing, but 0 is taken as a real,
// slow clock.
TEST_F(HardwareCheckTest, MemoryAndClockBitsFollowTheirLimits) {
  struct Case {
    int32_t mhz;
    uint64_t bytes;
    uint32_t bits;
  };
  const Case cases[] = {
      {2000, 200 * kMiB, 0},
      {2000, 200 * kMiB - kMiB / 10, C3DLow::kLittleMemory},
      {2000, 200 * kMiB + kMiB / 2, 0},
      {-1, 4096 * kMiB, 0},
      {999, 4096 * kMiB, C3DLow::kSlowProcessor},
      {1000, 4096 * kMiB, 0},
      {0, 100 * kMiB, C3DLow::kSlowProcessor | C3DLow::kLittleMemory},
      {2000, 0, 0},  // the query failed: unknown, not small
  };
  make("sm2");
  for (const Case& c : cases) {
    machine(c.mhz, c.bytes);
    EXPECT_EQ(low->CheckHardwareRequirements(), c.bits) << c.mhz << " MHz, " << c.bytes << " bytes";
  }
}

// Each listed vendor is tried with its minimum build and the one below. Vendors 0x1234 and 0 have
// no row, so even build 0 is accepted.
TEST_F(HardwareCheckTest, TheDriverTableKnowsFiveVendors) {
  struct Case {
    uint32_t vendor;
    uint32_t build;
    bool old;
  };
  const Case cases[] = {
      {0x10DE, 8197, true}, {0x10DE, 8198, false}, {0x1002, 6586, true}, {0x1002, 6587, false},
      {0x8086, 4362, true}, {0x8086, 4363, false}, {0x1106, 112, true},  {0x1106, 113, false},
      {0x1039, 3569, true}, {0x1039, 3570, false}, {0x1234, 0, false},   {0, 1, false},
  };
  for (const Case& c : cases) {
    // Only the low 16 bits of the version are the build.
    uint64_t version = uint64_t(6) << 48 | uint64_t(14) << 32 | uint64_t(10) << 16 | c.build;
    // The version is built as 6.14.10.build. Without the mask the upper fields would make the
    // number larger than any minimum.
    EXPECT_EQ(C3DLow::DriverTooOld(c.vendor, version), c.old) << std::hex << c.vendor << std::dec
                                                              << " " << c.build;
  }
}

TEST_F(HardwareCheckTest, ProfilesAndAMissingSystemObject) {
  struct Case {
    const char* profile;
    bool noSystem;
    uint32_t bits;
  };
  const Case cases[] = {
      {"sm2", false, 0},
      {"intel2572", false, 0},
      {"lowcaps", false, C3DLow::kLowCapabilities},
      {"lowcaps", true, C3DLow::kNoDirect3D9},
  };
  for (const Case& c : cases) {
    // The hook is set before `make`, so it is already in place while the device layer is set up.
    gfx::testHooks().noSystem = c.noSystem;
    make(c.profile);
    EXPECT_EQ(low->CheckHardwareRequirements(), c.bits) << c.profile;
    machine(500, 100 * kMiB);
    uint32_t machineBits = C3DLow::kSlowProcessor | C3DLow::kLittleMemory;
    // Clock and memory are judged whether or not there is a system object, so their bits join
    // those of the profile in each row, including the one without a system.
    EXPECT_EQ(low->CheckHardwareRequirements(), c.bits | machineBits) << c.profile;
    machine(2000, 4096 * kMiB);
  }
}

// The kernel's "cpu MHz" of the first processor, or 0.
double kernelMHz() {
  // If the file cannot be opened or has no such line, the loop ends and the result is 0, on which
  // the test skips.
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    // `rfind` from position 0 can match only at the start of the line, so this is a prefix test.
    if (line.rfind("cpu MHz", 0) == 0) return std::stod(line.substr(line.find(':') + 1));
  }
  return 0;
}

// Informative: the kernel's figure is the current clock of one core, and a loaded
// machine stretches the busy wait.
TEST(CpuInfoTest, TheMeasuredClockIsNearTheKernels) {
#if defined(__x86_64__)
  double kernel = kernelMHz();
  if (kernel <= 0) GTEST_SKIP() << "the kernel reports no clock";
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  if (load > std::thread::hardware_concurrency()) GTEST_SKIP() << "machine under load " << load;
  int32_t mhz = CpuInfo().clockMHz();
  ASSERT_GT(mhz, 0);
  // The tolerance is a fifth of the kernel's figure: for 3000 MHz, 2400 to 3600 passes.
  EXPECT_NEAR(mhz, kernel, kernel * 0.2) << "measured " << mhz << " MHz, kernel " << kernel;
#else
  EXPECT_EQ(CpuInfo().clockMHz(), -1);
#endif
}

TEST(CpuInfoTest, AClockThatStandsStillLeavesTheProcessorClockUnknown) {
  host::os::TestClock still;
  // Nothing advances this clock, so no time passes during the measurement and no rate can be
  // derived. It is a local object, so it has to be uninstalled before the test returns.
  host::os::setClock(&still);
  int32_t mhz = CpuInfo().clockMHz();
  host::os::setClock(nullptr);
  EXPECT_EQ(mhz, -1);
}

}  // namespace
}  // namespace c3dlow::test
