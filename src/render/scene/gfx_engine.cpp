/*
 * Keeps the engine's viewports and the table of cameras assigned to them. Viewports are objects
 * linked into two lists at once, and nextViewport searches the engine's list afresh on each call.
 * The cameras sit in fixed rows where viewport 0 marks a free one; a row is filled by
 * addViewportCamera before it can be activated.
 */
#include "render/scene/gfx_engine.h"

#include "platform/messages.h"
#include "platform/strings.h"

GfxEngine& GfxEngine::instance() {
  static GfxEngine engine;
  return engine;
}

void GfxEngine::printScreen(const char* fileName) {
  RLStrCopyN(lastScreenshot_, fileName ? fileName : "", int(sizeof lastScreenshot_));
}

// For viewports made in the order A (5), B (3), C (5), the walk gives C, A, B, then null. Among
// equals, those met before the current one are still to come, and >= lets the latest of them win.
Viewport* GfxEngine::nextViewport(const Viewport* viewport) const {
  Viewport* best = nullptr;
  bool pastCurrent = false;
  for (LinkListEntry* entry = viewports_.first(kChain2); entry; entry = entry->next(kChain2)) {
    auto* v = static_cast<Viewport*>(entry);
    if (v == viewport) {
      pastCurrent = true;
      continue;
    }
    const bool afterCurrent =
        !viewport || v->priority < viewport->priority || (v->priority == viewport->priority && !pastCurrent);
    if (afterCurrent && (!best || v->priority >= best->priority)) best = v;
  }
  return best;
}

Viewport* GfxEngine::createViewport(const void* node, ViewportSource& source) {
  auto* viewport = new Viewport(node, source);
  viewports_.append(kChain2, viewport);
  source.viewports.append(kChain1, viewport);
  return viewport;
}

void GfxEngine::addViewportCamera(int32_t viewport, uint32_t camera, int32_t environmentMap, int32_t postEffects) {
  ViewportCamera* slot = nullptr;
  for (ViewportCamera& v : viewportCameras_) {
    if (v.viewport == viewport) {
      slot = &v;
      break;
    }
    // The first free row is only remembered, because a later row may already hold this viewport
    // and has to be reused.
    if (!slot && v.viewport == 0) slot = &v;
  }
  if (!slot) {
    RLWarning("render: no room for the camera of viewport %d", viewport);
    return;
  }
  *slot = {viewport, camera, environmentMap, postEffects};
}

// Both ids must match, so a camera that has been replaced in a viewport cannot change or remove
// its successor's row.
GfxEngine::ViewportCamera* GfxEngine::heldBy(int32_t viewport, uint32_t camera) {
  for (ViewportCamera& v : viewportCameras_)
    if (v.viewport == viewport && v.viewport != 0 && v.camera == camera) return &v;
  return nullptr;
}

void GfxEngine::activateViewportCamera(int32_t viewport, uint32_t camera, int32_t priority, int32_t value) {
  if (ViewportCamera* v = heldBy(viewport, camera)) {
    v->priority = priority;
    v->value = value;
    v->active = true;
  }
}

void GfxEngine::deactivateViewportCamera(int32_t viewport, uint32_t camera) {
  if (ViewportCamera* v = heldBy(viewport, camera)) v->active = false;
}

void GfxEngine::removeViewportCamera(int32_t viewport, uint32_t camera) {
  if (ViewportCamera* v = heldBy(viewport, camera)) *v = {};
}

void GfxEngine::removeCamera(uint32_t camera) {
  for (ViewportCamera& v : viewportCameras_)
    if (v.viewport != 0 && v.camera == camera) v = {};
}

const GfxEngine::ViewportCamera* GfxEngine::viewportCamera(int32_t viewport) const {
  for (const ViewportCamera& v : viewportCameras_)
    if (viewport != 0 && v.viewport == viewport) return &v;
  return nullptr;
}

int GfxEngine::viewportCameraCount() const {
  int n = 0;
  for (const ViewportCamera& v : viewportCameras_) n += v.viewport != 0;
  return n;
}

// The entry's destructor unlinks both chains, so a deleted viewport leaves the engine's list and
// its node's list by itself.
void deleteObject(GfxEngine&, LinkListEntry* object) { delete object; }
