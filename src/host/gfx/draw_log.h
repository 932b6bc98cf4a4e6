#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/gfx/device_state.h"
#include "host/gfx/raster.h"

namespace host::gfx {

struct DrawRecord {
  struct Stage {
    BaseTexture* texture = nullptr;
    Format format = D3DFMT_UNKNOWN;
  };
  DrawArguments draw;
  uint32_t fvf = 0;
  VertexDeclaration* declaration = nullptr;
  std::array<StreamSource, kStreamCount> streams;
  IndexBuffer* indices = nullptr;
  std::array<Stage, kStageCount> stages;
  VertexShader* vertexShader = nullptr;
  PixelShader* pixelShader = nullptr;
  // Shared by the draws between which no state changed; valid while the record is
  // in the log.
  const StateBlock* states = nullptr;
  uint64_t stateHash = 0;
  // The states changed since the previous draw (since the defaults for the first draw
  // after creation or Reset).
  std::string diff;
  Surface* renderTarget = nullptr;
  Surface* depthStencil = nullptr;
  Viewport viewport;
  Rect scissor;

  uint32_t stageState(uint32_t stage, uint32_t state) const { return states->stage[stage][state]; }
  uint32_t renderState(uint32_t state) const { return states->render[state]; }
};

// A frame's records, oldest first, in slots reused from frame to frame so that a draw
// allocates nothing once the log has grown.
class DrawRecords {
public:
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const DrawRecord& operator[](size_t i) const { return slots_[(first_ + i) % slots_.size()]; }

private:
  friend class DrawLog;
  std::vector<DrawRecord> slots_;
  size_t first_ = 0;
  size_t count_ = 0;
};

// The draws of the frame in progress, at most `capacity` (the oldest are dropped).
// The pointers identify objects; they are not references and may be stale.
class DrawLog {
public:
  static constexpr size_t kCapacity = 4096;
  // State snapshots a device keeps so that every record's stays valid: one per record
  // and the device's current one.
  static constexpr size_t kSnapshots = kCapacity + 2;

  const DrawRecords& draws() const { return draws_; }
  // Draws dropped from this frame's log because it was full.
  uint64_t dropped() const { return dropped_; }
  uint64_t frame() const { return frame_; }

  // The record of the next draw, to be filled in whole (it may hold an older draw).
  DrawRecord& add();
  // Starts the next frame: the log empties.
  void nextFrame();

private:
  DrawRecords draws_;
  uint64_t dropped_ = 0;
  uint64_t frame_ = 0;
};

}  // namespace host::gfx
