#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "host/gfx/gl/gl.h"

namespace host::gfx {
struct DeviceState;
}

namespace host::gfx::gl {

struct VertexLayout;

// What a texture stage samples.
enum class Sampler : uint8_t { None, Flat, Cube, Depth };

// The state that shapes the generated code. Equal keys give the same program.
struct ProgramKey {
  struct Stage {
    uint8_t colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2, texCoord;
    Sampler sampler;
    bool operator==(const Stage&) const = default;
  };
  uint32_t vertexShape = 0;  // VertexLayout::shape
  std::array<uint8_t, 8> texCoordSizes{};
  std::array<Stage, 8> stages{};  // up to the first disabled stage
  uint8_t alphaFunc = 0;          // 0: no alpha test
  bool operator==(const ProgramKey&) const = default;

  // The key of a draw's state over its vertex layout and the samplers of its stages.
  static ProgramKey of(const DeviceState& state, const VertexLayout& layout,
                       const std::array<Sampler, 8>& samplers);
};

struct ProgramKeyHash {
  size_t operator()(const ProgramKey& key) const;
};

// The per-draw uniform block, in std140 layout.
struct DrawUniforms {
  float worldViewProjection[16];
  float viewport[4];  // x, y, width, height
  float params[4];    // depth bias, point size, alpha reference 0..255, unused
  float textureFactor[4];
};

// Generates the vertex and fragment code of the fixed-function states a key names
// and keeps each linked program. The uniform block binds at point 0; stage n's
// sampler at unit n.
class Programs {
public:
  Programs() = default;
  ~Programs();
  Programs(const Programs&) = delete;
  Programs& operator=(const Programs&) = delete;

  // The program of the key; 0 (after a log line) when it does not link.
  GLuint get(const ProgramKey& key);
  size_t size() const { return cache_.size(); }

  static std::string vertexCode(const ProgramKey& key);
  static std::string fragmentCode(const ProgramKey& key);

private:
  std::unordered_map<ProgramKey, GLuint, ProgramKeyHash> cache_;
};

}  // namespace host::gfx::gl
