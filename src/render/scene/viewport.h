#pragma once
#include <cstdint>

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

// The renderer's view of a screen rectangle. Headless until the renderer draws: it
// keeps what it was given and follows its node's target.
class Viewport : public LinkListEntry {
public:
  Viewport(const void* node, const ViewportSource& source);

  const void* node() const { return node_; }
  const void* target() const { return source_->viewportTarget(); }

  int32_t priority = 0;
  float left, top, width, height;

private:
  const void* node_;
  const ViewportSource* source_;
};
