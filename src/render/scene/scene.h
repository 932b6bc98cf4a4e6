#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The scene renderer's scenes as the resource engine sees them. A scene belongs to a
// root game object; objects are named by their address only, so that the renderer
// needs nothing of the resource engine's headers. Until the renderer draws, a scene
// only keeps what it was told, which is all that the callers rely on.
class Scene {
public:
  explicit Scene(const void* root);
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // The scene whose root game object is `root`, or null.
  static Scene* find(const void* root);
  // Takes the node's render object out of the scene's spatial structure so that it is
  // placed again; with `always` 0 only when the scene does not hold it elsewhere.
  static void removeNode(Scene* scene, const void* node, int always);
  // Every scene drops its references to the resource with that id.
  static void forgetResourceInAll(uint32_t id);
  // Appends the id to every scene's list of changed resources.
  static void noteChangedInAll(uint32_t id);

  const void* root() const { return root_; }
  // What the scene was told since its creation.
  int removals() const { return removals_; }
  const std::vector<uint32_t>& forgotten() const { return forgotten_; }
  const std::vector<uint32_t>& changed() const { return changed_; }

private:
  static constexpr size_t kChangedGrowth = 256;

  const void* root_;
  int removals_ = 0;
  std::vector<uint32_t> forgotten_;
  std::vector<uint32_t> changed_;
};
