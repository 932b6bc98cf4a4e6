/*
 * Checks that vertex fields are fetched from the right offsets and in the right format, by drawing
 * a quad and reading back one pixel. The FVF test packs its vertices byte by byte with
 * fvfVertices, and the declaration test uses a struct. Both draw through the fixture's set-up,
 * where stage 0 multiplies texture by diffuse and specular is added, and compare with
 * expectedPixel, which does the same sum on the CPU.
 */
#include <algorithm>
#include <cmath>

#include "host/gfx/gl/gl_fixture.h"
#include "host/gfx/vertex_declaration.h"

namespace host::gfx::gl::test {
namespace {

// The red, green and blue bytes differ within each colour, so swapped channels change the pixel.
constexpr uint32_t kVertexDiffuse = 0xFF2080F0u, kVertexSpecular = 0x00102030u;
constexpr uint32_t kTexels[2] = {0xFF000000u, 0xFF808080u};  // u < 0.5, u > 0.5

// Vertex bytes laid out as an FVF says: every field present gets its value, the last
// coordinate set u = 0.75 (texel 1), the others 0.25 (texel 0), so that a field read
// from the wrong offset shows in the pixel.
std::vector<std::byte> fvfVertices(uint32_t fvf) {
  const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
  uint32_t position = fvf & D3DFVF_POSITION_MASK;
  bool screen = position == D3DFVF_XYZRHW;
  uint32_t sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  std::vector<std::byte> out;
  // Appends the value's raw bytes, so the argument's type sets the field's width: a double literal
  // here would shift all that follows.
  auto put = [&](auto value) {
    const auto* b = reinterpret_cast<const std::byte*>(&value);
    out.insert(out.end(), b, b + sizeof value);
  };
  for (const auto& c : corners) {
    if (screen) {
      // Maps -1..1 to -0.5..3.5, the outer edges of a 4 x 4 target when pixel centres lie on whole
      // numbers.
      for (float v : {(c[0] + 1) * 2 - 0.5f, (1 - c[1]) * 2 - 0.5f, 0.5f, 1.0f}) put(v);
    } else {
      for (float v : {c[0], c[1], 0.5f}) put(v);
      // The position codes above XYZRHW step by two for each beta: XYZB1 is 6 and gives 1, XYZB4
      // is 12 and gives 4.
      for (uint32_t b = 0; b < (position > D3DFVF_XYZRHW ? (position - 4) / 2 : 0); ++b) {
        put(0x7FC00000u);  // betas (a NaN) are not read without blending
      }
    }
    if (fvf & D3DFVF_NORMAL) {
      for (float v : {0.0f, 0.0f, -1.0f}) put(v);
    }
    if (fvf & D3DFVF_DIFFUSE) put(kVertexDiffuse);
    if (fvf & D3DFVF_SPECULAR) put(kVertexSpecular);
    for (uint32_t s = 0; s < sets; ++s) {
      // Each set has a two-bit size code from bit 16 up, and code 0 means two components. That is
      // why 1u << 16 makes the first set three wide.
      uint32_t size = std::array<uint32_t, 4>{2, 3, 4, 1}[(fvf >> (16 + 2 * s)) & 3];
      // 0.25 and 0.75 are the centres of the two texels, so even linear filtering returns one
      // texel unmixed.
      for (uint32_t i = 0; i < size; ++i) put(i == 0 ? (s + 1 == sets ? 0.75f : 0.25f) : 0.5f);
    }
  }
  return out;
}

// The pixel a vertex with these fields gives: texture x diffuse + specular.
uint32_t expectedPixel(uint32_t fvf) {
  uint32_t sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  // A missing texture or diffuse counts as white, which leaves the product unchanged; a missing
  // specular adds 0.
  uint32_t t = sets ? kTexels[1] : 0xFFFFFFFFu, d = (fvf & D3DFVF_DIFFUSE) ? kVertexDiffuse : ~0u;
  uint32_t s = (fvf & D3DFVF_SPECULAR) ? kVertexSpecular : 0, out = 0;
  for (int shift : {0, 8, 16}) {
    // For red with all fields present, 128 x 32 / 255 rounds to 16, and specular 16 makes 32.
    // Without a texture blue is 240 + 48 = 288, which the next line holds at 255.
    int v = int(std::lround(channelOf(t, shift) * channelOf(d, shift) / 255.0)) + channelOf(s, shift);
    out |= uint32_t(std::min(v, 255)) << shift;
  }
  return out | 0xFF000000u;
}

class VertexFetchTest : public GlDeviceTest {
protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    // The base set-up may have skipped or failed the test, and a return there does not stop this
    // function; the lines below need its device.
    if (IsSkipped() || HasFatalFailure()) return;
    target_ = useNewTarget(4, 4);
    // With lighting off the vertex colours reach the stages as they are, and specular is 0 where
    // the vertex has none.
    device_->SetRenderState(D3DRS_LIGHTING, 0);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device_->SetRenderState(D3DRS_SPECULARENABLE, 1);
    texture_ = texture(2, 1, D3DFMT_A8R8G8B8, kTexels);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  }
  uint32_t draw(const std::vector<std::byte>& vertices, uint32_t stride) {
    EXPECT_EQ(device_->BeginScene(), D3D_OK);
    EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices.data(), stride), D3D_OK);
    EXPECT_EQ(device_->EndScene(), D3D_OK);
    // Index 5 is x = 1, y = 1 in rows of 4. All four vertices carry the same colours and
    // coordinates, so the exact pixel matters little.
    return pixels(target_)[5];
  }

  Surface* target_ = nullptr;
  Texture* texture_ = nullptr;
};

// Each FVF in use reads every field from its place.
TEST_F(VertexFetchTest, FlexibleFormatsReadEachFieldFromItsPlace) {
  const uint32_t fvfs[] = {
      D3DFVF_XYZ | D3DFVF_DIFFUSE,
      D3DFVF_XYZRHW | D3DFVF_DIFFUSE,
      D3DFVF_XYZRHW | D3DFVF_TEX1,
      D3DFVF_XYZ | D3DFVF_TEX1,
      D3DFVF_XYZ | D3DFVF_TEX4,
      D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX4,
      D3DFVF_XYZB4 | D3DFVF_LASTBETA_D3DCOLOR | D3DFVF_DIFFUSE | D3DFVF_TEX1,
      D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX3,
      D3DFVF_XYZ | D3DFVF_SPECULAR | D3DFVF_TEX2 | (1u << 16),  // a three-component set first
  };
  for (uint32_t fvf : fvfs) {
    SCOPED_TRACE(testing::Message() << std::hex << fvf);
    uint32_t sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // Without coordinates the stage has no texture (and samples white).
    device_->SetTexture(0, sets ? texture_ : nullptr);
    // Picks the last set, the only one with u = 0.75. Its offset depends on the size of every
    // field before it, so one wrong size there samples the black texel or something else.
    device_->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, sets ? sets - 1 : 0);
    ASSERT_EQ(device_->SetFVF(fvf), D3D_OK);
    std::vector<std::byte> v = fvfVertices(fvf);
    // The stride has to equal the bytes fvfVertices wrote per vertex: position, normal, two
    // colours and three sets make 12 + 12 + 8 + 24 = 56.
    uint32_t got = draw(v, fvfStride(fvf)), expected = expectedPixel(fvf);
    EXPECT_TRUE(argbNear(got, expected, 1)) << std::hex << got << " expected " << expected;
  }
}

// A declaration's FLOAT1 .. FLOAT4 and D3DCOLOR elements: a one-component coordinate
// reads as (u, 0), D3DCOLOR as B, G, R, A bytes.
TEST_F(VertexFetchTest, DeclarationElementTypes) {
  // The element offsets below follow this struct: 0, 12, 16 and 20, 32 bytes in all. The zeros in
  // pad feed coordinate set 1, so taking that set for set 0 would give u = 0 and the black texel.
  struct Vertex {
    float x, y, z;
    uint32_t colour;
    float u;
    float pad[3];
  };
  const VertexElement elements[] = {
      {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
      {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
      {0, 16, D3DDECLTYPE_FLOAT1, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
      {0, 20, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
      kDeclEnd,
  };
  VertexDeclaration* declaration = nullptr;
  ASSERT_EQ(device_->CreateVertexDeclaration(elements, &declaration), D3D_OK);
  held_.push_back(declaration);
  ASSERT_EQ(device_->SetVertexDeclaration(declaration), D3D_OK);
  device_->SetTexture(0, texture_);
  const Vertex v[4] = {{-1, 1, 0.5f, kVertexDiffuse, 0.75f, {}}, {1, 1, 0.5f, kVertexDiffuse, 0.75f, {}},
                       {-1, -1, 0.5f, kVertexDiffuse, 0.75f, {}}, {1, -1, 0.5f, kVertexDiffuse, 0.75f, {}}};
  std::vector<std::byte> bytes(reinterpret_cast<const std::byte*>(v),
                               reinterpret_cast<const std::byte*>(v) + sizeof v);
  // No FVF is set here; the flags only tell expectedPixel which fields the vertex has.
  uint32_t got = draw(bytes, sizeof(Vertex)), expected = expectedPixel(D3DFVF_DIFFUSE | D3DFVF_TEX1);
  EXPECT_TRUE(argbNear(got, expected, 1)) << std::hex << got << " expected " << expected;
  device_->SetVertexDeclaration(nullptr);
}

}  // namespace
}  // namespace host::gfx::gl::test
