// The special family: construction and fallback, the member table, the animated glow
// and the members of the shadow, projection, sprite and inset-view materials.
#include <cmath>
#include <string>

#include "host/gfx/device.h"
#include "host/gfx/texture.h"
#include "render/device/shadow.h"
#include "render/materials/material_test_params.h"
#include "render/materials/shader_constants.h"
#include "render/materials/special_fixture.h"
#include "render/materials/special_passes.h"
#include "render/scene/gfx_engine.h"
#include "tools/shaderlib/shaderlib_writer.h"

namespace materials::test {
namespace {

namespace g = host::gfx;

// EveryMemberAndModeRestoresTheStates walks this list, so a new special id gets that check only
// once it is added here.
constexpr uint32_t kSpecialIds[] = {52, 53, 76, 77, 78, 79, 80, 81, 82, 83, 84, 97, 98,
                                    0xFFFFF9, 0xFFFFFA, 0xFFFFFC, 0xFFFFFF};

// The frame is floor(time / duration) modulo count. Time 5 with duration -0.5 uses 0.5, so step 10
// of 4 frames is frame 2. Durations below 0.01 and NaN count as 0.01: 0.9 gives step 90, and 90
// modulo 4 is 2. Time -1.5 floors to -2 and wraps to frame 2, not to a negative one. A count below
// 1 acts as 1, and infinite time gives frame 0.
TEST(SpecialFrameTest, TheGlowFrameHoldsItsClockAndData) {
  struct Case {
    double t;
    float duration;
    int32_t count, frame;
  } cases[] = {
      {2.5, 1, 2, 0},    {3.5, 1, 2, 1},     {5, -0.5f, 4, 2},  {0.9, 0, 4, 2},     {0.9, 0.005f, 200, 90},
      {7, 1, -3, 0},     {7, 1, 0, 0},       {-1.5, 1, 4, 2},   {3, NAN, 1000, 300},
      {INFINITY, 1, 3, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(special::GlowFrame(c.t, c.duration, c.count), c.frame) << c.t << " " << c.duration << " " << c.count;
  }
}

// The values are cleaned when the material is created, not when a pass reads them: the sign of the
// duration is dropped, then anything under 0.01 or NaN becomes 0.01, and a count below 1 becomes
// 1. The last case checks that sound values pass through unchanged.
TEST_F(SpecialTest, TheGlowStoresASoundDurationAndCount) {
  createAtLevel(0, "ff");
  struct Case {
    float duration;
    int32_t count;
    float storedDuration;
    int32_t storedCount;
  } cases[] = {{0, 0, 0.01f, 1}, {0.005f, 3, 0.01f, 3}, {-0.5f, -3, 0.5f, 1}, {NAN, 2, 0.01f, 2}, {2, 5, 2, 5}};
  for (const Case& c : cases) {
    RenderMaterial* m = create(76, {floatOf(0x1100000, c.duration), intOf(0x5100000, c.count)});
    SpecialShader& t = special(m);
    EXPECT_FLOAT_EQ(t.param(special::GlowDuration).wordF(1), c.storedDuration) << c.duration;
    EXPECT_EQ(static_cast<int32_t>(t.param(special::GlowCount).words[0]), c.storedCount) << c.count;
    // The flag has to be set even though no texture was given, because the animation works through
    // this parameter's transform.
    EXPECT_TRUE(t.param(special::GlowTexture).flags() & MaterialParam::kUvTransform);
  }
}

// The tint flag writes the mean of colour 0 into the intensity; the factor takes the
// opacity x alpha and colour 0's RGB, else the intensity as a grey.
TEST_F(SpecialTest, TheGlowTintRuleAndTextureFactor) {
  // Channels are scaled by 255 and cut off, not rounded. Alpha is 0.5 x 0.5 = 0.25, or 63.75,
  // giving 0x3F. With the tint, 0.3, 0.6 and 0.9 give 4C, 99 and E5, and their mean of 0.6
  // overwrites the intensity. Without it the intensity 0.5 gives 7F in all three channels.
  createAtLevel(0, "ff");
  low->SetOpacity(0.5f);
  struct Case {
    int32_t tint;
    uint32_t factor;
    float intensity;
  } cases[] = {{1, 0x3F4C99E5, 0.6f}, {0, 0x3F7F7F7F, 0.5f}};
  for (const Case& c : cases) {
    RenderMaterial* m =
        create(76, {colourOf(0, 0.3f, 0.6f, 0.9f, 0.5f), floatOf(0x1000007, 0.5f), intOf(0x5100001, c.tint)});
    ASSERT_EQ(low->BeginMaterial(m, 0), 1);
    low->BeginMaterialPass(m, 0);
    EXPECT_EQ(render(g::D3DRS_TEXTUREFACTOR), c.factor) << c.tint;
    EXPECT_FLOAT_EQ(special(m).param(special::GlowIntensity).wordF(1), c.intensity);
    EXPECT_EQ(stage(1, g::D3DTSS_COLOROP), g::D3DTOP_MULTIPLYADD);
    low->EndMaterial(m);
    EXPECT_EQ(stage(1, g::D3DTSS_COLOROP), g::D3DTOP_DISABLE);
  }
}

// Frame 2 of step (0.25, 0.5) shifts the glow's transform constant in every pass of
// the frame; the parameter keeps its offsets.
TEST_F(SpecialTest, TheGlowAnimatesOnlyWhileAPassSetsUp) {
  // Time 2.5 over the default duration of 1 is step 2, which four frames do not wrap, so the
  // offsets are 2 x 0.25 = 0.5 and 2 x 0.5 = 1.
  createWithSources(1, "sm1");
  GfxEngine::instance().simulationTime = 2.5f;
  MaterialParam step;
  step.key = 0x2100000;
  step.setWordF(1, 0.25f);
  step.setWordF(2, 0.5f);
  RenderMaterial* m = create(76, {step, intOf(0x5100000, 4)});
  SpecialShader& t = special(m);
  // The second round catches offsets that pile up: if the first pass left its shift in the
  // parameter, u would start from 0.5 and the constants would differ.
  for (int frame = 0; frame < 2; ++frame) {
    ASSERT_EQ(low->BeginMaterial(m, 0), 1);
    low->BeginMaterialPass(m, 0);
    EXPECT_FLOAT_EQ(vs(14)[1], 0.5f - (0.5f + 0.5f)) << "u offset 0.5";
    EXPECT_FLOAT_EQ(vs(14)[3], 1.0f) << "v offset 1";
    low->EndMaterial(m);
    EXPECT_EQ(t.param(special::GlowTexture).offsetU(), 0.0f);
    EXPECT_EQ(t.param(special::GlowTexture).offsetV(), 0.0f);
  }
}

TEST_F(SpecialTest, ParaboloidHalvesCullByTheirHemisphere) {
  createWithSources(2, "sm2");
  // The starting cull mode is set both in the layer and on the device. It differs from what state
  // 1 sets, so the check after EndMaterial proves a real restore for that half.
  low->cullMode = g::D3DCULL_CCW;
  device().SetRenderState(g::D3DRS_CULLMODE, g::D3DCULL_CCW);
  for (uint32_t id : {76u, 77u}) {
    RenderMaterial* m = create(id);
    for (auto [state, cull, z] : {std::tuple{1, g::D3DCULL_CW, -1.0f}, std::tuple{2, g::D3DCULL_CCW, 1.0f}}) {
      SCOPED_TRACE(std::to_string(id) + " state " + std::to_string(state));
      low->paraboloidState = state;
      ASSERT_EQ(low->BeginMaterial(m, 0), 1);
      low->BeginMaterialPass(m, 0);
      EXPECT_EQ(render(g::D3DRS_CULLMODE), uint32_t(cull));
      EXPECT_EQ(vs(0)[2], z);
      EXPECT_EQ(vs(1)[3], 10.0f);
      low->EndMaterial(m);
      EXPECT_EQ(render(g::D3DRS_CULLMODE), uint32_t(g::D3DCULL_CCW));
    }
    // The state belongs to the layer and not to the material, so it is cleared before the next id
    // is created.
    low->paraboloidState = 0;
  }
}

// Below level 2 the paraboloid variant of the glow is never linked: its map samples
// nothing, so no texture is bound.
TEST_F(SpecialTest, AnUnlinkedVariantBindsNoTexture) {
  createAtLevel(1, "sm1");
  RenderMaterial* m = create(76, {MaterialParam::textureParam(0, texture())});
  low->paraboloidState = 1;
  ASSERT_EQ(low->BeginMaterial(m, 0), 1);
  low->BeginMaterialPass(m, 0);
  g::BaseTexture* bound = nullptr;
  device().GetTexture(0, &bound);
  EXPECT_EQ(bound, nullptr);
  low->EndMaterial(m);
  low->paraboloidState = 0;
}

// Covers both reasons for falling back: either creation flag alone, at level 2 or level 1, and a
// class that could not be loaded, which is the fixed-function case with no flags. Level 2 without
// flags is the one case that keeps the special class.
TEST_F(SpecialTest, TheCarBodyMaterialsFallBackToType57) {
  struct Case {
    int level;
    const char* profile;
    uint32_t flags;
    bool fallsBack;
  } cases[] = {{2, "sm2", 0x08000000, true}, {2, "sm2", 0x10000000, true}, {2, "sm2", 0, false},
               {0, "ff", 0, true},           {1, "sm1", 0x08000000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.profile) + " " + std::to_string(c.flags));
    createWithSources(c.level, c.profile);
    for (uint32_t id : {78u, 98u}) {
      const char* got = classOf(*create(id, {}, c.flags));
      // The expected name comes from a real type 57 material made with the same flags, so the test
      // does not fix which class the factory picks for that type.
      EXPECT_STREQ(got, c.fallsBack ? classOf(*create(57, {}, c.flags)) : TechniqueClassName(FactoryClassFor(id, false, false)));
    }
  }
}

// Both materials announce four passes, because SetMode does not look at the alpha test; the
// refusal shows up in BeginPass, where the tested one answers 0. Pass -1 takes the same route and
// gets the same answer.
TEST_F(SpecialTest, ModeNineDelegatesUnlessAlphaTested) {
  createAtLevel(1, "sm1");
  RenderMaterial* tested = create(80, {}, RenderMaterial::kAlphaTested);
  RenderMaterial* plain = create(80);
  for (auto [m, answer] : {std::pair{tested, 0}, std::pair{plain, 1}}) {
    MaterialShader& t = *m->techniques;
    ASSERT_EQ(t.SetMode(9), 4);
    for (int pass = 0; pass < 4; ++pass) EXPECT_EQ(t.BeginPass(pass), answer) << pass;
    EXPECT_EQ(t.BeginPass(-1), answer);
  }
}

// 256 constants give no more bones than 192, and counts too small for the shader give 0, never a
// negative number. Fixed function has no bones whatever the constant count says.
TEST_F(SpecialTest, TheGlowsBonesFollowTheConstants) {
  struct Case {
    int level;
    const char* profile;
    uint32_t constants;
    int32_t bones;
  } cases[] = {{2, "sm2", 192, 26}, {2, "sm2", 256, 26}, {2, "sm2", 41, 0}, {2, "sm2", 36, 0},
               {2, "sm2", 20, 0},   {1, "sm1", 192, 27}, {0, "ff", 192, 0}};
  for (const Case& c : cases) {
    // Materials and textures of the previous case are dropped while the layer they were made with
    // still exists, and only then is that layer reset.
    owned.clear();
    textures.clear();
    low.reset();
    createAtLevel(c.level, c.profile);
    // Overrides the device limit after the shaders are set up, so the answer has to come from the
    // caps and not from a value kept at load time.
    low->local().caps.MaxVertexShaderConst = c.constants;
    EXPECT_EQ(create(76)->techniques->GetMaxBones(), c.bones) << c.level << " " << c.constants;
  }
}

// Per profile the class status, the pass count of modes 0..11 and the texture-use
// word (the base word and the slots' bits).
TEST_F(SpecialTest, TheMemberTable) {
  // A pass string is read by position: for id 80, "100000000400" means one pass in mode 0 and four
  // in mode 9. In the words, the first slot's texture adds 0x200, the second's 0x400 and the
  // third's 0x800, so 0x1C1 with two slots becomes 0x7C1, while id 82, whose first slot is empty,
  // goes from 0x100081 to 0x100481. A status of -1 goes with no passes in any mode.
  struct Row {
    uint32_t id;
    int32_t base, vdf;
    int8_t status[4];          // ff, ps11, sm1, sm2
    const char* passes[4];     // modes 0..11, one digit each
  };
  const char* k1 = "111111111111";
  const char* k2 = "222222222222";
  const Row rows[] = {
      {53, 0x41, 0x41, {0, 0, 0, 0}, {k2, k2, k2, k2}},
      {76, 0x1C1, 0x7C1, {0, 1, 1, 0}, {"101000000011", "101000000011", "101000000011", "101000000011"}},
      {77, 0x81, 0x281, {0, 1, 1, 0}, {"100000000011", "100000000011", "100000000011", "100000000011"}},
      {80, 0x601C1, 0x603C1, {0, 0, 0, 0}, {"100000000400", "100000000400", "100000000400", "100000000400"}},
      {81, 0x81, 0x281, {-1, 0, 0, 0}, {"000000000000", "200000000000", "200000000000", "200000000000"}},
      {82, 0x100081, 0x100481, {-1, 0, 0, 0}, {"000000000000", "100000000000", "100000000000", "100000000000"}},
      {83, 0x281, 0x681, {-1, 0, 0, 0}, {"000000000000", "100000000000", "100000000000", "100000000000"}},
      {84, 0x100481, 0x100C81, {-1, 0, 0, 0}, {"000000000000", "100000000000", "100000000000", "100000000000"}},
      {0xFFFFF9, 0xC1, 0xC1, {0, 0, 0, 0}, {k1, k1, k1, k1}},
      {0xFFFFFA, 0xC1, 0xC1, {0, 0, 0, 0}, {k1, k1, k1, k1}},
      {0xFFFFFC, 0x1, 0x1, {0, 0, 0, 0}, {k2, k2, k2, k2}},
      {0xFFFFFF, 0x1, 0x1, {0, 0, 0, 0}, {k1, k1, k1, k1}},
  };
  const std::pair<int, const char*> profiles[] = {{0, "ff"}, {1, "ps11"}, {1, "sm1"}, {2, "sm2"}};
  for (size_t p = 0; p < std::size(profiles); ++p) {
    createWithSources(profiles[p].first, profiles[p].second);
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(profiles[p].second) + " id " + std::to_string(r.id));
      RenderMaterial* m = create(r.id);
      SpecialShader& t = special(m);
      EXPECT_EQ(t.state().status, r.status[p]);
      EXPECT_EQ(t.desc.vdf, r.base);
      std::string passes;
      // One character per mode, so the comparison relies on every count staying below ten.
      for (int32_t mode = 0; mode <= 11; ++mode) passes += std::to_string(t.SetMode(mode));
      EXPECT_EQ(passes, r.passes[p]);
      TextureUseRecord record;
      t.GetTextureInfo(record, 0);
      EXPECT_EQ(record.vdf, r.vdf);
    }
  }
}

// Slots given as none hold -1 and add no bit; offered blend bits replace the wrapper's
// word.
TEST_F(SpecialTest, TextureUseSlots) {
  // Id 80 drops its own word for the offered 0x6 and then adds 0x200 for its slot, giving 0x206.
  // Id 76 is offered the same bits but takes none, so its word stays 0x7C1.
  createAtLevel(1, "sm1");
  struct Case {
    uint32_t id;
    int32_t flags, vdf, slotCount;
    int32_t first;
  } cases[] = {{82, 0, 0x100481, 2, -1}, {84, 0, 0x100C81, 3, -1}, {80, 0x6, 0x206, 1, -1}, {76, 0x6, 0x7C1, 2, -1}};
  for (const Case& c : cases) {
    TextureUseRecord r;
    create(c.id)->techniques->GetTextureInfo(r, c.flags);
    EXPECT_EQ(r.vdf, c.vdf) << c.id;
    EXPECT_EQ(r.slotCount, c.slotCount) << c.id;
    if (c.id == 82 || c.id == 84) {
      EXPECT_EQ(r.slots[0], -1) << c.id;
    }
    // In each of these cases the last slot holds a texture, even where earlier ones are empty. For
    // id 76 that is the second texture, with key 0x600000b.
    EXPECT_EQ(r.keys[r.slotCount - 1], c.id == 76 ? 0x600000b : 0x6000000) << c.id;
  }
}

// The first pass writes depth with colour writes off, and the second works with sphere-map
// coordinates. EndMaterial brings colour writes back but leaves depth writes off, so whoever draws
// the blob has to turn those on again.
TEST_F(SpecialTest, TheBlobLeavesZWritesOffAndColourWritesOn) {
  createAtLevel(1, "sm1");
  RenderMaterial* m = create(53);
  EXPECT_EQ(m->flags, 1u);
  ASSERT_EQ(low->BeginMaterial(m, 0), 2);
  low->BeginMaterialPass(m, 0);
  EXPECT_EQ(render(g::D3DRS_COLORWRITEENABLE), 0u);
  EXPECT_EQ(render(g::D3DRS_ZWRITEENABLE), 1u);
  low->BeginMaterialPass(m, 1);
  EXPECT_EQ(stage(0, g::D3DTSS_TEXCOORDINDEX), g::D3DTSS_TCI_SPHEREMAP);
  low->EndMaterial(m);
  EXPECT_EQ(render(g::D3DRS_ZWRITEENABLE), 0u);
  EXPECT_EQ(render(g::D3DRS_COLORWRITEENABLE), 0xFu);
}

// The value rises from 0.3 at the centre to 0.6 at the middle of an edge. The corner is farther
// out but gives 0.6 as well, so the ramp is held at its maximum beyond radius 0.5.
TEST_F(SpecialTest, TheFalloffTexture) {
  EXPECT_FLOAT_EQ(special::FalloffTexel(0.5f, 0.5f), 0.3f);
  EXPECT_FLOAT_EQ(special::FalloffTexel(0, 0), 0.6f);
  EXPECT_FLOAT_EQ(special::FalloffTexel(1, 0.5f), 0.6f);
  createAtLevel(0, "ff");
  const ::Texture* falloff = library().specialSet(TechniqueClass::IntoShadowTextureShader).falloff;
  ASSERT_NE(falloff, nullptr);
  EXPECT_EQ(falloff->width, 64);
  ASSERT_NE(falloff->device(), nullptr);
  // A full mip chain: 64, 32, 16, 8, 4, 2 and 1 make seven levels.
  EXPECT_EQ(falloff->device()->GetLevelCount(), 7u);
}

// A caster draws the ramp alone without its texture or without pixel shaders 1.1;
// its factor is the shadow colour below level 2 and 0x08FFFFFF at level 2.
TEST_F(SpecialTest, CastersDrawTheRampAndCutOutWithTheirTexture) {
  // The factor keeps this colour's RGB and replaces its alpha with 08, so 0xFF203040 becomes
  // 0x08203040. At level 2 the colour is not used.
  GfxEngine::instance().shadowColor = 0xFF203040;
  struct Case {
    int level;
    const char* profile;
    bool textured, cutOut;
    uint32_t factor;
  } cases[] = {{1, "ps11", true, true, 0x08203040},  {1, "ps11", false, false, 0x08203040},
               {0, "ff", true, false, 0x08203040},   {2, "sm2", true, true, 0x08FFFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.profile) + (c.textured ? " textured" : ""));
    createWithSources(c.level, c.profile);
    std::vector<MaterialParam> params;
    if (c.textured) params.push_back(MaterialParam::textureParam(0, texture()));
    RenderMaterial* m = create(0xFFFFFA, params);
    ASSERT_EQ(low->BeginMaterial(m, 0), 1);
    low->BeginMaterialPass(m, 0);
    EXPECT_EQ(render(g::D3DRS_TEXTUREFACTOR), c.factor);
    EXPECT_EQ(stage(0, g::D3DTSS_TEXCOORDINDEX), g::D3DTSS_TCI_CAMERASPACEPOSITION);
    // The cut-out needs both a texture and a pixel shader. The textured fixed-function case has
    // only the first, so stage 1 stays disabled and the ramp is drawn alone.
    EXPECT_EQ(stage(1, g::D3DTSS_COLOROP), c.cutOut ? g::D3DTOP_SELECTARG2 : g::D3DTOP_DISABLE);
    EXPECT_EQ(device().state().pixelShader != nullptr, c.cutOut);
    low->EndMaterial(m);
  }
}

// At level 2 all twelve variants have to be linked, since any of them left empty would draw
// without shaders. The variant in use is recognised by its vertex shader pointer: 0 for a plain
// material, 1 for a textured one in mode 0 and 9 for a textured one in mode 7.
TEST_F(SpecialTest, DepthCastersPickTheirSetByTexture) {
  createWithSources(2, "sm2");
  const SpecialShaderSet& set = library().specialSet(TechniqueClass::IntoDepthShadowTextureShader);
  for (const ShaderPair& pair : set.variants) {
    EXPECT_NE(pair.vertexShader, nullptr);
    EXPECT_NE(pair.pixelShader, nullptr);
  }
  RenderMaterial* plain = create(0xFFFFF9);
  RenderMaterial* textured = create(0xFFFFF9, {MaterialParam::textureParam(0, texture())});
  for (auto [m, mode, variant] : {std::tuple{plain, 0, 0}, std::tuple{textured, 0, 1}, std::tuple{textured, 7, 9}}) {
    ASSERT_EQ(low->BeginMaterial(m, mode), 1);
    low->BeginMaterialPass(m, 0);
    EXPECT_EQ(device().state().vertexShader, set.variants[variant].vertexShader) << mode << " " << variant;
    low->EndMaterial(m);
  }
  // Below level 2 this class links nothing, yet its status stays 0 and it still answers one pass,
  // so drawing there does not depend on these variants.
  for (const char* profile : {"sm1", "ff"}) {
    createWithSources(std::string(profile) == "ff" ? 0 : 1, profile);
    for (const ShaderPair& pair : library().specialSet(TechniqueClass::IntoDepthShadowTextureShader).variants) {
      EXPECT_EQ(pair.vertexShader, nullptr) << profile;
    }
  }
}

// Stage 0's transform of the projector: mirroring an axis turns its column about the
// projective one; range and field of view outside their ranges and a singular view
// keep it finite. Its depth bias comes with SetMode only.
TEST_F(SpecialTest, TheProjector) {
  createAtLevel(0, "ff");
  auto transform = [&](int32_t mirror, float range, float fov) {
    RenderMaterial* m = create(0xFFFFFC, {intOf(0x5000009, mirror), floatOf(0x100000a, range), floatOf(0x1000009, fov)});
    MaterialShader& t = *m->techniques;
    EXPECT_EQ(t.SetMode(0), 2);
    // The bias is compared by its bit pattern, because render states hold a float as a 32-bit
    // integer.
    EXPECT_EQ(render(g::D3DRS_DEPTHBIAS), std::bit_cast<uint32_t>(-0.0001f));
    EXPECT_EQ(t.BeginPass(0), 1);
    EXPECT_EQ(special::BeginFixedPass(special(m), 1), 0);
    g::Matrix s0, s1;
    device().GetTransform(g::D3DTS_TEXTURE0, &s0);
    device().GetTransform(g::D3DTS_TEXTURE0 + 1, &s1);
    // Pass -1 is what takes the bias back to 0; without it the bias set by SetMode would carry
    // over to later draws.
    EXPECT_EQ(t.BeginPass(-1), 1);
    EXPECT_EQ(render(g::D3DRS_DEPTHBIAS), 0u);
    for (auto& row : s1.m) {
      for (float v : row) EXPECT_TRUE(std::isfinite(v));
    }
    return s0;
  };
  // A quarter turn with a translation of (3, 4, 5): it can be inverted, and its axes differ from
  // the identity, so a missing view transform would show.
  Mat44 view{{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {3, 4, 5, 1}}};
  low->SetViewMatrix(&view, nullptr);
  g::Matrix plain = transform(0, 100, 0.5f), mirrored = transform(3, 100, 0.5f);
  for (int r = 0; r < 4; ++r) {
    // Mirroring replaces column c by w - c. After the projective divide that is 1 - u, so a
    // coordinate of 0.25 becomes 0.75 and the two columns add up to column 3. Mirror value 3 turns
    // both axes at once.
    for (int c = 0; c < 2; ++c) EXPECT_NEAR(plain.m[r][c] + mirrored.m[r][c], plain.m[r][3], 1e-4f) << r << c;
  }
  // An all-zero matrix has no inverse. It is combined with a zero, a negative and a NaN range, and
  // with fields of view that are too wide, zero and NaN, so that no divide or tangent can let an
  // infinity through.
  const Mat44 singular{};
  low->SetViewMatrix(&singular, &singular);
  for (auto [range, fov] : {std::pair{0.0f, 10.0f}, std::pair{-5.0f, 0.0f}, std::pair{NAN, NAN}}) {
    g::Matrix m = transform(0, range, fov);
    for (auto& row : m.m) {
      for (float v : row) EXPECT_TRUE(std::isfinite(v)) << range << " " << fov;
    }
  }
  // Delegated from mode 9 the projector's pass sets no depth bias.
  device().SetRenderState(g::D3DRS_DEPTHBIAS, 0);
  MaterialShader& wrapper = *create(80)->techniques;
  ASSERT_EQ(wrapper.SetMode(9), 4);
  EXPECT_EQ(wrapper.BeginPass(0), 1);
  EXPECT_EQ(render(g::D3DRS_DEPTHBIAS), 0u);
  wrapper.BeginPass(-1);
}

// The texture is twice as wide as high. A square surface therefore shows half its width, 1 / 2 =
// 0.5, and a 4:1 surface half its height, 2 / 4 = 0.5; a 2:1 surface needs no crop. Zero, negative
// or NaN sizes also give no crop, so no division by them reaches the result.
TEST(SpecialInsetTest, TheCropKeepsTheSurfaceAspect) {
  struct Case {
    float w, h, tw, th, su, sv;
  } cases[] = {{1, 1, 256, 128, 0.5f, 1},   {2, 1, 256, 128, 1, 1},    {4, 1, 256, 128, 1, 0.5f},
               {0, 1, 256, 128, 1, 1},      {1, -2, 256, 128, 1, 1},   {1, 1, 0, 128, 1, 1},
               {NAN, 1, 256, 128, 1, 1}};
  for (const Case& c : cases) {
    // Both start at 0, a value no case expects, so a scale that is not written fails the test.
    float su = 0, sv = 0;
    special::InsetScales(c.w, c.h, c.tw, c.th, su, sv);
    EXPECT_FLOAT_EQ(su, c.su) << c.w << " x " << c.h;
    EXPECT_FLOAT_EQ(sv, c.sv) << c.w << " x " << c.h;
  }
}

// The default surface is square and the texture 2:1, so u is scaled by 0.5. The offset (1 - 0.5) /
// 2 = 0.25 centres the crop, so u runs from 0.25 to 0.75 while v keeps its full range. For
// two-component coordinates the translation sits in the third row.
TEST_F(SpecialTest, TheInsetPassCropsTheViewAboutItsCentre) {
  createAtLevel(1, "sm1");
  ::Texture* inset = texture(256, 128);
  low->insetViewTexture = inset;
  RenderMaterial* m = create(80);
  ASSERT_EQ(low->BeginMaterial(m, 0), 1);
  low->BeginMaterialPass(m, 0);
  g::Matrix s0;
  device().GetTransform(g::D3DTS_TEXTURE0, &s0);
  EXPECT_FLOAT_EQ(s0.m[0][0], 0.5f);
  EXPECT_FLOAT_EQ(s0.m[2][0], 0.25f);
  EXPECT_FLOAT_EQ(s0.m[1][1], 1);
  EXPECT_EQ(stage(0, g::D3DTSS_TEXTURETRANSFORMFLAGS), g::D3DTTFF_COUNT2);
  low->EndMaterial(m);
  // If the transform stayed enabled, the next material's stage 0 coordinates would be cropped too.
  EXPECT_EQ(stage(0, g::D3DTSS_TEXTURETRANSFORMFLAGS), g::D3DTTFF_DISABLE);
  low->insetViewTexture = nullptr;
}

// Without the inset texture the wrapper draws as its type-56 technique: the same pass
// count and device state after each pass.
TEST_F(SpecialTest, WithoutAnInsetTheWrapperIsType56) {
  for (auto [level, profile] : {std::pair{0, "ff"}, std::pair{1, "sm1"}, std::pair{2, "sm2"}}) {
    SCOPED_TRACE(profile);
    createWithSources(level, profile);
    RenderMaterial* wrapped = create(80);
    RenderMaterial* plain = create(56);
    // Takes one snapshot after each pass and one after EndMaterial, so equal sizes also mean equal
    // pass counts. The size check is an assertion because the loop below indexes both lists.
    auto states = [&](RenderMaterial* m) {
      std::vector<g::StateBlock> seen;
      int32_t passes = low->BeginMaterial(m, 0);
      for (int32_t p = 0; p < passes; ++p) {
        low->BeginMaterialPass(m, p);
        seen.push_back(device().state().states);
      }
      low->EndMaterial(m);
      seen.push_back(device().state().states);
      return seen;
    };
    std::vector<g::StateBlock> a = states(wrapped), b = states(plain);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].render, b[i].render) << i;
      EXPECT_EQ(a[i].stage, b[i].stage) << i;
    }
  }
}

// A wrapper whose inner technique was refused draws only with an inset; a clone owns
// a copy of the inner chain, attached to the clone.
TEST_F(SpecialTest, TheWrappersInnerChain) {
  createAtLevel(1, "sm1");
  RenderMaterial* m = create(80);
  SpecialShader& t = special(m);
  ASSERT_NE(t.inner, nullptr);
  std::unique_ptr<RenderMaterial> copy(m->Clone());
  SpecialShader& c = special(copy.get());
  ASSERT_NE(c.inner, nullptr);
  EXPECT_NE(c.inner, t.inner);
  EXPECT_EQ(c.inner->owner, copy.get());
  EXPECT_STREQ(classOf(c.inner), classOf(t.inner));
  // Puts the wrapper in the state a refused inner technique leaves. The pointer is nulled before
  // the nodes are deleted, so the wrapper's destructor does not free them a second time.
  for (MaterialShader* i = std::exchange(t.inner, nullptr); i;) delete std::exchange(i, i->next);
  EXPECT_EQ(low->BeginMaterial(m, 0), 0);
  low->insetViewTexture = texture(256, 128);
  EXPECT_EQ(low->BeginMaterial(m, 0), 1);
  low->EndMaterial(m);
  low->insetViewTexture = nullptr;
}

// Fog is switched on in the layer first, so finding it off during the pass shows that the material
// itself turned it off. The alpha argument is checked again after EndMaterial, since later
// materials rely on the texture factor there.
TEST_F(SpecialTest, TheVertexColourTextureIsUnfoggedAtEveryLevel) {
  for (auto [level, profile] : {std::pair{0, "ff"}, std::pair{1, "sm1"}, std::pair{2, "sm2"}}) {
    createWithSources(level, profile);
    FogParams fog;
    fog.enable = 1;
    fog.start = 1;
    fog.end = 100;
    low->SetFog(fog);
    RenderMaterial* m = create(77);
    ASSERT_EQ(low->BeginMaterial(m, 0), 1);
    low->BeginMaterialPass(m, 0);
    EXPECT_EQ(render(g::D3DRS_FOGENABLE), 0u) << profile;
    EXPECT_EQ(stage(0, g::D3DTSS_ALPHAARG2), g::D3DTA_DIFFUSE) << profile;
    low->EndMaterial(m);
    EXPECT_EQ(stage(0, g::D3DTSS_ALPHAARG2), g::D3DTA_TFACTOR) << profile;
  }
}

// Time 10 falls at phase 0 of the first layer, so the second pass shows the lead of 0.55 by
// itself. The phase is a wrapped fraction and gets a tolerance; the plain constants are compared
// exactly.
TEST_F(SpecialTest, TheFoamsSecondLayerRunsAheadBy055) {
  createWithSources(1, "sm1");
  GfxEngine::instance().simulationTime = 10;
  RenderMaterial* m = create(81);
  ASSERT_EQ(low->BeginMaterial(m, 0), 2);
  low->BeginMaterialPass(m, 0);
  EXPECT_NEAR(vs(8)[0], 0.0f, 1e-5f);
  EXPECT_EQ(vs(11)[0], 0.5f);
  low->BeginMaterialPass(m, 1);
  EXPECT_NEAR(vs(8)[0], 0.55f, 1e-5f);
  EXPECT_EQ(vs(11)[0], 0.0f);
  EXPECT_EQ(vs(9)[0], 1.5384616f);
  low->EndMaterial(m);
}

// What the GUI renderer does with its material.
TEST_F(SpecialTest, TheGuiRenderersSequence) {
  // The material is made by the layer directly and not through the fixture, so the test owns it
  // and has to call Destroy and then delete. The texture is set after creation, which is why the
  // lookup is expected to find nothing at first.
  createAtLevel(2, "sm2");
  RenderMaterial* m = low->CreateMaterial(77, nullptr, 0, 0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->FindTexture(0x6000000), nullptr);
  ::Texture* t = texture();
  EXPECT_EQ(m->SetTexture(0x6000000, t), 0);
  EXPECT_EQ(m->FindTexture(0x6000000), t);
  ASSERT_EQ(low->BeginMaterial(m, 0), 1);
  low->BeginMaterialPass(m, 0);
  low->EndMaterial(m);
  m->Destroy();
  delete m;
}

// Every member and mode leaves the device as it found it, but for the states the
// member's passes are written to leave.
TEST_F(SpecialTest, EveryMemberAndModeRestoresTheStates) {
  for (auto [level, profile] : {std::pair{0, "ff"}, std::pair{1, "ps11"}, std::pair{1, "sm1"}, std::pair{2, "sm2"}}) {
    createWithSources(level, profile);
    // Lives for one profile only, so the layer's pointer to it is cleared at the end of the loop
    // body, before it goes out of scope.
    ShadowRenderer shadows;
    low->shadowRenderer = &shadows;
    for (uint32_t id : kSpecialIds) {
      RenderMaterial* m = create(id, {MaterialParam::textureParam(0, texture())});
      for (int32_t mode = 0; mode <= 11; ++mode) {
        SCOPED_TRACE(std::string(profile) + " " + std::to_string(id) + " mode " + std::to_string(mode));
        // Set again for every mode, because the caster leaves another value behind and the next
        // snapshot would otherwise start from it.
        device().SetTextureStageState(0, g::D3DTSS_COLORARG2, g::D3DTA_DIFFUSE);
        g::StateBlock before = device().state().states;
        int32_t passes = low->BeginMaterial(m, mode);
        // With no passes the loop does nothing, but EndMaterial still runs and must leave the
        // states as they were.
        for (int32_t p = 0; p < passes; ++p) low->BeginMaterialPass(m, p);
        low->EndMaterial(m);
        g::StateBlock after = device().state().states;
        // The texture factor may keep whatever a pass wrote, so it is taken out of the comparison
        // for every member.
        after.render[g::D3DRS_TEXTUREFACTOR] = before.render[g::D3DRS_TEXTUREFACTOR];
        // The blob leaves z writes off, the caller restoring them; the caster leaves
        // stage 0's second colour argument at CURRENT, which is the diffuse there.
        if (id == 53) after.render[g::D3DRS_ZWRITEENABLE] = before.render[g::D3DRS_ZWRITEENABLE];
        if (id == 0xFFFFFA) after.stage[0][g::D3DTSS_COLORARG2] = before.stage[0][g::D3DTSS_COLORARG2];
        EXPECT_EQ(after.render, before.render);
        EXPECT_EQ(after.stage, before.stage);
        // Of the sampler states only the two address modes are held to this rule; other sampler
        // states, such as filters, are not compared.
        for (size_t s = 0; s < 8; ++s) {
          EXPECT_EQ(after.sampler[s][g::D3DSAMP_ADDRESSU], before.sampler[s][g::D3DSAMP_ADDRESSU]) << s;
          EXPECT_EQ(after.sampler[s][g::D3DSAMP_ADDRESSV], before.sampler[s][g::D3DSAMP_ADDRESSV]) << s;
        }
      }
    }
    low->shadowRenderer = nullptr;
  }
}

}  // namespace
}  // namespace materials::test
