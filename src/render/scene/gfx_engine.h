#pragma once
#include <array>
#include <cstdint>

#include "render/scene/link_list.h"
#include "render/scene/viewport.h"

// The render engine's options of the configuration, after conversion, with the values
// that stand until the first copy.
struct RenderSettings {
  float shadowDetail = 0;
  float objectDetail = 0.01f;
  int32_t textureFormat = 3;
  float gamma = 1.3f;
  int32_t dynamicEnvmap = 1;
  int32_t postFX = 0;
  float blurFactor = 1.0f;
  int32_t skidmarkMax = 256;
  int32_t textureSaveQuality = 95;
  float shadowSpecularFactor = 1.0f;
  float shadowHeight = 0.05f;
};

// The render engine. It holds a display device only after the scripts opened the
// display; until the renderer exists it never does.
class GfxEngine {
public:
  static GfxEngine& instance();
  bool hasDevice() const { return false; }
  RenderSettings& settings() { return settings_; }
  static constexpr int kNoiseTextureCount = 3;
  // Points a noise-texture slot at a texture node by id (0 empties it). Until the
  // renderer draws them the slots only keep the ids.
  void setNoiseTexture(int slot, uint32_t nodeId) {
    if (slot >= 0 && slot < kNoiseTextureCount) noiseTextures_[slot] = nodeId;
  }
  uint32_t noiseTexture(int slot) const { return slot >= 0 && slot < kNoiseTextureCount ? noiseTextures_[slot] : 0; }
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
  // The picking walk: higher priority first, of equal ones the later made first; null
  // starts the walk and ends it.
  Viewport* nextViewport(const Viewport* viewport) const;
  // The camera before this one in its viewport's list, or null.
  static RenderCamera* nextCamera(const RenderCamera* camera) {
    return camera ? static_cast<RenderCamera*>(camera->previous(kChain1)) : nullptr;
  }
  // The point through the camera into out; a null camera leaves out as it was.
  static Vec3& unproject(const RenderCamera* camera, Vec3& out, const Vec3& point) {
    if (camera) out = camera->unproject(point);
    return out;
  }
  // The render area in pixels; the display sets it, and it stays 0 x 0 without one.
  void getScreenSize(int& width, int& height) const { width = screenWidth_, height = screenHeight_; }
  void setScreenSize(int width, int height) { screenWidth_ = width, screenHeight_ = height; }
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
  // Quality option 13, the small render target that cockpit mirrors show; off until
  // the renderer's feature set turns it on.
  bool smallTarget = false;
  // The simulation time in seconds, the materials' animation clock.
  float frameTime() const { return simulationTime; }
  float simulationTime = 0;
  // Packed ARGB, the complement of what the scripts set; the shadow casters read it
  // below shader level 2.
  uint32_t shadowColor = 0xFFFFFFFF;
  const char* lastScreenshot() const { return lastScreenshot_; }

private:
  ViewportCamera* heldBy(int32_t viewport, uint32_t camera);

  RenderSettings settings_;
  uint32_t noiseTextures_[kNoiseTextureCount] = {};
  LinkList viewports_;
  std::array<ViewportCamera, kViewportCameraSlots> viewportCameras_{};
  int framesRendered_ = 0;
  int screenWidth_ = 0, screenHeight_ = 0;
  RenderTargetBinding renderTarget_;
  char lastScreenshot_[260] = {};
};

// Deletes a renderer object through its virtual destructor; null is ignored.
void deleteObject(GfxEngine& engine, LinkListEntry* object);
