/*
 * Allocates the vertex array, empty for a negative count, and lays a point grid over it.
 */
#include "render/scene/vertex_data.h"

VertexData::VertexData(int32_t count) : vertices_(size_t(count > 0 ? count : 0)) {}

void VertexData::buildGrid() {
  grid_ = std::make_unique<PointGrid>(vertices_.data(), int32_t(sizeof(GenericVertex)), count(), kGridCellSize);
}
