// The car body, breakable glass and rims: the linked variants and the one each view
// draws, the shadow constants, the samplers of the reflection and the level-1 passes.
#include <string>

#include "host/gfx/device.h"
#include "render/device/shadow.h"
#include "render/materials/material_test_params.h"
#include "render/materials/shader_constants.h"
#include "render/materials/special_fixture.h"
#include "render/materials/special_passes.h"

namespace materials::test {
namespace {

namespace g = host::gfx;

// In the order chassis, rim, breakable glass.
constexpr uint32_t kCarIds[] = {78, 97, 98};

class CarTest : public SpecialTest {
protected:
  // The shadow renderer is a member of this fixture and the map belongs to the test, so low must
  // drop its pointers to them before the base class tears down.
  void TearDown() override {
    if (low) {
      low->shadowRenderer = nullptr;
      low->shadowReceiving = 0;
      low->paraboloidMap = nullptr;
    }
    SpecialTest::TearDown();
  }
  const SpecialShaderSet& setOf(uint32_t id) { return library().specialSet(FactoryClassFor(id, false, false)); }
  // The variant whose vertex shader pass 0 sets.
  int drawnVariant(RenderMaterial* m) {
    EXPECT_EQ(low->BeginMaterial(m, 0), 1);
    low->BeginMaterialPass(m, 0);
    // Read before EndMaterial, because ending a rim clears the vertex shader.
    const void* shader = device().state().vertexShader;
    low->EndMaterial(m);
    const SpecialShaderSet& set = library().specialSet(special(m).desc.cls);
    // The vertex shader alone identifies the variant, since the shadow changes its diffuse
    // function and the paraboloid map its specular one. A result of -1 means that none matched.
    for (int v = 0; v < 4; ++v) {
      if (set.variants[v].vertexShader == shader) return v;
    }
    return -1;
  }
  // Shadows on with a renderer in the mode whose target is of the kind.
  void shadowsOn(int mode, int32_t kind = 3, float depthRange = 10) {
    // The default kind 3 is neither the depth kind 14 nor the float-depth kind 15, so the rim's
    // -0.3 offset applies.
    shadows.mode = mode;
    shadows.depthRange = depthRange;
    shadows.shadowTarget = texture(16, 16);
    shadowTarget = low->CreateTexture(16, 16, 1, kind);
    textures.emplace_back(shadowTarget);
    shadows.shadowTarget = shadowTarget;
    shadows.tileMapTarget = texture(16, 16);
    // termsOf wants both the renderer and the receiving flag; either one missing drops the shadow.
    low->shadowRenderer = &shadows;
    low->shadowReceiving = 1;
  }
  // The texture on the stage (GetTexture's reference given back).
  g::BaseTexture* bound(uint32_t stage) {
    g::BaseTexture* t = nullptr;
    device().GetTexture(stage, &t);
    // The pointer is only compared afterwards, so the reference can be given back at once.
    if (t) t->Release();
    return t;
  }
  ShadowRenderer shadows;
  Texture* shadowTarget = nullptr;
};

// Covers both spellings of the shadow function names, as a wrong letter would ask for a function
// that the source lacks.
TEST_F(CarTest, EveryVariantLinksWithEitherDepthLetter) {
  createWithSources(2, "sm2");
  for (bool depthTextures : {true, false}) {
    // Takes away the format of kind 14 so that the loader picks 'F'. It is not put back, so the
    // pass with depth textures has to come first.
    if (!depthTextures) low->kindFormats[14] = 0;
    for (uint32_t id : kCarIds) {
      TechniqueClass c = FactoryClassFor(id, false, false);
      // The names are chosen while loading, so the set must be freed and loaded again for the new
      // letter to count.
      SpecialShader::FreeShaderSet(library(), c);
      SpecialShader::LoadShaderSet(library(), c);
      EXPECT_EQ(library().classState(c).status, 0) << id;
      for (int v = 0; v < 4; ++v) {
        SCOPED_TRACE(std::to_string(id) + " variant " + std::to_string(v) + (depthTextures ? " Z" : " F"));
        const ShaderPair& pair = setOf(id).variants[v];
        EXPECT_NE(pair.vertexShader, nullptr);
        EXPECT_NE(pair.pixelShader, nullptr);
        EXPECT_EQ(pair.samplerMap[6] != ShaderPair::kNoSampler, true);
        // Odd variants carry the shadow bit, so logical sampler 5 must be mapped in 1 and 3 and
        // absent from 0 and 2. Sampler 6, the specular cube, is expected in all four.
        EXPECT_EQ(pair.samplerMap[5] != ShaderPair::kNoSampler, (v & 1) != 0);
      }
    }
  }
}

// The body's shadow term wants mode 2 and a sound depth range; the rim's only an
// active renderer. The paraboloid map adds 2.
TEST_F(CarTest, TheVariantFollowsTheShadowAndTheParaboloidMap) {
  createWithSources(2, "sm2");
  struct Case {
    int mode;
    float depthRange;
    bool paraboloid;
    // The expected variants. Mode 1 with a range of 10 gives the body 0 but the rim 1, and adding
    // the map makes them 2 and 3. The ranges 0 and 1e-7 lie below the least of 1e-6 and drop the
    // body's shadow even in mode 2.
    int body, rim;
  } cases[] = {{1, 10, false, 0, 1}, {1, 10, true, 2, 3}, {2, 10, false, 1, 1},
               {2, 10, true, 3, 3},  {2, 0, false, 0, 1}, {2, 1e-7f, true, 2, 3}};
  Texture* map = texture();
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " d " + std::to_string(c.depthRange) +
                 (c.paraboloid ? " paraboloid" : ""));
    shadowsOn(c.mode, 3, c.depthRange);
    low->paraboloidMap = c.paraboloid ? map : nullptr;
    EXPECT_EQ(drawnVariant(create(78)), c.body);
    EXPECT_EQ(drawnVariant(create(98)), c.body);
    EXPECT_EQ(drawnVariant(create(97)), c.rim);
  }
  // The last case left the paraboloid map set, so without its shadow the rim falls from variant 3
  // to 2.
  low->shadowReceiving = 0;
  EXPECT_EQ(drawnVariant(create(97)), 2);
  // Receiving is on again but there is no renderer, which must be caught before it is asked
  // anything.
  low->shadowRenderer = nullptr;
  low->shadowReceiving = 1;
  EXPECT_EQ(drawnVariant(create(97)), 2);
}

// M = shadow matrix x the bias with z = -0.3 / d (body) or 0 for a depth target and
// -0.3 otherwise (rim); the body's c29 is the view's third column x 0.01 / d.
TEST_F(CarTest, TheShadowConstants) {
  createWithSources(2, "sm2");
  // A view whose third column is (0, 1, 0, 5), so that a row read by mistake for a column would
  // show.
  Mat44 view{{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {3, 4, 5, 1}}};
  low->SetViewMatrix(&view, nullptr);
  // Each inner list is one register, that is one matrix column, counted up from first.
  auto expectColumns = [&](int first, std::initializer_list<std::array<float, 4>> columns) {
    int reg = first;
    for (const std::array<float, 4>& col : columns) {
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(vs(reg)[i], col[size_t(i)], 1e-6) << "c" << reg << "[" << i << "]";
      ++reg;
    }
  };
  // The constants are compared after the material has ended, as ending it does not rewrite them.
  auto begin = [&](uint32_t id) {
    RenderMaterial* m = create(id);
    EXPECT_EQ(low->BeginMaterial(m, 0), 1);
    low->BeginMaterialPass(m, 0);
    low->EndMaterial(m);
  };
  shadowsOn(2, 3, 10);
  shadows.shadowMatrix = {{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {1, 2, 3, 1}}};
  begin(78);
  // With a range of 10 the offset is -0.03, so the depth column ends in 3 - 0.03 = 2.97. The last
  // register is (0, 1, 0, 5) * 0.01 / 10.
  expectColumns(26, {{1, 0, 0, 1}, {0, -1.5f, 0, -0.5f}, {0, 0, 4, 2.97f}, {0, 0.001f, 0, 0.005f}});
  begin(97);
  // The rim's offset is not divided by the range, so the depth ends in 3 - 0.3 = 2.7, and a fourth
  // column carries w.
  expectColumns(27, {{1, 0, 0, 1}, {0, -1.5f, 0, -0.5f}, {0, 0, 4, 2.7f}, {0, 0, 0, 1}});
  // Mode 1 would drop the body's shadow but not the rim's. The depth kind 14 takes the offset
  // away, leaving 3.
  shadowsOn(1, 14, 10);
  shadows.shadowMatrix = {{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {1, 2, 3, 1}}};
  begin(97);
  expectColumns(27, {{1, 0, 0, 1}, {0, -1.5f, 0, -0.5f}, {0, 0, 4, 3}, {0, 0, 0, 1}});
}

// Logical sampler 7: the environment cube without a paraboloid map, else the map
// clamped (and back to wrap at the end).
TEST_F(CarTest, TheReflectionOnLogicalSampler7) {
  createWithSources(2, "sm2");
  CubeTexture* environment = low->CreateCubeTexture(8, 1, 3);
  ASSERT_NE(environment, nullptr);
  // Makes the cube the scene's environment, which the materials' environment parameter then
  // resolves to.
  low->SetSceneContext(environment, nullptr, nullptr);
  Texture* map = texture();
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
  map->FillConstant(grey);
  for (uint32_t id : kCarIds) {
    SCOPED_TRACE(id);
    RenderMaterial* m = create(id);
    for (bool paraboloid : {false, true}) {
      low->paraboloidMap = paraboloid ? map : nullptr;
      ASSERT_EQ(low->BeginMaterial(m, 0), 1);
      low->BeginMaterialPass(m, 0);
      // No shadow is set up in this test, so only variants 0 and 2 can be drawn.
      const ShaderPair& pair = setOf(id).variants[paraboloid ? 2 : 0];
      uint32_t reg = pair.samplerMap[7];
      // The register is used as an index below, so an unmapped sampler has to stop the test here.
      ASSERT_LT(reg, 16u);
      g::BaseTexture* want = paraboloid ? static_cast<g::BaseTexture*>(map->device()) : environment->device();
      EXPECT_EQ(bound(reg), want) << paraboloid;
      EXPECT_EQ(device().state().states.sampler[reg][g::D3DSAMP_ADDRESSU],
                paraboloid ? g::D3DTADDRESS_CLAMP : g::D3DTADDRESS_WRAP);
      low->EndMaterial(m);
      // Without the map the addressing was wrap already; with it, this shows that the clamp is
      // undone.
      EXPECT_EQ(device().state().states.sampler[reg][g::D3DSAMP_ADDRESSU], g::D3DTADDRESS_WRAP);
    }
  }
  // The scene must let go of the cube before it is deleted.
  low->SetSceneContext(nullptr, nullptr, nullptr);
  delete environment;
}

TEST_F(CarTest, ThePassesOfEachProfile) {
  struct Row {
    uint32_t id;
    // For the chassis, 0 at ps11 means the two-pass shaders and 1 at sm1 the single pass; at sm2 0
    // stands for linked variants. For the rim, 1 means its shader pair.
    int8_t status[3];        // ps11, sm1, sm2
    const char* passes[3];   // modes 0..11
  } rows[] = {
      {78, {0, 1, 0}, {"200000000400", "100000000400", "100000000400"}},
      {98, {0, 0, 0}, {"100000000400", "100000000400", "100000000400"}},
      {97, {1, 1, 0}, {"100000000400", "100000000400", "100000000400"}},
  };
  const std::pair<int, const char*> profiles[] = {{1, "ps11"}, {1, "sm1"}, {2, "sm2"}};
  for (size_t p = 0; p < std::size(profiles); ++p) {
    createWithSources(profiles[p].first, profiles[p].second);
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(profiles[p].second) + " id " + std::to_string(r.id));
      SpecialShader& t = special(create(r.id));
      EXPECT_EQ(t.state().status, r.status[p]);
      std::string passes;
      // Adds one digit per mode, so position 0 is the normal draw and position 9 the four
      // delegated passes. Only the chassis under ps11 starts with 2.
      for (int32_t mode = 0; mode <= 11; ++mode) passes += std::to_string(t.SetMode(mode));
      EXPECT_EQ(passes, r.passes[p]);
      TextureUseRecord record;
      t.GetTextureInfo(record, 0x7);
      // The chassis and the glass share one parameter layout and give the same value; the rim has
      // its own.
      EXPECT_EQ(record.vdf, r.id == 97 ? 0x602C7 : 0x60EC7);
      if (profiles[p].first == 1) {
        EXPECT_NE(t.state().vertexShaders[0], nullptr);
        EXPECT_NE(t.set().pixelShaders[0], nullptr);
      }
    }
  }
  // Level 0 has no shaders, and the rim's status of 0 there selects the fixed-function pass.
  createWithSources(0, "ff");
  EXPECT_EQ(special(create(97)).state().status, 0);
}

// PS 1.1 only: the body in two passes, the second additive.
TEST_F(CarTest, WithPs11TheBodyAddsASecondPass) {
  createWithSources(1, "ps11");
  RenderMaterial* m = create(78);
  const TechniqueClassState& state = special(m).state();
  // BeginMaterial returns the number of passes, here the 2 from CarSetMode.
  ASSERT_EQ(low->BeginMaterial(m, 0), 2);
  low->BeginMaterialPass(m, 0);
  EXPECT_EQ(device().state().vertexShader, state.vertexShaders[0]);
  EXPECT_EQ(render(g::D3DRS_ALPHABLENDENABLE), 0u);
  // Pass 1 follows pass 0 without an end between them, as it resets the layers itself and uses the
  // constants already set.
  low->BeginMaterialPass(m, 1);
  EXPECT_EQ(device().state().vertexShader, state.vertexShaders[1]);
  EXPECT_EQ(render(g::D3DRS_ALPHABLENDENABLE), 1u);
  EXPECT_EQ(render(g::D3DRS_SRCBLEND), g::D3DBLEND_ONE);
  EXPECT_EQ(render(g::D3DRS_DESTBLEND), g::D3DBLEND_ONE);
  // Ending must also close the additive pass, so blending is expected to be off again.
  low->EndMaterial(m);
  EXPECT_EQ(render(g::D3DRS_ALPHABLENDENABLE), 0u);
}

TEST_F(CarTest, OpaqueGlassDrawsWithSourceOneAndLeavesSourceAlpha) {
  for (auto [level, profile] : {std::pair{1, "sm1"}, std::pair{2, "sm2"}}) {
    SCOPED_TRACE(profile);
    createWithSources(level, profile);
    // Switched on beforehand, so that the 0 expected during the pass can only come from the glass.
    device().SetRenderState(g::D3DRS_ALPHATESTENABLE, 1);
    // The creation flag turns on the opaque path, which wraps the level-1 and the level-2 pass
    // alike.
    RenderMaterial* m = create(98, {}, 0x40000000);
    ASSERT_EQ(low->BeginMaterial(m, 0), 1);
    low->BeginMaterialPass(m, 0);
    EXPECT_EQ(render(g::D3DRS_SRCBLEND), g::D3DBLEND_ONE);
    EXPECT_EQ(render(g::D3DRS_ALPHATESTENABLE), 0u);
    low->EndMaterial(m);
    EXPECT_EQ(render(g::D3DRS_SRCBLEND), g::D3DBLEND_SRCALPHA);
    EXPECT_EQ(render(g::D3DRS_ALPHATESTENABLE), uint32_t(low->alphaTestEnabled));
  }
}

// The fixed-function rim: specular lighting and the reflection texgen on stage 1,
// added by the factor's alpha.
TEST_F(CarTest, TheFixedFunctionRimReflects) {
  createWithSources(0, "ff");
  RenderMaterial* m = create(97);
  ASSERT_EQ(low->BeginMaterial(m, 0), 1);
  low->BeginMaterialPass(m, 0);
  // Shows that the fixed path ran, as the shader paths do not touch specular lighting.
  EXPECT_EQ(render(g::D3DRS_SPECULARENABLE), 1u);
  EXPECT_EQ(stage(0, g::D3DTSS_COLOROP), g::D3DTOP_MODULATE2X);
  EXPECT_EQ(stage(1, g::D3DTSS_COLOROP), g::D3DTOP_MULTIPLYADD);
  EXPECT_EQ(stage(1, g::D3DTSS_COLORARG2), g::D3DTA_TFACTOR | g::D3DTA_ALPHAREPLICATE);
  EXPECT_EQ(stage(1, g::D3DTSS_TEXCOORDINDEX), g::D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
  // Disabling stage 1 again keeps the reflection out of later fixed-function draws.
  low->EndMaterial(m);
  EXPECT_EQ(render(g::D3DRS_SPECULARENABLE), 0u);
  EXPECT_EQ(stage(1, g::D3DTSS_COLOROP), g::D3DTOP_DISABLE);
}

// With the shadow and paraboloid terms the passes still leave the render, stage and
// addressing states as they found them (shaders and textures stay bound).
TEST_F(CarTest, TheShadowedPassesRestoreTheStates) {
  createWithSources(2, "sm2");
  Texture* map = texture();
  for (bool paraboloid : {false, true}) {
    // Mode 2 with the default range of 10 gives both body and rim their shadow, so variants 1 and
    // 3 are drawn.
    shadowsOn(2);
    low->paraboloidMap = paraboloid ? map : nullptr;
    for (uint32_t id : kCarIds) {
      SCOPED_TRACE(std::to_string(id) + (paraboloid ? " paraboloid" : ""));
      RenderMaterial* m = create(id, {}, id == 98 ? 0x40000000 : 0);
      // Opaque glass ends with a fixed SRCALPHA and not a saved value, so the comparison has to
      // start from that state.
      device().SetRenderState(g::D3DRS_SRCBLEND, g::D3DBLEND_SRCALPHA);
      // A copy taken before the pass, so the later changes on the device do not reach it.
      g::StateBlock before = device().state().states;
      ASSERT_EQ(low->BeginMaterial(m, 0), 1);
      low->BeginMaterialPass(m, 0);
      low->EndMaterial(m);
      g::StateBlock after = device().state().states;
      EXPECT_EQ(after.render, before.render);
      EXPECT_EQ(after.stage, before.stage);
      // Of the sampler states only the U and V addressing is compared; filters are left out.
      for (size_t s = 0; s < 8; ++s) {
        EXPECT_EQ(after.sampler[s][g::D3DSAMP_ADDRESSU], before.sampler[s][g::D3DSAMP_ADDRESSU]) << s;
        EXPECT_EQ(after.sampler[s][g::D3DSAMP_ADDRESSV], before.sampler[s][g::D3DSAMP_ADDRESSV]) << s;
      }
    }
  }
}

}  // namespace
}  // namespace materials::test
