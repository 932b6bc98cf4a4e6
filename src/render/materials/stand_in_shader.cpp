/*
 * Answers the material framework with a plain one-pass technique. The constructor registers its
 * parameters with the material and keeps the indexes that BeginPass and GetTextureInfo later use
 * to look up params. SetMode has to come before BeginPass, because the mode it stores decides who
 * draws the pass. Each override first logs its call through record, into a ring that const methods
 * can write too.
 */
#include "render/materials/stand_in_shader.h"

#include "host/gfx/device.h"
#include "render/device/c3dlow.h"
#include "render/device/c3dlow_local.h"
#include "render/materials/material_library.h"
#include "render/materials/render_material.h"
#include "render/materials/technique_common.h"

namespace {
constexpr uint32_t kMainColorKey = 0x0000000;
constexpr uint32_t kSecondColorKey = 0x0000002;
constexpr uint32_t kMainTextureKey = 0x6000000;
using technique_common::kBaseVdf;
using technique_common::kDepthShadowMode;
using technique_common::kOfferedBlendBits;
}  // namespace

StandInShader::StandInShader(TechniqueClass c, RenderMaterial& material) : cls(c) {
  colorIndex = material.AddColor(kMainColorKey, 1, 1, 1, 1);
  textureIndex = material.AddTexture(kMainTextureKey);
  material.AddColor(kSecondColorKey, 0, 0, 0, 0);
  if (MaterialLibrary* library = C3DLow::instance().materialLibrary()) state = &library->classState(c);
}

void StandInShader::record(Op op, int32_t argument) const {
  // The count keeps growing while the slot wraps: with 32 slots, the call at index 32 overwrites
  // slot 0.
  calls[callCount % kLogSize] = {op, argument};
  ++callCount;
}

int32_t StandInShader::SetMode(int32_t m) {
  record(Op::SetMode, m);
  // Stored before the checks, so BeginPass sees this mode even when 0 is returned.
  mode = m;
  // An unusable class draws nothing, as the classes check their shader sets.
  if (!state || state->status < 0 || m == 3 || m == 4) return 0;
  // This mode dereferences owner, so owner must be set before it is asked for.
  if (m == kDepthShadowMode) return owner->createFlags & RenderMaterial::kAlphaTested ? 0 : 4;
  return 1;
}

int32_t StandInShader::BeginPass(int32_t pass) {
  record(Op::BeginPass, pass);
  C3DLow& device = C3DLow::instance();
  MaterialLibrary* library = device.materialLibrary();
  // When the owner is the shared depth-shadow material itself, the pass is drawn below instead of
  // being handed to the library.
  if (mode == kDepthShadowMode && library && library->depthShadowMaterial != owner) {
    return library->BeginDepthShadowPass(pass);
  }
  const MaterialParam& texture = params[textureIndex];
  if (pass < 0) {
    device.UnbindMaterialTexture(0, texture);
    return 1;
  }
  device.BindMaterialTexture(0, texture);
  if (host::gfx::Device* d = device.local().device) {
    d->SetRenderState(host::gfx::D3DRS_TEXTUREFACTOR, params[colorIndex].words[0]);
  }
  return 1;
}

MaterialShader* StandInShader::GetTechnique(int32_t level) {
  record(Op::GetTechnique, level);
  return MaterialShader::GetTechnique(level);
}

int32_t StandInShader::GetMaxBones() {
  record(Op::GetMaxBones, 0);
  return maxBones;
}

MaterialShader* StandInShader::Clone() const {
  // Logged before the copy, so the clone's log also holds this call.
  record(Op::Clone, 0);
  return new StandInShader(*this);
}

void StandInShader::GetTextureInfo(TextureUseRecord& r, int32_t vertexFlags) {
  record(Op::GetTextureInfo, vertexFlags);
  // Flags outside the offered bits are dropped: 0x47 & 0x3E is 0x06, which gives 0xC7.
  r.vdf = kBaseVdf | (vertexFlags & kOfferedBlendBits);
  r.slotCount = 1;
  AddTextureUse(r, 0, params[textureIndex]);
}

void StandInShader::Attach(RenderMaterial* material) {
  record(Op::Attach, 0);
  MaterialShader::Attach(material);
}
