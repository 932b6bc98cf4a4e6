#include "render/scene/gfx_engine.h"

#include "platform/strings.h"

GfxEngine& GfxEngine::instance() {
  static GfxEngine engine;
  return engine;
}

void GfxEngine::printScreen(const char* fileName) {
  RLStrCopyN(lastScreenshot_, fileName ? fileName : "", int(sizeof lastScreenshot_));
}
