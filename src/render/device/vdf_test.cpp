/*
 * Follows a VDF word from its bits to a bound declaration. The table tests compare strides and
 * expanded elements without a device; the fixture tests go through VertexDeclCache and
 * C3DLow::SetVertexDeclaration, checking sharing, refusal and release. Expansion writes into one
 * shared scratch array, so its contents must be read or copied before the next expansion. Failures
 * show only as debug text, which DebugLines gathers.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "host/os/debug_output.h"
#include "render/device/c3dlow_fixture.h"
#include "render/device/vdf.h"
#include "render/device/vertex_decl.h"

namespace c3dlow::test {
namespace {

namespace g = host::gfx;

// A vertex written through a reserved buffer can be checked against its word.
struct TwoSetVertex {
  // Members follow the order of the element table: position, colour, then the two texture sets.
  float x, y, z;
  uint32_t diffuse;
  float u0, v0, u1, v1;
};
// 0x681 is 0x1 + 0x80 + 0x200 + 0x400, or 12 + 4 + 8 + 8 = 32 bytes. A mismatch stops the build.
static_assert(VDFStride(0x681) == sizeof(TwoSetVertex));

// Collects debug text for as long as it lives, dropping the first string passed to the observer.
// The installed lambda holds this object's address, so the object must stay where it was built,
// and nested instances must end in reverse order.
class DebugLines {
public:
  DebugLines() {
    previous_ = host::os::setDebugOutputObserver(
        [this](const std::string&, const std::string& text) { lines.push_back(text); });
  }
  // Putting the previous observer back keeps later output from reaching a dead object.
  ~DebugLines() { host::os::setDebugOutputObserver(previous_); }
  std::vector<std::string> lines;

private:
  host::os::DebugOutputObserver previous_;
};

// The expected part of an element that varies between rows; stream and method are compared with
// constants instead.
struct Element {
  uint16_t offset;
  uint8_t type, usage, usageIndex;
};

// Returns a copy, because the next expansion overwrites the scratch array. There is no end marker
// in it: SetVertexDeclFromVDF does not write one.
std::vector<g::VertexElement> elementsOf(uint32_t word, int stream = 0) {
  int count = 0;
  SetVertexDeclFromVDF(stream, word, count);
  return {vertexElementScratch(), vertexElementScratch() + count};
}

// In 0x2E001D three position bits and three blend-weight bits are set, but the exclusions leave
// one of each, giving 40 bytes. In 0x200018 bit 0x8 suppresses 0x10, so two weights remain. 0x60
// has no position, and its first element still starts at offset 0.
TEST(VDFTable, StridesAndLayouts) {
  struct Row {
    uint32_t word;
    uint32_t stride;
    std::vector<Element> elements;
  } rows[] = {
      {0x241, 32, {{0, g::D3DDECLTYPE_FLOAT3, g::D3DDECLUSAGE_POSITION, 0},
                   {12, g::D3DDECLTYPE_FLOAT3, g::D3DDECLUSAGE_NORMAL, 0},
                   {24, g::D3DDECLTYPE_FLOAT2, g::D3DDECLUSAGE_TEXCOORD, 0}}},
      {0x80480, 28, {{0, g::D3DDECLTYPE_FLOAT4, g::D3DDECLUSAGE_POSITIONT, 0},
                     {16, g::D3DDECLTYPE_D3DCOLOR, g::D3DDECLUSAGE_COLOR, 0},
                     {20, g::D3DDECLTYPE_FLOAT2, g::D3DDECLUSAGE_TEXCOORD, 1}}},
      {0x681, 32, {{0, g::D3DDECLTYPE_FLOAT3, g::D3DDECLUSAGE_POSITION, 0},
                   {12, g::D3DDECLTYPE_D3DCOLOR, g::D3DDECLUSAGE_COLOR, 0},
                   {16, g::D3DDECLTYPE_FLOAT2, g::D3DDECLUSAGE_TEXCOORD, 0},
                   {24, g::D3DDECLTYPE_FLOAT2, g::D3DDECLUSAGE_TEXCOORD, 1}}},
      {0x381, 28, {{0, g::D3DDECLTYPE_FLOAT3, g::D3DDECLUSAGE_POSITION, 0},
                   {12, g::D3DDECLTYPE_D3DCOLOR, g::D3DDECLUSAGE_COLOR, 0},
                   {16, g::D3DDECLTYPE_D3DCOLOR, g::D3DDECLUSAGE_COLOR, 1},
                   {20, g::D3DDECLTYPE_FLOAT2, g::D3DDECLUSAGE_TEXCOORD, 0}}},
      {0x100481, 40, {{0, g::D3DDECLTYPE_FLOAT3, g::D3DDECLUSAGE_POSITION, 0},
                      {12, g::D3DDECLTYPE_D3DCOLOR, g::D3DDECLUSAGE_COLOR, 0},
                      {16, g::D3DDECLTYPE_FLOAT4, g::D3DDECLUSAGE_TEXCOORD, 0},
                      {32, g::D3DDECLTYPE_FLOAT2, g::D3DDECLUSAGE_TEXCOORD, 1}}},
      // One position and one blend-weight count win; binormal before tangent.
      {0x2E001D, 12 + 4 + 12 + 12, {{0, g::D3DDECLTYPE_FLOAT3, g::D3DDECLUSAGE_POSITION, 0},
                                    {12, g::D3DDECLTYPE_FLOAT1, g::D3DDECLUSAGE_BLENDWEIGHT, 0},
                                    {16, g::D3DDECLTYPE_FLOAT3, g::D3DDECLUSAGE_BINORMAL, 0},
                                    {28, g::D3DDECLTYPE_FLOAT3, g::D3DDECLUSAGE_TANGENT, 0}}},
      {0x200018, 16 + 8, {{0, g::D3DDECLTYPE_FLOAT4, g::D3DDECLUSAGE_POSITION, 0},
                          {16, g::D3DDECLTYPE_FLOAT2, g::D3DDECLUSAGE_BLENDWEIGHT, 0}}},
      {0x60, 16, {{0, g::D3DDECLTYPE_D3DCOLOR, g::D3DDECLUSAGE_BLENDINDICES, 0},
                  {4, g::D3DDECLTYPE_FLOAT3, g::D3DDECLUSAGE_NORMAL, 0}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.word);
    EXPECT_EQ(VDFStride(r.word), r.stride);
    std::vector<g::VertexElement> got = elementsOf(r.word);
    // Stops on a mismatch, since the loop below indexes both lists by the same i.
    ASSERT_EQ(got.size(), r.elements.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Stream, 0);
      EXPECT_EQ(got[i].Offset, r.elements[i].offset) << i;
      EXPECT_EQ(got[i].Type, r.elements[i].type) << i;
      EXPECT_EQ(got[i].Method, g::D3DDECLMETHOD_DEFAULT);
      EXPECT_EQ(got[i].Usage, r.elements[i].usage) << i;
      EXPECT_EQ(got[i].UsageIndex, r.elements[i].usageIndex) << i;
    }
  }
  // Position, colour and four texture sets: 12 + 4 + 4 * 8.
  EXPECT_EQ(VDFStride(0x1e81), 48u);
}

TEST(VDFTable, AppendsAreBoundedAndSecondStreamsStartAtZero) {
  DebugLines debug;
  int count = 0;
  SetVertexDeclFromVDF(0, 0x241, count);
  // Appended as element 3, right after the three of 0x241. Its offset is 0 because offsets restart
  // with each call.
  SetVertexDeclFromVDF(1, 0x80, count);
  ASSERT_EQ(count, 4);
  EXPECT_EQ(vertexElementScratch()[3].Stream, 1);
  EXPECT_EQ(vertexElementScratch()[3].Offset, 0);
  // Two full streams fit; a third element beyond them, or a bad count, adds nothing.
  count = 0;
  SetVertexDeclFromVDF(0, 0xFFFFFFFF, count);
  SetVertexDeclFromVDF(1, 0xFFFFFFFF, count);
  // A word with every bit set yields 17 elements once the exclusions apply, so two of them make
  // 34.
  EXPECT_EQ(count, 34);
  SetVertexDeclFromVDF(1, 0x1, count);
  EXPECT_EQ(count, 34);
  count = -3;
  SetVertexDeclFromVDF(0, 0x1, count);
  EXPECT_EQ(count, -3);
  // One line for each of the two refused appends.
  EXPECT_EQ(debug.lines.size(), 2u);
}

// The key is the pair of words, so the same first word with another second word gets its own
// declaration.
TEST_F(C3DLowTest, DeclarationCacheKeepsOneEntryPerWordPair) {
  create(640, 480, 32, 1);
  VertexDeclCache& cache = low->local().vertexDecls;
  VertexDeclCache::Entry* a = cache.Get(0x241, 0);
  VertexDeclCache::Entry* b = cache.Get(0x241, 0x80);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a->declaration, b->declaration);
  EXPECT_EQ(cache.head(), b);  // newest first
  EXPECT_EQ(cache.Get(0x241, 0), a);
  // A hit does not move the entry to the front.
  EXPECT_EQ(cache.head(), b);
  // Three elements from 0x241, one from 0x80 on stream 1, and the end marker.
  ASSERT_EQ(b->declaration->elements().size(), 5u);
  EXPECT_EQ(b->declaration->elements()[3].Stream, 1);
  EXPECT_EQ(b->declaration->elements()[4].Stream, g::kDeclEndStream);

  EXPECT_EQ(low->SetVertexDeclaration(0x241), 1);
  g::VertexDeclaration* bound = nullptr;
  device().GetVertexDeclaration(&bound);
  EXPECT_EQ(bound, a->declaration);
  // GetVertexDeclaration added a reference. Keeping it would make the cache's own release leave a
  // count above 0 and print the message checked for below.
  if (bound) bound->Release();
  // Shutdown unbinds it before releasing the cache, so nothing is left held.
  DebugLines debug;
  low->Shutdown();
  EXPECT_EQ(debug.lines.end(), std::find(debug.lines.begin(), debug.lines.end(),
                                         "Can't release vertexz declaration\n"));
  EXPECT_EQ(debug.lines.end(), std::find(debug.lines.begin(), debug.lines.end(),
                                         "D3DDevice cannot be released\n"));
}

// The valid word goes first, so that the null binding seen afterwards proves the refusal removed a
// layout.
TEST_F(C3DLowTest, RefusedDeclarationUnbindsAndIsReportedOnce) {
  create(640, 480, 32, 1);
  DebugLines debug;
  EXPECT_EQ(low->SetVertexDeclaration(0x241), 1);
  // Both claim TEXCOORD 0.
  EXPECT_EQ(low->SetVertexDeclaration(0x100201), 0);
  // Finds the cached entry with its null declaration, so the device is not asked again and no
  // second line appears.
  EXPECT_EQ(low->SetVertexDeclaration(0x100201), 0);
  g::VertexDeclaration* bound = nullptr;
  device().GetVertexDeclaration(&bound);
  EXPECT_EQ(bound, nullptr);
  int refusals = 0;
  for (const std::string& l : debug.lines) refusals += l.find("0x100201") != std::string::npos;
  EXPECT_EQ(refusals, 1);
}

TEST_F(C3DLowTest, ReleaseAllReportsDeclarationsStillHeld) {
  create(640, 480, 32, 1);
  VertexDeclCache& cache = low->local().vertexDecls;
  g::VertexDeclaration* held = cache.Get(0x241, 0)->declaration;
  // This extra reference makes the cache's Release() return 1 instead of 0. The entry for 0x81 has
  // none and goes without a message.
  held->AddRef();
  cache.Get(0x81, 0);
  DebugLines debug;
  cache.ReleaseAll();
  EXPECT_EQ(cache.head(), nullptr);
  EXPECT_EQ(debug.lines, std::vector<std::string>{"Can't release vertexz declaration\n"});
  // Drops the last reference, which outlived the cache entry.
  held->Release();
}

}  // namespace
}  // namespace c3dlow::test
