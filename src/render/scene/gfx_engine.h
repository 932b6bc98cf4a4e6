#pragma once
#include <array>
#include <cstdint>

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
  // The camera of each viewport, kept until the renderer draws it. A camera is named
  // by its node id; the table is fixed, and a viewport past it is refused.
  struct ViewportCamera {
    int32_t viewport = 0;
    uint32_t camera = 0;
    int32_t environmentMap = 0, postEffects = 0;
    int32_t priority = 0, value = 0;
    bool active = false;
  };
  static constexpr int kViewportCameraSlots = 16;
  void addViewportCamera(int32_t viewport, uint32_t camera, int32_t environmentMap, int32_t postEffects);
  void activateViewportCamera(int32_t viewport, uint32_t camera, int32_t priority, int32_t value);
  void deactivateViewportCamera(int32_t viewport, uint32_t camera);
  void removeViewportCamera(int32_t viewport, uint32_t camera);
  // Withdraws the camera from every viewport that holds it.
  void removeCamera(uint32_t camera);
  // The viewport's camera, or null.
  const ViewportCamera* viewportCamera(int32_t viewport) const;
  int viewportCameraCount() const;
  void clearViewportCameras() { viewportCameras_ = {}; }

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
  const char* lastScreenshot() const { return lastScreenshot_; }

private:
  ViewportCamera* heldBy(int32_t viewport, uint32_t camera);

  LinkList viewports_;
  std::array<ViewportCamera, kViewportCameraSlots> viewportCameras_{};
  int framesRendered_ = 0;
  RenderTargetBinding renderTarget_;
  char lastScreenshot_[260] = {};
};

// Deletes a renderer object through its virtual destructor; null is ignored.
void deleteObject(GfxEngine& engine, LinkListEntry* object);
