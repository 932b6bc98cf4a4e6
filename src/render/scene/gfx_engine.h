#pragma once
#include <cstdint>
#include <vector>

#include "render/scene/link_list.h"
#include "render/scene/viewport.h"

// The render engine. It holds a display device only after the scripts opened the
// display; until the renderer exists it never does.
class GfxEngine {
public:
  static GfxEngine& instance();
  bool hasDevice() const { return false; }
  // Frees the render engine's subsystems and releases the display device.
  void shutdown() {}
  // Draws the frame; nothing is drawn while there is no device.
  void renderFrame() { ++framesRendered_; }
  // Saves the last frame as a picture file; without a device the names are only kept.
  void printScreen(const char* fileName);
  // The viewport of a node: linked into the engine's list (chain 2) and into the
  // node's own list (chain 1), which owns it.
  Viewport* createViewport(const void* node, ViewportSource& source);
  // The cameras of the viewports: the engine records the calls, in order, until the
  // renderer draws them. A camera is a camera node, named by address.
  struct ViewportCameraCall {
    enum Kind { kAdd, kActivate, kDeactivate, kRemove } kind;
    int32_t viewport;
    const void* camera;
    // kAdd: the environment-map flag and the post effects; kActivate: the priority and
    // the value.
    int32_t first = 0, second = 0;
  };
  void addViewportCamera(int32_t viewport, const void* camera, int32_t environmentMap, int32_t postEffects) {
    viewportCameraCalls.push_back({ViewportCameraCall::kAdd, viewport, camera, environmentMap, postEffects});
  }
  void activateViewportCamera(int32_t viewport, const void* camera, int32_t priority, int32_t value) {
    viewportCameraCalls.push_back({ViewportCameraCall::kActivate, viewport, camera, priority, value});
  }
  void deactivateViewportCamera(int32_t viewport, const void* camera) {
    viewportCameraCalls.push_back({ViewportCameraCall::kDeactivate, viewport, camera});
  }
  void removeViewportCamera(int32_t viewport, const void* camera) {
    viewportCameraCalls.push_back({ViewportCameraCall::kRemove, viewport, camera});
  }
  std::vector<ViewportCameraCall> viewportCameraCalls;

  // The motion-blur inputs, set each frame by the camera that is drawn.
  struct MotionBlur {
    float strengthA = 0, strengthB = 0;
    float direction[3] = {};
  } motionBlur;
  // The view-distance setting (script units), which a camera takes as its far plane.
  float viewDistance = 1000;

  // Chain 2: every viewport, oldest first.
  const LinkList& viewports() const { return viewports_; }
  // Binds the texture node of the id as a render target of the format; until the
  // renderer exists the last binding is only kept.
  void makeRenderTargetTexture(uint32_t textureNodeId, int32_t format) { renderTarget_ = {textureNodeId, format}; }
  struct RenderTargetBinding {
    uint32_t nodeId = 0;
    int32_t format = 0;
  };
  const RenderTargetBinding& lastRenderTarget() const { return renderTarget_; }
  int framesRendered() const { return framesRendered_; }
  // The renderer's detail threshold: a node whose requested detail is below it is not
  // drawn. The views set it once the renderer exists; until then it stays 0.
  float detailThreshold = 0;
  // The simulation time in seconds, the materials' animation clock.
  float frameTime() const { return simulationTime; }
  float simulationTime = 0;
  // Packed ARGB, the complement of what the scripts set; the shadow casters read it
  // below shader level 2.
  uint32_t shadowColor = 0xFFFFFFFF;
  const char* lastScreenshot() const { return lastScreenshot_; }

private:
  LinkList viewports_;
  int framesRendered_ = 0;
  RenderTargetBinding renderTarget_;
  char lastScreenshot_[260] = {};
};

// Deletes a renderer object through its virtual destructor; null is ignored.
void deleteObject(GfxEngine& engine, LinkListEntry* object);
