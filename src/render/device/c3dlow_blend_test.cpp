/*
 * Drives C3DLow's blend presets, depth modes, filter qualities, texture binds and feature queries,
 * then compares the states that reached the device with tables of expected values. Each test calls
 * create from the fixture before it touches low or the device, and some pass a profile name to run
 * against other capabilities. States persist between calls within a test, so the order of calls is
 * part of what is checked. Where a skipped call must be told from a repeated one, the test first
 * writes an odd value such as 99 straight to the device and looks whether it survives.
 */
#include <string>

#include "render/device/c3dlow_fixture.h"

namespace c3dlow::test {
namespace {

namespace g = host::gfx;
using namespace c3d;

// Both helpers read the device's own state arrays, so an expectation covers what was really sent
// and not what C3DLow remembers having sent.
class C3DLowBlendTest : public C3DLowTest {
protected:
  uint32_t rs(uint32_t state) { return device().state().states.render[state]; }
  uint32_t sampler(uint32_t stage, uint32_t state) {
    return device().state().states.sampler[stage][state];
  }
};

TEST_F(C3DLowBlendTest, EveryPresetAndDepthModeSendsItsStates) {
  create(640, 480, 32, 0);
  constexpr uint32_t SA = kBlendSrcAlpha, ISA = kBlendInvSrcAlpha, ADD = kBlendOpAdd;
  // The row index is the preset number. Row 12 expects reference 128, the same value the loop
  // passes as third argument to BeginBlend, while rows such as 0 and 9 expect 4 and 200 despite
  // it.
  struct Row {
    uint32_t src, dest, op, blending, test, func, ref, colourWrite;
  } rows[] = {
      {SA, kBlendOne, ADD, 1, 1, kCmpGreater, 4, 15},
      {SA, kBlendOne, kBlendOpSubtract, 1, 1, kCmpGreater, 4, 15},
      {SA, ISA, ADD, 1, 1, kCmpGreater, 4, 15},
      {kBlendZero, kBlendSrcColor, ADD, 1, 0, 0, 0, 15},
      {kBlendOne, kBlendOne, kBlendOpMax, 1, 0, 0, 0, 15},
      {kBlendOne, kBlendOne, kBlendOpMin, 1, 0, 0, 0, 15},
      {kBlendFactor, kBlendInvFactor, ADD, 1, 0, 0, 0, 15},
      {kBlendZero, kBlendOne, ADD, 1, 0, 0, 0, 15},
      {SA, ISA, ADD, 0, 0, 0, 0, 15},  // 8: blend fields and test as the base left them
      {SA, ISA, ADD, 0, 1, kCmpGreater, 200, 15},
      {SA, ISA, ADD, 1, 1, kCmpLessEqual, 200, 15},
      {kBlendZero, kBlendInvSrcColor, ADD, 1, 1, kCmpGreater, 1, 15},
      {SA, ISA, ADD, 0, 1, kCmpGreater, 128, 15},
      {kBlendDestColor, kBlendSrcColor, ADD, 1, 0, 0, 0, 15},
      {SA, ISA, ADD, 0, 0, 0, 0, 8},
      {kBlendZero, kBlendSrcColor, ADD, 1, 0, 0, 0, 8},
      {kBlendDestColor, kBlendOne, ADD, 1, 0, 0, 0, 15},
      {kBlendOne, kBlendSrcColor, ADD, 1, 0, 0, 0, 15},
  };
  // A preset added without a row fails to compile here; otherwise the loop would read past the end
  // of the table.
  static_assert(std::size(rows) == C3DLow::kBlendPresetCount);
  // Indexed by depth mode. Mode 2 leaves the depth states alone, so its row shows what the
  // EndBlend after mode 1 put back, including the depth write that mode 1 had turned off.
  struct Depth {
    uint32_t zEnable, zWrite, zFunc;
  } depths[] = {{0, 1, kCmpLessEqual}, {1, 0, kCmpLessEqual}, {1, 1, kCmpLessEqual},
                {1, 1, kCmpGreater}};
  for (int preset = 0; preset < C3DLow::kBlendPresetCount; ++preset) {
    for (int mode = 0; mode < 4; ++mode) {
      SCOPED_TRACE(testing::Message() << "preset " << preset << " depth mode " << mode);
      // The base: the alpha-blend preset, undone.
      low->BeginBlend(2, 2, 0);
      // EndBlend turns blending and the alpha test off but leaves the blend factors. Row 8 relies
      // on that: it expects source alpha and inverse source alpha, and without this pair it would
      // see the factors of the preceding preset.
      low->EndBlend();
      low->BeginBlend(preset, mode, 128);
      const Row& r = rows[preset];
      EXPECT_EQ(rs(g::D3DRS_SRCBLEND), r.src);
      EXPECT_EQ(rs(g::D3DRS_DESTBLEND), r.dest);
      EXPECT_EQ(rs(kBlendOpState), r.op);
      EXPECT_EQ(rs(g::D3DRS_ALPHABLENDENABLE), r.blending);
      EXPECT_EQ(rs(g::D3DRS_ALPHATESTENABLE), r.test);
      // With the test off, the zeros in the table are fillers and the device may hold an older
      // function and reference.
      if (r.test) {
        EXPECT_EQ(rs(kAlphaFunc), r.func);
        EXPECT_EQ(rs(kAlphaRef), r.ref);
      }
      EXPECT_EQ(rs(g::D3DRS_COLORWRITEENABLE), r.colourWrite);
      EXPECT_EQ(rs(g::D3DRS_ZENABLE), depths[mode].zEnable);
      EXPECT_EQ(rs(g::D3DRS_ZWRITEENABLE), depths[mode].zWrite);
      EXPECT_EQ(rs(g::D3DRS_ZFUNC), depths[mode].zFunc);
      low->EndBlend();
      // Rows 14 and 15 narrow the colour mask to 8 and mode 0 turns depth off, so these checks
      // show that EndBlend brings both back.
      EXPECT_EQ(rs(g::D3DRS_COLORWRITEENABLE), 15u);
      EXPECT_EQ(rs(g::D3DRS_ALPHABLENDENABLE), 0u);
      EXPECT_EQ(rs(g::D3DRS_ALPHATESTENABLE), 0u);
      EXPECT_EQ(rs(g::D3DRS_ZENABLE), 1u);
    }
  }
}

TEST_F(C3DLowBlendTest, PresetsKeepWhatTheyDoNotName) {
  create(640, 480, 32, 0);
  // Blending off after the additive preset keeps its alpha test.
  low->BeginBlend(0, 2, 0);
  // There is deliberately no EndBlend between the two calls: it would clear the alpha test that
  // has to survive here.
  low->BeginBlend(8, 2, 0);
  EXPECT_EQ(rs(g::D3DRS_ALPHATESTENABLE), 1u);
  EXPECT_EQ(rs(g::D3DRS_ALPHABLENDENABLE), 0u);
  EXPECT_EQ(rs(g::D3DRS_DESTBLEND), kBlendOne);
  low->EndBlend();
  // The constant-factor preset sends the stored factor.
  low->blendFactor = 0x11223344;
  // BeginBlend takes no factor argument, so the field has to be filled before the call.
  low->BeginBlend(6, 2, 0);
  EXPECT_EQ(rs(kBlendFactorState), 0x11223344u);
  low->EndBlend();
  // A number beyond the table only turns blending on.
  low->BeginBlend(3, 2, 0);
  low->EndBlend();
  // The last valid index is 17. Source factor zero is still the one from preset 3, which shows
  // that no factor was sent for 18.
  low->BeginBlend(18, 2, 0);
  EXPECT_EQ(rs(g::D3DRS_ALPHABLENDENABLE), 1u);
  EXPECT_EQ(rs(g::D3DRS_SRCBLEND), kBlendZero);
  EXPECT_EQ(rs(g::D3DRS_ALPHATESTENABLE), 0u);
  low->EndBlend();
  // After depth mode 2 the depth states are left as they were.
  device().SetRenderState(g::D3DRS_ZENABLE, 0);
  device().SetRenderState(g::D3DRS_ZWRITEENABLE, 0);
  device().SetRenderState(g::D3DRS_ZFUNC, kCmpAlways);
  // The planted values 0, 0 and always differ from the usual 1, 1 and less-equal, so a depth write
  // by either call would show.
  low->BeginBlend(2, 2, 0);
  low->EndBlend();
  EXPECT_EQ(rs(g::D3DRS_ZENABLE), 0u);
  EXPECT_EQ(rs(g::D3DRS_ZWRITEENABLE), 0u);
  EXPECT_EQ(rs(g::D3DRS_ZFUNC), kCmpAlways);
}

// Preset 11 runs with an alpha test against 1 in the table above. On this profile it must still
// send its blend factors but leave the test off.
TEST_F(C3DLowBlendTest, InverseMultiplyHasNoAlphaTestOnTheLegacyCombiner) {
  create(640, 480, 32, 0, "legacy3");
  low->BeginBlend(11, 2, 0);
  EXPECT_EQ(rs(g::D3DRS_ALPHATESTENABLE), 0u);
  EXPECT_EQ(rs(g::D3DRS_DESTBLEND), kBlendInvSrcColor);
}

TEST_F(C3DLowBlendTest, FilterQualitiesRewriteThePresets) {
  create(640, 480, 32, 0);
  const uint32_t P = g::D3DTEXF_POINT, L = g::D3DTEXF_LINEAR, A = kFilterAnisotropic;
  // Set-up leaves quality 2 applied to every stage.
  EXPECT_EQ(low->filterQuality, 2);
  // At quality 2 only preset 0 has linear mip filtering, so this also tells which preset the
  // stages hold.
  for (uint32_t stage = 0; stage < 8; ++stage) EXPECT_EQ(sampler(stage, g::D3DSAMP_MIPFILTER), L);
  // The order of the rows matters: quality 7 has no presets of its own and must still show those
  // of quality 3, which ran just before it.
  struct Row {
    int quality;
    SamplerFilter presets[3];
  } rows[] = {
      {0, {{L, L, P, 1}, {L, L, P, 1}, {P, L, P, 1}}},
      {1, {{L, L, L, 1}, {L, L, P, 1}, {P, L, P, 1}}},
      {2, {{L, L, L, 1}, {L, L, P, 1}, {L, L, P, 1}}},
      {3, {{A, A, L, 4}, {L, L, L, 1}, {L, L, P, 1}}},
      {7, {{A, A, L, 4}, {L, L, L, 1}, {L, L, P, 1}}},  // unknown: presets kept
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.quality);
    // Each quality differs from the one before it, starting from 2, so the call takes effect
    // without force.
    low->SetFilterMode(r.quality, 0);
    EXPECT_EQ(low->filterQuality, r.quality);
    for (int p = 0; p < 3; ++p) {
      const SamplerFilter& f = low->local().filterPresets[p];
      const SamplerFilter& e = r.presets[p];
      EXPECT_EQ(f.min, e.min) << p;
      EXPECT_EQ(f.mag, e.mag) << p;
      EXPECT_EQ(f.mip, e.mip) << p;
      EXPECT_EQ(f.maxAnisotropy, e.maxAnisotropy) << p;
    }
    // Stage 0 holds preset 0, re-applied.
    EXPECT_EQ(sampler(0, g::D3DSAMP_MINFILTER), r.presets[0].min);
    EXPECT_EQ(sampler(0, g::D3DSAMP_MAXANISOTROPY), r.presets[0].maxAnisotropy);
  }
}

// Quality 3 is stored as the current quality although the presets stay those of quality 2, and the
// stages still get their presets sent again.
TEST_F(C3DLowBlendTest, QualityThreeNeedsFourStagesButReappliesThePresets) {
  create(640, 480, 32, 0, "legacy3");
  EXPECT_EQ(low->filterQuality, 2);
  low->SetSamplerFilter(1, 2, 0);
  // The 99 goes past C3DLow, so only a renewed send of the stage's preset can replace it.
  device().SetSamplerState(1, g::D3DSAMP_MINFILTER, 99);
  low->SetFilterMode(3, 0);
  EXPECT_EQ(low->filterQuality, 3);
  EXPECT_EQ(low->local().filterPresets[0].mip, g::D3DTEXF_LINEAR);
  EXPECT_EQ(low->local().filterPresets[0].maxAnisotropy, 1u);
  EXPECT_EQ(sampler(1, g::D3DSAMP_MINFILTER), g::D3DTEXF_LINEAR);  // preset 2 of quality 2
  // The same quality again without force does nothing.
  device().SetSamplerState(1, g::D3DSAMP_MINFILTER, 99);
  low->SetFilterMode(3, 0);
  EXPECT_EQ(sampler(1, g::D3DSAMP_MINFILTER), 99u);
}

TEST_F(C3DLowBlendTest, SetTextureBindsThePlaceholderUntilReady) {
  create(640, 480, 32, 0);
  ::Texture& texture = *low->CreateTexture(8, 8, 1, 3);
  g::BaseTexture* deviceTexture = texture.deviceTexture;
  // GetTexture adds a reference, which is dropped at once. The returned pointer is therefore
  // borrowed and good only while something else, such as the stage, holds the texture.
  auto bound = [&](uint32_t stage) {
    g::BaseTexture* t = nullptr;
    device().GetTexture(stage, &t);
    if (t) t->Release();
    return t;
  };
  // Starting from preset 0 makes the switch to preset 1 by the placeholder bind visible.
  low->SetSamplerFilter(2, 0, 0);
  device().SetSamplerState(2, g::D3DSAMP_MIPFILTER, 99);
  low->SetTexture(2, &texture);
  g::BaseTexture* placeholder = bound(2);
  ASSERT_NE(placeholder, nullptr);
  EXPECT_NE(placeholder, deviceTexture);
  EXPECT_EQ(sampler(2, g::D3DSAMP_MIPFILTER), g::D3DTEXF_POINT);  // preset 1
  g::SurfaceDesc desc;
  static_cast<g::Texture*>(placeholder)->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 16u);
  g::LockedRect locked;
  ASSERT_EQ(static_cast<g::Texture*>(placeholder)->LockRect(0, &locked, nullptr, 0), g::D3D_OK);
  // Pitch counts bytes, so the row offset is added to a byte pointer before indexing by 32-bit
  // texels.
  auto texel = [&](int x, int y) {
    return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                             y * locked.Pitch)[x];
  };
  // The squares are 4 texels wide, and a texel is white when x/4 + y/4 is odd: (15, 3) gives 3 +
  // 0, white, and (4, 4) gives 1 + 1, black.
  EXPECT_EQ(texel(0, 0), 0xFF000000u);
  EXPECT_EQ(texel(4, 0), 0xFFFFFFFFu);
  EXPECT_EQ(texel(4, 4), 0xFF000000u);
  EXPECT_EQ(texel(15, 3), 0xFFFFFFFFu);
  static_cast<g::Texture*>(placeholder)->UnlockRect(0);

  // Preset 1 already: not sent again.
  device().SetSamplerState(2, g::D3DSAMP_MIPFILTER, 99);
  texture.ready = 1;
  low->SetTexture(2, &texture);
  EXPECT_EQ(bound(2), deviceTexture);
  EXPECT_EQ(sampler(2, g::D3DSAMP_MIPFILTER), 99u);
  low->SetTexture(2, nullptr);
  EXPECT_EQ(bound(2), nullptr);
  // The test owns the created texture and deletes it only after the stage has been emptied.
  delete &texture;
}

// Features 3, 14 and 15 are expected in all four profiles and 0, 1, 2 and 10 in none; sm1 differs
// from sm2 only in 8, 12 and 13.
TEST_F(C3DLowBlendTest, FeatureTableByProfile) {
  struct Row {
    const char* profile;
    int expected[16];  // features 0..15
  } rows[] = {
      //        0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15
      {"sm2", {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1}},
      {"sm1", {0, 0, 0, 1, 1, 1, 1, 1, 0, 1, 0, 1, 0, 0, 1, 1}},
      {"ff", {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}},
      {"legacy3", {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}},
  };
  for (const Row& r : rows) {
    // One test makes several devices, so each starts from a reset desktop.
    host::win::Desktop::current().reset();
    create(640, 480, 32, 0, r.profile);
    for (int f = 0; f < 16; ++f) {
      EXPECT_EQ(low->IsFeatureSupported(f), r.expected[f]) << r.profile << " feature " << f;
    }
    EXPECT_EQ(low->IsFeatureSupported(99), 0);
    EXPECT_EQ(low->IsMultisampled(), 0);
  }
}

}  // namespace
}  // namespace c3dlow::test
