#include "game/render_text.h"

#include <cstdarg>

#include "platform/format.h"

namespace {

class NullTextRenderHost final : public TextRenderHost {
public:
  res::ResourceNode* createText(const res::ResRef&, uint32_t, const Vec3&, const res::ResRef&, uint32_t, int32_t,
                                float) override {
    return nullptr;
  }
  void setText(res::ResourceNode*, const char*) override {}
};

NullTextRenderHost gNullTextHost;
TextRenderHost* gTextHost = &gNullTextHost;

}  // namespace

void TextRenderHost::install(TextRenderHost* host) { gTextHost = host ? host : &gNullTextHost; }

TextRenderHost& TextRenderHost::current() { return *gTextHost; }

namespace RenderRef {

res::ResourceNode* createText(res::ResRef& handle, const res::ResRef& parent, uint32_t flags, const Vec3& position,
                              const res::ResRef& font, uint32_t colour, int32_t mode, float size) {
  res::ResourceNode* text = gTextHost->createText(parent, flags, position, font, colour, mode, size);
  // When the host makes nothing, the handle keeps the node it had.
  if (text) handle.setNode(text);
  return text;
}

void printf(const res::ResRef& handle, const char* format, ...) {
  res::ResourceNode* text = handle.target();
  // Without a node nothing is formatted, so the arguments are not even read.
  if (!text) return;
  char buffer[kRLFormatSize];
  va_list args;
  va_start(args, format);
  RLOutput(buffer, format, args, int(sizeof buffer));
  va_end(args);
  gTextHost->setText(text, buffer);
}

}  // namespace RenderRef
