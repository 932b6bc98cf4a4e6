// The shadow renderer on a device: its shaders, targets, materials, passes and the
// tile map (in pixels through the gl backend).
#include "render/device/shadow.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/gfx/device.h"
#include "host/gfxu/matrix.h"
#include "platform/flzd.h"
#include "render/device/c3dlow_fixture.h"
#include "render/device/material_services.h"
#include "render/device/shader_library.h"
#include "tools/shaderlib/shaderlib_writer.h"

namespace c3dlow::test {
namespace {

namespace gfxu = host::gfxu;

// Reads the whole file into one string. A file that cannot be opened gives an empty string and no
// failure at this point, so a wrong CRVN_SHADER_SOURCES shows up later, where the text is used.
std::string shaderSource(const char* name) {
  std::ifstream in(std::string(CRVN_SHADER_SOURCES) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A library holding the tile-map sources as the data folder has them.
void loadTileShaders() {
  InitLZW();
  std::vector<uint8_t> data =
      shaderlib::libraryData({{"tile_shadow.vsh", shaderSource("tile_shadow.vsh")},
                              {"tile_shadow.psh", shaderSource("tile_shadow.psh")}});
  // A failed assertion returns from this helper alone and SetUp carries on; gtest then skips the
  // test body because a fatal failure was recorded.
  ASSERT_TRUE(
      shaderLibrary().read({reinterpret_cast<const std::byte*>(data.data()),
                            reinterpret_cast<const std::byte*>(data.data() + data.size())}));
}

// Materials as the materials library would answer them: counted tokens.
class RecordingMaterials : public MaterialServices {
public:
  // Answers with the address of the next int in tokens, so a material can be told by its pointer
  // without a real RenderMaterial behind it. The pointer must not be dereferenced as one, and
  // there is room for 8 creations.
  RenderMaterial* CreateMaterial(uint32_t typeId, const MaterialParam*, int32_t count,
                                 uint32_t flags) override {
    created.push_back(typeId);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(flags, 0u);
    return reinterpret_cast<RenderMaterial*>(&tokens[created.size() - 1]);
  }
  void DestroyMaterial(RenderMaterial* m) override {
    // The pointer difference turns a token back into its creation index: the second material made
    // is &tokens[1] and is logged as 1.
    destroyed.push_back(int(reinterpret_cast<int*>(m) - tokens));
  }
  std::vector<uint32_t> created;
  std::vector<int> destroyed;
  int tokens[8] = {};
};

// Mostly downwards with a tilt towards +x and -z. The length before normalising is about 1.118,
// which gives roughly (0.27, -0.89, -0.36).
const Vec3 kSlanted = gfxu::detail::normalised({0.3f, -1, -0.4f});

class ShadowDeviceTest : public C3DLowTest {
protected:
  void SetUp() override {
    C3DLowTest::SetUp();
    loadTileShaders();
  }
  void TearDown() override {
    // The renderer goes before the base fixture is torn down, and the shader library is freed
    // last. For a test that has already reset the pointer this does nothing.
    shadow.reset();
    C3DLowTest::TearDown();
    FreeShaderLib();
  }
  // A camera at the origin looking along -z with a caster 100..100 + depth ahead.
  void frameWithCaster(int mode, float depth) {
    shadow->BeginFrame(mode, gfxu::MatrixIdentity(), 3.14159265f / 2, 1, 1, 1000, kSlanted);
    // The box is given in tenths of the distances named above: depth 50 spans z from -15 to -10,
    // and depth 150 spans -25 to -10, which is long enough to reach a second cascade tile.
    shadow->BoxCastsShadow(-3, -2, -(100 + depth) / 10, 3, 2, -10, 1);
  }
  std::unique_ptr<ShadowRenderer> shadow = std::make_unique<ShadowRenderer>();
};

// Runs create and Shutdown once per profile, so the counters must be back at zero before the next
// profile starts. Profiles without the shaders must leave both pointers null and both counters at
// 0, not fail in create.
TEST_F(ShadowDeviceTest, TileShadersAreMadeWithShadersOfVersionsOneOneAndTwo) {
  struct Case {
    const char* profile;
    bool made;
  };
  for (Case c : {Case{"sm2", true}, Case{"sm1", false}, Case{"ff", false}}) {
    create(320, 240, 32, 1, c.profile);
    EXPECT_EQ(low->local().tileShadowVS != nullptr, c.made) << c.profile;
    EXPECT_EQ(low->local().tileShadowPS != nullptr, c.made) << c.profile;
    EXPECT_EQ(low->vertexShaderCount, c.made ? 1 : 0);
    EXPECT_EQ(low->pixelShaderCount, c.made ? 1 : 0);
    low->Shutdown();
    EXPECT_EQ(low->vertexShaderCount, 0);
    EXPECT_EQ(low->pixelShaderCount, 0);
    EXPECT_EQ(low->local().tileShadowVS, nullptr);
  }
}

TEST_F(ShadowDeviceTest, TheScenesShadowTargetsExistOnShaderModelTwo) {
  create(320, 240, 32, 1);
  ASSERT_EQ(low->IsFeatureSupported(12), 1);
  ASSERT_EQ(low->IsFeatureSupported(13), 1);
  struct Target {
    int32_t width, height;
    TextureKind kind;
  };
  // Feature 12: an atlas with its depth texture; feature 13: a float atlas; both with
  // the tile map.
  for (Target t : {Target{1664, 1024, 9}, Target{1664, 1024, 14}, Target{1664, 1024, 15},
                   Target{130, 130, 18}}) {
    // The object and its device texture are checked separately, because the Texture constructor
    // returns normally with a null device() when the device refuses the size or format.
    std::unique_ptr<Texture> texture(low->CreateTexture(t.width, t.height, 1, t.kind));
    ASSERT_NE(texture, nullptr);
    EXPECT_NE(texture->device(), nullptr) << "kind " << t.kind;
  }
}

TEST_F(ShadowDeviceTest, TheThreeMaterialsAreMadeOnceAndDestroyedWithTheRenderer) {
  create(320, 240, 32, 1);
  RecordingMaterials materials;
  // The recorder has to be in place before the first frame, since the renderer asks for its
  // materials after this point. The second identical frame shows that they are kept and not asked
  // for again.
  low->setMaterialServices(&materials);
  frameWithCaster(0, 50);
  frameWithCaster(0, 50);
  EXPECT_EQ(materials.created, (std::vector<uint32_t>{0xfffffa, 0xfffff9, 0xffffff}));
  shadow.reset();
  EXPECT_EQ(materials.destroyed, (std::vector<int>{0, 1, 2}));
  // The recorder is a local, so it is detached before it goes out of scope. That comes after the
  // reset above, which still needs it to log the three destructions.
  low->setMaterialServices(nullptr);
}

// With no services set, the built-in ones answer with null materials, yet BeginMaterial must still
// report one pass so that drawing code can run its usual loop.
TEST_F(ShadowDeviceTest, TheStandInMakesNoMaterialsAndDrawsOnePass) {
  create(320, 240, 32, 1);
  frameWithCaster(0, 50);
  MaterialServices& m = low->materialServices();
  EXPECT_EQ(shadow->materials[0], nullptr);
  EXPECT_EQ(m.BeginMaterial(shadow->materials[1], 0), 1);
  m.BeginMaterialPass(shadow->materials[1], 0);
  m.EndMaterial(shadow->materials[1]);
}

TEST_F(ShadowDeviceTest, IsActiveNeedsTheTargetsOfTheMode) {
  // Any non-null address will do, as the test creates no device and IsActive is asked just whether
  // the targets are there. Modes 0 and 1 get by with the shadow target; mode 2 needs the tile map
  // as well.
  Texture* t = reinterpret_cast<Texture*>(this);
  struct Case {
    int mode;
    bool shadow, map;
    int active;
  };
  for (Case c : {Case{0, false, false, 0}, Case{0, true, false, 1}, Case{1, true, false, 1},
                 Case{2, true, false, 0}, Case{2, true, true, 1}, Case{2, false, true, 0}}) {
    shadow->mode = c.mode;
    shadow->shadowTarget = c.shadow ? t : nullptr;
    shadow->tileMapTarget = c.map ? t : nullptr;
    EXPECT_EQ(shadow->IsActive(), c.active) << c.mode << c.shadow << c.map;
  }
}

TEST_F(ShadowDeviceTest, OneMapPassesDrawWithTheShadowMatrixAndRestoreTheCamera) {
  create(320, 240, 32, 1);
  Mat44 view = gfxu::MatrixLookAtRH({1, 2, 3}, {0, 0, -10}, {0, 1, 0});
  low->SetViewMatrix(&view, nullptr);
  low->SetPerspective(1, 0);
  // Copied by value, because the getter returns a pointer to the live matrix that the shadow pass
  // overwrites. The memcmp checks below want the camera back bit for bit, so recomputing it with
  // rounding would fail.
  Mat44 projection = *low->GetProjectionMatrix(), identity = gfxu::MatrixIdentity();
  for (int mode : {0, 1}) {
    // Switched on for each mode so that both changes can be seen: off during the pass, on again
    // after EndShadowRender.
    low->SetLightingEnabled(1, 1);
    frameWithCaster(mode, 50);
    ASSERT_EQ(shadow->BeginShadowRender(), 1);
    EXPECT_EQ(low->lightingEnabled, 0);
    EXPECT_EQ(low->alphaTestEnabled, 1) << "blend preset 12";
    // The view is the identity because the shadow matrix, set as the projection, carries the whole
    // transform.
    EXPECT_EQ(std::memcmp(low->GetViewMatrix(), &identity, sizeof(Mat44)), 0);
    EXPECT_EQ(std::memcmp(low->GetProjectionMatrix(), &shadow->shadowMatrix, sizeof(Mat44)), 0);
    EXPECT_EQ(shadow->BeginShadowPass(0), 1);
    shadow->EndShadowRender();
    EXPECT_EQ(low->lightingEnabled, 1);
    EXPECT_EQ(std::memcmp(low->GetViewMatrix(), &view, sizeof(Mat44)), 0) << mode;
    EXPECT_EQ(std::memcmp(low->GetProjectionMatrix(), &projection, sizeof(Mat44)), 0) << mode;
  }
  // A mode other than 0, 1 and 2 yields zero passes.
  shadow->mode = 7;
  EXPECT_EQ(shadow->BeginShadowRender(), 0);
}

TEST_F(ShadowDeviceTest, CascadePassesSetTheirTilesViewportAndSkipTilesWithoutCasters) {
  create(320, 240, 32, 1);
  std::unique_ptr<Texture> atlas(low->CreateTexture(1664, 1024, 1, 9));
  low->SetRenderTarget(atlas.get(), 1);
  frameWithCaster(2, 150);
  ASSERT_EQ(shadow->BeginShadowRender(), 4);
  // The caster of depth 150 falls in tiles 0 and 1. BeginShadowPass answers 0 for the other two,
  // but the checks below hold for them too: passIndex and the viewport are set even when nothing
  // is to be drawn.
  const int drawn[4] = {1, 1, 0, 0};
  for (int k = 0; k < 4; ++k) {
    ASSERT_EQ(shadow->BeginShadowPass(k), drawn[k]) << k;
    EXPECT_EQ(shadow->passIndex, k);
    const int* v = ShadowRenderer::kTileViewports[k];
    EXPECT_EQ(low->viewportX, v[0]);
    EXPECT_EQ(low->viewportY, v[1]);
    EXPECT_EQ(low->viewportWidth, v[2]);
    EXPECT_EQ(low->viewportHeight, v[3]);
    if (drawn[k]) {
      EXPECT_NE(std::memcmp(low->GetProjectionMatrix(), &shadow->shadowMatrix, sizeof(Mat44)), 0)
          << "the tile's mapping follows the shadow matrix";
    }
  }
  EXPECT_TRUE(low->hasDevice());
  shadow->EndShadowRender();
  // Unbinds the atlas before the local pointer destroys it at the end of the test.
  low->SetRenderTarget(nullptr, 1);
}

// The tile map drawn on llvmpipe and read back.
class ShadowTileMapTest : public ShadowDeviceTest {
protected:
  void SetUp() override {
    ShadowDeviceTest::SetUp();
    createOnGl(64, 64);
  }
  // The float texels of a 130 x 130 A32B32G32R32F target, row after row.
  std::vector<std::array<float, 4>> texels(Texture* t) {
    gfx::Surface* level = nullptr;
    t->device()->GetSurfaceLevel(0, &level);
    gfx::Surface* copy = nullptr;
    EXPECT_EQ(device().CreateOffscreenPlainSurface(130, 130, gfx::D3DFMT_A32B32G32R32F,
                                                   gfx::D3DPOOL_SYSTEMMEM, &copy),
              gfx::D3D_OK);
    std::vector<std::array<float, 4>> out(130 * 130);
    // Rows are copied one at a time because the surface pitch may exceed the 130 * 16 = 2080 bytes
    // of a row. If the read-back fails the texels stay zero, which cannot match the (0, 0, 1, 1)
    // expected outside the tiles.
    if (level && copy && device().GetRenderTargetData(level, copy) == gfx::D3D_OK) {
      for (int y = 0; y < 130; ++y)
        std::memcpy(&out[size_t(y) * 130], copy->bits() + size_t(y) * copy->pitch(), 130 * 16);
    }
    if (copy) copy->Release();
    if (level) level->Release();
    return out;
  }
};

TEST_F(ShadowTileMapTest, EveryCellHoldsTheMappingOfTheFinestTileCoveringIt) {
  if (!glCounts()) GTEST_SKIP() << "pixels count on llvmpipe only";
  ASSERT_NE(low->local().tileShadowPS, nullptr);
  std::unique_ptr<Texture> atlas(low->CreateTexture(1664, 1024, 1, 9));
  std::unique_ptr<Texture> map(low->CreateTexture(130, 130, 1, 18));
  ASSERT_TRUE(atlas && atlas->device() && map && map->device());
  low->BeginFrame();
  low->SetRenderTarget(map.get(), 0);
  low->Clear(1, 0, 0);
  low->SetRenderTarget(atlas.get(), 1);
  shadow->shadowTarget = atlas.get();
  shadow->tileMapTarget = map.get();
  frameWithCaster(2, 150);
  ASSERT_EQ(shadow->BeginShadowRender(), 4);
  for (int k = 0; k < 4; ++k) shadow->BeginShadowPass(k);
  // Guards the premise of the comparison: exactly tiles 0 and 1 are in use, so the map has an
  // overlap to resolve.
  ASSERT_EQ(shadow->tileUsed[0] + shadow->tileUsed[1], 2);
  ASSERT_EQ(shadow->tileUsed[2] + shadow->tileUsed[3], 0);
  shadow->EndShadowRender();
  low->SetRenderTarget(nullptr, 1);
  low->EndScene();

  std::vector<std::array<float, 4>> cells = texels(map.get());
  const std::array<float, 4> outside{0, 0, 1, 1};
  int tileCells[4] = {};
  for (int row = 0; row < 130; ++row) {
    for (int column = 0; column < 130; ++column) {
      // Cell centre in -1..1 with y upwards: column 0 gives x = -0.996, column 65 gives 0.0077,
      // and row 0 gives y = +0.996, the top.
      float x = (column + 0.5f) / 130 * 2 - 1, y = 1 - (row + 0.5f) / 130 * 2;
      std::array<float, 4> expected = outside;
      // The outermost ring of cells keeps the outside value even where a tile would cover it,
      // leaving 128 x 128 cells for the tiles.
      bool scissored = row == 0 || column == 0 || row == 129 || column == 129;
      int finest = -1;
      // Counts down without stopping, so the lowest covering index wins: a cell inside both tiles
      // 0 and 1 ends with 0.
      for (int k = 3; k >= 0 && !scissored; --k) {
        if (shadow->tileUsed[k] && x > shadow->tileMinX[k] && x < shadow->tileMaxX[k] &&
            y > shadow->tileMinY[k] && y < shadow->tileMaxY[k]) {
          finest = k;
        }
      }
      if (finest >= 0) {
        const float* m = shadow->tileMapping[finest];
        expected = {m[0], m[1], m[2], m[3]};
        ++tileCells[finest];
      }
      const std::array<float, 4>& got = cells[size_t(row) * 130 + column];
      for (int c = 0; c < 4; ++c) {
        // Tolerance relative to the expected value but never below 1e-6: an expected 50 allows
        // 5e-5, an expected 0.2 allows 1e-6.
        ASSERT_NEAR(got[c], expected[c], 1e-6f * std::max(1.0f, std::fabs(expected[c])))
            << "cell " << column << ", " << row << " channel " << c;
      }
    }
  }
  // Without these two checks the loop could pass with one tile hiding the other completely.
  EXPECT_GT(tileCells[0], 0);
  EXPECT_GT(tileCells[1], 0) << "the coarser tile shows beside the finer";
}

}  // namespace
}  // namespace c3dlow::test
