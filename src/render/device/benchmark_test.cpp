// The benchmark on the null backend (words, restores, its event query) and its scores
// on llvmpipe, printed without being judged.
#include "render/device/benchmark.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/gfx/device.h"
#include "host/os/clock.h"
#include "host/os/memory.h"
#include "platform/flzd.h"
#include "render/device/c3dlow_fixture.h"
#include "render/device/cpu_info.h"
#include "render/device/shader_library.h"
#include "tools/shaderlib/shaderlib_writer.h"

namespace c3dlow::test {
namespace {

namespace g = host::gfx;

// The texture memory is set to the largest 32-bit value on purpose: passed through a signed
// integer it would become -1. As a float it rounds to 4294967296, and so does the literal in the
// expected array. The two ids are set but have no place among the ten numbers.
TEST(BenchmarkScriptArrayTest, TenFloatsWithTheTextureMemoryUnsigned) {
  BenchmarkResult r;
  r.cpuClockMHz = -1;
  r.totalMemoryMiB = 4096;
  r.availableMemoryMiB = 1024;
  r.availableTextureMemory = 4294967295u;
  r.vendorId = 0x10DE;
  r.deviceId = 7;
  r.mixedScene = 1;
  r.highPolygon = 2;
  r.vertexShader = 3;
  r.twoTextureFill = 4;
  r.pixelShader11 = 5;
  r.pixelShader20 = 6;
  std::array<float, 10> a = BenchmarkScriptArray(r);
  EXPECT_EQ(a, (std::array<float, 10>{-1, 4096, 1024, 4294967295.0f, 1, 2, 3, 4, 5, 6}));
  EXPECT_GT(a[3], 4.29e9f);
}

// Fixes the machine the benchmark sees, so that its words can be compared exactly, and builds the
// three shader sources into a library in memory before a test creates its device. The overrides
// outlive a test object, so TearDown lifts them for the tests that follow.
class BenchmarkTest : public C3DLowTest {
protected:
  void SetUp() override {
    C3DLowTest::SetUp();
    InitLZW();
    std::vector<shaderlib::Source> sources;
    for (const char* name : {"Benchmarkvs11.vsh", "BenchmarkPS11.psh", "BenchmarkPS20.psh"}) {
      std::ifstream in(std::string(CRVN_SHADER_SOURCES) + "/" + name);
      std::stringstream text;
      text << in.rdbuf();
      sources.emplace_back(name, text.str());
    }
    std::vector<uint8_t> data = shaderlib::libraryData(sources);
    ASSERT_TRUE(shaderLibrary().read({reinterpret_cast<const std::byte*>(data.data()),
                                      reinterpret_cast<const std::byte*>(data.data() + data.size())}));
    CpuInfo::overrideClock(2400);
    // Shifting by 20 turns MiB into bytes, so 8192 and 3000 come back as the MiB counts the first
    // device test expects.
    host::os::overridePhysicalMemory(host::os::PhysicalMemory{8192ull << 20, 3000ull << 20});
  }
  void TearDown() override {
    C3DLowTest::TearDown();
    CpuInfo::overrideClock(std::nullopt);
    host::os::overridePhysicalMemory(std::nullopt);
    host::os::setClock(nullptr);
    FreeShaderLib();
  }
  BenchmarkResult run() {
    BenchmarkResult r;
    // Checks here use EXPECT because gtest's ASSERT macros return without a value, which a
    // function returning a result cannot do.
    EXPECT_EQ(low->BeginFrame(), 1);
    EXPECT_EQ(low->Benchmark(r, 1), g::D3D_OK);
    low->EndScene();
    low->Present(1);
    return r;
  }
};

TEST_F(BenchmarkTest, WithoutPixelShadersTwoTheLastScoreIsZeroAndTheOthersMeasured) {
  create(64, 64, 32, 1, "sm1");
  BenchmarkResult r = run();
  EXPECT_EQ(r.pixelShader20, 0);
  // A scene timed at zero seconds would score infinity, which also passes the test for above 0,
  // hence the second check.
  for (float s : {r.mixedScene, r.highPolygon, r.vertexShader, r.twoTextureFill, r.pixelShader11}) {
    EXPECT_GT(s, 0);
    EXPECT_TRUE(std::isfinite(s));
  }
  EXPECT_EQ(r.cpuClockMHz, 2400);
  EXPECT_EQ(r.totalMemoryMiB, 8192u);
  EXPECT_EQ(r.availableMemoryMiB, 3000u);
  EXPECT_EQ(r.availableTextureMemory, low->availableTextureMemory);
  EXPECT_EQ(r.vendorId, 0x10DEu);
  EXPECT_EQ(r.deviceId, 1u);
}

TEST_F(BenchmarkTest, ShaderTestsNeedTheirVersions) {
  create(64, 64, 32, 1, "ff");
  BenchmarkResult r = run();
  EXPECT_EQ(r.vertexShader, 0);
  EXPECT_EQ(r.pixelShader11, 0);
  EXPECT_EQ(r.pixelShader20, 0);
  // This scene needs no shader version, so it is still scored on a device whose three shader
  // scores are 0.
  EXPECT_GT(r.twoTextureFill, 0);
}

TEST_F(BenchmarkTest, AnInstantClockGivesFiniteScoresAndTheRestoresHold) {
  host::os::TestClock still;
  host::os::setClock(&still);
  create(64, 64, 32, 1);
  // The second pass shows that the first leaves nothing behind that changes a later run.
  for (int pass = 0; pass < 2; ++pass) {
    BenchmarkResult r = run();
    for (float s : {r.mixedScene, r.highPolygon, r.vertexShader, r.twoTextureFill, r.pixelShader11,
                    r.pixelShader20}) {
      // With no time passing on the clock, each score is 100 over one microsecond, about 1e8: the
      // measured time has a floor, so the division does not meet zero.
      EXPECT_EQ(s, 100 / 1e-6f) << pass;
    }
    EXPECT_EQ(low->local().effects.gpuQuery, nullptr) << "the run's own query is released";
    const g::DeviceState& st = device().state();
    EXPECT_EQ(st.states.stage[0][g::D3DTSS_COLOROP], uint32_t(g::D3DTOP_MODULATE));
    EXPECT_EQ(st.states.stage[0][g::D3DTSS_ALPHAOP], uint32_t(g::D3DTOP_MODULATE));
    EXPECT_EQ(st.states.stage[1][g::D3DTSS_COLOROP], uint32_t(g::D3DTOP_DISABLE));
    EXPECT_EQ(st.vertexShader, nullptr);
    EXPECT_EQ(st.pixelShader, nullptr);
    for (uint32_t stage = 0; stage < 8; ++stage) EXPECT_EQ(st.textures[stage], nullptr) << stage;
    EXPECT_EQ(st.renderTarget, device().backBuffer());
  }
  EXPECT_EQ(low->vertexShaderCount + low->pixelShaderCount, 0);
  // No query or target of the runs is left to block a Reset.
  low->ChangeVideoMode(80, 60, 32, 1, 0, 0);
  EXPECT_EQ(frame(), 1);
}

TEST_F(BenchmarkTest, ScoresOnTheGlBackendArePrinted) {
  createOnGl(64, 64);
  // A skip or fatal failure inside createOnGl returns only from that helper, so the body must
  // check and leave by itself.
  if (IsSkipped() || HasFatalFailure()) return;
  // Lifts the fixture's 2400 MHz so that the printed clock is not the pinned one.
  CpuInfo::overrideClock(std::nullopt);
  BenchmarkResult r = run();
  std::printf("benchmark on %s: mixed %.1f, high polygon %.1f, vertex shader %.1f, two-texture %.1f, "
              "ps 1.1 %.1f, ps 2.0 %.1f (clock %d MHz)\n",
              glRaster->renderer().c_str(), r.mixedScene, r.highPolygon, r.vertexShader,
              r.twoTextureFill, r.pixelShader11, r.pixelShader20, r.cpuClockMHz);
}

}  // namespace
}  // namespace c3dlow::test
