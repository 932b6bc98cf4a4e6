// The complex material in pixels, through the gl backend, with "Complex.fx".
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "render/device/batch.h"
#include "render/device/shadow.h"
#include "render/materials/complex_material.h"
#include "render/materials/material_color.h"
#include "render/materials/material_pixels_fixture.h"

namespace materials::test {
namespace {

constexpr uint32_t kComplexVdf = 0x1 | 0x40 | 0x200 | 0x400 | 0x800 | 0x1000;  // position, normal, four sets

// Written straight into the locked vertex buffer, so the members must keep the order and sizes
// that kComplexVdf declares: 3 + 3 + 8 floats.
struct ComplexVertex {
  float x, y, z;
  float nx, ny, nz;
  float uv[4][2];
};

// Runs the real shader text through the linker and compares pixels. drawQuad covers a whole frame
// for the simple cases; the shadow test builds its own frame out of drawRect calls because it
// changes the render target midway.
class ComplexPixelTest : public MaterialPixelTest {
protected:
  void SetUp() override {
    MaterialPixelTest::SetUp();
    createOnGl(2);
    // A fatal failure or skip inside createOnGl returns from that call alone, so it is checked
    // here before the library is touched.
    if (HasFatalFailure() || IsSkipped()) return;
    std::ifstream file(CRVN_SHADER_DIR "/Complex.fx");
    std::stringstream text;
    text << file.rdbuf();
    readShaderLibrary({{"Complex.fx", text.str()}});
    // The set created with the device predates the text just read, so it is freed and loaded
    // again.
    ComplexMaterialShader::FreeShaderSet(library());
    ComplexMaterialShader::LoadShaderSet(library());
    ASSERT_NE(library().complexLinker, nullptr);
  }
  // A screen-filling quad facing the camera, drawn with every pass of m.
  uint32_t drawQuad(RenderMaterial* m) {
    // The pixels are read back before the scene ends and is presented, and the result is the one
    // at the centre of the screen.
    EXPECT_EQ(low->BeginFrame(), 1);
    low->Clear(1, 1, 0xFF000000);
    // A frame starts unlit.
    if (sun) {
      low->SetLighting(*sun);
      low->SetLightingEnabled(1, 1);
    }
    drawRect(m, -1, 1, 0.5f);
    readBack();
    low->EndScene();
    low->Present(1);
    return at(0, 0);
  }
  // The rectangle from x0 to x1 across the whole height at depth z.
  void drawRect(RenderMaterial* m, float x0, float x1, float z) {
    // Two triangles of equal winding, without an index buffer. The texture coordinates follow the
    // screen, not the rectangle: (-1, 1) gives (0, 0) and (1, -1) gives (1, 1), so a rectangle
    // ending at x = 0 stops at u = 0.5.
    VertexBuffer* vb = low->CreateVertexBuffer(6, kComplexVdf, 0);
    void* p = nullptr;
    EXPECT_EQ(vb->Lock(0, 0, &p, 0), 1);
    const float corners[6][2] = {{x0, -1}, {x0, 1}, {x1, 1}, {x0, -1}, {x1, 1}, {x1, -1}};
    auto* v = static_cast<ComplexVertex*>(p);
    for (int i = 0; i < 6; ++i) {
      v[i] = {corners[i][0], corners[i][1], z, 0, 0, -1, {}};
      for (auto& set : v[i].uv) set[0] = (corners[i][0] + 1) / 2, set[1] = (1 - corners[i][1]) / 2;
    }
    vb->Unlock();
    DrawBuffer mesh;
    mesh.stream0 = vb;
    mesh.declaration = low->local().vertexDecls.Get(kComplexVdf, 0);
    mesh.primitiveCount = 2;
    // The buffer has to outlive the draws of every pass, so it is deleted after EndMaterial.
    int32_t passes = low->BeginMaterial(m, 0);
    for (int32_t pass = 0; pass < passes; ++pass) {
      low->BeginMaterialPass(m, pass);
      low->DrawMesh(mesh);
    }
    low->EndMaterial(m);
    delete vb;
  }
  // Not owned. A test points it at a local LightEnvironment before drawQuad; null draws without
  // lighting.
  const LightEnvironment* sun = nullptr;
};

TEST_F(ComplexPixelTest, AOneTextureQuadLitByTheSun) {
  Texture* base = filled(0.5f, 1, 0.25f);
  RenderMaterial* m = create(0, {MaterialParam::textureParam(0, base)}, RenderMaterial::kTwoSided);
  LightEnvironment light;
  // The direction is the way the light travels: the quad's normal (0, 0, -1) against the reversed
  // direction (0, 0.6, -0.8) gives 0.8. It has unit length, as 0.36 + 0.64 = 1.
  const float colour[4] = {1, 1, 1, 1}, direction[3] = {0, -0.6f, 0.8f};
  std::copy(colour, colour + 4, light.sunColor);
  std::copy(direction, direction + 3, light.sunDirection);
  sun = &light;
  // N.L = 0.8: (0.5, 1, 0.25) x 0.8.
  expectColour(drawQuad(m), {0.4f, 0.8f, 0.2f}, "sunlit");
  // Both shaders must exist, which shows that the colour came with a linked pair.
  ShaderPair& pair = dynamic_cast<ComplexMaterialShader*>(m->techniques)->current->pairs[0];
  EXPECT_NE(pair.vertexShader, nullptr);
  EXPECT_NE(pair.pixelShader, nullptr);
}

TEST_F(ComplexPixelTest, ALightmappedQuad) {
  // The colours are chosen so that the doubled products stay below 1, where clamping would hide a
  // wrong factor: 2 x 0.5 x 0.75 = 0.75 in green.
  Texture* base = filled(0.8f, 0.5f, 0.2f);
  Texture* lightmap = filled(0.5f, 0.75f, 1);
  std::vector<MaterialParam> params{MaterialParam::textureParam(0, base),
                                    MaterialParam::textureParamWithKey(RenderMaterial::kLightmapKey, lightmap)};
  params[1].words[2] = 0;
  RenderMaterial* m = create(0, params, RenderMaterial::kTwoSided);
  // 2 x (0.8, 0.5, 0.2) x (0.5, 0.75, 1).
  expectColour(drawQuad(m), {0.8f, 0.75f, 0.4f}, "lightmapped");
}

// Six colours by the dominant axis of the direction: +x, -x, +y, -y, +z, -z.
void faceColour(float* colour, const float* d, const float*, void*) {
  // The index is twice the axis, plus one for a negative direction: (0, 0, -1) has axis 2 and
  // gives 2 x 2 + 1 = 5, the colour (0, 1, 1). On a tie the lower axis wins, because the
  // comparison is strict.
  static constexpr float kFaces[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
  int axis = 0;
  for (int i = 1; i < 3; ++i) {
    if (std::fabs(d[i]) > std::fabs(d[axis])) axis = i;
  }
  const float* c = kFaces[2 * axis + (d[axis] < 0)];
  std::copy(c, c + 3, colour);
  colour[3] = 1;
}

// The eye looks along +z at a quad whose normal faces it: the view comes back along
// -z, and a black material shows half the -z face.
TEST_F(ComplexPixelTest, ACubeReflectionReturnsTheFaceColour) {
  CubeTexture* cube = low->CreateCubeTexture(16, 1, 3);
  ASSERT_NE(cube, nullptr);
  cube->Fill(faceColour, nullptr);
  MaterialParam environment = MaterialParam::textureParamWithKey(0x7000000, cube);
  environment.words[0] = 0;
  // Black takes the diffuse part out of the sum, so the pixel is the reflection alone: (0, 1, 1) x
  // the level 0.5 = (0, 0.5, 0.5).
  MaterialParam black;
  black.key = 0x0000000;
  const float c[4] = {0, 0, 0, 1};
  WriteParamComponents(black, c, 0xF);
  MaterialParam level;
  level.key = 0x1000001;
  level.setWordF(1, 0.5f);
  RenderMaterial* m = create(5, {environment, black, level}, RenderMaterial::kTwoSided);
  ASSERT_TRUE(dynamic_cast<ComplexMaterialShader*>(m->techniques)->current->key.hasReflection);
  expectColour(drawQuad(m), {0, 0.5f, 0.5f}, "reflection");
  // The material refers to the cube, so it is released before the cube is deleted.
  owned.clear();
  delete cube;
}

// A caster over the left half drawn into a depth texture at 0.25; the receiver at 0.5
// behind it reads the map with comparison: dark on the left, lit on the right.
TEST_F(ComplexPixelTest, AQuadHalfInTheShadowOfADepthTextureCaster) {
  Texture* target = low->CreateTexture(64, 64, 1, 9);
  Texture* depth = low->CreateTexture(64, 64, 1, 14);
  Texture* tiles = low->CreateTexture(8, 8, 1, 9);
  ASSERT_NE(depth, nullptr);
  ASSERT_NE(depth->deviceTexture, nullptr);
  Texture* white = filled(1, 1, 1);
  Texture* half = filled(0.5f, 0.5f, 0.5f);
  RenderMaterial* caster = create(5, {}, RenderMaterial::kTwoSided);
  // White x a lightmap of 0.5 x 2 gives exactly 1, so the lit half reads as full white and a
  // shadow as a clear drop.
  std::vector<MaterialParam> params{MaterialParam::textureParam(0, white),
                                    MaterialParam::textureParamWithKey(RenderMaterial::kLightmapKey, half)};
  params[1].words[2] = 0;
  RenderMaterial* receiver = create(0, params, RenderMaterial::kTwoSided);

  ASSERT_EQ(low->BeginFrame(), 1);
  low->SetRenderTargetWithDepth(target, depth);
  low->Clear(1, 1, 0);
  drawRect(caster, -1, 0, 0.25f);
  // The depth texture has to stop being the render target before the receiver can sample it. Both
  // draws share one frame, and the screen gets its own clear.
  low->SetRenderTarget(nullptr, 1);
  low->Clear(1, 1, 0xFF000000);
  ShadowRenderer shadows;
  shadows.mode = 2;
  shadows.depthRange = 1000;
  shadows.shadowMatrix = Mat44::identity();
  shadows.shadowTarget = depth;
  shadows.tileMapTarget = tiles;
  low->shadowRenderer = &shadows;
  low->shadowReceiving = 1;
  drawRect(receiver, -1, 1, 0.5f);
  // low holds a pointer to the local shadows object, so it is detached before the test ends.
  low->shadowReceiving = 0;
  low->shadowRenderer = nullptr;
  readBack();
  low->EndScene();
  low->Present(1);
  // The samples sit in the middle of each half, well away from the shadow's edge at x = 0.
  expectColour(at(-0.5f, 0), {0, 0, 0}, "in shadow");
  expectColour(at(0.5f, 0), {1, 1, 1}, "lit");
  auto& x = *dynamic_cast<ComplexMaterialShader*>(receiver->techniques);
  // The middle argument of PairIndex is the shadow mode, so this shows that the shadowed pair was
  // linked.
  EXPECT_NE(x.current->pairs[ComplexCacheRecord::PairIndex(0, 2, 0)].pixelShader, nullptr);
  owned.clear();
  for (Texture* t : {target, depth, tiles}) delete t;
}

}  // namespace
}  // namespace materials::test
