/*
 * Builds a fixed table of simulated adapters at compile time and answers capability questions from
 * it. The sm2 profile is the base; the others are copies of it with changed identity, lower caps
 * or formats and modes filtered out. The AdapterProfile methods scan the short lists of one
 * profile, while chosenProfile picks the profile by setting, then environment, then default. The
 * only mutable state is the setting's name, guarded by its mutex.
 */
#include "host/gfx/profiles.h"

#include <cstdlib>
#include <mutex>
#include <string>

#include "host/gfx/format_table.h"
#include "platform/messages.h"

namespace host::gfx {
namespace {

constexpr uint64_t kMiB = 1024 * 1024;

// Packs four 16-bit fields, the product highest: 6, 14, 10, 9000 becomes 0x0006000E000A2328.
// Nothing is masked, so each part must stay below 65536 or it spills into its neighbour.
constexpr uint64_t driverVersion(uint64_t product, uint64_t version, uint64_t sub,
                                 uint64_t build) {
  return product << 48 | version << 32 | sub << 16 | build;
}

// Fields not assigned here keep the defaults of Caps. The derived profiles start from these
// values, so a change here reaches each of them that does not override the field.
constexpr Caps sm2Caps() {
  Caps c;
  c.Caps2 = D3DCAPS2_CANAUTOGENMIPMAP;
  c.DevCaps2 = D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES;
  c.PrimitiveMiscCaps = D3DPMISCCAPS_COLORWRITEENABLE;
  c.RasterCaps = D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_SCISSORTEST;
  c.TextureCaps = D3DPTEXTURECAPS_PROJECTED | D3DPTEXTURECAPS_CUBEMAP |
                  D3DPTEXTURECAPS_MIPCUBEMAP;
  c.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                        D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MIPFPOINT |
                        D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                        D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFANISOTROPIC;
  c.CubeTextureFilterCaps = c.TextureFilterCaps;
  c.TextureAddressCaps =
      D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_CLAMP | D3DPTADDRESSCAPS_INDEPENDENTUV;
  c.StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                            D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
  c.TextureOpCaps = D3DTEXOPCAPS_DOTPRODUCT3;
  c.MaxTextureWidth = 4096;
  c.MaxTextureHeight = 4096;
  c.MaxAnisotropy = 8;
  c.MaxTextureBlendStages = 8;
  c.MaxSimultaneousTextures = 8;
  c.MaxVertexBlendMatrices = 4;
  c.MaxPointSize = 64.0f;
  c.MaxPrimitiveCount = 0xFFFFF;
  c.MaxVertexIndex = 0xFFFFFF;
  c.MaxStreams = 16;
  c.VertexShaderVersion = vertexShaderVersion(2, 0);
  c.MaxVertexShaderConst = 256;
  c.PixelShaderVersion = pixelShaderVersion(2, 0);
  c.PixelShader1xMaxValue = 8.0f;
  return c;
}

// A format that is absent here has no support at all, since support() answers 0 for it. Each
// format has a single row because the lookup stops at the first match. The table may not outgrow
// kMaxFormats.
constexpr FormatEntry kSm2Formats[] = {
    {D3DFMT_A8R8G8B8, kTexture | kRenderTarget | kAutoGenMipmap},
    {D3DFMT_X8R8G8B8, kTexture | kRenderTarget | kAutoGenMipmap | kDisplay},
    {D3DFMT_R5G6B5, kTexture | kRenderTarget | kDisplay},
    {D3DFMT_X1R5G5B5, kTexture | kRenderTarget},
    {D3DFMT_A1R5G5B5, kTexture | kRenderTarget},
    {D3DFMT_A4R4G4B4, kTexture},
    {D3DFMT_X4R4G4B4, kTexture},
    {D3DFMT_DXT1, kTexture},
    {D3DFMT_DXT3, kTexture},
    {D3DFMT_DXT5, kTexture},
    {D3DFMT_V8U8, kTexture},
    {D3DFMT_R32F, kRenderTarget},
    {D3DFMT_G16R16F, kRenderTarget},
    {D3DFMT_R16F, kRenderTarget},
    {D3DFMT_A16B16G16R16F, kRenderTarget},
    {D3DFMT_A32B32G32R32F, kRenderTarget},
    // Depth textures sample with comparison in all three depths, as on the adapters of
    // this vendor; 32-bit depth never was a texture.
    {D3DFMT_D24S8, kDepthStencil | kDepthTexture},
    {D3DFMT_D24X8, kDepthStencil | kDepthTexture},
    {D3DFMT_D16, kDepthStencil | kDepthTexture},
    {D3DFMT_D32, kDepthStencil},
    {D3DFMT_YUY2, kPlainSurface},
    {D3DFMT_UYVY, kPlainSurface},
};

// The base that the other profiles copy. It is evaluated as a constant, so filling formats or
// modes past their array ends stops the build instead of corrupting memory.
constexpr AdapterProfile sm2() {
  AdapterProfile p;
  p.name = "sm2";
  p.caps = sm2Caps();
  p.driver = "hostgfx.drv";
  p.description = "Host graphics adapter";
  p.vendorId = 0x10DE;
  p.deviceId = 0x0001;
  p.driverVersion = driverVersion(6, 14, 10, 9000);
  p.textureMemory = 128 * kMiB;
  for (const FormatEntry& e : kSm2Formats) p.formats[p.formatCount++] = e;
  constexpr uint32_t sizes[][2] = {{640, 480},   {800, 600},   {1024, 768},
                                   {1280, 720},  {1280, 1024}, {1920, 1080}};
  // The nesting fixes the order that modeOf exposes: 12 modes per format, 24 in total, against
  // room for 32. Within a format, index 0 is 640x480 at 60 Hz, index 1 the same size at 75 Hz and
  // index 2 is 800x600 at 60 Hz.
  for (Format f : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
    for (const auto& size : sizes) {
      for (uint32_t hz : {60u, 75u}) p.modes[p.modeCount++] = {size[0], size[1], hz, f};
    }
  }
  // The multisample type is the index. Types not set here stay 0, which checkMultiSample reports
  // as not available.
  p.multiSampleQualities[D3DMULTISAMPLE_NONE] = 1;
  p.multiSampleQualities[D3DMULTISAMPLE_NONMASKABLE] = 4;
  p.multiSampleQualities[D3DMULTISAMPLE_2_SAMPLES] = 2;
  p.multiSampleQualities[D3DMULTISAMPLE_4_SAMPLES] = 1;
  return p;
}

// The profile comes in by value, so the caller's copy is edited and returned while its source
// stays as it was.
constexpr AdapterProfile shaders(AdapterProfile p, std::string_view name, uint32_t vs,
                                 uint32_t ps) {
  p.name = name;
  p.caps.VertexShaderVersion = vs;
  p.caps.PixelShaderVersion = ps;
  return p;
}

// Compacts both lists in place, keeping their order. The write index n never passes the read index
// i, so no entry is overwritten before it is read; leftovers behind the new counts are ignored
// because readers stop at the counts. For "no16", 22 formats shrink to 17 and 24 modes to 12.
template <typename Keep>
constexpr AdapterProfile filtered(AdapterProfile p, std::string_view name, Keep keep) {
  p.name = name;
  size_t n = 0;
  for (size_t i = 0; i < p.formatCount; ++i) {
    if (keep(p.formats[i].format)) p.formats[n++] = p.formats[i];
  }
  p.formatCount = n;
  n = 0;
  for (size_t i = 0; i < p.modeCount; ++i) {
    if (keep(p.modes[i].Format)) p.modes[n++] = p.modes[i];
  }
  p.modeCount = n;
  return p;
}

constexpr bool isColour16(Format f) {
  return f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5 || f == D3DFMT_A1R5G5B5 ||
         f == D3DFMT_A4R4G4B4 || f == D3DFMT_X4R4G4B4;
}

constexpr AdapterProfile legacy3() {
  AdapterProfile p = shaders(sm2(), "legacy3", vertexShaderVersion(0, 0), pixelShaderVersion(0, 0));
  p.caps.MaxSimultaneousTextures = 3;
  p.caps.MaxTextureBlendStages = 3;
  // Only mipmapped cube maps are withdrawn. D3DPTEXTURECAPS_CUBEMAP stays set, so checkFormat
  // still accepts cube textures.
  p.caps.TextureCaps &= ~D3DPTEXTURECAPS_MIPCUBEMAP;
  return p;
}

// Fixed function with two texture stages.
constexpr AdapterProfile twoStages() {
  AdapterProfile p = shaders(sm2(), "ff2", vertexShaderVersion(0, 0), pixelShaderVersion(0, 0));
  p.caps.MaxSimultaneousTextures = 2;
  p.caps.MaxTextureBlendStages = 2;
  return p;
}

// Only the identity and the driver version differ from sm2; caps, formats and modes are the same.
constexpr AdapterProfile intel2572() {
  AdapterProfile p = sm2();
  p.name = "intel2572";
  p.vendorId = 0x8086;
  p.deviceId = 0x2572;
  p.driverVersion = driverVersion(6, 14, 10, 4500);
  return p;
}

constexpr AdapterProfile noQueries() {
  AdapterProfile p = sm2();
  p.name = "noqueries";
  p.queries = false;
  return p;
}

constexpr AdapterProfile lowCaps() {
  AdapterProfile p = sm2();
  p.name = "lowcaps";
  p.caps.MaxTextureWidth = 512;
  p.caps.MaxTextureHeight = 512;
  p.caps.MaxSimultaneousTextures = 1;
  p.caps.MaxTextureBlendStages = 1;
  return p;
}

// sm2 has to stay first, because chosenProfile falls back to element 0. The array lives for the
// whole program, so pointers and references into it can be kept.
constexpr std::array kProfiles{
    sm2(),
    shaders(sm2(), "sm1", vertexShaderVersion(1, 1), pixelShaderVersion(1, 4)),
    shaders(sm2(), "ps11", vertexShaderVersion(1, 1), pixelShaderVersion(1, 1)),
    shaders(sm2(), "ff", vertexShaderVersion(0, 0), pixelShaderVersion(0, 0)),
    legacy3(),
    twoStages(),
    intel2572(),
    filtered(sm2(), "nodxt",
             [](Format f) { return f != D3DFMT_DXT1 && f != D3DFMT_DXT3 && f != D3DFMT_DXT5; }),
    filtered(sm2(), "no16", [](Format f) { return !isColour16(f); }),
    filtered(sm2(), "noR5G5B5",
             [](Format f) { return f != D3DFMT_X1R5G5B5 && f != D3DFMT_A1R5G5B5; }),
    noQueries(),
    lowCaps(),
    filtered(sm2(), "noD24S8", [](Format f) { return f != D3DFMT_D24S8; }),
};

// Function-local, so that the setting is safe to use during static initialisation.
struct Setting {
  std::mutex lock;
  std::string name;
};
Setting& setting() {
  static Setting s;
  return s;
}

}  // namespace

uint16_t AdapterProfile::support(Format format) const {
  for (size_t i = 0; i < formatCount; ++i) {
    if (formats[i].format == format) return formats[i].support;
  }
  return 0;
}

uint32_t AdapterProfile::modeCountOf(Format format) const {
  uint32_t n = 0;
  for (size_t i = 0; i < modeCount; ++i) n += modes[i].Format == format;
  return n;
}

// The index counts down only on modes of the wanted format, because && skips the decrement for the
// others. With 12 modes in a format, index 11 finds the last one and index 12 runs out and gives
// null.
const DisplayMode* AdapterProfile::modeOf(Format format, uint32_t index) const {
  for (size_t i = 0; i < modeCount; ++i) {
    if (modes[i].Format == format && index-- == 0) return &modes[i];
  }
  return nullptr;
}

// Works out which support bits the request needs, then compares them with what the format has.
// Depth-stencil usage is tested first, so it decides when the render-target flag is set as well.
Result AdapterProfile::checkFormat(uint32_t usage, ResourceType type, Format format) const {
  uint16_t bits = support(format);
  bool cube = type == D3DRTYPE_CUBETEXTURE;
  bool textureType = type == D3DRTYPE_TEXTURE || cube;
  if (cube && !(caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP)) return D3DERR_NOTAVAILABLE;
  uint16_t needed;
  if (usage & D3DUSAGE_DEPTHSTENCIL) {
    if (cube) return D3DERR_NOTAVAILABLE;
    needed = type == D3DRTYPE_TEXTURE ? kDepthTexture : kDepthStencil;
  } else if (usage & D3DUSAGE_RENDERTARGET) {
    needed = kRenderTarget;
  } else if (textureType) {
    needed = kTexture;
  } else if (type == D3DRTYPE_SURFACE) {
    // A surface without a special usage needs any one of these three bits, so the needed set is
    // whatever part the format has. A8R8G8B8 has 0x13 and needs 0x3, which passes below; D16 has
    // only depth bits, leaving 0, and is refused.
    needed = bits & (kTexture | kRenderTarget | kPlainSurface);
    if (!needed) return D3DERR_NOTAVAILABLE;
  } else {
    return D3DERR_NOTAVAILABLE;
  }
  if ((bits & needed) != needed) return D3DERR_NOTAVAILABLE;
  // Automatic mip levels come on top of the checks above: the type must be a texture or cube, and
  // both the format and the adapter must offer them.
  if (usage & D3DUSAGE_AUTOGENMIPMAP) {
    if (!textureType || !(bits & kAutoGenMipmap) || !(caps.Caps2 & D3DCAPS2_CANAUTOGENMIPMAP)) {
      return D3DERR_NOTAVAILABLE;
    }
  }
  return D3D_OK;
}

Result AdapterProfile::checkMultiSample(Format format, MultiSampleType type,
                                        uint32_t* qualityLevels) const {
  // The type indexes multiSampleQualities below, so it is range-checked first. On this path
  // *qualityLevels is left unwritten, whereas a valid but unsupported type stores 0 there.
  if (type > kMaxMultiSampleType) return D3DERR_INVALIDCALL;
  const FormatInfo* info = findFormat(format);
  bool sampled = (support(format) & (kRenderTarget | kDepthStencil)) && info && !info->isFloat;
  uint32_t levels = sampled ? multiSampleQualities[type] : 0;
  if (qualityLevels) *qualityLevels = levels;
  return levels ? D3D_OK : D3DERR_NOTAVAILABLE;
}

std::span<const AdapterProfile> adapterProfiles() { return kProfiles; }

const AdapterProfile* findProfile(std::string_view name) {
  for (const AdapterProfile& p : kProfiles) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

// Looks the choice up afresh on each call, so a later setProfileSetting affects the next caller
// but not references already handed out.
const AdapterProfile& chosenProfile() {
  std::string name;
  {
    // The name is copied so that the lock is not held during the environment lookup, the search
    // and the warning.
    std::lock_guard<std::mutex> hold(setting().lock);
    name = setting().name;
  }
  // An empty environment variable counts as unset and leads to the default without a warning.
  if (name.empty()) {
    const char* env = std::getenv("CRVN_GFX_PROFILE");
    if (env) name = env;
  }
  if (name.empty()) return kProfiles[0];
  if (const AdapterProfile* p = findProfile(name)) return *p;
  // A string_view need not end in a zero byte, so the name is copied into a string for %s; the
  // temporary lives until the call returns.
  RLWarning("host/gfx: unknown adapter profile \"%s\", using \"%s\"", name.c_str(),
            std::string(kProfiles[0].name).c_str());
  return kProfiles[0];
}

// The name is not checked here; an unknown one is only reported when chosenProfile next runs.
void setProfileSetting(std::string_view name) {
  std::lock_guard<std::mutex> hold(setting().lock);
  setting().name = name;
}

}  // namespace host::gfx
