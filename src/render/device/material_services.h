#pragma once
#include <cstdint>

struct MaterialParam;
class RenderMaterial;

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
};
