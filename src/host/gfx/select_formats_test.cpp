// The engine's texture-format probe, written here from its steps, against each
// adapter profile: the profiles must give the kind tables the engine expects.
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <string>

#include "host/gfx/system.h"
#include "host/gfx/test_hooks.h"

namespace host::gfx {
namespace {

// The outcome of one probe run. An index into kinds is the engine's number for a texture kind, and
// D3DFMT_UNKNOWN in a slot means that no usable format was found for it.
struct KindTable {
  std::array<Format, 20> kinds{};
  bool allDxt = false;
  bool targetAutoMipmap = false;
  std::string failure;  // the first required format missing, or ""
};

class Probe {
public:
  explicit Probe(const System& s) : s_(s) { s_.GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps_); }

  KindTable run() const;

private:
  // Plain-texture support counts only when the answer is exactly D3D_OK.
  bool plain(Format f) const {
    return s_.CheckDeviceFormat(0, D3DDEVTYPE_HAL, kAdapter, 0, D3DRTYPE_TEXTURE, f) == D3D_OK;
  }
  // Accepts every success code, unlike plain(), which insists on D3D_OK. A format can therefore
  // pass as a render target and still fail as a plain texture.
  bool passes(uint32_t usage, ResourceType type, Format f) const {
    return succeeded(s_.CheckDeviceFormat(0, D3DDEVTYPE_HAL, kAdapter, usage, type, f));
  }
  bool match(Format target, Format depth) const {
    return succeeded(s_.CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, kAdapter, target, depth));
  }
  bool floatTarget(Format f, Format depth) const {
    return passes(D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, f) && match(f, depth);
  }
  template <typename Test>
  static Format first(std::initializer_list<Format> candidates, Format otherwise, Test test) {
    // The list is in order of preference: the first format to pass wins and the rest are not asked
    // about.
    for (Format f : candidates) {
      if (test(f)) return f;
    }
    return otherwise;
  }

  static constexpr Format kAdapter = D3DFMT_X8R8G8B8;
  const System& s_;
  Caps caps_;
};

// Fills the table in steps that build on each other: plain formats first, then 32-bit targets with
// their depth format, float targets checked against that depth format, and 16-bit targets last. A
// required format that is missing does not stop the run; it is reported in failure at the end.
KindTable Probe::run() const {
  KindTable t;
  auto& k = t.kinds;
  k = {D3DFMT_R5G6B5,  D3DFMT_A4R4G4B4, D3DFMT_X8R8G8B8,      D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8,
       D3DFMT_A8R8G8B8, D3DFMT_DXT1,    D3DFMT_DXT5,          D3DFMT_V8U8,     D3DFMT_A8R8G8B8,
       D3DFMT_UNKNOWN, D3DFMT_R5G6B5,   D3DFMT_D16,           D3DFMT_DXT3,     D3DFMT_UNKNOWN,
       D3DFMT_UNKNOWN, D3DFMT_A16B16G16R16F, D3DFMT_R16F, D3DFMT_A32B32G32R32F, D3DFMT_UNKNOWN};
  auto isPlain = [&](Format f) { return plain(f); };
  k[0] = first({D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_X4R4G4B4, D3DFMT_A4R4G4B4,
                D3DFMT_X8R8G8B8},
               D3DFMT_UNKNOWN, isPlain);
  k[1] = first({D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8}, D3DFMT_UNKNOWN, isPlain);
  // Kind 0 is the fallback here, so it must be settled first. Kind 1 plays the same part for kinds
  // 3, 7 and 13.
  k[2] = first({D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}, k[0], isPlain);
  k[3] = plain(D3DFMT_A8R8G8B8) ? D3DFMT_A8R8G8B8 : k[1];
  k[6] = plain(D3DFMT_DXT1) ? D3DFMT_DXT1 : k[0];
  bool dxt5 = plain(D3DFMT_DXT5);
  k[7] = dxt5 ? D3DFMT_DXT5 : k[1];
  // Kind 13 becomes DXT3 on the strength of the DXT5 answer; DXT3 itself is asked about only for
  // allDxt.
  k[13] = dxt5 ? D3DFMT_DXT3 : k[1];
  t.allDxt = plain(D3DFMT_DXT1) && plain(D3DFMT_DXT3) && dxt5;
  k[4] = k[5] = k[3];
  auto isTarget = [&](Format f) { return passes(D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, f); };
  Format target32 = first({D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R8G8B8}, D3DFMT_UNKNOWN,
                          isTarget);
  // D3DFMT_UNKNOWN is zero, so a format works as a condition. Without a 32-bit target, kind 9
  // keeps its default for now.
  if (target32) k[9] = target32;
  t.targetAutoMipmap = (caps_.Caps2 & D3DCAPS2_CANAUTOGENMIPMAP) &&
                       passes(D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, k[9]);
  if (target32) {
    // A depth format must be supported and also match the target chosen just above, so kind 9 has
    // to be final before this search.
    k[10] = first({D3DFMT_D32, D3DFMT_D24S8, D3DFMT_D24X8}, k[10], [&](Format f) {
      return passes(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, f) && match(k[9], f);
    });
  }
  // Reads kind 10 when called, so the float searches must follow the depth search. They also run
  // before the swap further down that may replace kind 10.
  auto isFloatTarget = [&](Format f) { return floatTarget(f, k[10]); };
  k[15] = first({D3DFMT_R32F, D3DFMT_G16R16F}, D3DFMT_UNKNOWN, isFloatTarget);
  k[16] = first({D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}, D3DFMT_UNKNOWN, isFloatTarget);
  k[19] = first({D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}, D3DFMT_UNKNOWN,
                [&](Format f) { return passes(0, D3DRTYPE_TEXTURE, f); });
  k[18] = isFloatTarget(D3DFMT_A32B32G32R32F) ? D3DFMT_A32B32G32R32F : D3DFMT_UNKNOWN;
  k[17] = first({D3DFMT_R16F, D3DFMT_R32F}, D3DFMT_UNKNOWN, isFloatTarget);
  bool depthTexture =
      passes(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D24X8) && match(k[3], D3DFMT_D24X8);
  k[14] = depthTexture ? D3DFMT_D24X8 : D3DFMT_UNKNOWN;
  Format target16 = first({D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5}, D3DFMT_UNKNOWN,
                          isTarget);
  if (target16) {
    k[11] = target16;
    k[12] = first({D3DFMT_D16, D3DFMT_D15S1}, k[12], [&](Format f) {
      return passes(0, D3DRTYPE_SURFACE, f) && match(k[11], f);
    });
  }
  // If just one of the two target depths exists, its colour and depth formats serve for the other
  // as well. With both or neither, the slots stay as they are.
  if (!target32 && target16) {
    k[9] = k[11];
    k[10] = k[12];
  } else if (target32 && !target16) {
    k[11] = k[9];
    k[12] = k[10];
  }
  // The order of the tests decides the message when several formats are missing, since only the
  // first failure is kept.
  if (!k[0]) {
    t.failure = "No 16bit format found";
  } else if (!k[2]) {
    t.failure = "No 32bit format found";
  } else if (!k[1]) {
    t.failure = "No 16bit format with alpha found";
  } else if (!k[3]) {
    t.failure = "No 32bit format with alpha found";
  } else if (!target32 && !target16) {
    t.failure = "No RenderTarget format found";
  } else if (!plain(D3DFMT_X1R5G5B5) && !plain(D3DFMT_A1R5G5B5)) {
    t.failure = "No R5G5B5 format found";
  }
  return t;
}

// Runs the probe under a named profile. The setting goes in before create(), and it is replaced
// after the run so that the name does not carry over into the next test.
KindTable probe(const char* profile) {
  setProfileSetting(profile);
  System* s = create();
  KindTable t = Probe(*s).run();
  s->Release();
  setProfileSetting("");
  return t;
}

TEST(SelectFormats, DefaultProfile) {
  KindTable t = probe("sm2");
  EXPECT_EQ(t.failure, "");
  EXPECT_EQ(t.kinds[0], D3DFMT_R5G6B5);
  EXPECT_EQ(t.kinds[1], D3DFMT_A4R4G4B4);
  EXPECT_EQ(t.kinds[2], D3DFMT_X8R8G8B8);
  EXPECT_EQ(t.kinds[3], D3DFMT_A8R8G8B8);
  EXPECT_EQ(t.kinds[6], D3DFMT_DXT1);
  EXPECT_EQ(t.kinds[7], D3DFMT_DXT5);
  EXPECT_EQ(t.kinds[13], D3DFMT_DXT3);
  EXPECT_EQ(t.kinds[9], D3DFMT_A8R8G8B8);
  EXPECT_EQ(t.kinds[10], D3DFMT_D32);
  EXPECT_EQ(t.kinds[11], D3DFMT_A1R5G5B5);
  EXPECT_EQ(t.kinds[12], D3DFMT_D16);
  EXPECT_EQ(t.kinds[14], D3DFMT_D24X8);
  EXPECT_EQ(t.kinds[15], D3DFMT_R32F);
  EXPECT_EQ(t.kinds[16], D3DFMT_A16B16G16R16F);
  EXPECT_EQ(t.kinds[17], D3DFMT_R16F);
  EXPECT_EQ(t.kinds[18], D3DFMT_A32B32G32R32F);
  // Neither candidate passes as an ordinary texture, although kinds 16 and 18 show that both
  // formats pass as render targets.
  EXPECT_EQ(t.kinds[19], D3DFMT_UNKNOWN);
  EXPECT_TRUE(t.allDxt);
  EXPECT_TRUE(t.targetAutoMipmap);
}

TEST(SelectFormats, WithoutDxtTheCompressedKindsFallBack) {
  KindTable t = probe("nodxt");
  EXPECT_EQ(t.failure, "");
  EXPECT_EQ(t.kinds[6], D3DFMT_R5G6B5);
  EXPECT_EQ(t.kinds[7], D3DFMT_A4R4G4B4);
  // Kind 13 follows kind 7 to kind 1, while kind 6 falls back to kind 0, the one without alpha.
  EXPECT_EQ(t.kinds[13], D3DFMT_A4R4G4B4);
  EXPECT_FALSE(t.allDxt);
}

// Kind 0's candidates end with X8R8G8B8, so without 16-bit formats it is kind 0 and
// the first required format missing is R5G5B5.
TEST(SelectFormats, RequiredFormatsMissing) {
  KindTable no16 = probe("no16");
  EXPECT_EQ(no16.kinds[0], D3DFMT_X8R8G8B8);
  // Without a 16-bit target, kind 11 takes over the 32-bit target from kind 9.
  EXPECT_EQ(no16.kinds[11], D3DFMT_A8R8G8B8);
  EXPECT_EQ(no16.failure, "No R5G5B5 format found");
  EXPECT_EQ(probe("noR5G5B5").failure, "No R5G5B5 format found");
}

TEST(SelectFormats, AnotherSuccessCountsForTargetsButNotForPlainTextures) {
  // The hook makes this format answer with a success code other than D3D_OK. plain() then turns it
  // down, so kind 3 falls back to kind 1, while the target test still accepts it for kind 9.
  testHooks().otherSuccessFormat = D3DFMT_A8R8G8B8;
  KindTable t = probe("sm2");
  // Reset before the checks, so the hook does not reach later tests whatever their result.
  testHooks() = {};
  EXPECT_EQ(t.kinds[3], D3DFMT_A4R4G4B4);
  EXPECT_EQ(t.kinds[9], D3DFMT_A8R8G8B8);
}

TEST(SelectFormats, LegacyProfileHasNoMipmappedCubes) {
  setProfileSetting("legacy3");
  System* s = create();
  Caps caps;
  s->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps);
  // The engine's legacy three-stage test.
  bool legacy = caps.MaxSimultaneousTextures == 3 && caps.VertexShaderVersion == 0xFFFE0000 &&
                caps.PixelShaderVersion == 0xFFFF0000 &&
                (caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP) &&
                !(caps.TextureCaps & D3DPTEXTURECAPS_MIPCUBEMAP);
  EXPECT_TRUE(legacy);
  // probe() creates and releases a System of its own and changes the setting; the caps tested
  // above were read before that.
  EXPECT_EQ(probe("legacy3").failure, "");
  s->Release();
  setProfileSetting("");
}

}  // namespace
}  // namespace host::gfx
