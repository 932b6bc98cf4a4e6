#include "render/device/texture.h"

#include "host/gfx/texture.h"

Texture::Texture(host::gfx::Texture* device) : BaseTexture(device, 0) {}
host::gfx::Texture* Texture::device() const { return static_cast<host::gfx::Texture*>(deviceTexture); }

CubeTexture::CubeTexture(host::gfx::CubeTexture* device) : BaseTexture(device, 1) {}
host::gfx::CubeTexture* CubeTexture::device() const {
  return static_cast<host::gfx::CubeTexture*>(deviceTexture);
}
