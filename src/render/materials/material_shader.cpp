#include "render/materials/material_shader.h"

#include "host/gfx/device.h"
#include "render/device/c3dlow.h"
#include "render/device/c3dlow_local.h"
#include "render/materials/render_material.h"

void AddTextureUse(TextureUseRecord& record, int slot, const MaterialParam& param) {
  record.slots[slot] = static_cast<int32_t>(param.words[3]);
  record.keys[slot] = static_cast<int32_t>(param.key);
  record.vdf |= 0x200 << slot;
}

void AddTextureUseNone(TextureUseRecord& record, int slot) {
  AddTextureUseNoneWithoutBit(record, slot);
  record.vdf |= 0x200 << slot;
}

void AddTextureUseNoneWithoutBit(TextureUseRecord& record, int slot) {
  record.slots[slot] = -1;
}

MaterialShader* MaterialShader::GetTechnique(int32_t level) {
  MaterialShader* t = this;
  for (int32_t i = 0; i < level && t->next; ++i) t = t->next;
  return t;
}

void MaterialShader::Attach(RenderMaterial* material) {
  owner = material;
  params = material->params.data();
}

bool MaterialShader::Validate(MaterialShader& technique, int32_t mode) {
  gfx::Device* device = C3DLow::instance().local().device;
  int32_t passes = technique.SetMode(mode);
  bool valid = device != nullptr;
  for (int32_t pass = 0; pass < passes; ++pass) {
    technique.BeginPass(pass);
    uint32_t devicePasses = 0;
    valid = valid && gfx::succeeded(device->ValidateDevice(&devicePasses));
  }
  technique.BeginPass(-1);
  return valid;
}
