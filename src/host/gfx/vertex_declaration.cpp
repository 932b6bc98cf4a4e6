/*
 * Stores a vertex layout for reading back and holds one device reference from construction to
 * destruction.
 */
#include "host/gfx/vertex_declaration.h"

#include <algorithm>

#include "host/gfx/device.h"

namespace host::gfx {

VertexDeclaration::VertexDeclaration(Device& device, std::vector<VertexElement> elements)
    : device_(device), elements_(std::move(elements)) {
  device_.AddRef();
}

VertexDeclaration::~VertexDeclaration() { device_.Release(); }

Result VertexDeclaration::GetDeclaration(VertexElement* elements, uint32_t* count) const {
  if (!count) return D3DERR_INVALIDCALL;
  // The caller's array must hold elements_.size() entries: *count is not read as a capacity.
  if (elements) std::copy(elements_.begin(), elements_.end(), elements);
  *count = static_cast<uint32_t>(elements_.size());
  return D3D_OK;
}

}  // namespace host::gfx
