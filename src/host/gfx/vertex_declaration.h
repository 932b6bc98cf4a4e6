#pragma once
#include <vector>

#include "host/gfx/types.h"
#include "host/gfx/unknown.h"

namespace host::gfx {

class Device;

// A vertex layout: its elements and the end marker, checked at creation (each usage
// and usage index at most once).
class VertexDeclaration final : public Unknown {
public:
  // With elements null, *count becomes the number of elements with the end marker.
  Result GetDeclaration(VertexElement* elements, uint32_t* count) const;
  const std::vector<VertexElement>& elements() const { return elements_; }

private:
  friend class Device;
  VertexDeclaration(Device& device, std::vector<VertexElement> elements);
  ~VertexDeclaration() override;

  Device& device_;
  std::vector<VertexElement> elements_;
};

}  // namespace host::gfx
