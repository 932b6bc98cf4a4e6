#pragma once
#include <cstdint>
#include <vector>

#include "render/scene/compatible_resource.h"

// What the renderer knows of a texture's surface.
struct SurfaceDescription {
  uint32_t format = 0;  // the renderer's texture format code
  int width = 0;
  int height = 0;
};

// A texture (kinds 0 to 4). Until the renderer exists its contents are the file's
// bytes (a render target's are width x height x 4 zero bytes, made when first
// locked) and its surface description is all zero unless a test sets it.
class TextureResource : public CompatibleResource {
public:
  explicit TextureResource(int kind) : CompatibleResource(kind) {}
  ~TextureResource() override;
  CompatibleResource* clone() override;
  int build() override;

  // Null until the texture is finished.
  SurfaceDescription* surface() { return finished() ? &surface_ : nullptr; }
  // Non-zero when the contents can be written; until unlockContents no other lock succeeds.
  int lockContents();
  void unlockContents() { locked_ = false; }
  // Copies the contents of a texture of the same size; false for another size.
  bool copyFrom(const TextureResource& other);
  const std::vector<uint8_t>& contents() const { return contents_; }
  std::vector<uint8_t>& contents() { return contents_; }

private:
  SurfaceDescription surface_;
  std::vector<uint8_t> contents_;
  bool locked_ = false;
};
