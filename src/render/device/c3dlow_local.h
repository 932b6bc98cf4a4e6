#pragma once
#include "host/gfx/shader.h"
#include "host/gfx/system.h"
#include "host/gfx/types.h"
#include "render/device/batch.h"
#include "render/device/c3dlow.h"
#include "render/device/occlusion_query.h"
#include "render/device/particle_state.h"
#include "render/device/vertex_decl.h"

// The device layer's own view of the graphics and window layers: the objects and
// records only its sources and tests see.
namespace gfx = host::gfx;

// Device numbers the layer sends that the graphics layer does not name.
namespace c3d {
constexpr uint32_t kFillSolid = 3;
constexpr uint32_t kCmpLessEqual = 4;
constexpr uint32_t kBlendOne = 2;
constexpr uint32_t kBlendSrcAlpha = 5;
constexpr uint32_t kBlendInvSrcAlpha = 6;
constexpr uint32_t kBlendOpAdd = 1;
constexpr uint32_t kFogLinear = 3;
constexpr uint32_t kMaterialSource = 0;
constexpr uint32_t kAddressWrap = 1;
constexpr uint32_t kArgTextureFactor = 3;
constexpr uint32_t kSpecularEnable = 29;
constexpr uint32_t kFogVertexMode = 140;
constexpr uint32_t kColorVertex = 141;
constexpr uint32_t kLocalViewer = 142;
constexpr uint32_t kNormalizeNormals = 143;
constexpr uint32_t kDiffuseMaterialSource = 145;
constexpr uint32_t kSpecularMaterialSource = 146;
constexpr uint32_t kAmbientMaterialSource = 147;
constexpr uint32_t kEmissiveMaterialSource = 148;
constexpr uint32_t kBlendOpState = 171;
constexpr uint32_t kMipmapLodBias = 8;
constexpr uint32_t kNormalPriorityClass = 0x20;
constexpr uint32_t kCullClockwise = 2;
constexpr uint32_t kCullCounterClockwise = 3;
constexpr uint32_t kCmpLess = 2;
constexpr uint32_t kCmpGreater = 5;
constexpr uint32_t kCmpAlways = 8;
constexpr uint32_t kBlendZero = 1;
constexpr uint32_t kBlendSrcColor = 3;
constexpr uint32_t kBlendInvSrcColor = 4;
constexpr uint32_t kBlendDestColor = 9;
constexpr uint32_t kBlendFactor = 14;
constexpr uint32_t kBlendInvFactor = 15;
constexpr uint32_t kBlendOpSubtract = 2;
constexpr uint32_t kBlendOpMin = 4;
constexpr uint32_t kBlendOpMax = 5;
constexpr uint32_t kAlphaRef = 24;
constexpr uint32_t kAlphaFunc = 25;
constexpr uint32_t kFogColor = 34;
constexpr uint32_t kFogStart = 36;
constexpr uint32_t kFogEnd = 37;
constexpr uint32_t kBlendFactorState = 193;
constexpr uint32_t kFilterAnisotropic = 3;
constexpr uint32_t kColorWriteAll = 15;
constexpr uint32_t kColorWriteAlpha = 8;
}  // namespace c3d

// Shader versions compare by their low 16 bits (major.minor).
constexpr bool shaderVersionAtLeast(uint32_t version, uint32_t major, uint32_t minor) {
  return (version & 0xFFFF) >= (major << 8 | minor);
}

// The kind table before the first probe.
void initialKindFormats(uint32_t (&formats)[kTextureKindCount]);

// 32 for the 32-bit back-buffer formats, 16 for the 16-bit ones, else `otherwise`.
int16_t bitsOfFormat(uint32_t format, int16_t otherwise);

// i from 0 to 255: trunc(pow(i / 255, gamma) x 65535), in double and kept in range.
void buildGammaRamp(float gamma, gfx::GammaRamp& ramp);

// One sampler-filter preset: min, mag and mip filters and the maximum anisotropy.
struct SamplerFilter {
  uint32_t min, mag, mip, maxAnisotropy;
};

struct C3DLow::Local {
  gfx::System* direct3D = nullptr;
  // The hardware check's copy of the same object.
  gfx::System* direct3DCheck = nullptr;
  gfx::Device* device = nullptr;
  VertexDeclCache vertexDecls{device};
  gfx::Caps caps;
  gfx::PresentParameters presentParams;
  gfx::AdapterIdentifier adapterIdentifier;
  gfx::Light fixedLight;
  gfx::Surface* backBuffer = nullptr;
  gfx::Surface* depthSurface = nullptr;
  // The locked screenshot of CaptureScreen.
  gfx::Surface* captureSurface = nullptr;
  gfx::Surface* depthSurfaces[kMaxDepthSurfaces] = {};
  AdapterRow adapters[kMaxAdapters];
  int adapterCount = 0;
  gfx::GammaRamp ramp;
  std::unique_ptr<VertexBufferManager> vertexBuffers;
  std::unique_ptr<TextureManager> textures;
  std::unique_ptr<IndexBufferManager> indexBuffers;
  BatchState batch;
  IndexedBatchState indexedBatch;
  Texture* placeholderTexture = nullptr;
  Texture* blackTexture = nullptr;
  Texture* whiteTexture = nullptr;
  CubeTexture* blackCubeTexture = nullptr;
  SamplerFilter filterPresets[kFilterPresetCount] = {};
  // The preset each stage had last.
  int32_t stageFilter[kStageCount] = {};
  // The font cache, newest first, and the font of SetFont.
  FontHandle* fonts = nullptr;
  FontHandle* currentFont = nullptr;
  // Open videos, newest first.
  C3DLowVideo* videos = nullptr;
  // Query objects, newest first, and the holder lists.
  C3DLowOcclusionQuery* occlusionQueries = nullptr;
  QueryHolder holdersInUse;
  QueryHolder holdersFree;
  // Particle, skidmark and light-sprite drawing.
  ParticleState particles;
  // The shaders that write the shadow tile map.
  gfx::VertexShader* tileShadowVS = nullptr;
  gfx::PixelShader* tileShadowPS = nullptr;
  EffectResources effects;
};
