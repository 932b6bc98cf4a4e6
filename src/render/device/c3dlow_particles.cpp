// Particles: camera-facing sprites, stretched sparks and oriented triangles written
// straight into the batch, in runs that each take one reservation.
#include <algorithm>
#include <cmath>
#include <utility>

#include "host/gfx/device.h"
#include "host/os/debug_output.h"
#include "render/device/c3dlow_local.h"
#include "render/device/material_services.h"
#include "render/device/particle_state.h"

namespace {

constexpr int kModeSprites = 0;
constexpr int kModeSparks = 1;
constexpr int kModeTriangles = 3;
constexpr int32_t kRunQuads = 256;
constexpr int32_t kRunTriangles = 341;
constexpr uint32_t kTextureKey = 0x6000000;
constexpr uint32_t kUpKey = 0x3000000;
constexpr uint32_t kRightKey = 0x3000001;
constexpr uint32_t kAddedLightKey = 2;
// The corner offsets of a triangle in its own plane, as multiples of its size.
constexpr float kCornerX = 0.866f;
constexpr float kCornerY = -0.5f;

// The camera's right and up vectors in world space: the first two columns of m.
Vec3 rightOf(const Mat44& m) { return {m.m[0][0], m.m[1][0], m.m[2][0]}; }
Vec3 upOf(const Mat44& m) { return {m.m[0][1], m.m[1][1], m.m[2][1]}; }

// What every particle of a run shares.
struct ParticleFrame {
  // This is a reference to the caller's block. BeginParticles keeps only the pointer, so the block
  // has to stay alive and unchanged until EndParticles.
  const ParticleDrawParams& params;
  // These are filled in only where the CPU builds camera-facing corners: fixed-function sprites
  // and sparks. Shader sprites and triangles leave them empty, so their writers must not read
  // them.
  Vec3 right, up;

  bool has(int32_t flag) const { return (params.flags & flag) != 0; }
  // Without the flag every vertex is opaque white and the particle's own colour is never read.
  uint32_t colour(uint32_t own) const { return has(ParticleDrawParams::kColourPerParticle) ? own : 0xFFFFFFFF; }
  // Sizes take the same factor of 10 as positions. A size of 2 becomes 20 with the flag set;
  // without it each particle gets 10, whatever it carries.
  float size(float own) const { return 10 * (has(ParticleDrawParams::kSizePerParticle) ? own : 1); }
};

// Runs of at most `run` particles, each written into one reservation of
// run x perParticle vertices; a failed reservation ends the list.
template <typename Particle, typename Write>
void inRuns(C3DLow& low, const Particle* list, int32_t count, int32_t run, int32_t perParticle,
            Write write) {
  // For example, 600 sprites in runs of 256 go out as 256, 256 and 88. The last run reserves only
  // what is left.
  for (int32_t done = 0; done < count;) {
    int32_t n = std::min(run, count - done);
    void* at = low.ReserveVertices(n * perParticle);
    if (!at) return;
    // The writer has to fill all n x perParticle vertices, since that is exactly what was
    // reserved.
    write(at, list + done, n);
    done += n;
  }
}

// All four vertices carry the same centre; the signed offsets beside it say which corner each one
// is. Size 10 gives y offsets of -10 and 10 with no anchor shift, and 0 and 20 with a shift of 1,
// so the shift moves the quad in units of its half height.
void writeShaderSprites(const ParticleFrame& f, void* out, const ParticleSprite* sprites, int32_t n) {
  const ParticleDrawParams& p = f.params;
  float k = f.has(ParticleDrawParams::kAnchorShift) ? p.anchorShift : 0;
  auto* v = static_cast<SpriteShaderVertex*>(out);
  for (const ParticleSprite* s = sprites; s < sprites + n; ++s, v += 4) {
    Vec3 at = s->position * 10;
    uint32_t c = f.colour(s->colour);
    float size = f.size(s->size);
    float a = f.has(ParticleDrawParams::kAnglePerParticle) ? s->angle : 0;
    float uL = p.uL + s->uOffset, uR = p.uR + s->uOffset;
    // v is flipped after the particle's offset is added: vT 0.5 with an offset of 0.25 is written
    // as 0.25, and vB 1 as -0.25. Nothing wraps the result into 0..1.
    float vT = 1 - (p.vT + s->vOffset), vB = 1 - (p.vB + s->vOffset);
    v[0] = {at, c, {size, (k - 1) * size, a, 0}, uR, vT};
    v[1] = {at, c, {-size, (k - 1) * size, a, 0}, uL, vT};
    v[2] = {at, c, {-size, (k + 1) * size, a, 0}, uL, vB};
    v[3] = {at, c, {size, (k + 1) * size, a, 0}, uR, vB};
  }
}

void writeFixedSprites(const ParticleFrame& f, void* out, const ParticleSprite* sprites, int32_t n) {
  const ParticleDrawParams& p = f.params;
  // These are two half diagonals of the square. Adding a and b, then subtracting them, walks round
  // the outline in order, which a quad needs. Size is therefore half a side: 20 gives a sprite 40
  // wide. The particle's angle and the anchor shift play no part on this path.
  Vec3 a = -f.right - f.up, b = f.right - f.up;
  auto* v = static_cast<LitVertex*>(out);
  for (const ParticleSprite* s = sprites; s < sprites + n; ++s, v += 4) {
    Vec3 at = s->position * 10;
    uint32_t c = f.colour(s->colour);
    float size = f.size(s->size);
    float uL = p.uL + s->uOffset, uR = p.uR + s->uOffset;
    float vT = 1 - (p.vT + s->vOffset), vB = 1 - (p.vB + s->vOffset);
    v[0] = {at + size * a, c, uL, vT};
    v[1] = {at + size * b, c, uR, vT};
    v[2] = {at - size * a, c, uR, vB};
    v[3] = {at - size * b, c, uL, vB};
  }
}

void writeSparks(const ParticleFrame& f, const Mat44& n, void* out, const ParticleSpark* sparks,
                 int32_t count) {
  const ParticleDrawParams& p = f.params;
  auto* v = static_cast<LitVertex*>(out);
  for (const ParticleSpark* s = sparks; s < sparks + count; ++s, v += 4) {
    // The direction is reversed so that the streak trails behind the motion. Subtracting the
    // streak offset from the reversed vector amounts to adding it to the velocity.
    Vec3 d = -s->velocity;
    if (f.has(ParticleDrawParams::kStreakOffset)) d = d - p.streakOffset;
    // Only the rotation part of n is applied, as a velocity has no position. The depth component
    // is not computed, so a spark flying straight at the camera counts as still.
    float x = n.m[0][0] * d.x + n.m[1][0] * d.y + n.m[2][0] * d.z;
    float y = n.m[0][1] * d.x + n.m[1][1] * d.y + n.m[2][1] * d.z;
    float len = std::sqrt(x * x + y * y);
    float c = 1, b = 0;
    // Guards the division for a spark with no motion on screen. It then points along the camera's
    // right vector, with a tail of stretch x 0.001 x 10: a stretch of 50 gives 0.5.
    if (len > 0.001f) {
      c = x / len;
      b = y / len;
    } else {
      len = 0.001f;
    }
    // The two directions are perpendicular, because c * b - b * c cancels in their dot product.
    Vec3 along = c * f.right + b * f.up, across = b * f.right - c * f.up;
    float tail = s->stretch * len * 10;
    Vec3 at = s->position * 10;
    uint32_t colour = f.colour(s->colour);
    float size = f.size(s->size);
    // A tail of no length (or a negative stretch) keeps the tip's full alpha.
    float tip = tail > 0 ? std::min(1.0f, size / tail) : 1.0f;
    // The quad is a kite: two corners beside the head, one a size behind it, and one at the far
    // end of the tail. The texture's diagonal from (uL, vT) to (uR, vB) runs along the streak.
    v[0] = {at + size * across, colour, p.uR, p.vT};
    v[1] = {at - size * along, colour, p.uL, p.vT};
    v[2] = {at - size * across, colour, p.uL, p.vB};
    // Only this corner fades, and interpolation spreads the fade along the streak. With size 10
    // and a tail of 40 the factor is 0.25; a tail shorter than the size is held at 1 and keeps its
    // alpha.
    v[3] = {at + (tail + size) * along, scaleAlpha(colour, tip), p.uR, p.vB};
  }
}

// The orientation's x and y axes.
void axesOf(const float q[4], Vec3& x, Vec3& y) {
  // The order is x, y, z, w, and the formula gives unit axes only for a unit quaternion. A quarter
  // turn about z, (0, 0, 0.707, 0.707), yields x = (0, 1, 0) and y = (-1, 0, 0).
  float qx = q[0], qy = q[1], qz = q[2], qw = q[3];
  x = {1 - 2 * (qy * qy + qz * qz), 2 * (qx * qy + qz * qw), 2 * (qx * qz - qy * qw)};
  y = {2 * (qx * qy - qz * qw), 1 - 2 * (qx * qx + qz * qz), 2 * (qy * qz + qx * qw)};
}

void writeShaderTriangles(const ParticleFrame& f, void* out, const ParticleTriangle* list, int32_t n) {
  auto* v = static_cast<TriangleShaderVertex*>(out);
  for (const ParticleTriangle* t = list; t < list + n; ++t, v += 3) {
    Vec3 at = t->position * 10;
    uint32_t c = f.colour(t->colour);
    float s = f.size(t->size);
    // For size 10 the corners are (0, 10), (8.66, -5) and (-8.66, -5), an equilateral triangle
    // about the particle's centre. Size is thus the distance from centre to corner.
    const float offsets[3][2] = {{0, s}, {kCornerX * s, kCornerY * s}, {-kCornerX * s, kCornerY * s}};
    const float* q = t->orientation;
    for (int i = 0; i < 3; ++i) {
      v[i] = {at, c, {q[0], q[1], q[2], q[3]}, {offsets[i][0], offsets[i][1]}, t->texCoords[i][0],
              t->texCoords[i][1]};
    }
  }
}

void writeFixedTriangles(const ParticleFrame& f, void* out, const ParticleTriangle* list, int32_t n) {
  auto* v = static_cast<LitVertex*>(out);
  for (const ParticleTriangle* t = list; t < list + n; ++t, v += 3) {
    Vec3 at = t->position * 10;
    uint32_t c = f.colour(t->colour);
    float s = f.size(t->size);
    Vec3 x, y;
    axesOf(t->orientation, x, y);
    // The same three corners as in writeShaderTriangles, turned here on the CPU. A change to one
    // layout has to be made in the other too.
    const Vec3 corners[3] = {at + s * y, at + kCornerX * s * x + kCornerY * s * y,
                             at - kCornerX * s * x + kCornerY * s * y};
    for (int i = 0; i < 3; ++i) v[i] = {corners[i], c, t->texCoords[i][0], t->texCoords[i][1]};
  }
}

// True means the list must be refused; the callers return before reserving any vertices.
bool wrongMode(int mode, int wanted, const char* text) {
  if (mode == wanted) return false;
  host::os::debugOutputSend("", text);
  return true;
}

// The shader paths: the material expands (sprites) or turns (triangles) the corners.
void beginShaderParticles(C3DLow& low, RenderMaterial* material, const ParticleDrawParams& params,
                          int mode) {
  MaterialServices& m = low.materialServices();
  m.SetTexture(material, kTextureKey, params.texture);
  bool sprites = mode == kModeSprites;
  if (sprites) {
    Vec3 r = rightOf(low.view), u = upOf(low.view);
    m.SetVec3(material, kRightKey, r.x, r.y, r.z);
    m.SetVec3(material, kUpKey, u.x, u.y, u.z);
  }
  float added = (params.flags & ParticleDrawParams::kUnlit) ? 1.0f : 0.0f;
  m.ApplyDrivers(material, kAddedLightKey, added, added, added, added);
  low.BeginBatch(material, sprites ? SpriteShaderVertex::kVdf : TriangleShaderVertex::kVdf, 1);
  low.SetBatchPrimitive(sprites ? batch_kind::kQuads : batch_kind::kTriangles, 256, 256);
}

}  // namespace

// Only the first arguments are set. Stage 0's result gets multiplied by the factor because the
// second argument of stage 1 is D3DTA_CURRENT by Direct3D default, so code that changes it would
// break the tint.
void modulateStage1ByTextureFactor(gfx::Device& d) {
  d.SetTextureStageState(1, gfx::D3DTSS_COLOROP, gfx::D3DTOP_MODULATE);
  d.SetTextureStageState(1, gfx::D3DTSS_COLORARG1, gfx::D3DTA_TFACTOR);
  d.SetTextureStageState(1, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_MODULATE);
  d.SetTextureStageState(1, gfx::D3DTSS_ALPHAARG1, gfx::D3DTA_TFACTOR);
}

void disableStage1(gfx::Device& d) {
  d.SetTextureStageState(1, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
  d.SetTextureStageState(1, gfx::D3DTSS_COLORARG1, gfx::D3DTA_TEXTURE);
  d.SetTextureStageState(1, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_DISABLE);
  d.SetTextureStageState(1, gfx::D3DTSS_ALPHAARG1, gfx::D3DTA_TEXTURE);
}

uint32_t ambientTint(const C3DLow& low) {
  float c[4];
  low.GetAmbientColor(c);
  // The clamp keeps a bright ambient from spilling into the neighbouring channel once shifted. The
  // conversion truncates, so 0.5 becomes 127. Alpha is fixed at 255, which leaves a particle's own
  // alpha untouched by the tint.
  auto channel = [](float x) { return uint32_t(std::clamp(x, 0.0f, 1.0f) * 255); };
  return 0xFF000000u | channel(c[0]) << 16 | channel(c[1]) << 8 | channel(c[2]);
}

void C3DLow::BeginParticles(const ParticleDrawParams* params, int mode) {
  Local& l = *local_;
  ParticleState& ps = l.particles;
  // Without this the gathered particles of the previous mode would be dropped.
  if (ps.params) EndParticles();
  // A refused call leaves params null, and that marks the list as closed: later ParticleRender and
  // EndParticles calls then return at once without touching the device.
  if (!l.device || !params || !params->texture || !params->texture->ready) return;
  ps.params = params;
  ps.mode = mode;
  RenderMaterial* material = nullptr;
  // Sparks have no material here, so they take the fixed-function path even on hardware with
  // vertex shaders. A sprite or triangle material that is null falls back the same way.
  if (shaderVersionAtLeast(l.caps.VertexShaderVersion, 1, 1)) {
    material = mode == kModeTriangles ? ps.triangleMaterial
               : mode == kModeSprites ? ps.spriteMaterial
                                      : nullptr;
  }
  // ParticleRender uses this to pick the writer that matches the vertex format opened here, and
  // EndParticles to know whether device state needs restoring.
  ps.fixedFunction = material == nullptr;
  if (material) {
    beginShaderParticles(*this, material, *params, mode);
    return;
  }
  gfx::Device& d = *l.device;
  d.SetTexture(0, params->texture->deviceTexture);
  SetSamplerFilter(0, 2, 0);
  d.SetRenderState(gfx::D3DRS_LIGHTING, 0);
  // An oriented triangle may turn its back to the camera, and it has to stay visible then.
  d.SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE);
  BeginBatch(nullptr, LitVertex::kVdf, 1);
  SetBatchPrimitive(mode == kModeTriangles ? batch_kind::kTriangles : batch_kind::kQuads, 256, 256);
  ps.tinted = !(params->flags & ParticleDrawParams::kUnlit);
  if (!ps.tinted) return;
  d.SetRenderState(gfx::D3DRS_TEXTUREFACTOR, ambientTint(*this));
  // The texture factor now holds the tint, so stage 0 has to take its alpha from the vertices for
  // per-particle alpha and spark fading to show.
  d.SetTextureStageState(0, gfx::D3DTSS_ALPHAARG2, gfx::D3DTA_DIFFUSE);
  modulateStage1ByTextureFactor(d);
}

void C3DLow::ParticleRender(const ParticleSprite* sprites, int32_t count) {
  const ParticleState& ps = local_->particles;
  if (!ps.params || count <= 0) return;
  if (wrongMode(ps.mode, kModeSprites, "Error in : ParticleRender(ParticleSprite) : wrong material mode\n")) return;
  ParticleFrame f{*ps.params, {}, {}};
  if (ps.fixedFunction) {
    Mat44 n;
    // The CPU places the corners in the same space as the particle positions, so the camera axes
    // must come from world and view together. The shader path instead gets the axes of the view
    // alone, in beginShaderParticles.
    MultiplyMatrix44(&n, &world, &view);
    f.right = rightOf(n);
    f.up = upOf(n);
  }
  auto write = ps.fixedFunction ? writeFixedSprites : writeShaderSprites;
  inRuns(*this, sprites, count, kRunQuads, 4,
         [&](void* at, const ParticleSprite* run, int32_t n) { write(f, at, run, n); });
}

void C3DLow::ParticleRender(const ParticleSpark* sparks, int32_t count) {
  const ParticleState& ps = local_->particles;
  if (!ps.params || count <= 0) return;
  if (wrongMode(ps.mode, kModeSparks, "Error in : ParticleRender(ParticleSpark) : wrong material mode\n")) return;
  Mat44 n;
  MultiplyMatrix44(&n, &world, &view);
  ParticleFrame f{*ps.params, rightOf(n), upOf(n)};
  inRuns(*this, sparks, count, kRunQuads, 4,
         [&](void* at, const ParticleSpark* run, int32_t k) { writeSparks(f, n, at, run, k); });
}

void C3DLow::ParticleRender(const ParticleTriangle* triangles, int32_t count) {
  const ParticleState& ps = local_->particles;
  if (!ps.params || count <= 0) return;
  if (wrongMode(ps.mode, kModeTriangles, "Error in : ParticleRender(ParticleTriangle) : wrong material mode\n")) return;
  // Triangles take their direction from their own quaternion, so no camera axes are worked out.
  ParticleFrame f{*ps.params, {}, {}};
  auto write = ps.fixedFunction ? writeFixedTriangles : writeShaderTriangles;
  inRuns(*this, triangles, count, kRunTriangles, 3,
         [&](void* at, const ParticleTriangle* run, int32_t n) { write(f, at, run, n); });
}

void C3DLow::EndParticles() {
  Local& l = *local_;
  ParticleState& ps = l.particles;
  if (!ps.params) return;
  // The batch is closed before any state is put back, because the gathered vertices are drawn with
  // the state that BeginParticles set.
  EndBatchPrimitive();
  EndBatch();
  ps.params = nullptr;
  if (!ps.fixedFunction) return;
  gfx::Device& d = *l.device;
  d.SetRenderState(gfx::D3DRS_CULLMODE, cullMode);
  d.SetRenderState(gfx::D3DRS_LIGHTING, 1);
  d.SetTexture(0, nullptr);
  d.SetTextureStageState(0, gfx::D3DTSS_ALPHAARG2, gfx::D3DTA_TFACTOR);
  // Stage 1 was changed only for a tinted list. Clearing the flag here keeps a later list from
  // inheriting it.
  if (std::exchange(ps.tinted, false)) disableStage1(d);
}

int ReturnTrueStub(int32_t, int32_t, int32_t, int32_t, int32_t) { return 1; }
