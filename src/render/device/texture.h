#pragma once
#include <cstdint>

namespace host::gfx {
class BaseTexture;
class Texture;
class CubeTexture;
}  // namespace host::gfx

// The layer's textures as binding and render targets see them: the device texture
// and whether it holds valid contents yet. The texture manager makes and owns them;
// until it does, whoever makes one keeps its device texture alive.
class BaseTexture {
public:
  explicit BaseTexture(host::gfx::BaseTexture* device, int32_t cube)
      : deviceTexture(device), cube(cube) {}
  host::gfx::BaseTexture* deviceTexture;
  uint8_t contentsLost = 0;
  uint8_t ready = 0;
  int32_t levelCount = 1;
  int32_t cube;
  int32_t kind = 3;
};

class Texture : public BaseTexture {
public:
  explicit Texture(host::gfx::Texture* device);
  host::gfx::Texture* device() const;
};

class CubeTexture : public BaseTexture {
public:
  explicit CubeTexture(host::gfx::CubeTexture* device);
  host::gfx::CubeTexture* device() const;
};
