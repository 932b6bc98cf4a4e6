#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/math.h"
#include "render/scene/point_grid.h"

// The shared values of one vertex that VertexData reads and writes.
struct GenericVertex {
  Vec3 position{0, 0, 0};
  Vec3 normal{0, 0, 0};
  uint32_t diffuse = 0xFFFFFFFF;  // ARGB
};

// A mesh part's vertex buffer. Until the renderer builds buffers it is an array in
// memory of positions, normals and colours that its maker fills; reads and writes
// do nothing unless it is locked and the index lies in it.
class VertexData {
public:
  static constexpr float kGridCellSize = 5.0f;

  explicit VertexData(int32_t count);

  void lock() { locked_ = true; }
  void unlock() { locked_ = false; }
  bool locked() const { return locked_; }
  // Inline: mesh deformation reads every vertex.
  void readVertex(int32_t index, GenericVertex& out) const {
    if (locked_ && index >= 0 && index < count()) out = vertices_[size_t(index)];
  }
  void writeVertex(int32_t index, const GenericVertex& in) {
    if (locked_ && index >= 0 && index < count()) vertices_[size_t(index)] = in;
  }
  // A point grid over the positions (cell size 5 renderer units), kept with the data.
  void buildGrid();
  PointGrid* grid() const { return grid_.get(); }
  // The positions as the grid reads them: three floats per vertex.
  const void* positionArray() const { return vertices_.data(); }

  int32_t count() const { return int32_t(vertices_.size()); }

private:
  std::vector<GenericVertex> vertices_;
  std::unique_ptr<PointGrid> grid_;
  bool locked_ = false;
};
