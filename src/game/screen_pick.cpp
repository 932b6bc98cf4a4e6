/*
 * Turns a screen point into rays and hands them to the installed RayQueryHost until one reports a
 * hit. pickScreenPoint resets the outputs and maps the point into each active viewport;
 * pickThrough then tries that viewport's active cameras, so the first hit ends both loops. The
 * host is shared through one pointer that isn't owned, so it must stay alive while installed.
 */
#include "game/screen_pick.h"

#include "render/scene/gfx_engine.h"

namespace {

constexpr float kRenderToWorld = 0.1f;
constexpr uint32_t kPickQuery = 1;

RayQueryHost gBuiltInQuery;
RayQueryHost* gQuery = &gBuiltInQuery;

template <typename T>
void clear(T* out, const T& value) {
  if (out) *out = value;
}

bool inRange(float f) { return f >= -1 && f <= 1; }

// The cameras of the viewport, u and v inside it.
int32_t pickThrough(const Viewport& viewport, float u, float v) {
  for (RenderCamera* camera = viewport.firstCamera(); camera; camera = GfxEngine::nextCamera(camera)) {
    if (!camera->flag0()) continue;
    RayQuery query;
    GfxEngine::unproject(camera, query.start, {u, -v, 1});
    GfxEngine::unproject(camera, query.end, {u, -v, 0});
    query.start = query.start * kRenderToWorld;
    query.end = query.end * kRenderToWorld;
    query.camera = camera;
    query.flags = kPickQuery;
    if (RayQueryHost::current().query(query)) return 1;
  }
  return 0;
}

}  // namespace

void RayQueryHost::install(RayQueryHost* host) { gQuery = host ? host : &gBuiltInQuery; }

RayQueryHost& RayQueryHost::current() { return *gQuery; }

int32_t pickScreenPoint(const Vec3& point, res::ResRef* outHandle, res::ResRef* outLink, Vec3* outPoint,
                        Vec3* outDirection, int32_t* outIndex, float* outFraction, Vec3*, Vec3*, float* outValue) {
  if (outHandle) outHandle->release();
  if (outLink) outLink->release();
  clear(outPoint, {0, 0, 0});
  clear(outDirection, {0, 0, 0});
  clear(outIndex, -1);
  clear(outFraction, 0.0f);
  clear(outValue, 0.0f);
  const GfxEngine& engine = GfxEngine::instance();
  for (Viewport* viewport = engine.nextViewport(nullptr); viewport; viewport = engine.nextViewport(viewport)) {
    if (!viewport->flag0()) continue;
    // Maps the viewport's span to -1..1: with left 0.5 and width 0.5, x = 1 gives (1 - 0) / 0.5 -
    // 1 = 1, the edge, which still counts as inside. A zero width yields infinity or NaN, which
    // inRange rejects.
    const float u = (point.x - (2 * viewport->left - 1)) / viewport->width - 1;
    const float v = (point.y - (2 * viewport->top - 1)) / viewport->height - 1;
    if (inRange(u) && inRange(v) && pickThrough(*viewport, u, v)) return 1;
  }
  return 0;
}
