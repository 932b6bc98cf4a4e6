/*
 * Owns one RenderType per node id in a map made on first use. Lookups hand out plain pointers,
 * which stay valid as the map grows, until clearCache deletes the objects.
 */
#include "render/scene/render_type.h"

#include <unordered_map>

namespace {

std::unordered_map<uint32_t, std::unique_ptr<RenderType>>& cache() {
  static std::unordered_map<uint32_t, std::unique_ptr<RenderType>> types;
  return types;
}

}  // namespace

RenderType* RenderType::findCached(uint32_t nodeId, int refresh) {
  auto at = cache().find(nodeId);
  if (at == cache().end()) return nullptr;
  if (refresh) ++at->second->refreshes_;
  return at->second.get();
}

RenderType* RenderType::getOrCreate(uint32_t nodeId, int create) {
  auto at = cache().find(nodeId);
  // An existing entry is returned whatever `create` says.
  if (at != cache().end()) return at->second.get();
  if (!create) return nullptr;
  return cache().emplace(nodeId, std::make_unique<RenderType>(nodeId)).first->second.get();
}

void RenderType::clearCache() { cache().clear(); }
