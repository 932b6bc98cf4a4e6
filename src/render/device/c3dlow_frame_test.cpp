/*
 * Drives the device layer through whole frames on a test device and desktop, and checks what a
 * frame, a Reset, a mode change, Present and Shutdown leave behind. The layer writes the names of
 * its steps into a trace, which is compared with the ordered lists in the fixture, so a step that
 * moves, vanishes or runs twice fails a case. Other checks read the device itself. Faults such as
 * a lost device are set beforehand, and BeginFrame must then recover, skip the frame or end in a
 * fatal report.
 */
#include <cmath>
#include <cstring>
#include <limits>

#include "host/win/inject.h"
#include "render/device/c3dlow_fixture.h"
#include "testsupport/allocation_counter.h"
#include "testsupport/test_support.h"

namespace c3dlow::test {
namespace {

using crvn::test::gAllocations;
using crvn::test::gCounting;

namespace g = host::gfx;

class C3DLowFrameTest : public C3DLowTest {
protected:
  // Direct3D 9 refuses a Reset while default-pool resources or swap-chain surfaces are still held,
  // so these releases have to come before the device call. The name Reset marks the start of the
  // sequence, not its end.
  static std::vector<std::string> resetSteps() {
    return {"Reset",
            "unbindForReset",
            "ReleaseDynamicBuffers",
            "BackupTextures",
            "releaseDepthSurfaces",
            "releaseSwapSurfaces",
            "ReleaseQueriesBeforeReset",
            "ReleaseVideoSurfaces"};
  }
  // A Reset puts the device back to its default states, so matrices, viewport, filters and blend
  // states are sent again, besides the resources that were released.
  static std::vector<std::string> restoreSteps() {
    return {"RestoreDynamicBuffers", "RestoreTextures",          "fetchSwapSurfaces",
            "RecreateQueries", "RestoreVideos",         "sendMatrices",
            "restoreViewport",       "legacyThreeStage",         "ClearStartupFrames",
            "SelectFormats",         "SetupSamplerFilters",      "blendDefaults",
            "applyViewport",         "SetPerspective",           "deviceFacts",
            "fixedFunctionDefaults"};
  }
  static std::vector<std::string> frameSteps() {
    return {"ReleaseCachedTextures", "TrimBuffers",     "FlushPendingTextures",
            "RewindDynamicBuffers",  "BeginScene",      "UpdateLuminance",
            "UpdateVideos",          "frameLighting",   "frameStates",
            "frameCounters"};
  }
  static std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  }
};

TEST_F(C3DLowFrameTest, FrameStepsAndStates) {
  create(640, 480, 32, 0);
  low->setStepTrace(&trace);
  low->dirtyBits = 0;
  low->boneIndexCount = 3;
  ASSERT_EQ(frame(), 1);
  EXPECT_EQ(traced(),
            concat({{"fillMode", "gamma", "TestCooperativeLevel"}, frameSteps()}));
  const g::DeviceState& s = device().state();
  EXPECT_EQ(s.states.render[g::D3DRS_FILLMODE], c3d::kFillSolid);
  EXPECT_EQ(s.states.render[g::D3DRS_SRCBLEND], c3d::kBlendOne);
  EXPECT_EQ(s.states.render[g::D3DRS_DESTBLEND], c3d::kBlendOne);
  EXPECT_EQ(s.states.render[g::D3DRS_ALPHABLENDENABLE], 0u);
  EXPECT_EQ(s.states.render[g::D3DRS_ZFUNC], c3d::kCmpLessEqual);
  EXPECT_EQ(s.states.render[g::D3DRS_ZWRITEENABLE], 1u);
  EXPECT_EQ(low->lightingEnabled, 0);
  // Bit 8 is the one SetLighting and SetLightingEnabled raise. The field started at 0, so an exact
  // 8 means the frame leaves no other bit set, not even the fog's 4.
  EXPECT_EQ(low->dirtyBits, 8u);
  EXPECT_EQ(low->boneIndexCount, 0);
  EXPECT_EQ(low->occlusionFrame, 1);

  // At level 0 the fixed-function sun is updated each frame.
  host::win::Desktop::current().reset();
  create(640, 480, 32, 0, "sm2", 0, 0);
  low->setStepTrace(&trace);
  trace.clear();
  ASSERT_EQ(frame(), 1);
  // SetLighting and SetLightingEnabled call this step just at shader level 0. Finding its name
  // anywhere is enough here; its place in the order is not checked.
  EXPECT_NE(std::find(trace.begin(), trace.end(), std::string_view("UpdateFixedLight")),
            trace.end());
}

TEST_F(C3DLowFrameTest, GammaRampFromTheRequestedValue) {
  gfx::GammaRamp identity;
  buildGammaRamp(1.0f, identity);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(identity.red[i], i * 257) << i;
  EXPECT_EQ(identity.red[255], 65535);

  create(640, 480, 32, 0);
  // The start value 1.3 is applied by the first frame.
  ASSERT_EQ(frame(), 1);
  EXPECT_FLOAT_EQ(low->appliedGamma, 1.3f);
  g::GammaRamp ramp;
  device().GetGammaRamp(0, &ramp);
  // The entry is the normalised level raised to the gamma, then truncated. 128/255 to the power
  // 1.3 is about 0.408, so the entry is near 26750, darker than the identity's 32896.
  EXPECT_EQ(ramp.green[128], static_cast<uint16_t>(std::pow(128 / 255.0, 1.3f) * 65535.0));
  const float unusable[] = {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(), 1.0f};
  // Zero, negative, NaN and infinite values fall back to the identity ramp; 1 gives it by itself.
  // The frame at 2.0 in between puts a different ramp on the device, so an identity found
  // afterwards must have been sent for this value.
  for (float g : unusable) {
    low->setRequestedGamma(2.0f);
    ASSERT_EQ(frame(), 1);
    low->setRequestedGamma(g);
    ASSERT_EQ(frame(), 1);
    device().GetGammaRamp(0, &ramp);
    EXPECT_EQ(std::memcmp(&ramp, &identity, sizeof ramp), 0) << g;
  }
  // Out of range: held to 10 (and 0.1), every entry a valid level.
  low->setRequestedGamma(1e30f);
  ASSERT_EQ(frame(), 1);
  EXPECT_FLOAT_EQ(low->appliedGamma, 10.0f);
  device().GetGammaRamp(0, &ramp);
  // 1/255 to the power 10 is far below one step of 65535 and truncates to 0, while 1 to any power
  // keeps the last entry full.
  EXPECT_EQ(ramp.red[1], 0);
  EXPECT_EQ(ramp.red[255], 65535);

  // Unchanged, the ramp is not sent again.
  device().SetGammaRamp(0, 0, &identity);
  ASSERT_EQ(frame(), 1);
  device().GetGammaRamp(0, &ramp);
  // The identity was written straight to the device, past the layer. It is still there only
  // because the frame found its gamma unchanged and did not send the gamma 10 ramp.
  EXPECT_EQ(std::memcmp(&ramp, &identity, sizeof ramp), 0);
}

TEST_F(C3DLowFrameTest, LostDeviceSkipsFramesUntilItCanBeReset) {
  create(640, 480, 32, 0);
  low->setStepTrace(&trace);
  device().loseDevice(2);
  EXPECT_EQ(frame(), 0);
  // The frame ends right after the cooperative-level check: fill mode and gamma are still handled,
  // but no release, Reset or BeginScene step follows.
  EXPECT_EQ(traced(), (std::vector<std::string>{"fillMode", "gamma", "TestCooperativeLevel"}));
  EXPECT_TRUE(device().drawLog().draws().empty());
  low->Present(1);
  low->Present(1);
  trace.clear();
  ASSERT_EQ(frame(), 1);
  // Recovery and drawing share one call. The frame that finds the device ready releases, resets,
  // restores and then goes on with the normal frame steps, so no further frame is skipped.
  EXPECT_EQ(traced(), concat({{"fillMode", "gamma", "TestCooperativeLevel"}, resetSteps(),
                              restoreSteps(), frameSteps()}));
  EXPECT_EQ(device().presentParameters().BackBufferWidth, 640u);
}

TEST_F(C3DLowFrameTest, ResetThatFindsTheDeviceLostAgainIsRetriedNextFrame) {
  crvn::test::MessageCapture capture;
  create(800, 600, 32, 0);
  low->ChangeVideoMode(1024, 768, 32, 0, 0, 0);
  device().failNextReset(g::D3DERR_DEVICELOST);
  EXPECT_EQ(frame(), 0);
  EXPECT_TRUE(capture.messages.empty());
  // Both flags survive the failed attempt, so the next BeginFrame tries the same 1024 x 768
  // request again. They clear once the Reset succeeds.
  EXPECT_EQ(low->resetPending, 1);
  EXPECT_EQ(low->modeChangePending, 1);
  ASSERT_EQ(frame(), 1);
  EXPECT_EQ(low->resetPending, 0);
  EXPECT_EQ(low->modeChangePending, 0);
  EXPECT_EQ(device().backBuffer()->width(), 1024u);
  EXPECT_TRUE(capture.messages.empty());
}

TEST_F(C3DLowFrameTest, OtherResetFailuresAreFatal) {
  crvn::test::MessageCapture capture;
  create(800, 600, 32, 0);
  device().loseDevice(0);
  device().failNextReset(g::D3DERR_INVALIDCALL);
  // BeginFrame must not return here. The fatal report arrives as an exception, so reaching FAIL
  // means the error was swallowed.
  try {
    low->BeginFrame();
    FAIL() << "no fatal report";
  } catch (const crvn::test::FatalError& e) {
    EXPECT_EQ(e.level, -1);
    EXPECT_EQ(e.text, "C3DLow: Device reset failed : \n");
  }
  bool debugLine = false;
  for (const auto& t : capture.channelTexts) debugLine = debugLine || t.text == "Reset failed\n";
  EXPECT_TRUE(debugLine);
}

TEST_F(C3DLowFrameTest, ModeChangeResetsAndRestylesTheWindow) {
  struct Case {
    int fromWindowed;
    int toWindowed;
    uint32_t style;
  } cases[] = {
      {0, 1, 0x90CB0000u},
      {1, 0, host::win::WS_POPUP | host::win::WS_VISIBLE},
      {1, 1, 0x90CB0000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fromWindowed) + "->" + std::to_string(c.toWindowed));
    host::win::Desktop::current().reset();
    create(800, 600, 32, c.fromWindowed);
    low->setStepTrace(&trace);
    trace.clear();
    low->ChangeVideoMode(1024, 768, 32, c.toWindowed, 0, 0);
    // A second request and the same mode again wait for this one.
    low->ChangeVideoMode(1280, 720, 32, c.toWindowed, 0, 0);
    // ChangeVideoMode updates the fields and present parameters at once, before a frame runs the
    // Reset. They still hold 1024 x 768, so the 1280 x 720 request made while the first was
    // pending left no mark.
    EXPECT_EQ(low->width, 1024);
    EXPECT_EQ(presentParams().BackBufferWidth, 1024u);
    EXPECT_EQ(presentParams().Windowed, c.toWindowed);
    ASSERT_EQ(frame(), 1);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), std::string_view("Reset")), 1);
    // GetWindowLongA returns a signed value and these styles have the top bit set, so it is cast
    // before the compare.
    EXPECT_EQ(static_cast<uint32_t>(host::win::GetWindowLongA(low->mainWindow(), host::win::GWL_STYLE)),
              c.style);
    EXPECT_EQ(device().backBuffer()->width(), 1024u);
    EXPECT_EQ(device().backBuffer()->height(), 768u);
    EXPECT_EQ(device().presentParameters().Windowed, c.toWindowed);
    if (c.toWindowed) {
      EXPECT_EQ(client(), (host::win::RECT{0, 0, 1024, 768}));
      host::win::RECT o;
      host::win::GetWindowRect(low->mainWindow(), &o);
      EXPECT_EQ(o.left, 0);
      EXPECT_EQ(o.top, 0);
      EXPECT_FALSE(host::win::Desktop::current().find(low->mainWindow())->exStyle &
                   host::win::WS_EX_TOPMOST);
    }
    EXPECT_EQ(device().state().viewport, (g::Viewport{0, 0, 1024, 768, 0, 1}));
    EXPECT_EQ(low->modeChangePending, 0);
    // Now the same mode again is nothing to do.
    low->ChangeVideoMode(1024, 768, 32, c.toWindowed, 0, 0);
    EXPECT_EQ(low->resetPending, 0);
  }
}

TEST_F(C3DLowFrameTest, ModeChangeFormats) {
  struct Case {
    const char* profile;
    int bits;
    g::Format format;
    int16_t bitsPerPixel;
  } cases[] = {
      {"sm2", 16, g::D3DFMT_R5G6B5, 16},
      {"sm2", 24, g::D3DFMT_A8R8G8B8, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.profile) + " " + std::to_string(c.bits));
    host::win::Desktop::current().reset();
    create(800, 600, 32, 0, c.profile);
    low->ChangeVideoMode(1024, 768, c.bits, 0, 1, 0);
    // A request for 24 bits is served by the 32-bit A8R8G8B8 format and reported as 32. The depth
    // format depends on the colour format, so it has to be chosen again with it.
    EXPECT_EQ(presentParams().BackBufferFormat, c.format);
    EXPECT_EQ(low->bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(presentParams().AutoDepthStencilFormat, low->GetDepthFormat(c.format));
    ASSERT_EQ(frame(), 1);
    EXPECT_EQ(device().backBuffer()->info().format, c.format);
  }
}

// Without X1R5G5B5 and A1R5G5B5 textures no device gets as far as a mode change.
TEST_F(C3DLowFrameTest, AdaptersWithoutR5G5B5TexturesEndAtCreation) {
  for (const char* profile : {"no16", "noR5G5B5"}) {
    host::win::Desktop::current().reset();
    make(profile);
    EXPECT_EQ(crvn::test::fatalText([&] { low->CreateDevice(800, 600, 32, 0, 0, 2); }),
              "No R5G5B5 format found")
        << profile;
  }
}

TEST_F(C3DLowFrameTest, WindowResizeResetsTheBackBufferToTheClient) {
  create(800, 600, 32, 1);
  host::win::inject::resize(low->mainWindow(), 700, 500);
  // A resize leads to a Reset without counting as a mode change, so this flag stays clear while
  // the next frame still brings the back buffer to 700 x 500.
  EXPECT_EQ(low->modeChangePending, 0);
  ASSERT_EQ(frame(), 1);
  EXPECT_EQ(device().backBuffer()->width(), 700u);
  EXPECT_EQ(device().backBuffer()->height(), 500u);
  EXPECT_EQ(client(), (host::win::RECT{0, 0, 700, 500}));
}

TEST_F(C3DLowFrameTest, PresentWithoutWaitingWhileTheGpuIsBusy) {
  create(640, 480, 32, 0);
  ASSERT_EQ(low->BeginFrame(), 1);
  low->EndScene();
  device().stillDrawing(1);
  // With 0, Present does not wait: a busy device gives 0 and the caller may try again. Here one
  // attempt fails and the next goes through.
  EXPECT_EQ(low->Present(0), 0);
  EXPECT_EQ(low->Present(0), 1);
  low->WaitForGpu();
  EXPECT_EQ(low->Present(1), 1);
}

TEST_F(C3DLowFrameTest, FlushAndShutdownSteps) {
  create(640, 480, 32, 0);
  low->setStepTrace(&trace);
  EXPECT_EQ(low->FlushDefaultPool(), g::D3D_OK);
  EXPECT_EQ(traced(), (std::vector<std::string>{"FlushCaches"}));
  trace.clear();
  crvn::test::MessageCapture capture;
  low->vertexShaderCount = 2;
  low->Shutdown();
  // Unbinding comes before the resources are released, the managers go after the utility textures
  // and batch buffers, and the device goes last because the earlier steps still use it.
  EXPECT_EQ(traced(), (std::vector<std::string>{
                          "CloseAllVideos", "DestroyFonts", "unbindForShutdown",
                          "ReleaseVertexDeclarations", "ShutdownMaterials",
                          "ReleaseBatchResources", "EffectsShutdown", "ShutdownShadows",
                          "shaderCounts", "DestroyUtilityTextures", "releaseDepthSurfaces",
                          "DestroyManagers", "priorityClass", "releaseSwapSurfaces",
                          "releaseDevice"}));
  std::vector<std::string> lines;
  for (const auto& t : capture.channelTexts) lines.push_back(t.text);
  EXPECT_EQ(lines, (std::vector<std::string>{"Non freed shaders: VS(2) PS(0)\n",
                                             "SetPriorityClass: normal priority class\n"}));
  EXPECT_EQ(low->deviceCreated, 0);
  EXPECT_FALSE(low->hasDevice());
  EXPECT_TRUE(low->displayModes().empty());
  trace.clear();
  low->Shutdown();
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(low->FlushDefaultPool(), 0);
  // Shutdown is final for this object: CreateDevice reports that Direct3D is gone instead of
  // starting again.
  EXPECT_EQ(low->CreateDevice(640, 480, 32, 0, 0, 2), C3DLow::kNoDirect3D);
}

TEST_F(C3DLowFrameTest, FatalErrorShutsDownAndClosesTheWindow) {
  crvn::test::MessageCapture capture;
  create(640, 480, 32, 1);
  drain();
  // S_FALSE is a success code, since only negative HRESULTs are failures, so the call must leave
  // the device alone.
  low->FatalError(g::S_FALSE, "not an error");
  EXPECT_TRUE(low->hasDevice());
  low->FatalError(g::D3DERR_INVALIDCALL, nullptr);
  EXPECT_TRUE(capture.boxes.empty());
  EXPECT_FALSE(low->hasDevice());
  EXPECT_FALSE(host::win::IsWindow(low->mainWindow()));
  EXPECT_TRUE(drain());

  try {
    low->FatalFormatError("No DXT1 format found");
    FAIL() << "returned";
  } catch (const crvn::test::FatalError& e) {
    EXPECT_EQ(e.level, -1);
    EXPECT_EQ(e.text, "No DXT1 format found");
  }
  // The layer's own box, then the fatal report's.
  ASSERT_EQ(capture.boxes.size(), 2u);
  EXPECT_EQ(capture.boxes[0].caption, "Error");
  EXPECT_EQ(capture.boxes[0].text, "No DXT1 format found");
}

TEST_F(C3DLowFrameTest, AFrameAfterAFailedSetupViewportIsANoOp) {
  create(640, 480, 32, 0);
  ASSERT_EQ(low->BeginFrame(), 1);
  // Set-up mid-frame with a viewport outside the back buffer shuts the device down.
  low->viewportWidth = 5000;
  // The back buffer is 640 wide, so a viewport of 5000 is refused and set-up ends in a shutdown
  // while a scene is still open.
  low->SetupDevice();
  EXPECT_FALSE(low->hasDevice());
  EXPECT_FALSE(host::win::IsWindow(low->mainWindow()));
  EXPECT_EQ(low->EndScene(), 0);
  EXPECT_EQ(low->Present(0), 0);
  EXPECT_EQ(low->BeginFrame(), 0);
  // These calls have no result to check; the point is that each one returns without needing the
  // device that is gone.
  low->ChangeVideoMode(800, 600, 32, 1, 0, 0);
  low->ReleaseBeforeReset();
  low->RestoreAfterReset();
  low->ClearStartupFrames();
  low->SetShaderLevel();
  EXPECT_EQ(low->FlushDefaultPool(), 0);
  low->Shutdown();
}

TEST_F(C3DLowFrameTest, SteadyFramesAllocateNothing) {
  create(640, 480, 32, 0);
  ASSERT_EQ(frame(), 1);  // applies the start gamma
  ASSERT_EQ(frame(), 1);
  gAllocations = 0;
  gCounting = true;
  int drawn = low->BeginFrame();
  gCounting = false;
  // The result is checked after counting stops, so nothing the assertion allocates is counted.
  ASSERT_EQ(drawn, 1);
  low->EndScene();
  low->Present(1);
  EXPECT_EQ(gAllocations.load(), 0);
}

}  // namespace
}  // namespace c3dlow::test
