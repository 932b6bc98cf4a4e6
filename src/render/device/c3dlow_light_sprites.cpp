// Light sprites: the glow quads, rays and flares of lights, and the one-point
// occlusion test that measures how much of a light is visible.
#include <algorithm>
#include <bit>
#include <cmath>

#include "host/gfx/device.h"
#include "render/device/c3dlow_local.h"
#include "render/device/particle_state.h"
#include "render/device/point_transform.h"

namespace {

// The kinds BeginLightSprites takes. DrawLightSprites tests for just these two, so another value
// draws nothing.
constexpr int kKindGlow = 1;
constexpr int kKindRays = 2;
// The most rays or flares of one light: four vertices each fill one reservation.
constexpr int32_t kMostQuads = BatchState::kVertices / 4;
// Pixels of the test point, 10 x 10: the query's count is a percentage.
constexpr float kTestPointSize = 10;
constexpr uint32_t kTestPointColour = 0x1FFFFFFF;
constexpr uint32_t kColourWriteRgb = 7;

// Rows 0 and 1 of an inverse view are the camera's right and up in world space, and row 3 is its
// position.
Vec3 row(const Mat44& m, int i) { return {m.m[i][0], m.m[i][1], m.m[i][2]}; }

// What every light of a call shares: the camera and the screen-diagonal vectors.
struct LightFrame {
  const LensFlareStyle& style;
  const Mat44& view;
  const Mat44& inverse;
  const LensFlareLayout& layout;
  float far = 0, p11 = 0, p22 = 0;
  Vec3 camera{}, k0{}, k1{};

  LightFrame(const LensFlareStyle& s, const Mat44& v, const Mat44& inv, const LensFlareLayout& lay,
             float farPlane, const Mat44& projection)
      : style(s), view(v), inverse(inv), layout(lay), far(farPlane), p11(projection.m[0][0]),
        p22(projection.m[1][1]), camera(row(inv, 3)) {
    // Right and up are columns 0 and 1 of the view. The sums point to the lower left (k0) and
    // lower right (k1) corners of a screen-facing square, and their negatives to the other two.
    // Unrotated, k0 is (-1, -1, 0) and k1 is (1, -1, 0).
    Vec3 r{v.m[0][0], v.m[1][0], v.m[2][0]}, u{v.m[0][1], v.m[1][1], v.m[2][1]};
    k0 = -r - u;
    k1 = r - u;
  }
  bool has(int32_t flag) const { return (style.flags & flag) != 0; }
  bool directional() const { return has(LensFlareStyle::kDirectional); }
  // A point light pulled toward the camera by the glow offset.
  Vec3 pulled(const Vec3& p) const {
    // A glowOffset of 2 leaves a light that was 10 away at 8. Within 0.001 of the camera the point
    // stays where it is, which avoids dividing by a zero distance.
    Vec3 toCamera = camera - p;
    float d = length(toCamera);
    return d > 0.001f ? p + toCamera * (style.glowOffset / d) : p;
  }
};

// One light's place on the screen and its size factors.
struct LightPlacement {
  Vec3 centre;
  Vec3 viewPosition;
  float growth;  // G
  float edge;    // E clamped to 0..1
  float fade;    // l; 1 when the style fades by neither N.V nor N.H
  float scale;   // g
};

float fadeOf(const LightFrame& f, const LensFlareLight& light) {
  // N.H wins when both flags are set. Otherwise minNdotV..1 maps to 0..1, so a minimum of 0.5 and
  // an N.V of 0.75 give 0.5; a minimum of 1 leaves no range and gives 1.
  if (f.has(LensFlareStyle::kFadeByNdotH)) return std::max(0.0f, light.ndotH);
  if (!f.has(LensFlareStyle::kFadeByNdotV)) return 1;
  float range = 1 - f.style.minNdotV;
  return range > 0 ? (light.ndotV - f.style.minNdotV) / range : 1;
}

// False for a light that draws nothing: faded out, behind or at the camera, or with
// no positive growth denominator.
bool place(const LightFrame& f, const LensFlareLight& light, LightPlacement& out) {
  const LensFlareStyle& s = f.style;
  if (f.has(LensFlareStyle::kFadeByNdotV) && s.minNdotV > light.ndotV) return false;
  const Vec3& p = light.position;
  const Mat44& m = f.view;
  // The camera looks down negative z, so a positive value lies behind it. A directional light's
  // position is a direction, so the view's translation is left out.
  float z = m.m[0][2] * p.x + m.m[1][2] * p.y + m.m[2][2] * p.z + (f.directional() ? 0 : m.m[3][2]);
  if (z > 0) return false;
  if (f.directional()) {
    // Size grows with distance here: at a far plane of 1000 the centre is 2000 away and the scale
    // 200, a ratio of 0.1 for any far plane.
    out.centre = f.camera + p * (2 * f.far);
    out.scale = 2 * f.far * 0.1f;
  } else {
    out.centre = f.pulled(p);
    out.scale = 1;
  }
  out.fade = fadeOf(f, light);
  Vec3 v = transformPoint(m, out.centre);
  out.viewPosition = v;
  // Written as a negated compare so that a NaN depth is refused too. Past this line v.z is a
  // usable divisor.
  if (!(v.z < -1e-6f)) return false;
  // edge / -v.z is the distance from the screen centre, 1 at the border, so e is 1 in the middle,
  // 0 at the border and negative outside. With v = (2, 0, -8), p11 = 1 and an attenuation of 4, e
  // is 0.75, the denominator is 1 - 2/4 = 0.5 and growth is 1.5.
  float edge = std::max(std::fabs(v.x * f.p11), std::fabs(v.y * f.p22));
  float e = 1 + edge / v.z;
  float d = -v.z;
  float a = s.attenuationConstant + s.attenuationLinear * d + s.attenuationQuadratic * d * d;
  float denominator = a == 0 ? 0 : 1 - edge / a;
  if (!(denominator > 0)) return false;
  out.growth = e / denominator;
  // Off the screen growth is negative, but the clamped edge is 0, so their product, which sizes
  // the sprites, is 0.
  out.edge = std::clamp(e, 0.0f, 1.0f);
  return true;
}

void writeQuad(LitVertex* v, const Vec3& centre, const Vec3& a, const Vec3& b, uint32_t colour,
               const float uv[4]) {
  // a and b are half diagonals, so the corners run round the quad in order. uv holds left, top,
  // right and bottom.
  v[0] = {centre + a, colour, uv[0], uv[1]};
  v[1] = {centre + b, colour, uv[2], uv[1]};
  v[2] = {centre - a, colour, uv[2], uv[3]};
  v[3] = {centre - b, colour, uv[0], uv[3]};
}

void drawGlow(C3DLow& low, const LightFrame& f, const LensFlareLight& light, const LightPlacement& at) {
  const LensFlareStyle& s = f.style;
  bool fades = f.has(LensFlareStyle::kFadeByNdotV | LensFlareStyle::kFadeByNdotH);
  // Runs the size from glowMinSize to glowMaxSize: 1 and 5 with 0.5 give 3. A fading style shrinks
  // the glow and also lowers its alpha.
  float grown = at.growth * at.edge * (fades ? at.fade : 1);
  float size = ((s.glowMaxSize - s.glowMinSize) * grown + s.glowMinSize) * at.scale;
  uint32_t colour = fades ? scaleAlpha(light.colour, at.fade) : light.colour;
  auto* v = static_cast<LitVertex*>(low.ReserveVertices(4));
  if (v) writeQuad(v, at.centre, size * f.k0, size * f.k1, colour, f.layout.glow);
}

// The ray direction walks the corners K0, -K1, -K0, K1 as t goes 0..4; the side
// vector is the direction a quarter turn back.
void rayVectors(const LightFrame& f, float t, Vec3& direction, Vec3& side) {
  const Vec3 corners[4] = {f.k0, -f.k1, -f.k0, f.k1};
  // At t = 1.5 q is 1 and s is 0.5: the direction is halfway between -K1 and -K0, straight up, and
  // the side points left. t = 4 stays in the last quarter and ends on K0, the same as t = 0.
  int q = t > 3 ? 3 : t > 2 ? 2 : t > 1 ? 1 : 0;
  float s = t - float(q);
  direction = (1 - s) * corners[q] + s * corners[(q + 1) % 4];
  side = (1 - s) * corners[(q + 3) % 4] + s * corners[q];
}

// The rays' colour.
uint32_t drawRays(C3DLow& low, const LightFrame& f, const LensFlareLight& light,
                  const LightPlacement& at, float visibility) {
  const LensFlareStyle& s = f.style;
  int32_t n = std::min(s.rayCount, kMostQuads);
  float grown = at.growth * at.edge;
  // The rays are white with the light's alpha, scaled by visibility and screen position. The
  // flares reuse this colour, so it is returned even when no vertices could be reserved.
  uint32_t colour = scaleAlpha(light.colour | 0x00FFFFFF, visibility * grown);
  auto* v = static_cast<LitVertex*>(low.ReserveVertices(4 * n));
  if (!v) return colour;
  // 0.0111 is 1/90, which turns degrees into quarter turns: 90 becomes 1 and 360 becomes 4.
  float first = std::clamp(s.rayFirstAngle * 0.011111111f, 0.0f, 4.0f);
  float phase = s.rayRotation * grown + first + 0.5f;
  if (phase > 4) phase -= 4;
  float factor = f.has(LensFlareStyle::kFadeByNdotV) ? grown * at.fade : grown;
  float width = (s.rayMinWidth + (s.rayMaxWidth - s.rayMinWidth) * factor) * at.scale;
  float len = (s.rayMinLength + (s.rayMaxLength - s.rayMinLength) * factor) * at.scale;
  const LensFlareLayout& lay = f.layout;
  for (int32_t j = 0; j < n; ++j, v += 4) {
    // The rays spread over 2 units, half a turn, because each quad runs through the centre to both
    // sides. Four rays lie 0.5 apart.
    float t = 2.0f * float(j) / float(n) + phase;
    if (t > 4) t -= 4;
    Vec3 d, side;
    rayVectors(f, t, d, side);
    float top = float(j % 4) * lay.rayRowHeight, bottom = top + lay.rayRowHeight;
    v[0] = {at.centre + len * d + width * side, colour, lay.rayU[0], top};
    v[1] = {at.centre + len * d - width * side, colour, lay.rayU[0], bottom};
    v[2] = {at.centre - len * d - width * side, colour, lay.rayU[1], bottom};
    v[3] = {at.centre - len * d + width * side, colour, lay.rayU[1], top};
  }
  return colour;
}

void drawFlares(C3DLow& low, const LightFrame& f, const LightPlacement& at, uint32_t colour) {
  const LensFlareStyle& s = f.style;
  int32_t h = std::min(s.flareCount, kMostQuads);
  auto* v = static_cast<LitVertex*>(low.ReserveVertices(4 * h));
  if (!v) return;
  float size = ((s.flareMaxSize - s.flareMinSize) * at.growth * at.edge + s.flareMinSize) * at.scale;
  // Eight distances are used and then repeat one unit further out, so flare 9 takes entry 1 plus
  // 1. A last distance of 0 selects the even spacing below and avoids the division.
  float last = f.has(LensFlareStyle::kFlareDistanceTable)
                   ? float((h - 1) / 8) + s.flareDistances[(h - 1) % 8]
                   : 0;
  // The line from the light through the screen centre, in world space.
  Vec3 toCentre = at.viewPosition.x * row(f.inverse, 0) + at.viewPosition.y * row(f.inverse, 1);
  const LensFlareLayout& lay = f.layout;
  for (int32_t j = 0; j < h; ++j, v += 4) {
    // a = 1 is the screen centre and a = 2 the light's mirror point. Evenly spaced, four flares
    // get 0.5, 1, 1.5 and 2; table distances are scaled so that the last flare also lands on 2.
    float a = last != 0 ? (float(j / 8) + s.flareDistances[j % 8]) * 2 / last
                        : 2.0f * float(j + 1) / float(h);
    // The cells form four columns and two rows and repeat after eight flares. In texture mode 2
    // flare 5 takes column 1 of row 1, at u 0.25 and v 0.75.
    float u = float(j % 4) * lay.flareColumnWidth;
    float top = float((j / 4) % 2) * lay.flareRowHeight + lay.flareBase;
    const float uv[4] = {u, top, u + lay.flareColumnWidth, top + lay.flareRowHeight};
    writeQuad(v, at.centre - a * toCentre, size * f.k0, size * f.k1, colour, uv);
  }
}

void drawRaysAndFlares(C3DLow& low, const LightFrame& f, const LensFlareLight& light,
                       const LightPlacement& at) {
  if (!light.query) return;
  // The test point covers 100 pixels, so 37 counted pixels mean 0.37 visible. With no pixel
  // counted, or no query at all, nothing is drawn.
  float visibility = float(light.query->pixels) * 0.01f;
  if (visibility < 0.01f) return;
  uint32_t colour = light.colour;
  if (f.style.rayCount > 0) colour = drawRays(low, f, light, at, visibility);
  if (f.style.flareCount > 0) drawFlares(low, f, at, colour);
}

}  // namespace

void LensFlareLayout::setup(int32_t textureMode) {
  auto setGlow = [this](float uR, float vB) {
    glow[0] = glow[1] = 0;
    glow[2] = uR;
    glow[3] = vB;
  };
  // Mode 0 gives the whole texture to the glow. Mode 1 keeps the left half for it and puts four
  // ray rows in the right half; mode 2 fits both into the upper half and the flares into the
  // lower.
  switch (textureMode) {
    case 0: setGlow(1, 1); break;
    case 1:
      setGlow(0.5f, 1);
      rayU[0] = 0.5f;
      rayU[1] = 1;
      rayRowHeight = 0.25f;
      break;
    case 2:
      setGlow(0.5f, 0.5f);
      rayU[0] = 0.5f;
      rayU[1] = 1;
      rayRowHeight = 0.125f;
      flareBase = 0.5f;
      flareColumnWidth = flareRowHeight = 0.25f;
      break;
    default: break;
  }
}

void C3DLow::BeginLightSprites(const LensFlareStyle* style, int kind) {
  Local& l = *local_;
  ParticleState& ps = l.particles;
  // A set style marks an open batch, so one left open is closed first. The early return below
  // leaves it null, which turns the draw and end calls into no-ops.
  if (ps.style) EndLightSprites();
  if (!l.device || !style || !style->texture || !style->texture->ready) return;
  gfx::Device& d = *l.device;
  ps.lightKind = kind;
  d.SetRenderState(gfx::D3DRS_LIGHTING, 0);
  ps.style = style;
  d.SetTexture(0, style->texture->deviceTexture);
  SetSamplerFilter(0, 2, 0);
  d.SetTextureStageState(0, gfx::D3DTSS_ALPHAARG2, gfx::D3DTA_CURRENT);
  d.SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE);
  BeginBatch(nullptr, LitVertex::kVdf, 1);
  SetBatchPrimitive(batch_kind::kQuads, 128, 128);
  bool directional = (style->flags & LensFlareStyle::kDirectional) != 0;
  // Rays and directional glows ignore depth; point-light glows keep the depth test, so geometry
  // can hide them.
  if (kind == kKindRays || (kind == kKindGlow && directional)) d.SetRenderState(gfx::D3DRS_ZENABLE, 0);
  if (fog.enable) d.SetRenderState(gfx::D3DRS_FOGCOLOR, 0);
  sendMatrix(gfx::D3DTS_WORLD, Mat44::identity());
  if (l.caps.PrimitiveMiscCaps & gfx::D3DPMISCCAPS_COLORWRITEENABLE) {
    d.SetRenderState(gfx::D3DRS_COLORWRITEENABLE, kColourWriteRgb);
  }
}

void C3DLow::DrawLightSprites(const LensFlareLight* lights, int32_t count) {
  ParticleState& ps = local_->particles;
  if (!ps.style || count <= 0) return;
  ps.layout.setup(ps.style->textureMode);
  LightFrame f(*ps.style, view, *GetInverseViewMatrix(), ps.layout, farPlane, projection);
  for (const LensFlareLight* light = lights; light < lights + count; ++light) {
    LightPlacement at;
    if (!place(f, *light, at)) continue;
    if (ps.lightKind == kKindGlow) drawGlow(*this, f, *light, at);
    if (ps.lightKind == kKindRays) drawRaysAndFlares(*this, f, *light, at);
  }
}

void C3DLow::EndLightSprites() {
  Local& l = *local_;
  ParticleState& ps = l.particles;
  if (!ps.style) return;
  // The batch closes before the states change back, so the quads still waiting are drawn with the
  // sprite states.
  EndBatchPrimitive();
  EndBatch();
  gfx::Device& d = *l.device;
  d.SetRenderState(gfx::D3DRS_ZENABLE, uint32_t(zEnable));
  if (fog.enable) d.SetRenderState(gfx::D3DRS_FOGCOLOR, fog.colour);
  d.SetTextureStageState(0, gfx::D3DTSS_ALPHAARG2, gfx::D3DTA_TFACTOR);
  d.SetRenderState(gfx::D3DRS_LIGHTING, 1);
  d.SetRenderState(gfx::D3DRS_CULLMODE, cullMode);
  d.SetTexture(0, nullptr);
  ps.style = nullptr;
  sendMatrix(gfx::D3DTS_WORLD, world);
  if (l.caps.PrimitiveMiscCaps & gfx::D3DPMISCCAPS_COLORWRITEENABLE) {
    d.SetRenderState(gfx::D3DRS_COLORWRITEENABLE, c3d::kColorWriteAll);
  }
}

void C3DLow::TestLightOcclusion(const LensFlareStyle& style, const LensFlareLight& light) {
  Local& l = *local_;
  if (!l.device || !light.query || !l.particles.queriesSupported || !light.query->IsVisible()) return;
  gfx::Device& d = *l.device;
  SetLightingEnabled(0, 0);
  d.SetRenderState(gfx::D3DRS_ZWRITEENABLE, 0);
  d.SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE);
  if (fog.enable) d.SetRenderState(gfx::D3DRS_FOGENABLE, 0);
  sendMatrix(gfx::D3DTS_WORLD, Mat44::identity());
  BeginBatch(nullptr, LitVertex::kVdf, 1);
  SetBatchPrimitive(batch_kind::kPoints, 1, 1);
  LightFrame f(style, view, *GetInverseViewMatrix(), l.particles.layout, farPlane, projection);
  Vec3 at = f.directional() ? f.camera + light.position * (0.5f * nearPlane) : f.pulled(light.position);
  if (auto* v = static_cast<LitVertex*>(ReserveVertices(1))) *v = {at, kTestPointColour, 0, 0};
  // The size is passed as the float's bits, since render states are 32-bit integers. With colour
  // and depth writes off, the point leaves no trace in the image and only feeds the query.
  d.SetRenderState(gfx::D3DRS_POINTSIZE, std::bit_cast<uint32_t>(kTestPointSize));
  d.SetRenderState(gfx::D3DRS_COLORWRITEENABLE, 0);
  // The query opens before EndBatchPrimitive because the reserved point is drawn when the batch
  // closes, not when it is written.
  light.query->Begin();
  EndBatchPrimitive();
  EndBatch();
  light.query->End();
  d.SetRenderState(gfx::D3DRS_COLORWRITEENABLE, c3d::kColorWriteAll);
  d.SetRenderState(gfx::D3DRS_ZWRITEENABLE, 1);
  // SetFog decides again from the shader level whether the device's fog goes on; at level 2 it has
  // to stay off.
  if (fog.enable) SetFog(fog);
  d.SetRenderState(gfx::D3DRS_CULLMODE, cullMode);
  sendMatrix(gfx::D3DTS_WORLD, world);
}
