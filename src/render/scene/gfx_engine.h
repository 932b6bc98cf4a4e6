#pragma once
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
  // Chain 2: every viewport, oldest first.
  const LinkList& viewports() const { return viewports_; }
  // Binds a texture node as a render target of the format; until the renderer exists
  // the last binding is only kept.
  void makeRenderTargetTexture(const void* textureNode, int32_t format) {
    renderTarget_ = {textureNode, format};
  }
  struct RenderTargetBinding {
    const void* node = nullptr;
    int32_t format = 0;
  };
  const RenderTargetBinding& lastRenderTarget() const { return renderTarget_; }
  int framesRendered() const { return framesRendered_; }
  // Published by every view: a node whose requested detail is below it is not drawn.
  float detailThreshold = 0;
  const char* lastScreenshot() const { return lastScreenshot_; }

private:
  LinkList viewports_;
  int framesRendered_ = 0;
  RenderTargetBinding renderTarget_;
  char lastScreenshot_[260] = {};
};

// Deletes a renderer object through its virtual destructor; null is ignored.
void deleteObject(GfxEngine& engine, LinkListEntry* object);
