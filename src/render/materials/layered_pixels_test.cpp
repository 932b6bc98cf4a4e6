// The layered family's shader sources in pixels, through the gl backend: flat quads
// with constant textures, checked at the centre against the formulas of
// data/shaders/layered.pss.
#include <cstring>
#include <functional>

#include "host/gfxu/matrix.h"
#include "render/device/batch.h"
#include "render/materials/layered_shader.h"
#include "render/materials/material_pixels_fixture.h"
#include "tools/shaderlib/shaderlib_writer.h"

namespace materials::test {
namespace {

// Position, normal, colour, three coordinate sets.
constexpr uint32_t kLayeredVdf = 0x1 | 0x40 | 0x80 | 0x200 | 0x400 | 0x800;
// The same with four blend weights (three stored) and their indices.
constexpr uint32_t kSkinnedVdf = kLayeredVdf | 0x10 | 0x20;

struct LayeredVertex {
  float x, y, z;
  float nx, ny, nz;
  uint32_t colour;
  float uv[3][2];
};
struct SkinnedVertex {
  float x, y, z;
  float weights[3];
  uint32_t indices;
  float nx, ny, nz;
  uint32_t colour;
  float uv[3][2];
};

class LayeredPixelTest : public MaterialPixelTest {
protected:
  void SetUp() override {
    MaterialPixelTest::SetUp();
    createOnGl(1, "sm2");
    if (HasFatalFailure() || IsSkipped()) return;
    std::string error;
    std::vector<shaderlib::Source> sources = shaderlib::folderSources(CRVN_SHADER_DIR, error);
    ASSERT_EQ(error, "");
    readShaderLibrary(sources);
    for (int c = 0; c < kLayeredClassCount; ++c) {
      auto cls = static_cast<TechniqueClass>(static_cast<int>(kFirstLayeredClass) + c);
      LayeredShader::FreeShaderSet(library(), cls);
      LayeredShader::LoadShaderSet(library(), cls);
    }
    low->SetLightingEnabled(0, 1);
  }
  static MaterialParam textureOf(uint32_t key, Texture* t, bool lightmap = false) {
    MaterialParam p = MaterialParam::textureParamWithKey(key, t);
    if (lightmap) p.words[2] = 0;
    return p;
  }
  // A quad over the whole target at depth z in the vertex colour, or a smaller one.
  template <class V>
  void drawQuad(RenderMaterial* m, int32_t mode, uint32_t vdf, std::function<V(float, float)> vertex, float size = 1,
                std::function<void()> inFrame = [] {}) {
    VertexBuffer* vb = low->CreateVertexBuffer(6, vdf, 0);
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), 1);
    const float corners[6][2] = {{-1, -1}, {-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1}};
    V quad[6];
    for (int i = 0; i < 6; ++i) quad[i] = vertex(corners[i][0] * size, corners[i][1] * size);
    std::memcpy(p, quad, sizeof quad);
    vb->Unlock();
    DrawBuffer mesh;
    mesh.stream0 = vb;
    mesh.declaration = low->local().vertexDecls.Get(vdf, 0);
    mesh.primitiveCount = 2;
    ASSERT_EQ(low->BeginFrame(), 1);
    low->Clear(1, 1, 0xFF000000);
    inFrame();
    int32_t passes = low->BeginMaterial(m, mode);
    ASSERT_EQ(passes, 1);
    low->BeginMaterialPass(m, 0);
    low->DrawMesh(mesh);
    low->EndMaterial(m);
    readBack();
    low->EndScene();
    low->Present(1);
    delete vb;
  }
  // Two-sided: the quads' winding does not matter.
  RenderMaterial* make(uint32_t id, const std::vector<MaterialParam>& params) {
    return create(id, params, RenderMaterial::kTwoSided);
  }
  void draw(RenderMaterial* m, float z = 0.5f, uint32_t colour = 0xFFFFFFFF) {
    drawQuad<LayeredVertex>(m, 0, kLayeredVdf, [&](float x, float y) {
      return LayeredVertex{x, y, z, 0, 0, -1, colour, {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}}};
    });
  }
};

// Unlit, the SH ambient is 0.5: 2 x texture x (0.5 / 2 + colour 2 / 2).
TEST_F(LayeredPixelTest, LayeredTexModulatesTwice) {
  RenderMaterial* m = make(0, {textureOf(0x6000000, filled(0.8f, 0.5f, 0.2f)), colourOf(2, 0.2f, 0.4f, 0.6f, 0)});
  draw(m);
  expectColour(at(0, 0), {0.8f * 0.7f, 0.5f * 0.9f, 0.2f * 1.1f}, "MODULATE2X");
}

TEST_F(LayeredPixelTest, Tex2ShaderBlendsItsLayersByMode) {
  const Rgb b{0.2f, 0.4f, 0.6f}, l{0.6f, 0.5f, 0.2f};
  const float la = 0.25f, va = 128 / 255.0f, f = 0.3f;
  auto blend = [&](float t) {
    return Rgb{b[0] + t * (l[0] - b[0]), b[1] + t * (l[1] - b[1]), b[2] + t * (l[2] - b[2])};
  };
  const Rgb want[9] = {{},
                       {b[0] * l[0], b[1] * l[1], b[2] * l[2]},
                       {2 * b[0] * l[0], 2 * b[1] * l[1], 2 * b[2] * l[2]},
                       {b[0] + l[0], b[1] + l[1], b[2] + l[2]},
                       {b[0] + l[0] - b[0] * l[0], b[1] + l[1] - b[1] * l[1], b[2] + l[2] - b[2] * l[2]},
                       blend(la),
                       blend(va),
                       blend(f),
                       blend(va)};
  Texture* layer1 = filled(b[0], b[1], b[2]);
  Texture* layer2 = filled(l[0], l[1], l[2], la);
  for (int mode = 1; mode <= 8; ++mode) {
    RenderMaterial* m = make(64, {textureOf(0x6000000, layer1), textureOf(0x6000009, layer2),
                                    intOf(0x5000002, mode), floatOf(0x1000004, f)});
    draw(m, 0.5f, 0x80FFFFFF);
    expectColour(at(0, 0), want[mode], "mode " + std::to_string(mode));
  }
}

// Colour 0 x layer 2 (mode 1), x 2 x the lightmap.
TEST_F(LayeredPixelTest, LightmappedColTex) {
  RenderMaterial* m = make(59, {colourOf(0, 0.8f, 0.6f, 0.4f, 1), textureOf(0x6000009, filled(0.5f, 0.5f, 1)),
                                  textureOf(0x6000007, filled(0.5f, 0.75f, 0.5f), true), intOf(0x5000002, 1)});
  draw(m);
  expectColour(at(0, 0), {0.8f * 0.5f, 0.6f * 0.5f * 1.5f, 0.4f}, "lightmapped");
}

// Linear fog from 0.25 to 0.75 in white over a black quad: none, half, all.
TEST_F(LayeredPixelTest, FogComesFromTheVertexShader) {
  FogParams fog;
  fog.enable = 1;
  fog.start = 0.25f;
  fog.end = 0.75f;
  fog.colour = 0xFFFFFFFF;
  low->SetFog(fog);
  RenderMaterial* m = make(0, {textureOf(0x6000000, filled(0, 0, 0))});
  for (auto [z, f] : {std::pair{0.25f, 0.0f}, {0.5f, 0.5f}, {0.75f, 1.0f}}) {
    draw(m, z);
    expectColour(at(0, 0), {f, f, f}, "fog at " + std::to_string(z));
  }
}

// Four bones with weights 0.4, 0.3, 0.2, 0.1 move a small quad by the weighted sum of
// their translations.
TEST_F(LayeredPixelTest, APaletteSkinnedQuadMovesWithItsBones) {
  Mat44 bones[4];
  const float offsets[4][2] = {{0.5f, 0}, {0, 0.5f}, {-0.5f, 0}, {0, -1}};
  for (int i = 0; i < 4; ++i) {
    bones[i] = host::gfxu::MatrixIdentity();
    bones[i].m[3][0] = offsets[i][0];
    bones[i].m[3][1] = offsets[i][1];
  }
  const uint16_t indices[4] = {0, 1, 2, 3};
  RenderMaterial* m = make(0, {textureOf(0x6000000, filled(1, 1, 1)), colourOf(2, 1, 1, 1, 0)});
  // Index bytes as a colour: bone 0 in the low byte (the shader reads .zyxw).
  const uint32_t packed = 3u << 24 | 2u << 16 | 1u << 8 | 0u;
  drawQuad<SkinnedVertex>(m, 8, kSkinnedVdf, [&](float x, float y) {
    return SkinnedVertex{x, y, 0.5f, {0.4f, 0.3f, 0.2f}, packed, 0, 0, -1, 0xFFFFFFFF, {}};
  }, 0.1f, [&] {
    // A frame starts without bone indices.
    low->SetBoneMatrices(bones, 4);
    low->SetBoneIndices(indices, 4);
  });
  // (0.4 x 0.5 - 0.2 x 0.5, 0.3 x 0.5 - 0.1) = (0.1, 0.05); the layered palette pass
  // sends no colour 0, so the quad is lit by half colour 2 alone.
  EXPECT_GT(at(0.1f, 0.05f) & 0xFF, 64u) << "moved centre";
  EXPECT_GT(at(0.19f, 0.14f) & 0xFF, 64u) << "moved corner";
  expectColour(at(-0.09f, -0.09f), {0, 0, 0}, "where it was");
}

}  // namespace
}  // namespace materials::test
