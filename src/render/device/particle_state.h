#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/math.h"
#include "render/device/records.h"
#include "render/device/vdf.h"

class C3DLow;
class RenderMaterial;

namespace host::gfx {
class Device;
}

// GetAmbientColor packed as 0xFF000000 | r << 16 | g << 8 | b (each truncate(x 255)).
uint32_t ambientTint(const C3DLow& low);
// Stage 1 multiplies colour and alpha by the texture factor; the reset disables it.
void modulateStage1ByTextureFactor(host::gfx::Device& d);
void disableStage1(host::gfx::Device& d);

// The vertices particle, skidmark and light-sprite drawing writes, one per VDF.
struct LitVertex {
  static constexpr uint32_t kVdf = 0x281;
  Vec3 position;
  uint32_t diffuse;
  float u, v;
};
// The sprite material expands the corner (x, y) turned by angle a around the position.
struct SpriteShaderVertex {
  static constexpr uint32_t kVdf = 0x100481;
  Vec3 position;
  uint32_t diffuse;
  float corner[4];
  float u, v;
};
// The triangle material turns the corner offset by the orientation.
struct TriangleShaderVertex {
  static constexpr uint32_t kVdf = 0x100c81;
  Vec3 position;
  uint32_t diffuse;
  float orientation[4];
  float offset[2];
  float u, v;
};
static_assert(sizeof(LitVertex) == VDFStride(LitVertex::kVdf));
static_assert(sizeof(SpriteShaderVertex) == VDFStride(SpriteShaderVertex::kVdf));
static_assert(sizeof(TriangleShaderVertex) == VDFStride(TriangleShaderVertex::kVdf));

// The colour with its alpha byte replaced by truncate(alpha x factor), kept in 0..255
// (growth factors can exceed 1; a NaN gives 0).
inline uint32_t scaleAlpha(uint32_t colour, float factor) {
  float a = float(colour >> 24) * factor;
  uint32_t alpha = a > 0 ? uint32_t(std::min(a, 255.0f)) : 0;
  return (colour & 0xFFFFFF) | alpha << 24;
}

// Where the light-sprite texture keeps the glow, the rays and the flares. A mode sets
// only its own parts; the others keep what the last mode that set them left.
struct LensFlareLayout {
  float glow[4] = {};  // uL, vT, uR, vB
  float rayU[2] = {};  // uL, uR
  float rayRowHeight = 0;
  float flareBase = 0, flareColumnWidth = 0, flareRowHeight = 0;

  void setup(int32_t textureMode);
};

// What the three families keep from Begin to End; each is open while its pointer is set.
struct ParticleState {
  // Material types of the particle sprite and triangle materials.
  static constexpr uint32_t kSpriteMaterialType = 83;
  static constexpr uint32_t kTriangleMaterialType = 84;

  const ParticleDrawParams* params = nullptr;
  int32_t mode = 0;
  bool fixedFunction = false;
  // The fixed-function path tinted stage 1, which the end resets.
  bool tinted = false;
  RenderMaterial* spriteMaterial = nullptr;
  RenderMaterial* triangleMaterial = nullptr;
  const SkidDrawSet* skidSet = nullptr;
  const LensFlareStyle* style = nullptr;
  int32_t lightKind = 0;
  LensFlareLayout layout;
  // A device occlusion query could be made when the effects were set up.
  bool queriesSupported = false;
};
