/*
 * Checks the shader level 0 material technique against the test device: how type ids and
 * parameters become combination keys, which pass layout a device gets, and what state each pass
 * sets and gives back. Most tests create a material, take its technique through generic(), run it
 * with BeginMaterial, BeginMaterialPass and EndMaterial, then read the device's state. Combination
 * records sit in one program-wide list and keep the layout chosen first, so the fixture empties
 * that list around each test. Materials point into the list and have to be released before it is
 * emptied.
 */
#include "render/materials/generic_material.h"

#include <fstream>
#include <sstream>

#include "host/gfx/device.h"
#include "render/device/shader_library.h"
#include "render/materials/material_fixture.h"
#include "render/materials/shader_constants.h"
#include "tools/shaderlib/shaderlib_writer.h"

namespace materials::test {
namespace {

namespace g = host::gfx;
// Key of the lightmap texture parameter; carrying it is what sets hasLightmap in a material's
// combination key.
constexpr uint32_t kLightmapKey = 0x6000007;

// Gives each test an empty combination list, so a layout picked under one device profile can't be
// reused under another.
class GenericMaterialTest : public MaterialTest {
protected:
  void SetUp() override {
    MaterialTest::SetUp();
    GenericMaterialShader::ClearCombinationsForTest();
  }
  void TearDown() override {
    // The techniques hold raw pointers to records in entries and current, so the materials go
    // first and the list second.
    owned.clear();
    GenericMaterialShader::ClearCombinationsForTest();
    MaterialTest::TearDown();
  }
  // A lightmap parameter without a texture. The null is enough here: KeysOfTypeIds shows that the
  // key alone makes a material count as lightmapped.
  static MaterialParam lightmap() {
    MaterialParam p = MaterialParam::textureParamWithKey(kLightmapKey, nullptr);
    p.words[2] = 0;
    return p;
  }
  // The head of the material's technique list, which at shader level 0 is the generic technique
  // for the ordinary type ids used here.
  GenericMaterialShader& generic(RenderMaterial* m) {
    auto* g = dynamic_cast<GenericMaterialShader*>(m->techniques);
    EXPECT_NE(g, nullptr);
    return *g;
  }
  // Reads the device's own state rather than the renderer's cached copy, so a skipped or
  // misdirected set shows up.
  uint32_t stage(uint32_t s, uint32_t state) { return device().state().states.stage[s][state]; }
  uint32_t rs(uint32_t state) { return device().state().states.render[state]; }
};

// Each row is one reduction. Id 90 with a lightmap gives type 7, while 96 without one gives type 2
// and drops the colour; 0x1000000 | 24 behaves as 24 because only the low 24 bits count.
TEST(CombinationTypeTest, TypeIdsReduceToCombinationTypes) {
  struct Row {
    uint32_t id, runtime;
    bool lightmap;
    int32_t type;
    bool forced, dropped;
  } rows[] = {
      {0, 0, false, 1, false, false},    {98, 0, false, 1, false, false},   {5, 0, false, 0, false, false},
      {59, 0, false, 2, false, false},   {73, 0, false, 2, false, false},   {64, 0, false, 3, false, false},
      {75, 0x20, false, 1, false, false}, {78, 0, false, 1, true, false},   {85, 0, false, 6, false, false},
      {90, 0, true, 7, false, false},    {96, 0, false, 2, false, true},    {0x1000000 | 24, 0, false, 1, false, false},
  };
  for (const Row& r : rows) {
    // Both start true, so a row expecting false fails unless the function writes them.
    bool forced = true, dropped = true;
    EXPECT_EQ(CombinationTypeOf(r.id, r.runtime, r.lightmap, forced, dropped), r.type) << r.id;
    EXPECT_EQ(forced, r.forced) << r.id;
    EXPECT_EQ(dropped, r.dropped) << r.id;
  }
}

TEST_F(GenericMaterialTest, EqualKeysShareOneRecordAndReductionDropsReflectionThenSpecular) {
  createAtLevel(0);
  RenderMaterial* a = create(24);
  RenderMaterial* b = create(0);
  EXPECT_EQ(generic(a).entries[0], generic(b).entries[0]);
  EXPECT_EQ(generic(a).entries[0], generic(a).entries[1]) << "no reflection or specular: one record";
  // A reflection amount and a specular colour together, so that the full and the reduced key
  // differ.
  RenderMaterial* c = create(24, {floatOf(0x1000001, 0.5f), colourOf(1, 1, 1, 1, 1)});
  GenericMaterialShader& g = generic(c);
  EXPECT_TRUE(g.entries[0]->key.hasReflection);
  EXPECT_TRUE(g.entries[0]->key.hasSpecular);
  EXPECT_FALSE(g.entries[1]->key.hasReflection);
  EXPECT_TRUE(g.entries[1]->key.hasSpecular);
  // Level 3 selects the reduced key's record and level 0 the full one; the technique object
  // returned is the same in both cases.
  EXPECT_EQ(g.GetTechnique(3), &g);
  EXPECT_EQ(g.current, g.entries[1]);
  g.GetTechnique(0);
  EXPECT_EQ(g.current, g.entries[0]);
  int records = 0;
  for (CombinationRecord* r = GenericMaterialShader::combinations(); r; r = r->next) ++records;
  // Ids 24 and 0 share one type 1 record, and the third material adds its full key and its
  // specular-only key: 1 + 2 = 3.
  EXPECT_EQ(records, 3);
}

TEST_F(GenericMaterialTest, KeysOfTypeIds) {
  createAtLevel(0);
  RenderMaterial* five = create(5, {MaterialParam::textureParam(0, nullptr)});
  EXPECT_EQ(generic(five).current->key.type, 0);
  // Without a lightmap, id 90 falls from type 7 to type 2 and its colour is blacked out in the
  // material itself, with alpha 0.8 kept.
  RenderMaterial* lit = create(90, {colourOf(0, 0.2f, 0.4f, 0.6f, 0.8f)});
  EXPECT_EQ(generic(lit).current->key.type, 2);
  // Starting values opposite to the expected ones, so a GetVector that writes nothing fails.
  float r = 1, g = 1, b = 1, a = 0;
  lit->GetVector(0, r, g, b, a);
  EXPECT_EQ(r + g + b, 0);
  EXPECT_FLOAT_EQ(a, 0.8f);
  RenderMaterial* withMap = create(90, {lightmap()});
  EXPECT_EQ(generic(withMap).current->key.type, 7);
  EXPECT_TRUE(generic(withMap).current->key.hasLightmap);
  // A second-layer mode of 12 is stored in the key as 5.
  RenderMaterial* odd = create(24, {intOf(0x5000002, 12)});
  EXPECT_EQ(generic(odd).current->key.layer2Mode, 5);
}

// Each row names a device profile and a material, then the layout its record should get. Layout 0
// draws in one pass, layouts 1 and 2 in two.
TEST_F(GenericMaterialTest, LayoutChoiceByStagesAndProfile) {
  struct Row {
    const char* profile;
    uint32_t id;
    bool lightmap, reflection;
    int32_t layout, passes;
  } rows[] = {
      {"sm2", 24, false, false, 0, 1},  {"sm2", 64, true, true, 0, 1},    {"legacy3", 64, true, false, 2, 2},
      {"legacy3", 24, true, true, 1, 2}, {"legacy3", 64, true, true, 2, 2}, {"legacy3", 24, true, false, 0, 1},
      // Two stages: three textures fail layouts 0 and 1; layout 1's passes fit.
      {"ff2", 64, false, false, 2, 2},   {"ff2", 24, true, true, 1, 2},     {"ff2", 24, true, false, 0, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.profile) + " " + std::to_string(r.id));
    // Repeated for every row because a record keeps its layout: without the reset, a "legacy3" row
    // could find the layout chosen under "sm2".
    owned.clear();
    GenericMaterialShader::ClearCombinationsForTest();
    createAtLevel(0, r.profile);
    std::vector<MaterialParam> params;
    if (r.lightmap) params.push_back(lightmap());
    if (r.reflection) params.push_back(floatOf(0x1000001, 1));
    RenderMaterial* m = create(r.id, params);
    EXPECT_EQ(generic(m).current->layout, r.layout);
    EXPECT_EQ(low->BeginMaterial(m, 0), r.passes);
    low->EndMaterial(m);
  }
}

TEST_F(GenericMaterialTest, PaletteModesAndThreeStageDevices) {
  createAtLevel(0, "legacy3");
  RenderMaterial* m = create(24);
  // Zero passes means the mode can't be drawn on this device. EndMaterial is still called, to pair
  // with BeginMaterial.
  EXPECT_EQ(low->BeginMaterial(m, 7), 0) << "mode 7 on a three-stage device";
  low->EndMaterial(m);
  EXPECT_EQ(low->BeginMaterial(m, 9), 4);
  low->EndMaterial(m);
  EXPECT_EQ(low->BeginMaterial(m, 3), 1);
  low->EndMaterial(m);
}

// One type-1 material in each layout: the Part's stage states after each pass.
TEST_F(GenericMaterialTest, OneMaterialThroughTheThreeLayouts) {
  createAtLevel(0);
  RenderMaterial* m = create(24, {lightmap(), MaterialParam::textureParam(0, nullptr)});
  GenericMaterialShader& g = generic(m);
  // Pass -1 is the closing step that puts the stages back. Columns are the colour operations of
  // stages 0 and 1, stage 0's coordinate set, the source blend factor and whether blending is on.
  struct Row {
    int32_t layout, pass;
    uint32_t op0, op1, tci0, src, alphaBlend;
  } rows[] = {
      {0, 0, g::D3DTOP_SELECTARG1, g::D3DTOP_MODULATE2X, 0, 2, 0},
      {0, -1, g::D3DTOP_MODULATE, g::D3DTOP_DISABLE, 0, 2, 0},
      {1, 0, g::D3DTOP_SELECTARG1, g::D3DTOP_MODULATE2X, 0, 2, 0},
      {1, 1, g::D3DTOP_SELECTARG2, g::D3DTOP_DISABLE, 0, 2, 1},
      {1, -1, g::D3DTOP_MODULATE, g::D3DTOP_DISABLE, 0, 2, 0},
      {2, 0, g::D3DTOP_SELECTARG1, g::D3DTOP_DISABLE, 0, 2, 0},
      {2, 1, g::D3DTOP_SELECTARG1, g::D3DTOP_DISABLE, 1, 9, 1},
      {2, -1, g::D3DTOP_MODULATE, g::D3DTOP_DISABLE, 0, 9, 0},
  };
  // The renderer's remembered source factor and the device's are set to the same value, so the
  // rows start from a known state.
  low->srcBlend = 2;
  device().SetRenderState(g::D3DRS_SRCBLEND, 2);
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.layout) + " pass " + std::to_string(r.pass));
    // Overwrites the chosen layout in the record, which takes the technique through layouts this
    // device would not pick by itself.
    g.current->layout = r.layout;
    g.SetMode(0);
    g.BeginPass(r.pass);
    EXPECT_EQ(stage(0, g::D3DTSS_COLOROP), r.op0);
    EXPECT_EQ(stage(1, g::D3DTSS_COLOROP), r.op1);
    EXPECT_EQ(stage(0, g::D3DTSS_TEXCOORDINDEX), r.tci0);
    // The source factor is compared for drawing passes only; the src column of the -1 rows is not
    // used.
    if (r.pass >= 0) {
      EXPECT_EQ(rs(g::D3DRS_SRCBLEND), r.src);
    }
    EXPECT_EQ(rs(g::D3DRS_ALPHABLENDENABLE), r.alphaBlend);
  }
}

// Every type and layout returns the device to its state before the material, but
// for what the passes leave by design: the texture factor, layout 0's alpha
// argument 2 of stage 0 (TFACTOR at its end) and the binding's sampler filters.
TEST_F(GenericMaterialTest, EveryTypeAndLayoutRestoresTheDevice) {
  createAtLevel(0);
  // These reduce to types 0, 1, 2, 3 and 6, and id 90 to type 7 with a lightmap or 2 without.
  const uint32_t ids[] = {5, 24, 59, 64, 85, 90};
  for (uint32_t id : ids) {
    // Plain, lightmapped, reflective and specular, lightmapped with layer mode 7.
    for (int variant = 0; variant < 4; ++variant) {
      bool withLightmap = variant == 1 || variant == 3;
      std::vector<MaterialParam> params{MaterialParam::textureParam(0, nullptr),
                                        MaterialParam::textureParamWithKey(0x6000009, nullptr)};
      if (withLightmap) params.push_back(lightmap());
      if (variant == 2) {
        params.push_back(floatOf(0x1000001, 0.5f));
        params.push_back(colourOf(1, 1, 1, 1, 1));
      }
      if (variant == 3) params.push_back(intOf(0x5000002, 7));
      RenderMaterial* m = create(id, params);
      for (int32_t layout = 0; layout < 3; ++layout) {
        SCOPED_TRACE(std::to_string(id) + " variant " + std::to_string(variant) + " layout " + std::to_string(layout));
        generic(m).current->layout = layout;
        // A copy of the whole state block, taken before BeginMaterial so that the changes of
        // begin, passes and end are all covered.
        g::StateBlock before = device().state().states;
        int32_t passes = low->BeginMaterial(m, 0);
        for (int32_t p = 0; p < passes; ++p) low->BeginMaterialPass(m, p);
        low->EndMaterial(m);
        g::StateBlock after = device().state().states;
        // The states left changed by design are copied back from the first snapshot, which lets
        // the loops below compare everything else without exceptions.
        after.render[g::D3DRS_TEXTUREFACTOR] = before.render[g::D3DRS_TEXTUREFACTOR];
        if (layout == 0) after.stage[0][g::D3DTSS_ALPHAARG2] = before.stage[0][g::D3DTSS_ALPHAARG2];
        for (size_t i = 0; i < before.render.size(); ++i) EXPECT_EQ(after.render[i], before.render[i]) << "render " << i;
        for (size_t s = 0; s < 4; ++s)
          for (size_t i = 0; i < before.stage[s].size(); ++i)
            EXPECT_EQ(after.stage[s][i], before.stage[s][i]) << "stage " << s << " state " << i;
        EXPECT_EQ(device().state().textures[0], nullptr);
      }
    }
  }
}

TEST_F(GenericMaterialTest, TextureInfoByType) {
  createAtLevel(0);
  TextureUseRecord r;
  // Id 64 has two textures, and the lightmap takes the third and last slot. The vertex flags 0x7
  // come back in the low byte with 0xC0 added.
  create(64, {lightmap()})->GetTextureInfo(r, 0x7);
  EXPECT_EQ(r.slotCount, 3);
  EXPECT_EQ(r.keys[1], 0x6000009);
  EXPECT_EQ(r.keys[2], static_cast<int32_t>(kLightmapKey));
  EXPECT_EQ(r.vdf & 0xFF, 0xC7);
}

TEST_F(GenericMaterialTest, PaletteShadersAssembleFromTheSource) {
  std::ifstream file(CRVN_SHADER_DIR "/layered_PalSkinned.vsh");
  ASSERT_TRUE(file.good());
  std::stringstream text;
  text << file.rdbuf();
  createAtLevel(0);
  // Packs the shader source into library form in memory, so the test needs no prebuilt library
  // file.
  std::vector<uint8_t> data = shaderlib::libraryData({{"layered_PalSkinned.vsh", text.str()}});
  ASSERT_TRUE(shaderLibrary().read({reinterpret_cast<const std::byte*>(data.data()),
                                    reinterpret_cast<const std::byte*>(data.data() + data.size())}));
  // Drops whatever set the library already holds, so the shaders checked below come from the
  // source just read.
  GenericMaterialShader::FreeShaderSet(library());
  GenericMaterialShader::LoadShaderSet(library());
  const TechniqueClassState& s = library().classState(TechniqueClass::GenericMaterialShader);
  for (g::VertexShader* v : s.vertexShaders) EXPECT_NE(v, nullptr);
  RenderMaterial* m = create(24);
  ASSERT_EQ(low->BeginMaterial(m, 6), 1);
  low->BeginMaterialPass(m, 0);
  // Palette mode 6 draws with the second of the four shaders, and EndMaterial has to unbind it
  // again.
  EXPECT_EQ(device().state().vertexShader, s.vertexShaders[1]);
  EXPECT_EQ(low->shaderConstants()->vsRequestCount, 4);
  low->EndMaterial(m);
  EXPECT_EQ(device().state().vertexShader, nullptr);
  // Materials go first, then the renderer, and the shader library they drew from last.
  owned.clear();
  low.reset();
  FreeShaderLib();
}

}  // namespace
}  // namespace materials::test
