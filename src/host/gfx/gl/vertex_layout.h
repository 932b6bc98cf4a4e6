#pragma once
#include <cstdint>
#include <vector>

#include "host/gfx/gl/gl.h"

namespace host::gfx {
class VertexDeclaration;
}

namespace host::gfx::gl {

// Attribute locations of the generated vertex code.
enum Location : uint8_t {
  kPosition = 0,
  kNormal = 1,
  kDiffuse = 2,
  kSpecular = 3,
  kPointSize = 4,
  kTexCoord0 = 5,  // .. kTexCoord0 + 7
  kBlendWeight = kTexCoord0 + 8,
  kBlendIndices,
  kLocationCount,
};

// The location of a declaration usage and index, -1 for one the code does not read.
int attributeLocation(uint8_t usage, uint8_t index);

// Where each vertex input of a draw comes from: an FVF's fields in order, or a
// declaration's elements.
struct VertexLayout {
  struct Attribute {
    uint8_t location;
    uint8_t stream;
    uint16_t offset;
    GLint size;  // components, or GL_BGRA for D3DCOLOR
    GLenum type;
    GLboolean normalised;
  };
  std::vector<Attribute> attributes;
  bool pretransformed = false;

  static VertexLayout ofFvf(uint32_t fvf);
  // False (with `layout` partly filled) for an element the generated code cannot read.
  static bool ofDeclaration(const VertexDeclaration& declaration, VertexLayout& layout);
  // The components each location carries (0 = absent), for the program key.
  uint32_t shape() const;
};

}  // namespace host::gfx::gl
