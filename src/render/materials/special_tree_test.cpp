// Trees: the variant by mode and lightmap, the sway and flag constants, the chain
// below level 2 and the bones.
#include <cmath>
#include <string>

#include "render/materials/material_test_params.h"
#include "render/materials/shader_constants.h"
#include "render/materials/special_fixture.h"
#include "render/materials/special_passes.h"
#include "render/scene/gfx_engine.h"

namespace materials::test {
namespace {

// Widened from the same float that the sway code uses. A plain double 6.28318 differs by about
// 2e-7, which over the 17507 turns of the long-run test would far exceed its 1e-5 tolerance.
constexpr double kTurn = double{6.28318f};

MaterialParam lightmap(bool resource) {
  MaterialParam p = MaterialParam::textureParamWithKey(0x6000007, nullptr);
  // Word 2 at 0 gives the parameter a table index other than -1, which is what hasLightmap looks
  // for. No real texture is needed.
  if (resource) p.words[2] = 0;
  return p;
}

class TreeTest : public SpecialTest {
protected:
  // The vertex shader that pass 0 of the mode sets.
  const void* drawnShader(RenderMaterial* m, int32_t mode) {
    // The shader is read between the pass and EndMaterial, because the cleanup at level 2 sets the
    // vertex shader back to null.
    EXPECT_EQ(low->BeginMaterial(m, mode), 1);
    low->BeginMaterialPass(m, 0);
    const void* shader = device().state().vertexShader;
    low->EndMaterial(m);
    return shader;
  }
  const ShaderPair& variant(int v) { return library().specialSet(TechniqueClass::TreeShader).variants[v]; }
};

TEST_F(TreeTest, TheVariantFollowsTheModeAndTheLightmap) {
  createWithSources(2, "sm2");
  // Checked first, since two null shaders would compare equal and let the comparisons below pass
  // without proving anything.
  for (int v = 0; v < 5; ++v) {
    EXPECT_NE(variant(v).vertexShader, nullptr) << v;
    EXPECT_NE(variant(v).pixelShader, nullptr) << v;
  }
  RenderMaterial* unlit = create(79, {lightmap(false)});
  RenderMaterial* lit = create(79, {lightmap(true)});
  EXPECT_EQ(drawnShader(unlit, 0), variant(0).vertexShader);
  EXPECT_EQ(drawnShader(unlit, 2), variant(1).vertexShader);
  EXPECT_EQ(drawnShader(lit, 0), variant(3).vertexShader);
  // Mode 2 with a lightmap has no variant of its own and shares number 3 with mode 0.
  EXPECT_EQ(drawnShader(lit, 2), variant(3).vertexShader);
  TextureUseRecord r;
  unlit->techniques->GetTextureInfo(r, 0);
  EXPECT_EQ(r.vdf, 0x3C1);
  lit->techniques->GetTextureInfo(r, 0);
  // Differs from the unlit value in the single bit 0x400.
  EXPECT_EQ(r.vdf, 0x7C1);
  for (RenderMaterial* m : {unlit, lit}) {
    std::string passes;
    // Character i of the string is the pass count of mode i, so the ones stand at modes 0, 2, 10
    // and 11, with and without a lightmap.
    for (int32_t mode = 0; mode <= 11; ++mode) passes += std::to_string(m->techniques->SetMode(mode));
    EXPECT_EQ(passes, "101000000011");
  }
}

TEST_F(TreeTest, TheLeavesAndLightmapFilterByPreset2) {
  createWithSources(2, "sm2");
  MaterialParam leaf = MaterialParam::textureParam(0, nullptr);
  // All four low flag bits go in and the stored parameter is expected to hold 0x7. The lightmap is
  // not passed at all, so its filter bits come from the default.
  leaf.words[1] = 0xF;
  RenderMaterial* m = create(79, {leaf});
  SpecialShader& t = special(m);
  EXPECT_EQ(t.param(special::TreeLeaf).flags(), 0x7u);
  EXPECT_EQ(t.param(special::TreeLightmap).flags() & MaterialParam::kFilterBits, 0x4u);
}

TEST_F(TreeTest, TheFlagConstant) {
  struct Case {
    int32_t p, q;
    // The cases vary p and q independently: (-3, 0) shows that a negative p counts as set, (0, 7)
    // that both components can be 0.
    float x, y;
  } cases[] = {{1, 1, 1, 0}, {0, 0, 0, 1}, {-3, 0, 1, 1}, {0, 7, 0, 0}};
  createWithSources(2, "sm2");
  for (const Case& c : cases) {
    std::array<float, 4> f = special::TreeFlagConstant(c.p, c.q);
    EXPECT_EQ(f, (std::array<float, 4>{c.x, c.y, 0, 0})) << c.p << " " << c.q;
    // The same pair also goes through a material, which proves that setFlags reads the two
    // integers and that they land in c24.
    RenderMaterial* m = create(79, {intOf(0x5100000, c.p), intOf(0x5100001, c.q)});
    ASSERT_EQ(low->BeginMaterial(m, 0), 1);
    low->BeginMaterialPass(m, 0);
    EXPECT_EQ(vs(24)[0], c.x);
    EXPECT_EQ(vs(24)[1], c.y);
    low->EndMaterial(m);
  }
}

// Level 2 wraps t x S at 6.28318; level 1 passes it as it is (A = 2 here).
TEST_F(TreeTest, TheSwayPhaseWrapsAtLevel2Only) {
  GfxEngine::instance().simulationTime = 5;
  // The sway constant sits in c22 at level 2 and in c18 at level 1, so the register travels with
  // the level.
  for (auto [level, profile, reg] : {std::tuple{2, "sm2", 22}, std::tuple{1, "sm1", 18}}) {
    SCOPED_TRACE(profile);
    createWithSources(level, profile);
    RenderMaterial* m = create(79, {floatOf(0x1100000, 2), floatOf(0x1100001, 3)});
    ASSERT_EQ(low->BeginMaterial(m, 0), 1);
    low->BeginMaterialPass(m, 0);
    const float* sway = vs(reg);
    EXPECT_EQ(sway[0], 2.0f);
    // The quarter amplitude, 0.25 * 2, is in z at level 2 and in y at level 1.
    EXPECT_EQ(level == 2 ? sway[2] : sway[1], 0.5f);
    // 5 seconds at speed 3 make 15, which wraps to about 2.43364 at level 2.
    EXPECT_NEAR(sway[3], level == 2 ? std::fmod(15.0, kTurn) : 15.0, 1e-5);
    if (level == 1) {
      EXPECT_EQ(vs(19)[3], 0.0f);
    }
    low->EndMaterial(m);
  }
  EXPECT_NEAR(special::TreeSwayPhase(-1, 1), -1.0, 1e-6);
}

// After 10^5 s the unwrapped float phase of level 1 has lost more than a
// milliradian, the wrapped one of level 2 has not.
TEST_F(TreeTest, TheUnwrappedPhaseLosesPrecisionOverLongRuns) {
  // The phase is near 110000, where neighbouring floats are 1/128 apart. With this speed the exact
  // product is about 110000.0024 and rounds to 110000, an error of some 0.0024 against the 0.001
  // asked for below.
  GfxEngine::instance().simulationTime = 1e5;
  const float speed = 1.1f;
  double exact = std::fmod(1e5 * double{speed}, kTurn);
  createWithSources(1, "sm1");
  RenderMaterial* m = create(79, {floatOf(0x1100001, speed)});
  ASSERT_EQ(low->BeginMaterial(m, 0), 1);
  low->BeginMaterialPass(m, 0);
  EXPECT_GT(std::fabs(std::fmod(double{vs(18)[3]}, kTurn) - exact), 1e-3);
  low->EndMaterial(m);
  EXPECT_NEAR(special::TreeSwayPhase(1e5, speed), exact, 1e-5);
}

// The level-1 instanced constant c11 carries colour 2's blue, which the slot shader
// reads as such.
TEST_F(TreeTest, TheInstancedPassSendsColour2sBlue) {
  createWithSources(1, "sm1");
  RenderMaterial* m = create(79, {colourOf(2, 0.25f, 0.5f, 0.75f, 1), colourOf(0, 1, 1, 1, 0.5f)});
  // Mode 2 without a lightmap is what leads to the instanced pass; index 1 below is the slot
  // shader's place in the state.
  ASSERT_EQ(low->BeginMaterial(m, 2), 1);
  low->BeginMaterialPass(m, 0);
  EXPECT_EQ(device().state().vertexShader, special(m).state().vertexShaders[1]);
  EXPECT_NEAR(vs(11)[0], 0.25f, 1e-2);
  EXPECT_NEAR(vs(11)[1], 0.5f, 1e-2);
  EXPECT_NEAR(vs(11)[2], 0.75f, 1e-2);
  EXPECT_NEAR(vs(11)[3], 0.5f, 1e-2);
  EXPECT_EQ(stage(0, host::gfx::D3DTSS_COLOROP), host::gfx::D3DTOP_MODULATE4X);
  low->EndMaterial(m);
  // The cleanup must bring the stage back from the fourfold modulation.
  EXPECT_EQ(stage(0, host::gfx::D3DTSS_COLOROP), host::gfx::D3DTOP_MODULATE);
}

// Below level 2 a type-0 technique follows, and the paraboloid halves draw with it.
TEST_F(TreeTest, BelowLevel2ATypeZeroTechniqueFollows) {
  createWithSources(2, "sm2");
  EXPECT_EQ(create(79)->techniques->next, nullptr);
  createWithSources(1, "sm1");
  RenderMaterial* m = create(79);
  ASSERT_NE(m->techniques->next, nullptr);
  EXPECT_STREQ(classOf(m->techniques->next), classOf(*create(0)));
  // With the paraboloid state set, beginning in mode 0 is expected to choose the following
  // technique instead of the tree's own.
  low->paraboloidState = 1;
  ASSERT_EQ(low->BeginMaterial(m, 0), 1);
  EXPECT_EQ(low->technique, m->techniques->next);
  low->EndMaterial(m);
  // Put back before the sets are created again, so the later checks do not run in the paraboloid
  // state.
  low->paraboloidState = 0;
  createWithSources(0, "ff");
  EXPECT_STREQ(classOf(*create(79)), classOf(*create(0)));
  createWithSources(2, "sm2");
  EXPECT_STREQ(classOf(*create(79, {}, 0x10000000)), classOf(*create(0)));
}

TEST_F(TreeTest, TheBonesFollowTheLevel) {
  for (auto [level, profile, bones] : {std::tuple{2, "sm2", 26}, std::tuple{1, "sm1", 27}}) {
    createWithSources(level, profile);
    // Fixed at 256 so the result does not hang on the test device. Level 1 starts its slots at c25
    // instead of c36, which leaves room for one more bone.
    low->local().caps.MaxVertexShaderConst = 256;
    EXPECT_EQ(create(79)->techniques->GetMaxBones(), bones) << profile;
  }
}

}  // namespace
}  // namespace materials::test
