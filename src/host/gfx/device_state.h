#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "host/gfx/constants.h"
#include "host/gfx/types.h"

namespace host::gfx {

class BaseTexture;
class IndexBuffer;
class PixelShader;
class Surface;
class VertexBuffer;
class VertexDeclaration;
class VertexShader;

struct StreamSource {
  VertexBuffer* buffer = nullptr;
  uint32_t offset = 0;
  uint32_t stride = 0;
  bool operator==(const StreamSource&) const = default;
};

// The states a draw's hash and diff cover.
struct StateBlock {
  std::array<uint32_t, kRenderStateCount> render{};
  std::array<std::array<uint32_t, kStageStateCount>, kStageCount> stage{};
  std::array<std::array<uint32_t, kSamplerStateCount>, kSamplerCount> sampler{};
};

// Everything a device keeps between calls. The pointers are bindings: the device
// holds a reference to each object bound.
struct DeviceState {
  StateBlock states;
  Matrix view, projection;
  std::array<Matrix, 2> world;
  std::array<Matrix, kStageCount> texture;
  std::array<Light, kLightCount> lights;
  std::array<bool, kLightCount> lightEnabled{};
  Material material;
  Viewport viewport;
  Rect scissor;
  uint32_t fvf = 0;
  VertexDeclaration* declaration = nullptr;
  std::array<StreamSource, kStreamCount> streams;
  IndexBuffer* indices = nullptr;
  std::array<BaseTexture*, kStageCount> textures{};
  VertexShader* vertexShader = nullptr;
  PixelShader* pixelShader = nullptr;
  std::array<std::array<float, 4>, kVertexShaderConstants> vertexConstants{};
  std::array<std::array<float, 4>, kPixelShaderConstants> pixelConstants{};
  Surface* renderTarget = nullptr;
  Surface* depthStencil = nullptr;
  GammaRamp gamma;
  bool softwareVertexProcessing = false;
};

// The device's defaults for a back buffer of this size, with or without an automatic
// depth surface; bindings are left null.
void setDefaults(DeviceState& state, uint32_t width, uint32_t height, bool depth);
// A hash of the render, stage and sampler states.
uint64_t hashStates(const StateBlock& block);
// "SRCBLEND 2->5, stage 0 COLOROP 4->24, sampler 1 MINFILTER 1->2"; empty when equal.
std::string diffStates(const StateBlock& before, const StateBlock& after);
// The bytes one vertex of a flexible vertex format takes, 0 for an invalid format.
uint32_t fvfStride(uint32_t fvf);

}  // namespace host::gfx
