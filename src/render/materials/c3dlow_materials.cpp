/*
 * Creates materials and runs them through a draw. Both creation calls gather parameters in a list
 * and leave the rest to assemble(), which builds the technique chain and attaches it. Drawing goes
 * through BeginMaterial, which picks a technique and answers its number of passes,
 * BeginMaterialPass for each of them, and EndMaterial. These calls share the device's technique,
 * materialMode and pass, and EndMaterial puts back the render states that BeginMaterial changed. A
 * library generation stored in each material tells when its techniques are out of date.
 */
#include <algorithm>
#include <span>
#include <vector>

#include "host/gfx/device.h"
#include "render/device/c3dlow.h"
#include "render/device/c3dlow_local.h"
#include "render/materials/material_factory.h"
#include "render/materials/material_form.h"
#include "render/materials/material_library.h"
#include "render/materials/material_shader.h"
#include "render/materials/prefetch.h"
#include "render/materials/render_material.h"
#include "render/materials/shader_constants.h"
#include "render/materials/technique_common.h"

// The material entry points of the device (creation, the draw protocol, the cube
// binding) and what of the materials needs the device.

namespace {

constexpr int32_t kLastTechnique = 100;
constexpr uint32_t kAllConstantsDirty = 0xFFFF;
using technique_common::kSkinnedTwoMatrices;

// The techniques keep to the material given here, so this has to run again after every rebuild of
// the chain.
void attachChain(RenderMaterial& m) {
  for (MaterialShader* t = m.techniques; t; t = t->next) t->Attach(&m);
}

// The first `count` entries of `list` are the caller's parameters; the techniques
// add theirs to it, then the material takes a copy of exactly the final size.
RenderMaterial* assemble(MaterialLibrary* library, uint32_t typeId, std::vector<MaterialParam>& list,
                         int32_t count, uint32_t createFlags) {
  auto* m = new RenderMaterial;
  m->typeId = typeId;
  m->createFlags = createFlags;
  if (createFlags & RenderMaterial::kFlagValueSet) m->flags |= RenderMaterial::kHasFlagValue;
  // This views the list's own storage, so it may be used only until the list is swapped and the
  // factory adds to it. The lookups below therefore see the caller's parameters and none of the
  // techniques'.
  auto callers = std::span(list).first(static_cast<size_t>(count));
  auto exact = [&](uint32_t key) {
    return std::find_if(callers.begin(), callers.end(), [&](const MaterialParam& p) { return p.key == key; });
  };
  if (auto v = exact(RenderMaterial::kFlagValueKey); v != callers.end()) {
    m->flagValue = static_cast<int32_t>(v->words[0]);
    m->flags |= RenderMaterial::kHasFlagValue;
  }
  if (createFlags & RenderMaterial::kAlphaTested) {
    auto ref = exact(RenderMaterial::kAlphaRefKey);
    // A value of 0 given by the caller is kept, and it leaves the alpha test off, since
    // BeginMaterial goes by alphaRef being nonzero.
    m->alphaRef = ref != callers.end() ? static_cast<int32_t>(ref->words[0]) : RenderMaterial::kDefaultAlphaRef;
  }
  if (createFlags & RenderMaterial::kKeepSerialized) {
    WriteMaterialForm(typeId, createFlags, list.data(), count, m->serialized);
  }
  // The factory adds to the material's parameters, so the material borrows the list with its grown
  // capacity. Swapping back keeps that capacity for the next creation, and the material gets its
  // own copy before the techniques are attached.
  m->params.swap(list);
  m->techniques = MaterialFactory(*m, typeId);
  list.swap(m->params);
  m->params.assign(list.begin(), list.end());
  attachChain(*m);
  m->currentTechnique = m->techniques;
  m->generation = library ? library->generation() : 0;
  m->BindTextureSlots();
  return m;
}

// A chain built for an older library points into freed state: the factory builds
// it again from the material's own parameters (find-or-add keeps every value).
void rebuildTechniques(const MaterialLibrary& library, RenderMaterial& m) {
  // Destroying the chain leaves currentTechnique dangling until it is set again below. Storing the
  // generation keeps the next draw from rebuilding once more.
  m.DestroyTechniques();
  m.techniques = MaterialFactory(m, m.typeId);
  attachChain(m);
  m.currentTechnique = m.techniques;
  m.generation = library.generation();
}

}  // namespace

RenderMaterial* C3DLow::CreateMaterial(uint32_t typeId, const MaterialParam* params, int32_t count,
                                       uint32_t createFlags) {
  // With no parameters or a negative count the range below is empty, and the material gets only
  // what its techniques add.
  if (!params || count < 0) count = 0;
  std::vector<MaterialParam> own;
  // The library's list is one shared scratch buffer, so a second creation must not start while one
  // is in progress.
  std::vector<MaterialParam>& list = materials_ ? materials_->constructionList : own;
  list.assign(params, params + count);
  return assemble(materials_, typeId, list, count, createFlags);
}

RenderMaterial* C3DLow::CreateMaterialFromData(const void* data, size_t size, uint32_t extraFlags) {
  std::vector<MaterialParam> own;
  std::vector<MaterialParam>& list = materials_ ? materials_->constructionList : own;
  MaterialFormHeader header;
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t consumed = ReadMaterialForm(bytes, size, header, list);
  if (!consumed) return nullptr;
  for (MaterialParam& p : list) {
    if (p.kind() == MaterialParam::kTexture && p.matches(RenderMaterial::kOldLightmapKey)) {
      // The key is changed before the techniques are built, so they find the lightmap under its
      // present key. The serialized copy still holds the old one, because it is taken from the
      // input bytes.
      p.key = RenderMaterial::kLightmapKey;
    }
  }
  uint32_t flags = header.createFlags | RenderMaterial::kKeepSerialized | extraFlags;
  int32_t read = static_cast<int32_t>(list.size());
  // The flag is held back so that assemble does not write a form of its own; the bytes that were
  // read are stored instead.
  RenderMaterial* m = assemble(materials_, header.typeId, list, read, flags & ~RenderMaterial::kKeepSerialized);
  if (flags & RenderMaterial::kAlphaTested) m->flags |= RenderMaterial::kAlphaTestedFromData;
  m->serialized.assign(bytes, bytes + consumed);
  // A cut form keeps the records that were read, and says so.
  WriteU32LE(m->serialized.data() + 8, static_cast<uint32_t>(read));
  m->BindTextureSlots();
  return m;
}

TextureAnimBlock* C3DLow::CreateTextureAnim(const void* data, size_t size) {
  // The caller takes over ownership of the block, or gets null if nothing could be read.
  return ReadTextureAnim(data, size).release();
}

int32_t C3DLow::BeginMaterial(RenderMaterial* material, int32_t mode) {
  int32_t level = techniqueLevel;
  // A paraboloid pass overrides both the caller's mode and the device's technique level: state 1
  // draws with mode 10 and state 2 with mode 11, each at level 100.
  if (paraboloidState == 1 || paraboloidState == 2) {
    level = kLastTechnique;
    mode = paraboloidState == 1 ? 10 : 11;
  }
  materialMode = mode;
  technique = nullptr;
  if (!material) return 0;
  // A pass reads most of the parameters, each a first touch when many materials are drawn.
  PrefetchBytes(material->params.data(), material->params.size() * sizeof(MaterialParam));
  // The draw protocol's one allocation: the chain is rebuilt after a level change.
  if (materials_ && material->generation != materials_->generation()) {
    rebuildTechniques(*materials_, *material);
  }
  // Without a library no technique has the state it draws with.
  MaterialShader* chosen = materials_ && material->techniques ? material->techniques->GetTechnique(level) : nullptr;
  // No suitable technique leaves null here and 0 passes, so the caller has nothing to draw and a
  // later BeginMaterialPass also answers 0.
  material->currentTechnique = chosen;
  technique = chosen;
  int32_t passes = chosen ? chosen->SetMode(mode) : 0;
  // The constants on the device may belong to the material drawn before, so all count as out of
  // date.
  dirtyBits = kAllConstantsDirty;
  gfx::Device* d = local_->device;
  if (passes && d) {
    // If the alpha test is already on for the whole device, its reference value takes precedence
    // and the material's is not set.
    if (material->alphaRef && !alphaTestEnabled) {
      d->SetRenderState(gfx::D3DRS_ALPHAREF, static_cast<uint32_t>(material->alphaRef));
      d->SetRenderState(gfx::D3DRS_ALPHATESTENABLE, 1);
    }
    if (material->createFlags & RenderMaterial::kTwoSided) d->SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE);
  }
  return passes;
}

int32_t C3DLow::BeginMaterialPass(RenderMaterial* material, int32_t newPass) {
  // Skinning and the constants' own BeginPass come before the technique's, which can then build on
  // both.
  if (materialMode == kSkinnedTwoMatrices) ApplyFixedFunctionSkinning();
  pass = newPass;
  if (constants_) constants_->BeginPass();
  MaterialShader* t = material ? material->currentTechnique : nullptr;
  return t ? t->BeginPass(newPass) : 0;
}

void C3DLow::EndMaterial(RenderMaterial* material) {
  // Pass -1 tells the technique that its last pass is over. It has to come before the states are
  // restored and the technique is forgotten.
  if (material && material->currentTechnique) material->currentTechnique->BeginPass(-1);
  if (materialMode == kSkinnedTwoMatrices) EndFixedFunctionSkinning();
  gfx::Device* d = local_->device;
  if (material && d) {
    // The condition repeats the one in BeginMaterial, so alphaTestEnabled must not change between
    // the two calls. The reference value itself is not put back.
    if (material->alphaRef && !alphaTestEnabled) {
      d->SetRenderState(gfx::D3DRS_ALPHATESTENABLE, static_cast<uint32_t>(alphaTestEnabled));
    }
    if (material->createFlags & RenderMaterial::kTwoSided) d->SetRenderState(gfx::D3DRS_CULLMODE, cullMode);
  }
  if (constants_) constants_->ClearRequests();
  technique = nullptr;
  materialMode = -1;
}

bool MaterialShader::Validate(MaterialShader& technique, int32_t mode) {
  gfx::Device* device = C3DLow::instance().local().device;
  int32_t passes = technique.SetMode(mode);
  // A technique with no passes for the mode counts as valid as long as there is a device. After a
  // failure the remaining passes are still begun, but the device is no longer asked.
  bool valid = device != nullptr;
  for (int32_t pass = 0; pass < passes; ++pass) {
    technique.BeginPass(pass);
    uint32_t devicePasses = 0;
    valid = valid && gfx::succeeded(device->ValidateDevice(&devicePasses));
  }
  technique.BeginPass(-1);
  return valid;
}

CubeTexture* C3DLow::GetSpecularCube(float power) {
  return materials_ ? materials_->GetSpecularCube(power) : nullptr;
}

void C3DLow::BindCubeTexture(uint32_t stage, const CubeTexture* cube) {
  gfx::Device* d = local_->device;
  if (!d || stage >= kStageCount) return;
  if (!cube) {
    d->SetTexture(stage, nullptr);
    return;
  }
  SetSamplerFilter(stage, 2, 0);
  // Until the cube is ready the placeholder stands in for it; if there is no placeholder either,
  // the stage is left without a texture.
  const BaseTexture* bound = cube->ready ? static_cast<const BaseTexture*>(cube) : local_->placeholderTexture;
  d->SetTexture(stage, bound ? bound->deviceTexture : nullptr);
}
