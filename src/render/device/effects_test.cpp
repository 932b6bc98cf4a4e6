// The post effects: the adaptation arithmetic alone, the passes on the null backend
// (draw log, targets, read-back cycle, GPU wait) and their pictures through gl.
#include "render/device/effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/gfx/device.h"
#include "host/gfx/format_table.h"
#include "host/gfx/png.h"
#include "host/gfxu/decoders.h"
#include "host/gfxu/image.h"
#include "host/os/clock.h"
#include "platform/flzd.h"
#include "platform/math.h"
#include "render/device/c3dlow_fixture.h"
#include "render/device/shader_library.h"
#include "testsupport/gfx/golden.h"
#include "tools/shaderlib/shaderlib_writer.h"


namespace c3dlow::test {
namespace {

namespace g = host::gfx;

// Adaptation arithmetic.

LuminanceState withLevels(float low, float high, float average) {
  // Sets the measured levels alone. The smoothed window keeps its defaults of 0..1 with average
  // 0.5, which is where Adapt starts from.
  LuminanceState s;
  s.lowLevel = low;
  s.highLevel = high;
  s.averageLevel = average;
  return s;
}

TEST(LuminanceTest, DtZeroKeepsTheSmoothedValuesApartFromTheWindowRule) {
  LuminanceState s = withLevels(0.1f, 0.3f, 0.2f);
  s.low = 0.2f;
  s.high = 0.8f;
  // A step of 0 makes the blend factor 0, yet ApplyWindow still runs. This window is 0.6 wide,
  // above the minimum of 1/3, so it stays.
  s.Adapt(0, 2);
  EXPECT_FLOAT_EQ(s.low, 0.2f);
  EXPECT_FLOAT_EQ(s.high, 0.8f);
  EXPECT_FLOAT_EQ(s.average, 0.5f);
  // Only 0.1 wide: it is stretched to 1/3 about the average of 0.5. The scale is then 1 / (1/3) =
  // 3 and the offset -1/3 * 3 = -1.
  s.low = 0.45f;
  s.high = 0.55f;
  s.Adapt(0, 2);
  EXPECT_NEAR(s.low, 1.0 / 3, 1e-6);
  EXPECT_NEAR(s.high, 2.0 / 3, 1e-6);
  EXPECT_NEAR(s.scale, 3, 1e-5);
  EXPECT_NEAR(s.offset, -1, 1e-5);
}

TEST(LuminanceTest, AUniformlyGreyFrameSettlesAtOneThirdAndTwoThirds) {
  LuminanceState s = withLevels(0.5f, 0.5f, 0.5f);
  // Each step closes 1/30 of the distance to 0.5, so after 33 steps the window would be narrower
  // than 1/3, and from then on ApplyWindow holds it there. At scale 3 the contrast is (max(0, 1.5
  // - 1.5) + 1) / 2 = 0.5.
  for (int i = 0; i < 200; ++i) s.Adapt(1.0 / 30, 2);
  EXPECT_NEAR(s.low, 1.0 / 3, 1e-5);
  EXPECT_NEAR(s.high, 2.0 / 3, 1e-5);
  EXPECT_NEAR(s.contrast, 0.5, 1e-5);
}

TEST(LuminanceTest, StepsOutsideZeroToOneSecondAreClamped) {
  struct Case {
    double dt, same;
  };
  // The clamp works on the double before it is narrowed to float, so even -1e300 ends as 0. Both
  // states then use the same factor, which is why exact equality can be asked for.
  for (Case c : {Case{-5, 0}, Case{100, 1}, Case{-1e300, 0}}) {
    LuminanceState a = withLevels(0.05f, 0.95f, 0.3f), b = a;
    a.Adapt(c.dt, 2);
    b.Adapt(c.same, 2);
    EXPECT_EQ(a.low, b.low) << c.dt;
    EXPECT_EQ(a.high, b.high) << c.dt;
    EXPECT_EQ(a.average, b.average) << c.dt;
  }
}

TEST(LuminanceTest, ModeOneWidensANarrowWindow) {
  LuminanceState s = withLevels(0.4f, 0.6f, 0.5f);
  // One second at speed 1 makes the factor 1, so the window lands on its target at once: 0.4 and
  // 0.6 are moved outwards by (0.5 - 0.1) * 0.75 = 0.3.
  s.Adapt(1, 1);
  EXPECT_NEAR(s.low, 0.1, 1e-6);
  EXPECT_NEAR(s.high, 0.9, 1e-6);
  LuminanceState plain = withLevels(0.4f, 0.6f, 0.5f);
  plain.Adapt(1, 2);
  EXPECT_NEAR(plain.low, 1.0 / 3, 1e-6) << "mode 2 only keeps the window at 1/3";
}

TEST(LuminanceTest, TheHistogramGivesTheTwoAndNinetyFivePercentPointsAndTheMean) {
  // 3 pixels at 10, 91 at 128 and 6 at 250, in rows of 10 with padding.
  constexpr int kPitch = 48;
  // Ten pixels fill 40 of the 48 bytes in a row. The filler stays in the padding and in the other
  // three bytes of each pixel, so a wrong pitch or channel would be counted in bin 238.
  std::vector<uint8_t> pixels(10 * kPitch, 0xEE);
  for (int i = 0; i < 100; ++i) {
    pixels[size_t(i / 10) * kPitch + size_t(i % 10) * 4] = i < 3 ? 10 : i < 94 ? 128 : 250;
  }
  LuminanceState s;
  s.Analyse(pixels.data(), 10, 10, kPitch);
  // Bin 10 holds 0.03 of the pixels, which already reaches the lower share of 0.02. From the top,
  // bin 250 holds 0.06 and reaches the upper share of 0.05.
  EXPECT_FLOAT_EQ(s.lowLevel, 10 / 255.0f);
  EXPECT_FLOAT_EQ(s.highLevel, 250 / 255.0f);
  EXPECT_NEAR(s.averageLevel, (30 + 91 * 128 + 1500) / 100.0 / 255.0, 1e-5);
  EXPECT_FLOAT_EQ(s.histogram[128], 0.91f);

  LuminanceState empty = withLevels(0.2f, 0.7f, 0.4f);
  // With no pixels the histogram sums to 0 and Analyse returns before it touches the levels.
  empty.Analyse(pixels.data(), 0, 0, kPitch);
  EXPECT_EQ(empty.lowLevel, 0.2f) << "an empty copy keeps the levels";
}

TEST(DeviceRandomTest, ItIsTheRunTimeFormWithItsOwnState) {
  RLSRand(99);
  DeviceRandom r;
  r.seed(99);
  std::vector<int> ours, library;
  for (int i = 0; i < 5; ++i) ours.push_back(r.next());
  // Reseeding puts the library at the same start as the device's generator, so equal sequences
  // show the same recurrence and the same bits taken from it.
  RLSRand(99);
  for (int i = 0; i < 5; ++i) library.push_back(RLRand());
  EXPECT_EQ(ours, library);
}

// The device with the effect shaders of the data folder.

std::string shaderSource(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Builds a shader library in memory from the source folder and hands it to the shared library
// object, so the devices made afterwards find the effect shaders there.
void loadEffectShaders() {
  InitLZW();
  std::vector<shaderlib::Source> sources;
  for (const auto& entry : std::filesystem::directory_iterator(CRVN_SHADER_SOURCES)) {
    // Other files in the folder are passed over.
    std::string e = entry.path().extension().string();
    if (e == ".vsh" || e == ".psh") {
      sources.emplace_back(entry.path().filename().string(), shaderSource(entry.path()));
    }
  }
  std::vector<uint8_t> data = shaderlib::libraryData(sources);
  ASSERT_TRUE(shaderLibrary().read({reinterpret_cast<const std::byte*>(data.data()),
                                    reinterpret_cast<const std::byte*>(data.data() + data.size())}));
}

class EffectsTest : public C3DLowTest {
protected:
  void SetUp() override {
    C3DLowTest::SetUp();
    loadEffectShaders();
    // With this clock time stands still unless a test advances it, so the smoothing steps can be
    // repeated exactly.
    host::os::setClock(&clock);
    clock.setMs(1000);
  }
  void TearDown() override {
    // The textures go before the base class tears down. The test clock is taken out after that,
    // and it must be, as it is a member of this fixture and dies with it.
    for (Texture* t : made) delete t;
    C3DLowTest::TearDown();
    host::os::setClock(nullptr);
    FreeShaderLib();
  }
  EffectResources& effects() { return low->local().effects; }
  Texture* target(int w, int h) { return keep(low->CreateTexture(w, h, 1, 9)); }
  // A managed texture of these 32-bit texels.
  Texture* texture(int w, int h, const std::vector<uint32_t>& texels) {
    Texture* t = keep(low->CreateTexture(w, h, 1, 3));
    if (!t) return nullptr;
    t->BeginLoadRaw(0, texels.data(), texels.size() * 4, h, 1);
    // The load is done in steps; the texture is not complete until ContinueLoad returns zero.
    while (t->ContinueLoad()) {
    }
    return t;
  }
  // Registers a texture for deletion in TearDown. A null goes back to the caller unregistered, so
  // a failed creation can still be tested for.
  Texture* keep(Texture* t) {
    if (t) made.push_back(t);
    return t;
  }
  const g::DrawRecords& draws() { return device().drawLog().draws(); }
  // The 32-bit pixels of a target or a texture's level 0.
  std::vector<uint32_t> pixels(g::Surface* surface) {
    g::Surface* copy = nullptr;
    // GetRenderTargetData copies into a system-memory surface of the same size and format, so one
    // is made for each read.
    device().CreateOffscreenPlainSurface(surface->width(), surface->height(), g::D3DFMT_A8R8G8B8,
                                         g::D3DPOOL_SYSTEMMEM, &copy);
    EXPECT_EQ(device().GetRenderTargetData(surface, copy), g::D3D_OK);
    std::vector<uint32_t> out(size_t(surface->width()) * surface->height());
    for (uint32_t y = 0; y < surface->height(); ++y) {
      // Copied row by row because the surface's pitch may be larger than the width times 4, while
      // the result is packed.
      std::memcpy(&out[size_t(y) * surface->width()], copy->bits() + size_t(y) * copy->pitch(),
                  surface->width() * 4);
    }
    copy->Release();
    return out;
  }
  std::vector<uint32_t> pixels(const Texture* t) {
    g::Surface* s = nullptr;
    t->device()->GetSurfaceLevel(0, &s);
    std::vector<uint32_t> out = pixels(s);
    // GetSurfaceLevel hands out a reference of its own, which has to be released.
    s->Release();
    return out;
  }
  void clearTarget(const Texture* t, uint32_t colour) {
    low->SetRenderTarget(t, 0);
    device().Clear(0, nullptr, g::D3DCLEAR_TARGET, colour, 1, 0);
    // Unbinds the texture again, so that it is free to be drawn to or read by the test.
    low->SetRenderTarget(nullptr, 0);
  }

  host::os::TestClock clock;
  std::vector<Texture*> made;
};

TEST_F(EffectsTest, ShadersAreMadeWithPixelShadersOnlyAndTheGammaTwoGroupFromOnePointFour) {
  struct Case {
    const char* profile;
    bool shaders, gamma2;
  };
  // sm2 has all twelve combine shaders, ps11 the first eight and ff none.
  for (Case c : {Case{"sm2", true, true}, Case{"ps11", true, false}, Case{"ff", false, false}}) {
    create(64, 64, 32, 1, c.profile);
    EffectResources& e = effects();
    EXPECT_EQ(e.blurPS != nullptr && e.blurVS && e.mblurPS && e.mblurVS && e.applyVS &&
                  e.downsamplePS && e.downsampleVS && e.clearBelowPS,
              c.shaders)
        << c.profile;
    for (int i = 0; i < EffectResources::kCombineShaders; ++i) {
      // Entries 0 to 7 belong to effect_apply and effect_apply_gamma0; the last four are the
      // effect_apply_gamma2 group with its higher requirement.
      EXPECT_EQ(e.combinePS[i] != nullptr, i < 8 ? c.shaders : c.gamma2) << c.profile << " " << i;
    }
    EXPECT_TRUE(low->local().particles.queriesSupported) << c.profile;
    low->Shutdown();
    // Back at zero, the counts show that Shutdown released every shader the device had counted.
    EXPECT_EQ(low->pixelShaderCount, 0) << c.profile;
    EXPECT_EQ(low->vertexShaderCount, 0) << c.profile;
  }
}

TEST_F(EffectsTest, TheStreakTextureComesFromTheWorkingFolderWhenItIsThere) {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "crvn-effects-streak";
  std::filesystem::create_directories(folder / "frontend" / "textures");
  host::gfxu::Image image;
  image.info = g::findFormat(g::D3DFMT_A8R8G8B8);
  image.width = image.height = 8;
  image.allocate();
  std::vector<std::byte> file = host::gfxu::encodeDds(image);
  std::ofstream(folder / "frontend" / "textures" / "motionblur.dds", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  // The texture is looked up relative to the working folder, so the test has to move there and
  // remember the way back.
  std::filesystem::path previous = std::filesystem::current_path();
  create(64, 64, 32, 1);
  // The first device is made outside the prepared folder: a missing file leaves the pointer null
  // and creation still succeeds.
  EXPECT_EQ(effects().streak, nullptr) << "absent: only missing";
  std::filesystem::current_path(folder);
  create(64, 64, 32, 1);
  // Restored before the assertions, so that a failing one cannot leave later tests in a deleted
  // folder.
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(folder);
  ASSERT_NE(effects().streak, nullptr);
  EXPECT_EQ(effects().streak->width, 8);
  EXPECT_EQ(effects().streak->GetLevelCount(), 1);
}

TEST_F(EffectsTest, TheCombineShaderIsFourForAdaptationTwoForGlowOneForNoise) {
  create(64, 64, 32, 1);
  Texture* scene = target(64, 64);
  Texture* glow = target(16, 16);
  Texture* noise = texture(4, 4, std::vector<uint32_t>(16, 0xFF808080));
  ASSERT_EQ(low->BeginFrame(), 1);
  for (int mode : {0, 1, 2}) {
    for (int number = 0; number < 4; ++number) {
      // Bit 0 of the number passes the noise texture and bit 1 the glow, matching the order of the
      // shader table.
      low->ApplyPostEffects(scene, number & 1 ? noise : nullptr, number & 2 ? glow : nullptr, mode);
      ASSERT_FALSE(draws().empty());
      // One call may draw several passes; the combine is the last of them.
      const g::DrawRecord& last = draws()[draws().size() - 1];
      // Modes 1 and 2 share the second group of four: either mode with glow and noise gives 4 + 3
      // = 7.
      int expected = (mode ? 4 : 0) + number;
      EXPECT_EQ(last.pixelShader, effects().combinePS[expected]) << mode << " " << number;
      EXPECT_EQ(last.vertexShader, effects().applyVS);
      EXPECT_EQ(last.stages[0].texture, scene->device());
    }
  }
  low->EndScene();
}

TEST_F(EffectsTest, ASceneOfAnotherSizeRemakesEveryTargetAtItsSize) {
  create(64, 64, 32, 1);
  Texture* accumulation = target(128, 64);
  struct Case {
    int w, h;
  };
  ASSERT_EQ(low->BeginFrame(), 1);
  // The second scene changes the size and the third repeats it, so both remaking the targets and
  // keeping them are covered. For 128 x 32 the glow targets are 32 x 8, the speed copy 64 x 16 and
  // the luminance surfaces 8 x 2.
  for (Case c : {Case{64, 64}, Case{128, 32}, Case{128, 32}}) {
    Texture* scene = target(c.w, c.h);
    Texture* glow = target(c.w / 4, c.h / 4);
    low->RenderGlow(scene, glow);
    low->RenderSpeedBlur(scene, accumulation, 0);
    // Puts the read-back cycle at its start, where the down-sample takes place, so that every
    // scene size goes through it.
    low->luminance.cycle = 0;
    low->ApplyPostEffects(scene, nullptr, glow, 2);
    EffectResources& e = effects();
    ASSERT_TRUE(e.glowA && e.glowB && e.speedCopy && e.luminanceTarget && e.luminanceCopy);
    EXPECT_EQ(e.glowA->width, c.w / 4);
    EXPECT_EQ(e.glowB->height, c.h / 4);
    EXPECT_EQ(e.speedCopy->width, c.w / 2);
    EXPECT_EQ(e.speedCopy->height, c.h / 2);
    EXPECT_EQ(e.luminanceTarget->width(), uint32_t(c.w / 16));
    EXPECT_EQ(e.luminanceCopy->height(), uint32_t(c.h / 16));
  }
  low->EndScene();
}

TEST_F(EffectsTest, TheHistogramIsReadTwoFramesAfterItsDownSample) {
  create(64, 64, 32, 1);
  Texture* scene = target(64, 64);
  ASSERT_EQ(low->BeginFrame(), 1);
  low->ApplyPostEffects(scene, nullptr, nullptr, 2);
  ASSERT_TRUE(effects().luminanceTarget);
  const LuminanceState& s = low->luminance;
  EXPECT_EQ(s.cycle, 0);
  // The first pass has drawn the reduced copy and asked for it to be read; the histogram itself is
  // still all zeros.
  EXPECT_TRUE(s.readBackRequested);
  std::vector<int> cycles;
  for (int frame = 1; frame <= 3; ++frame) {
    low->EndScene();
    low->Present(1);
    ASSERT_EQ(low->BeginFrame(), 1);
    // The cycle has already moved on when BeginFrame returns: 1, 2, then back to 0.
    cycles.push_back(s.cycle);
    // Whatever the null backend left in the target, a read histogram sums to 1.
    float sum = 0;
    for (float bin : s.histogram) sum += bin;
    // After one frame the bins are still zero, so their sum is 0. The read at the second frame
    // fills them, and Analyse divides by the pixel count, which makes the sum 1.
    EXPECT_NEAR(sum, frame >= 2 ? 1 : 0, 1e-5) << frame;
  }
  EXPECT_EQ(cycles, (std::vector<int>{1, 2, 0}));
  EXPECT_FALSE(s.readBackRequested);
  low->EndScene();
}

TEST_F(EffectsTest, TwoCombinePassesWithinOneTickLeaveTheSmoothingWhereItWas) {
  create(64, 64, 32, 1);
  Texture* scene = target(64, 64);
  LuminanceState& s = low->luminance;
  ASSERT_EQ(low->BeginFrame(), 1);
  low->ApplyPostEffects(scene, nullptr, nullptr, 2);
  // Set after the first pass, which fixes the time the next step is counted from. The window now
  // has somewhere to go, so standing still can only come from a step of zero.
  s.lowLevel = 0.05f;
  s.highLevel = 0.95f;
  float low0 = s.low, high0 = s.high;
  clock.advanceMs(0.4);
  low->ApplyPostEffects(scene, nullptr, nullptr, 2);
  EXPECT_EQ(s.low, low0);
  EXPECT_EQ(s.high, high0);
  // 0.4 + 0.6 ms completes one millisecond since the first pass, so this pass takes a step.
  clock.advanceMs(0.6);
  low->ApplyPostEffects(scene, nullptr, nullptr, 2);
  EXPECT_GT(s.low, low0) << "a millisecond later the window moves";
  low->EndScene();
}

TEST_F(EffectsTest, TheSpeedBlurTunnelNeedsAlphaAndDepth) {
  create(64, 64, 32, 1);
  Texture* scene = target(64, 64);
  Texture* accumulation = target(64, 64);
  struct Case {
    float alpha, depth;
    size_t draws;
  };
  ASSERT_EQ(low->BeginFrame(), 1);
  // The scene draw happens in all three cases; the second draw, with the mblur shader, needs both
  // alpha and depth to be non-zero.
  for (Case c : {Case{1, 2, 2}, Case{0, 2, 1}, Case{1, 0, 1}}) {
    low->postEffects.speedBlurAlpha = c.alpha;
    low->postEffects.blurDepth = c.depth;
    // The draw log keeps growing within the frame, so each case counts from where the last one
    // ended.
    size_t before = draws().size();
    low->RenderSpeedBlur(scene, accumulation, 0);
    EXPECT_EQ(draws().size() - before, c.draws) << c.alpha << " " << c.depth;
    EXPECT_EQ(draws()[before].stages[0].texture, scene->device());
    if (c.draws == 2) {
      EXPECT_EQ(draws()[before + 1].pixelShader, effects().mblurPS);
    }
  }
  const g::DeviceState& st = device().state();
  // The blur changes texture stages for its own passes; later draws rely on finding stage 0
  // modulating and the transform of stage 3 off again.
  EXPECT_EQ(st.states.stage[0][g::D3DTSS_COLOROP], uint32_t(g::D3DTOP_MODULATE));
  EXPECT_EQ(st.states.stage[3][g::D3DTSS_TEXTURETRANSFORMFLAGS], uint32_t(g::D3DTTFF_DISABLE));
  low->EndScene();
}

TEST_F(EffectsTest, TheFrameDrawsFromTheDevicesGeneratorNotTheLibrarys) {
  create(64, 64, 32, 1);
  Texture* scene = target(64, 64);
  Texture* accumulation = target(64, 64);
  // The tunnel pass uses the random numbers and is skipped at depth 0, which would let this test
  // pass without drawing a single one.
  low->postEffects.blurDepth = 1;
  RLSRand(5);
  int next = RLRand();
  // Seeding again rewinds the library to its first value. One draw from it during the blur would
  // make the comparison below see the second.
  RLSRand(5);
  ASSERT_EQ(low->BeginFrame(), 1);
  low->RenderSpeedBlur(scene, accumulation, 0);
  low->EndScene();
  EXPECT_EQ(RLRand(), next);
}

TEST_F(EffectsTest, TheGpuWaitUsesAnEventQueryThatAResetGivesBack) {
  create(64, 64, 32, 1);
  low->WaitForGpu();
  ASSERT_NE(effects().gpuQuery, nullptr);
  EXPECT_EQ(effects().gpuQuery->GetType(), g::D3DQUERYTYPE_EVENT);
  low->ChangeVideoMode(80, 60, 32, 1, 0, 0);
  // The mode change is carried out here. A Direct3D 9 Reset fails while a query is alive, so the
  // device has to release its own first.
  ASSERT_EQ(low->BeginFrame(), 1) << "no live query blocks the Reset";
  EXPECT_EQ(effects().gpuQuery, nullptr);
  low->EndScene();
  // The next wait makes a new query, as the first one did.
  low->WaitForGpu();
  EXPECT_NE(effects().gpuQuery, nullptr);
}

TEST_F(EffectsTest, WithoutAnEventQueryTheGpuWaitReadsTheTargetBack) {
  create(64, 64, 32, 1, "noqueries");
  EXPECT_FALSE(low->local().particles.queriesSupported);
  g::Surface* rt = nullptr;
  g::Surface* copy = nullptr;
  ASSERT_EQ(device().CreateRenderTarget(8, 8, g::D3DFMT_A8R8G8B8, g::D3DMULTISAMPLE_NONE, 0, 0, &rt),
            g::D3D_OK);
  ASSERT_EQ(device().CreateOffscreenPlainSurface(8, 8, g::D3DFMT_A8R8G8B8, g::D3DPOOL_SYSTEMMEM, &copy),
            g::D3D_OK);
  // A marker colour: finding it in the copy proves that the target was really read back.
  device().ColorFill(rt, nullptr, 0xFF123456);
  low->FlushGpu(nullptr, copy);
  // FlushGpu needs both surfaces for the read-back; with the target missing, the copy is left
  // without the marker.
  EXPECT_NE(reinterpret_cast<const uint32_t*>(copy->bits())[0], 0xFF123456u) << "one surface: no wait";
  low->FlushGpu(rt, copy);
  EXPECT_EQ(effects().gpuQuery, nullptr);
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(copy->bits())[0], 0xFF123456u);
  // The fallback must not leave the copy locked once it has read from it.
  EXPECT_FALSE(copy->locked());
  copy->Release();
  rt->Release();
}

// Pictures through gl.

class EffectsPixelTest : public EffectsTest {
protected:
  void SetUp() override {
    EffectsTest::SetUp();
    createOnGl(kSize, kSize);
    // A skip or a fatal failure inside createOnGl returns from that function alone, so it has to
    // be checked here before the device is used.
    if (IsSkipped() || HasFatalFailure()) return;
    // The frame stays open for the whole test and TearDown ends it, so the tests below draw
    // without a BeginFrame of their own.
    ASSERT_EQ(low->BeginFrame(), 1);
  }
  void TearDown() override {
    // A skipped test may have no device, and then there is no scene to end.
    if (low && low->hasDevice()) low->EndScene();
    EffectsTest::TearDown();
  }
  void expectGolden(const std::vector<uint32_t>& p, int w, int h, const std::string& name) {
    g::PngImage image;
    std::string error;
    // Read as X8R8G8B8, so whatever alpha a pass leaves behind plays no part in the comparison.
    ASSERT_TRUE(g::toRgba(p.data(), uint32_t(w) * 4, uint32_t(w), uint32_t(h), g::D3DFMT_X8R8G8B8,
                          nullptr, image, &error))
        << error;
    EXPECT_TRUE(crvn::test::imageNear(CRVN_GOLDEN_DIR, name, image, crvn::test::kImageTolerance,
                                      glCounts()));
  }
  static int channel(uint32_t pixel, int shift) { return int(pixel >> shift & 0xFF); }

  static constexpr int kSize = 64;
};

// Scene texel (x, y): a gradient with a bright spot.
std::vector<uint32_t> sceneTexels() {
  std::vector<uint32_t> t(64 * 64);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      // The spot is a disc of radius just under 6 around (40, 24).
      bool spot = (x - 40) * (x - 40) + (y - 24) * (y - 24) < 36;
      // The largest values are 63 * 3 = 189, 63 * 2 = 126 and 90 + 63 = 153, so no channel runs
      // into the next.
      t[size_t(y) * 64 + x] = spot ? 0xFFFFFFF0u : 0xFF000000u | uint32_t(x * 3) << 16 |
                                                       uint32_t(y * 2) << 8 | uint32_t(90 + x);
    }
  }
  return t;
}

// One bright 4 x 4 block of the scene becomes one texel of the bright pass (less the
// threshold); each blur spreads it over 8 texels with weights 0.1, 0.15, 0.15, 0.1
// (two texels per bilinear tap), centred half a texel after it.
TEST_F(EffectsPixelTest, GlowOfOneBrightTexelSpreadsAsTheFourTapsSay) {
  std::vector<uint32_t> texels(64 * 64, 0xFF000000u);
  // The block starts at multiples of 4, so the reduction from 64 to 16 maps it onto the single
  // texel (32 / 4, 20 / 4) = (8, 5) without spilling into its neighbours.
  for (int y = 20; y < 24; ++y) {
    for (int x = 32; x < 36; ++x) texels[size_t(y) * 64 + x] = 0xFFFFFFFFu;
  }
  Texture* scene = texture(64, 64, texels);
  Texture* glow = target(16, 16);
  low->postEffects.glowThreshold = 0.25f;
  low->RenderGlow(scene, glow);
  std::vector<uint32_t> a = pixels(effects().glowA);
  std::vector<uint32_t> out = pixels(glow);
  // The passes have run by now, so another driver still exercises them; it just has no pixel
  // values judged.
  if (!glCounts()) GTEST_SKIP() << "pixels count on llvmpipe only";
  // The bright texel at (8, 5).
  for (int i = 0; i < 256; ++i) {
    // White less the threshold of 0.25 leaves 255 * 0.75 = 191.
    EXPECT_NEAR(channel(a[i], 8), i == 5 * 16 + 8 ? 191 : 0, 1) << i;
  }
  // The offset is the source texel minus the output texel, and the eight weights add up to 1. An
  // offset of 4 has a weight and -4 has none, which is the half-texel shift.
  auto weight = [](int offset) {
    switch (offset) {
      case -3: case -2: case 3: case 4: return 0.1;
      case -1: case 0: case 1: case 2: return 0.15;
      default: return 0.0;
    }
  };
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // The two blurs are independent, so their weights multiply: at (8, 5) both offsets are 0 and
      // 191 * 0.15 * 0.15 gives about 4.3.
      double expected = 191 * weight(8 - x) * weight(5 - y);
      EXPECT_NEAR(channel(out[size_t(y) * 16 + x], 16), expected, 2) << x << "," << y;
    }
  }
  expectGolden(out, 16, 16, "glow_block");
}

TEST_F(EffectsPixelTest, EachCombineShaderHasItsPicture) {
  Texture* scene = texture(64, 64, sceneTexels());
  std::vector<uint32_t> checker(64 * 64);
  // Squares of 8 x 8: (i % 64) / 8 is the column of squares and i / 512 the row, as 512 texels are
  // 8 rows of 64.
  for (int i = 0; i < 64 * 64; ++i) checker[i] = ((i % 64) / 8 + i / 512) % 2 ? 0xFFC0C0C0u : 0xFF404040u;
  Texture* noise = texture(64, 64, checker);
  Texture* glow = target(16, 16);
  low->RenderGlow(scene, glow);
  for (int mode : {0, 2}) {
    for (int number = 0; number < 4; ++number) {
      // ApplyPostEffects moves the smoothed window, so without a fresh state each picture would
      // depend on those before it.
      low->luminance = LuminanceState{};
      low->luminance.lowLevel = 0.1f;
      low->luminance.highLevel = 0.6f;
      low->luminance.averageLevel = 0.3f;
      // The test clock stands at 1000 ms; the same last time before every pass gives each picture
      // the same adaptation step.
      low->luminance.lastTime = 0.5;
      low->ApplyPostEffects(scene, number & 1 ? noise : nullptr, number & 2 ? glow : nullptr, mode);
      std::string name = "combine_" + std::to_string((mode ? 4 : 0) + number);
      expectGolden(pixels(device().backBuffer()), kSize, kSize, name);
    }
  }
}

TEST_F(EffectsPixelTest, FrameBlendZeroReplacesTheAccumulation) {
  std::vector<uint32_t> texels = sceneTexels();
  Texture* scene = texture(64, 64, texels);
  Texture* accumulation = target(64, 64);
  // Red over the whole target, so any share of the old contents that survived the blend would show
  // in the result.
  clearTarget(accumulation, 0xFFFF0000u);
  low->postEffects.frameBlend = 0;
  // Leaves out the tunnel pass, so that the blend of the scene is all that reaches the
  // accumulation.
  low->postEffects.speedBlurAlpha = 0;
  low->RenderSpeedBlur(scene, accumulation, 0);
  std::vector<uint32_t> out = pixels(accumulation);
  if (!glCounts()) GTEST_SKIP() << "pixels count on llvmpipe only";
  for (size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(out[i] & 0xFFFFFF, texels[i] & 0xFFFFFF) << i;
  }
}

TEST_F(EffectsPixelTest, FadeBlendsItsColourAndBlitCopiesTheTexture) {
  Texture* faded = target(32, 16);
  clearTarget(faded, 0xFF00FF00u);
  size_t before = draws().size();
  low->FadeRenderTarget(faded, 0x80FF0000u);
  // A null target must draw nothing, so the two calls together add one record to the log.
  low->FadeRenderTarget(nullptr, 0x80FF0000u);
  ASSERT_EQ(draws().size(), before + 1);
  std::vector<uint32_t> fade = pixels(faded);
  std::vector<uint32_t> texels = sceneTexels();
  Texture* source = texture(64, 64, texels);
  low->BlitTexture(source);
  std::vector<uint32_t> blit = pixels(device().backBuffer());
  const g::DeviceState& st = device().state();
  // Fade and blit set states of their own; the device's usual cull mode, depth test and stage
  // setup must be back afterwards and no texture left bound.
  EXPECT_EQ(st.states.render[g::D3DRS_CULLMODE], low->cullMode);
  EXPECT_EQ(st.states.render[g::D3DRS_ZFUNC], c3d::kCmpLessEqual);
  EXPECT_EQ(st.textures[0], nullptr);
  EXPECT_EQ(st.states.stage[0][g::D3DTSS_COLOROP], uint32_t(g::D3DTOP_MODULATE));
  if (!glCounts()) GTEST_SKIP() << "pixels count on llvmpipe only";
  // The strip ends at the last pixel centres: the last column and row stay.
  for (int i = 0; i < 32 * 15; ++i) {
    uint32_t p = fade[size_t(i)];
    if (i % 32 == 31) {
      ASSERT_EQ(p, 0xFF00FF00u) << i;
      continue;
    }
    ASSERT_NEAR(channel(p, 16), 128, 1) << i;
    ASSERT_NEAR(channel(p, 8), 127, 1);
    ASSERT_EQ(channel(p, 0), 0) << i;
  }
  EXPECT_EQ(fade[32 * 15 + 3], 0xFF00FF00u);
  for (size_t i = 0; i < blit.size(); ++i) ASSERT_EQ(blit[i] & 0xFFFFFF, texels[i] & 0xFFFFFF) << i;
}

TEST_F(EffectsPixelTest, TheSameSeedGivesTheSameSpeedBlur) {
  Texture* scene = texture(64, 64, sceneTexels());
  std::vector<uint32_t> streaks(64 * 64);
  // A horizontal ramp from 0 to 252; the multiplication copies the value into all three colour
  // channels.
  for (int i = 0; i < 64 * 64; ++i) streaks[i] = 0xFF000000u | uint32_t((i % 64) * 4) * 0x010101u;
  ASSERT_TRUE(effects().streak == nullptr);
  effects().streak = texture(64, 64, streaks);
  // The effects hold the texture now and release it with the device. Left in the list, it would be
  // deleted a second time in TearDown.
  made.pop_back();
  Texture* accumulation = target(64, 64);
  // In field order: glow threshold, speed blur alpha, frame blend, blur centre x and y, depth.
  // Alpha and depth are non-zero, so the tunnel pass runs.
  low->postEffects = {0.65f, 1, 0.5f, 0.1f, -0.05f, 3};
  std::vector<std::vector<uint32_t>> runs;
  for (uint32_t seed : {7u, 7u, 8u}) {
    // A frame blend of 0.5 mixes in the earlier contents, so every run has to start from the same
    // colour for the seed to be the sole difference.
    clearTarget(accumulation, 0xFF204060u);
    low->random.seed(seed);
    low->RenderSpeedBlur(scene, accumulation, 0);
    runs.push_back(pixels(accumulation));
  }
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_NE(runs[0], runs[2]) << "the zoom factors come from the generator";
  expectGolden(runs[0], kSize, kSize, "speed_blur");
}

}  // namespace
}  // namespace c3dlow::test
