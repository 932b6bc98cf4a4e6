/*
 * Draws ComplexMaterialShader materials and reads back what reached the device: bound shaders,
 * constant registers, render states and debug lines. ComplexPassTest captures the debug output,
 * and its start() installs a small fragment library before a test creates materials. draw() opens
 * a material and its first pass and leaves it open, so a test checks the state and then calls
 * EndMaterial itself. ComplexShadowTest adds a ShadowRenderer; the fragments lack the shadow
 * names, so a failed link there reveals which pair a pass chose.
 */
#include <string>
#include <vector>

#include "host/gfx/device.h"
#include "host/os/debug_output.h"
#include "render/device/shader_library.h"
#include "render/device/shadow.h"
#include "render/device/texture.h"
#include "render/materials/complex_material.h"
#include "render/materials/material_color.h"
#include "render/materials/material_fixture.h"
#include "render/materials/shader_constants.h"
#include "tools/shaderlib/shaderlib_writer.h"

namespace materials::test {
namespace {

using X = ComplexMaterialShader;

// The fragments of a one-texture material lit by the sun, and nothing else.
const char* const kFragments = R"(
fragment vs TransformNormalVS
  in position, POSITION
  out clip, POSITION
  const WorldViewProj, 4, c0
  m4x4 clip, position, WorldViewProj
end
fragment vs FogVS
  in clip, POSITION
  out fog, FOG
  mov fog.x, clip.z
end
fragment vs LayerTexVS
  in uv, TEXCOORD0
  out uvOut, TEXCOORD0
  mov uvOut.xy, uv
end
fragment vs LightingDiffuseVS
  in normal, NORMAL
  out light, COLOR0
  const Sun, 1, c4
  dp3 light, normal, Sun
end
fragment ps LayerTexPS
  in uv, TEXCOORD0
  out colour, Layer
  sampler Sampler0, 2d
  texld colour, uv, Sampler0
end
fragment ps LightingDiffusePS
  in colour, Layer
  in light, COLOR0
  out result, COLOR0
  mul result, colour, light
end
)";

// Int keys take x alone, and a packed value such as 0x00040002 (262146) survives the trip through
// float because it is below 2^24. Kinds other than color and int store x to w as floats in words 1
// to 4.
MaterialParam param(uint32_t key, float x, float y = 0, float z = 0, float w = 0) {
  MaterialParam p;
  p.key = key;
  if (ParamKindOf(key) == MaterialParam::kColor) {
    const float v[4] = {x, y, z, w};
    WriteParamComponents(p, v, 0xF);
  } else if (ParamKindOf(key) == MaterialParam::kInt) {
    p.words[0] = static_cast<uint32_t>(static_cast<int32_t>(x));
  } else {
    p.setWordF(1, x);
    p.setWordF(2, y);
    p.setWordF(3, z);
    p.setWordF(4, w);
  }
  return p;
}

class ComplexPassTest : public MaterialTest {
protected:
  void SetUp() override {
    MaterialTest::SetUp();
    // The observer captures this, so TearDown has to put the previous one back before the fixture
    // goes away.
    previous_ = host::os::setDebugOutputObserver(
        [this](const std::string&, const std::string& text) { lines.push_back(text); });
  }
  void TearDown() override {
    host::os::setDebugOutputObserver(previous_);
    // Materials are released while low still exists; the shader library is freed after low.
    owned.clear();
    low.reset();
    FreeShaderLib();
    MaterialTest::TearDown();
  }
  // Level 2 with the test fragments as "Complex.fx" (or none).
  void start(bool withFragments = true) {
    createAtLevel(2);
    std::vector<uint8_t> data = shaderlib::libraryData({{withFragments ? "Complex.fx" : "Other.fx", kFragments}});
    ASSERT_TRUE(shaderLibrary().read({reinterpret_cast<const std::byte*>(data.data()),
                                      reinterpret_cast<const std::byte*>(data.data() + data.size())}));
    // The set is dropped and loaded again so that it is built from the library just read; without
    // a "Complex.fx" entry complexLinker stays null. Clearing lines afterwards keeps loading
    // messages out of the tests' counts.
    X::FreeShaderSet(library());
    X::LoadShaderSet(library());
    lines.clear();
  }
  // Expects exactly one pass. A failed ASSERT leaves this helper but not the calling test. The
  // caller owes an EndMaterial, and checks bound shaders before it, since it unbinds them.
  void draw(RenderMaterial* m, int32_t mode = 0) {
    ASSERT_EQ(low->BeginMaterial(m, mode), 1);
    low->BeginMaterialPass(m, 0);
  }
  // Valid while the technique is a ComplexMaterialShader; the level-change test does its own cast
  // because the class changes there.
  X& complex(RenderMaterial* m) { return *dynamic_cast<X*>(m->techniques); }
  const float* vs(int reg) { return low->shaderConstants()->vsRegisters[reg]; }
  const float* ps(int reg) { return low->shaderConstants()->psRegisters[reg]; }
  // Copies a register so that EXPECT_EQ compares and prints four floats at once. The comparison is
  // exact, so expected values must round as the computed ones do.
  static std::vector<float> v(const float* r) { return {r[0], r[1], r[2], r[3]}; }

  std::vector<std::string> lines;

private:
  host::os::DebugOutputObserver previous_;
};

using F = std::vector<float>;

TEST_F(ComplexPassTest, EqualKeysShareLinkedPairs) {
  start();
  ASSERT_NE(library().complexLinker, nullptr);
  RenderMaterial* a = create(0);
  RenderMaterial* b = create(24);
  draw(a);
  ShaderPair& pair = complex(a).current->pairs[0];
  ASSERT_NE(pair.vertexShader, nullptr);
  ASSERT_NE(pair.pixelShader, nullptr);
  EXPECT_EQ(device().state().vertexShader, pair.vertexShader);
  EXPECT_EQ(pair.samplerMap[X::SamplerTexture0], 0);
  low->EndMaterial(a);
  EXPECT_EQ(device().state().vertexShader, nullptr);
  int32_t shaders = low->vertexShaderCount + low->pixelShaderCount;
  // Ids 0 and 24 give equal keys, so this draw finds the pair already linked in the shared record
  // and the shader counts stay put.
  draw(b);
  low->EndMaterial(b);
  EXPECT_EQ(low->vertexShaderCount + low->pixelShaderCount, shaders);
  EXPECT_EQ(complex(b).current, complex(a).current);
  EXPECT_TRUE(lines.empty());
}

TEST_F(ComplexPassTest, AFailedPairIsReportedOnceAndDrawsWithoutShadersOrTextures) {
  start();
  RenderMaterial* m = create(5);  // colour only: no such fragments here
  // The second draw finds the pair marked as failed and does not link again, hence one message for
  // two draws.
  for (int i = 0; i < 2; ++i) {
    draw(m);
    low->EndMaterial(m);
  }
  ShaderPair& pair = complex(m).current->pairs[0];
  EXPECT_EQ(pair.failed, 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "CreateShaderPS20 failed"), 1);
  EXPECT_EQ(std::count(pair.samplerMap, pair.samplerMap + ShaderPair::kSamplers, ShaderPair::kNoSampler),
            ShaderPair::kSamplers);
  EXPECT_EQ(device().state().pixelShader, nullptr);
}

TEST_F(ComplexPassTest, WithoutALinkerNoPairIsBuilt) {
  start(false);
  EXPECT_EQ(library().complexLinker, nullptr);
  RenderMaterial* m = create(0);
  draw(m);
  EXPECT_EQ(complex(m).current->pairs[0].vertexShader, nullptr);
  // failed stays 0: with no linker nothing was tried, which is a different state from a link that
  // failed.
  EXPECT_EQ(complex(m).current->pairs[0].failed, 0);
  low->EndMaterial(m);
}

TEST_F(ComplexPassTest, PassConstantsOfTheRegisterMap) {
  start();
  low->SetOpacity(0.5f);
  low->materialScale = 2;
  RenderMaterial* m = create(69, {param(0x0000000, 0.5f, 0.25f, 1, 0.8f), param(0x0000002, 1, 0.5f, 0.25f, 1),
                                  param(0x1000004, 0.3f), param(0x1000005, 0.7f), param(0x1000002, 0.25f),
                                  param(0x4000000, 0.1f, 0.2f, 0.3f, 0.4f), param(0x1000006, 0.5f)});
  draw(m);
  // The alpha is the colour's 0.8 times the opacity 0.5, which is 0.4; the rgb arrives as given.
  EXPECT_EQ(v(vs(22)), (F{0.5f, 0.25f, 1, 0.4f}));
  // The second colour arrives halved: (1, 0.5, 0.25) becomes (0.5, 0.25, 0.125).
  EXPECT_EQ(v(vs(23)), (F{0.5f, 0.25f, 0.125f, 0}));
  EXPECT_EQ(v(vs(25)), (F{1, 0, 0.75f, 0.25f}));
  EXPECT_EQ(v(ps(0)), (F{0, 0, 0, 0.4f}));
  EXPECT_EQ(v(ps(1)), (F{0, 0, 0.3f, 0.7f}));
  EXPECT_EQ(v(ps(2)), (F{0.1f, 0.2f, 0.3f, 0.4f}));
  EXPECT_EQ(v(ps(5)), (F{0, 0, 0.75f, 0.25f}));
  // x is materialScale and w the value of key 0x1000006.
  EXPECT_EQ(v(ps(6)), (F{2, 0, 0, 0.5f}));
  low->EndMaterial(m);

  RenderMaterial* mirrored = create(0, {param(0x6000007, 0)});
  // index translates the shader's own parameter number into a position in the material's params.
  mirrored->params[static_cast<size_t>(complex(mirrored).index[X::Lightmap])].words[2] = 0;
  low->paraboloidState = 1;
  low->techniqueLevel = 0;
  draw(mirrored, 0);
  EXPECT_EQ(device().state().states.render[host::gfx::D3DRS_CULLMODE], host::gfx::D3DCULL_CW);
  EXPECT_EQ(v(vs(2)), (F{0, 0, -1, 0.0001f}));
  EXPECT_EQ(v(vs(3)), (F{0, 0, 1, 10}));
  low->EndMaterial(mirrored);
  // The cull mode set for the pass lasts until EndMaterial, which puts back the one held in low.
  EXPECT_EQ(device().state().states.render[host::gfx::D3DRS_CULLMODE], low->cullMode);
  low->paraboloidState = 0;
}

TEST_F(ComplexPassTest, TilingConstantsByTileMode) {
  start();
  Texture* tile = low->CreateTexture(64, 32, 1, 3);
  ASSERT_NE(tile, nullptr);
  // The packed tiling 0x00040002 holds 2 in its low half and 4 in its high half, so a 64 x 32 tile
  // gives 2 / 64 = 0.03125 and 4 / 32 = 0.125. Modes 1, 2 and 4 behave as bits, each with its own
  // flag in pixel register 5 and its own place for the scale. Mode 6 is 2 | 4: both flags rise,
  // but the scale goes to mode 2's place alone.
  const struct {
    int32_t mode;
    F c26, c27, ps5;
  } rows[] = {
      {1, {2 / 64.0f, 4 / 32.0f, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}},
      {2, {0, 0, 2 / 64.0f, 4 / 32.0f}, {0, 0, 0, 0}, {0, 1, 0, 0}},
      {4, {0, 0, 0, 0}, {2 / 64.0f, 4 / 32.0f, 0, 0}, {0, 0, 1, 0}},
      {6, {0, 0, 2 / 64.0f, 4 / 32.0f}, {0, 0, 0, 0}, {0, 1, 1, 0}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.mode);
    MaterialParam texture = MaterialParam::textureParamWithKey(0x600000c, tile);
    texture.words[2] = 0;
    RenderMaterial* m = create(64, {texture, param(0x5000005, static_cast<float>(r.mode)),
                                    param(0x5000006, static_cast<float>(0x00040002))});
    ASSERT_TRUE(complex(m).current->key.tiled);
    draw(m);
    EXPECT_EQ(v(vs(26)), r.c26);
    EXPECT_EQ(v(vs(27)), r.c27);
    EXPECT_EQ(v(ps(5)), r.ps5);
    low->EndMaterial(m);
  }
  // The materials refer to tile, so they are released first.
  owned.clear();
  delete tile;
}

TEST_F(ComplexPassTest, ALevelChangeBetweenDrawsRebuildsTheTechnique) {
  start();
  RenderMaterial* m = create(0);
  draw(m);
  low->EndMaterial(m);
  changeLevel(0);
  // draw() insists on a single pass, while the technique of level 0 may have its own count, so the
  // protocol is spelled out here.
  EXPECT_EQ(low->BeginMaterial(m, 0) > 0, true);
  low->BeginMaterialPass(m, 0);
  low->EndMaterial(m);
  EXPECT_EQ(dynamic_cast<X*>(m->techniques), nullptr);
  changeLevel(2);
  draw(m);
  low->EndMaterial(m);
  EXPECT_NE(dynamic_cast<X*>(m->techniques), nullptr);
}

// Which pair a pass took: the test fragments have none of the shadow names, so the
// pair it linked failed.
int failedPair(X& x) {
  // Gives the lowest failed index, or -1 for none. Equal keys share a record and failures stay in
  // it, so the answer may stem from an earlier draw.
  for (int i = 0; i < ComplexCacheRecord::kPairs; ++i) {
    if (x.current->pairs[i].failed) return i;
  }
  return -1;
}

// The map is 64 x 32 so that a mix-up of width and height shows in the offsets, and the identity
// shadow matrix leaves the pass's own scale and offset visible in the registers.
class ComplexShadowTest : public ComplexPassTest {
protected:
  void SetUp() override {
    ComplexPassTest::SetUp();
    start();
    map = low->CreateTexture(64, 32, 1, 3);
    tiles = low->CreateTexture(8, 8, 1, 3);
    shadows.shadowTarget = map;
    shadows.tileMapTarget = tiles;
    shadows.shadowMatrix = Mat44::identity();
    low->shadowRenderer = &shadows;
    low->shadowReceiving = 1;
    low->SetViewMatrix(nullptr, nullptr);
  }
  void TearDown() override {
    // low lets go of the renderer first, then the materials go, then the textures, and the base
    // class ends low last.
    low->shadowRenderer = nullptr;
    owned.clear();
    delete map;
    delete tiles;
    ComplexPassTest::TearDown();
  }
  RenderMaterial* lightmapped() {
    MaterialParam lm = MaterialParam::textureParamWithKey(0x6000007, nullptr);
    lm.words[2] = 0;
    return create(0, {lm});
  }
  ShadowRenderer shadows;
  Texture* map = nullptr;
  Texture* tiles = nullptr;
};

TEST_F(ComplexShadowTest, KindOneMatricesOfALightmappedMaterial) {
  shadows.mode = 1;
  const float height[4] = {1, 2, 3, 4};
  std::copy(height, height + 4, shadows.heightVector);
  RenderMaterial* m = lightmapped();
  draw(m);
  EXPECT_EQ(failedPair(complex(m)), ComplexCacheRecord::PairIndex(0, 1, 0));
  // Maps -1..1 to 0..1 plus half a texel: 0.5 + 0.5 / 64 = 0.5078125 in x and 0.5 + 0.5 / 32 =
  // 0.515625 in y. The y scale is negative because texture rows run downwards.
  EXPECT_EQ(v(vs(34)), (F{0.5f, 0, 0, 0.5f + 0.5f / 64}));
  EXPECT_EQ(v(vs(35)), (F{0, -0.5f, 0, 0.5f + 0.5f / 32}));
  EXPECT_EQ(v(vs(36)), (F{1, 2, 3, 4}));
  EXPECT_EQ(v(vs(37)), (F{0, 0, 0, 1}));
  low->EndMaterial(m);
  RenderMaterial* plain = create(0);
  draw(plain);
  EXPECT_EQ(failedPair(complex(plain)), -1) << "kind 1 needs a lightmap";
  low->EndMaterial(plain);
}

TEST_F(ComplexShadowTest, KindTwoByTargetKindAndWithoutADepthRange) {
  shadows.mode = 2;
  shadows.depthRange = 100;
  RenderMaterial* m = create(0);
  draw(m);
  EXPECT_EQ(failedPair(complex(m)), ComplexCacheRecord::PairIndex(0, 2, 0));
  // No half texel is added for this target. The depth row carries an offset of -0.3 / 100 =
  // -0.003, and c37 holds 0.01 / 100 = 0.0001.
  EXPECT_EQ(v(vs(34)), (F{0.5f, 0, 0, 0.5f}));
  EXPECT_EQ(v(vs(36)), (F{0, 0, 1, -0.3f / 100}));
  EXPECT_EQ(v(vs(37)), (F{0, 0, 0.01f / 100, 0}));
  low->EndMaterial(m);
  EXPECT_EQ(lines.back(), "CreateShaderPS20 failed");

  // Below the least depth range the pass drops the shadow: no infinite constant.
  shadows.depthRange = 1e-7f;
  RenderMaterial* other = create(24);
  EXPECT_EQ(complex(other).current, complex(m).current);
  // The first draw left 0.0001 here; zeroing it proves that the next draw does not write the
  // register.
  low->shaderConstants()->vsRegisters[37][2] = 0;
  draw(other);
  // The shared record already holds the failed shadow pair, so failedPair would report that one;
  // pair 0 is read directly instead.
  EXPECT_EQ(complex(other).current->pairs[0].failed, 0);
  EXPECT_EQ(vs(37)[2], 0.0f);
  low->EndMaterial(other);
  low->shadowReceiving = 0;
}

TEST_F(ComplexShadowTest, KindOneWithoutAMapSizeDropsTheShadow) {
  shadows.mode = 1;
  map->width = 0;
  RenderMaterial* m = lightmapped();
  draw(m);
  // The test library has no lightmap fragments, so even the unshadowed pair fails, and its index
  // shows that the shadow was dropped.
  EXPECT_EQ(failedPair(complex(m)), ComplexCacheRecord::PairIndex(0, 0, 0));
  low->EndMaterial(m);
}

TEST_F(ComplexPassTest, ASamplerRegisterPastTheDeviceIsSkippedAndReportedOnce) {
  start();
  RenderMaterial* m = create(0);
  draw(m);
  low->EndMaterial(m);
  ShaderPair& pair = complex(m).current->pairs[0];
  // The pair must be linked before its map is altered, hence the draw above. The next pass
  // replaces the 16 with kNoSampler, which leaves the last draw nothing to report.
  pair.samplerMap[X::SamplerTexture0] = 16;
  for (int i = 0; i < 2; ++i) {
    draw(m);
    low->EndMaterial(m);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"ComplexMaterialShader: sampler 0 maps to register 16, skipped\n"}));
  EXPECT_EQ(pair.samplerMap[X::SamplerTexture0], ShaderPair::kNoSampler);
}

TEST_F(ComplexPassTest, LayerModesOutsideTheRangeAreReportedPerMaterial) {
  start();
  MaterialParam mode2;
  mode2.key = 0x5000002;
  mode2.words[0] = 12;
  // The message comes from creating a material, not from drawing it. Two materials with equal keys
  // still give two messages.
  create(69, {mode2});
  create(69, {mode2});
  EXPECT_EQ(lines, (std::vector<std::string>(2, "ComplexMaterialShader: layer-2 mode 12 read as 5\n")));
}

}  // namespace
}  // namespace materials::test
