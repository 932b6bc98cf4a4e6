// The device's particle materials (types 83 and 84) and the shader paths of particle
// drawing, through the material protocol.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "host/gfx/buffer.h"
#include "host/gfx/device.h"
#include "render/device/particle_state.h"
#include "render/materials/material_fixture.h"
#include "render/materials/material_protocol.h"

namespace materials::test {
namespace {

namespace g = host::gfx;

class ParticleMaterialTest : public MaterialTest {
protected:
  // The device destroys its materials through the protocol as it shuts down.
  void TearDown() override {
    // The texture goes while the device still exists. The protocol goes last, because the device
    // still calls it during the base TearDown.
    texture.reset();
    MaterialTest::TearDown();
    protocol.reset();
  }
  void createWithProtocol(int level) {
    make("sm2");
    // The layer and the services are installed before CreateDevice, so they are already in place
    // when the device sets itself up.
    protocol = std::make_unique<MaterialProtocol>(*low);
    low->setMaterialLayer(MaterialLibrary::layer());
    low->setMaterialServices(protocol.get());
    ASSERT_EQ(low->CreateDevice(640, 480, 32, 1, 0, level), C3DLow::kCreated);
    ASSERT_EQ(low->BeginFrame(), 1);
    Mat44 identity = Mat44::identity();
    low->SetViewMatrix(&identity, nullptr);
    texture.reset(low->CreateTexture(4, 4, 1, 3));
    const float white[4] = {1, 1, 1, 1};
    texture->FillConstant(white);
    params.texture = texture.get();
  }
  ParticleState& state() { return low->local().particles; }
  const g::DrawRecords& draws() { return device().drawLog().draws(); }
  // Copies the vertices of one logged draw out of stream 0. EXPECT_EQ does not stop the function,
  // so a stride other than sizeof(V) returns an empty vector instead of copying with the wrong
  // layout.
  template <typename V>
  std::vector<V> verticesOf(size_t draw) {
    const g::DrawRecord& r = draws()[draw];
    const g::StreamSource& s = r.streams[0];
    EXPECT_EQ(s.stride, sizeof(V));
    if (s.stride != sizeof(V)) return {};
    bool indexed = r.draw.call == g::DrawCall::IndexedPrimitive;
    // An indexed draw starts at baseVertex + minIndex, any other at start. With base 8 and minimum
    // index 4, reading begins at vertex 12.
    size_t first = indexed ? size_t(r.draw.baseVertex) + r.draw.minIndex : r.draw.start;
    std::vector<V> out(r.draw.vertexCount);
    std::memcpy(out.data(), s.buffer->data() + s.offset + first * s.stride, out.size() * sizeof(V));
    return out;
  }
  static std::vector<float> colourTwo(const RenderMaterial& m) {
    // GetVector leaves its outputs alone when no key matches, so a missing parameter shows up as
    // four -1 values and cannot pass for 0 or 1.
    float v[4] = {-1, -1, -1, -1};
    m.GetVector(2, v[0], v[1], v[2], v[3]);
    return {v, v + 4};
  }

  std::unique_ptr<MaterialProtocol> protocol;
  std::unique_ptr<Texture> texture;
  ParticleDrawParams params;
};

TEST_F(ParticleMaterialTest, TheDeviceMakesBothMaterialsWithTheLibrary) {
  createWithProtocol(2);
  ASSERT_NE(state().spriteMaterial, nullptr);
  ASSERT_NE(state().triangleMaterial, nullptr);
  EXPECT_STREQ(classOf(*state().spriteMaterial), "SpriteRotateShader");
  EXPECT_STREQ(classOf(*state().triangleMaterial), "TriangleShader");
  // The sprite material keeps its class at level 0, although sprites are then drawn with LitVertex
  // data, as the last test checks.
  changeLevel(0);
  EXPECT_STREQ(classOf(*state().spriteMaterial), "SpriteRotateShader");
}

TEST_F(ParticleMaterialTest, ShaderSpritesCarryTheirCornersForTheVertexShader) {
  createWithProtocol(2);
  params.flags = ParticleDrawParams::kUnlit | ParticleDrawParams::kSizePerParticle |
                 ParticleDrawParams::kAnglePerParticle | ParticleDrawParams::kAnchorShift;
  params.anchorShift = 0.5f;
  params.uR = 0.5f;
  ParticleSprite s = {{1, 2, 3}, 2, 0.25f, 0, 0xFF00FF00, 0.75f};
  low->BeginParticles(&params, 0);
  low->ParticleRender(&s, 1);
  low->EndParticles();
  RenderMaterial& m = *state().spriteMaterial;
  EXPECT_EQ(m.FindTexture(0x6000000), texture.get());
  EXPECT_EQ(colourTwo(m), (std::vector<float>{1, 1, 1, 1}));
  ASSERT_EQ(draws().size(), 1u);
  EXPECT_EQ(draws()[0].draw.primitiveCount, 2u);
  EXPECT_EQ(draws()[0].stages[0].texture, texture->deviceTexture);  // the material's pass
  std::vector<SpriteShaderVertex> v = verticesOf<SpriteShaderVertex>(0);
  ASSERT_EQ(v.size(), 4u);
  // Size 2 gives half extents of 20, on the same scale of 10 that turns position x 1 into 10. The
  // anchor shift of 0.5 moves the corners by 0.5 * 20 = 10 in y, so -20 and 20 become -10 and 30.
  // The third value is the sprite's 0.75.
  const float corners[4][3] = {{20, -10, 0.75f}, {-20, -10, 0.75f}, {-20, 30, 0.75f}, {20, 30, 0.75f}};
  // The u range runs from 0.25 to 0.25 + 0.5 = 0.75, and v covers 0 to 1.
  const float uv[4][2] = {{0.75f, 1}, {0.25f, 1}, {0.25f, 0}, {0.75f, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v[i].position.x, 10) << i;
    // With these flags the sprite's own 0xFF00FF00 does not reach the vertices; white is expected.
    EXPECT_EQ(v[i].diffuse, 0xFFFFFFFFu);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(v[i].corner[k], corners[i][k]) << i;
    EXPECT_FLOAT_EQ(v[i].u, uv[i][0]) << i;
    EXPECT_FLOAT_EQ(v[i].v, uv[i][1]) << i;
  }

  // An empty batch still updates the material: without kUnlit, colour 2 goes from ones to zeros.
  // No particle has to be rendered for that.
  params.flags = 0;
  low->BeginParticles(&params, 0);
  low->EndParticles();
  EXPECT_EQ(colourTwo(m), (std::vector<float>{0, 0, 0, 0}));
}

TEST_F(ParticleMaterialTest, ShaderTrianglesCarryOrientationAndCornerOffsets) {
  createWithProtocol(2);
  ParticleTriangle t = {{0, 0, -1}, 1, {{0, 0}, {1, 0}, {0, 1}}, {0.1f, 0.2f, 0.3f, 0.9f}, 0xFFFFFFFF};
  // Batch type 3 takes ParticleTriangle records, where type 0 takes ParticleSprite.
  low->BeginParticles(&params, 3);
  low->ParticleRender(&t, 1);
  low->EndParticles();
  EXPECT_EQ(state().triangleMaterial->FindTexture(0x6000000), texture.get());
  ASSERT_EQ(draws().size(), 1u);
  EXPECT_EQ(draws()[0].draw.type, g::D3DPT_TRIANGLELIST);
  std::vector<TriangleShaderVertex> v = verticesOf<TriangleShaderVertex>(0);
  ASSERT_EQ(v.size(), 3u);
  // Size 1 gives corners 10 units from the centre. The first is straight up at y 10, the second
  // lies at x 10 * cos 30 = 8.66, and the third at y -10 * sin 30 = -5.
  EXPECT_FLOAT_EQ(v[0].offset[1], 10);
  EXPECT_FLOAT_EQ(v[1].offset[0], 8.66f);
  EXPECT_FLOAT_EQ(v[2].offset[1], -5);
  EXPECT_FLOAT_EQ(v[2].orientation[3], 0.9f);
  EXPECT_FLOAT_EQ(v[1].u, 1);
  EXPECT_FLOAT_EQ(v[0].position.z, -10);
}

TEST_F(ParticleMaterialTest, SparksAndShaderLevelZeroTakeTheFixedFunction) {
  createWithProtocol(0);
  ParticleSprite s = {{0, 0, -1}, 1, 0, 0, 0xFFFFFFFF, 0};
  low->BeginParticles(&params, 0);
  low->ParticleRender(&s, 1);
  low->EndParticles();
  ASSERT_EQ(draws().size(), 1u);
  // The stride shows which vertex type the draw used.
  EXPECT_EQ(draws()[0].streams[0].stride, sizeof(LitVertex));
  // Zeros rather than -1 mean that the parameter exists and was found.
  EXPECT_EQ(colourTwo(*state().spriteMaterial), (std::vector<float>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace materials::test
