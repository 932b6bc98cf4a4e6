// The generic material's layouts in pixels, through the gl backend.
#include <cstring>
#include <string>

#include "render/device/batch.h"
#include "render/materials/generic_material.h"
#include "render/materials/material_pixels_fixture.h"

extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }

namespace materials::test {
namespace {

constexpr uint32_t kGenericVdf = 0x681;  // position, colour, two coordinate sets

struct GenericVertex {
  float x, y, z;
  uint32_t colour;
  float u0, v0, u1, v1;
};

class GenericPixelTest : public MaterialPixelTest {
protected:
  void SetUp() override {
    MaterialPixelTest::SetUp();
    GenericMaterialShader::ClearCombinationsForTest();
    createOnGl(0);
  }
  void TearDown() override {
    owned.clear();
    GenericMaterialShader::ClearCombinationsForTest();
    MaterialPixelTest::TearDown();
  }
};

// Texture x lightmap x 2 in one pass, in a base and an added black pass, and in a
// base pass multiplied by twice the lightmap read through its own coordinate set.
TEST_F(GenericPixelTest, ALightmappedQuadOfType1LooksTheSameInEveryLayout) {
  Texture* base = filled(0.8f, 0.5f, 0.2f);
  Texture* lightmap = filled(0.5f, 0.75f, 1);
  std::vector<MaterialParam> params{MaterialParam::textureParam(0, base),
                                    MaterialParam::textureParamWithKey(RenderMaterial::kLightmapKey, lightmap)};
  params[1].words[2] = 0;
  RenderMaterial* m = create(24, params, RenderMaterial::kTwoSided);
  GenericMaterialShader& t = *dynamic_cast<GenericMaterialShader*>(m->techniques);

  VertexBuffer* vb = low->CreateVertexBuffer(6, kGenericVdf, 0);
  void* p = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &p, 0), 1);
  // Constant textures: every coordinate set reads the same texel, so what is checked
  // is the colour product of each layout's stages and blending.
  const GenericVertex quad[6] = {{-1, -1, 0.5f, 0xFFFFFFFF, 0, 1, 0, 1}, {-1, 1, 0.5f, 0xFFFFFFFF, 0, 0, 0, 0},
                          {1, 1, 0.5f, 0xFFFFFFFF, 1, 0, 1, 0},   {-1, -1, 0.5f, 0xFFFFFFFF, 0, 1, 0, 1},
                          {1, 1, 0.5f, 0xFFFFFFFF, 1, 0, 1, 0},   {1, -1, 0.5f, 0xFFFFFFFF, 1, 1, 1, 1}};
  std::memcpy(p, quad, sizeof quad);
  vb->Unlock();
  DrawBuffer mesh;
  mesh.stream0 = vb;
  mesh.declaration = low->local().vertexDecls.Get(kGenericVdf, 0);
  mesh.primitiveCount = 2;
  low->SetLightingEnabled(0, 1);

  for (int32_t layout = 0; layout < 3; ++layout) {
    t.current->layout = layout;
    ASSERT_EQ(low->BeginFrame(), 1);
    low->Clear(1, 1, 0xFF000000);
    int32_t passes = low->BeginMaterial(m, 0);
    for (int32_t pass = 0; pass < passes; ++pass) {
      low->BeginMaterialPass(m, pass);
      low->DrawMesh(mesh);
    }
    low->EndMaterial(m);
    readBack();
    low->EndScene();
    low->Present(1);
    // 2 x (0.8, 0.5, 0.2) x (0.5, 0.75, 1).
    expectColour(at(0, 0), {0.8f, 0.75f, 0.4f}, "layout " + std::to_string(layout));
  }
  delete vb;
}

}  // namespace
}  // namespace materials::test
