#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
// The render, stage and sampler states numbered one after another.
constexpr uint32_t kFirstStageState = kRenderStateCount;
constexpr uint32_t kFirstSamplerState = kFirstStageState + kStageCount * kStageStateCount;
constexpr uint32_t kStateBlockSize = kFirstSamplerState + kSamplerCount * kSamplerStateCount;
constexpr uint32_t stageState(uint32_t stage, uint32_t state) {
  return kFirstStageState + stage * kStageStateCount + state;
}
constexpr uint32_t samplerState(uint32_t sampler, uint32_t state) {
  return kFirstSamplerState + sampler * kSamplerStateCount + state;
}
uint32_t& stateAt(StateBlock& block, uint32_t index);

// A hash of the render, stage and sampler states: the XOR of one hash per state, so
// that a change updates it at once.
uint64_t hashStates(const StateBlock& block);

// Follows the changes to a device's state block between draws, so that a draw costs
// neither a full hash nor a full comparison: the hash is updated per change, and a
// new snapshot and diff are made only when something changed since the last one.
// Snapshots live in a ring that is reused, never freed per frame: a snapshot stays
// valid for the next `ringSize - 1` snapshots.
class StateTracker {
public:
  explicit StateTracker(size_t ringSize) : ringSize_(ringSize) {}
  void reset(const StateBlock& block);
  // Sets one state; false when the value was already in force.
  bool set(StateBlock& block, uint32_t index, uint32_t value);
  uint64_t hash() const { return hash_; }
  // The states at this draw, shared with the previous draw when nothing changed, and
  // the changes as "SRCBLEND 2->5, stage 0 COLOROP 4->24" (empty when none).
  const StateBlock* snapshot(const StateBlock& block, std::string* diff);

private:
  const StateBlock* keep(const StateBlock& block);

  size_t ringSize_;
  std::vector<std::unique_ptr<StateBlock>> ring_;
  size_t next_ = 0;
  const StateBlock* last_ = nullptr;
  std::vector<uint32_t> changed_;
  uint64_t hash_ = 0;
};
// The bytes one vertex of a flexible vertex format takes, 0 for an invalid format.
uint32_t fvfStride(uint32_t fvf);

}  // namespace host::gfx
