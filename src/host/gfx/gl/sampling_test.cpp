#include <algorithm>
#include <bit>
#include <cmath>

#include "host/gfx/format_table.h"
#include "host/gfx/gl/gl_fixture.h"

namespace host::gfx::gl::test {
namespace {


// A pre-transformed vertex with one four-component coordinate.
struct Vertex {
  float x, y, z, rhw;
  float u, v, r, q;
};
constexpr uint32_t kFvf = D3DFVF_XYZRHW | D3DFVF_TEX1 | (2u << 16);

class SamplingTest : public GlDeviceTest {
protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    target_ = useNewTarget(64, 64);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  }
  void filter(uint32_t f, uint32_t mip = D3DTEXF_NONE) {
    device_->SetSamplerState(0, D3DSAMP_MINFILTER, f);
    device_->SetSamplerState(0, D3DSAMP_MAGFILTER, f);
    device_->SetSamplerState(0, D3DSAMP_MIPFILTER, mip);
  }
  // A quad over the given pixels with the coordinate (u0, v0) .. (u1, v1) and r, q.
  void draw(float left, float top, float size, float u0, float v0, float u1, float v1,
            float r = 0, float q = 1) {
    float right = left + size, bottom = top + size;
    const Vertex strip[4] = {{left - 0.5f, top - 0.5f, 0, 1, u0, v0, r, q},
                             {right - 0.5f, top - 0.5f, 0, 1, u1, v0, r, q},
                             {left - 0.5f, bottom - 0.5f, 0, 1, u0, v1, r, q},
                             {right - 0.5f, bottom - 0.5f, 0, 1, u1, v1, r, q}};
    device_->SetFVF(kFvf);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(Vertex)), D3D_OK);
  }
  // The texel every pixel of a 4 x 4 quad takes at one coordinate.
  uint32_t sampleAt(float u, float v, float r = 0, float q = 1) {
    EXPECT_EQ(device_->BeginScene(), D3D_OK);
    draw(0, 0, 4, u, v, u, v, r, q);
    EXPECT_EQ(device_->EndScene(), D3D_OK);
    return pixels(target_)[65];
  }

  Surface* target_ = nullptr;
};

constexpr uint32_t kRow[4] = {0xFF000000u, 0xFF404040u, 0xFF808080u, 0xFFC0C0C0u};

// Point and linear filtering at texel centres and between texels of a 4 x 1 row.
TEST_F(SamplingTest, PointAndLinearAtCentresAndEdges) {
  device_->SetTexture(0, texture(4, 1, D3DFMT_A8R8G8B8, kRow));
  device_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  struct Case {
    uint32_t filter;
    float u;
    uint32_t expected;
  };
  const Case cases[] = {
      {D3DTEXF_POINT, 0.125f, kRow[0]},  {D3DTEXF_POINT, 0.375f, kRow[1]},
      {D3DTEXF_POINT, 0.49f, kRow[1]},   {D3DTEXF_POINT, 0.51f, kRow[2]},
      {D3DTEXF_LINEAR, 0.375f, kRow[1]}, {D3DTEXF_LINEAR, 0.5f, 0xFF606060u},
      {D3DTEXF_LINEAR, 0.4375f, 0xFF505050u}, {D3DTEXF_LINEAR, 0.0f, kRow[0]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.filter << " at " << c.u);
    filter(c.filter);
    uint32_t got = sampleAt(c.u, 0.5f);
    EXPECT_TRUE(argbNear(got, c.expected, 1)) << std::hex << got;
  }
}

// Address modes before and after the texture, per axis, with the border colour.
TEST_F(SamplingTest, AddressModesOutsideTheTexture) {
  device_->SetTexture(0, texture(4, 1, D3DFMT_A8R8G8B8, kRow));
  filter(D3DTEXF_POINT);
  device_->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0xFF2080F0u);
  struct Case {
    uint32_t mode;
    uint32_t before, after;  // at -0.25 and 1.25
  };
  const Case cases[] = {
      {D3DTADDRESS_WRAP, kRow[3], kRow[1]},
      {D3DTADDRESS_MIRROR, kRow[1], kRow[3]},
      {D3DTADDRESS_CLAMP, kRow[0], kRow[3]},
      {D3DTADDRESS_BORDER, 0xFF2080F0u, 0xFF2080F0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    device_->SetSamplerState(0, D3DSAMP_ADDRESSU, c.mode);
    device_->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    EXPECT_EQ(sampleAt(-0.25f, 0.5f), c.before);
    EXPECT_EQ(sampleAt(1.25f, 0.5f), c.after);
    // The same along v, over the row turned into a column.
    device_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    device_->SetSamplerState(0, D3DSAMP_ADDRESSV, c.mode);
    device_->SetTexture(0, texture(1, 4, D3DFMT_A8R8G8B8, kRow));
    EXPECT_EQ(sampleAt(0.5f, -0.25f), c.before);
    EXPECT_EQ(sampleAt(0.5f, 1.25f), c.after);
    device_->SetTexture(0, texture(4, 1, D3DFMT_A8R8G8B8, kRow));
  }
}

// The golden: a 4 x 4 checker over u, v in [-0.5, 1.5], one column per address mode,
// point filtering above and linear below, at 128 x 128.
TEST_F(SamplingTest, AddressAndFilterGridMatchesItsGolden) {
  uint32_t checker[16];
  for (uint32_t i = 0; i < 16; ++i) {
    checker[i] = ((i % 4 + i / 4) % 2) ? 0xFFF0F0F0u : 0xFF000000u | (i * 15) << 16 | 0x3070;
  }
  Surface* grid = useNewTarget(128, 128);
  device_->SetTexture(0, texture(4, 4, D3DFMT_A8R8G8B8, checker));
  device_->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0xFF4080C0u);
  const uint32_t modes[4] = {D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP,
                             D3DTADDRESS_BORDER};
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  for (uint32_t column = 0; column < 4; ++column) {
    device_->SetSamplerState(0, D3DSAMP_ADDRESSU, modes[column]);
    device_->SetSamplerState(0, D3DSAMP_ADDRESSV, modes[column]);
    for (uint32_t row = 0; row < 2; ++row) {
      filter(row ? D3DTEXF_LINEAR : D3DTEXF_POINT);
      float x = float(column * 32), y = float(row * 64);
      const Vertex strip[4] = {{x - 0.5f, y - 0.5f, 0, 1, -0.5f, -0.5f, 0, 1},
                               {x + 31.5f, y - 0.5f, 0, 1, 1.5f, -0.5f, 0, 1},
                               {x - 0.5f, y + 63.5f, 0, 1, -0.5f, 1.5f, 0, 1},
                               {x + 31.5f, y + 63.5f, 0, 1, 1.5f, 1.5f, 0, 1}};
      device_->SetFVF(kFvf);
      ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(Vertex)), D3D_OK);
    }
  }
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  expectImageNear(grid, "sampling_grid");
}

class MipTest : public SamplingTest {
protected:
  static constexpr uint32_t kLevelColour[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu,
                                               0xFFFFFF00u};
  void SetUp() override {
    SamplingTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Texture* t = nullptr;
    ASSERT_EQ(device_->CreateTexture(64, 64, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
    held_.push_back(t);
    for (uint32_t level = 0; level < 4; ++level) {
      LockedRect locked;
      ASSERT_EQ(t->LockRect(level, &locked, nullptr, 0), D3D_OK);
      uint32_t edge = 64 >> level;
      for (uint32_t y = 0; y < edge; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<std::byte*>(locked.pBits) +
                                                y * uint32_t(locked.Pitch));
        for (uint32_t x = 0; x < edge; ++x) row[x] = kLevelColour[level];
      }
      ASSERT_EQ(t->UnlockRect(level), D3D_OK);
    }
    device_->SetTexture(0, t);
    chain_ = t;
    filter(D3DTEXF_POINT, D3DTEXF_POINT);
  }
  // The level each of four quads, of 32, 11, 6 and 2 pixels, shows at its centre.
  std::array<int, 4> levelsDrawn() {
    const float sizes[4] = {32, 11, 6, 2};
    const uint32_t lefts[4] = {0, 33, 45, 52};
    EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0), D3D_OK);
    EXPECT_EQ(device_->BeginScene(), D3D_OK);
    for (int i = 0; i < 4; ++i) draw(float(lefts[i]), 0, sizes[i], 0, 0, 1, 1);
    EXPECT_EQ(device_->EndScene(), D3D_OK);
    std::vector<uint32_t> p = pixels(target_);
    std::array<int, 4> levels{};
    for (int i = 0; i < 4; ++i) {
      uint32_t centre = uint32_t(sizes[i] / 2);
      uint32_t texel = p[centre * 64 + lefts[i] + centre];
      levels[size_t(i)] = int(std::find(kLevelColour, kLevelColour + 4, texel) - kLevelColour);
    }
    return levels;
  }

  Texture* chain_ = nullptr;
};

// The level follows the footprint: log2 of 64 over 32, 11, 6 and 2 pixels is 1, 2.5,
// 3.4 and 5; LOD bias -1.5 moves each one level or two down.
TEST_F(MipTest, LodBiasMovesTheLevelChoice) {
  EXPECT_EQ(levelsDrawn(), (std::array<int, 4>{1, 3, 3, 3}));
  device_->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, std::bit_cast<uint32_t>(-1.5f));
  EXPECT_EQ(levelsDrawn(), (std::array<int, 4>{0, 1, 2, 3}));
}

// MAXMIPLEVEL 2 never shows the levels above it, at any size or bias; without mip
// filtering it is the level drawn.
TEST_F(MipTest, MaxMipLevelHidesTheMoreDetailedLevels) {
  device_->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 2);
  device_->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, std::bit_cast<uint32_t>(-1.5f));
  EXPECT_EQ(levelsDrawn(), (std::array<int, 4>{2, 2, 2, 3}));
  // Without mip filtering that level is the one drawn at every size.
  device_->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  EXPECT_EQ(levelsDrawn(), (std::array<int, 4>{2, 2, 2, 2}));
  device_->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 0);
  EXPECT_EQ(levelsDrawn(), (std::array<int, 4>{0, 0, 0, 0}));
}

// A managed texture's LOD clamps as MAXMIPLEVEL does; the larger of the two counts.
TEST_F(MipTest, TextureLodActsAsTheMostDetailedLevel) {
  device_->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, std::bit_cast<uint32_t>(-1.5f));
  chain_->SetLOD(1);
  EXPECT_EQ(levelsDrawn(), (std::array<int, 4>{1, 1, 2, 3}));
  device_->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 2);
  EXPECT_EQ(levelsDrawn(), (std::array<int, 4>{2, 2, 2, 3}));
}

// Each face of a cube is chosen by the coordinate's major axis and laid out as
// Direct3D's faces are: the texel at (u, v) = (0.75, 0.25) of each 2 x 2 face.
TEST_F(SamplingTest, CubeFacesByMajorAxisAndOrientation) {
  CubeTexture* cube = nullptr;
  ASSERT_EQ(device_->CreateCubeTexture(2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
  held_.push_back(cube);
  auto texelOf = [](uint32_t face, uint32_t x, uint32_t y) {
    return 0xFF000000u | (face * 40 + 20) << 16 | x << 15 | y << 7;
  };
  for (uint32_t face = 0; face < 6; ++face) {
    LockedRect locked;
    ASSERT_EQ(cube->LockRect(CubeMapFace(face), 0, &locked, nullptr, 0), D3D_OK);
    for (uint32_t y = 0; y < 2; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<std::byte*>(locked.pBits) +
                                              y * uint32_t(locked.Pitch));
      for (uint32_t x = 0; x < 2; ++x) row[x] = texelOf(face, x, y);
    }
    ASSERT_EQ(cube->UnlockRect(CubeMapFace(face), 0), D3D_OK);
  }
  device_->SetTexture(0, cube);
  filter(D3DTEXF_POINT);
  // Direct3D's faces: +X, -X, +Y, -Y, +Z, -Z with s = 2u - 1 and t = 2v - 1.
  const float s = 0.5f, t = -0.5f;
  const float directions[6][3] = {{1, -t, -s}, {-1, -t, s}, {s, 1, t},
                                  {s, -1, -t}, {s, -t, 1},  {-s, -t, -1}};
  for (uint32_t face = 0; face < 6; ++face) {
    SCOPED_TRACE(face);
    const float* d = directions[face];
    EXPECT_EQ(sampleAt(d[0], d[1], d[2]), texelOf(face, 1, 0));
  }
}

// A projected coordinate is divided by its last counted component; w = 0 takes the
// texel of coordinate 0 rather than a NaN.
TEST_F(SamplingTest, ProjectedCoordinatesDivideByTheirLastComponent) {
  const uint32_t texels[4] = {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u};
  device_->SetTexture(0, texture(2, 2, D3DFMT_A8R8G8B8, texels));
  filter(D3DTEXF_POINT);
  struct Case {
    uint32_t flags;
    float u, v, r, q;
    uint32_t expected;
  };
  const Case cases[] = {
      {D3DTTFF_COUNT4 | D3DTTFF_PROJECTED, 2, 2, 0, 4, texels[3]},  // (0.5, 0.5)
      {D3DTTFF_COUNT4, 2, 2, 0, 4, texels[0]},                      // (2, 2) wraps to 0
      {D3DTTFF_COUNT3 | D3DTTFF_PROJECTED, 2, 2, 4, 1, texels[3]},
      {D3DTTFF_PROJECTED, 2, 2, 0, 4, texels[3]},  // untransformed, by the fourth
      {D3DTTFF_COUNT4 | D3DTTFF_PROJECTED, 0.75f, 0.75f, 0, 0, texels[0]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    device_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, c.flags);
    EXPECT_EQ(sampleAt(c.u, c.v, c.r, c.q), c.expected);
  }
  // A degenerate transform (all zeros) gives w = 0 everywhere.
  Matrix zero;
  std::memset(zero.m, 0, sizeof zero.m);
  device_->SetTransform(D3DTS_TEXTURE0, &zero);
  device_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS,
                                D3DTTFF_COUNT4 | D3DTTFF_PROJECTED);
  EXPECT_EQ(sampleAt(0.75f, 0.75f, 0, 1), texels[0]);
}

// A depth texture of each format holding a step from 0.25 to 0.75, compared with
// z = 0.5 through linear filtering: 0 left of the step, 0.5 on it, 1 right of it.
class DepthComparisonTest : public SamplingTest, public ::testing::WithParamInterface<Format> {};

TEST_P(DepthComparisonTest, FiltersPercentageCloser) {
  Surface* level = nullptr;
  Texture* shadow = depthTexture(4, 4, GetParam(), &level);
  ASSERT_NE(level, nullptr);
  Surface* small = renderTarget(4, 4, D3DFMT_A8R8G8B8);
  useTarget(small, level);
  const Rect left{0, 0, 2, 4}, right{2, 0, 4, 4};
  ASSERT_EQ(device_->Clear(1, &left, D3DCLEAR_ZBUFFER, 0, 0.25f, 0), D3D_OK);
  ASSERT_EQ(device_->Clear(1, &right, D3DCLEAR_ZBUFFER, 0, 0.75f, 0), D3D_OK);
  level->Release();
  useTarget(target_);
  device_->SetTexture(0, shadow);
  filter(D3DTEXF_LINEAR);
  device_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  const float points[3][2] = {{0.375f, 0}, {0.5f, 127.5f}, {0.625f, 255}};
  for (const auto& [u, expected] : points) {
    SCOPED_TRACE(u);
    EXPECT_NEAR(channelOf(sampleAt(u, 0.5f, 0.5f), 16), expected, 1.0);
  }
  device_->SetTexture(0, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Formats, DepthComparisonTest,
                         ::testing::Values(D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D16),
                         [](const auto& info) { return std::string(formatName(info.param)); });

}  // namespace
}  // namespace host::gfx::gl::test
