/*
 * Forwards both calls up to the container, so a part's own references_ stays at 1 and never
 * deletes it.
 */
#include "host/gfx/unknown.h"

#include <cassert>

namespace host::gfx {

uint32_t Unknown::AddRef() {
  if (container_) return container_->AddRef();
  return ++references_;
}

uint32_t Unknown::Release() {
  if (container_) return container_->Release();
  assert(references_ > 0);
  uint32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

}  // namespace host::gfx
