/*
 * Turns a material key and the kinds of one pass into ordered lists of shader fragment names. The
 * vertex list runs transform, fog, layer, lighting; the pixel list runs layers, then lighting.
 * Each selector empties the caller's list and appends names taken from tables or put together from
 * parts. Transform, layer type and reflection kind index the tables unchecked, so callers must
 * keep them in range.
 */
#include "render/materials/complex_fragments.h"

#include <cstdarg>
#include <cstdio>

#include "render/materials/complex_material.h"
#include "render/materials/technique_common.h"

namespace {

// Indexed by the transform kind. The lighting code tests for 6 (slot) and 7 (paraboloid) by
// number, so the order must not change.
constexpr const char* kTransforms[ComplexCacheRecord::kTransforms] = {
    "TransformNormalVS",      "TransformSkinned2VS",    "TransformPalSkinned1VS", "TransformPalSkinned2VS",
    "TransformPalSkinned3VS", "TransformPalSkinned4VS", "TransformSlotVS",        "TransformIntoParaVS"};

// By layer type: the plain and the tiled vertex layer (types without tiling repeat it).
constexpr const char* kLayers[9][2] = {
    {"LayerColVS", "LayerColVS"},           {"LayerTexVS", "LayerTexVS"},
    {"LayerColTexVS", "LayerColTexVS"},     {"LayerTex2VS", "LayerTileTex2VS"},
    {"LayerColTex2VS", "LayerTileColTex2VS"}, {"LayerTex3VS", "LayerTileTex3VS"},
    {"LayerVColVS", "LayerVColVS"},         {"LayerVColTexVS", "LayerVColTexVS"},
    {"LayerVColTex2VS", "LayerTileVColTex2VS"}};

// Blend names by mode 1..8: over a colour, over a texture, and of the third layer.
constexpr const char* kColourBlends[9] = {"", "Multiply", "Multiply2x", "Add", "Screen", "BlendTA", "BlendVA",
                                          "BlendC", "BlendVA"};
// Differs from the colour table only at mode 6, BlendVAT instead of BlendVA. Entry 0 is a filler
// that lets the mode serve as index.
constexpr const char* kTextureBlends[9] = {"", "Multiply", "Multiply2x", "Add", "Screen", "BlendTA", "BlendVAT",
                                           "BlendC", "BlendVA"};
constexpr const char* const* kLayer3Blends = kColourBlends;

// Lighting name parts by reflection kind: specular and reflection, reflection,
// specular only.
constexpr const char* kLightingParts[3][3] = {
    {"SpecRef", "Ref", "Spec"}, {"SpecParaRef", "ParaRef", "Spec"}, {"PlanarSpecRef", "PlanarRef", "PlanarSpec"}};

using technique_common::ValidLayerMode;

// Exactly one diffuse fragment is chosen, with the lightmap tested before bump and bump before the
// projected depth shadow. Only then do the specular and reflection fragments follow.
void vertexLighting(const ComplexKey& k, const ComplexPassKinds& p, FragmentNameList& out) {
  bool slot = p.transform == 6;
  if (k.hasLightmap) {
    out.add(p.shadow ? "LightingDiffuseLightmapProjShadowVS" : "LightingDiffuseLightmapVS");
  } else if (k.hasBump) {
    out.add(slot ? "LightingDiffuseBumpSlotVS" : "LightingDiffuseBumpVS");
    if (k.hasSpecular) out.add("LightingSpecularBumpVS");
    // With bump the shadow is a separate fragment, where the other branches have it built into the
    // diffuse name.
    if (p.shadow == 2) out.add("ProjDepthShadowVS");
  } else if (p.shadow == 2) {
    out.add(slot ? "LightingDiffuseProjDepthShadowSlotVS" : "LightingDiffuseProjDepthShadowVS");
  } else {
    out.add(slot ? "LightingDiffuseSlotVS" : "LightingDiffuseVS");
  }
  // Bump has already added its specular fragment above, so it must not get the general ones as
  // well.
  if (k.hasBump || !(k.hasSpecular || k.hasReflection)) return;
  if (k.hasSpecular) out.add(p.reflection == 2 ? "LightingPlanarSpecVS" : "LightingSpecVS");
  if (k.hasReflection) {
    constexpr const char* kRef[3] = {"LightingRefVS", "LightingParaRefVS", "LightingPlanarRefVS"};
    out.add(kRef[p.reflection]);
  }
  out.add(slot ? "LightingSpecRefSlotVS" : "LightingSpecRefVS");
}

void pixelLayers(const ComplexKey& k, FragmentNameList& out) {
  const char* tile = k.tiled ? "Tile" : "";
  switch (k.type) {
    case 0:
    case 6: out.add("LayerColPS"); break;
    case 1: out.add(k.tiled ? "LayerTileTexPS" : "LayerTexPS"); break;
    default: break;
  }
  bool overColour = k.type == 2 || k.type == 4 || k.type == 7 || k.type == 8;
  bool overTexture = k.type == 3 || k.type == 5;
  // A layer mode that is not valid adds no name, leaving the list one entry shorter.
  if ((overColour || overTexture) && ValidLayerMode(k.layer2Mode)) {
    const char* blend = overColour ? kColourBlends[k.layer2Mode] : kTextureBlends[k.layer2Mode];
    const char* layer = overColour ? (k.tiled ? "TileColTex" : "ColTex") : (k.tiled ? "TileTex2" : "Tex2");
    // Type 2 with mode 6 gives LayerColTexBlendVAPS; tiled type 5 with mode 2 gives
    // LayerTileTex2Multiply2xPS.
    out.addFormatted("Layer%s%sPS", layer, blend);
  }
  bool third = k.type == 4 || k.type == 5 || k.type == 8;
  if (third && ValidLayerMode(k.layer3Mode)) {
    out.addFormatted("%s%s%sPS", k.type == 5 ? "Layer3" : "Layer3C", tile, kLayer3Blends[k.layer3Mode]);
  }
}

void pixelLighting(const ComplexKey& k, const ComplexPassKinds& p, FragmentNameList& out) {
  // A paraboloid pass depends on the lightmap alone; shadow, bump, specular and reflection are
  // ignored.
  if (p.transform == 7) {
    out.add(k.hasLightmap ? "LightingIntoParaLightmapPS" : "LightingIntoParaDiffusePS");
    return;
  }
  char part[32] = {};
  bool lit = k.hasSpecular || k.hasReflection;
  // With neither specular nor reflection this picks the specular name, which is harmless because
  // part is used only where lit is true.
  const char* feature = kLightingParts[p.reflection][k.hasSpecular && k.hasReflection ? 0 : k.hasReflection ? 1 : 2];
  std::snprintf(part, sizeof part, "%s%s", k.masked ? "Masked" : "", feature);
  if (p.shadow) {
    // A stands for shadow kind 1; kind 2 gives Z for a depth texture and F for a float target.
    char c = p.shadow == 1 ? 'A' : p.depthTexture ? 'Z' : 'F';
    if (k.hasLightmap) {
      if (lit) out.addFormatted("LightingLightmap%s%cProjShadowPS", part, c);
      else out.addFormatted("LightingLightmapDiffuse%cProjShadowPS", c);
    } else if (k.hasBump) {
      out.addFormatted(k.hasSpecular ? "LightingSpecularBump%cProjShadowPS" : "LightingDiffuseBump%cProjShadowPS", c);
    } else if (lit) {
      out.addFormatted("Lighting%s%cProjShadowPS", part, c);
    } else {
      out.addFormatted("LightingDiffuse%cProjShadowPS", c);
    }
    return;
  }
  if (k.hasBump) out.add(k.hasSpecular ? "LightingSpecularBumpPS" : "LightingDiffuseBumpPS");
  else if (k.hasLightmap) lit ? out.addFormatted("LightingLightmap%sPS", part) : out.add("LightingLightmapDiffusePS");
  else lit ? out.addFormatted("Lighting%sPS", part) : out.add("LightingDiffusePS");
}

}  // namespace

// Passed as an argument, not as the format, so a percent sign in the text stays literal.
void FragmentNameList::add(const char* text) { addFormatted("%s", text); }

void FragmentNameList::addFormatted(const char* format, ...) {
  // Names past the eighth are dropped silently. The longest vertex list has 7 (transform, fog,
  // layer, diffuse and three for specular with reflection), so a new fragment leaves little room.
  // Each name is cut to 63 characters.
  if (count >= kMost) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(names[count++], kLength, format, args);
  va_end(args);
}

void SelectVertexFragments(const ComplexKey& k, const ComplexPassKinds& p, FragmentNameList& out) {
  out.count = 0;
  out.add(kTransforms[p.transform]);
  out.add("FogVS");
  out.add(kLayers[k.type][k.tiled ? 1 : 0]);
  vertexLighting(k, p, out);
}

void SelectPixelFragments(const ComplexKey& k, const ComplexPassKinds& p, FragmentNameList& out) {
  out.count = 0;
  pixelLayers(k, out);
  pixelLighting(k, p, out);
}
