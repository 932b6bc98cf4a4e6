#pragma once
#include <cstdint>

#include "platform/math.h"

class Texture;
class C3DLowOcclusionQuery;

// The records the scene renderer hands to the device layer's particle, skidmark and
// light-sprite drawing (C3DLow::BeginParticles, BeginSkidmarks, BeginLightSprites and
// their draw calls). The renderer owns them; the device reads them between Begin and
// End. Particle and skidmark positions are in script units, light positions in
// renderer units.

struct ParticleDrawParams {
  static constexpr int32_t kColourPerParticle = 0x2;
  static constexpr int32_t kSizePerParticle = 0x4;
  static constexpr int32_t kStreakOffset = 0x8;
  static constexpr int32_t kUnlit = 0x10;
  static constexpr int32_t kAnglePerParticle = 0x20;
  static constexpr int32_t kAnchorShift = 0x80;

  // Drawing needs it present and ready.
  Texture* texture = nullptr;
  float uL = 0, vT = 0, uR = 1, vB = 1;
  // Added to spark velocities with kStreakOffset.
  Vec3 streakOffset{};
  float anchorShift = 0;
  // Not used by the modes the device draws.
  float pointSize = 0;
  int32_t flags = 0;
};

struct ParticleSprite {
  Vec3 position;
  float size;
  float uOffset, vOffset;
  uint32_t colour;
  float angle;
};

struct ParticleSpark {
  Vec3 position;
  float size;
  uint32_t colour;
  Vec3 velocity;
  float stretch;
};

struct ParticleTriangle {
  Vec3 position;
  float size;
  float texCoords[3][2];
  // x, y, z, w.
  float orientation[4];
  uint32_t colour;
};

struct SkidPoint {
  Vec3 centre;
  Vec3 halfWidth;
  float leftU, leftV, rightU, rightV;
  uint32_t colour;
  // The distance from the previous point.
  float segmentLength;
};

// A run of points in a ring buffer, oldest first: the walk goes from ringStart +
// first towards ringEnd (one past the last point) and wraps to ringStart.
struct SkidStrip {
  int32_t first = 0;
  int32_t count = 0;
  float fadeScale = 1;
  const SkidPoint* ringStart = nullptr;
  const SkidPoint* ringEnd = nullptr;
};

struct SkidDrawSet {
  Texture* texture = nullptr;
  float fadeLength = 0;
  float fadeAlpha = 1;
  // The live end continues the newest end of every strip with points A and B.
  uint8_t liveEnd = 0;
  SkidPoint liveEndA{};
  SkidPoint liveEndB{};
};

struct LensFlareStyle {
  static constexpr int32_t kFadeByNdotV = 0x1;
  static constexpr int32_t kFadeByNdotH = 0x2;
  static constexpr int32_t kFlareDistanceTable = 0x4;
  static constexpr int32_t kDirectional = 0x8;

  Texture* texture = nullptr;
  // 0 glow only, 1 glow and rays, 2 glow, rays and flares on one texture.
  int32_t textureMode = 0;
  float glowMinSize = 0, glowMaxSize = 0;
  int32_t rayCount = 0;
  float rayMinWidth = 0, rayMaxWidth = 0, rayMinLength = 0, rayMaxLength = 0;
  // Degrees.
  float rayFirstAngle = 0;
  float rayRotation = 0;
  int32_t flareCount = 0;
  float flareMinSize = 0, flareMaxSize = 0;
  float flareDistances[8] = {};
  float minNdotV = 0;
  float glowOffset = 0;
  int32_t flags = 0;
  float attenuationConstant = 1, attenuationLinear = 0, attenuationQuadratic = 0;
};

struct LensFlareLight {
  // The direction for a directional style.
  Vec3 position{};
  uint32_t colour = 0xFFFFFFFF;
  float ndotV = 1, ndotH = 1;
  C3DLowOcclusionQuery* query = nullptr;
};

// The last operation of every render-instance kind, and a test that always passes:
// does nothing and answers 1.
int ReturnTrueStub(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);
