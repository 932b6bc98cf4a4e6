#pragma once
#include <cstdint>

#include "platform/math.h"
#include "render/scene/link_list.h"

// What a viewport node gives the renderer: its drawing priority (-1: none asked for),
// its rectangle as fractions of the screen, its list of the renderer's viewports made
// for it, and the node it shows. The renderer names nodes by address only.
class ViewportSource {
public:
  // The node shown now (it may change or go), or null.
  virtual const void* viewportTarget() const = 0;

  int32_t priority = 0;
  float left = 0, top = 0, width = 1, height = 1;
  // Chain 1: the viewports made for the node, which it deletes.
  LinkList viewports;

protected:
  ~ViewportSource() = default;
};

// One camera's view inside a viewport: until the renderer draws, what picking reads of
// it, its active bit and its matrices (row vectors, renderer units).
class RenderCamera : public LinkListEntry {
public:
  bool flag0() const { return flags & 1; }
  // (p, 1) x inverseProjection divided by its w, then x world.
  Vec3 unproject(const Vec3& p) const;

  uint32_t flags = 0;
  Mat44 inverseProjection = Mat44::identity();
  Mat44 world = Mat44::identity();
};

// The renderer's view of a screen rectangle. Headless until the renderer draws: it
// keeps what it was given and follows its node's target.
class Viewport : public LinkListEntry {
public:
  Viewport(const void* node, const ViewportSource& source);
  // Deletes its cameras.
  ~Viewport() override;

  const void* node() const { return node_; }
  const void* target() const { return source_->viewportTarget(); }
  bool flag0() const { return flags & 1; }
  RenderCamera* addCamera();
  // The cameras are walked from the last added back (GfxEngine::nextCamera); null
  // without one.
  RenderCamera* firstCamera() const { return static_cast<RenderCamera*>(cameras.last(kChain1)); }

  int32_t priority = 0;
  float left, top, width, height;
  uint32_t flags = 0;
  LinkList cameras;  // chain 1, owned

private:
  const void* node_;
  const ViewportSource* source_;
};
