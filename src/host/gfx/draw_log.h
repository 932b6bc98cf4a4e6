#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <string>

#include "host/gfx/device_state.h"
#include "host/gfx/raster.h"

namespace host::gfx {

struct DrawRecord {
  struct Stage {
    BaseTexture* texture = nullptr;
    Format format = D3DFMT_UNKNOWN;
  };
  DrawCall call = DrawCall::Primitive;
  PrimitiveType type = D3DPT_TRIANGLELIST;
  uint32_t primitiveCount = 0;
  int32_t baseVertex = 0;
  uint32_t minIndex = 0;
  uint32_t vertexCount = 0;
  uint32_t start = 0;
  uint32_t fvf = 0;
  VertexDeclaration* declaration = nullptr;
  std::array<StreamSource, kStreamCount> streams;
  IndexBuffer* indices = nullptr;
  std::array<Stage, kStageCount> stages;
  VertexShader* vertexShader = nullptr;
  PixelShader* pixelShader = nullptr;
  StateBlock states;
  uint64_t stateHash = 0;
  // The states changed since the previous draw of the log (all differences from the
  // defaults for the first draw of a frame).
  std::string diff;
  Surface* renderTarget = nullptr;
  Surface* depthStencil = nullptr;
  Viewport viewport;
  Rect scissor;

  uint32_t stageState(uint32_t stage, uint32_t state) const { return states.stage[stage][state]; }
  uint32_t renderState(uint32_t state) const { return states.render[state]; }
};

// The draws of the frame in progress, at most `capacity` (the oldest are dropped).
// The pointers identify objects; they are not references and may be stale.
class DrawLog {
public:
  static constexpr size_t kCapacity = 4096;

  const std::deque<DrawRecord>& draws() const { return draws_; }
  // Draws dropped from this frame's log because it was full.
  uint64_t dropped() const { return dropped_; }
  uint64_t frame() const { return frame_; }

  void add(DrawRecord record);
  // Starts the next frame: the log empties.
  void nextFrame();

private:
  std::deque<DrawRecord> draws_;
  uint64_t dropped_ = 0;
  uint64_t frame_ = 0;
};

}  // namespace host::gfx
