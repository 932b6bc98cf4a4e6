/*
 * Chooses a device format for each kind of texture, creates textures through the manager, and
 * binds material textures to stages. The kind table starts from defaults, and SelectFormats
 * replaces them with what the adapter supports, which must happen before kinds are turned into
 * device formats. A binding sets filter, addressing and texture, and optionally a UV transform;
 * the reset and unbind calls undo these from the same parameter. Depth surfaces for render targets
 * come from a small cache sorted out by size.
 */
#include <algorithm>
#include <climits>
#include <initializer_list>

#include "host/gfx/device.h"
#include "host/gfxu/image.h"
#include "render/device/c3dlow.h"
#include "render/device/c3dlow_local.h"
#include "render/materials/material_param.h"

// The kind table and its probe, the texture entry points, the DDS utilities, the
// depth surfaces of render targets and the binding of material textures.
namespace {

using F = gfx::Format;

// Indexed by texture kind. SelectFormats replaces these values except kind 8, which keeps V8U8
// without a probe. D3DFMT_UNKNOWN, which is 0, marks a kind without a format, so a plain test for
// zero finds it.
constexpr uint32_t kKindDefaults[kTextureKindCount] = {
    gfx::D3DFMT_R5G6B5,        gfx::D3DFMT_A4R4G4B4,      gfx::D3DFMT_X8R8G8B8,
    gfx::D3DFMT_A8R8G8B8,      gfx::D3DFMT_A8R8G8B8,      gfx::D3DFMT_A8R8G8B8,
    gfx::D3DFMT_DXT1,          gfx::D3DFMT_DXT5,          gfx::D3DFMT_V8U8,
    gfx::D3DFMT_A8R8G8B8,      gfx::D3DFMT_UNKNOWN,       gfx::D3DFMT_R5G6B5,
    gfx::D3DFMT_D16,           gfx::D3DFMT_DXT3,          gfx::D3DFMT_UNKNOWN,
    gfx::D3DFMT_UNKNOWN,       gfx::D3DFMT_A16B16G16R16F, gfx::D3DFMT_R16F,
    gfx::D3DFMT_A32B32G32R32F, gfx::D3DFMT_UNKNOWN};

constexpr uint32_t kAddressClamp = 3;
constexpr uint32_t kTransformCount2 = 2;
constexpr uint32_t kTransformDisable = 0;
// Keys that count only for a parameter without a texture: bindTextureParam answers them with the
// environment cube and the black texture.
constexpr uint32_t kEnvironmentCubeKey = 0x7000000;
constexpr uint32_t kBlackTextureKey = 0x6000003;

// The order of the list is the order of preference, and nothing after the first success is probed.
template <typename Test>
F firstOf(std::initializer_list<F> candidates, F otherwise, Test test) {
  for (F f : candidates) {
    if (test(f)) return f;
  }
  return otherwise;
}

gfx::BaseTexture* deviceOf(const BaseTexture* t) { return t ? t->deviceTexture : nullptr; }

// The axes whose wrap bit is clear: clamped by the binding, wrapped again after it.
void addressUnwrapped(gfx::Device& d, uint32_t stage, const MaterialParam& p, uint32_t mode) {
  if (!(p.flags() & MaterialParam::kWrapU)) d.SetSamplerState(stage, gfx::D3DSAMP_ADDRESSU, mode);
  if (!(p.flags() & MaterialParam::kWrapV)) d.SetSamplerState(stage, gfx::D3DSAMP_ADDRESSV, mode);
}

}  // namespace

void initialKindFormats(uint32_t (&formats)[kTextureKindCount]) {
  std::copy(std::begin(kKindDefaults), std::end(kKindDefaults), formats);
}

// Plain-texture support counts only when the answer is exactly D3D_OK; every later
// test takes any success.
void C3DLow::SelectFormats() {
  step(__func__);
  Local& l = *local_;
  const gfx::System& s = *l.direct3D;
  auto ad = static_cast<uint32_t>(adapter);
  // The checks below are made against the display format. The back buffer format serves only if
  // the swap chain cannot tell the real one, for instance with A8R8G8B8 as back buffer over an
  // X8R8G8B8 display.
  F display = l.presentParams.BackBufferFormat;
  gfx::SwapChain* chain = nullptr;
  if (gfx::succeeded(l.device->GetSwapChain(0, &chain))) {
    gfx::DisplayMode mode;
    if (gfx::succeeded(chain->GetDisplayMode(&mode))) display = mode.Format;
    // GetSwapChain hands out a reference that has to be given back, whether or not the mode could
    // be read.
    chain->Release();
  }
  auto passes = [&](uint32_t usage, gfx::ResourceType type, F f) {
    return gfx::succeeded(s.CheckDeviceFormat(ad, gfx::D3DDEVTYPE_HAL, display, usage, type, f));
  };
  auto match = [&](F target, F depth) {
    return gfx::succeeded(
        s.CheckDepthStencilMatch(ad, gfx::D3DDEVTYPE_HAL, display, target, depth));
  };
  auto plain = [&](F f) {
    return s.CheckDeviceFormat(ad, gfx::D3DDEVTYPE_HAL, display, 0, gfx::D3DRTYPE_TEXTURE, f) ==
           gfx::D3D_OK;
  };
  auto target = [&](F f) { return passes(gfx::D3DUSAGE_RENDERTARGET, gfx::D3DRTYPE_TEXTURE, f); };
  bool dxt1 = plain(gfx::D3DFMT_DXT1), dxt3 = plain(gfx::D3DFMT_DXT3),
       dxt5 = plain(gfx::D3DFMT_DXT5);
  bool r5g5b5 = plain(gfx::D3DFMT_X1R5G5B5) || plain(gfx::D3DFMT_A1R5G5B5);
  auto& k = kindFormats;
  // Kinds 0 and 1 come first because later kinds fall back on them: 2 and 6 on kind 0, and 3, 7
  // and 13 on kind 1. An adapter without a 24-bit or 32-bit format thus uses R5G6B5 for kind 2 if
  // it has that.
  k[0] = firstOf({gfx::D3DFMT_R5G6B5, gfx::D3DFMT_X1R5G5B5, gfx::D3DFMT_A1R5G5B5,
                  gfx::D3DFMT_X4R4G4B4, gfx::D3DFMT_A4R4G4B4, gfx::D3DFMT_X8R8G8B8},
                 gfx::D3DFMT_UNKNOWN, plain);
  k[1] = firstOf({gfx::D3DFMT_A4R4G4B4, gfx::D3DFMT_A1R5G5B5, gfx::D3DFMT_A8R8G8B8},
                 gfx::D3DFMT_UNKNOWN, plain);
  k[2] = firstOf({gfx::D3DFMT_R8G8B8, gfx::D3DFMT_X8R8G8B8, gfx::D3DFMT_A8R8G8B8},
                 static_cast<F>(k[0]), plain);
  k[3] = plain(gfx::D3DFMT_A8R8G8B8) ? gfx::D3DFMT_A8R8G8B8 : k[1];
  k[6] = dxt1 ? gfx::D3DFMT_DXT1 : k[0];
  k[7] = dxt5 ? gfx::D3DFMT_DXT5 : k[1];
  k[13] = dxt5 ? gfx::D3DFMT_DXT3 : k[1];
  allDxtFlag = dxt1 && dxt3 && dxt5;
  k[4] = k[5] = k[3];
  F target32 = firstOf({gfx::D3DFMT_A8R8G8B8, gfx::D3DFMT_X8R8G8B8, gfx::D3DFMT_R8G8B8},
                       gfx::D3DFMT_UNKNOWN, target);
  // Settled before the mipmap and depth probes, which both ask about the format in kind 9.
  if (target32) k[9] = target32;
  targetAutoMipmap = (l.caps.Caps2 & gfx::D3DCAPS2_CANAUTOGENMIPMAP) &&
                     passes(gfx::D3DUSAGE_RENDERTARGET | gfx::D3DUSAGE_AUTOGENMIPMAP,
                            gfx::D3DRTYPE_TEXTURE, static_cast<F>(k[9]));
  if (target32) {
    // The depth format must work together with the colour target in kind 9, not merely exist. If
    // none does, the table keeps its previous entry.
    k[10] = firstOf({gfx::D3DFMT_D32, gfx::D3DFMT_D24S8, gfx::D3DFMT_D24X8}, static_cast<F>(k[10]),
                    [&](F f) {
                      return passes(gfx::D3DUSAGE_DEPTHSTENCIL, gfx::D3DRTYPE_SURFACE, f) &&
                             match(static_cast<F>(k[9]), f);
                    });
  }
  // A float target counts only if it can be used with the depth format in kind 10, so these probes
  // have to follow the choice of that kind.
  auto floatTarget = [&](F f) { return target(f) && match(f, static_cast<F>(k[10])); };
  k[15] = firstOf({gfx::D3DFMT_R32F, gfx::D3DFMT_G16R16F}, gfx::D3DFMT_UNKNOWN, floatTarget);
  k[16] = firstOf({gfx::D3DFMT_A16B16G16R16F, gfx::D3DFMT_A32B32G32R32F}, gfx::D3DFMT_UNKNOWN,
                  floatTarget);
  // This kind is only sampled, so it needs neither render target support nor a matching depth
  // format.
  k[19] = firstOf({gfx::D3DFMT_A16B16G16R16F, gfx::D3DFMT_A32B32G32R32F}, gfx::D3DFMT_UNKNOWN,
                  [&](F f) { return passes(0, gfx::D3DRTYPE_TEXTURE, f); });
  k[18] = floatTarget(gfx::D3DFMT_A32B32G32R32F) ? gfx::D3DFMT_A32B32G32R32F : gfx::D3DFMT_UNKNOWN;
  k[17] = firstOf({gfx::D3DFMT_R16F, gfx::D3DFMT_R32F}, gfx::D3DFMT_UNKNOWN, floatTarget);
  k[14] = passes(gfx::D3DUSAGE_DEPTHSTENCIL, gfx::D3DRTYPE_TEXTURE, gfx::D3DFMT_D24X8) &&
                  match(static_cast<F>(k[3]), gfx::D3DFMT_D24X8)
              ? gfx::D3DFMT_D24X8
              : gfx::D3DFMT_UNKNOWN;
  F target16 = firstOf({gfx::D3DFMT_A1R5G5B5, gfx::D3DFMT_X1R5G5B5, gfx::D3DFMT_R5G6B5},
                       gfx::D3DFMT_UNKNOWN, target);
  if (target16) {
    k[11] = target16;
    k[12] = firstOf({gfx::D3DFMT_D16, gfx::D3DFMT_D15S1}, static_cast<F>(k[12]),
                    [&](F f) { return passes(0, gfx::D3DRTYPE_SURFACE, f) && match(target16, f); });
  }
  // If just one of the two target depths exists, its colour and depth formats serve both pairs.
  // Without a 32-bit target, kind 9 could become A1R5G5B5 and kind 10 D16.
  if (!target32 && target16) {
    k[9] = k[11];
    k[10] = k[12];
  } else if (target32 && !target16) {
    k[11] = k[9];
    k[12] = k[10];
  }
  // Kinds 2 and 3 have already fallen back on 0 and 1, so their messages concern adapters where
  // the 16-bit choice is missing too. The R5G5B5 test stands apart: one of its two formats must
  // exist even if no kind uses it.
  if (!k[0]) FatalFormatError("No 16bit format found");
  if (!k[2]) FatalFormatError("No 32bit format found");
  if (!k[1]) FatalFormatError("No 16bit format with alpha found");
  if (!k[3]) FatalFormatError("No 32bit format with alpha found");
  if (!target32 && !target16) FatalFormatError("No RenderTarget format found");
  if (!r5g5b5) FatalFormatError("No R5G5B5 format found");
}

TextureManager* C3DLow::textureManager() const { return local_->textures.get(); }

Texture* C3DLow::CreateTexture(int32_t w, int32_t h, int32_t levels, TextureKind kind) {
  TextureManager* m = textureManager();
  return m && local_->device ? m->CreateRenderTarget(w, h, levels, kind) : nullptr;
}

Texture* C3DLow::CreateTextureFromMemory(const void* data, uint32_t size, TextureKind kind,
                                         int mipmaps) {
  TextureManager* m = textureManager();
  return m && local_->device ? m->CreateFromMemory(data, size, kind, mipmaps) : nullptr;
}

Texture* C3DLow::CreateTextureFromFile(const char* path, TextureKind kind, int mipmaps) {
  TextureManager* m = textureManager();
  return m && local_->device ? m->CreateFromFile(path, kind, mipmaps) : nullptr;
}

CubeTexture* C3DLow::CreateCubeTexture(int32_t edge, int32_t levels, TextureKind kind) {
  TextureManager* m = textureManager();
  if (!m || !local_->device) return nullptr;
  // Without mipmapped cube maps the requested level count is ignored and a single level is made.
  return m->CreateCubeTexture(edge, mipCubeMaps ? levels : 1, kind);
}

int32_t C3DLow::GetTextureCount() const {
  TextureManager* m = textureManager();
  return m ? m->textureCount() : 0;
}

int32_t C3DLow::GetTextureMemory() const {
  TextureManager* m = textureManager();
  // The manager counts in 64 bits; 3 GB would not fit the result and is reported as 2147483647.
  return m ? static_cast<int32_t>(std::min<int64_t>(m->CheckMemoryUsage(), INT32_MAX)) : 0;
}

int32_t C3DLow::GetPendingRenderTextureCount() const {
  TextureManager* m = textureManager();
  return m ? static_cast<int32_t>(m->pendingCount()) : 0;
}

// Returns an index into the kind table. A four-character code takes precedence over the RGB flags,
// and whatever is not recognised, 32-bit RGB included, becomes kind 3.
TextureKind C3DLow::TextureKindForDDS(const DdsPixelFormat& pf) {
  if (pf.flags & DdsPixelFormat::kFourCC) {
    switch (pf.fourCC) {
      case gfx::D3DFMT_DXT1: return 6;
      // The premultiplied variants DXT2 and DXT4 share their block layout with DXT3 and DXT5 and
      // so use the same kinds.
      case gfx::D3DFMT_DXT2:
      case gfx::D3DFMT_DXT3: return 13;
      case gfx::D3DFMT_DXT4:
      case gfx::D3DFMT_DXT5: return 7;
      default: return 3;
    }
  }
  if (pf.flags & DdsPixelFormat::kRgb) {
    if (pf.rgbBitCount == 16) return (pf.flags & DdsPixelFormat::kAlphaPixels) ? 1 : 0;
    if (pf.rgbBitCount == 24) return 2;
  }
  return 3;
}

// Returns 0 when no size can be given: a negative level, an empty image, a code that is not a
// block format, neither flag set, or a size beyond 32 bits. A 64 x 64 image of 32 bits takes 64 *
// 64 * 4 = 16384 bytes at level 0.
uint32_t C3DLow::DDSMipLevelSize(int32_t level, int32_t width, int32_t height,
                                 const DdsPixelFormat& pf) {
  if (level < 0 || width <= 0 || height <= 0) return 0;
  auto l = static_cast<uint32_t>(level);
  auto w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
  uint64_t bytes = 0;
  if (pf.flags & DdsPixelFormat::kFourCC) {
    const gfx::FormatInfo* info = gfx::findFormat(static_cast<F>(pf.fourCC));
    if (info && info->layout == gfx::Layout::Block)
      bytes = host::gfxu::mipLevelBytes(*info, w, h, l);
  } else if (pf.flags & DdsPixelFormat::kRgb) {
    // Multiplied in 64 bits, because 65536 x 65536 x 4 would wrap to 0 in 32 bits and escape the
    // test below.
    bytes = uint64_t{host::gfxu::mipLevelEdge(w, l)} * host::gfxu::mipLevelEdge(h, l) *
            (pf.rgbBitCount / 8);
  }
  return bytes > UINT32_MAX ? 0 : static_cast<uint32_t>(bytes);
}

// The cache owns the surface and adds no reference for the caller, so a pointer from an earlier
// call may have been released by a later one that needed the room.
gfx::Surface* C3DLow::GetDepthSurface(uint32_t w, uint32_t h) {
  Local& l = *local_;
  if (!depthSurfaceFormat || !l.device) return nullptr;
  for (int i = 0; i < depthSurfaceCount; ++i) {
    gfx::Surface* s = l.depthSurfaces[i];
    if (s->width() == w && s->height() == h) return s;
  }
  // When the cache is full, the surface in slot 0 goes and the last one moves into its place,
  // which keeps the used slots contiguous. With room for three, A B C becomes C B, and the new
  // surface D makes it C B D.
  if (depthSurfaceCount == kMaxDepthSurfaces) {
    l.depthSurfaces[0]->Release();
    l.depthSurfaces[0] = l.depthSurfaces[--depthSurfaceCount];
    l.depthSurfaces[depthSurfaceCount] = nullptr;
  }
  gfx::Surface* s = nullptr;
  if (gfx::failed(l.device->CreateDepthStencilSurface(w, h, static_cast<F>(depthSurfaceFormat),
                                                      gfx::D3DMULTISAMPLE_NONE, 0, 1, &s))) {
    return nullptr;
  }
  l.depthSurfaces[depthSurfaceCount++] = s;
  return s;
}

// The callers check the device and the stage. The result is that of SetTexture, or 0 when no cube
// at all is available, in which case the stage keeps its previous texture.
int32_t C3DLow::bindTextureParam(uint32_t stage, const MaterialParam& p) {
  Local& l = *local_;
  gfx::Device& d = *l.device;
  if (p.kind() == MaterialParam::kCubeTexture) {
    SetSamplerFilter(stage, 2, 1);
    const BaseTexture* cube = p.texture;
    if (!cube) {
      bool environment = p.key == kEnvironmentCubeKey && environmentCube;
      cube = environment ? environmentCube : l.blackCubeTexture;
      if (!cube) return 0;
      return d.SetTexture(stage, cube->deviceTexture);
    }
    // A cube that is not ready is replaced by the black one for this binding; the parameter keeps
    // its own cube and gets it as soon as it is ready.
    return d.SetTexture(stage, cube->ready ? cube->deviceTexture : deviceOf(l.blackCubeTexture));
  }
  // Flag bits 2-3: 0 -> preset 1, 4 -> preset 2, 8 or 12 -> preset 0.
  uint32_t filter = p.flags() & MaterialParam::kFilterBits;
  SetSamplerFilter(stage, filter == 0 ? 1 : filter == 4 ? 2 : 0, 0);
  // Leaves before the addressing is touched, which matches ResetMaterialTextureAddress: that also
  // does nothing without a texture.
  if (!p.texture) {
    return d.SetTexture(stage, p.key == kBlackTextureKey ? deviceOf(l.blackTexture)
                                                         : deviceOf(l.placeholderTexture));
  }
  addressUnwrapped(d, stage, p, kAddressClamp);
  return d.SetTexture(stage,
                      p.texture->ready ? p.texture->deviceTexture : deviceOf(l.placeholderTexture));
}

int32_t C3DLow::BindMaterialTexture(uint32_t stage, const MaterialParam& p) {
  if (!local_->device || stage >= kStageCount) return gfx::D3DERR_INVALIDCALL;
  return bindTextureParam(stage, p);
}

void C3DLow::BindMaterialTextureWithTransform(uint32_t stage, const MaterialParam& p) {
  if (!local_->device || stage >= kStageCount) return;
  bindTextureParam(stage, p);
  // Cubes and substitutes for a missing texture are bound without a transform.
  if (p.kind() == MaterialParam::kCubeTexture || !p.texture ||
      !(p.flags() & MaterialParam::kUvTransform)) {
    return;
  }
  gfx::Matrix m;
  m.m[0][0] = p.scaleU();
  m.m[1][1] = p.scaleV();
  // Scaling works about the centre of the texture: u becomes (u - 0.5 - offsetU) * scaleU + 0.5,
  // and v the same with offsetV added. With scale 2 and offset 0 the term is -0.5, so u = 0.5
  // stays at 0.5. For two coordinates the translation belongs in the third row.
  m.m[2][0] = 0.5f - (p.offsetU() + 0.5f) * p.scaleU();
  m.m[2][1] = (p.offsetV() - 0.5f) * p.scaleV() + 0.5f;
  gfx::Device& d = *local_->device;
  d.SetTransform(gfx::D3DTS_TEXTURE0 + stage, &m);
  d.SetTextureStageState(stage, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, kTransformCount2);
}

// Needs the same parameter as the binding, since the flags tell which axes were clamped.
void C3DLow::ResetMaterialTextureAddress(uint32_t stage, const MaterialParam& p) {
  if (!local_->device || stage >= kStageCount) return;
  if (p.kind() == MaterialParam::kTexture && p.texture) {
    addressUnwrapped(*local_->device, stage, p, c3d::kAddressWrap);
  }
}

void C3DLow::UnbindMaterialTexture(uint32_t stage, const MaterialParam& p) {
  if (!local_->device || stage >= kStageCount) return;
  if (p.kind() == MaterialParam::kTexture && p.texture) {
    ResetMaterialTextureAddress(stage, p);
    // Turning the flag off is enough, because the stage then ignores the matrix that is still set.
    local_->device->SetTextureStageState(stage, gfx::D3DTSS_TEXTURETRANSFORMFLAGS,
                                         kTransformDisable);
  }
  // Done for cubes and empty parameters too, since the binding may have put a texture of the
  // renderer's own on the stage.
  local_->device->SetTexture(stage, nullptr);
}
