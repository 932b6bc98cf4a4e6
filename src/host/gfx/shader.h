#pragma once
#include <span>
#include <vector>

#include "host/gfx/constants.h"
#include "host/gfx/unknown.h"

namespace host::gfx {

class Device;

// A shader's token stream as the device took it: a version token, instructions and
// the end token. Only the version and the end are checked here.
class Shader : public Unknown {
public:
  // With data null, *size becomes the stream's size in bytes.
  Result GetFunction(void* data, uint32_t* size) const;
  const std::vector<uint32_t>& tokens() const { return tokens_; }
  uint32_t version() const { return tokens_.front(); }

  static constexpr uint32_t kEndToken = 0x0000FFFF;
  // The tokens up to and with the end token, or empty when the stream ends first
  // (a comment running past the end included).
  static std::vector<uint32_t> readTokens(std::span<const uint32_t> function);

protected:
  Shader(Device& device, std::vector<uint32_t> tokens);
  ~Shader() override;

private:
  Device& device_;
  std::vector<uint32_t> tokens_;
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
