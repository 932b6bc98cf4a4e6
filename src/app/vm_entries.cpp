/*
 * Forwards the script machine's two calls to the current resource engine and to the game objects.
 */
#include "app/vm_entries.h"

#include "game/game_ref.h"
#include "resources/resource_engine.h"

res::ResourceId VmFindResource(const char* packFileName, uint32_t localId) {
  return res::ResourceEngine::current()->findByName(packFileName, localId);
}

int VmDestroyGameObject(const res::ResRef& gameObject) { return GameRef::destroy(gameObject); }
