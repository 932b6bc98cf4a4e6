#pragma once
#include <cstdint>

struct MaterialParam;
class RenderMaterial;
class Texture;

// The material draw protocol as the device layer's own parts reach it (the shadow
// renderer's caster and projection materials): the materials library installs its
// implementation with C3DLow::setMaterialServices. The stand-in makes no materials;
// a null material has one pass that draws with the states in place, as a batch
// without material does.
class MaterialServices {
public:
  virtual ~MaterialServices() = default;
  virtual RenderMaterial* CreateMaterial(uint32_t typeId, const MaterialParam* params,
                                         int32_t count, uint32_t createFlags);
  virtual void DestroyMaterial(RenderMaterial* material);
  // The number of passes to draw (0: nothing is drawn).
  virtual int BeginMaterial(RenderMaterial* material, int mode);
  virtual void BeginMaterialPass(RenderMaterial* material, int pass);
  virtual void EndMaterial(RenderMaterial* material);
  // Parameters of a material the device made (the particle materials).
  virtual void SetTexture(RenderMaterial* material, uint32_t key, Texture* texture);
  virtual void SetVec3(RenderMaterial* material, uint32_t key, float x, float y, float z);
  virtual void ApplyDrivers(RenderMaterial* material, uint32_t key, float a, float b, float c,
                            float d);
};
