#include "render/scene/vertex_data.h"

VertexData::VertexData(int32_t count) : vertices_(size_t(count > 0 ? count : 0)) {}

void VertexData::readVertex(int32_t index, GenericVertex& out) const {
  if (locked_ && index >= 0 && index < count()) out = vertices_[size_t(index)];
}

void VertexData::writeVertex(int32_t index, const GenericVertex& in) {
  if (locked_ && index >= 0 && index < count()) vertices_[size_t(index)] = in;
}

void VertexData::buildGrid() {
  grid_ = std::make_unique<PointGrid>(vertices_.data(), int32_t(sizeof(GenericVertex)), count(), kGridCellSize);
}
