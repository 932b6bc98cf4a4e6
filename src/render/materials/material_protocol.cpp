#include "render/materials/material_protocol.h"

#include "render/device/c3dlow.h"
#include "render/materials/render_material.h"

RenderMaterial* MaterialProtocol::CreateMaterial(uint32_t typeId, const MaterialParam* params,
                                                 int32_t count, uint32_t createFlags) {
  return device_.CreateMaterial(typeId, params, count, createFlags);
}

void MaterialProtocol::DestroyMaterial(RenderMaterial* material) { delete material; }

int MaterialProtocol::BeginMaterial(RenderMaterial* material, int mode) {
  return device_.BeginMaterial(material, mode);
}

void MaterialProtocol::BeginMaterialPass(RenderMaterial* material, int pass) {
  device_.BeginMaterialPass(material, pass);
}

void MaterialProtocol::EndMaterial(RenderMaterial* material) { device_.EndMaterial(material); }
