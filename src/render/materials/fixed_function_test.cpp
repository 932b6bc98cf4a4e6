/*
 * Checks the fixed-function helpers through what the device recorded. The tests call a material
 * setter or a Begin/End pair, then read back the material, render states, stage states or the
 * stage's matrix; the last one expects an abort when two passes overlap. Where an End operation or
 * the view matters, the test first writes the matching C3DLow field.
 */
#include "render/materials/fixed_function.h"

#include <bit>

#include "host/gfx/device.h"
#include "host/gfxu/matrix.h"
#include "render/materials/material_fixture.h"

namespace materials::test {
namespace {

class FixedFunctionTest : public MaterialTest {
protected:
  void SetUp() override {
    MaterialTest::SetUp();
    createAtLevel(0);
  }
  uint32_t rs(uint32_t state) { return device().state().states.render[state]; }
  static MaterialParam colour(float r, float g, float b, float a) {
    MaterialParam p;
    const float v[4] = {r, g, b, a};
    WriteParamComponents(p, v, 0xF);
    return p;
  }
};

TEST_F(FixedFunctionTest, MaterialSettersFillTheirColumns) {
  FixedFunction::SetFixedMaterial(1, 0, 0, 1);
  // A reference, not a copy: the expectations further down see what the later setter calls wrote.
  const gfx::Material& m = device().state().material;
  EXPECT_EQ(m.Diffuse, (gfx::ColorValue{1, 0, 0, 1}));
  EXPECT_EQ(m.Ambient, m.Diffuse);
  EXPECT_EQ(m.Specular, gfx::ColorValue{});
  EXPECT_EQ(m.Emissive, gfx::ColorValue{});
  EXPECT_EQ(m.Power, 0);
  MaterialParam glow = colour(0.8f, 0.4f, 0.2f, 1), spec = colour(0.5f, 0.25f, 1, 1);
  FixedFunction::SetFixedMaterialSpecularParam(glow, 0.1f, 0.2f, 0.3f, 0.4f, spec, 12);
  // Half the glow, so 0.8, 0.4, 0.2 becomes 0.4, 0.2, 0.1, and the emissive alpha is 0 although
  // the glow's own is 1.
  EXPECT_EQ(m.Emissive, (gfx::ColorValue{0.4f, 0.2f, 0.1f, 0}));
  EXPECT_EQ(m.Specular, (gfx::ColorValue{0.5f, 0.25f, 1, 0}));
  EXPECT_EQ(m.Power, 12);
  FixedFunction::SetFixedMaterialGlowFromParam(glow, spec);
  EXPECT_EQ(m.Diffuse, (gfx::ColorValue{0.5f, 0.25f, 1, 1}));
  // The setter without specular clears the specular colour left by the call before it.
  EXPECT_EQ(m.Specular, gfx::ColorValue{});
}

TEST_F(FixedFunctionTest, AlphaTestedAddPassTurnsTheTestOnAndOffAgain) {
  // EndAddPass goes back to this value, so the test state must be off here for the last two
  // expectations to hold.
  low->alphaTestEnabled = 0;
  FixedFunction::BeginAddPass(true);
  EXPECT_EQ(rs(gfx::D3DRS_ALPHATESTENABLE), 1u);
  EXPECT_EQ(rs(gfx::D3DRS_ALPHAREF), 4u);
  EXPECT_EQ(rs(gfx::D3DRS_SRCBLEND), c3d::kBlendOne);
  EXPECT_EQ(rs(gfx::D3DRS_DESTBLEND), c3d::kBlendOne);
  EXPECT_EQ(rs(gfx::D3DRS_FOGCOLOR), 0u);
  FixedFunction::EndAddPass();
  EXPECT_EQ(rs(gfx::D3DRS_ALPHATESTENABLE), 0u);
  EXPECT_EQ(rs(gfx::D3DRS_ALPHABLENDENABLE), 0u);
}

TEST_F(FixedFunctionTest, MultiplyPassesAndFog) {
  low->fog.enable = 0;
  device().SetRenderState(gfx::D3DRS_FOGCOLOR, 0x123456);
  FixedFunction::BeginMultiplyPass();
  EXPECT_EQ(rs(gfx::D3DRS_FOGCOLOR), 0x123456u) << "fog off leaves the fog colour";
  EXPECT_EQ(rs(gfx::D3DRS_SRCBLEND), c3d::kBlendZero);
  EXPECT_EQ(rs(gfx::D3DRS_DESTBLEND), c3d::kBlendSrcColor);
  FixedFunction::EndMultiplyPass();
  FogParams f;
  f.enable = 1;
  f.colour = 0x10204080;
  low->SetFog(f);
  low->alphaTestEnabled = 1;
  FixedFunction::BeginMultiply2xPass();
  // During the pass the fog colour is a derived one; the fog's own 0x10204080 returns with
  // EndMultiplyPass.
  EXPECT_EQ(rs(gfx::D3DRS_FOGCOLOR), 0x80FFFFu);
  EXPECT_EQ(rs(gfx::D3DRS_SRCBLEND), c3d::kBlendDestColor);
  EXPECT_EQ(rs(gfx::D3DRS_ALPHATESTENABLE), 0u);
  FixedFunction::EndMultiplyPass();
  EXPECT_EQ(rs(gfx::D3DRS_FOGCOLOR), 0x10204080u);
  EXPECT_EQ(rs(gfx::D3DRS_ALPHATESTENABLE), 1u);
}

TEST_F(FixedFunctionTest, ReflectionTexGenUsesTheInverseViewWithoutTranslation) {
  low->view = host::gfxu::MatrixIdentity();
  low->view.m[3][0] = 5;
  low->view.m[0][0] = 2;
  // The view was written directly, so the cached inverse has to be marked stale; the 0.5 expected
  // below is the inverse of the scale 2.
  low->inverseViewValid = 0;
  FixedFunction::BeginReflectionTexGen(2);
  const auto& st = device().state();
  EXPECT_EQ(st.states.stage[2][gfx::D3DTSS_TEXCOORDINDEX], gfx::D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
  EXPECT_EQ(st.states.stage[2][gfx::D3DTSS_TEXTURETRANSFORMFLAGS], gfx::D3DTTFF_COUNT3);
  Mat44 t = std::bit_cast<Mat44>(st.texture[2]);
  EXPECT_FLOAT_EQ(t.m[0][0], 0.5f);
  // The view's translation of 5 must not reach the matrix, because a reflection vector is a
  // direction.
  EXPECT_EQ(t.m[3][0], 0.0f);
  EXPECT_EQ(t.m[3][3], 1.0f);
  FixedFunction::EndReflectionTexGen(2);
  EXPECT_EQ(st.states.stage[2][gfx::D3DTSS_TEXCOORDINDEX], 2u);
  EXPECT_EQ(st.states.stage[2][gfx::D3DTSS_TEXTURETRANSFORMFLAGS], gfx::D3DTTFF_DISABLE);
}

TEST_F(FixedFunctionTest, NestedPassesAssert) {
#ifdef NDEBUG
  GTEST_SKIP() << "assertions are off in this build";
#endif
  // The threadsafe style runs the test again in a fresh process, fixture set-up included, instead
  // of continuing from a fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        FixedFunction::BeginAddPass(false);
        FixedFunction::BeginMultiplyPass();
      },
      "nest");
}

}  // namespace
}  // namespace materials::test
