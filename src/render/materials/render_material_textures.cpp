#include "render/device/texture.h"
#include "render/materials/render_material.h"

// Apart from the rest of the material: it needs the device layer's texture classes.
void RenderMaterial::ResolveTextures(BaseTexture* const* textures, int32_t n) {
  for (MaterialParam& p : params) {
    bool cube = p.kind() == MaterialParam::kCubeTexture;
    if (!cube && p.kind() != MaterialParam::kTexture) continue;
    int32_t index = p.tableIndex();
    if (index < 0 || index >= n) continue;
    BaseTexture* t = textures[index];
    if (!t || (t->cube != 0) == cube) p.texture = t;
  }
}
