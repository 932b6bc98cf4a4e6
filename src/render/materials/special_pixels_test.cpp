// The special family in pixels, through the gl backend: the vertex-colour texture at
// every level, a sprite expanded by its vertex shader, a projected shadow, a caster
// into a render target, a swaying tree, the scrolling water and a car body reflecting
// its environment.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "render/device/batch.h"
#include "render/device/c3dlow_local.h"
#include "render/device/particle_state.h"
#include "render/device/shadow.h"
#include "render/materials/material_pixels_fixture.h"
#include "render/materials/material_test_params.h"
#include "render/scene/gfx_engine.h"

namespace materials::test {
namespace {

namespace g = host::gfx;

struct ColourVertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(ColourVertex) == VDFStride(0x281));

struct LitVertex {
  float x, y, z, nx, ny, nz;
  uint32_t diffuse, specular;
  float u, v;
};
static_assert(sizeof(LitVertex) == VDFStride(0x3C1));

class SpecialPixelTest : public MaterialPixelTest {
protected:
  // On gl at the level, with the sources of data/shaders loaded into the special sets.
  void createWithSources(int level, const char* profile) {
    createOnGl(level, profile);
    if (HasFatalFailure() || IsSkipped()) return;
    std::string error;
    readShaderLibrary(shaderlib::folderSources(CRVN_SHADER_DIR, error));
    ASSERT_EQ(error, "");
    for (int c = 0; c < kSpecialClassCount; ++c) {
      SpecialShader::FreeShaderSet(library(), static_cast<TechniqueClass>(c));
      SpecialShader::LoadShaderSet(library(), static_cast<TechniqueClass>(c));
    }
  }
  // One quad of the material (two triangles) on the target cleared to `clear`; and
  // that in a frame of its own, read back.
  template <class Vertex>
  void drawInFrame(RenderMaterial* m, uint32_t vdf, const Vertex (&quad)[4], uint32_t clear) {
    VertexBuffer* vb = low->CreateVertexBuffer(6, vdf, 0);
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), 1);
    auto* out = static_cast<Vertex*>(p);
    for (int i : {0, 1, 2, 0, 2, 3}) *out++ = quad[i];
    vb->Unlock();
    DrawBuffer mesh;
    mesh.stream0 = vb;
    mesh.declaration = low->local().vertexDecls.Get(vdf, 0);
    mesh.primitiveCount = 2;
    low->Clear(1, 1, clear);
    int32_t passes = low->BeginMaterial(m, 0);
    EXPECT_GT(passes, 0);
    for (int32_t pass = 0; pass < passes; ++pass) {
      low->BeginMaterialPass(m, pass);
      low->DrawMesh(mesh);
    }
    low->EndMaterial(m);
    delete vb;
  }
  template <class Vertex>
  void drawQuad(RenderMaterial* m, uint32_t vdf, const Vertex (&quad)[4], uint32_t clear = 0xFF000000) {
    ASSERT_EQ(low->BeginFrame(), 1);
    drawInFrame(m, vdf, quad, clear);
    readBack();
    low->EndScene();
    low->Present(1);
  }
};

// Texel x vertex colour, unlit and unfogged, at every shader level.
TEST_F(SpecialPixelTest, TheVertexColourTextureIsTexelTimesColour) {
  for (auto [level, profile] : {std::pair{0, "ff"}, std::pair{1, "sm1"}, std::pair{2, "sm2"}}) {
    SCOPED_TRACE(profile);
    if (low) {
      owned.clear();
      for (Texture* t : textures) delete t;
      textures.clear();
      low.reset();
    }
    createWithSources(level, profile);
    if (HasFatalFailure() || IsSkipped()) return;
    RenderMaterial* m = create(77, {MaterialParam::textureParam(0, filled(0.8f, 0.6f, 1))}, RenderMaterial::kTwoSided);
    constexpr uint32_t kColour = 0xFF80FF40;
    const ColourVertex quad[4] = {{-1, -1, 0.5f, kColour, 0, 1}, {-1, 1, 0.5f, kColour, 0, 0},
                                  {1, 1, 0.5f, kColour, 1, 0},   {1, -1, 0.5f, kColour, 1, 1}};
    drawQuad(m, 0x281, quad);
    expectColour(at(0, 0), {0.8f * 0.502f, 0.6f, 0.251f}, profile);
  }
}

// One record of half-size 0.25 becomes the square around its centre, texel x colour.
TEST_F(SpecialPixelTest, ASpriteRecordExpandsToItsSquare) {
  createWithSources(1, "sm1");
  if (HasFatalFailure() || IsSkipped()) return;
  RenderMaterial* m =
      create(82, {MaterialParam::textureParam(0, filled(0.8f, 0.6f, 1)), colourOf(2, 1, 1, 1, 1)});
  constexpr float s = 0.25f;
  constexpr uint32_t kColour = 0xFF80FF40;
  const Vec3 centre{0.1f, -0.1f, 0.5f};
  const SpriteShaderVertex quad[4] = {{centre, kColour, {s, -s, 0, 0}, 1, 1},
                                      {centre, kColour, {-s, -s, 0, 0}, 0, 1},
                                      {centre, kColour, {-s, s, 0, 0}, 0, 0},
                                      {centre, kColour, {s, s, 0, 0}, 1, 0}};
  drawQuad(m, SpriteShaderVertex::kVdf, quad);
  for (auto [x, y] : {std::pair{0.1f, -0.1f}, std::pair{-0.1f, 0.1f}, std::pair{0.3f, -0.3f}}) {
    expectColour(at(x, y), {0.8f * 0.502f, 0.6f, 0.251f}, "inside at " + std::to_string(x));
  }
  for (auto [x, y] : {std::pair{0.4f, -0.1f}, std::pair{0.1f, 0.2f}, std::pair{-0.2f, -0.1f}}) {
    expectColour(at(x, y), {0, 0, 0}, "outside at " + std::to_string(x));
  }
}

// Fixed function: the shadow texture projected across the screen through camera-space
// texture coordinates; its dark, opaque centre darkens the white frame there only.
TEST_F(SpecialPixelTest, AProjectedShadowDarkensWhereItsTexelIs) {
  createWithSources(0, "ff");
  if (HasFatalFailure() || IsSkipped()) return;
  ShadowRenderer shadows;
  low->shadowRenderer = &shadows;
  Texture* shadow = low->CreateTexture(16, 16, 1, 3);
  textures.push_back(shadow);
  shadow->Fill(
      [](float* colour, const float* uv, const float*, void*) {
        float x = uv[0] - 0.5f, y = uv[1] - 0.5f;
        colour[0] = colour[1] = colour[2] = 0;
        colour[3] = x * x + y * y < 0.04f ? 1.0f : 0.0f;
      },
      nullptr);
  RenderMaterial* m = create(0xFFFFFF, {MaterialParam::textureParamWithKey(0x6000004, shadow)}, RenderMaterial::kTwoSided);
  low->BeginBlend(2, 2, 0);
  const ColourVertex quad[4] = {{-1, -1, 0.5f, 0xFFFFFFFF, 0, 1}, {-1, 1, 0.5f, 0xFFFFFFFF, 0, 0},
                                {1, 1, 0.5f, 0xFFFFFFFF, 1, 0},   {1, -1, 0.5f, 0xFFFFFFFF, 1, 1}};
  drawQuad(m, 0x281, quad, 0xFFFFFFFF);
  expectColour(at(0, 0), {0, 0, 0}, "centre");
  expectColour(at(0.8f, 0.8f), {1, 1, 1}, "corner");
  expectColour(at(0.6f, 0), {1, 1, 1}, "beside the texel");
  low->shadowRenderer = nullptr;
}

// A caster without a texture into a render target: the shadow colour's RGB, and the
// alpha ramp read at the height the height vector gives (0.5 everywhere here) plus the
// factor's alpha 0x08, the device's resting second alpha argument being the factor.
TEST_F(SpecialPixelTest, ACasterWritesTheShadowColourAndItsHeight) {
  createWithSources(1, "ps11");
  if (HasFatalFailure() || IsSkipped()) return;
  GfxEngine::instance().shadowColor = 0xFF203040;
  ShadowRenderer shadows;
  shadows.heightVector[3] = 0.5f;
  low->shadowRenderer = &shadows;
  Texture* target = low->CreateTexture(64, 64, 1, 9);
  textures.push_back(target);
  RenderMaterial* m = create(0xFFFFFA, {}, RenderMaterial::kTwoSided);
  const ColourVertex quad[4] = {{-1, -1, 0.5f, 0x00FFFFFF, 0, 1}, {-1, 1, 0.5f, 0x00FFFFFF, 0, 0},
                                {1, 1, 0.5f, 0x00FFFFFF, 1, 0},   {1, -1, 0.5f, 0x00FFFFFF, 1, 1}};
  ASSERT_EQ(low->BeginFrame(), 1);
  low->SetRenderTarget(target, 1);
  drawInFrame(m, 0x281, quad, 0);
  g::Surface* level = nullptr;
  target->device()->GetSurfaceLevel(0, &level);
  ASSERT_NE(level, nullptr);
  g::Surface* copy = nullptr;
  EXPECT_EQ(device().CreateOffscreenPlainSurface(64, 64, g::D3DFMT_A8R8G8B8, g::D3DPOOL_SYSTEMMEM, &copy),
            g::D3D_OK);
  uint32_t texel = 0;
  if (copy && device().GetRenderTargetData(level, copy) == g::D3D_OK)
    std::memcpy(&texel, copy->bits() + 32 * copy->pitch() + 32 * 4, 4);
  if (copy) copy->Release();
  level->Release();
  low->SetRenderTarget(nullptr, 1);
  low->EndScene();
  low->Present(1);
  expectColour(texel, {0x20 / 255.0f, 0x30 / 255.0f, 0x40 / 255.0f}, "caster");
  EXPECT_NEAR(double(texel >> 24), 128 + 8, 3);
  low->shadowRenderer = nullptr;
  GfxEngine::instance().shadowColor = 0xFFFFFFFF;
}

// A quad from height 0 to 1 sways at t = pi / 2 (phase pi / 2, sine 1) by
// A x h / 100 = 0.5 x h with A = 50: its top edge, x -0.5..0.5 at rest, covers
// 0..1 at h = 1 and -0.05..0.95 at h = 0.9, while its foot stays.
TEST_F(SpecialPixelTest, ATreeQuadSwaysByItsHeight) {
  for (auto [level, profile] : {std::pair{1, "sm1"}, std::pair{2, "sm2"}}) {
    SCOPED_TRACE(profile);
    if (low) {
      owned.clear();
      for (Texture* t : textures) delete t;
      textures.clear();
      low.reset();
    }
    createWithSources(level, profile);
    if (HasFatalFailure() || IsSkipped()) return;
    GfxEngine::instance().simulationTime = 1.5707964f;
    RenderMaterial* m = create(79, {MaterialParam::textureParam(0, filled(1, 1, 1)), colourOf(2, 1, 1, 1, 1),
                                    floatOf(0x1100000, 50)},
                               RenderMaterial::kTwoSided);
    const LitVertex quad[4] = {{-0.5f, 0, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0, 0, 1},
                               {-0.5f, 1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0, 0, 0},
                               {0.5f, 1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0, 1, 0},
                               {0.5f, 0, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0, 1, 1}};
    drawQuad(m, 0x3C1, quad);
    GfxEngine::instance().simulationTime = 0;
    auto lit = [&](float x, float y) { return (at(x, y) & 0xFF) > 0x40; };
    EXPECT_TRUE(lit(0.9f, 0.9f)) << "the top edge moved right";
    EXPECT_FALSE(lit(-0.2f, 0.9f)) << "the top edge left its rest";
    EXPECT_TRUE(lit(-0.4f, 0.05f)) << "the foot stays";
    EXPECT_FALSE(lit(0.7f, 0.05f)) << "the foot stays";
  }
}

// The water's wave layers scroll with the clock and bend the reflection (a ramp in u):
// the quad at t = 0 and t = 1 differs.
TEST_F(SpecialPixelTest, TheWaterScrollsItsWaveLayers) {
  createWithSources(2, "sm2");
  if (HasFatalFailure() || IsSkipped()) return;
  Texture* waves = low->CreateTexture(16, 16, 1, 3);
  textures.push_back(waves);
  waves->Fill(
      [](float* colour, const float* uv, const float*, void*) {
        colour[0] = colour[1] = colour[2] = uv[0] < 0.5f ? 0.9f : 0.1f;
        colour[3] = 1;
      },
      nullptr);
  Texture* reflection = low->CreateTexture(64, 64, 1, 3);
  textures.push_back(reflection);
  reflection->Fill(
      [](float* colour, const float* uv, const float*, void*) {
        colour[0] = colour[1] = colour[2] = uv[0];
        colour[3] = 1;
      },
      nullptr);
  low->SetSceneContext(nullptr, reflection, nullptr);
  MaterialParam scroll;
  scroll.key = 0x2100000;
  scroll.setWordF(1, 0.25f);
  MaterialParam pair;
  pair.key = 0x2100002;
  pair.setWordF(1, 0.5f);
  pair.setWordF(2, 0.2f);
  RenderMaterial* m = create(52, {MaterialParam::textureParamWithKey(0x6000002, waves), scroll, pair},
                             RenderMaterial::kTwoSided);
  const LitVertex quad[4] = {{-1, -1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0, 0, 1},
                             {-1, 1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0, 0, 0},
                             {1, 1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0, 1, 0},
                             {1, -1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0, 1, 1}};
  std::vector<uint32_t> frames[2];
  for (int t = 0; t < 2; ++t) {
    GfxEngine::instance().simulationTime = float(t);
    drawQuad(m, 0x3C1, quad);
    frames[t] = pixel;
  }
  GfxEngine::instance().simulationTime = 0;
  low->SetSceneContext(nullptr, nullptr, nullptr);
  size_t differing = 0;
  for (size_t i = 0; i < frames[0].size(); ++i) differing += frames[0][i] != frames[1][i];
  EXPECT_GT(differing, frames[0].size() / 10);
}

// A car-body sphere (centre z 0.5, radius 0.4, the eye at the origin) with a black,
// opaque diffuse texture and colour 0 without blue (the reflection unmasked): each
// pixel shows the face of the six-colour environment cube that the eye reflected about
// the normal meets: -Z at the centre, +Z near the rim, +Y above, -X left.
TEST_F(SpecialPixelTest, ACarBodyReflectsItsEnvironmentCube) {
  createWithSources(2, "sm2");
  if (HasFatalFailure() || IsSkipped()) return;
  CubeTexture* environment = low->CreateCubeTexture(16, 1, 3);
  ASSERT_NE(environment, nullptr);
  environment->Fill(
      [](float* colour, const float* d, const float*, void*) {
        static constexpr float kFaces[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
        int axis = std::fabs(d[0]) >= std::fabs(d[1]) && std::fabs(d[0]) >= std::fabs(d[2]) ? 0
                   : std::fabs(d[1]) >= std::fabs(d[2])                                      ? 1
                                                                                             : 2;
        const float* c = kFaces[2 * axis + (d[axis] < 0 ? 1 : 0)];
        std::copy(c, c + 3, colour);
        colour[3] = 1;
      },
      nullptr);
  low->SetSceneContext(environment, nullptr, nullptr);
  RenderMaterial* m = create(78,
                             {MaterialParam::textureParam(0, filled(0, 0, 0, 1)),
                              MaterialParam::textureParamWithKey(0x6100000, filled(0, 0, 0, 0)),
                              MaterialParam::textureParamWithKey(0x6100001, filled(1, 1, 1, 1)),
                              colourOf(0, 1, 1, 0, 1)},
                             RenderMaterial::kTwoSided);
  constexpr int kRings = 24, kSegments = 48;
  constexpr float kPi = 3.14159265f, kRadius = 0.4f;
  auto point = [&](int ring, int segment) {
    float theta = kPi * float(ring) / kRings, phi = 2 * kPi * float(segment) / kSegments;
    float nx = std::sin(theta) * std::cos(phi), ny = std::sin(theta) * std::sin(phi), nz = std::cos(theta);
    return LitVertex{kRadius * nx, kRadius * ny, 0.5f + kRadius * nz, nx, ny, nz, 0xFFFFFFFF, 0, 0, 0};
  };
  std::vector<LitVertex> sphere;
  for (int r = 0; r < kRings; ++r) {
    for (int s = 0; s < kSegments; ++s) {
      for (auto [dr, ds] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{1, 1}, std::pair{0, 0}, std::pair{1, 1},
                            std::pair{0, 1}}) {
        sphere.push_back(point(r + dr, s + ds));
      }
    }
  }
  VertexBuffer* vb = low->CreateVertexBuffer(int32_t(sphere.size()), 0x3C1, 0);
  void* p = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &p, 0), 1);
  std::memcpy(p, sphere.data(), sphere.size() * sizeof(LitVertex));
  vb->Unlock();
  DrawBuffer mesh;
  mesh.stream0 = vb;
  mesh.declaration = low->local().vertexDecls.Get(0x3C1, 0);
  mesh.primitiveCount = int32_t(sphere.size() / 3);
  ASSERT_EQ(low->BeginFrame(), 1);
  low->Clear(1, 1, 0xFF000000);
  ASSERT_EQ(low->BeginMaterial(m, 0), 1);
  low->BeginMaterialPass(m, 0);
  low->DrawMesh(mesh);
  low->EndMaterial(m);
  readBack();
  low->EndScene();
  low->Present(1);
  delete vb;
  low->SetSceneContext(nullptr, nullptr, nullptr);
  delete environment;
  expectColour(at(0, 0.01f), {0, 1, 1}, "-Z at the centre");
  expectColour(at(0, 0.1f), {0, 0, 1}, "+Y above");
  expectColour(at(-0.1f, 0), {0, 1, 0}, "-X left");
  expectColour(at(0, 0.38f), {1, 0, 1}, "+Z near the rim");
  expectColour(at(0.6f, 0.6f), {0, 0, 0}, "beside the sphere");
}

}  // namespace
}  // namespace materials::test
