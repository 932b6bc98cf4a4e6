/*
 * Checks the choice of class and the layout of the enum through functions that depend only on
 * their arguments, so no device, library or material is set up. Classes are compared by name,
 * which also ties the name table to the enum's order for the classes listed.
 */
#include "render/materials/material_factory.h"

#include <gtest/gtest.h>

namespace {

// Switches of the shader levels: 0 generic, 1 neither, 2 complex.
struct Level {
  bool generic, complex;
};
// Indexed by the level number in each case.
constexpr Level kLevels[] = {{true, false}, {false, false}, {false, true}};

TEST(MaterialFactoryTest, ClassOfEachId) {
  // Besides named ids, the cases cover gaps inside the table (40, 54, 85), the first id past its
  // end (99), an unlisted value among the high special ids (0xFFFFFB) and ids with a top byte to
  // be masked off.
  struct Case {
    uint32_t typeId;
    int level;
    const char* cls;
  } cases[] = {
      {76, 1, "TexAnimGlowShader"},           {0x0100004C, 0, "TexAnimGlowShader"},
      {0x0100004C, 2, "TexAnimGlowShader"},   {40, 1, "LayeredColShader"},
      {54, 1, "LayeredColShader"},            {85, 1, "LayeredColShader"},
      {99, 1, "LayeredColShader"},            {52, 1, "WaterShader"},
      {53, 1, "IntoShadowTextureShader"},     {52, 0, "WaterShader"},
      {24, 0, "GenericMaterialShader"},       {24, 1, "TexBumpShader"},
      {24, 2, "ComplexMaterialShader"},       {0, 1, "LayeredTexShader"},
      {2, 1, "Tex2Shader"},                   {26, 1, "Tex2Shader"},
      {57, 1, "TexSpecReflShader"},           {39, 1, "ColTexSpecReflShader"},
      {86, 1, "ColSpecReflShader"},           {96, 1, "ColTex2BumpSpecShader"},
      {75, 1, "Tex3Shader"},                  {0xFFFFFC, 1, "DepthShadowProjectionShader"},
      {0x01FFFFFF, 2, "ProjectedShadowShader"}, {0xFFFFFB, 1, "LayeredColShader"},
  };
  for (const auto& c : cases) {
    const Level& l = kLevels[c.level];
    EXPECT_STREQ(TechniqueClassName(FactoryClassFor(c.typeId, l.generic, l.complex)), c.cls)
        << std::hex << c.typeId << " at level " << c.level;
  }
}

TEST(MaterialFactoryTest, LayeredClassesLoadInTheirOrder) {
  EXPECT_STREQ(TechniqueClassName(kFirstLayeredClass), "LayeredColShader");
  // 42 classes less the 19 before LayeredColShader (17 special, generic and complex).
  EXPECT_EQ(kLayeredClassCount, 23);
  EXPECT_FALSE(IsLayeredClass(TechniqueClass::ComplexMaterialShader));
  EXPECT_TRUE(IsLayeredClass(TechniqueClass::Tex3Shader));
}

}  // namespace
