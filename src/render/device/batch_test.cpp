/*
 * Drives the immediate-mode and indexed batches of C3DLow and compares the draw calls in the
 * device's log with the expected ones. The fixture opens a frame, its helper reserves and fills
 * 32-byte vertices, and draws() reduces the log to plain values that can be compared. Some tests
 * look further, at the batch's state, the bytes of an index buffer or the captured messages, to
 * tell a refused call from one that drew nothing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/gfx/device.h"
#include "render/device/batch.h"
#include "render/device/c3dlow_fixture.h"
#include "render/device/material_services.h"
#include "testsupport/test_support.h"

namespace c3dlow::test {
namespace {

namespace g = host::gfx;
namespace bk = batch_kind;

constexpr uint32_t kBatchVdf = 0x681;  // position, colour, two texture sets: 32 bytes

// What a test reads of one logged draw.
struct Draw {
  g::DrawCall call;
  g::PrimitiveType type;
  int32_t base;
  uint32_t start;
  uint32_t primitives;
  bool operator==(const Draw&) const = default;
};

// GoogleTest finds this by the argument's type, so it must stay in Draw's namespace; a failed
// comparison then prints fields instead of raw bytes.
void PrintTo(const Draw& d, std::ostream* os) {
  *os << "{call " << int(d.call) << " type " << d.type << " base " << d.base << " start "
      << d.start << " primitives " << d.primitives << "}";
}

constexpr g::DrawCall kIndexed = g::DrawCall::IndexedPrimitive;
constexpr g::DrawCall kPlain = g::DrawCall::Primitive;

class BatchTest : public C3DLowTest {
protected:
  void SetUp() override {
    C3DLowTest::SetUp();
    create(640, 480, 32, 1);
    // Batches draw inside a frame, so a test makes no sense if this fails.
    ASSERT_EQ(low->BeginFrame(), 1);
  }
  std::vector<Draw> draws() {
    std::vector<Draw> out;
    const g::DrawRecords& r = device().drawLog().draws();
    for (size_t i = 0; i < r.size(); ++i) {
      const g::DrawArguments& a = r[i].draw;
      // Only an indexed draw has a base vertex; 0 for the others keeps comparisons independent of
      // an unused field.
      int32_t base = a.call == kIndexed ? a.baseVertex : 0;
      out.push_back({a.call, a.type, base, a.start, a.primitiveCount});
    }
    return out;
  }
  // n vertices of 32 bytes written whole.
  void reserveAndWrite(int32_t n) {
    void* p = low->ReserveVertices(n);
    ASSERT_NE(p, nullptr);
    // Each reserved byte is overwritten, so no vertex keeps the marker that test builds put there.
    std::memset(p, 0, size_t(n) * 32);
  }
  std::vector<std::string> debugLines(const crvn::test::MessageCapture& c) {
    std::vector<std::string> out;
    for (const auto& t : c.channelTexts) out.push_back(t.text);
    return out;
  }
  BatchState& batch() { return low->local().batch; }
};

TEST_F(BatchTest, TheQuadIndexBufferHoldsTwoTrianglesPerQuad) {
  IndexBuffer* quads = batch().quadIndices;
  ASSERT_NE(quads, nullptr);
  EXPECT_EQ(quads->triangleCount, 12288);
  const auto* at = reinterpret_cast<const uint16_t*>(quads->device->data());
  // Quad q uses vertices 4q to 4q + 3, split along the diagonal between its second and fourth
  // vertex.
  EXPECT_EQ(std::vector<uint16_t>(at, at + 12), (std::vector<uint16_t>{0, 1, 3, 1, 2, 3, 4, 5, 7, 5, 6, 7}));
  // 12288 indices are 2048 quads of 6, and the last one ends on vertex 4 * 2047 + 3 = 8191.
  EXPECT_EQ(at[12287], 8191);
}

TEST_F(BatchTest, ReservationsOutsideOneToTheBufferAnswerNullAndChangeNothing) {
  low->BeginBatch(nullptr, kBatchVdf, 1);
  low->SetBatchPrimitive(bk::kQuads, 8, 8);
  // 1025 is one more than the buffer's 1024 vertices. The refusal must come before a range is
  // opened or the expected count of 8 runs down.
  for (int32_t n : {1025, 0, -3}) {
    EXPECT_EQ(low->ReserveVertices(n), nullptr) << n;
    EXPECT_EQ(batch().count, 0);
    EXPECT_EQ(batch().range.write, nullptr);
    EXPECT_EQ(batch().range.expected, 8);
  }
  low->EndBatch();
  EXPECT_TRUE(draws().empty());
}

TEST_F(BatchTest, ThreeHundredQuadsDrawInTwoCallsWrappingWithADiscard) {
  low->BeginBatch(nullptr, kBatchVdf, 1);
  low->SetBatchPrimitive(bk::kQuads, 4 * 300, 0);
  // 1200 vertices do not fit in 1024. The first 256 quads fill the buffer, and the next
  // reservation has to draw them as 512 triangles.
  for (int i = 0; i < 300; ++i) reserveAndWrite(4);
  EXPECT_EQ(draws(), (std::vector<Draw>{{kIndexed, g::D3DPT_TRIANGLELIST, 0, 0, 512}}));
  EXPECT_TRUE(batch().current->device->lastLock().discard);
  // The remaining 44 quads give 88 triangles. They start at 0 again because the buffer was
  // discarded, not appended to.
  low->EndBatch();
  EXPECT_EQ(draws(), (std::vector<Draw>{{kIndexed, g::D3DPT_TRIANGLELIST, 0, 0, 512},
                                        {kIndexed, g::D3DPT_TRIANGLELIST, 0, 0, 88}}));
  EXPECT_EQ(device().log().lines(), std::vector<std::string>{});
}

// Leftover vertices are dropped when the batch ends: 6 quad vertices make one quad (2 triangles),
// 7 triangle vertices make 2 triangles, and a strip of 5 makes 3.
TEST_F(BatchTest, PartialPrimitivesAreNotDrawn) {
  struct Row {
    int kind;
    int32_t vertices;
    std::vector<Draw> expected;
  } rows[] = {
      {bk::kQuads, 6, {{kIndexed, g::D3DPT_TRIANGLELIST, 0, 0, 2}}},
      {bk::kQuads, 3, {}},
      {bk::kStrip, 2, {}},
      {bk::kStrip, 5, {{kPlain, g::D3DPT_TRIANGLESTRIP, 0, 0, 3}}},
      {bk::kTriangles, 7, {{kPlain, g::D3DPT_TRIANGLELIST, 0, 0, 2}}},
      {bk::kPoints, 3, {{kPlain, g::D3DPT_POINTLIST, 0, 0, 3}}},
  };
  for (const Row& r : rows) {
    size_t before = draws().size();
    low->BeginBatch(nullptr, kBatchVdf, 1);
    low->SetBatchPrimitive(r.kind, r.vertices, r.vertices);
    reserveAndWrite(r.vertices);
    low->EndBatch();
    std::vector<Draw> now = draws();
    // The log still holds the draws of earlier rows, so only those added by this row are compared.
    now.erase(now.begin(), now.begin() + before);
    // The ranges follow each other in the buffer.
    for (Draw& d : now) d.start = d.base = 0;
    EXPECT_EQ(now, r.expected) << r.kind << " x " << r.vertices;
  }
}

TEST_F(BatchTest, StripsDrawAtEachEndAndAKindSwitchDrawsWhatWasGathered) {
  low->BeginBatch(nullptr, kBatchVdf, 1);
  low->SetBatchPrimitive(bk::kStrip, 4, 4);
  reserveAndWrite(4);
  // Ending the primitive keeps the two strips apart. Joined, their 8 vertices would draw as one
  // strip of 6 triangles instead of twice 2.
  low->EndBatchPrimitive();
  reserveAndWrite(4);
  low->EndBatchPrimitive();
  low->SetBatchPrimitive(bk::kTriangles, 3, 3);
  reserveAndWrite(3);
  // There is no EndBatchPrimitive before this call, so the switch itself must draw the pending
  // triangle.
  low->SetBatchPrimitive(bk::kQuads, 4, 4);
  reserveAndWrite(4);
  low->EndBatch();
  // Plain draws move their start by the vertices before them (0, 4, 8). The quads use the shared
  // indices from 0, so their offset of 4 + 4 + 3 = 11 goes into the base vertex.
  EXPECT_EQ(draws(), (std::vector<Draw>{{kPlain, g::D3DPT_TRIANGLESTRIP, 0, 0, 2},
                                        {kPlain, g::D3DPT_TRIANGLESTRIP, 0, 4, 2},
                                        {kPlain, g::D3DPT_TRIANGLELIST, 0, 8, 1},
                                        {kIndexed, g::D3DPT_TRIANGLELIST, 11, 0, 2}}));
}

TEST_F(BatchTest, BatchesWorkAfterAResetWithTheirOwnBuffers) {
  low->BeginBatch(nullptr, kBatchVdf, 1);
  low->SetBatchPrimitive(bk::kQuads, 4, 4);
  reserveAndWrite(4);
  low->EndBatch();
  // Remembered to show that the batch after the reset uses the same buffer object and that the
  // number of vertex buffers does not grow.
  VertexBuffer* cached = batch().buffers[0];
  int32_t buffers = low->CountVertexBuffers();
  low->EndScene();
  low->Present(1);
  device().loseDevice(0);
  ASSERT_EQ(low->BeginFrame(), 1);
  low->BeginBatch(nullptr, kBatchVdf, 1);
  EXPECT_EQ(batch().current, cached);
  low->SetBatchPrimitive(bk::kQuads, 4, 4);
  reserveAndWrite(4);
  low->EndBatch();
  EXPECT_EQ(low->CountVertexBuffers(), buffers);
  EXPECT_EQ(draws(), (std::vector<Draw>{{kIndexed, g::D3DPT_TRIANGLELIST, 0, 0, 2}}));
  EXPECT_EQ(device().log().lines(), std::vector<std::string>{});
}

TEST_F(BatchTest, VerticesOfTheWrongSizeAreRefusedOrReported) {
  crvn::test::MessageCapture capture;
  low->BeginBatch(nullptr, kBatchVdf, 1);
  low->SetBatchPrimitive(bk::kQuads, 8, 8);
  float gui[4][6] = {};
  EXPECT_EQ(low->AddBatchVertices(gui, 4, 24), nullptr);
  // The same wrong size a second time is refused again but adds no second message; the capture
  // below holds just one.
  EXPECT_EQ(low->AddBatchVertices(gui, 4, 24), nullptr);
  EXPECT_EQ(batch().count, 0);
  float right[4][8] = {};
  EXPECT_NE(low->AddBatchVertices(right, 4, 32), nullptr);
  // The right size but one vertex too many: refused without a message.
  EXPECT_EQ(low->AddBatchVertices(right, 1025, 32), nullptr);
  low->FlushBatch();
  EXPECT_EQ(debugLines(capture),
            std::vector<std::string>{"Error in C3DLow::AddBatchVertices : vertices of 24 bytes "
                                     "into VDF 0x681 (stride 32)\n"});

  // A writer of 24-byte vertices through the reserved space leaves the last one unwritten.
  capture.channelTexts.clear();
  void* p = low->ReserveVertices(4);
  ASSERT_NE(p, nullptr);
  // The reservation is 4 * 32 = 128 bytes and only 4 * 24 = 96 are written, so the fourth vertex
  // keeps its marker.
  std::memcpy(p, gui, sizeof gui);
  low->EndBatch();
  EXPECT_EQ(debugLines(capture),
            std::vector<std::string>{"Error in C3DLow::FlushBatch : vertices reserved but not "
                                     "written (stride mismatch?)\n"});
}

TEST_F(BatchTest, IndexedBatchesOffsetTheCallersIndicesAndSkipThoseOutOfRange) {
  crvn::test::MessageCapture capture;
  float vertices[3][8] = {};
  const uint16_t triangle[3] = {0, 1, 2};
  low->BeginIndexedBatch(nullptr, kBatchVdf, 1);
  low->ReserveIndexedBatch(30, 30);
  low->DrawIndexedArrays(triangle, 3, vertices, 3);
  // The same indices again: the copy must be shifted by the 3 vertices already gathered, giving 3,
  // 4, 5 in the buffer.
  low->DrawIndexedArrays(triangle, 3, vertices, 3);
  const uint16_t past[3] = {0, 1, 3};
  // Index 3 is one past the last of 3 vertices, so the whole array is skipped and the draw below
  // still has 2 triangles.
  low->DrawIndexedArrays(past, 3, vertices, 3);
  low->FlushIndexedBatch();
  ASSERT_EQ(draws(), (std::vector<Draw>{{kIndexed, g::D3DPT_TRIANGLELIST, 0, 0, 2}}));
  const auto* at = reinterpret_cast<const uint16_t*>(low->local().indexedBatch.buffer->device->data());
  EXPECT_EQ(std::vector<uint16_t>(at, at + 6), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(debugLines(capture), std::vector<std::string>{"Error in C3DLow::DrawIndexedArrays : "
                                                          "3 indices into 3 vertices skipped\n"});
  // Arrays that fill the buffers draw what was gathered first.
  std::vector<float> many(1000 * 8);
  std::vector<uint16_t> list(3000);
  // The modulo keeps the indices within the 1000 vertices, so none of these arrays is skipped as
  // out of range.
  for (size_t i = 0; i < list.size(); ++i) list[i] = uint16_t(i % 1000);
  low->ReserveIndexedBatch(0, 0);
  for (int i = 0; i < 4; ++i) low->DrawIndexedArrays(list.data(), 3000, many.data(), 1000);
  low->EndIndexedBatch();
  std::vector<Draw> d = draws();
  // One draw from the first part and one for each of the four arrays.
  ASSERT_EQ(d.size(), 5u);
  for (size_t i = 1; i < d.size(); ++i) EXPECT_EQ(d[i].primitives, 1000u);
  EXPECT_EQ(device().log().lines(), std::vector<std::string>{});
}

// Materials of two passes: an indexed batch draws what it gathered once per pass, as a
// plain batch does.
class TwoPasses : public MaterialServices {
public:
  // The number of passes the batch must draw for this material.
  int BeginMaterial(RenderMaterial*, int) override { return 2; }
  void BeginMaterialPass(RenderMaterial*, int pass) override { passes.push_back(pass); }
  std::vector<int> passes;
};

TEST_F(BatchTest, IndexedBatchesDrawOncePerPassOfTheirMaterial) {
  TwoPasses materials;
  low->setMaterialServices(&materials);
  auto* material = reinterpret_cast<RenderMaterial*>(&materials);  // only passed through
  float vertices[3][8] = {};
  const uint16_t triangle[3] = {0, 1, 2};
  low->BeginIndexedBatch(material, kBatchVdf, 1);
  low->ReserveIndexedBatch(3, 3);
  low->DrawIndexedArrays(triangle, 3, vertices, 3);
  low->EndIndexedBatch();
  EXPECT_EQ(materials.passes, (std::vector<int>{0, 1}));
  // Both draws have the same start and count: the second pass repeats the gathered geometry and
  // does not gather it again.
  EXPECT_EQ(draws(), (std::vector<Draw>{{kIndexed, g::D3DPT_TRIANGLELIST, 0, 0, 1},
                                        {kIndexed, g::D3DPT_TRIANGLELIST, 0, 0, 1}}));
  // The services object lives in this test body, while the fixture's device layer is torn down
  // later, so the pointer must be cleared first.
  low->setMaterialServices(nullptr);
}

}  // namespace
}  // namespace c3dlow::test
