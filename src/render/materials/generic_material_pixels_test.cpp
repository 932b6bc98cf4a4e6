// The generic material's layouts in pixels, through the gl backend.
#include <cstdlib>
#include <cstring>

#include "host/gfx/device.h"
#include "host/gfx/gl/gl_raster.h"
#include "host/gfxu/matrix.h"
#include "render/device/batch.h"
#include "render/materials/generic_material.h"
#include "render/materials/material_fixture.h"

extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }

namespace materials::test {
namespace {

namespace g = host::gfx;
constexpr uint32_t kVdf = 0x681;  // position, colour, two coordinate sets

struct Vertex {
  float x, y, z;
  uint32_t colour;
  float u0, v0, u1, v1;
};

class GenericPixelTest : public MaterialTest {
protected:
  void SetUp() override {
    MaterialTest::SetUp();
    GenericMaterialShader::ClearCombinationsForTest();
    g::gl::installGlRaster();
    setenv("CRVN_GFX_BACKEND", "gl", 1);
    createAtLevel(0);
    unsetenv("CRVN_GFX_BACKEND");
    if (HasFatalFailure()) return;
    if (!dynamic_cast<g::gl::GlRaster*>(&device().raster())) {
      const char* required = std::getenv("CRVN_REQUIRE_GL");
      if (required && std::strcmp(required, "1") == 0) FAIL() << "no GL raster backend";
      GTEST_SKIP() << "no GL context";
    }
  }
  void TearDown() override {
    owned.clear();
    GenericMaterialShader::ClearCombinationsForTest();
    MaterialTest::TearDown();
  }
  Texture* filled(float r, float gr, float b) {
    Texture* t = low->CreateTexture(16, 16, 1, 3);
    const float c[4] = {r, gr, b, 1};
    t->FillConstant(c);
    return t;
  }
  uint32_t centre() {
    g::Surface* back = device().backBuffer();
    g::SurfaceDesc desc;
    back->GetDesc(&desc);
    g::Surface* copy = nullptr;
    EXPECT_EQ(device().CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, g::D3DPOOL_SYSTEMMEM, &copy),
              g::D3D_OK);
    if (!copy) return 0;
    EXPECT_EQ(device().GetRenderTargetData(back, copy), g::D3D_OK);
    uint32_t pixel = 0;
    std::memcpy(&pixel, copy->bits() + size_t(desc.Height / 2) * copy->pitch() + desc.Width / 2 * 4, 4);
    copy->Release();
    return pixel;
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

  VertexBuffer* vb = low->CreateVertexBuffer(6, kVdf, 0);
  void* p = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &p, 0), 1);
  // Constant textures: every coordinate set reads the same texel, so what is checked
  // is the colour product of each layout's stages and blending.
  const Vertex quad[6] = {{-1, -1, 0.5f, 0xFFFFFFFF, 0, 1, 0, 1}, {-1, 1, 0.5f, 0xFFFFFFFF, 0, 0, 0, 0},
                          {1, 1, 0.5f, 0xFFFFFFFF, 1, 0, 1, 0},   {-1, -1, 0.5f, 0xFFFFFFFF, 0, 1, 0, 1},
                          {1, 1, 0.5f, 0xFFFFFFFF, 1, 0, 1, 0},   {1, -1, 0.5f, 0xFFFFFFFF, 1, 1, 1, 1}};
  std::memcpy(p, quad, sizeof quad);
  vb->Unlock();
  DrawBuffer mesh;
  mesh.stream0 = vb;
  mesh.declaration = low->local().vertexDecls.Get(kVdf, 0);
  mesh.primitiveCount = 2;
  Mat44 id = host::gfxu::MatrixIdentity();
  low->SetWorldMatrix(&id);
  low->SetViewMatrix(nullptr, nullptr);
  low->SetProjectionMatrix(id);
  low->SetLightingEnabled(0, 1);

  uint32_t colours[3] = {};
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
    colours[layout] = centre();
    low->EndScene();
    low->Present(1);
  }
  // 2 x (0.8, 0.5, 0.2) x (0.5, 0.75, 1) = (0.8, 0.75, 0.4).
  const int want[3] = {204, 191, 102};
  for (int32_t layout = 0; layout < 3; ++layout) {
    for (int c = 0; c < 3; ++c) {
      int got = int(colours[layout] >> (16 - 8 * c) & 0xFF);
      EXPECT_NEAR(got, want[c], 2) << "layout " << layout << " channel " << c;
    }
  }
  delete vb;
  owned.clear();
  delete base;
  delete lightmap;
}

}  // namespace
}  // namespace materials::test
