#include "host/gfx/shader.h"

#include <cstring>

#include "host/gfx/device.h"

namespace host::gfx {
namespace {

constexpr uint32_t kCommentOpcode = 0xFFFE;

}  // namespace

Shader::Shader(Device& device, std::vector<uint32_t> tokens)
    : device_(device), tokens_(std::move(tokens)) {
  device_.AddRef();
}

Shader::~Shader() { device_.Release(); }

Result Shader::GetFunction(void* data, uint32_t* size) const {
  if (!size) return D3DERR_INVALIDCALL;
  auto bytes = static_cast<uint32_t>(tokens_.size() * sizeof(uint32_t));
  if (data) {
    if (*size < bytes) return D3DERR_INVALIDCALL;
    std::memcpy(data, tokens_.data(), bytes);
  }
  *size = bytes;
  return D3D_OK;
}

std::vector<uint32_t> Shader::readTokens(std::span<const uint32_t> function) {
  // Comments hold free data, so they are passed over by their length.
  size_t i = 1;
  while (i < function.size() && function[i] != kEndToken) {
    uint32_t t = function[i];
    i += (t & 0xFFFF) == kCommentOpcode ? 1 + ((t >> 16) & 0x7FFF) : 1;
  }
  if (i >= function.size()) return {};
  return {function.begin(), function.begin() + static_cast<std::ptrdiff_t>(i) + 1};
}

}  // namespace host::gfx
