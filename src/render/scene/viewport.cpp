#include "render/scene/viewport.h"

Viewport::Viewport(const void* node, const ViewportSource& source)
    : left(source.left), top(source.top), width(source.width), height(source.height), node_(node),
      source_(&source) {
  if (source.priority != -1) priority = source.priority;
}
