/*
 * Checks the system object's answers against fixed expectations, mostly as tables with one row per
 * profile and question. A row sets the profile, makes a new system object, asks and releases it;
 * the order matters because the profile is chosen inside create(). Expected values are written out
 * rather than read from the profile, so an unintended change to a profile fails here.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <tuple>

#include "host/gfx/device_fixture.h"
#include "host/gfx/system.h"
#include "host/gfx/test_hooks.h"
#include "testsupport/test_support.h"

namespace host::gfx {
namespace {

using test::DeviceFixture;

// The profile setting and the hooks are shared by the whole process, so both are put back after
// each test; otherwise a later test would run with the settings of an earlier one.
class SystemTest : public ::testing::Test {
protected:
  void TearDown() override {
    setProfileSetting("");
    testHooks() = {};
  }
};

TEST_F(SystemTest, NoSystemHookAnswersNull) {
  testHooks().noSystem = true;
  EXPECT_EQ(create(), nullptr);
}

// create() hands out one reference, so the first AddRef answers 2. Three Releases then balance
// that reference and the two AddRefs, and the pointer must not be used after the 0.
TEST_F(SystemTest, ReleaseAnswersTheCountLeft) {
  System* s = create();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->AddRef(), 2u);
  EXPECT_EQ(s->AddRef(), 3u);
  EXPECT_EQ(s->Release(), 2u);
  EXPECT_EQ(s->Release(), 1u);
  EXPECT_EQ(s->Release(), 0u);
}

TEST_F(SystemTest, ProfileComesFromTheSettingThenTheEnvironment) {
  // The last argument 1 overwrites a value already present, so the result does not depend on the
  // environment the tests are started in.
  setenv("CRVN_GFX_PROFILE", "nodxt", 1);
  System* s = create();
  EXPECT_EQ(s->profile().name, "nodxt");
  s->Release();
  // The environment still names nodxt here, which shows that the setting wins over it.
  setProfileSetting("legacy3");
  s = create();
  EXPECT_EQ(s->profile().name, "legacy3");
  s->Release();
  // TearDown does not touch the environment, so the variable has to be removed here or it would
  // reach later tests.
  unsetenv("CRVN_GFX_PROFILE");
  setProfileSetting("");
  s = create();
  EXPECT_EQ(s->profile().name, "sm2");
  s->Release();
}

TEST_F(SystemTest, AnUnknownProfileIsReportedAndTheDefaultUsed) {
  // The capture has to exist before create(), since the message is reported while the profile is
  // being chosen.
  crvn::test::MessageCapture capture;
  setProfileSetting("sm9");
  System* s = create();
  EXPECT_EQ(s->profile().name, "sm2");
  EXPECT_TRUE(capture.has("host/gfx: unknown adapter profile \"sm9\", using \"sm2\""));
  s->Release();
}

TEST_F(SystemTest, IdentifierOfTheDefaultAndTheIntelProfile) {
  struct Row {
    const char* profile;
    uint32_t vendor;
    uint32_t device;
  };
  for (Row row : {Row{"sm2", 0x10DE, 0x0001}, Row{"intel2572", 0x8086, 0x2572}}) {
    setProfileSetting(row.profile);
    System* s = create();
    AdapterIdentifier id;
    ASSERT_EQ(s->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    EXPECT_EQ(id.VendorId, row.vendor);
    EXPECT_EQ(id.DeviceId, row.device);
    EXPECT_GT(std::strlen(id.Driver), 0u);
    // There is one adapter, numbered 0, so 1 is the first number out of range.
    EXPECT_EQ(s->GetAdapterIdentifier(1, 0, &id), D3DERR_INVALIDCALL);
    s->Release();
  }
  setProfileSetting("sm2");
  System* s = create();
  AdapterIdentifier id;
  s->GetAdapterIdentifier(0, 0, &id);
  // The build number is the last of the four 16-bit parts, so the mask keeps it alone.
  EXPECT_EQ(id.DriverVersion & 0xFFFF, 9000u);
  s->Release();
}

TEST_F(SystemTest, ModesListSixtyAndSeventyFiveHertzOfEachSizeInBothFormats) {
  System* s = create();
  for (Format f : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
    uint32_t count = s->GetAdapterModeCount(0, f);
    // Six sizes at two refresh rates make 12 modes.
    ASSERT_EQ(count, 12u);
    // A set leaves the order of the modes open. As the count is 12 and the 12 expected
    // combinations are all looked up, a duplicate or an extra mode would leave one of them missing
    // and fail.
    std::set<std::tuple<uint32_t, uint32_t, uint32_t>> modes;
    for (uint32_t i = 0; i < count; ++i) {
      DisplayMode m;
      ASSERT_EQ(s->EnumAdapterModes(0, f, i, &m), D3D_OK);
      EXPECT_EQ(m.Format, f);
      modes.insert({m.Width, m.Height, m.RefreshRate});
    }
    for (auto [w, h] : {std::pair{640u, 480u}, {800u, 600u}, {1024u, 768u}, {1280u, 720u},
                        {1280u, 1024u}, {1920u, 1080u}}) {
      EXPECT_TRUE(modes.count({w, h, 60u})) << w << "x" << h;
      EXPECT_TRUE(modes.count({w, h, 75u})) << w << "x" << h;
    }
    DisplayMode m;
    // The valid indices are 0 to count - 1, so count itself is the first one refused.
    EXPECT_EQ(s->EnumAdapterModes(0, f, count, &m), D3DERR_INVALIDCALL);
  }
  // A format that cannot be a display format has no modes, which is a count of 0 and not an error.
  EXPECT_EQ(s->GetAdapterModeCount(0, D3DFMT_X1R5G5B5), 0u);
  s->Release();
}

TEST_F(SystemTest, CapsOfEachProfile) {
  struct Row {
    const char* profile;
    uint32_t vs;
    uint32_t ps;
    uint32_t stages;
    uint32_t maxSize;
    bool mipCubes;
  };
  // The ff and legacy3 rows expect version words whose major and minor parts are 0, as neither
  // profile has shaders. legacy3 also drops to 3 texture stages and loses mipmapped cubes, while
  // lowcaps keeps the shaders of sm2 with 1 stage and 512 texels.
  const Row rows[] = {
      {"sm2", vertexShaderVersion(2, 0), pixelShaderVersion(2, 0), 8, 4096, true},
      {"sm1", vertexShaderVersion(1, 1), pixelShaderVersion(1, 4), 8, 4096, true},
      {"ps11", vertexShaderVersion(1, 1), pixelShaderVersion(1, 1), 8, 4096, true},
      {"ff", 0xFFFE0000, 0xFFFF0000, 8, 4096, true},
      {"legacy3", 0xFFFE0000, 0xFFFF0000, 3, 4096, false},
      {"lowcaps", vertexShaderVersion(2, 0), pixelShaderVersion(2, 0), 1, 512, true},
  };
  for (const Row& row : rows) {
    setProfileSetting(row.profile);
    System* s = create();
    Caps caps;
    ASSERT_EQ(s->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.VertexShaderVersion, row.vs) << row.profile;
    EXPECT_EQ(caps.PixelShaderVersion, row.ps) << row.profile;
    EXPECT_EQ(caps.MaxSimultaneousTextures, row.stages) << row.profile;
    EXPECT_EQ(caps.MaxTextureWidth, row.maxSize) << row.profile;
    // Cube maps are expected in each row, legacy3 included; what that profile lacks is only their
    // mipmaps, tested next.
    EXPECT_TRUE(caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP) << row.profile;
    EXPECT_EQ((caps.TextureCaps & D3DPTEXTURECAPS_MIPCUBEMAP) != 0, row.mipCubes) << row.profile;
    EXPECT_TRUE(caps.TextureOpCaps & D3DTEXOPCAPS_DOTPRODUCT3);
    s->Release();
  }
  // Query support is read from the profile itself, as the Caps record has no field for it.
  EXPECT_FALSE(findProfile("noqueries")->queries);
  EXPECT_TRUE(findProfile("sm2")->queries);
}

// One row per question: exactly OK, another success under the hook, or an error.
TEST_F(SystemTest, FormatChecksPerProfile) {
  struct Row {
    const char* profile;
    // The format put into otherSuccessFormat; D3DFMT_UNKNOWN is the hook's default and leaves the
    // answers of these rows alone.
    Format hook;
    uint32_t usage;
    ResourceType type;
    Format format;
    Result expected;
  };
  // Rows come in pairs that differ in one thing, so a failure points at its cause. With the hook
  // on DXT1, DXT1 answers NOAUTOGEN but DXT5 still D3D_OK; R32F works as a render target but not
  // as a plain texture; YUY2 works as a surface but not as a texture; and D24S8 passes on sm2 but
  // not on noD24S8.
  const Row rows[] = {
      {"sm2", D3DFMT_UNKNOWN, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3D_OK},
      {"sm2", D3DFMT_DXT1, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3DOK_NOAUTOGEN},
      {"sm2", D3DFMT_DXT1, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT5, D3D_OK},
      {"sm2", D3DFMT_UNKNOWN, 0, D3DRTYPE_TEXTURE, D3DFMT_R8G8B8, D3DERR_NOTAVAILABLE},
      {"sm2", D3DFMT_UNKNOWN, 0x401, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
      {"sm2", D3DFMT_UNKNOWN, 0x401, D3DRTYPE_TEXTURE, D3DFMT_R5G6B5, D3DERR_NOTAVAILABLE},
      {"sm2", D3DFMT_UNKNOWN, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_R32F, D3D_OK},
      {"sm2", D3DFMT_UNKNOWN, 0, D3DRTYPE_TEXTURE, D3DFMT_R32F, D3DERR_NOTAVAILABLE},
      {"sm2", D3DFMT_UNKNOWN, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D24X8, D3D_OK},
      {"sm2", D3DFMT_UNKNOWN, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D24S8, D3D_OK},
      {"sm2", D3DFMT_UNKNOWN, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D16, D3D_OK},
      {"sm2", D3DFMT_UNKNOWN, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D32,
       D3DERR_NOTAVAILABLE},
      {"sm2", D3DFMT_UNKNOWN, 0, D3DRTYPE_SURFACE, D3DFMT_D16, D3DERR_NOTAVAILABLE},
      {"noD24S8", D3DFMT_UNKNOWN, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D24S8,
       D3DERR_NOTAVAILABLE},
      {"sm2", D3DFMT_UNKNOWN, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8, D3D_OK},
      {"sm2", D3DFMT_UNKNOWN, 0, D3DRTYPE_SURFACE, D3DFMT_YUY2, D3D_OK},
      {"sm2", D3DFMT_UNKNOWN, 0, D3DRTYPE_TEXTURE, D3DFMT_YUY2, D3DERR_NOTAVAILABLE},
      {"sm2", D3DFMT_UNKNOWN, 0, D3DRTYPE_CUBETEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
      {"nodxt", D3DFMT_UNKNOWN, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3DERR_NOTAVAILABLE},
      {"no16", D3DFMT_UNKNOWN, 0, D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4, D3DERR_NOTAVAILABLE},
      {"no16", D3DFMT_UNKNOWN, 0, D3DRTYPE_TEXTURE, D3DFMT_X8R8G8B8, D3D_OK},
      {"noR5G5B5", D3DFMT_UNKNOWN, 0, D3DRTYPE_TEXTURE, D3DFMT_X1R5G5B5, D3DERR_NOTAVAILABLE},
      {"noR5G5B5", D3DFMT_UNKNOWN, 0, D3DRTYPE_TEXTURE, D3DFMT_R5G6B5, D3D_OK},
  };
  for (const Row& row : rows) {
    setProfileSetting(row.profile);
    // Set anew for each row, so a row without a hook also clears the one of the row before.
    testHooks().otherSuccessFormat = row.hook;
    System* s = create();
    EXPECT_EQ(s->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, row.usage, row.type,
                                   row.format),
              row.expected)
        << row.profile << " " << formatName(row.format) << " usage " << row.usage;
    s->Release();
  }
}

// The two refusals differ: a display format the profile lacks is NOTAVAILABLE, though the texture
// format asked about is fine, while an adapter that does not exist is INVALIDCALL.
TEST_F(SystemTest, AnAdapterFormatThatIsNoDisplayFormatIsRefused) {
  System* s = create();
  EXPECT_EQ(s->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X1R5G5B5, 0, D3DRTYPE_TEXTURE,
                                 D3DFMT_A8R8G8B8),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(s->CheckDeviceFormat(1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE,
                                 D3DFMT_A8R8G8B8),
            D3DERR_INVALIDCALL);
  s->Release();
}

TEST_F(SystemTest, DepthMatchMultisampleAndDeviceTypePerProfile) {
  struct Row {
    const char* profile;
    Format target;
    Format depth;
    Result match;
    Result twoSamples;
    uint32_t qualities;
  };
  // The depth match and multisampling are judged separately. R32F pairs with D24X8 but takes no
  // two samples; A8R8G8B8 takes two samples although its pairing with D15S1 fails.
  const Row rows[] = {
      {"sm2", D3DFMT_A8R8G8B8, D3DFMT_D24S8, D3D_OK, D3D_OK, 2},
      {"sm2", D3DFMT_R32F, D3DFMT_D24X8, D3D_OK, D3DERR_NOTAVAILABLE, 0},
      {"sm2", D3DFMT_A8R8G8B8, D3DFMT_D15S1, D3DERR_NOTAVAILABLE, D3D_OK, 2},
      {"sm2", D3DFMT_DXT1, D3DFMT_D16, D3DERR_NOTAVAILABLE, D3DERR_NOTAVAILABLE, 0},
      {"no16", D3DFMT_R5G6B5, D3DFMT_D16, D3DERR_NOTAVAILABLE, D3DERR_NOTAVAILABLE, 0},
      {"noR5G5B5", D3DFMT_R5G6B5, D3DFMT_D16, D3D_OK, D3D_OK, 2},
  };
  for (const Row& row : rows) {
    setProfileSetting(row.profile);
    System* s = create();
    EXPECT_EQ(s->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, row.target, row.depth),
              row.match)
        << row.profile << " " << formatName(row.target) << " " << formatName(row.depth);
    // No row expects 99, so the check below also proves that a refused call writes 0 instead of
    // leaving the value alone.
    uint32_t qualities = 99;
    EXPECT_EQ(s->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, row.target, 0,
                                            D3DMULTISAMPLE_2_SAMPLES, &qualities),
              row.twoSamples)
        << row.profile << " " << formatName(row.target);
    EXPECT_EQ(qualities, row.qualities);
    s->Release();
  }
  // The setting of the last row is still in force, so the checks from here on run on noR5G5B5.
  System* s = create();
  uint32_t qualities = 0;
  EXPECT_EQ(s->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0,
                                          D3DMULTISAMPLE_3_SAMPLES, &qualities),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(s->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 0), D3D_OK);
  EXPECT_EQ(s->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, 0), D3D_OK);
  // Equal formats do not help when the format is no display format.
  EXPECT_EQ(s->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X1R5G5B5, D3DFMT_X1R5G5B5, 0),
            D3DERR_NOTAVAILABLE);
  // YUY2 can be a conversion source because it is supported as a plain surface; DXT1 below reaches
  // the same target but fails as a source.
  EXPECT_EQ(s->CheckDeviceFormatConversion(0, D3DDEVTYPE_HAL, D3DFMT_YUY2, D3DFMT_X8R8G8B8),
            D3D_OK);
  EXPECT_EQ(s->CheckDeviceFormatConversion(0, D3DDEVTYPE_HAL, D3DFMT_DXT1, D3DFMT_X8R8G8B8),
            D3DERR_NOTAVAILABLE);
  s->Release();
}

TEST_F(SystemTest, CreateDeviceTakesMixedOrSoftwareProcessing) {
  System* s = create();
  PresentParameters params;
  // Only Windowed is set; the back buffer size stays 0 and its format D3DFMT_UNKNOWN, which device
  // creation has to accept.
  params.Windowed = 1;
  Device* device = nullptr;
  // This hook concerns mixed processing only, so the software device further down is created while
  // it is still on.
  testHooks().mixedVertexProcessingFails = true;
  EXPECT_EQ(s->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MIXED_VERTEXPROCESSING, &params,
                            &device),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(device, nullptr);
  ASSERT_EQ(s->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                            &params, &device),
            D3D_OK);
  EXPECT_EQ(device->creationFlags(), D3DCREATE_SOFTWARE_VERTEXPROCESSING);
  // The device holds the system object.
  EXPECT_EQ(s->Release(), 1u);
  // The device goes on working after the caller has given up the system object, and its last
  // Release answers 0.
  EXPECT_EQ(device->AddRef(), 2u);
  EXPECT_EQ(device->Release(), 1u);
  EXPECT_EQ(device->Release(), 0u);
}

}  // namespace
}  // namespace host::gfx
