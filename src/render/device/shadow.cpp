// The shadow renderer's device side: its materials, the passes' states and
// matrices, and the tile map.
#include "render/device/shadow.h"

#include <algorithm>
#include <utility>

#include "host/gfx/device.h"
#include "host/gfxu/matrix.h"
#include "render/device/c3dlow_local.h"
#include "render/device/material_services.h"
#include "render/device/shader_library.h"

namespace {

constexpr int kBlendShadow = 12;
constexpr int kDepthUnchanged = 2;
// The alpha reference of alpha-tested casters.
constexpr uint32_t kCasterAlphaRef = 56;
constexpr float kUniformDepth = 250;
// Multiplied by cascadeScale before use, unlike the uniform depth.
constexpr float kCascadeDepth = 1250;
// Vertices with this format are three floats each, which is what drawMapQuad writes.
constexpr uint32_t kPositionOnly = 0x1;
constexpr float kMapZ = 0.5f;

}  // namespace

// Goes through C3DLow, so the renderer must be destroyed while the material services still exist.
// Slots are null until a first BeginFrame fills them.
ShadowRenderer::~ShadowRenderer() {
  for (RenderMaterial* m : materials) {
    if (m) C3DLow::instance().materialServices().DestroyMaterial(m);
  }
}

void ShadowRenderer::BeginFrame(int newMode, const Mat44& view, float newFov, float newAspect,
                                float newNear, float newFar, const Vec3& light) {
  for (int i = 0; i < 3; ++i) {
    // Only empty slots are filled, so materials last across frames and one that could not be
    // created is tried again on the next frame.
    if (!materials[i]) {
      materials[i] =
          C3DLow::instance().materialServices().CreateMaterial(kMaterialTypes[i], nullptr, 0, 0);
    }
  }
  SetCamera(newMode, view, newFov, newAspect, newNear, newFar, light);
}

int ShadowRenderer::IsActive() const { return shadowTarget && (mode != 2 || tileMapTarget); }

// The view is set to identity, so shadowMatrix alone has to carry the whole transform.
// BeginShadowRender therefore calls one of the fits first.
void ShadowRenderer::sendFit() {
  C3DLow& low = C3DLow::instance();
  Mat44 identity = host::gfxu::MatrixIdentity();
  low.SetViewMatrix(&identity, nullptr);
  low.SetProjectionMatrix(shadowMatrix);
}

// Returns how many passes to draw: 1 for modes 0 and 1, kTiles for mode 2 and 0 for an unknown
// mode. The matrices are saved before the mode is looked at because EndShadowRender restores them
// in every case. The mode must not change in between, or BeginBlend and EndBlend no longer pair
// up.
int ShadowRenderer::BeginShadowRender() {
  C3DLow& low = C3DLow::instance();
  savedView = *low.GetViewMatrix();
  savedProjection = *low.GetProjectionMatrix();
  switch (mode) {
    case 0:
    case 1:
      low.SetLightingEnabled(0, 0);
      low.BeginBlend(kBlendShadow, kDepthUnchanged, kCasterAlphaRef);
      if (mode == 0) {
        UniformFit(kUniformDepth, 0);
      } else {
        PerspectiveFit();
      }
      sendFit();
      return 1;
    case 2:
      UniformFit(kCascadeDepth * cascadeScale, 1);
      sendFit();
      return kTiles;
    default: return 0;
  }
}

// Returns 0 when the pass has nothing to draw. In mode 2 each tile replaces only the viewport and
// the projection; the identity view from sendFit stays in force for all of them.
int ShadowRenderer::BeginShadowPass(int pass) {
  passIndex = pass;
  if (mode != 2) return 1;
  if (pass < 0 || pass >= kTiles) return 0;
  C3DLow& low = C3DLow::instance();
  const int* v = kTileViewports[pass];
  low.SetViewport(v[0], v[1], v[2], v[3]);
  Mat44 projection;
  if (!CascadeTile(pass, projection)) return 0;
  low.SetProjectionMatrix(projection);
  return 1;
}

void ShadowRenderer::EndShadowRender() {
  C3DLow& low = C3DLow::instance();
  if (mode == 0 || mode == 1) {
    low.SetLightingEnabled(1, 0);
    low.EndBlend();
  } else if (mode == 2) {
    low.SetLightingEnabled(1, 0);
    // Drawn while the shadow pass's matrices are still set; the saved ones come back afterwards.
    drawTileMap();
  }
  low.SetViewMatrix(&savedView, nullptr);
  low.SetProjectionMatrix(savedProjection);
}

namespace {

// One quad over a map-coordinate rectangle whose pixels take `mapping`.
void drawMapQuad(C3DLow& low, float x0, float y0, float x1, float y1, const float mapping[4]) {
  low.local().device->SetPixelShaderConstantF(0, mapping, 1);
  low.BeginBatch(nullptr, kPositionOnly, 0);
  low.SetBatchPrimitive(batch_kind::kQuads, 4, 4);
  if (auto* v = static_cast<float*>(low.ReserveVertices(4))) {
    const float corners[4][3] = {
        {x0, y0, kMapZ}, {x1, y0, kMapZ}, {x1, y1, kMapZ}, {x0, y1, kMapZ}};
    // std::copy returns the position after the last float written, which moves v on to the next
    // vertex.
    for (const auto& c : corners) v = std::copy(c, c + 3, v);
  }
  low.EndBatch();
}

}  // namespace

// The quads face either way: whatever culling the casters' materials left is off
// while they are drawn.
void ShadowRenderer::drawTileMap() {
  if (!tileMapTarget) return;
  C3DLow& low = C3DLow::instance();
  gfx::Device* d = low.local().device;
  if (!d) return;
  low.SetRenderTarget(tileMapTarget, 0);
  d->SetVertexShader(low.local().tileShadowVS);
  d->SetPixelShader(low.local().tileShadowPS);
  d->SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE);
  const float outside[4] = {0, 0, 1, 1};
  // Drawn before the scissor is enabled, so it also reaches the border cells that the tile quads
  // are kept out of.
  drawMapQuad(low, -1, -1, 1, 1, outside);
  low.SetScissorRect(1, 1, kMapCells - 1, kMapCells - 1);
  low.EnableScissor(1);
  // Runs backwards so that tile 0 is drawn last, after any tile it overlaps.
  for (int k = kTiles - 1; k >= 0; --k) {
    if (tileUsed[k])
      drawMapQuad(low, tileMinX[k], tileMinY[k], tileMaxX[k], tileMaxY[k], tileMapping[k]);
  }
  low.EnableScissor(0);
  // The culling was changed directly on the device, so the value C3DLow holds is still the one to
  // put back.
  d->SetRenderState(gfx::D3DRS_CULLMODE, low.cullMode);
}

void C3DLow::InitShadows() {
  step(__func__);
  Local& l = *local_;
  // Either shader already present counts as done, so repeated calls create nothing new. The pair
  // needs vertex shader 1.1 and pixel shader 2.0; on lesser devices both stay null.
  if (l.tileShadowVS || l.tileShadowPS || !shaderVersionAtLeast(l.caps.VertexShaderVersion, 1, 1) ||
      !shaderVersionAtLeast(l.caps.PixelShaderVersion, 2, 0)) {
    return;
  }
  l.tileShadowVS = CreateVertexShaderByName("tile_shadow.vsh", nullptr, nullptr);
  l.tileShadowPS = CreatePixelShaderByName("tile_shadow.psh", nullptr, nullptr);
}

void C3DLow::ShutdownShadows() {
  step(__func__);
  Local& l = *local_;
  // The members are cleared as they are handed over, so no released pointer remains and
  // InitShadows can create the shaders again.
  ReleaseVertexShader(std::exchange(l.tileShadowVS, nullptr));
  ReleasePixelShader(std::exchange(l.tileShadowPS, nullptr));
}
