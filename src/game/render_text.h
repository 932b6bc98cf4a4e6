#pragma once
#include <cstdint>

#include "platform/math.h"
#include "resources/resource_node.h"

// What the renderer does for text render instances (text drawn on a bone of a render
// instance). Until the renderer draws text the null host stands in: it makes none.
class TextRenderHost {
public:
  virtual ~TextRenderHost() = default;
  // A text render instance node under the parent, or null.
  virtual res::ResourceNode* createText(const res::ResRef& parent, uint32_t flags, const Vec3& position,
                                        const res::ResRef& font, uint32_t colour, int32_t mode, float size) = 0;
  // The instance's new text; the host redraws it.
  virtual void setText(res::ResourceNode* text, const char* utf8) = 0;

  // Null puts the null host back.
  static void install(TextRenderHost* host);
  static TextRenderHost& current();
};

namespace RenderRef {
// Binds the handle to a new text render instance under the parent; null (the handle
// left as it was) when the host makes none.
res::ResourceNode* createText(res::ResRef& handle, const res::ResRef& parent, uint32_t flags, const Vec3& position,
                              const res::ResRef& font, uint32_t colour, int32_t mode, float size);
// Formats the text into the handle's text instance; nothing for an empty handle.
void printf(const res::ResRef& handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
}  // namespace RenderRef
