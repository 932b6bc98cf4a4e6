#pragma once
#include <span>
#include <vector>

#include "host/gfx/constants.h"
#include "host/gfx/shader_code.h"
#include "host/gfx/unknown.h"

namespace host::gfx {

class Device;

// A shader's token stream as the device took it (a version token, instructions and
// the end token), checked by readShader, with its instructions.
class Shader : public Unknown {
public:
  // With data null, *size becomes the stream's size in bytes.
  Result GetFunction(void* data, uint32_t* size) const;
  const std::vector<uint32_t>& tokens() const { return tokens_; }
  uint32_t version() const { return tokens_.front(); }
  const shader::ShaderCode& code() const { return code_; }
  const Device& device() const { return device_; }

  static constexpr uint32_t kEndToken = shader::kEndToken;

protected:
  Shader(Device& device, std::vector<uint32_t> tokens, shader::ShaderCode code);
  ~Shader() override;

private:
  Device& device_;
  std::vector<uint32_t> tokens_;
  shader::ShaderCode code_;
};

class VertexShader final : public Shader {
  friend class Device;
  using Shader::Shader;
};

class PixelShader final : public Shader {
  friend class Device;
  using Shader::Shader;
};

}  // namespace host::gfx
