/*
 * Draws complex materials with shader pairs linked from fragments on first use. The constructor
 * adds the parameters, derives a feature key and looks up one cache record for it and one for its
 * reduced form, so materials with equal keys share shaders. SetMode and GetTechnique choose mode
 * and record; BeginPass(0) then classifies the pass, links the pair if needed and sets states,
 * constants and samplers, and a negative pass undoes this with the kinds kept from pass 0. The
 * library owns records and linker: LoadShaderSet must precede Create, and no technique may draw
 * after FreeShaderSet.
 */
#include "render/materials/complex_material.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "host/gfx/device.h"
#include "host/gfxu/fragment_linker.h"
#include "render/device/c3dlow.h"
#include "render/device/c3dlow_local.h"
#include "render/device/shadow.h"
#include "render/device/texture.h"
#include "render/materials/complex_fragments.h"
#include "render/materials/material_library.h"
#include "render/materials/prefetch.h"
#include "render/materials/render_material.h"
#include "render/materials/shader_constants.h"
#include "render/materials/technique_common.h"

namespace {

using X = ComplexMaterialShader;
namespace gx = host::gfx;

using technique_common::kAlphaTestedCreation;
using technique_common::kBaseVdf;
using technique_common::kCreationBit;
using technique_common::kDefaultLayerMode;
using technique_common::kDepthShadowMode;
using technique_common::kOfferedBlendBits;
using technique_common::kTangentBits;
using technique_common::ParamRow;

constexpr TextureKind kDepthTextureKind = 14;
constexpr uint32_t kSamplerRegisters = 16;
// Below this a shadow constant's divisor would make it infinite.
constexpr float kLeastDivisor = 1e-6f;

// The parameters in the order the constructor adds them.
constexpr ParamRow kComplexParams[X::kParamCount] = {
    {0x6000007, {}},         {0x6000003, {}}, {0x7000000, {}}, {0x6000000, {}},      {0x6000009, {}},
    {0x600000a, {}},         {0x6000002, {}}, {0x0000000, {1, 1, 1, 1}}, {0x0000002, {}}, {0x5000002, {5}},
    {0x5000003, {5}},        {0x1000004, {}}, {0x1000005, {}}, {0x1000001, {}},      {0x1000002, {}},
    {0x0000001, {}},         {0x1000000, {16}}, {0x1000006, {1}}, {0x4000000, {}},   {0x1000008, {1}},
    {0x600000c, {}},         {0x5000005, {}}, {0x5000006, {65537}}, {0x5000004, {}},
};

// Where values sit in a parameter: an int in words[0], a float at wordF(1), a vec4 at wordF(1) to
// wordF(4), and a colour's red, green, blue and alpha at wordF(2) to wordF(5).
int32_t intOf(const MaterialParam& p) { return static_cast<int32_t>(p.words[0]); }
float floatOf(const MaterialParam& p) { return p.wordF(1); }
// The cast holds just for textures that are not cubes, so a cube reads as null here and callers
// must expect null.
const ::Texture* textureOf(const MaterialParam& p) {
  return p.texture && !p.texture->cube ? static_cast<const ::Texture*>(p.texture) : nullptr;
}

// A layer mode outside 1..8 reads as the default.
int32_t checkedMode(int32_t m, const char* which) {
  if (m >= 1 && m <= 8) return m;
  char line[96];
  std::snprintf(line, sizeof line, "ComplexMaterialShader: %s mode %d read as %d\n", which, m, kDefaultLayerMode);
  DebugPrint(line);
  return kDefaultLayerMode;
}

// The transform of a render mode, -1 for modes without one.
int32_t transformOf(int32_t mode) {
  // Modes 5 to 8 become transforms 2 to 5, so mode 6 gives 3. Modes 10 and 11 share transform 7
  // and so the same shaders; Pass tells them apart by cull mode and a sign. For -1 BeginPass
  // returns before it touches the device.
  switch (mode) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 6;
    case 5: case 6: case 7: case 8: return mode - 3;
    case 10: case 11: return 7;
    default: return -1;
  }
}

// Matrices here act on row vectors, with the translation in row 3, so a shader gets output
// component c as one four-component dot product with column c.
std::array<float, 4> column(const Mat44& m, int c) { return {m.m[0][c], m.m[1][c], m.m[2][c], m.m[3][c]}; }

// The computed constants of a pass by transform, vertex and pixel.
ShaderConstants::RequestList passRequests(int32_t transform) {
  // The first numbers of the requests leave out the vertex registers 22, 23, 25 to 30 and 34 to 37
  // and the pixel registers 0, 1, 2, 5, 6 and 8, which Pass writes itself. Keep the two sets apart
  // when adding a request. Transform 7 has no request at 0; Pass sets vertex registers 2 and 3 for
  // it instead.
  std::vector<ShaderConstants::QueuedRequest> vs;
  if (transform < 7) vs.push_back({0, transform == 0 ? 8 : 15});
  vs.insert(vs.end(), {{4, 13}, {7, 27}, {9, 28}, {11, 17}, {21, 9}, {24, 25}, {31, 19}});
  if (transform == 6) vs.push_back({38, 24});
  else if (transform >= 1 && transform <= 5) vs.push_back({38, 6});
  constexpr ShaderConstants::QueuedRequest ps[] = {{3, 25}, {4, 26}, {7, 26}};
  return {vs, ps};
}
// Built once at program start, so that a pass just picks its entry by transform, 0 to 7.
const ShaderConstants::RequestList kPassRequests[8] = {passRequests(0), passRequests(1), passRequests(2),
                                                       passRequests(3), passRequests(4), passRequests(5),
                                                       passRequests(6), passRequests(7)};

}  // namespace

// A key with bump, mask and specular loses bump alone and keeps the other two. Without bump the
// four other features go together, while type, layer modes and lightmap stay. A key with none of
// the five comes out unchanged, and both records of a technique are then the same.
void ComplexKey::Reduce() {
  if (hasBump) {
    hasBump = 0;
    return;
  }
  masked = hasReflection = hasSpecular = tiled = 0;
}

// Until linking fills a map, each of its entries reads as unused and a pass binds no sampler for
// the pair.
ComplexCacheRecord::ComplexCacheRecord(const ComplexKey& k, ComplexCacheRecord* n) : key(k), next(n) {
  for (ShaderPair& p : pairs) std::fill(std::begin(p.samplerMap), std::end(p.samplerMap), ShaderPair::kNoSampler);
}

// The top byte is masked off, so 0x0100004A counts as id 74 and gives type 5. Range ends are
// inclusive: 59 and 63 both give 2. An id found in neither table is type 0.
int32_t ComplexTypeOf(uint32_t typeId, bool& plainOnly) {
  uint32_t id = typeId & 0xFFFFFF;
  plainOnly = id == 78;
  switch (id) {
    case 0: case 24: case 28: case 57: case 58: case 78: case 79: return 1;
    case 74: case 75: return 5;
    case 85: case 86: return 6;
    default: break;
  }
  constexpr struct {
    uint32_t first, last;
    int32_t type;
  } kRanges[] = {{59, 63, 2}, {64, 68, 3}, {69, 73, 4}, {87, 91, 7}, {92, 96, 8}};
  for (const auto& r : kRanges) {
    if (id >= r.first && id <= r.last) return r.type;
  }
  return 0;
}

MaterialShader* X::Create(RenderMaterial& material) {
  MaterialLibrary* library = C3DLow::instance().materialLibrary();
  if (!library || !library->complexFamilyActive) {
    DebugPrint("Error: Complex material cannot be instantiated");
    return nullptr;
  }
  return new ComplexMaterialShader(material, *library);
}

// A linear search by the whole key. New records go in at the head and old ones stay where they
// are, so pointers held by other techniques remain valid.
ComplexCacheRecord* X::FindOrCreate(MaterialLibrary& library, ComplexKey& key) {
  ComplexCacheRecord* r = library.complexRecords;
  while (r && !(r->key == key)) r = r->next;
  if (!r) r = library.complexRecords = new ComplexCacheRecord(key, library.complexRecords);
  // The record has its own copy of the key, so the caller's can be weakened now; the constructor's
  // second call then looks up the reduced form.
  key.Reduce();
  return r;
}

X::ComplexMaterialShader(RenderMaterial& m, MaterialLibrary& library) {
  for (int i = 0; i < kParamCount; ++i) {
    const ParamRow& p = kComplexParams[i];
    const float* v = p.value;
    // The key itself tells the kind. The returned position is kept because later reads go through
    // index[], not through the row number.
    switch (ParamKindOf(p.key)) {
      case MaterialParam::kColor: index[i] = m.AddColor(p.key, v[0], v[1], v[2], v[3]); break;
      case MaterialParam::kFloat: index[i] = m.AddFloat(p.key, v[0]); break;
      // Int defaults pass through a float, which is exact for the values in the table. 65537 is 1
      // in each 16-bit half, a tile size of 1 by 1.
      case MaterialParam::kInt: index[i] = m.AddInt(p.key, static_cast<int32_t>(v[0])); break;
      case MaterialParam::kVec4: index[i] = m.AddVec4(p.key, 0, 0, 0, 0); break;
      default: index[i] = m.AddTexture(p.key); break;
    }
  }
  // After the last parameter is added and before computeKey, which already reads through param().
  Attach(&m);
  ComplexKey key = computeKey(m);
  for (ComplexCacheRecord*& r : records) r = FindOrCreate(library, key);
  current = records[0];
}

// Derives the key and also writes back two parameters, PlanarSelect and ReflectionMix, so that
// later passes agree with it. It runs in the constructor alone: a feature switched on by a later
// parameter change does not alter the records.
ComplexKey X::computeKey(RenderMaterial& m) {
  ComplexKey k;
  k.layer2Mode = checkedMode(intOf(param(Layer2Mode)), "layer-2");
  k.layer3Mode = checkedMode(intOf(param(Layer3Mode)), "layer-3");
  const MaterialParam& settings = param(MaskSettings);
  // A mask counts as present when its factor differs from 1 or one of the four settings is not
  // zero.
  bool masked = floatOf(param(MaskFactor)) != 1.0f;
  for (int i = 1; i <= 4; ++i) masked = masked || settings.wordF(i) != 0.0f;
  k.masked = masked;
  k.hasBump = floatOf(param(BumpStrength)) > 0;
  k.hasSpecular = floatOf(param(SpecularPower)) > 0 && param(SpecularColour).words[0] != 0;
  k.hasReflection = floatOf(param(Reflection)) > 0.01f;
  k.hasLightmap = param(Lightmap).tableIndex() != -1;
  k.tiled = param(TileTexture).tableIndex() != -1 && (intOf(param(TileMode)) & 7) != 0;
  // Without a lightmap the planar choice is withdrawn, which keeps passKinds from giving
  // reflection kind 2 to such a key.
  if (!k.hasLightmap) param(PlanarSelect).words[0] = 0;
  bool plainOnly = false;
  k.type = ComplexTypeOf(m.typeId, plainOnly);
  if (plainOnly) k.hasSpecular = k.masked = 0;
  if (k.type == 0) k.masked = 0;
  // The order of these rules decides the result. A lightmapped material with bump and reflection
  // loses its bump here, so the bump rule below no longer fires and reflection stays; without the
  // lightmap bump would stay and reflection go.
  if (k.hasLightmap) k.hasBump = 0;
  if (k.tiled) k.hasBump = k.hasReflection = 0;
  if (k.hasBump) k.hasReflection = 0;
  // Sets the weights in vertex register 25 to 1 and 0 when there is no reflection to mix in.
  if (!k.hasReflection) param(ReflectionMix).setWordF(1, 1.0f);
  return k;
}

// One pass set-up of the current record.
struct X::Pass {
  X& t;
  C3DLow& low;
  gx::Device& d;
  // May be null; begin then sets no constants but still binds shaders and samplers.
  ShaderConstants* c;
  const ComplexKey& k;
  const ComplexPassKinds& p;
  // The owner's parameters: nothing in a pass adds to them.
  const MaterialParam* list = &t.params[0];

  const MaterialParam& param(Param which) const { return list[t.index[which]]; }

  float alpha() const { return param(Colour0).wordF(5) * low.opacity; }
  bool specularOrReflection() const { return k.hasSpecular || k.hasReflection; }
  bool blendChanged() const { return (t.owner->createFlags & kCreationBit) && specularOrReflection(); }
  const ::Texture* shadowMap() const { return low.shadowRenderer ? low.shadowRenderer->shadowTarget : nullptr; }

  void begin(ShaderPair& pair) const {
    d.SetVertexShader(pair.vertexShader);
    d.SetPixelShader(pair.pixelShader);
    // With source blend one the colour is not scaled by its alpha, so highlights can keep their
    // strength on a nearly transparent surface. The alpha test, which could drop such pixels, is
    // off meanwhile.
    if (blendChanged()) {
      d.SetRenderState(gx::D3DRS_SRCBLEND, c3d::kBlendOne);
      d.SetRenderState(gx::D3DRS_ALPHATESTENABLE, 0);
    }
    // The cull side goes with the sign in vertex register 2: mode 10 has clockwise and -1, mode 11
    // counter-clockwise and 1. Change them together.
    if (p.transform == 7) d.SetRenderState(gx::D3DRS_CULLMODE, t.mode == 10 ? gx::D3DCULL_CW : gx::D3DCULL_CCW);
    if (c) {
      vertexConstants();
      if (k.tiled) tilingConstants();
      if (p.shadow == 1) shadowConstants1();
      if (p.shadow == 2) shadowConstants2();
      pixelConstants();
    }
    bindSamplers(pair);
  }

  // The pass's requests of both banks, by transform.
  void vertexConstants() const {
    c->Request(kPassRequests[p.transform]);
    if (p.transform == 7) {
      c->SetVS(2, 0, 0, t.mode == 10 ? -1.0f : 1.0f, 0.0001f);
      c->SetVS(3, 0, 0, 1, 10);
    }
    const MaterialParam& c0 = param(Colour0);
    const MaterialParam& glow = param(Colour2);
    c->SetVS(22, c0.wordF(2), c0.wordF(3), c0.wordF(4), alpha());
    c->SetVS(23, glow.wordF(2) * 0.5f, glow.wordF(3) * 0.5f, glow.wordF(4) * 0.5f, 0);
    float mix = floatOf(param(ReflectionMix)), bump = floatOf(param(BumpStrength));
    // Two pairs of weights, each adding up to 1: a mix of 0.25 and a bump of 0.5 give 0.25, 0.75,
    // 0.5, 0.5.
    c->SetVS(25, mix, 1 - mix, 1 - bump, bump);
    c->SetVSTexTransform(28, param(Texture0));
    c->SetVSTexTransform(29, param(Texture9));
    c->SetVSTexTransform(30, param(Texture10));
  }

  void tilingConstants() const {
    // The tile size holds the width in the low 16 bits and the height in the high 16. Divided by
    // the texture's size, 65537 on a 64 by 32 texture gives 1/64 and 1/32. Without a usable
    // texture both scales are 1, which also avoids dividing by zero.
    uint32_t size = static_cast<uint32_t>(intOf(param(TileSize)));
    const ::Texture* tile = textureOf(param(TileTexture));
    float tu = static_cast<float>(size & 0xFFFF), tv = static_cast<float>(size >> 16);
    if (tile && tile->width > 0 && tile->height > 0) {
      tu /= static_cast<float>(tile->width);
      tv /= static_cast<float>(tile->height);
    } else {
      tu = tv = 1;
    }
    int32_t bits = intOf(param(TileMode)) & 7;
    // Keeps the lowest set bit, so one layer's scale is sent and the others are zero: mode 6 gives
    // 2, which fills the last two components of register 26.
    int32_t m = bits & -bits;
    c->SetVS(26, m == 1 ? tu : 0, m == 1 ? tv : 0, m == 2 ? tu : 0, m == 2 ? tv : 0);
    c->SetVS(27, m == 4 ? tu : 0, m == 4 ? tv : 0, 0, 0);
  }

  // Turns clip coordinates from -1..1 into texture coordinates from 0..1, with y flipped because
  // texture rows run downwards. x, y and z are the offsets of the translation row.
  static Mat44 scaleBias(float x, float y, float z) {
    return {{{0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}};
  }
  void setColumn(int32_t reg, const Mat44& m, int col) const { c->SetVSVec(reg, column(m, col).data()); }

  // Needs shadow kind 1, for which passKinds has found an active renderer and a map at least one
  // texel in size. The extra 0.5 / size is half a texel: a width of 256 gives an offset of
  // 0.501953125.
  void shadowConstants1() const {
    const ShadowRenderer& sr = *low.shadowRenderer;
    const ::Texture& map = *shadowMap();
    Mat44 b = scaleBias(0.5f + 0.5f / static_cast<float>(map.width), 0.5f + 0.5f / static_cast<float>(map.height), 0);
    const Mat44& inverse = *low.GetInverseViewMatrix();
    Mat44 m;
    // The second product reads and writes m, so mul has to accept its own result as an operand.
    m.mul(inverse, sr.shadowMatrix).mul(m, b);
    setColumn(34, m, 0);
    setColumn(35, m, 1);
    float h[4];
    for (int j = 0; j < 4; ++j) {
      h[j] = 0;
      for (int i = 0; i < 4; ++i) h[j] += sr.heightVector[i] * inverse.m[i][j];
    }
    c->SetVSVec(36, h);
    setColumn(37, m, 3);
  }

  // Needs shadow kind 2, whose depthRange is at least kLeastDivisor. Unlike kind 1 it applies the
  // shadow matrix without the inverse view. The depth offset shrinks with the range: 300 gives
  // -0.001. Register 37 carries the scaled view depth column in place of column 3.
  void shadowConstants2() const {
    const ShadowRenderer& sr = *low.shadowRenderer;
    Mat44 m;
    m.mul(sr.shadowMatrix, scaleBias(0.5f, 0.5f, -0.3f / sr.depthRange));
    for (int i = 0; i < 3; ++i) setColumn(34 + i, m, i);
    std::array<float, 4> v = column(low.view, 2);
    for (float& e : v) e *= 0.01f / sr.depthRange;
    c->SetVSVec(37, v.data());
  }

  void pixelConstants() const {
    c->SetPS(0, 0, 0, 0, alpha());
    c->SetPS(1, 0, 0, floatOf(param(Layer2Factor)), floatOf(param(Layer3Factor)));
    const MaterialParam& mask = param(MaskSettings);
    c->SetPS(2, mask.wordF(1), mask.wordF(2), mask.wordF(3), mask.wordF(4));
    // Register 5 has two meanings, chosen by the key. That works because computeKey never leaves
    // tiling and bump on together. Tile mode 5 sends 1, 0, 1, 0.
    if (k.tiled) {
      int32_t bits = intOf(param(TileMode));
      c->SetPS(5, bits & 1 ? 1.0f : 0.0f, bits & 2 ? 1.0f : 0.0f, bits & 4 ? 1.0f : 0.0f, 0);
    } else {
      float bump = floatOf(param(BumpStrength));
      c->SetPS(5, 0, 0, 1 - bump, bump);
    }
    c->SetPS(6, low.materialScale, 0, 0, floatOf(param(MaskFactor)));
    if (p.reflection == 1) c->SetPS(8, 0.25f, 0.5f, 0.5f, 0.75f);
  }

  void address(uint32_t reg, uint32_t mode) const {
    d.SetSamplerState(reg, gx::D3DSAMP_ADDRESSU, mode);
    d.SetSamplerState(reg, gx::D3DSAMP_ADDRESSV, mode);
  }
  // Point sampling outside the device's presets; the end restores a preset by force.
  void point(uint32_t reg, bool anisotropyOne) const {
    d.SetSamplerState(reg, gx::D3DSAMP_MAGFILTER, gx::D3DTEXF_POINT);
    d.SetSamplerState(reg, gx::D3DSAMP_MINFILTER, gx::D3DTEXF_POINT);
    d.SetSamplerState(reg, gx::D3DSAMP_MIPFILTER, gx::D3DTEXF_NONE);
    if (anisotropyOne) d.SetSamplerState(reg, gx::D3DSAMP_MAXANISOTROPY, 1);
  }

  void bindSamplers(ShaderPair& pair) const {
    // In the order of the first five Sampler values, since i indexes both; kReset in end must
    // follow the same order.
    constexpr Param kBound[5] = {Texture0, Texture9, Texture10, BumpMap, Lightmap};
    for (int i = 0; i < kLogicalSamplers; ++i) {
      uint32_t reg = registerOf(pair, i);
      // The linked shaders do not use this sampler.
      if (reg == ShaderPair::kNoSampler) continue;
      if (i < 5) {
        low.BindMaterialTexture(reg, param(kBound[i]));
        continue;
      }
      switch (i) {
        case SamplerShadow:
          low.SetTexture(reg, shadowMap());
          address(reg, gx::D3DTADDRESS_CLAMP);
          // Kind 2 is point sampled unless its target is a depth texture; the other cases take a
          // filter preset.
          if (p.shadow == 2 && !p.depthTexture) point(reg, false);
          else low.SetSamplerFilter(reg, 2, 0);
          break;
        case SamplerTileMap:
          low.SetTexture(reg, low.shadowRenderer ? low.shadowRenderer->tileMapTarget : nullptr);
          address(reg, gx::D3DTADDRESS_CLAMP);
          point(reg, false);
          break;
        case SamplerSpecular:
          // Planar materials take the flat spot texture, clamped, in place of the cube made for
          // their specular power. end tests the same parameter to put wrapping back.
          if (intOf(param(PlanarSelect)) == 1) {
            low.SetTexture(reg, low.materialLibrary()->spotTexture);
            address(reg, gx::D3DTADDRESS_CLAMP);
          } else {
            low.BindCubeTexture(reg, low.GetSpecularCube(floatOf(param(SpecularPower))));
          }
          break;
        case SamplerReflection:
          if (p.reflection == 1) {
            low.SetTexture(reg, low.paraboloidMap);
            low.SetSamplerFilter(reg, 2, 0);
            address(reg, gx::D3DTADDRESS_CLAMP);
          } else if (p.reflection == 2) {
            low.SetTexture(reg, low.reflectionTexture);
          } else {
            low.BindMaterialTexture(reg, param(Environment));
          }
          break;
        // Just SamplerTile is left here.
        default:
          low.BindMaterialTexture(reg, param(TileTexture));
          point(reg, true);
          break;
      }
    }
  }

  // Undoes begin for the same pair and kinds. States go back to the values C3DLow keeps or to
  // fixed defaults, not to ones read from the device, so a state changed in begin needs its
  // counterpart here.
  void end(ShaderPair& pair) const {
    if (blendChanged()) {
      d.SetRenderState(gx::D3DRS_SRCBLEND, c3d::kBlendSrcAlpha);
      d.SetRenderState(gx::D3DRS_ALPHATESTENABLE, static_cast<uint32_t>(low.alphaTestEnabled));
    }
    if (p.transform == 7) d.SetRenderState(gx::D3DRS_CULLMODE, low.cullMode);
    constexpr Param kReset[5] = {Texture0, Texture9, Texture10, BumpMap, Lightmap};
    for (int i = 0; i < 5; ++i) {
      uint32_t reg = registerOf(pair, i);
      if (reg != ShaderPair::kNoSampler) low.ResetMaterialTextureAddress(reg, param(kReset[i]));
    }
    if (uint32_t reg = registerOf(pair, SamplerTile); reg != ShaderPair::kNoSampler) {
      low.ResetMaterialTextureAddress(reg, param(TileTexture));
      low.SetSamplerFilter(reg, 1, 1);
    }
    for (int i : {SamplerShadow, SamplerTileMap}) {
      uint32_t reg = registerOf(pair, i);
      if (reg == ShaderPair::kNoSampler) continue;
      address(reg, gx::D3DTADDRESS_WRAP);
      low.SetSamplerFilter(reg, 1, 1);
    }
    if (uint32_t reg = registerOf(pair, SamplerSpecular);
        reg != ShaderPair::kNoSampler && intOf(param(PlanarSelect)) == 1) {
      address(reg, gx::D3DTADDRESS_WRAP);
    }
    // Kind 2 needs nothing, as bindSamplers set no address mode for it.
    if (uint32_t reg = registerOf(pair, SamplerReflection); reg != ShaderPair::kNoSampler) {
      if (p.reflection == 1) address(reg, gx::D3DTADDRESS_WRAP);
      if (p.reflection == 0) low.ResetMaterialTextureAddress(reg, param(Environment));
    }
    // Not left to the fixed-function draws that follow.
    d.SetVertexShader(nullptr);
    d.SetPixelShader(nullptr);
  }

  // A register past the device's samplers is the linker's fault: reported once, as
  // the entry is then cleared.
  static uint32_t registerOf(ShaderPair& pair, int logical) {
    uint8_t& reg = pair.samplerMap[logical];
    if (reg != ShaderPair::kNoSampler && reg >= kSamplerRegisters) {
      char line[96];
      std::snprintf(line, sizeof line, "ComplexMaterialShader: sampler %d maps to register %u, skipped\n", logical,
                    unsigned{reg});
      DebugPrint(line);
      reg = ShaderPair::kNoSampler;
    }
    return reg;
  }
};

// The mode is stored even when the result is 0 because the family is off.
int32_t X::SetMode(int32_t m) {
  mode = m;
  const MaterialLibrary* library = C3DLow::instance().materialLibrary();
  if (!library || !library->complexFamilyActive) return 0;
  return m == kDepthShadowMode ? 4 : 1;
}

// A planar material comes first, then the paraboloid map if the material has no environment
// texture of its own; otherwise kind 0 uses that parameter. Shadow mode 2 serves any key, while
// other modes need a lightmap in the current record. shadowTarget must be set whenever IsActive()
// is true.
ComplexPassKinds X::passKinds(const C3DLow& low, int32_t transform) const {
  ComplexPassKinds p;
  p.transform = transform;
  if (intOf(param(PlanarSelect)) == 1) p.reflection = 2;
  else if (!param(Environment).texture && low.paraboloidMap) p.reflection = 1;
  const ShadowRenderer* sr = low.shadowRenderer;
  if (p.transform != 7 && low.shadowReceiving && sr && sr->IsActive()) {
    const ::Texture* map = sr->shadowTarget;
    if (sr->mode == 2) {
      // At the limit of 1e-6 the offset 0.3 / depthRange is still a finite 300000; below it the
      // pass goes without shadow.
      p.shadow = sr->depthRange >= kLeastDivisor ? 2 : 0;
      p.depthTexture = map->kind == kDepthTextureKind;
    } else if (current->key.hasLightmap) {
      p.shadow = map->width >= 1 && map->height >= 1 ? 1 : 0;
    }
  }
  return p;
}

void X::link(ShaderPair& pair, const ComplexPassKinds& p, MaterialLibrary& library) {
  host::gfxu::FragmentLinker* linker = library.complexLinker;
  // A linked pair is kept, and one marked failed is not tried again at each draw. Without a linker
  // the pair stays empty and begin sets null shaders.
  if (pair.vertexShader || pair.failed || !linker) return;
  FragmentNameList vs, ps;
  SelectVertexFragments(current->key, p, vs);
  SelectPixelFragments(current->key, p, ps);
  const host::gfxu::Fragment* vh[FragmentNameList::kMost];
  const host::gfxu::Fragment* ph[FragmentNameList::kMost];
  for (int i = 0; i < vs.count; ++i) vh[i] = linker->GetFragmentHandleByName(vs.names[i]);
  for (int i = 0; i < ps.count; ++i) ph[i] = linker->GetFragmentHandleByName(ps.names[i]);
  CreateShaderPS20(&pair, linker, vh, vs.count, ph, ps.count);
}

// Pass 0 sets up, a negative pass takes down, and a positive one does nothing outside depth shadow
// mode, which the library handles unless the material was created alpha tested.
int32_t X::BeginPass(int32_t pass) {
  C3DLow& low = C3DLow::instance();
  gx::Device* d = low.local().device;
  MaterialLibrary* library = low.materialLibrary();
  if (mode == kDepthShadowMode) {
    if (owner->createFlags & kAlphaTestedCreation) return 0;
    return library ? library->BeginDepthShadowPass(pass) : 0;
  }
  int32_t transform = transformOf(mode);
  if (!d || !library || transform < 0) return 1;
  // Worked out at pass 0 alone: if shadows are switched off during the draw, the end still finds
  // the pair that was begun.
  if (pass == 0) kinds_ = passKinds(low, transform);
  else if (pass > 0) return 1;
  // Transform 2, shadow 1 and reflection 2 give 2 * 9 + 3 + 2 = 23; the largest index is 71.
  ShaderPair& pair = current->pairs[ComplexCacheRecord::PairIndex(kinds_.transform, kinds_.shadow, kinds_.reflection)];
  Pass p{*this, low, *d, low.shaderConstants(), current->key, kinds_};
  if (pass == 0) {
    // Before begin, which reads the shaders and the sampler map that linking fills in.
    link(pair, kinds_, *library);
    p.begin(pair);
  } else {
    p.end(pair);
  }
  return 1;
}

MaterialShader* X::GetTechnique(int32_t level) {
  // The draw reads most of this technique.
  PrefetchBytes(this, sizeof *this);
  // Must not change between a pass 0 and its end, as the end takes pair and key from current.
  current = records[level > 0 ? 1 : 0];
  return this;
}

// Holds back 40 constants and counts 6 per bone: a device with 256 is capped at 192 and gets 152 /
// 6 = 25 bones, one with 96 gets 9. Fewer than 40 would go negative and becomes 0. Bumped
// materials get none.
int32_t X::GetMaxBones() {
  if (records[0]->key.hasBump) return 0;
  uint32_t constants = C3DLow::instance().local().caps.MaxVertexShaderConst;
  int32_t bones = (static_cast<int32_t>(std::min(constants, 192u)) - 40) / 6;
  return std::max(bones, 0);
}

void X::GetSpecularParams(const MaterialParam*& colour, const MaterialParam*& level) const {
  colour = &param(SpecularColour);
  level = &param(Reflection);
}

// The copy shares the record pointers, which is sound because the library owns the records and a
// technique does not delete them.
MaterialShader* X::Clone() const { return new ComplexMaterialShader(*this); }

// Slots have fixed places: Texture0, Texture9, Texture10, Lightmap, BumpMap. Gaps before a used
// slot are filled with empty entries and trailing ones are left out, so type 2 with a lightmap
// gives empty, Texture9, empty, Lightmap and a count of 4.
void X::GetTextureInfo(TextureUseRecord& r, int32_t vertexFlags) {
  const ComplexKey& k = records[0]->key;
  r.vdf = (vertexFlags & kOfferedBlendBits) | kBaseVdf;
  // Bump needs tangents, and so does specular from the cube; planar specular does not.
  if (k.hasBump || (k.hasSpecular && intOf(param(PlanarSelect)) != 1)) r.vdf |= kTangentBits;
  int slot = 0;
  auto add = [&](Param p) { AddTextureUse(r, slot++, params[static_cast<size_t>(index[p])]); };
  auto none = [&](int upTo) {
    while (slot < upTo) AddTextureUseNone(r, slot++);
  };
  switch (k.type) {
    case 1: add(Texture0); break;
    case 2: case 7: none(1); add(Texture9); break;
    case 3: add(Texture0); add(Texture9); break;
    case 4: case 8: none(1); add(Texture9); add(Texture10); break;
    case 5: add(Texture0); add(Texture9); add(Texture10); break;
    default: break;
  }
  if (k.hasLightmap) {
    none(3);
    add(Lightmap);
  }
  if (k.hasBump) {
    none(4);
    add(BumpMap);
  }
  r.slotCount = slot;
}

void X::LoadShaderSet(MaterialLibrary& library) {
  library.complexFamilyActive = library.PSVersionAtLeast(2, 0) && library.VSVersionAtLeast(1, 1);
  if (library.complexFamilyActive) library.complexLinker = GatherShaderFragments("Complex.fx");
}

void X::FreeShaderSet(MaterialLibrary& library) {
  while (ComplexCacheRecord* r = library.complexRecords) {
    for (ShaderPair& pair : r->pairs) {
      ReleaseVertexShader(pair.vertexShader);
      ReleasePixelShader(pair.pixelShader);
    }
    // The head moves on before the delete, since next lives in the record being freed.
    library.complexRecords = r->next;
    delete r;
  }
  ReleaseFragmentLinker(library.complexLinker);
  library.complexLinker = nullptr;
  // From here on Create refuses new techniques until the set is loaded again.
  library.complexFamilyActive = false;
}
