/*
 * Checks how a material's id and parameters turn into ComplexMaterialShader state, without
 * drawing. The id gives a layer type; type and parameters give a full key and a reduced one; each
 * key leads to a record that materials with equal keys share. GetTechnique switches between the
 * two records, while GetMaxBones and GetTextureInfo answer from the resulting setup. Tests call
 * createAtLevel first, since the library and the device caps they look at belong to it.
 */
#include "render/materials/complex_material.h"

#include <string>
#include <vector>

#include "host/gfx/device.h"
#include "render/materials/material_color.h"
#include "render/materials/material_fixture.h"
#include "render/materials/shader_constants.h"

namespace materials::test {
namespace {

using X = ComplexMaterialShader;

// A null texture with word 2 zeroed still counts as a parameter that is present: kLightmap alone
// is enough to put L into a key.
MaterialParam textureAt(uint32_t key) {
  MaterialParam p = MaterialParam::textureParamWithKey(key, nullptr);
  p.words[2] = 0;
  return p;
}

const MaterialParam kLightmap = textureAt(0x6000007);
const MaterialParam kTile = textureAt(0x600000c);
const MaterialParam kBump = floatOf(0x1000002, 0.5f);
const MaterialParam kReflection = floatOf(0x1000001, 0.5f);
const MaterialParam kSpecular = colourOf(0x0000001, 1, 1, 1, 1);
const MaterialParam kMaskFactor = floatOf(0x1000006, 0.5f);
const MaterialParam kPlanar = intOf(0x5000004, 1);
const MaterialParam kTileMode = intOf(0x5000005, 2);
const MaterialParam kMix = floatOf(0x1000008, 0.25f);

// Casts a material's technique and reports a test failure when it belongs to another class, as
// happens with the special ids.
class ComplexMaterialTest : public MaterialTest {
protected:
  X& complex(RenderMaterial* m) {
    auto* x = dynamic_cast<X*>(m->techniques);
    EXPECT_NE(x, nullptr);
    return *x;
  }
};

TEST(ComplexTypeTest, TypeIdsGiveLayerTypes) {
  // Id 78 has the layer type of id 0 but is plain. The last row shows that the high bits of an id
  // do not matter: 0x3000000 | 64 has type 3, the type that 64 has in the key table below.
  const struct {
    uint32_t id;
    int32_t type;
    bool plain;
  } rows[] = {{0, 1, false},  {79, 1, false}, {78, 1, true},  {59, 2, false}, {68, 3, false},
              {69, 4, false}, {75, 5, false}, {86, 6, false}, {87, 7, false}, {96, 8, false},
              {5, 0, false},  {97, 0, false}, {0x3000000 | 64, 3, false}};
  for (const auto& r : rows) {
    // Starts as the opposite of the expected value, so the test fails if the call leaves the flag
    // unwritten.
    bool plain = !r.plain;
    EXPECT_EQ(ComplexTypeOf(r.id, plain), r.type) << r.id;
    EXPECT_EQ(plain, r.plain) << r.id;
  }
}

TEST_F(ComplexMaterialTest, ParametersKeysAndReducedKeys) {
  createAtLevel(2);
  ASSERT_TRUE(library().complexFamilyActive);
  // The letters stand for features left in the key. A lightmap or tiling removes bump, and bump or
  // tiling removes reflection. Reduction drops bump alone if there is one, so BSM becomes SM;
  // otherwise it clears specular, mask and reflection together, so MSR becomes empty. A lightmap
  // stays in both keys. planar and mix are the parameter values after building: planar falls to 0
  // without a lightmap, and a mix of 0.25 returns to 1 once reflection is gone.
  const struct {
    const char* name;
    uint32_t id;
    std::vector<MaterialParam> params;
    ComplexKey full, reduced;
    int32_t planar;
    float mix;
  } rows[] = {
      {"plain", 0, {}, complexKey(1, ""), complexKey(1, ""), 0, 1},
      {"lightmapped bump has no bump", 0, {kLightmap, kBump}, complexKey(1, "L"), complexKey(1, "L"), 0, 1},
      {"no lightmap, no planar", 0, {kPlanar, kSpecular}, complexKey(1, "S"), complexKey(1, ""), 0, 1},
      {"planar kept with a lightmap", 0, {kLightmap, kPlanar, kReflection, kMix}, complexKey(1, "LR"), complexKey(1, "L"), 1,
       0.25f},
      {"id 78 clears specular and mask", 78, {kSpecular, kMaskFactor}, complexKey(1, ""), complexKey(1, ""), 0, 1},
      {"type 0 is never masked", 5, {kMaskFactor}, complexKey(0, ""), complexKey(0, ""), 0, 1},
      {"mask settings mask", 64, {vec4Of(0x4000000, 0, 1, 0, 0)}, complexKey(3, "M"), complexKey(3, ""), 0, 1},
      {"tiling clears bump and reflection", 64, {kTile, kTileMode, kBump, kReflection, kMix}, complexKey(3, "T"),
       complexKey(3, ""), 0, 1},
      {"tile texture without a mode", 64, {kTile}, complexKey(3, ""), complexKey(3, ""), 0, 1},
      {"bump clears reflection, reduces first", 0, {kBump, kReflection, kSpecular, kMaskFactor}, complexKey(1, "BSM"),
       complexKey(1, "SM"), 0, 1},
      {"reduction drops the rest", 92, {kReflection, kSpecular, kMaskFactor, kMix}, complexKey(8, "MSR"), complexKey(8, ""), 0,
       0.25f},
      {"modes outside 1..8 read as 5", 69, {intOf(0x5000002, 9), intOf(0x5000003, 0)}, complexKey(4, ""), complexKey(4, ""), 0,
       1},
      {"modes kept", 74, {intOf(0x5000002, 8), intOf(0x5000003, 1)}, complexKey(5, "", 8, 1), complexKey(5, "", 8, 1), 0, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    RenderMaterial* m = create(r.id, r.params);
    ASSERT_NE(m, nullptr);
    // A special id reaches the class only when built directly.
    std::unique_ptr<MaterialShader> direct;
    if (!dynamic_cast<X*>(m->techniques)) direct.reset(BuildTechnique(TechniqueClass::ComplexMaterialShader, *m));
    X& x = direct ? static_cast<X&>(*direct) : complex(m);
    EXPECT_TRUE(x.records[0]->key == r.full);
    EXPECT_TRUE(x.records[1]->key == r.reduced);
    // A new technique starts on the full record; the reduced one waits for a GetTechnique call.
    EXPECT_EQ(x.current, x.records[0]);
    // Read from the material, not from the row's input, because building corrects the stored
    // values.
    EXPECT_EQ(intParam(*m, 0x5000004), r.planar);
    EXPECT_EQ(m->params[static_cast<size_t>(x.index[X::ReflectionMix])].wordF(1), r.mix);
  }
}

TEST_F(ComplexMaterialTest, TheParameterListInOrder) {
  createAtLevel(2);
  RenderMaterial* m = create(0);
  // The order of X's parameter numbers: index[i] must lead to the parameter with keys[i], wherever
  // it sits in params.
  const uint32_t keys[X::kParamCount] = {0x6000007, 0x6000003, 0x7000000, 0x6000000, 0x6000009, 0x600000a,
                                         0x6000002, 0x0000000, 0x0000002, 0x5000002, 0x5000003, 0x1000004,
                                         0x1000005, 0x1000001, 0x1000002, 0x0000001, 0x1000000, 0x1000006,
                                         0x4000000, 0x1000008, 0x600000c, 0x5000005, 0x5000006, 0x5000004};
  X& x = complex(m);
  for (int i = 0; i < X::kParamCount; ++i) EXPECT_EQ(m->params[static_cast<size_t>(x.index[i])].key, keys[i]) << i;
  // Defaults of a material given no parameters: the packed tiling has 1 in both halves, and the
  // layer mode is 5.
  EXPECT_EQ(intParam(*m, 0x5000006), 0x10001);
  EXPECT_EQ(intParam(*m, 0x5000002), 5);
}

TEST_F(ComplexMaterialTest, EqualKeysShareTheirRecordsAndLevelsChooseThem) {
  createAtLevel(2);
  RenderMaterial* a = create(24, {kBump});
  RenderMaterial* b = create(28, {kBump});
  // Ids 24 and 28 have the same type, so equal parameters lead to the same two records.
  EXPECT_EQ(complex(a).records[0], complex(b).records[0]);
  EXPECT_EQ(complex(a).records[1], complex(b).records[1]);
  // The list head is still the reduced record from a, so creating b added nothing in front of it.
  EXPECT_EQ(library().complexRecords, complex(a).records[1]);
  // A level does not produce another object: the same technique comes back with current moved to
  // the reduced record, and level 0 moves it back.
  EXPECT_EQ(complex(a).GetTechnique(1), &complex(a));
  EXPECT_EQ(complex(a).current, complex(a).records[1]);
  complex(a).GetTechnique(0);
  EXPECT_EQ(complex(a).current, complex(a).records[0]);
}

TEST_F(ComplexMaterialTest, MaxBonesAndTextureInfo) {
  createAtLevel(2);
  // Overrides the device cap to steer the result: 256 vertex constants leave room for 25 bones, 40
  // leave none, and bump rules bones out whatever the room.
  low->local().caps.MaxVertexShaderConst = 256;
  EXPECT_EQ(complex(create(0)).GetMaxBones(), 25);
  EXPECT_EQ(complex(create(0, {kBump})).GetMaxBones(), 0);
  low->local().caps.MaxVertexShaderConst = 40;
  EXPECT_EQ(complex(create(0)).GetMaxBones(), 0);

  // Slots have fixed places: layers in 0 to 2, the lightmap in 3, bump in 4. Gaps are kept, so
  // bump over one layer gives five slots with three unused, and the count ends at the last slot in
  // use. Specular adds 0x60000 to the format, but not with a lightmap and planar.
  const struct {
    uint32_t id;
    std::vector<MaterialParam> params;
    int32_t vdf;
    std::vector<int32_t> keys;  // 0: none
  } rows[] = {
      {0, {}, 0xC1 | 0x6, {0x6000000}},
      {59, {}, 0xC1 | 0x6, {0, 0x6000009}},
      {69, {kLightmap}, 0xC1 | 0x6, {0, 0x6000009, 0x600000a, 0x6000007}},
      {74, {}, 0xC1 | 0x6, {0x6000000, 0x6000009, 0x600000a}},
      {0, {kBump}, 0xC1 | 0x6 | 0x60000, {0x6000000, 0, 0, 0, 0x6000002}},
      {0, {kSpecular}, 0xC1 | 0x6 | 0x60000, {0x6000000}},
      {0, {kSpecular, kLightmap, kPlanar}, 0xC1 | 0x6, {0x6000000, 0, 0, 0x6000007}},
      {85, {}, 0xC1 | 0x6, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    TextureUseRecord use;
    complex(create(r.id, r.params)).GetTextureInfo(use, 0x7 | 0x100);
    // The mask removes bits 9 to 13, where the texture coordinate sets are declared, so the rows
    // compare the other vertex elements.
    EXPECT_EQ(use.vdf & ~0x3E00, r.vdf);
    ASSERT_EQ(use.slotCount, static_cast<int32_t>(r.keys.size()));
    for (size_t i = 0; i < r.keys.size(); ++i) {
      if (r.keys[i]) EXPECT_EQ(use.keys[i], r.keys[i]) << i;
      else EXPECT_EQ(use.slots[i], -1) << i;
    }
  }
}

// Level 2 is not enough by itself: with "sm1" the family stays inactive and no linker is made.
TEST_F(ComplexMaterialTest, RefusedWithoutTheFamily) {
  createAtLevel(2, "sm1");
  EXPECT_FALSE(library().complexFamilyActive);
  EXPECT_EQ(library().complexLinker, nullptr);
}

}  // namespace
}  // namespace materials::test
