/*
 * Drives a device through its calls and checks default state, Reset, loss, queries, shaders and
 * presented frames. Each test starts on a fresh windowed device under the "sm2" profile, without
 * an automatic depth surface. Loss, busy presents, held query results and failing Resets are set
 * up by calls on the device, so their effects can be counted exactly. A test must release what it
 * creates, since teardown expects the device's own Release to answer 0.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "host/gfx/device_fixture.h"
#include "host/gfx/png.h"

namespace host::gfx::test {
namespace {

class FrameTest : public DeviceFixture {
protected:
  // Searches the whole log, since one refused Reset adds a line for each survivor and the wanted
  // one need not be last.
  bool logHas(const std::string& text) const {
    for (const std::string& line : device_->log().lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Starts from the parameters in use and changes only the size. Passing 0 by 0 leaves the size to
  // Reset, which takes 640 by 480 without a window.
  PresentParameters params(uint32_t width, uint32_t height) const {
    PresentParameters p = device_->presentParameters();
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    return p;
  }
  SurfaceDesc backBufferDesc() const {
    SurfaceDesc desc;
    device_->backBuffer()->GetDesc(&desc);
    return desc;
  }
};

TEST_F(FrameTest, StatesStartAtTheDefaultsAndKeepWhatIsSet) {
  uint32_t v = 0;
  ASSERT_EQ(device_->GetRenderState(D3DRS_CULLMODE, &v), D3D_OK);
  EXPECT_EQ(v, 3u);
  device_->GetRenderState(D3DRS_ZENABLE, &v);
  EXPECT_EQ(v, 0u) << "no automatic depth surface";
  device_->GetRenderState(D3DRS_COLORWRITEENABLE, &v);
  EXPECT_EQ(v, 0xFu);
  device_->GetTextureStageState(0, D3DTSS_COLOROP, &v);
  EXPECT_EQ(v, D3DTOP_MODULATE);
  device_->GetTextureStageState(1, D3DTSS_COLOROP, &v);
  EXPECT_EQ(v, D3DTOP_DISABLE);
  device_->GetTextureStageState(5, D3DTSS_TEXCOORDINDEX, &v);
  EXPECT_EQ(v, 5u);
  device_->GetSamplerState(15, D3DSAMP_MAXANISOTROPY, &v);
  EXPECT_EQ(v, 1u);

  EXPECT_EQ(device_->SetRenderState(200, 77), D3D_OK);
  EXPECT_EQ(device_->SetTextureStageState(7, D3DTSS_CONSTANT, 0x12345678), D3D_OK);
  EXPECT_EQ(device_->SetSamplerState(15, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR), D3D_OK);
  device_->GetRenderState(200, &v);
  EXPECT_EQ(v, 77u);
  device_->GetTextureStageState(7, D3DTSS_CONSTANT, &v);
  EXPECT_EQ(v, 0x12345678u);
  device_->GetSamplerState(15, D3DSAMP_MIPFILTER, &v);
  EXPECT_EQ(v, D3DTEXF_LINEAR);
  // Indexes run from 0, so each count is itself the first index refused.
  EXPECT_EQ(device_->SetTextureStageState(kStageCount, D3DTSS_COLOROP, 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->SetSamplerState(kSamplerCount, D3DSAMP_MINFILTER, 1), D3DERR_INVALIDCALL);

  Matrix m;
  m.m[3][0] = 5;
  ASSERT_EQ(device_->SetTransform(worldMatrix(1), &m), D3D_OK);
  Matrix back;
  device_->GetTransform(worldMatrix(1), &back);
  EXPECT_EQ(back, m);
  device_->GetTransform(D3DTS_WORLD, &back);
  EXPECT_EQ(back, Matrix{}) << "WORLD stays the identity";

  float constants[8] = {1, 2, 3, 4, 5, 6, 7, 8}, read[8] = {};
  // Each register is four floats: two from 254 fill 254 and 255, while two from 255 would also
  // need 256, which is past the end. For pixel shaders 32 is already too high under this profile.
  EXPECT_EQ(device_->SetVertexShaderConstantF(254, constants, 2), D3D_OK);
  EXPECT_EQ(device_->SetVertexShaderConstantF(255, constants, 2), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->SetPixelShaderConstantF(32, constants, 1), D3DERR_INVALIDCALL);
  device_->GetVertexShaderConstantF(254, read, 2);
  EXPECT_EQ(std::memcmp(read, constants, sizeof read), 0);

  GammaRamp ramp;
  device_->GetGammaRamp(0, &ramp);
  // Both values fit a linear ramp in which entry i is i * 257, as 255 * 257 is 65535.
  EXPECT_EQ(ramp.red[1], 257);
  EXPECT_EQ(ramp.blue[255], 65535);
}

TEST_F(FrameTest, ResetRefusesWhileADefaultTextureLivesAndRestoresDefaultsAfter) {
  Texture* target = nullptr;
  ASSERT_EQ(device_->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                   D3DPOOL_DEFAULT, &target),
            D3D_OK);
  device_->SetRenderState(D3DRS_CULLMODE, 1);
  // The texture is now both bound and held by the test. Reset drops the binding, so the reference
  // held here is what makes it refuse.
  device_->SetTexture(0, target);
  PresentParameters p = params(320, 240);
  EXPECT_EQ(device_->Reset(&p), D3DERR_INVALIDCALL);
  EXPECT_TRUE(logHas("texture, DEFAULT, created at device_frame_test.cpp:")) << lastLog();
  EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);

  // This is the last reference, because the refused Reset already unbound the texture.
  target->Release();
  ASSERT_EQ(device_->Reset(&p), D3D_OK);
  EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);
  uint32_t cull = 0;
  device_->GetRenderState(D3DRS_CULLMODE, &cull);
  EXPECT_EQ(cull, 3u);
  EXPECT_EQ(backBufferDesc().Width, 320u);
  EXPECT_EQ(backBufferDesc().Height, 240u);
  Viewport v;
  // The test never sets a viewport; its size comes from the new back buffer through resetState.
  device_->GetViewport(&v);
  EXPECT_EQ(v.Width, 320u);
}

TEST_F(FrameTest, ResetKeepsManagedContentsAndNewTargetsHoldTheMarker) {
  Texture* managed = nullptr;
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed),
            D3D_OK);
  LockedRect locked;
  ASSERT_EQ(managed->LockRect(0, &locked, nullptr, 0), D3D_OK);
  // 4 by 4 texels of 4 bytes are 64 bytes, so byte 63, checked after the Reset, is the last one.
  std::memset(locked.pBits, 0x5A, 64);
  managed->UnlockRect(0);
  Query* query = nullptr;
  ASSERT_EQ(device_->CreateQuery(D3DQUERYTYPE_EVENT, &query), D3D_OK);
  PresentParameters p = params(128, 128);
  // Only the query stands in the way: the managed texture stays alive through both Resets.
  EXPECT_EQ(device_->Reset(&p), D3DERR_INVALIDCALL);
  EXPECT_TRUE(logHas("query, DEFAULT, created at device_frame_test.cpp:")) << lastLog();
  query->Release();
  ASSERT_EQ(device_->Reset(&p), D3D_OK);

  ASSERT_EQ(managed->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(static_cast<uint8_t*>(locked.pBits)[63], 0x5A);
  managed->UnlockRect(0);
  managed->Release();

  Surface* target = nullptr;
  ASSERT_EQ(device_->CreateRenderTarget(8, 8, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, &target),
            D3D_OK);
  ASSERT_EQ(target->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  auto* bytes = static_cast<uint8_t*>(locked.pBits);
  EXPECT_EQ(bytes[0], 0xCD);
  // 8 * 8 * 4 - 1 is 255, the last byte of the surface when its rows are 32 bytes apart.
  EXPECT_EQ(bytes[8 * 8 * 4 - 1], 0xCD);
  target->UnlockRect();
  target->Release();
  // Nothing has been drawn since the last Reset made this back buffer, so it still holds the
  // marker.
  EXPECT_EQ(static_cast<uint8_t>(device_->backBuffer()->bits()[0]), 0xCD);
}

TEST_F(FrameTest, LossAndFailedResetsFollowTheHooks) {
  device_->loseDevice(3);
  // Only Present counts the loss down; asking TestCooperativeLevel changes nothing. Three rounds
  // take the count from 3 to 0, and the device then waits for a Reset.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  }
  EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  PresentParameters p = params(0, 0);
  // The injected failure applies to one Reset, so the second succeeds with the same parameters.
  device_->failNextReset(D3DERR_DEVICELOST);
  EXPECT_EQ(device_->Reset(&p), D3DERR_DEVICELOST);
  EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(device_->Reset(&p), D3D_OK);
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(FrameTest, NonWaitingPresentsAnswerStillDrawing) {
  SwapChain* chain = nullptr;
  ASSERT_EQ(device_->GetSwapChain(0, &chain), D3D_OK);
  device_->stillDrawing(2);
  // A present without the flag leaves the count at 2, so the next two non-waiting calls are turned
  // away and the third goes out.
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK) << "waits";
  EXPECT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, D3DPRESENT_DONOTWAIT),
            D3DERR_WASSTILLDRAWING);
  EXPECT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, D3DPRESENT_DONOTWAIT),
            D3DERR_WASSTILLDRAWING);
  EXPECT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, D3DPRESENT_DONOTWAIT), D3D_OK);
  DisplayMode mode;
  EXPECT_EQ(chain->GetDisplayMode(&mode), D3D_OK);
  EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
  chain->Release();
}

TEST_F(FrameTest, QueryResultsWaitForTheHoldAndTheScript) {
  auto& raster = dynamic_cast<NullRaster&>(device_->raster());
  raster.occlusionScript = {42};
  // Two reads after the END are held back and the third answers. The read before Issue does not
  // use up the hold, but the one with a null buffer does.
  device_->holdQueryResults(2);
  Query* occlusion = nullptr;
  ASSERT_EQ(device_->CreateQuery(D3DQUERYTYPE_OCCLUSION, &occlusion), D3D_OK);
  uint32_t pixels = 0;
  EXPECT_EQ(occlusion->GetData(&pixels, 4, 0), S_FALSE) << "not issued";
  occlusion->Issue(D3DISSUE_BEGIN);
  occlusion->Issue(D3DISSUE_END);
  EXPECT_EQ(occlusion->GetData(&pixels, 4, D3DGETDATA_FLUSH), S_FALSE);
  EXPECT_EQ(occlusion->GetData(nullptr, 0, 0), S_FALSE);
  EXPECT_EQ(occlusion->GetData(&pixels, 4, 0), D3D_OK);
  EXPECT_EQ(pixels, 42u);
  device_->loseDevice(1);
  EXPECT_EQ(occlusion->GetData(&pixels, 4, 0), D3DERR_DEVICELOST);
  occlusion->Release();

  device_->holdQueryResults(0);
  Query* event = nullptr;
  ASSERT_EQ(device_->CreateQuery(D3DQUERYTYPE_EVENT, &event), D3D_OK);
  EXPECT_EQ(event->Issue(D3DISSUE_BEGIN), D3DERR_INVALIDCALL);
  event->Issue(D3DISSUE_END);
  // Uses up the one lost present from loseDevice(1); until then Reset would answer
  // D3DERR_DEVICELOST.
  device_->Present(nullptr, nullptr, nullptr, nullptr);
  PresentParameters p = params(0, 0);
  event->Release();
  ASSERT_EQ(device_->Reset(&p), D3D_OK);
  ASSERT_EQ(device_->CreateQuery(D3DQUERYTYPE_EVENT, &event), D3D_OK);
  event->Issue(D3DISSUE_END);
  EXPECT_EQ(event->GetData(nullptr, 0, D3DGETDATA_FLUSH), D3D_OK);
  event->Release();

  useProfile("noqueries");
  // Support is tested before out, so a null out still gets D3DERR_NOTAVAILABLE.
  EXPECT_EQ(device_->CreateQuery(D3DQUERYTYPE_OCCLUSION, nullptr), D3DERR_NOTAVAILABLE);
}

TEST_F(FrameTest, ShadersCheckTheirVersionAndAnswerTheirTokens) {
  // A comment holding the end token's value must not end the stream.
  const uint32_t tokens[] = {vertexShaderVersion(2, 0), 0x0001FFFE, Shader::kEndToken,
                             0x00000000, Shader::kEndToken};
  VertexShader* vs = nullptr;
  ASSERT_EQ(device_->CreateVertexShader(tokens, &vs), D3D_OK);
  uint32_t size = 0;
  vs->GetFunction(nullptr, &size);
  // All five tokens come back, 20 bytes, the comment included.
  EXPECT_EQ(size, sizeof tokens);
  device_->SetVertexShader(vs);
  VertexShader* bound = nullptr;
  device_->GetVertexShader(&bound);
  EXPECT_EQ(bound, vs);
  bound->Release();
  device_->SetVertexShader(nullptr);
  vs->Release();

  const uint32_t tooNew[] = {pixelShaderVersion(3, 0), Shader::kEndToken};
  PixelShader* ps = nullptr;
  EXPECT_EQ(device_->CreatePixelShader(tooNew, &ps), D3DERR_INVALIDCALL);
  // The upper half of the version token names a vertex shader, so this fails before the version
  // number is compared.
  EXPECT_EQ(device_->CreatePixelShader(tokens, &ps), D3DERR_INVALIDCALL) << "a vertex shader";

  // The stream is read no further than the tokens given: an end token just past them,
  // or one a comment's length jumps over, does not count.
  const uint32_t v = vertexShaderVersion(2, 0);
  // The end token stands at index 3: a span of 3 stops just short of it, and a span of 1 holds the
  // version alone.
  const uint32_t unended[] = {v, 0x00000000, 0x00000000, Shader::kEndToken};
  // The upper half of a comment token is its length, here 5 tokens, though only 2 follow it and
  // the second of those is the end token.
  const uint32_t longComment[] = {v, 0x0005FFFE, 0, Shader::kEndToken};
  for (std::span<const uint32_t> stream : {std::span<const uint32_t>(unended, 3),
                                           std::span<const uint32_t>(longComment),
                                           std::span<const uint32_t>(unended, 1)}) {
    EXPECT_EQ(device_->CreateVertexShader(stream, &vs), D3DERR_INVALIDCALL);
    // On the first pass vs still holds the pointer released above, so null here shows that a
    // refused call clears it.
    EXPECT_EQ(vs, nullptr);
    std::string reason = "no end token within the " + std::to_string(stream.size()) + " tokens";
    EXPECT_NE(lastLog().find(reason), std::string::npos) << lastLog();
  }
  EXPECT_EQ(device_->CreateVertexShader({}, &vs), D3DERR_INVALIDCALL);
}

TEST_F(FrameTest, PresentWritesFramesAndKeepsTheFrontBuffer) {
  auto folder = std::filesystem::temp_directory_path() /
                ("crvn_gfx_dump_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // Frames count from 0, so of the three presents below, frame 1 is left out and frame 2 is
  // written.
  device_->setPresenter(makePresenter((folder.string() + ":every 2").c_str()));
  ASSERT_EQ(device_->ColorFill(device_->backBuffer(), nullptr, 0xFF102030), D3D_OK);
  for (int i = 0; i < 3; ++i) device_->Present(nullptr, nullptr, nullptr, nullptr);
  PngImage image;
  std::string error;
  ASSERT_TRUE(readPng((folder / "frame_000002.png").string(), image, &error)) << error;
  EXPECT_FALSE(std::filesystem::exists(folder / "frame_000001.png"));
  EXPECT_EQ(image.width, 640u);
  EXPECT_EQ(image.rgba[0], 0x10);
  EXPECT_EQ(image.rgba[2], 0x30);
  EXPECT_EQ(image.rgba[3], 0xFF) << "X8 is opaque";

  GammaRamp ramp;
  device_->GetGammaRamp(0, &ramp);
  // Red 0x10 is looked up as 0x8000, whose upper byte is 0x80. The green entries are unchanged, so
  // 0x20 stays as it was.
  ramp.red[0x10] = 0x8000;
  device_->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
  // A new presenter numbers its files from 0 again.
  device_->setPresenter(makePresenter((folder.string() + ":gamma").c_str()));
  device_->Present(nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(readPng((folder / "frame_000000.png").string(), image, &error)) << error;
  EXPECT_EQ(image.rgba[0], 0x80) << "through the ramp";
  EXPECT_EQ(image.rgba[1], 0x20);
  std::filesystem::remove_all(folder);

  Surface* front = nullptr;
  ASSERT_EQ(device_->CreateOffscreenPlainSurface(640, 480, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                 &front),
            D3D_OK);
  ASSERT_EQ(device_->GetFrontBufferData(0, front), D3D_OK);
  uint32_t pixel = 0;
  std::memcpy(&pixel, front->bits(), 4);
  // The front buffer holds the colour from before the ramp, so red is 0x10 again, and the X8
  // format reads back with alpha 0xFF.
  EXPECT_EQ(pixel, 0xFF102030u);
  front->Release();
}

}  // namespace
}  // namespace host::gfx::test
