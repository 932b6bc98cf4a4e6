/*
 * Lists each Scene from its construction to its destruction, so that the static calls can find one
 * by root address or tell all of them about a resource id.
 */
#include "render/scene/scene.h"

#include <algorithm>

namespace {

// Main thread only, as every scene operation.
std::vector<Scene*>& scenes() {
  static std::vector<Scene*> all;
  return all;
}

}  // namespace

Scene::Scene(const void* root) : root_(root) { scenes().push_back(this); }

Scene::~Scene() {
  auto& all = scenes();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

Scene* Scene::find(const void* root) {
  if (!root) return nullptr;
  for (Scene* s : scenes()) {
    if (s->root_ == root) return s;
  }
  return nullptr;
}

void Scene::removeNode(Scene* scene, const void* node, int) {
  if (scene && node) ++scene->removals_;
}

void Scene::forgetResourceInAll(uint32_t id) {
  for (Scene* s : scenes()) s->forgotten_.push_back(id);
}

void Scene::noteChangedInAll(uint32_t id) {
  for (Scene* s : scenes()) {
    // Reserves room for 256 more ids whenever the list is full, so a long run of changes
    // reallocates once per 256.
    if (s->changed_.size() == s->changed_.capacity()) s->changed_.reserve(s->changed_.size() + kChangedGrowth);
    s->changed_.push_back(id);
  }
}
