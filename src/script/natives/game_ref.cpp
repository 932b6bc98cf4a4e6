/*
 * Tells whether a handle has a target, and hides that target if it is a render instance.
 */
#include "script/natives/game_ref.h"

#include "resources/resource_types.h"

namespace GameRef {

int destroy(res::ResRef& handle) {
  res::ResourceNode* target = handle.target();
  if (!target) return 0;
  if (target->type() == res::INSTANCE_RENDER) target->setFlags(res::RIF_INVISIBLE);
  return 1;
}

}  // namespace GameRef
