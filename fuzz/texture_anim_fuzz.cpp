// Texture-animation chunks as the mesh reader hands them over: the block, then every
// frame number around the block's frame counts on a material with its textures.
#include "fuzz/fuzz_support.h"
#include "render/materials/render_material.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<TextureAnimBlock> block = ReadTextureAnim(data, size);
  if (!block) return 0;
  RenderMaterial m;
  for (size_t i = 0; i < block->entries.size() && i < 16; ++i) {
    m.AddTexture(static_cast<uint32_t>(block->entries[i].key));
  }
  m.SetAnimation(std::move(block));
  for (int32_t frame = -9; frame < 10; ++frame) {
    m.SetTextureAnimFrame(frame);
    float uo, vo, us, vs;
    m.GetTextureAnimTransform(frame, 0, uo, vo, us, vs);
  }
  std::unique_ptr<RenderMaterial> copy(m.Clone());
  copy->SetTextureAnimFrame(0x7FFFFFFF);
  return 0;
}
