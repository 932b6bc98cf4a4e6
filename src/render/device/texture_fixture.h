#pragma once
#include <cstring>

#include "host/gfx/device.h"
#include "render/device/c3dlow_fixture.h"
#include "render/device/texture.h"

namespace c3dlow::test {

// A device layer with its texture manager, and ways to look into textures.
class TextureTest : public C3DLowTest {
protected:
  TextureManager& manager() { return *low->textureManager(); }
  static gfx::Format formatOf(const Texture& t) { return t.device()->format(); }
  // Texel (x, y) of level 0 through the 32-bit read-back copy; 0 when it fails.
  static uint32_t texel(Texture& t, int x = 0, int y = 0) {
    gfx::LockedRect r;
    if (!t.LockForRead(r)) return 0;
    uint32_t v;
    std::memcpy(&v, static_cast<const std::byte*>(r.pBits) + y * r.Pitch + x * 4, 4);
    t.UnlockRead();
    return v;
  }
  // Fills level 0 of a device texture with one 32-bit value.
  static void paint(gfx::Texture* t, uint32_t value) {
    gfx::Surface* s = nullptr;
    ASSERT_EQ(t->GetSurfaceLevel(0, &s), gfx::D3D_OK);
    for (uint32_t y = 0; y < s->height(); ++y) {
      auto* row = reinterpret_cast<uint32_t*>(s->bits() + y * s->pitch());
      for (uint32_t x = 0; x < s->width(); ++x) row[x] = value;
    }
    s->Release();
  }
  static void fill(Texture& t, uint32_t argb) {
    const float c[4] = {((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f,
                        (argb & 0xFF) / 255.0f, (argb >> 24) / 255.0f};
    t.FillConstant(c);
  }
};

}  // namespace c3dlow::test
