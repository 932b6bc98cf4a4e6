#pragma once
#include <cstdint>
#include <memory>

namespace res {
class RenderInstancePart;
}

// The renderer's own object per render type node, cached by node id. Until the
// renderer draws, an entry only counts how often it was told to read its node again.
class RenderType {
public:
  // The cached render type of that node id, or null; with refresh it reads the node
  // again.
  static RenderType* findCached(uint32_t nodeId, int refresh);
  // The render type of a render-type node: made when missing and `create` is set,
  // else null.
  static RenderType* getOrCreate(uint32_t nodeId, int create);
  // Deletes every cached render type.
  static void clearCache();

  uint32_t nodeId() const { return nodeId_; }
  int refreshes() const { return refreshes_; }
  // Binds the type again to a render object's record (none: null). Until the renderer
  // draws, the call is only counted and the record kept.
  void bind(const res::RenderInstancePart* renderObject) {
    ++binds_;
    bound_ = renderObject;
  }
  int binds() const { return binds_; }
  const res::RenderInstancePart* bound() const { return bound_; }

  explicit RenderType(uint32_t nodeId) : nodeId_(nodeId) {}

private:
  uint32_t nodeId_;
  int refreshes_ = 0;
  int binds_ = 0;
  const res::RenderInstancePart* bound_ = nullptr;
};

// What the scene renderer keeps on a render instance beyond the instance's own fields
// (its glow descriptors, sprite animation, fade, pose version and the like): the
// instance owns the object and deletes it with itself.
class RenderInstanceExtension {
public:
  virtual ~RenderInstanceExtension() = default;
};
