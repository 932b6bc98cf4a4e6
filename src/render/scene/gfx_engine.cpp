#include "render/scene/gfx_engine.h"

GfxEngine& GfxEngine::instance() {
  static GfxEngine engine;
  return engine;
}
