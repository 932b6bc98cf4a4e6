/*
 * Checks which device texture, addressing, filter and texture transform each sampler stage holds
 * after a material parameter is bound or unbound, and how depth surfaces are reused by size. Each
 * test first creates a device, then drives the low-level object and reads the result back from the
 * device itself, so the checks cover real device state and not just the bookkeeping. Fallbacks
 * depend on the texture's ready flag, which a fill sets, so the order of create, bind, fill and
 * bind again matters.
 */
#include <bit>

#include "render/device/texture_fixture.h"
#include "render/materials/material_param.h"

// Material texture parameters on sampler stages, and the depth surfaces of targets.
namespace c3dlow::test {
namespace {

namespace g = host::gfx;

class TextureBindingTest : public TextureTest {
protected:
  // GetTexture adds a reference, which is dropped at once so that the helper leaves the count
  // unchanged. The result is for comparing pointers only.
  g::BaseTexture* bound(uint32_t stage) {
    g::BaseTexture* t = nullptr;
    device().GetTexture(stage, &t);
    if (t) t->Release();
    return t;
  }
  uint32_t sampler(uint32_t stage, uint32_t state) {
    uint32_t v = 0;
    device().GetSamplerState(stage, state, &v);
    return v;
  }
  uint32_t stageState(uint32_t stage, uint32_t state) {
    uint32_t v = 0;
    device().GetTextureStageState(stage, state, &v);
    return v;
  }
  g::BaseTexture* placeholder() { return low->local().placeholderTexture->deviceTexture; }
  g::BaseTexture* black() { return low->local().blackTexture->deviceTexture; }
  g::BaseTexture* blackCube() { return low->local().blackCubeTexture->deviceTexture; }
};

TEST_F(TextureBindingTest, TheUtilityTexturesHoldTheirColours) {
  create(640, 480, 32, 0);
  C3DLow::Local& l = low->local();
  EXPECT_EQ(texel(*l.placeholderTexture, 0, 0), 0xFF000000u);
  // The three samples agree with a checkerboard of 4-texel squares: (4,0) is one square along and
  // white, while (15,15) is square (3,3) and black like (0,0).
  EXPECT_EQ(texel(*l.placeholderTexture, 4, 0), 0xFFFFFFFFu);
  EXPECT_EQ(texel(*l.placeholderTexture, 15, 15), 0xFF000000u);
  EXPECT_EQ(texel(*l.blackTexture, 3, 3), 0x80000000u);
  EXPECT_EQ(texel(*l.whiteTexture, 3, 3), 0x00FFFFFFu);
  EXPECT_EQ(l.blackCubeTexture->edge, 4);
  EXPECT_EQ(l.blackCubeTexture->levelCount, 1);
  EXPECT_EQ(l.blackCubeTexture->ready, 1);
}

TEST_F(TextureBindingTest, TextureParametersBindWithAddressingAndFilter) {
  create(640, 480, 32, 0);
  Texture* t = low->CreateTexture(8, 8, 1, 3);
  MaterialParam p = MaterialParam::textureParam(0, t);
  // Still loading: the placeholder, with the addressing already set.
  p.words[1] = 0;  // clamp both, filter preset 1
  // Start from wrap (1) so that the clamp value (3) read back below must come from the bind.
  device().SetSamplerState(1, g::D3DSAMP_ADDRESSU, 1);
  device().SetSamplerState(1, g::D3DSAMP_ADDRESSV, 1);
  EXPECT_EQ(low->BindMaterialTexture(1, p), g::D3D_OK);
  EXPECT_EQ(bound(1), placeholder());
  EXPECT_EQ(sampler(1, g::D3DSAMP_ADDRESSU), 3u);
  EXPECT_EQ(sampler(1, g::D3DSAMP_ADDRESSV), 3u);
  EXPECT_EQ(low->local().stageFilter[1], 1);
  // Filling sets the ready flag, so the same parameter now binds its own texture instead of the
  // placeholder.
  fill(*t, 0xFF000000);
  low->BindMaterialTexture(1, p);
  EXPECT_EQ(bound(1), t->deviceTexture);
  low->ResetMaterialTextureAddress(1, p);
  EXPECT_EQ(sampler(1, g::D3DSAMP_ADDRESSU), 1u);
  EXPECT_EQ(sampler(1, g::D3DSAMP_ADDRESSV), 1u);

  // Flag bits 2-3 choose the preset; a wrap bit leaves its axis alone.
  struct Row {
    uint32_t flags;
    int preset;
    uint32_t addressU, addressV;
  } rows[] = {{0x4 | 0x1, 2, 7, 3}, {0x8 | 0x2, 0, 3, 7}, {0xC | 0x3, 0, 7, 7}, {0x3, 1, 7, 7}};
  for (const Row& r : rows) {
    // 7 is not a valid address mode, so reading it back proves that the bind left that axis
    // untouched. For flags 0x5, bit 0 keeps U at 7, V becomes clamp (3), and bits 2-3 hold 1,
    // which selects preset 2.
    device().SetSamplerState(2, g::D3DSAMP_ADDRESSU, 7);
    device().SetSamplerState(2, g::D3DSAMP_ADDRESSV, 7);
    p.words[1] = r.flags;
    low->BindMaterialTexture(2, p);
    EXPECT_EQ(low->local().stageFilter[2], r.preset) << r.flags;
    EXPECT_EQ(sampler(2, g::D3DSAMP_ADDRESSU), r.addressU) << r.flags;
    EXPECT_EQ(sampler(2, g::D3DSAMP_ADDRESSV), r.addressV) << r.flags;
  }

  // Without a texture: key 0x6000003 binds black, any other the placeholder.
  MaterialParam none = MaterialParam::textureParam(3, nullptr);
  low->BindMaterialTexture(0, none);
  EXPECT_EQ(bound(0), black());
  none.key = 0x6000000;
  low->BindMaterialTexture(0, none);
  EXPECT_EQ(bound(0), placeholder());

  low->UnbindMaterialTexture(1, p);
  EXPECT_EQ(bound(1), nullptr);
  delete t;
}

TEST_F(TextureBindingTest, TheUvTransformGoesIntoTheStagesMatrix) {
  create(640, 480, 32, 0);
  Texture* t = low->CreateTexture(8, 8, 1, 3);
  fill(*t, 0xFFFFFFFF);
  MaterialParam p = MaterialParam::textureParam(0, t);
  // The parameter words are raw 32-bit values, so floats are stored by bit pattern: scale in words
  // 4 and 5, offset in words 6 and 7.
  p.words[4] = std::bit_cast<uint32_t>(2.0f);
  p.words[5] = std::bit_cast<uint32_t>(4.0f);
  p.words[6] = std::bit_cast<uint32_t>(0.25f);
  p.words[7] = std::bit_cast<uint32_t>(0.75f);
  low->BindMaterialTextureWithTransform(3, p);
  EXPECT_EQ(stageState(3, g::D3DTSS_TEXTURETRANSFORMFLAGS), 0u) << "flag 0x10 is clear";
  p.words[1] |= MaterialParam::kUvTransform;
  low->BindMaterialTextureWithTransform(3, p);
  g::Matrix m;
  device().GetTransform(g::D3DTS_TEXTURE0 + 3, &m);
  g::Matrix expected;
  expected.m[0][0] = 2;
  expected.m[1][1] = 4;
  // Scaling is about the centre 0.5, and the offsets act with opposite signs on the two axes. Here
  // U gets 0.5 - 0.75 * 2 = -1 and V gets 0.25 * 4 + 0.5 = 1.5. The translation sits in the third
  // row because two-component coordinates are extended with a 1.
  expected.m[2][0] = 0.5f - (0.25f + 0.5f) * 2;
  expected.m[2][1] = (0.75f - 0.5f) * 4 + 0.5f;
  EXPECT_EQ(m, expected);
  EXPECT_EQ(stageState(3, g::D3DTSS_TEXTURETRANSFORMFLAGS), 2u);
  EXPECT_EQ(bound(3), t->deviceTexture);
  low->UnbindMaterialTexture(3, p);
  // Unbinding must also switch the transform off, or the next texture on this stage would inherit
  // it.
  EXPECT_EQ(stageState(3, g::D3DTSS_TEXTURETRANSFORMFLAGS), 0u);
  EXPECT_EQ(bound(3), nullptr);
  delete t;
}

TEST_F(TextureBindingTest, CubeParametersFallBackToTheSceneCubeOrBlack) {
  create(640, 480, 32, 0);
  CubeTexture* scene = low->CreateCubeTexture(8, 1, 3);
  CubeTexture* own = low->CreateCubeTexture(8, 1, 3);
  MaterialParam p;
  p.key = 0x7000000;
  low->SetSamplerFilter(4, 0, 0);
  low->BindMaterialTexture(4, p);
  EXPECT_EQ(bound(4), blackCube());
  EXPECT_EQ(low->local().stageFilter[4], 2);
  low->SetSceneContext(scene, nullptr, nullptr);
  low->BindMaterialTexture(4, p);
  // The scene's cube is bound although it was never filled; the parameter's own cube, below, has
  // to be ready first.
  EXPECT_EQ(bound(4), scene->deviceTexture);
  p.key = 0x7000001;  // only the exact key takes the scene's cube
  low->BindMaterialTexture(4, p);
  EXPECT_EQ(bound(4), blackCube());
  p.texture = own;
  low->BindMaterialTexture(4, p);
  EXPECT_EQ(bound(4), blackCube()) << "not ready yet";
  const float white[4] = {1, 1, 1, 1};
  own->FillConstant(white);
  low->BindMaterialTexture(4, p);
  EXPECT_EQ(bound(4), own->deviceTexture);
  // The scene context was given a raw pointer to this cube, so it is cleared before the cube is
  // deleted.
  low->SetSceneContext(nullptr, nullptr, nullptr);
  delete own;
  delete scene;
}

TEST_F(TextureBindingTest, DepthSurfacesAreCachedBySizeSixteenAtMost) {
  create(640, 480, 32, 0);
  g::Surface* first = low->GetDepthSurface(64, 64);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->format(), low->depthSurfaceFormat);
  EXPECT_EQ(low->GetDepthSurface(64, 64), first);
  // Widths 65 to 79 join the 64 x 64 surface, which fills all 16 places.
  for (uint32_t i = 1; i < 16; ++i) ASSERT_NE(low->GetDepthSurface(64 + i, 64), nullptr);
  EXPECT_EQ(low->depthSurfaceCount, 16);
  g::Surface* last = low->local().depthSurfaces[15];
  ASSERT_NE(low->GetDepthSurface(200, 100), nullptr);  // the 17th size
  EXPECT_EQ(low->depthSurfaceCount, 16);
  EXPECT_EQ(low->local().depthSurfaces[0], last) << "the last took the first's place";
  for (g::Surface* s : low->local().depthSurfaces) EXPECT_NE(s->width(), 64u);
  // The 64 x 64 entry has been evicted, so this request cannot be answered from the cache, and
  // without a depth format the result is null.
  low->depthSurfaceFormat = 0;
  EXPECT_EQ(low->GetDepthSurface(64, 64), nullptr);
}

}  // namespace
}  // namespace c3dlow::test
