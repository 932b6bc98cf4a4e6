/*
 * Checks which device call DrawMesh makes from a DrawBuffer, which meshes it turns away, and how
 * fixed-function skinning loads its matrices. The fixture prepares one valid mesh over its own
 * vertex and index buffers and opens a frame; the draw tests then change single fields, draw, and
 * read the arguments from the device's draw log. The skinning test reads transforms and render
 * states back instead.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/gfx/device.h"
#include "render/device/batch.h"
#include "render/device/c3dlow_fixture.h"
#include "testsupport/test_support.h"

namespace c3dlow::test {
namespace {

namespace g = host::gfx;

constexpr uint32_t kMeshVdf = 0x81;  // position and colour: 16 bytes

class MeshDrawTest : public C3DLowTest {
protected:
  void SetUp() override {
    C3DLowTest::SetUp();
    create(640, 480, 32, 1);
    vb = low->CreateVertexBuffer(64, kMeshVdf, 0);
    ib = low->CreateIndexBuffer(16, 0);
    void* p = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), 1);
    auto* at = static_cast<uint16_t*>(p);
    // The indices repeat 0 to 7, so they all stay within the mesh's 8 vertices.
    for (int i = 0; i < ib->indexCount(); ++i) at[i] = uint16_t(i % 8);
    ib->Unlock();
    mesh.stream0 = vb;
    mesh.declaration = low->local().vertexDecls.Get(kMeshVdf, 0);
    mesh.indices = ib;
    mesh.vertexCount = 8;
    ASSERT_EQ(low->BeginFrame(), 1);
  }
  void TearDown() override {
    // The buffers came from `low`, so they are deleted before the base fixture takes the device
    // layer down.
    delete ib;
    delete vb;
    C3DLowTest::TearDown();
  }
  const g::DrawRecords& draws() { return device().drawLog().draws(); }
  VertexBuffer* vb = nullptr;
  IndexBuffer* ib = nullptr;
  DrawBuffer mesh;
};

TEST_F(MeshDrawTest, DrawsFromTheBaseVertexPastTheAppendPosition) {
  vb->appendPosition = 4;
  mesh.baseVertex = 2;
  mesh.startIndex = 3;
  mesh.primitiveCount = 5;
  low->DrawMesh(mesh);
  ASSERT_EQ(draws().size(), 1u);
  const g::DrawArguments& a = draws()[0].draw;
  EXPECT_EQ(a.call, g::DrawCall::IndexedPrimitive);
  // The append position 4 and the base vertex 2 add up to 6; the start index is passed on
  // unchanged.
  EXPECT_EQ(a.baseVertex, 6);
  EXPECT_EQ(a.start, 3u);
  EXPECT_EQ(a.primitiveCount, 5u);
  EXPECT_EQ(draws()[0].streams[0].stride, 16u);

  mesh.indices = nullptr;
  mesh.primitiveCount = 0;
  low->DrawMesh(mesh);  // nothing to draw
  mesh.primitiveCount = 2;
  low->DrawMesh(mesh);
  ASSERT_EQ(draws().size(), 2u);
  EXPECT_EQ(draws()[1].draw.call, g::DrawCall::Primitive);
  // Without indices the same sum, 4 + 2, becomes the start vertex, and `startIndex` plays no part.
  // The call with 0 primitives left no entry, so this draw is the second.
  EXPECT_EQ(draws()[1].draw.start, 6u);
}

TEST_F(MeshDrawTest, DrawsOutsideTheirBuffersAreSkippedAndLogged) {
  crvn::test::MessageCapture capture;
  struct Row {
    int16_t base;
    uint16_t vertices;
    int16_t start;
    uint16_t primitives;
    bool indexed;
  } rows[] = {
      {0, 8, 46, 1, true},   // indices 46..48 of 48
      {-1, 8, 0, 1, true},   // before the buffer
      {60, 8, 0, 1, true},   // vertices 60..67 of 64
      {0, 8, -3, 1, true},   // a negative start index
      {0, 0, 0, 22, false},  // 66 vertices of 64
  };
  for (const Row& r : rows) {
    mesh.baseVertex = r.base;
    mesh.vertexCount = r.vertices;
    mesh.startIndex = r.start;
    mesh.primitiveCount = r.primitives;
    mesh.indices = r.indexed ? ib : nullptr;
    low->DrawMesh(mesh);
  }
  EXPECT_TRUE(draws().empty());
  // One message for each row shows that a refused draw is reported once and does not stop the
  // next.
  EXPECT_EQ(capture.channelTexts.size(), std::size(rows));
  // The upper ends are exclusive: one triangle from index 46 ends at 49, past the 48 there are.
  EXPECT_EQ(capture.channelTexts[0].text,
            "Error in C3DLow::DrawMesh : vertices 0+8 of 64, indices 46..49 of 48\n");
}

TEST_F(MeshDrawTest, FixedFunctionSkinningSetsTwoWorldMatricesAndChecksTheBones) {
  crvn::test::MessageCapture capture;
  Mat44 bones[3]{};
  // Each bone gets its number plus one as x translation, so the value read back tells which bone
  // was loaded.
  for (int i = 0; i < 3; ++i) bones[i].m[3][0] = float(i + 1);
  const uint16_t pair[2] = {2, 1};
  low->dirtyBits = 0;
  low->SetBoneMatrices(bones, 3);
  low->SetBoneIndices(pair, 2);
  EXPECT_EQ(low->dirtyBits, 2u);
  // The pair {2, 1} puts bone 2 into world matrix 0 and bone 1 into world matrix 1, hence 3.0 and
  // 2.0 below.
  ASSERT_EQ(low->ApplyFixedFunctionSkinning(), 1);
  g::Matrix m;
  device().GetTransform(g::worldMatrix(1), &m);
  EXPECT_EQ(m.m[3][0], 2.0f);
  device().GetTransform(g::worldMatrix(0), &m);
  EXPECT_EQ(m.m[3][0], 3.0f);
  uint32_t blend = 0;
  device().GetRenderState(g::D3DRS_VERTEXBLEND, &blend);
  // One weight per vertex blends two matrices; the second weight is what remains to 1.
  EXPECT_EQ(blend, g::D3DVBF_1WEIGHTS);
  low->EndFixedFunctionSkinning();
  device().GetRenderState(g::D3DRS_VERTEXBLEND, &blend);
  EXPECT_EQ(blend, 0u);

  // Bone 3 is past the three that were set. Index 0 is valid, yet its matrix must not be loaded
  // either: world matrix 0 would then read 1.0 instead of the 3.0 left from before.
  const uint16_t past[2] = {0, 3};
  low->SetBoneIndices(past, 2);
  EXPECT_EQ(low->ApplyFixedFunctionSkinning(), 0);
  EXPECT_EQ(capture.channelTexts.size(), 1u);
  device().GetTransform(g::worldMatrix(0), &m);
  EXPECT_EQ(m.m[3][0], 3.0f);  // unchanged
}

}  // namespace
}  // namespace c3dlow::test
