#include "app/vm_entries.h"

#include "resources/resource_engine.h"
#include "script/natives/game_ref.h"

res::ResourceId VmFindResource(const char* packFileName, uint32_t localId) {
  return res::ResourceEngine::current()->findByName(packFileName, localId);
}

int VmDestroyGameObject(res::ResRef& gameObject) { return GameRef::destroy(gameObject); }
