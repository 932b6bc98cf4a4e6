/*
 * Counts heap allocations while materials are begun, passed through and ended, and requires zero.
 * The counters are global and shared with the allocation hook, so counting is switched on only
 * around the part under test.
 */
#include "render/device/batch.h"
#include "render/materials/material_fixture.h"
#include "testsupport/allocation_counter.h"

namespace materials::test {
namespace {

using crvn::test::gAllocations;
using crvn::test::gCounting;

TEST_F(MaterialTest, DrawProtocolAllocatesNothing) {
  createAtLevel(2);
  RenderMaterial* plain = create(0);
  RenderMaterial* shadowed = create(24, {}, RenderMaterial::kAlphaTested | RenderMaterial::kTwoSided);
  std::unique_ptr<VertexBuffer> vertices(low->CreateVertexBuffer(8, 0x81, 0));
  std::unique_ptr<IndexBuffer> indices(low->CreateIndexBuffer(2, 0));
  DrawBuffer mesh;
  mesh.stream0 = vertices.get();
  mesh.declaration = low->local().vertexDecls.Get(0x81, 0);
  mesh.indices = indices.get();
  mesh.vertexCount = 3;
  mesh.primitiveCount = 1;
  ASSERT_EQ(low->BeginFrame(), 1);
  auto draw = [&] {
    for (RenderMaterial* m : {plain, shadowed}) {
      for (int mode : {0, 9}) {
        int passes = low->BeginMaterial(m, mode);
        for (int pass = 0; pass < passes; ++pass) {
          low->BeginMaterialPass(m, pass);
          // The graphics layer's draw log is not the protocol's.
          bool counting = gCounting.exchange(false);
          low->DrawMesh(mesh);
          gCounting = counting;
        }
        low->EndMaterial(m);
      }
    }
  };
  // First use may allocate, so one round runs before counting starts. The 100 rounds after it
  // cover two materials in two modes each, 400 begin and end pairs.
  draw();  // the device's first bindings and draws
  gAllocations = 0;
  gCounting = true;
  for (int i = 0; i < 100; ++i) draw();
  gCounting = false;
  EXPECT_EQ(gAllocations.load(), 0);
}

}  // namespace
}  // namespace materials::test
