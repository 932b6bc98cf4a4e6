/*
 * Checks the fragment selectors against a table in which each row pairs a key and pass kinds with
 * the expected vertex and pixel names. Both lists are flattened into space-separated strings, so a
 * missing, extra or misplaced name fails the row.
 */
#include "render/materials/complex_fragments.h"

#include <gtest/gtest.h>

#include <string>

#include "render/materials/complex_material.h"
#include "render/materials/material_test_params.h"

namespace materials::test {
namespace {

// The space goes before each name but the first, so an empty list gives an empty string and there
// is no trailing space to allow for.
std::string joined(const FragmentNameList& list) {
  std::string s;
  for (int i = 0; i < list.count; ++i) s.append(i ? " " : "").append(list.names[i]);
  return s;
}

// The key letters switch features on: L lightmap, B bump, S specular, R reflection, M masked, T
// tiled. The numbers after them are the modes of layers 2 and 3. The type 7 row gives none and
// expects BlendTA, the name of mode 5.
TEST(ComplexFragmentsTest, NamesByKeyAndKinds) {
  const struct {
    ComplexKey k;
    // Filled in the order transform, shadow, reflection, depth texture. For example {1, 2, 0,
    // true} means TransformSkinned2VS and a Z shadow name, which with the letters MR becomes
    // LightingMaskedRefZProjShadowPS.
    ComplexPassKinds p;
    // Order matters in both strings, since they list the fragments as they are linked. Types 2 and
    // 3 both appear with mode 6 to tell BlendVA over a colour from BlendVAT over a texture.
    const char* vertex;
    const char* pixel;
  } rows[] = {
      {complexKey(1, ""), {0, 0, 0, false}, "TransformNormalVS FogVS LayerTexVS LightingDiffuseVS", "LayerTexPS LightingDiffusePS"},
      {complexKey(1, "L"), {7, 0, 0, false}, "TransformIntoParaVS FogVS LayerTexVS LightingDiffuseLightmapVS",
       "LayerTexPS LightingIntoParaLightmapPS"},
      {complexKey(0, ""), {7, 0, 1, false}, "TransformIntoParaVS FogVS LayerColVS LightingDiffuseVS",
       "LayerColPS LightingIntoParaDiffusePS"},
      {complexKey(1, "LS"), {0, 0, 2, false},
       "TransformNormalVS FogVS LayerTexVS LightingDiffuseLightmapVS LightingPlanarSpecVS LightingSpecRefVS",
       "LayerTexPS LightingLightmapPlanarSpecPS"},
      {complexKey(1, "LSR"), {0, 1, 1, false},
       "TransformNormalVS FogVS LayerTexVS LightingDiffuseLightmapProjShadowVS LightingSpecVS LightingParaRefVS "
       "LightingSpecRefVS",
       "LayerTexPS LightingLightmapSpecParaRefAProjShadowPS"},
      {complexKey(2, "MR", 6), {1, 2, 0, true},
       "TransformSkinned2VS FogVS LayerColTexVS LightingDiffuseProjDepthShadowVS LightingRefVS LightingSpecRefVS",
       "LayerColTexBlendVAPS LightingMaskedRefZProjShadowPS"},
      {complexKey(3, "", 6), {2, 2, 0, false}, "TransformPalSkinned1VS FogVS LayerTex2VS LightingDiffuseProjDepthShadowVS",
       "LayerTex2BlendVATPS LightingDiffuseFProjShadowPS"},
      {complexKey(1, "BS"), {5, 2, 0, false},
       "TransformPalSkinned4VS FogVS LayerTexVS LightingDiffuseBumpVS LightingSpecularBumpVS ProjDepthShadowVS",
       "LayerTexPS LightingSpecularBumpFProjShadowPS"},
      {complexKey(1, "B"), {0, 0, 0, false}, "TransformNormalVS FogVS LayerTexVS LightingDiffuseBumpVS",
       "LayerTexPS LightingDiffuseBumpPS"},
      {complexKey(6, "S"), {6, 0, 0, false}, "TransformSlotVS FogVS LayerVColVS LightingDiffuseSlotVS LightingSpecVS LightingSpecRefSlotVS",
       "LayerColPS LightingSpecPS"},
      {complexKey(1, "B"), {6, 2, 0, true}, "TransformSlotVS FogVS LayerTexVS LightingDiffuseBumpSlotVS ProjDepthShadowVS",
       "LayerTexPS LightingDiffuseBumpZProjShadowPS"},
      {complexKey(0, ""), {6, 2, 0, true}, "TransformSlotVS FogVS LayerColVS LightingDiffuseProjDepthShadowSlotVS",
       "LayerColPS LightingDiffuseZProjShadowPS"},
      {complexKey(5, "T", 2, 7), {0, 0, 0, false}, "TransformNormalVS FogVS LayerTileTex3VS LightingDiffuseVS",
       "LayerTileTex2Multiply2xPS Layer3TileBlendCPS LightingDiffusePS"},
      {complexKey(8, "T", 4, 8), {3, 0, 0, false}, "TransformPalSkinned2VS FogVS LayerTileVColTex2VS LightingDiffuseVS",
       "LayerTileColTexScreenPS Layer3CTileBlendVAPS LightingDiffusePS"},
      {complexKey(4, "LMR", 3, 1), {0, 1, 0, false},
       "TransformNormalVS FogVS LayerColTex2VS LightingDiffuseLightmapProjShadowVS LightingRefVS LightingSpecRefVS",
       "LayerColTexAddPS Layer3CMultiplyPS LightingLightmapMaskedRefAProjShadowPS"},
      {complexKey(1, "T"), {0, 0, 0, false}, "TransformNormalVS FogVS LayerTexVS LightingDiffuseVS",
       "LayerTileTexPS LightingDiffusePS"},
      {complexKey(7, "L"), {0, 1, 0, false}, "TransformNormalVS FogVS LayerVColTexVS LightingDiffuseLightmapProjShadowVS",
       "LayerColTexBlendTAPS LightingLightmapDiffuseAProjShadowPS"},
      {complexKey(1, "SR"), {0, 0, 2, false},
       "TransformNormalVS FogVS LayerTexVS LightingDiffuseVS LightingPlanarSpecVS LightingPlanarRefVS LightingSpecRefVS",
       "LayerTexPS LightingPlanarSpecRefPS"},
  };
  for (const auto& r : rows) {
    // Fresh lists for each row keep one row's names out of the next, whatever the selectors do
    // about resetting.
    FragmentNameList vs, ps;
    SelectVertexFragments(r.k, r.p, vs);
    SelectPixelFragments(r.k, r.p, ps);
    // The left side is a std::string, so the text is compared and not the pointers. A mismatch
    // does not stop the loop, and the remaining rows are still checked.
    EXPECT_EQ(joined(vs), r.vertex);
    EXPECT_EQ(joined(ps), r.pixel);
  }
}

}  // namespace
}  // namespace materials::test
