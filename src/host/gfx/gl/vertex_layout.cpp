/*
 * Turns the two Direct3D ways of describing a vertex into one list of GL attributes. ofFvf works
 * out offsets by walking the fields in FVF order, all in stream 0, while ofDeclaration takes
 * stream and offset from each element. Both use the Location numbers, and shape() reduces the list
 * to the presence mask that the shader generator tests.
 */
#include "host/gfx/gl/vertex_layout.h"

#include "host/gfx/constants.h"
#include "host/gfx/vertex_declaration.h"

namespace host::gfx::gl {
namespace {

// With normalised set, GL scales integers to 0..1, or -1..1 when signed. GL_BGRA as the size swaps
// D3DCOLOR's bytes into red, green, blue, alpha order.
struct ElementType {
  GLint size;
  GLenum type;
  GLboolean normalised;
};

// By declaration type number; size 0: not read by the generated code.
constexpr ElementType kElementTypes[] = {
    {1, GL_FLOAT, GL_FALSE},         {2, GL_FLOAT, GL_FALSE},
    {3, GL_FLOAT, GL_FALSE},         {4, GL_FLOAT, GL_FALSE},
    {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE}, {4, GL_UNSIGNED_BYTE, GL_FALSE},
    {2, GL_SHORT, GL_FALSE},         {4, GL_SHORT, GL_FALSE},
    {4, GL_UNSIGNED_BYTE, GL_TRUE},  {2, GL_SHORT, GL_TRUE},
    {4, GL_SHORT, GL_TRUE},          {2, GL_UNSIGNED_SHORT, GL_TRUE},
    {4, GL_UNSIGNED_SHORT, GL_TRUE}, {0, 0, GL_FALSE},
    {0, 0, GL_FALSE},                {2, GL_HALF_FLOAT, GL_FALSE},
    {4, GL_HALF_FLOAT, GL_FALSE},
};
// Indexed by an FVF's two-bit size code, so the default code 0 means two components.
constexpr GLint kTexCoordSizes[4] = {2, 3, 4, 1};
constexpr uint32_t kLastBetaUbyte4 = 0x1000;

}  // namespace

int attributeLocation(uint8_t usage, uint8_t index) {
  switch (usage) {
    case D3DDECLUSAGE_POSITION:
    case D3DDECLUSAGE_POSITIONT: return index == 0 ? kPosition : -1;
    case D3DDECLUSAGE_BLENDWEIGHT: return index == 0 ? kBlendWeight : -1;
    case D3DDECLUSAGE_BLENDINDICES: return index == 0 ? kBlendIndices : -1;
    case D3DDECLUSAGE_NORMAL: return index == 0 ? kNormal : -1;
    // Relies on kSpecular following kDiffuse: index 1 gives location 3.
    case D3DDECLUSAGE_COLOR: return index < 2 ? kDiffuse + index : -1;
    case 4 /* PSIZE */: return index == 0 ? kPointSize : -1;
    case D3DDECLUSAGE_TEXCOORD: return index < 8 ? kTexCoord0 + index : -1;
  }
  return -1;
}

VertexLayout VertexLayout::ofFvf(uint32_t fvf) {
  VertexLayout l;
  uint16_t offset = 0;
  // The byte count is passed apart from size, since GL_BGRA is no component count and the blend
  // weight advances by 0.
  auto add = [&](uint8_t location, GLint size, GLenum type, GLboolean normalised, int bytes) {
    l.attributes.push_back({location, 0, offset, size, type, normalised});
    offset = static_cast<uint16_t>(offset + bytes);
  };
  uint32_t position = fvf & D3DFVF_POSITION_MASK;
  if (position == D3DFVF_XYZRHW || position == D3DFVF_XYZW) {
    add(kPosition, 4, GL_FLOAT, GL_FALSE, 16);
    // Both forms take four floats, but only XYZRHW is already in screen space.
    l.pretransformed = position == D3DFVF_XYZRHW;
  } else if (position != 0) {
    add(kPosition, 3, GL_FLOAT, GL_FALSE, 12);
    // Betas follow the position; the last one holds indices where a LASTBETA bit says
    // so. Blending with one weight reads only the first.
    uint32_t betas = position > D3DFVF_XYZRHW ? (position - 4) / 2 : 0;
    bool indices = fvf & (D3DFVF_LASTBETA_D3DCOLOR | kLastBetaUbyte4);
    // XYZB4 has (12 - 4) / 2 = 4 betas. If the only beta holds indices, there is no weight to
    // read. The next line then steps over all betas, read or not: here to 12 + 16 = 28.
    if (betas > (indices ? 1u : 0u)) add(kBlendWeight, 1, GL_FLOAT, GL_FALSE, 0);
    offset = static_cast<uint16_t>(12 + 4 * betas);
  }
  // From here the order of the calls is the order of the fields in memory, so moving one shifts
  // the offsets after it.
  if (fvf & D3DFVF_NORMAL) add(kNormal, 3, GL_FLOAT, GL_FALSE, 12);
  if (fvf & D3DFVF_PSIZE) add(kPointSize, 1, GL_FLOAT, GL_FALSE, 4);
  if (fvf & D3DFVF_DIFFUSE) add(kDiffuse, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4);
  if (fvf & D3DFVF_SPECULAR) add(kSpecular, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4);
  uint32_t sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  // A ninth set would land on kBlendWeight's location.
  for (uint32_t i = 0; i < sets && i < 8; ++i) {
    GLint size = kTexCoordSizes[(fvf >> (16 + 2 * i)) & 3];
    add(static_cast<uint8_t>(kTexCoord0 + i), size, GL_FLOAT, GL_FALSE, 4 * size);
  }
  return l;
}

bool VertexLayout::ofDeclaration(const VertexDeclaration& declaration, VertexLayout& l) {
  for (const VertexElement& e : declaration.elements()) {
    if (e.Stream == kDeclEndStream) break;
    int location = attributeLocation(e.Usage, e.UsageIndex);
    // Comes before the type check, so an element the shader ignores may have any type.
    if (location < 0) continue;
    if (e.Type >= std::size(kElementTypes) || kElementTypes[e.Type].size == 0) return false;
    const ElementType& t = kElementTypes[e.Type];
    l.attributes.push_back({static_cast<uint8_t>(location), static_cast<uint8_t>(e.Stream),
                            e.Offset, t.size, t.type, t.normalised});
    // Both position usages share kPosition; this flag alone tells them apart.
    if (e.Usage == D3DDECLUSAGE_POSITIONT) l.pretransformed = true;
  }
  return true;
}

// Position, diffuse and one coordinate set give bits 0, 2 and 5, or 0x25. Locations stay below 15,
// which leaves bit 31 free for the flag.
uint32_t VertexLayout::shape() const {
  uint32_t present = pretransformed ? 1u << 31 : 0;
  for (const Attribute& a : attributes) present |= 1u << a.location;
  return present;
}

}  // namespace host::gfx::gl
