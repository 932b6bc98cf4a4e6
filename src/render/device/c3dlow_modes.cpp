/*
 * Lists adapters and display modes, picks depth and multisample formats the device accepts, and
 * prepares a video-mode change. EnumDisplayModes fills and sorts displayModes_ through
 * AddDisplayModes and CompareDisplayModes, and GetDisplayModeName reads that list by index.
 * ChangeVideoMode does not reset the device: it fills the shared presentParams and raises
 * resetPending. Its steps build on each other, from back-buffer format to bit depth to depth
 * format, and the multisample check also needs the new back-buffer format.
 */
#include <algorithm>
#include <cstdio>
#include <span>

#include "platform/strings.h"
#include "render/device/c3dlow.h"
#include "render/device/c3dlow_local.h"

// Adapters, display modes, depth and multisample formats, and video-mode changes.
namespace {

bool works(gfx::Result r) { return gfx::succeeded(r); }

}  // namespace

// The rows handed out are the layer's own table, not a copy, and a later call refills them. The
// pointer is set even when there is no graphics system and the result is 0.
int C3DLow::ListAdapters(const AdapterRow** rows) {
  Local& l = *local_;
  if (rows) *rows = l.adapters;
  if (!l.direct3D) return 0;
  l.adapterCount = static_cast<int>(std::min<uint32_t>(l.direct3D->GetAdapterCount(), kMaxAdapters));
  for (int i = 0; i < l.adapterCount; ++i) {
    gfx::AdapterIdentifier id;
    l.direct3D->GetAdapterIdentifier(static_cast<uint32_t>(i), 0, &id);
    RLStrCopyN(l.adapters[i].driverName, id.Driver, AdapterRow::kNameSize);
    l.adapters[i].ordinal = i;
  }
  return l.adapterCount;
}

void C3DLow::EnumDisplayModes(int adapter) {
  displayModes_.clear();
  if (!local_->direct3D) return;
  // AddDisplayModes appends at most one record per device mode, so this count is an upper bound
  // and the list does not grow again.
  displayModes_.reserve(
      local_->direct3D->GetAdapterModeCount(static_cast<uint32_t>(adapter), gfx::D3DFMT_X8R8G8B8));
  AddDisplayModes(adapter, gfx::D3DFMT_X8R8G8B8);
  std::sort(displayModes_.begin(), displayModes_.end(),
            [](const DisplayModeRecord& a, const DisplayModeRecord& b) {
              return CompareDisplayModes(a, b) < 0;
            });
}

// Appends to displayModes_ without clearing it and returns the device's mode count, not the number
// added: 800x600 at three refresh rates adds one record and returns 3.
int C3DLow::AddDisplayModes(int adapterIndex, uint32_t format) {
  gfx::System* system = local_->direct3D;
  if (!system) return 0;
  auto a = static_cast<uint32_t>(adapterIndex);
  auto pair = [&](gfx::Format display, gfx::Format back) {
    // The last argument asks for full-screen use, since the modes listed are full-screen ones.
    return works(system->CheckDeviceType(a, gfx::D3DDEVTYPE_HAL, display, back, 0));
  };
  bool x1 = pair(gfx::D3DFMT_X1R5G5B5, gfx::D3DFMT_X1R5G5B5);
  bool r5 = pair(gfx::D3DFMT_R5G6B5, gfx::D3DFMT_R5G6B5);
  bool x8 = pair(gfx::D3DFMT_X8R8G8B8, gfx::D3DFMT_X8R8G8B8);
  bool a8 = !x8 && pair(gfx::D3DFMT_X8R8G8B8, gfx::D3DFMT_A8R8G8B8);
  uint32_t count = system->GetAdapterModeCount(a, static_cast<gfx::Format>(format));
  for (uint32_t i = 0; i < count; ++i) {
    gfx::DisplayMode m;
    if (gfx::failed(system->EnumAdapterModes(a, static_cast<gfx::Format>(format), i, &m))) continue;
    int bits = 0;
    switch (m.Format) {
      case gfx::D3DFMT_A8R8G8B8: bits = a8 ? 32 : 0; break;
      case gfx::D3DFMT_X8R8G8B8: bits = x8 ? 32 : 0; break;
      case gfx::D3DFMT_R5G6B5: bits = r5 ? 16 : 0; break;
      // 5-5-5 modes count only when 5-6-5 does not work, so the two 16-bit layouts are not both
      // offered.
      case gfx::D3DFMT_X1R5G5B5: bits = x1 && !r5 ? 16 : 0; break;
      default: break;
    }
    if (!bits) continue;
    // The last field keeps the device's index for the mode, which the later sort would otherwise
    // lose. Of several refresh rates, the first one met supplies it.
    DisplayModeRecord added{static_cast<int32_t>(m.Width), static_cast<int32_t>(m.Height), bits,
                            static_cast<int32_t>(i)};
    // Refresh-rate variants of a mode are listed once.
    bool seen = std::any_of(displayModes_.begin(), displayModes_.end(), [&](const auto& r) {
      return r.bitsPerPixel == bits && r.width == added.width && r.height == added.height;
    });
    if (!seen) displayModes_.push_back(added);
  }
  return static_cast<int>(count);
}

// Puts deeper modes first, then smaller sizes: 800x600x32 comes before 1024x768x32, and both
// before 640x480x16. The result is 0 only when all three values match.
int C3DLow::CompareDisplayModes(const DisplayModeRecord& a, const DisplayModeRecord& b) {
  if (a.bitsPerPixel != b.bitsPerPixel) return a.bitsPerPixel > b.bitsPerPixel ? -1 : 1;
  if (a.width != b.width) return a.width < b.width ? -1 : 1;
  if (a.height != b.height) return a.height < b.height ? -1 : 1;
  return 0;
}

// The index refers to the sorted list, so it goes stale when the modes are enumerated again. A bad
// index gives an empty text and 0; a null or zero-sized buffer is left untouched.
int C3DLow::GetDisplayModeName(int index, char* text, int size) {
  if (!text || size <= 0) return 0;
  if (index < 0 || static_cast<size_t>(index) >= displayModes_.size()) {
    text[0] = 0;
    return 0;
  }
  const DisplayModeRecord& m = displayModes_[static_cast<size_t>(index)];
  // A short buffer gets a cut but terminated text, and the result is still 1. A full one reads
  // like "800 600 32".
  std::snprintf(text, static_cast<size_t>(size), "%d %d %d", m.width, m.height, m.bitsPerPixel);
  return 1;
}

// When no candidate passes both tests the answer is D16.
uint32_t C3DLow::GetDepthFormat(uint32_t backBufferFormat) const {
  gfx::System* system = local_->direct3D;
  if (!system) return gfx::D3DFMT_UNKNOWN;
  auto back = static_cast<gfx::Format>(backBufferFormat);
  // A display mode has no alpha channel, so an A8R8G8B8 back buffer is tested against an X8R8G8B8
  // display.
  gfx::Format display = back == gfx::D3DFMT_A8R8G8B8 ? gfx::D3DFMT_X8R8G8B8 : back;
  const gfx::Format deep[] = {gfx::D3DFMT_D24X8, gfx::D3DFMT_D24S8, gfx::D3DFMT_D24X4S4,
                              gfx::D3DFMT_D15S1, gfx::D3DFMT_D32,   gfx::D3DFMT_D16};
  const gfx::Format shallow[] = {gfx::D3DFMT_D16,  gfx::D3DFMT_D15S1, gfx::D3DFMT_D32,
                                 gfx::D3DFMT_D24X8, gfx::D3DFMT_D24S8, gfx::D3DFMT_D24X4S4};
  auto a = static_cast<uint32_t>(std::max(adapter, 0));
  // The order of preference follows the bitsPerPixel member, not the format passed in, so that
  // member must be up to date before the call. 32-bit modes try 24-bit depth first, others D16.
  for (gfx::Format f : bitsPerPixel == 32 ? std::span<const gfx::Format>(deep)
                                          : std::span<const gfx::Format>(shallow)) {
    // The first test asks whether the depth format exists for this display, the second whether it
    // can be paired with this back buffer.
    if (works(system->CheckDeviceFormat(a, gfx::D3DDEVTYPE_HAL, display, gfx::D3DUSAGE_DEPTHSTENCIL,
                                        gfx::D3DRTYPE_SURFACE, f)) &&
        works(system->CheckDepthStencilMatch(a, gfx::D3DDEVTYPE_HAL, display, back, f))) {
      return f;
    }
  }
  return gfx::D3DFMT_D16;
}

// Needs params.BackBufferFormat to be final, as support is tested against it. A result of 0 can
// mean no multisampling or quality 0; MultiSampleType tells them apart.
uint32_t C3DLow::SetMultisample(int level, gfx::PresentParameters& params) {
  // The requested level is stored even if the device refuses it, so ChangeVideoMode compares later
  // requests with what was asked for.
  multisample = level;
  params.MultiSampleType = gfx::D3DMULTISAMPLE_NONE;
  params.MultiSampleQuality = 0;
  gfx::System* system = local_->direct3D;
  if (!system) return 0;
  static constexpr gfx::MultiSampleType kTwo[] = {gfx::D3DMULTISAMPLE_2_SAMPLES};
  static constexpr gfx::MultiSampleType kFour[] = {
      gfx::D3DMULTISAMPLE_4_SAMPLES, gfx::D3DMULTISAMPLE_3_SAMPLES, gfx::D3DMULTISAMPLE_2_SAMPLES};
  std::span<const gfx::MultiSampleType> tries;
  if (level == 1) tries = kTwo;
  // Level 2 settles for 3 or 2 samples when 4 are refused. Levels other than 1 and 2 leave the
  // list empty, so multisampling stays off.
  if (level == 2) tries = kFour;
  for (gfx::MultiSampleType type : tries) {
    uint32_t qualities = 0;
    if (works(system->CheckDeviceMultiSampleType(static_cast<uint32_t>(std::max(adapter, 0)),
                                                 gfx::D3DDEVTYPE_HAL, params.BackBufferFormat, 0,
                                                 type, &qualities))) {
      params.MultiSampleType = type;
      // The device reports how many quality levels it has and they count from 0, so 4 levels make
      // 3 the highest.
      params.MultiSampleQuality = qualities - 1;
      return params.MultiSampleQuality;
    }
  }
  return 0;
}

void C3DLow::ChangeVideoMode(int w, int h, int bits, int windowedFlag, int level,
                             int keepWindow) {
  Local& l = *local_;
  // While a change is pending, further requests are dropped, not queued.
  if (!l.device || modeChangePending) return;
  if (w == width && h == height && bits == bitsPerPixel && (windowedFlag != 0) == (windowed != 0) &&
      level == multisample) {
    return;
  }
  auto supported = [&](gfx::Format display, gfx::Format f) {
    return works(l.direct3D->CheckDeviceFormat(0, gfx::D3DDEVTYPE_HAL, display,
                                               gfx::D3DUSAGE_RENDERTARGET, gfx::D3DRTYPE_SURFACE, f));
  };
  bool x8 = supported(gfx::D3DFMT_X8R8G8B8, gfx::D3DFMT_X8R8G8B8);
  bool a8 = supported(gfx::D3DFMT_X8R8G8B8, gfx::D3DFMT_A8R8G8B8);
  bool r5 = supported(gfx::D3DFMT_R5G6B5, gfx::D3DFMT_R5G6B5);
  bool x1 = supported(gfx::D3DFMT_X1R5G5B5, gfx::D3DFMT_X1R5G5B5);
  gfx::PresentParameters& p = l.presentParams;
  // Falls through to the next format the device supports, even one of another depth. If none is
  // supported, the previous format stays.
  if (bits == 16) {
    if (r5) p.BackBufferFormat = gfx::D3DFMT_R5G6B5;
    else if (x1) p.BackBufferFormat = gfx::D3DFMT_X1R5G5B5;
    else if (x8) p.BackBufferFormat = gfx::D3DFMT_X8R8G8B8;
  } else {
    if (a8) p.BackBufferFormat = gfx::D3DFMT_A8R8G8B8;
    else if (x8) p.BackBufferFormat = gfx::D3DFMT_X8R8G8B8;
    else if (r5) p.BackBufferFormat = gfx::D3DFMT_R5G6B5;
    else if (x1) p.BackBufferFormat = gfx::D3DFMT_X1R5G5B5;
  }
  // Taken from the chosen format and not from `bits`: a 16-bit request that ends with X8R8G8B8
  // records 32. GetDepthFormat reads this below.
  bitsPerPixel = bitsOfFormat(p.BackBufferFormat, bitsPerPixel);
  p.BackBufferWidth = static_cast<uint32_t>(w);
  p.BackBufferHeight = static_cast<uint32_t>(h);
  p.AutoDepthStencilFormat = static_cast<gfx::Format>(GetDepthFormat(p.BackBufferFormat));
  p.Windowed = windowedFlag;
  SetMultisample(level, p);
  windowed = windowedFlag != 0;
  resetPending = 1;
  width = static_cast<int16_t>(w);
  height = static_cast<int16_t>(h);
  // The viewport and render size go back to the whole new back buffer, as the old rectangle may
  // not fit it.
  viewportX = viewportY = 0;
  viewportWidth = renderWidth = w;
  viewportHeight = renderHeight = h;
  clientRect = {0, 0, w, h};
  // Raising this also blocks further calls at the top of this function; with keepWindow set, only
  // the reset is requested.
  if (!keepWindow) modeChangePending = 1;
}

const char* C3DLow::EmptyStringStub(int32_t) { return ""; }
