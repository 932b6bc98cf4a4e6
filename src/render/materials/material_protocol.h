#pragma once
#include "render/device/material_services.h"

class C3DLow;

// The device layer's own parts (the shadow renderer, particles) draw with materials through
// MaterialServices; this hands them to the library's entry points on one device.
class MaterialProtocol final : public MaterialServices {
public:
  explicit MaterialProtocol(C3DLow& device) : device_(device) {}

  RenderMaterial* CreateMaterial(uint32_t typeId, const MaterialParam* params, int32_t count,
                                 uint32_t createFlags) override;
  void DestroyMaterial(RenderMaterial* material) override;
  int BeginMaterial(RenderMaterial* material, int mode) override;
  void BeginMaterialPass(RenderMaterial* material, int pass) override;
  void EndMaterial(RenderMaterial* material) override;
  void SetTexture(RenderMaterial* material, uint32_t key, Texture* texture) override;
  void SetVec3(RenderMaterial* material, uint32_t key, float x, float y, float z) override;
  void ApplyDrivers(RenderMaterial* material, uint32_t key, float a, float b, float c,
                    float d) override;

private:
  C3DLow& device_;
};
