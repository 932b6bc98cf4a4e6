#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "host/gfx/types.h"

namespace host::gfx {

// What an adapter can do with a format; CheckDeviceFormat answers from these bits.
enum FormatSupport : uint16_t {
  kTexture = 0x1,        // plain texture (and cube texture where the caps allow)
  kRenderTarget = 0x2,   // render-target surface and texture
  kDepthStencil = 0x4,   // depth-stencil surface
  kDepthTexture = 0x8,   // depth-stencil texture
  kAutoGenMipmap = 0x10, // a texture of it can make its own mip levels
  kPlainSurface = 0x20,  // offscreen plain surface only (video formats)
  kDisplay = 0x40,       // display and back-buffer format
};

struct FormatEntry {
  Format format = D3DFMT_UNKNOWN;
  uint16_t support = 0;
};

// One simulated adapter: what it reports and what it accepts. Each profile is a
// constant, chosen by name.
struct AdapterProfile {
  static constexpr size_t kMaxFormats = 32;
  static constexpr size_t kMaxModes = 32;

  std::string_view name;
  Caps caps;
  const char* driver = "";
  const char* description = "";
  uint32_t vendorId = 0;
  uint32_t deviceId = 0;
  uint64_t driverVersion = 0;
  uint64_t textureMemory = 0;
  std::array<FormatEntry, kMaxFormats> formats{};
  size_t formatCount = 0;
  std::array<DisplayMode, kMaxModes> modes{};
  size_t modeCount = 0;
  // Quality levels per multisample type; 0 = the type is not supported.
  std::array<uint8_t, kMaxMultiSampleType + 1> multiSampleQualities{};
  bool queries = true;

  // The support bits of a format (0 when the adapter does not know it).
  uint16_t support(Format format) const;
  // Display modes in one format, in the order they are listed.
  uint32_t modeCountOf(Format format) const;
  const DisplayMode* modeOf(Format format, uint32_t index) const;
  bool isDisplayFormat(Format format) const { return (support(format) & kDisplay) != 0; }

  // Whether a resource of this type, usage and format can be made: D3D_OK or
  // D3DERR_NOTAVAILABLE.
  Result checkFormat(uint32_t usage, ResourceType type, Format format) const;
  // Whether a render-target or depth format can be multisampled that way, with the
  // number of quality levels.
  Result checkMultiSample(Format format, MultiSampleType type, uint32_t* qualityLevels) const;
};

// Every profile, the default ("sm2") first.
std::span<const AdapterProfile> adapterProfiles();
const AdapterProfile* findProfile(std::string_view name);

// The profile the next system object uses: the setting when one is made, else the
// environment variable CRVN_GFX_PROFILE, else "sm2". An unknown name is reported and
// the default used.
const AdapterProfile& chosenProfile();
// Sets the setting; an empty name clears it.
void setProfileSetting(std::string_view name);

}  // namespace host::gfx
