#pragma once
#include <cstdint>

#include "host/gfx/constants.h"

// The vertex-data format word (VDF): one bit per element of a vertex. The elements lie
// in the order of kVDFElements, offsets accumulating from 0; a row whose `excludes`
// bits are present adds nothing (one position, one blend-weight count). A word without
// a position bit has no position element. Header only, so code that sizes vertices
// needs neither the device nor its library.
namespace vdf {

struct ElementRow {
  uint32_t bit;
  uint32_t excludes;
  uint8_t type;
  uint8_t usage;
  uint8_t usageIndex;
  uint8_t bytes;
};

namespace g = host::gfx;
constexpr ElementRow texSet(int i) {
  return {0x200u << i, 0, g::D3DDECLTYPE_FLOAT2, g::D3DDECLUSAGE_TEXCOORD, static_cast<uint8_t>(i), 8};
}

constexpr ElementRow kVDFElements[] = {
    {0x1, 0, g::D3DDECLTYPE_FLOAT3, g::D3DDECLUSAGE_POSITION, 0, 12},
    {0x200000, 0x1, g::D3DDECLTYPE_FLOAT4, g::D3DDECLUSAGE_POSITION, 0, 16},
    {0x80000, 0x200001, g::D3DDECLTYPE_FLOAT4, g::D3DDECLUSAGE_POSITIONT, 0, 16},
    {0x4, 0, g::D3DDECLTYPE_FLOAT1, g::D3DDECLUSAGE_BLENDWEIGHT, 0, 4},
    {0x8, 0x4, g::D3DDECLTYPE_FLOAT2, g::D3DDECLUSAGE_BLENDWEIGHT, 0, 8},
    {0x10, 0xC, g::D3DDECLTYPE_FLOAT3, g::D3DDECLUSAGE_BLENDWEIGHT, 0, 12},
    {0x20, 0, g::D3DDECLTYPE_D3DCOLOR, g::D3DDECLUSAGE_BLENDINDICES, 0, 4},
    {0x40, 0, g::D3DDECLTYPE_FLOAT3, g::D3DDECLUSAGE_NORMAL, 0, 12},
    {0x80, 0, g::D3DDECLTYPE_D3DCOLOR, g::D3DDECLUSAGE_COLOR, 0, 4},
    {0x100, 0, g::D3DDECLTYPE_D3DCOLOR, g::D3DDECLUSAGE_COLOR, 1, 4},
    // Shares TEXCOORD 0 with texture set 0: a word uses one of the two.
    {0x100000, 0, g::D3DDECLTYPE_FLOAT4, g::D3DDECLUSAGE_TEXCOORD, 0, 16},
    texSet(0), texSet(1), texSet(2), texSet(3), texSet(4), texSet(5), texSet(6), texSet(7),
    {0x20000, 0, g::D3DDECLTYPE_FLOAT3, g::D3DDECLUSAGE_BINORMAL, 0, 12},
    {0x40000, 0, g::D3DDECLTYPE_FLOAT3, g::D3DDECLUSAGE_TANGENT, 0, 12},
};

constexpr bool present(const ElementRow& row, uint32_t word) {
  return (word & row.bit) && !(word & row.excludes);
}

// The most elements one word can describe.
constexpr int kMaxStreamElements = 17;

}  // namespace vdf

// Bytes per vertex of a VDF word.
constexpr uint32_t VDFStride(uint32_t word) {
  uint32_t bytes = 0;
  for (const vdf::ElementRow& row : vdf::kVDFElements) {
    if (vdf::present(row, word)) bytes += row.bytes;
  }
  return bytes;
}

constexpr int VDFElementCount(uint32_t word) {
  int n = 0;
  for (const vdf::ElementRow& row : vdf::kVDFElements) n += vdf::present(row, word);
  return n;
}
static_assert(VDFElementCount(0xFFFFFFFF) <= vdf::kMaxStreamElements);
