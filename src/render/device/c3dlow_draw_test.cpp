/*
 * Exercises the layer's debug and full-screen drawing, screen capture and back buffer copies on a
 * 64x32 windowed device. A frame is opened before a test body runs, so the calls land in a begun
 * scene. The draw log keeps the state a draw was made with, while the device's getters tell what
 * is in force afterwards. Comparing the two shows that a utility set its state for the draw and
 * also put it back.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "host/gfx/device.h"
#include "render/device/c3dlow_fixture.h"

namespace c3dlow::test {
namespace {

namespace g = host::gfx;

class DrawUtilityTest : public C3DLowTest {
protected:
  void SetUp() override {
    C3DLowTest::SetUp();
    create(64, 32, 32, 1);
    ASSERT_EQ(low->BeginFrame(), 1);
  }
  // The log is read live and keeps growing through a test, so the sizes checked are running
  // totals: two draws after the debug texture, three after the quad.
  const g::DrawRecords& draws() { return device().drawLog().draws(); }
  uint32_t renderState(uint32_t state) {
    uint32_t v = 0;
    device().GetRenderState(state, &v);
    return v;
  }
};

TEST_F(DrawUtilityTest, DebugLinesAndBoxesDrawUnlitLineLists) {
  low->DrawDebugLine(0, 0, 0, 1, 1, 1, 0xFFFF0000);
  const float box[6] = {-1, 1, -2, 2, -3, 3};
  low->DrawDebugBox(box, 0xFF00FF00);
  low->DrawDebugLine2D(0, 0, 1, 1, 0xFF0000FF);
  ASSERT_EQ(draws().size(), 3u);
  struct Row {
    g::DrawCall call;
    uint32_t primitives, fvf;
  } rows[] = {{g::DrawCall::PrimitiveUP, 1, g::D3DFVF_XYZ | g::D3DFVF_DIFFUSE},
              {g::DrawCall::IndexedPrimitiveUP, 12, g::D3DFVF_XYZ | g::D3DFVF_DIFFUSE},
              {g::DrawCall::PrimitiveUP, 1, g::D3DFVF_XYZRHW | g::D3DFVF_DIFFUSE}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(draws()[i].draw.call, rows[i].call) << i;
    EXPECT_EQ(draws()[i].draw.type, g::D3DPT_LINELIST) << i;
    EXPECT_EQ(draws()[i].draw.primitiveCount, rows[i].primitives) << i;
    EXPECT_EQ(draws()[i].fvf, rows[i].fvf) << i;
    EXPECT_EQ(draws()[i].renderState(g::D3DRS_LIGHTING), 0u) << i;
  }
  EXPECT_EQ(renderState(g::D3DRS_LIGHTING), uint32_t(low->lightingEnabled));
  EXPECT_EQ(renderState(g::D3DRS_FOGENABLE), 0u);  // fog was off and stays off
  EXPECT_EQ(device().log().lines(), std::vector<std::string>{});
}

TEST_F(DrawUtilityTest, ASplashThatCannotBeLoadedDrawsNothingAndChangesNoState) {
  uint32_t cull = renderState(g::D3DRS_CULLMODE), z = renderState(g::D3DRS_ZFUNC);
  low->ShowSplashScreen("no/such/splash.png");
  EXPECT_TRUE(draws().empty());
  EXPECT_EQ(renderState(g::D3DRS_CULLMODE), cull);
  EXPECT_EQ(renderState(g::D3DRS_ZFUNC), z);
}

TEST_F(DrawUtilityTest, DebugTexturesAndTheFullScreenQuadDrawAndRestore) {
  Texture* t = low->CreateTexture(64, 64, 1, 3);
  ASSERT_NE(t, nullptr);
  low->DrawDebugTexture(t, 1, 0);  // a maximum below 1 is taken as 1
  ASSERT_EQ(draws().size(), 2u);
  EXPECT_EQ(draws()[0].draw.type, g::D3DPT_TRIANGLESTRIP);
  EXPECT_EQ(draws()[1].draw.type, g::D3DPT_LINELIST);
  EXPECT_EQ(draws()[0].stageState(0, g::D3DTSS_COLORARG1), g::D3DTA_TEXTURE | g::D3DTA_ALPHAREPLICATE);

  Mat44 view{};
  // A diagonal of 2 cannot be mistaken for an identity matrix, so reading 2 back after the quad
  // shows that the caller's view is in force again.
  view.m[0][0] = view.m[1][1] = view.m[2][2] = view.m[3][3] = 2;
  low->SetViewMatrix(&view, nullptr);
  low->DrawFullscreenQuad(0x80FFFFFF, t);
  ASSERT_EQ(draws().size(), 3u);
  EXPECT_EQ(draws()[2].draw.call, g::DrawCall::IndexedPrimitive);
  EXPECT_EQ(draws()[2].draw.primitiveCount, 2u);
  EXPECT_EQ(draws()[2].renderState(g::D3DRS_ZENABLE), 0u);
  EXPECT_EQ(draws()[2].renderState(g::D3DRS_TEXTUREFACTOR), 0x80FFFFFFu);
  g::Matrix m;
  device().GetTransform(g::D3DTS_VIEW, &m);
  EXPECT_EQ(m.m[0][0], 2.0f);
  EXPECT_EQ(device().log().lines(), std::vector<std::string>{});
  delete t;
}

TEST_F(DrawUtilityTest, CaptureAnswersSizeAndPitchOfTheBackBuffer) {
  low->Clear(1, 0, 0xFF336699);
  int32_t w = 0, h = 0, pitch = 0;
  const void* pixels = low->CaptureScreen(w, h, pitch);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 32);
  // Rows may be padded beyond 64 * 4 = 256 bytes, so the last pixel is reached as 31 * pitch + 63
  // * 4.
  EXPECT_GE(pitch, 64 * 4);
  uint32_t last = 0;
  std::memcpy(&last, static_cast<const uint8_t*>(pixels) + size_t(h - 1) * pitch + (w - 1) * 4, 4);
  EXPECT_EQ(last & 0xFFFFFF, 0x336699u);
  low->ReleaseCapture();
  low->ReleaseCapture();  // twice is harmless
}

TEST_F(DrawUtilityTest, CopiesIntoTexturesCopyOrFillTheFallback) {
  // The back buffer gets a colour other than zero, so a managed texture that reads 0 was filled
  // and did not receive the copy.
  low->Clear(1, 0, 0xFF336699);
  Texture* managed = low->CreateTexture(16, 16, 1, 3);
  Texture* target = low->CreateTexture(16, 16, 1, 9);
  ASSERT_NE(managed, nullptr);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(low->CopyBackBufferToTexture(managed), 1);  // the fill's success
  EXPECT_EQ(low->CopyBackBufferToTexture(target), 1);
  EXPECT_EQ(low->CopyRenderTargetToTexture(target), 1);
  // The managed texture holds the fallback (0, 0, 0, 0).
  g::LockedRect r;
  ASSERT_TRUE(g::succeeded(managed->device()->LockRect(0, &r, nullptr, g::D3DLOCK_READONLY)));
  // Starts at 1 so that the 0 expected below can only come from the texture.
  uint32_t texel = 1;
  std::memcpy(&texel, r.pBits, 4);
  managed->device()->UnlockRect(0);
  EXPECT_EQ(texel, 0u);
  delete target;
  delete managed;
}

}  // namespace
}  // namespace c3dlow::test
