/*
 * Keeps the device referenced for as long as the shader exists, tells the raster when it comes and
 * goes, and copies its token stream out on request.
 */
#include "host/gfx/shader.h"

#include <cstring>

#include "host/gfx/device.h"

namespace host::gfx {
Shader::Shader(Device& device, std::vector<uint32_t> tokens, shader::ShaderCode code)
    : device_(device), tokens_(std::move(tokens)), code_(std::move(code)) {
  device_.AddRef();
  device_.raster().shaderCreated(*this);
}

Shader::~Shader() {
  // The raster is reached through device_, so it is told before the reference is given up.
  device_.raster().shaderDestroyed(*this);
  device_.Release();
}

Result Shader::GetFunction(void* data, uint32_t* size) const {
  if (!size) return D3DERR_INVALIDCALL;
  auto bytes = static_cast<uint32_t>(tokens_.size() * sizeof(uint32_t));
  if (data) {
    // A short buffer is refused with *size left as it was.
    if (*size < bytes) return D3DERR_INVALIDCALL;
    std::memcpy(data, tokens_.data(), bytes);
  }
  *size = bytes;
  return D3D_OK;
}

}  // namespace host::gfx
