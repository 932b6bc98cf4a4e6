/*
 * Holds the behaviour techniques share: recording texture slots for the mesh builder, walking the
 * chain, and binding to an owning material. Attach must come first, since params indexes the
 * owner's list.
 */
#include "render/materials/material_shader.h"

#include "render/materials/render_material.h"

namespace {

constexpr uint32_t kSpecularColourKey = 0x0000001;
constexpr uint32_t kSpecularLevelKey = 0x1000001;

}  // namespace

void AddTextureUse(TextureUseRecord& record, int slot, const MaterialParam& param) {
  record.slots[slot] = static_cast<int32_t>(param.words[3]);
  record.keys[slot] = static_cast<int32_t>(param.key);
  // Slot 2, for example, sets 0x800.
  record.vdf |= 0x200 << slot;
}

void AddTextureUseNone(TextureUseRecord& record, int slot) {
  AddTextureUseNoneWithoutBit(record, slot);
  record.vdf |= 0x200 << slot;
}

void AddTextureUseNoneWithoutBit(TextureUseRecord& record, int slot) {
  // The key entry and the format word stay as they were.
  record.slots[slot] = -1;
}

MaterialShader* MaterialShader::GetTechnique(int32_t level) {
  MaterialShader* t = this;
  for (int32_t i = 0; i < level && t->next; ++i) t = t->next;
  return t;
}

void MaterialShader::Attach(RenderMaterial* material) {
  owner = material;
  params = MaterialParams(&material->params);
}

// The results point into the owner's vector, so adding a parameter can invalidate them. Without an
// owner both are null.
void MaterialShader::GetSpecularParams(const MaterialParam*& colour, const MaterialParam*& level) const {
  colour = level = nullptr;
  if (!owner) return;
  // The first parameter with each key, in one pass.
  for (const MaterialParam& p : owner->params) {
    if (!colour && p.key == kSpecularColourKey) colour = &p;
    if (!level && p.key == kSpecularLevelKey) level = &p;
    if (colour && level) break;
  }
}
