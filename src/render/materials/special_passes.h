#pragma once
// The pass routines and loaders of the special family, which its descriptor table
// names, and what they share.
#include <array>
#include <cstdint>
#include <span>

#include "host/gfx/device.h"
#include "render/materials/special_shader.h"

class C3DLow;
class ShaderConstants;

namespace special {

// Parameter positions of each class, in the order its table row adds them.
enum GlowParam { GlowBase, GlowTexture, GlowColour2, GlowColour0, GlowIntensity, GlowStep, GlowDuration, GlowCount,
                 GlowTint };
enum VertexColourParam { VcTexture, VcFog };
enum SpriteParam { SpriteTexture, SpriteColour2, SpriteRight, SpriteUp };
enum WrapperParam { WrapColour0, WrapColour2, WrapTexture, WrapWidth, WrapHeight };
enum BlobParam { BlobColour0, BlobColour1, BlobPower, BlobColour2 };
enum CasterParam { CasterTexture };
enum ProjectedParam { ProjectedRow0, ProjectedTexture = 4 };
enum WaterParam { WaterColour, WaterColour1, WaterPower, WaterSurface, WaterSecond, WaterWaves, WaterScrollA,
                  WaterScrollB, WaterWave0, WaterTint = WaterWave0 + 4, WaterPair };
enum BodyParam { BodyLayer2, BodyLayer3, BodyTexture3, BodyEnvironment, BodyDiffuse, BodyColour0, BodyColour2,
                 BodyLayerMode, BodyUnread, BodyStrength, BodySpecular, BodyPower, BodyBlend };
enum RimParam { RimEnvironment, RimDiffuse, RimColour0, RimColour2, RimStrength, RimSpecular, RimPower, RimBlend };
enum TreeParam { TreeLeaf, TreeLightmap, TreeColour2, TreeColour0, TreeAmplitude, TreeSpeed, TreeQ, TreeP };
enum ProjectorParam { ProjectorTexture, ProjectorRange, ProjectorRow0, ProjectorFov = 6, ProjectorDistance,
                      ProjectorTint, ProjectorMirror };

// One fragment-linked variant: its vertex fragments in order and its pixel fragments
// (none: no pixel shader).
struct Variant {
  const char* vertex[5];
  const char* pixel[2];
};

// What a pass routine works with; device and constants are there while the device
// is (a routine without them does nothing).
struct PassContext {
  SpecialShader& t;
  C3DLow& low;
  host::gfx::Device* d;
  ShaderConstants* c;
  MaterialLibrary* library;

  explicit PassContext(SpecialShader& technique);
  bool ready() const { return d && c && library; }
  int32_t level() const;
};

// The level-2 loader steps: status 0 and the variants linked from the file, or -1
// when it cannot be gathered.
void LinkVariants(SetContext& s, const char* file, std::span<const Variant> variants);
// Releases the variants, the linker, the pixel shader and the vertex shaders.
void ReleaseSet(SetContext& s);
// The register of logical sampler k, or ShaderPair::kNoSampler.
uint32_t SamplerOf(const ShaderPair& pair, int logical);
// Vertex constants c0 and c1 of a paraboloid half, with its cull mode.
void SetParaboloid(PassContext& p, int32_t mode);
// Seconds of simulation, the animation clock.
double AnimationTime();
// Whether the mode is a paraboloid half.
inline bool IsParaboloid(int32_t mode) { return mode == 10 || mode == 11; }
// Both texture addresses of a stage.
inline void SetAddress(host::gfx::Device& d, uint32_t stage, uint32_t mode) {
  d.SetSamplerState(stage, host::gfx::D3DSAMP_ADDRESSU, mode);
  d.SetSamplerState(stage, host::gfx::D3DSAMP_ADDRESSV, mode);
}

// Mode 9: 0 for alpha-tested owners, else the shared projector's pass.
int32_t DelegateProjection(SpecialShader& t, int32_t pass);
// The common mode tables.
int32_t OnePassEveryMode(SpecialShader& t, int32_t mode);
int32_t TwoPassesEveryMode(SpecialShader& t, int32_t mode);

// The animated glow (id 76) and the vertex-colour texture (77).
int32_t GlowSetMode(SpecialShader& t, int32_t mode);
int32_t GlowPass(SpecialShader& t, int32_t pass);
void GlowLoad(SetContext& s);
int32_t GlowMaxBones(const MaterialLibrary& library);
// The glow's frame of the clock: fmod(floor(t / D), N) with D and N held to their
// sound ranges.
int32_t GlowFrame(double seconds, float duration, int32_t count);
float GlowFrameDuration(float duration);
int32_t GlowFrameCount(int32_t count);
int32_t VertexColourSetMode(SpecialShader& t, int32_t mode);
int32_t VertexColourPass(SpecialShader& t, int32_t pass);
void VertexColourLoad(SetContext& s);

// Water (52).
int32_t WaterSetMode(SpecialShader& t, int32_t mode);
int32_t WaterPass(SpecialShader& t, int32_t pass);
void WaterLoad(SetContext& s);
// The PS 1.4 specular factor 64 / power + 0.2 held to 0..0.35; a power at or below 0
// gives 0.35.
float WaterFactor(float power);
// The scrolled wave layers: c18 and c19, and the far pair at `far` and far + 1.
void SetWaterWaves(PassContext& p, int32_t far);

// The car body (78), breakable glass (98) and rims (97).
int32_t CarSetMode(SpecialShader& t, int32_t mode);
int32_t CarPass(SpecialShader& t, int32_t pass);
void ChassisLoad(SetContext& s);
void BreakableGlassLoad(SetContext& s);
void RimLoad(SetContext& s);

// The bones a shader level leaves room for: (min(constants, 192) - reserved) / 6,
// never negative.
int32_t MaxBones(int32_t reserved);

// Trees (79).
int32_t TreeSetMode(SpecialShader& t, int32_t mode);
int32_t TreePass(SpecialShader& t, int32_t pass);
void TreeLoad(SetContext& s);
int32_t TreeMaxBones(const MaterialLibrary& library);
// (P != 0, Q == 0, 0, 0) as 1 and 0.
std::array<float, 4> TreeFlagConstant(int32_t p, int32_t q);
// The level-2 sway phase, t x S wrapped at 6.28318.
float TreeSwayPhase(double seconds, float speed);

// Sprites (82, 83, 84), foam (81) and the inset-view wrapper (80).
int32_t SpriteSetMode(SpecialShader& t, int32_t mode);
int32_t SpritePass(SpecialShader& t, int32_t pass);
void SpriteLoad(SetContext& s);
void SpriteRotateLoad(SetContext& s);
void TriangleLoad(SetContext& s);
int32_t FoamSetMode(SpecialShader& t, int32_t mode);
int32_t FoamPass(SpecialShader& t, int32_t pass);
void FoamLoad(SetContext& s);
int32_t WrapperSetMode(SpecialShader& t, int32_t mode);
int32_t WrapperPass(SpecialShader& t, int32_t pass);
// The inset texture's crop: u and v scales, (1, 1) for a surface without area.
void InsetScales(float surfaceWidth, float surfaceHeight, float textureWidth, float textureHeight, float& su,
                 float& sv);

// The shadow and projection materials.
int32_t BlobPass(SpecialShader& t, int32_t pass);
void BlobLoad(SetContext& s);
void BlobUnload(SetContext& s);
int32_t CasterPass(SpecialShader& t, int32_t pass);
void CasterLoad(SetContext& s);
int32_t DepthCasterPass(SpecialShader& t, int32_t pass);
void DepthCasterLoad(SetContext& s);
int32_t ProjectedShadowSetMode(SpecialShader& t, int32_t mode);
int32_t ProjectedShadowPass(SpecialShader& t, int32_t pass);
void ProjectedShadowLoad(SetContext& s);
int32_t ProjectorSetMode(SpecialShader& t, int32_t mode);
int32_t ProjectorPass(SpecialShader& t, int32_t pass);
// The projector's fixed pass; it answers 0.
int32_t BeginFixedPass(SpecialShader& t, int32_t pass);
// The falloff texel at (u, v).
float FalloffTexel(float u, float v);

}  // namespace special
