#include "render/scene/gfx_engine.h"

#include "platform/strings.h"

GfxEngine& GfxEngine::instance() {
  static GfxEngine engine;
  return engine;
}

void GfxEngine::printScreen(const char* fileName) {
  RLStrCopyN(lastScreenshot_, fileName ? fileName : "", int(sizeof lastScreenshot_));
}

Viewport* GfxEngine::createViewport(const void* node, ViewportSource& source) {
  auto* viewport = new Viewport(node, source);
  viewports_.append(kChain2, viewport);
  source.viewports.append(kChain1, viewport);
  return viewport;
}

void deleteObject(GfxEngine&, LinkListEntry* object) { delete object; }
