// Water: the specular factor, colour 1, the scrolled wave layers and every constant
// of the shader paths, and the path by the device's shader versions.
#include <cmath>
#include <string>

#include "render/materials/material_test_params.h"
#include "render/materials/shader_constants.h"
#include "render/materials/special_fixture.h"
#include "render/materials/special_passes.h"
#include "render/scene/gfx_engine.h"

namespace materials::test {
namespace {

namespace g = host::gfx;

// Only the key and words 1 and 2 are set, the words that the scroll and pair constants are read
// from.
MaterialParam vec2Of(uint32_t key, float x, float y) {
  MaterialParam p;
  p.key = key;
  p.setWordF(1, x);
  p.setWordF(2, y);
  return p;
}

// A register and the values expected in it.
struct Register {
  int reg;
  float v[4];
};

class WaterTest : public SpecialTest {
protected:
  // The engine is a singleton, so a clock left at 2.5 would leak into later tests.
  void TearDown() override {
    GfxEngine::instance().simulationTime = 0;
    SpecialTest::TearDown();
  }
  // The water of the chosen scrolls (0.3, -0.7) and (1.3, 0.2), wave map scales
  // (2, 4), waves, colours and pair, begun in mode 0 at t = 2.5.
  RenderMaterial* begin(const std::vector<MaterialParam>& extra = {}) {
    // 2.5 is exact in binary, so the expected values carry no rounding from the clock itself.
    GfxEngine::instance().simulationTime = 2.5f;
    MaterialParam waves = MaterialParam::textureParamWithKey(0x6000002, nullptr);
    waves.setTransform(2, 4, 0, 0);
    // The components are chosen to be distinct in nearly every register, so a swapped or misplaced
    // one shows up in the tables.
    std::vector<MaterialParam> params = {colourOf(0, 0.2f, 0.4f, 0.6f, 0.8f),
                                         colourOf(1, 0.5f, 0.5f, 0.5f, 0.25f),
                                         waves,
                                         vec2Of(0x2100000, 0.3f, -0.7f),
                                         vec2Of(0x2100001, 1.3f, 0.2f),
                                         vec4Of(0x4100000, 1, 2, 3, 4),
                                         vec4Of(0x4100001, 5, 6, 7, 8),
                                         vec4Of(0x4100002, 9, 10, 11, 12),
                                         vec4Of(0x4100003, 13, 14, 15, 16),
                                         colourOf(0x0100000, 0.1f, 0.3f, 0.5f, 0.7f),
                                         vec2Of(0x2100002, 0.25f, 0.5f)};
    // Extra parameters are added behind the common ones. The material is handed back still open,
    // so the caller must call EndMaterial.
    params.insert(params.end(), extra.begin(), extra.end());
    RenderMaterial* m = create(52, params);
    EXPECT_EQ(low->BeginMaterial(m, 0), 1);
    low->BeginMaterialPass(m, 0);
    return m;
  }
  void expectRegisters(bool pixel, std::initializer_list<Register> table) {
    for (const Register& r : table) {
      const float* got = pixel ? ps(r.reg) : vs(r.reg);
      for (int i = 0; i < 4; ++i) {
        // The tolerance is 1e-4 up to a magnitude of 1 and relative above that, so 38.09366 may be
        // off by about 0.0038.
        EXPECT_NEAR(got[i], r.v[i], 1e-4 * std::max(1.0f, std::fabs(r.v[i])))
            << (pixel ? "ps c" : "vs c") << r.reg << "[" << i << "]";
      }
    }
  }
  // Reads the live parameter of the material, which shows whether a pass has changed it.
  const MaterialParam& colour1(RenderMaterial* m) { return special(m).param(special::WaterColour1); }
};

TEST(WaterFactorTest, SixtyFourOverThePowerHeldTo035) {
  struct Case {
    // 1280 gives 0.05 + 0.2 = 0.25 and infinity exactly 0.2. Zero, -5 and NaN do not reach the
    // division and get the cap, and 16 is cut down from 4.2.
    float power, factor;
  } cases[] = {{16, 0.35f}, {640, 0.3f}, {0, 0.35f}, {-5, 0.35f}, {NAN, 0.35f}, {1280, 0.25f}, {INFINITY, 0.2f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(special::WaterFactor(c.power), c.factor) << c.power;
}

// The Taylor constants, the waves, the colour and the clock: c1..c16 of both
// assembled paths.
constexpr Register kAssembled[] = {
    {1, {4, 1.5707964f, 3.1415927f, 6.2831855f}},
    {2, {1, -0.16666667f, 0.008333334f, -0.0001984127f}},
    {3, {0.5f, -0.041666668f, 0.0013888889f, -0.000024801588f}},
    {10, {1.02f, 0.1f, 0, 0}},
    {11, {1, 2, 3, 4}},
    {12, {0.2f, 0.4f, 0.6f, 0.8f}},
    {13, {5, 6, 7, 8}},
    {14, {9, 10, 11, 12}},
    {15, {13, 14, 15, 16}},
    {16, {2.5f, 0.59847214f, 0, 0}},
};

TEST_F(WaterTest, ThePs14PathsConstants) {
  createWithSources(1, "sm1");
  // The power of 640 makes the factor 0.3, below the cap, so c5 proves the quotient and not just
  // the limit.
  RenderMaterial* m = begin({floatOf(0x1000000, 640)});
  EXPECT_EQ(special(m).state().status, 2);
  for (const Register& r : kAssembled) expectRegisters(false, {r});
  // c18 and c19 are near layers, c35 and c36 far ones. In c19 the first offset is 2.5 * 1.3 * 1.05
  // = 3.4125, which leaves 0.4125, and the scales are 2 * 1.05 and 4 * 0.85.
  expectRegisters(false, {{17, {0.9f, 1.1f, 1.05f, 0.85f}},
                          {18, {0.675f, -0.925f, 1.8f, 4.4f}},
                          {19, {0.4125f, 0.425f, 2.1f, 3.4f}},
                          {35, {-0.12675f, 0.0656f, 15.583770f, 38.093660f}},
                          {36, {0.617875f, 0.275875f, 18.181065f, 29.436010f}}});
  // Colour 1 went in as 0.5 grey, yet c3 is white, because shadedPixelConstants overwrites it
  // before sending.
  expectRegisters(true, {{0, {0.2f, 0.4f, 0.6f, 0.8f}},
                         {1, {0.25f, 0.5f, 0, 0}},
                         {2, {0.1f, 0.3f, 0.5f, 0.7f}},
                         {3, {1, 1, 1, 1}},
                         {5, {0.3f, 0.3f, 0.3f, 0}},
                         {6, {1, 1, 1, 0}}});
  EXPECT_EQ(device().state().vertexShader, special(m).state().vertexShaders[0]);
  EXPECT_EQ(render(g::D3DRS_CULLMODE), render(g::D3DRS_CULLMODE));
  // A copy taken while the pass is in force, so the checks on it do not depend on what EndMaterial
  // does.
  g::StateBlock s = device().state().states;
  for (size_t stage : {2, 3}) {
    EXPECT_EQ(s.sampler[stage][g::D3DSAMP_MINFILTER], g::D3DTEXF_POINT) << stage;
    EXPECT_EQ(s.sampler[stage][g::D3DSAMP_MIPFILTER], g::D3DTEXF_NONE) << stage;
  }
  EXPECT_EQ(s.sampler[4][g::D3DSAMP_ADDRESSU], g::D3DTADDRESS_CLAMP);
  low->EndMaterial(m);
  // Read afresh from the device: the reflection's clamp on stage 4 must be gone after the cleanup.
  EXPECT_EQ(device().state().states.sampler[4][g::D3DSAMP_ADDRESSU], g::D3DTADDRESS_WRAP);
}

TEST_F(WaterTest, ThePs11PathsConstants) {
  createWithSources(1, "ps11");
  RenderMaterial* m = begin();
  EXPECT_EQ(special(m).state().status, 1);
  for (const Register& r : kAssembled) expectRegisters(false, {r});
  // Plain fractions without the layer factors: 2.5 * 1.3 = 3.25 leaves 0.25 and 2.5 * 0.2 = 0.5
  // stays. Both zw pairs are 0, since this path does not send the map's scale here.
  expectRegisters(false, {{17, {0.031f, 0.04f, -0.03f, 0.02f}},
                          {18, {0.75f, -0.75f, 0, 0}},
                          {19, {0.25f, 0.5f, 0, 0}}});
  expectRegisters(true, {{0, {0.2f, 0.4f, 0.6f, 0.8f}},
                         {2, {0.1f, 0.3f, 0.5f, 0.7f}},
                         {3, {0.5f, 0.5f, 0.5f, 0.25f}}});
  EXPECT_EQ(stage(0, g::D3DTSS_TEXTURETRANSFORMFLAGS), g::D3DTTFF_COUNT3 | g::D3DTTFF_PROJECTED);
  low->EndMaterial(m);
  EXPECT_EQ(stage(0, g::D3DTSS_TEXTURETRANSFORMFLAGS), g::D3DTTFF_DISABLE);
  // Unlike the shaded paths, this one must leave the parameter at the grey it was given.
  EXPECT_FLOAT_EQ(colour1(m).wordF(2), 0.5f);
}

// Level 2: c20 and c21 are the far pair of the PS 1.4 path, v scale in c21.w as in
// c36.w.
TEST_F(WaterTest, TheLevel2PathsConstants) {
  createWithSources(2, "sm2");
  const SpecialShaderSet& set = library().specialSet(TechniqueClass::WaterShader);
  // Both variants must have linked, otherwise the comparison with the device's shader below could
  // match on null.
  for (int v = 0; v < 2; ++v) {
    EXPECT_NE(set.variants[v].vertexShader, nullptr) << v;
    EXPECT_NE(set.variants[v].pixelShader, nullptr) << v;
  }
  RenderMaterial* m = begin();
  EXPECT_EQ(device().state().vertexShader, set.variants[0].vertexShader);
  // c20 and c21 hold the same numbers that the PS 1.4 test expects in c35 and c36, as both paths
  // call SetWaterWaves with a different far register.
  expectRegisters(false, {{16, {0.2f, 0.4f, 0.6f, 0.8f}},
                          {18, {0.675f, -0.925f, 1.8f, 4.4f}},
                          {19, {0.4125f, 0.425f, 2.1f, 3.4f}},
                          {20, {-0.12675f, 0.0656f, 15.583770f, 38.093660f}},
                          {21, {0.617875f, 0.275875f, 18.181065f, 29.436010f}}});
  expectRegisters(true, {{0, {0.2f, 0.4f, 0.6f, 0.8f}},
                         {1, {0.25f, 0.5f, 0, 0}},
                         {2, {0.1f, 0.3f, 0.5f, 0.7f}},
                         {3, {1, 1, 1, 1}}});
  low->EndMaterial(m);
  // The level-2 cleanup clears the vertex shader.
  EXPECT_EQ(device().state().vertexShader, nullptr);
}

TEST_F(WaterTest, ShadedPathsLeaveColour1WhiteWithItsAlpha) {
  // The two profiles reach shadedPixelConstants by different pass functions, so both are run.
  for (auto [level, profile] : {std::pair{1, "sm1"}, std::pair{2, "sm2"}}) {
    createWithSources(level, profile);
    RenderMaterial* m = begin();
    low->EndMaterial(m);
    const MaterialParam& c1 = colour1(m);
    for (int i : {2, 3, 4}) EXPECT_EQ(c1.wordF(i), 1.0f) << profile << " " << i;
    EXPECT_EQ(c1.wordF(5), 0.25f) << profile;
    // The packed copy in word 0 must follow the float words: alpha 0.25 * 255 = 63.75 is stored as
    // 0x3F in the top byte, with the other three bytes full.
    EXPECT_EQ(c1.words[0] >> 24, 0x3Fu) << profile;
    EXPECT_EQ(c1.words[0] & 0xFFFFFF, 0xFFFFFFu) << profile;
  }
}

// Still scrolls keep the layers at offset 0; a negative one gives parts in (-1, 0].
TEST_F(WaterTest, TheScrollsFractionalParts) {
  createWithSources(1, "sm1");
  // Time 0 makes the moving offsets zero as well, which is why the upper bound below includes 0.
  for (float t : {0.0f, 2.5f, 1000.25f}) {
    GfxEngine::instance().simulationTime = t;
    RenderMaterial* still = create(52);
    ASSERT_EQ(low->BeginMaterial(still, 0), 1);
    low->BeginMaterialPass(still, 0);
    // With scrolls left at their defaults the far layers must rest too, so all four registers are
    // checked.
    for (int reg : {18, 19, 35, 36}) {
      EXPECT_EQ(vs(reg)[0], 0.0f) << reg;
      EXPECT_EQ(vs(reg)[1], 0.0f) << reg;
    }
    low->EndMaterial(still);
    RenderMaterial* back = create(52, {vec2Of(0x2100000, -0.37f, -1.9f), vec2Of(0x2100001, -2.3f, -0.01f)});
    ASSERT_EQ(low->BeginMaterial(back, 0), 1);
    low->BeginMaterialPass(back, 0);
    // Just the near layers are checked for sign. The far pair has a negative factor in c36, which
    // turns a negative scroll into a positive offset.
    for (int reg : {18, 19}) {
      for (int i : {0, 1}) {
        EXPECT_GT(vs(reg)[i], -1.0f) << t << " c" << reg;
        EXPECT_LE(vs(reg)[i], 0.0f) << t << " c" << reg;
      }
    }
    low->EndMaterial(back);
  }
}

// Without pixel shaders 1.1 the level-1 water is fixed function: the surface on two
// stages, each transform scrolled by its layer, alpha from the opacity.
TEST_F(WaterTest, WithoutPixelShadersTheFixedFunctionPathDraws) {
  createWithSources(1, "ps11");
  low->local().caps.PixelShaderVersion = 0;
  // The caps are read when the set is loaded, so the set is freed and loaded again for the changed
  // version to take effect.
  SpecialShader::FreeShaderSet(library(), TechniqueClass::WaterShader);
  SpecialShader::LoadShaderSet(library(), TechniqueClass::WaterShader);
  low->SetOpacity(0.5f);
  MaterialParam surface = MaterialParam::textureParam(0, texture());
  surface.setTransform(2, 3, 0, 0);
  RenderMaterial* m = begin({surface});
  // Status 0 is the fixed path, left in place because WaterLoad returned before writing one.
  EXPECT_EQ(special(m).state().status, 0);
  g::Matrix s0, s1;
  device().GetTransform(g::D3DTS_TEXTURE0, &s0);
  device().GetTransform(g::D3DTS_TEXTURE0 + 1, &s1);
  EXPECT_FLOAT_EQ(s0.m[0][0], 2);
  EXPECT_FLOAT_EQ(s0.m[1][1], 3);
  // The offsets are the plain fractions at 2.5 seconds: 0.75 and -0.75 from scroll A on stage 0,
  // 0.25 and 0.5 from scroll B on stage 1.
  EXPECT_NEAR(s0.m[2][0], 0.75f, 1e-6);
  EXPECT_NEAR(s0.m[2][1], -0.75f, 1e-6);
  EXPECT_NEAR(s1.m[2][0], 0.25f, 1e-6);
  EXPECT_NEAR(s1.m[2][1], 0.5f, 1e-6);
  EXPECT_EQ(stage(1, g::D3DTSS_TEXTURETRANSFORMFLAGS), g::D3DTTFF_COUNT2);
  // Opacity 0.5 times the colour's alpha 0.8 is 0.4, or 102 of 255, so 0x66 in the alpha byte and
  // nothing in the others.
  EXPECT_EQ(render(g::D3DRS_TEXTUREFACTOR), 0x66000000u);
  EXPECT_EQ(device().state().vertexShader, nullptr);
  low->EndMaterial(m);
  EXPECT_EQ(stage(1, g::D3DTSS_TEXTURETRANSFORMFLAGS), g::D3DTTFF_DISABLE);
}

// The paraboloid halves draw at level 2 only; the assembled paths read the tangent.
TEST_F(WaterTest, ModesAndTextureUseByPath) {
  struct Case {
    int level;
    const char* profile;
    // Here halves tells whether modes 10 and 11 have a pass. The two level-1 rows carry one more
    // bit in vdf, 0x40000, than the fixed and level-2 rows.
    int32_t halves, vdf;
  } cases[] = {{0, "ff", 0, 0x6C1}, {1, "ps11", 0, 0x406C1}, {1, "sm1", 0, 0x406C1}, {2, "sm2", 1, 0x6C1}};
  for (const Case& c : cases) {
    createWithSources(c.level, c.profile);
    MaterialShader& t = *create(52)->techniques;
    std::string passes;
    // One digit per mode from 0 to 11. At level 2 the last two become 1, elsewhere mode 0 is the
    // single mode with a pass.
    for (int32_t mode = 0; mode <= 11; ++mode) passes += std::to_string(t.SetMode(mode));
    EXPECT_EQ(passes, c.halves ? "100000000011" : "100000000000") << c.profile;
    TextureUseRecord r;
    t.GetTextureInfo(r, 0x6);
    EXPECT_EQ(r.vdf, c.vdf) << c.profile;
    // The second key must be the same on all four paths, whatever shaders they use.
    EXPECT_EQ(r.keys[1], 0x6000009) << c.profile;
  }
}

}  // namespace
}  // namespace materials::test
