/*
 * Forwards material calls to one C3DLow device or to the material itself. Creation and the begin,
 * pass and end calls go to the device, while texture, vector and driver changes go straight to the
 * material and are skipped when it is null.
 */
#include "render/materials/material_protocol.h"

#include "render/device/c3dlow.h"
#include "render/device/texture.h"
#include "render/materials/render_material.h"

RenderMaterial* MaterialProtocol::CreateMaterial(uint32_t typeId, const MaterialParam* params,
                                                 int32_t count, uint32_t createFlags) {
  return device_.CreateMaterial(typeId, params, count, createFlags);
}

// The caller gives up ownership here: the pointer is dead afterwards. Deleting null does nothing.
void MaterialProtocol::DestroyMaterial(RenderMaterial* material) { delete material; }

int MaterialProtocol::BeginMaterial(RenderMaterial* material, int mode) {
  return device_.BeginMaterial(material, mode);
}

void MaterialProtocol::BeginMaterialPass(RenderMaterial* material, int pass) {
  device_.BeginMaterialPass(material, pass);
}

void MaterialProtocol::EndMaterial(RenderMaterial* material) { device_.EndMaterial(material); }

void MaterialProtocol::SetTexture(RenderMaterial* material, uint32_t key, Texture* texture) {
  // The index that the material's own SetTexture returns is dropped.
  if (material) material->SetTexture(key, texture);
}

void MaterialProtocol::SetVec3(RenderMaterial* material, uint32_t key, float x, float y, float z) {
  if (material) material->SetVec3(key, x, y, z);
}

void MaterialProtocol::ApplyDrivers(RenderMaterial* material, uint32_t key, float a, float b,
                                    float c, float d) {
  if (material) material->ApplyDrivers(key, a, b, c, d);
}
