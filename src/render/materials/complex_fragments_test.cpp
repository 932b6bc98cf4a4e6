#include "render/materials/complex_fragments.h"

#include <gtest/gtest.h>

#include <string>

#include "render/materials/complex_material.h"

namespace materials::test {
namespace {

ComplexKey key(int32_t type, const char* features, int32_t m2 = 5, int32_t m3 = 5) {
  ComplexKey k;
  k.type = type;
  k.layer2Mode = m2;
  k.layer3Mode = m3;
  for (const char* f = features; *f; ++f) {
    switch (*f) {
      case 'L': k.hasLightmap = 1; break;
      case 'M': k.masked = 1; break;
      case 'B': k.hasBump = 1; break;
      case 'T': k.tiled = 1; break;
      case 'S': k.hasSpecular = 1; break;
      case 'R': k.hasReflection = 1; break;
      default: break;
    }
  }
  return k;
}

std::string joined(const FragmentNameList& list) {
  std::string s;
  for (int i = 0; i < list.count; ++i) s += (i ? " " : "") + std::string(list.names[i]);
  return s;
}

TEST(ComplexFragmentsTest, NamesByKeyAndKinds) {
  const struct {
    ComplexKey k;
    ComplexPassKinds p;
    const char* vertex;
    const char* pixel;
  } rows[] = {
      {key(1, ""), {0, 0, 0, false}, "TransformNormalVS FogVS LayerTexVS LightingDiffuseVS", "LayerTexPS LightingDiffusePS"},
      {key(1, "L"), {7, 0, 0, false}, "TransformIntoParaVS FogVS LayerTexVS LightingDiffuseLightmapVS",
       "LayerTexPS LightingIntoParaLightmapPS"},
      {key(0, ""), {7, 0, 1, false}, "TransformIntoParaVS FogVS LayerColVS LightingDiffuseVS",
       "LayerColPS LightingIntoParaDiffusePS"},
      {key(1, "LS"), {0, 0, 2, false},
       "TransformNormalVS FogVS LayerTexVS LightingDiffuseLightmapVS LightingPlanarSpecVS LightingSpecRefVS",
       "LayerTexPS LightingLightmapPlanarSpecPS"},
      {key(1, "LSR"), {0, 1, 1, false},
       "TransformNormalVS FogVS LayerTexVS LightingDiffuseLightmapProjShadowVS LightingSpecVS LightingParaRefVS "
       "LightingSpecRefVS",
       "LayerTexPS LightingLightmapSpecParaRefAProjShadowPS"},
      {key(2, "MR", 6), {1, 2, 0, true},
       "TransformSkinned2VS FogVS LayerColTexVS LightingDiffuseProjDepthShadowVS LightingRefVS LightingSpecRefVS",
       "LayerColTexBlendVAPS LightingMaskedRefZProjShadowPS"},
      {key(3, "", 6), {2, 2, 0, false}, "TransformPalSkinned1VS FogVS LayerTex2VS LightingDiffuseProjDepthShadowVS",
       "LayerTex2BlendVATPS LightingDiffuseFProjShadowPS"},
      {key(1, "BS"), {5, 2, 0, false},
       "TransformPalSkinned4VS FogVS LayerTexVS LightingDiffuseBumpVS LightingSpecularBumpVS ProjDepthShadowVS",
       "LayerTexPS LightingSpecularBumpFProjShadowPS"},
      {key(1, "B"), {0, 0, 0, false}, "TransformNormalVS FogVS LayerTexVS LightingDiffuseBumpVS",
       "LayerTexPS LightingDiffuseBumpPS"},
      {key(6, "S"), {6, 0, 0, false}, "TransformSlotVS FogVS LayerVColVS LightingDiffuseSlotVS LightingSpecVS LightingSpecRefSlotVS",
       "LayerColPS LightingSpecPS"},
      {key(1, "B"), {6, 2, 0, true}, "TransformSlotVS FogVS LayerTexVS LightingDiffuseBumpSlotVS ProjDepthShadowVS",
       "LayerTexPS LightingDiffuseBumpZProjShadowPS"},
      {key(0, ""), {6, 2, 0, true}, "TransformSlotVS FogVS LayerColVS LightingDiffuseProjDepthShadowSlotVS",
       "LayerColPS LightingDiffuseZProjShadowPS"},
      {key(5, "T", 2, 7), {0, 0, 0, false}, "TransformNormalVS FogVS LayerTileTex3VS LightingDiffuseVS",
       "LayerTileTex2Multiply2xPS Layer3TileBlendCPS LightingDiffusePS"},
      {key(8, "T", 4, 8), {3, 0, 0, false}, "TransformPalSkinned2VS FogVS LayerTileVColTex2VS LightingDiffuseVS",
       "LayerTileColTexScreenPS Layer3CTileBlendVAPS LightingDiffusePS"},
      {key(4, "LMR", 3, 1), {0, 1, 0, false},
       "TransformNormalVS FogVS LayerColTex2VS LightingDiffuseLightmapProjShadowVS LightingRefVS LightingSpecRefVS",
       "LayerColTexAddPS Layer3CMultiplyPS LightingLightmapMaskedRefAProjShadowPS"},
      {key(1, "T"), {0, 0, 0, false}, "TransformNormalVS FogVS LayerTexVS LightingDiffuseVS",
       "LayerTileTexPS LightingDiffusePS"},
      {key(7, "L"), {0, 1, 0, false}, "TransformNormalVS FogVS LayerVColTexVS LightingDiffuseLightmapProjShadowVS",
       "LayerColTexBlendTAPS LightingLightmapDiffuseAProjShadowPS"},
      {key(1, "SR"), {0, 0, 2, false},
       "TransformNormalVS FogVS LayerTexVS LightingDiffuseVS LightingPlanarSpecVS LightingPlanarRefVS LightingSpecRefVS",
       "LayerTexPS LightingPlanarSpecRefPS"},
  };
  for (const auto& r : rows) {
    FragmentNameList vs, ps;
    SelectVertexFragments(r.k, r.p, vs);
    SelectPixelFragments(r.k, r.p, ps);
    EXPECT_EQ(joined(vs), r.vertex);
    EXPECT_EQ(joined(ps), r.pixel);
  }
}

}  // namespace
}  // namespace materials::test
