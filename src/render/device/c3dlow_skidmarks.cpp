// Skidmarks: every strip of a set in one triangle strip, each strip opened and closed
// by a transparent pair so that the triangles joining two strips stay invisible.
#include <algorithm>

#include "host/gfx/device.h"
#include "render/device/c3dlow_local.h"
#include "render/device/debug_text.h"
#include "render/device/particle_state.h"

// Writes two vertices to out, so the caller must have room for both. The half width is a vector
// and the edges are centre plus and minus it; positions go out ten times as large, so centre x 1
// with half width 0.5 gives 15 and 5.
void C3DLow::MakeStripVertexPair(void* out, const SkidPoint& point, float factor) {
  auto* v = static_cast<LitVertex*>(out);
  uint32_t colour = scaleAlpha(point.colour, factor);
  v[0] = {(point.centre + point.halfWidth) * 10, colour, point.leftU, point.leftV};
  v[1] = {(point.centre - point.halfWidth) * 10, colour, point.rightU, point.rightV};
}

void C3DLow::BeginSkidmarks(const SkidDrawSet* set) {
  Local& l = *local_;
  ParticleState& ps = l.particles;
  // A set still open is closed first. The early return below leaves skidSet null, which turns
  // later DrawSkidmark and EndSkidmarks calls into no-ops.
  if (ps.skidSet) EndSkidmarks();
  if (!l.device || !set || !set->texture || !set->texture->ready) return;
  ps.skidSet = set;
  gfx::Device& d = *l.device;
  d.SetTexture(0, set->texture->deviceTexture);
  SetSamplerFilter(0, 1, 0);
  d.SetRenderState(gfx::D3DRS_LIGHTING, 0);
  BeginBatch(nullptr, LitVertex::kVdf, 1);
  SetBatchPrimitive(batch_kind::kStrip, 256, 256);
  d.SetRenderState(gfx::D3DRS_TEXTUREFACTOR, lightingEnabled ? ambientTint(*this) : 0xFFFFFFFFu);
  // At stage 0 the current colour is the vertex diffuse, so the fade alpha written into the
  // vertices reaches the blend.
  d.SetTextureStageState(0, gfx::D3DTSS_ALPHAARG2, gfx::D3DTA_CURRENT);
  modulateStage1ByTextureFactor(d);
  d.SetRenderState(gfx::D3DRS_DIFFUSEMATERIALSOURCE, gfx::D3DMCS_COLOR1);
}

void C3DLow::DrawSkidmark(const SkidStrip& strip) {
  const SkidDrawSet* set = local_->particles.skidSet;
  if (!set) return;
  const SkidPoint* ring = strip.ringStart;
  int64_t ringLength = ring && strip.ringEnd > ring ? strip.ringEnd - ring : 0;
  if (strip.first < 0 || strip.first >= ringLength) {
    debugText("Error in C3DLow::DrawSkidmark : first point outside the ring\n");
    return;
  }
  auto n = int32_t(std::min<int64_t>(strip.count, ringLength));
  if (n < 2) return;
  // The live end replaces the last walked point with two points of its own. With n = 3 that is
  // opening, two walked, A, B and closing: 6 pairs, or 2 * (3 + 1) + 4 = 12 vertices.
  int32_t live = set->liveEnd ? 1 : 0;
  if (2 * (n + live) + 4 > BatchState::kVertices) {
    debugText("Skidmark is too long\n");
    n = (BatchState::kVertices - 4) / 2 - live;
  }
  auto* v = static_cast<uint8_t*>(ReserveVertices(2 * (n + live) + 4));
  if (!v) return;
  constexpr size_t kPair = 2 * sizeof(LitVertex);
  float fadeLength = set->fadeLength * strip.fadeScale;
  auto fade = [&](float t) {
    // Testing the length for being positive avoids a division by zero; such a set has the full
    // alpha at once.
    return fadeLength > t && fadeLength > 0 ? set->fadeAlpha * t / fadeLength : set->fadeAlpha;
  };
  auto pair = [&](const SkidPoint& p, float factor) {
    MakeStripVertexPair(v, p, factor);
    v += kPair;
  };
  int64_t i = strip.first;
  pair(ring[i], 0);
  float t = 0;
  const SkidPoint* last = &ring[i];
  for (int32_t k = 0; k < n - live; ++k) {
    last = &ring[i];
    // Added before the pair is written, so the first point already counts its own segment.
    t += last->segmentLength;
    pair(*last, fade(t));
    if (++i == ringLength) i = 0;
  }
  if (live) {
    pair(set->liveEndA, fade(t));
    pair(set->liveEndB, fade(t + set->liveEndB.segmentLength));
    last = &set->liveEndB;
  }
  pair(*last, 0);
}

void C3DLow::EndSkidmarks() {
  Local& l = *local_;
  ParticleState& ps = l.particles;
  if (!ps.skidSet) return;
  // The batch closes before the states go back, so that its vertices are drawn under the skidmark
  // states.
  EndBatchPrimitive();
  EndBatch();
  gfx::Device& d = *l.device;
  d.SetRenderState(gfx::D3DRS_LIGHTING, 1);
  d.SetRenderState(gfx::D3DRS_DIFFUSEMATERIALSOURCE, gfx::D3DMCS_MATERIAL);
  d.SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_MODULATE);
  d.SetTextureStageState(0, gfx::D3DTSS_ALPHAARG2, gfx::D3DTA_TFACTOR);
  disableStage1(d);
  d.SetTexture(0, nullptr);
  d.SetRenderState(gfx::D3DRS_STENCILENABLE, 0);
  ps.skidSet = nullptr;
}
