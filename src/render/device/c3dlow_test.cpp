/*
 * Exercises the life of the low-level renderer against an emulated device: construction, device
 * creation, set-up and shutdown. Adapter profiles and test hooks choose what the adapter offers or
 * refuses, after which the tests compare the public fields, the present parameters and the device
 * state with the expected choice. make() builds the object without a device, and create() goes on
 * to make the device as well. Hooks and the step trace have to be in place before the call they
 * are meant to influence.
 */
#include <cstring>
#include <set>

#include "host/win/cursor.h"
#include "render/device/c3dlow_fixture.h"
#include "testsupport/test_support.h"

namespace c3dlow::test {
namespace {

namespace g = host::gfx;

TEST_F(C3DLowTest, ConstructionListsTheThirtyTwoBitModesOnceAndLoadsTheCursors) {
  make();
  // The profile offers six sizes at 60 and 75 Hz in X8R8G8B8 and R5G6B5; only the
  // X8R8G8B8 modes are enumerated, each size once, smallest first.
  const auto& modes = low->displayModes();
  ASSERT_EQ(modes.size(), 6u);
  char name[32];
  EXPECT_EQ(low->GetDisplayModeName(0, name, sizeof name), 1);
  EXPECT_STREQ(name, "640 480 32");
  EXPECT_EQ(low->GetDisplayModeName(5, name, sizeof name), 1);
  EXPECT_STREQ(name, "1920 1080 32");
  // A strict comparison of neighbours proves two things at once: the list is sorted, and no size
  // appears twice.
  for (size_t i = 1; i < modes.size(); ++i) {
    EXPECT_LT(C3DLow::CompareDisplayModes(modes[i - 1], modes[i]), 0);
  }
  // Out of the list, and a short text: bounded, empty or cut.
  EXPECT_EQ(low->GetDisplayModeName(-1, name, sizeof name), 0);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(low->GetDisplayModeName(6, name, sizeof name), 0);
  char shortText[5] = "xxxx";
  // Five bytes hold four characters and the terminator, so "640 480 32" is cut after the space.
  // The call still answers 1, because the mode exists.
  EXPECT_EQ(low->GetDisplayModeName(0, shortText, sizeof shortText), 1);
  EXPECT_STREQ(shortText, "640 ");

  // Ten distinct values, none of them 0, mean that each cursor slot got a handle of its own.
  std::set<uintptr_t> distinct(std::begin(low->cursors), std::end(low->cursors));
  EXPECT_EQ(distinct.size(), 10u);
  EXPECT_EQ(distinct.count(0), 0u);
  EXPECT_EQ(low->currentCursor, low->cursors[0]);
  EXPECT_EQ(low->local().fixedLight.Range, 200.0f);
  EXPECT_EQ(low->local().fixedLight.Ambient, (g::ColorValue{1, 1, 1, 0}));
}

TEST_F(C3DLowTest, CompareDisplayModesPutsMoreBitsFirstThenSmallerSizes) {
  // Bits per pixel decide first, with the larger count in front, then width, then height. In the
  // third row 800 wins against 1024 although its height is larger. The last row differs only in
  // the fourth field, which plays no part in the comparison.
  struct Case {
    DisplayModeRecord a, b;
    int expected;
  } cases[] = {
      {{640, 480, 32, 0}, {640, 480, 16, 1}, -1},
      {{640, 480, 16, 0}, {1920, 1080, 32, 1}, 1},
      {{800, 600, 32, 0}, {1024, 480, 32, 1}, -1},
      {{800, 768, 32, 0}, {800, 600, 32, 1}, 1},
      {{800, 600, 32, 0}, {800, 600, 32, 7}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(C3DLow::CompareDisplayModes(c.a, c.b), c.expected) << c.a.width << "x" << c.a.height;
  }
}

TEST_F(C3DLowTest, WithoutTheSystemObjectNothingWorks) {
  // Set before make(), because the mode list is already expected to be empty right after
  // construction.
  g::testHooks().noSystem = true;
  make();
  EXPECT_TRUE(low->displayModes().empty());
  EXPECT_EQ(low->CreateDevice(800, 600, 32, 1, 0, 2), C3DLow::kNoDirect3D);
  EXPECT_EQ(low->mainWindow(), 0u);
  EXPECT_EQ(low->BeginFrame(), 0);
  EXPECT_EQ(low->Present(1), 0);
  EXPECT_EQ(low->FlushDefaultPool(), 0);
  const AdapterRow* rows = nullptr;
  EXPECT_EQ(low->ListAdapters(&rows), 0);
  // Shutdown and a mode change must also be harmless in this state, and the mode change must not
  // leave a reset pending.
  low->Shutdown();
  low->ChangeVideoMode(1024, 768, 32, 1, 0, 0);
  EXPECT_EQ(low->resetPending, 0);
}

TEST_F(C3DLowTest, CreationPicksAdapterFormatsAndPresentParameters) {
  // Adapter -1 lists the adapters and takes adapter 0.
  create(800, 600, 32, 0);
  EXPECT_EQ(low->adapter, 0);
  const AdapterRow* rows = nullptr;
  ASSERT_EQ(low->ListAdapters(&rows), 1);
  EXPECT_STREQ(rows[0].driverName, "hostgfx.drv");
  EXPECT_EQ(rows[0].ordinal, 0);
  EXPECT_EQ(low->deviceCreated, 1);
  EXPECT_EQ(low->intelAdapter, 0);
  EXPECT_EQ(low->softwareVertexProcessing, 0);
  EXPECT_EQ(device().creationFlags(), g::D3DCREATE_MIXED_VERTEXPROCESSING);

  // The third row asks for 16 bits on an adapter without such a mode and ends with a 32-bit back
  // buffer and a D24X8 depth buffer. The fourth keeps its 16-bit back buffer and fails only for
  // want of a texture format.
  struct Case {
    const char* profile;
    int bits;
    int windowed;
    g::Format backBuffer;
    int16_t bitsPerPixel;
    g::Format depth;
    // Adapters without X1R5G5B5 and A1R5G5B5 textures end at the format probe.
    const char* fatal;
  } cases[] = {
      {"sm2", 32, 0, g::D3DFMT_A8R8G8B8, 32, g::D3DFMT_D24X8, "(no fatal error)"},
      {"sm2", 16, 0, g::D3DFMT_R5G6B5, 16, g::D3DFMT_D16, "(no fatal error)"},
      {"no16", 16, 0, g::D3DFMT_X8R8G8B8, 32, g::D3DFMT_D24X8, "No R5G5B5 format found"},
      {"noR5G5B5", 16, 1, g::D3DFMT_R5G6B5, 16, g::D3DFMT_D16, "No R5G5B5 format found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.profile) + " " + std::to_string(c.bits));
    host::win::Desktop::current().reset();
    make(c.profile);
    // The creation runs inside fatalText, which hands back the text of the fatal error or a fixed
    // text when there was none. The present parameters are settled before the format probe, so the
    // checks below hold for the rows that end in an error too.
    EXPECT_EQ(crvn::test::fatalText([&] { low->CreateDevice(800, 600, c.bits, c.windowed, 0, 2); }),
              c.fatal);
    EXPECT_EQ(presentParams().BackBufferFormat, c.backBuffer);
    EXPECT_EQ(low->bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(presentParams().AutoDepthStencilFormat, c.depth);
    EXPECT_EQ(presentParams().BackBufferCount, 1u);
    EXPECT_EQ(presentParams().EnableAutoDepthStencil, 1);
    EXPECT_EQ(presentParams().Flags, g::D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL);
    EXPECT_EQ(presentParams().hDeviceWindow, reinterpret_cast<void*>(low->mainWindow()));
  }
}

TEST_F(C3DLowTest, WindowedBackBufferFollowsTheClientAreaFullScreenTakesTheMode) {
  create(800, 600, 32, 1);
  EXPECT_EQ(presentParams().Windowed, 1);
  // A windowed swap chain with width and height 0 takes its size from the client area of the
  // window. The sizes of the real back buffer below show that this came to 800 x 600.
  EXPECT_EQ(presentParams().BackBufferWidth, 0u);
  EXPECT_EQ(presentParams().BackBufferHeight, 0u);
  EXPECT_EQ(presentParams().PresentationInterval, g::D3DPRESENT_INTERVAL_IMMEDIATE);
  EXPECT_EQ(device().backBuffer()->width(), 800u);
  EXPECT_EQ(device().backBuffer()->height(), 600u);
  EXPECT_EQ(low->renderWidth, 800);
  EXPECT_EQ(low->renderHeight, 600);

  host::win::Desktop::current().reset();
  create(1024, 768, 32, 0);
  EXPECT_EQ(presentParams().Windowed, 0);
  EXPECT_EQ(presentParams().BackBufferWidth, 1024u);
  EXPECT_EQ(presentParams().BackBufferHeight, 768u);
  // Full screen presents at the default interval, whereas the windowed device above presents
  // immediately.
  EXPECT_EQ(presentParams().PresentationInterval, g::D3DPRESENT_INTERVAL_DEFAULT);
  EXPECT_EQ(device().backBuffer()->width(), 1024u);
}

TEST_F(C3DLowTest, RefusedMixedProcessingFallsBackToSoftware) {
  g::testHooks().mixedVertexProcessingFails = true;
  create(640, 480, 32, 0);
  // Mixed processing is tried first; its refusal is not an error, and the field records which kind
  // the device ended up with.
  EXPECT_EQ(low->softwareVertexProcessing, 1);
  EXPECT_EQ(device().creationFlags(), g::D3DCREATE_SOFTWARE_VERTEXPROCESSING);
}

TEST_F(C3DLowTest, FailedCreationAnswersTwoShutsDownAndQuits) {
  crvn::test::MessageCapture capture;
  g::testHooks().createDeviceFails = true;
  make();
  // The failure is reported in three ways: the return value, a message box, and the destroyed
  // window. The object itself lives on, so that the calls at the end of the test can still be
  // made.
  EXPECT_EQ(low->CreateDevice(800, 600, 32, 1, 0, 2), C3DLow::kCreateFailed);
  EXPECT_EQ(low->deviceCreated, 0);
  EXPECT_FALSE(low->hasDevice());
  EXPECT_FALSE(host::win::IsWindow(low->mainWindow()));
  ASSERT_EQ(capture.boxes.size(), 1u);
  EXPECT_EQ(capture.boxes[0].caption, "CRVN test");
  EXPECT_EQ(capture.boxes[0].text, "Create hw 3d device FAILED");
  EXPECT_TRUE(drain());
  // The system object went with the shutdown: a second try finds none.
  g::testHooks().createDeviceFails = false;
  EXPECT_EQ(low->CreateDevice(800, 600, 32, 1, 0, 2), C3DLow::kNoDirect3D);
  EXPECT_EQ(low->BeginFrame(), 0);
}

TEST_F(C3DLowTest, ShaderLevelIsClampedAndLowersTheCapsVersions) {
  // The level is the smaller of the requested one and what the profile can do: ps11 asked for 2
  // gives 1. The versions kept in caps follow the level, so sm2 held to level 1 reports vertex
  // shader 1.1 and pixel shader 1.4, while ps11 stays at its own 1.1.
  struct Case {
    const char* profile;
    int requested;
    int level;
    int maxLevel;
    uint32_t vs;
    uint32_t ps;
  } cases[] = {
      {"sm2", 2, 2, 2, g::vertexShaderVersion(2, 0), g::pixelShaderVersion(2, 0)},
      {"sm2", 1, 1, 2, g::vertexShaderVersion(1, 1), g::pixelShaderVersion(1, 4)},
      {"sm2", 0, 0, 2, g::vertexShaderVersion(0, 0), g::pixelShaderVersion(0, 0)},
      {"ps11", 2, 1, 1, g::vertexShaderVersion(1, 1), g::pixelShaderVersion(1, 1)},
      {"ff", 2, 0, 0, g::vertexShaderVersion(0, 0), g::pixelShaderVersion(0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.profile) + " " + std::to_string(c.requested));
    host::win::Desktop::current().reset();
    create(640, 480, 32, 0, c.profile, 0, c.requested);
    EXPECT_EQ(low->shaderLevel, c.level);
    // The maximum describes the device and does not move with the request: sm2 asked for 0 still
    // answers 2.
    EXPECT_EQ(low->GetMaxShaderLevel(), c.maxLevel);
    EXPECT_EQ(low->local().caps.VertexShaderVersion, c.vs);
    EXPECT_EQ(low->local().caps.PixelShaderVersion, c.ps);
    // Set-up ran before the level was chosen: the device's own shaders count.
    EXPECT_EQ(low->noVertexShaders, c.maxLevel == 0);
  }
}

TEST_F(C3DLowTest, DepthFormatsAndClearFlags) {
  // The back buffer and the render targets choose their depth formats separately: at 16 bits the
  // back buffer gets D16 while the targets keep D24S8. None of the back buffer formats here
  // carries stencil bits, so the flags clear depth alone.
  struct Case {
    const char* profile;
    int bits;
    g::Format backBufferDepth;
    g::Format targetDepth;
    uint32_t clearFlags;
  } cases[] = {
      {"sm2", 32, g::D3DFMT_D24X8, g::D3DFMT_D24S8, g::D3DCLEAR_ZBUFFER},
      {"sm2", 16, g::D3DFMT_D16, g::D3DFMT_D24S8, g::D3DCLEAR_ZBUFFER},
      {"noD24S8", 32, g::D3DFMT_D24X8, g::D3DFMT_D24X8, g::D3DCLEAR_ZBUFFER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    host::win::Desktop::current().reset();
    create(640, 480, c.bits, 0, c.profile);
    EXPECT_EQ(low->backBufferDepthFormat, c.backBufferDepth);
    EXPECT_EQ(low->depthSurfaceFormat, c.targetDepth);
    EXPECT_EQ(low->clearFlags, c.clearFlags);
  }
  // The only depth format that matches gives the stencil clear.
  EXPECT_EQ(low->GetDepthFormat(g::D3DFMT_A8R8G8B8), g::D3DFMT_D24X8);
}

TEST_F(C3DLowTest, MultisampleTakesTheFirstCountTheAdapterOffers) {
  make();
  g::PresentParameters p;
  p.BackBufferFormat = g::D3DFMT_X8R8G8B8;
  // Quality indices run from 0, so two quality levels make 1 the highest. The function both
  // returns the quality and writes it into the parameters.
  struct Case {
    int level;
    g::MultiSampleType type;
    uint32_t quality;
  } cases[] = {
      {0, g::D3DMULTISAMPLE_NONE, 0},
      {1, g::D3DMULTISAMPLE_2_SAMPLES, 1},  // two quality levels
      {2, g::D3DMULTISAMPLE_4_SAMPLES, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(low->SetMultisample(c.level, p), c.quality) << c.level;
    EXPECT_EQ(p.MultiSampleType, c.type);
    EXPECT_EQ(p.MultiSampleQuality, c.quality);
    EXPECT_EQ(low->multisample, c.level);
  }
  // A format that cannot be sampled that way gets none.
  p.BackBufferFormat = g::D3DFMT_A32B32G32R32F;
  // The parameters still hold four samples from the last row, so this also shows that a refusal
  // overwrites the old type.
  EXPECT_EQ(low->SetMultisample(2, p), 0u);
  EXPECT_EQ(p.MultiSampleType, g::D3DMULTISAMPLE_NONE);
}

TEST_F(C3DLowTest, SetupSendsTheDefaultStates) {
  create(640, 480, 32, 0);
  const g::DeviceState& s = device().state();
  EXPECT_EQ(s.states.render[g::D3DRS_SRCBLEND], 5u);
  EXPECT_EQ(s.states.render[g::D3DRS_DESTBLEND], 6u);
  EXPECT_EQ(s.states.render[g::D3DRS_CULLMODE], 2u);
  EXPECT_EQ(s.states.render[g::D3DRS_LIGHTING], 1u);
  EXPECT_EQ(s.states.render[c3d::kFogVertexMode], c3d::kFogLinear);
  EXPECT_EQ(s.states.stage[0][g::D3DTSS_ALPHAARG2], c3d::kArgTextureFactor);
  for (uint32_t stage = 0; stage < 8; ++stage) {
    EXPECT_EQ(s.states.sampler[stage][g::D3DSAMP_ADDRESSU], c3d::kAddressWrap);
    // Sampler states are 32-bit words, so the float bias is sent as its bit pattern.
    EXPECT_EQ(s.states.sampler[stage][c3d::kMipmapLodBias], 0xBFC00000u);  // -1.5f
  }
  // Light 0 is the fixed light whose range and ambient the construction test checks; light 1 stays
  // off.
  EXPECT_EQ(s.lights[0], low->local().fixedLight);
  EXPECT_TRUE(s.lightEnabled[0]);
  EXPECT_FALSE(s.lightEnabled[1]);
  EXPECT_EQ(s.material.Diffuse, (g::ColorValue{1, 1, 1, 1}));
  EXPECT_EQ(s.viewport, (g::Viewport{0, 0, 640, 480, 0, 1}));
  EXPECT_EQ(low->lightingEnabled, 1);
  EXPECT_EQ(low->mipCubeMaps, 1);
  EXPECT_EQ(C3DLow::legacyThreeStage, 0);
  // Read before the 16 x 16 placeholder, the utility textures (two 4 x 4, a cube of
  // edge 4) and the quad and indexed-batch index buffers were made.
  EXPECT_EQ(low->availableTextureMemory, device().GetAvailableTextureMem() + 16 * 16 * 4 +
                                             4 * 4 * 4 * (2 + 6) + (12288 + 3072) * 3 * 2);

  // Three stages without shaders or mipmapped cube maps: the legacy combiner.
  host::win::Desktop::current().reset();
  create(640, 480, 32, 0, "legacy3");
  EXPECT_EQ(C3DLow::legacyThreeStage, 1);
  EXPECT_EQ(low->mipCubeMaps, 0);
}

TEST_F(C3DLowTest, InitDeviceResourcesRunsItsStepsInOrder) {
  make();
  // The trace has to be attached before CreateDevice, since the steps run inside that call.
  low->setStepTrace(&trace);
  ASSERT_EQ(low->CreateDevice(640, 480, 32, 0, 0, 2), C3DLow::kCreated);
  // These steps belong to the device set-up and are inserted as a block between creating the
  // placeholder texture and choosing the shader level. SelectFormats reports itself through
  // __func__, so renaming that method changes the text expected here.
  const std::vector<std::string> setup = {
      "legacyThreeStage", "ClearStartupFrames", "SelectFormats", "SetupSamplerFilters",
      "blendDefaults",    "applyViewport",      "SetPerspective", "deviceFacts",
      "fixedFunctionDefaults"};
  std::vector<std::string> expected = {"readCaps",          "CreateManagers",
                                       "CreateBatchResources", "chooseDepthFormat",
                                       "releaseDepthSurfaces", "fetchSwapSurfaces",
                                       "CreatePlaceholderTexture"};
  expected.insert(expected.end(), setup.begin(), setup.end());
  for (const char* s : {"SetShaderLevel", "ShutdownMaterials", "InitMaterials", "InitEffects",
                        "InitShadows", "CreateUtilityTextures"}) {
    expected.push_back(s);
  }
  // Comparing whole vectors catches a missing, an extra and a moved step alike.
  EXPECT_EQ(traced(), expected);
}

TEST_F(C3DLowTest, EveryOperationWithoutADeviceIsANoOp) {
  // The system object exists here, unlike in the test without one; only the device is absent.
  make();
  low->InitDeviceResources();
  low->SetupDevice();
  low->SetShaderLevel();
  low->ReleaseBeforeReset();
  low->RestoreAfterReset();
  low->WaitForGpu();
  low->ClearStartupFrames();
  EXPECT_EQ(low->BeginFrame(), 0);
  EXPECT_EQ(low->EndScene(), 0);
  EXPECT_EQ(low->Present(0), 0);
  EXPECT_EQ(low->FlushDefaultPool(), 0);
  low->Shutdown();
  // The second call finds nothing left to release and must still return normally.
  low->Shutdown();
  EXPECT_EQ(low->deviceCreated, 0);
  EXPECT_STREQ(C3DLow::EmptyStringStub(g::D3DERR_INVALIDCALL), "");
}

}  // namespace
}  // namespace c3dlow::test
