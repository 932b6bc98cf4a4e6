#pragma once
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "host/gfx/device.h"
#include "host/gfxu/matrix.h"
#include "render/device/shader_library.h"
#include "render/materials/material_fixture.h"
#include "tools/shaderlib/shaderlib_writer.h"

namespace materials::test {

using Rgb = std::array<float, 3>;

// Materials drawn through the gl backend and read back from the back buffer; without
// a GL context the test is skipped.
class MaterialPixelTest : public MaterialTest {
protected:
  void TearDown() override {
    owned.clear();
    for (Texture* t : textures) delete t;
    textures.clear();
    FreeShaderLib();
    MaterialTest::TearDown();
  }
  // The material layer at this level on the gl backend, drawing in clip space.
  void createOnGl(int level, const char* profile = "sm2") {
    withGlBackend([&] { createAtLevel(level, profile); });
    if (HasFatalFailure() || IsSkipped()) return;
    Mat44 id = host::gfxu::MatrixIdentity();
    low->SetWorldMatrix(&id);
    low->SetViewMatrix(nullptr, nullptr);
    low->SetProjectionMatrix(id);
  }
  void readShaderLibrary(const std::vector<shaderlib::Source>& sources) {
    std::vector<uint8_t> data = shaderlib::libraryData(sources);
    ASSERT_TRUE(shaderLibrary().read({reinterpret_cast<const std::byte*>(data.data()),
                                      reinterpret_cast<const std::byte*>(data.data() + data.size())}));
  }
  // A 16 x 16 texture of one colour, destroyed with the test.
  Texture* filled(float r, float g, float b, float a = 1) {
    Texture* t = low->CreateTexture(16, 16, 1, 3);
    const float c[4] = {r, g, b, a};
    t->FillConstant(c);
    textures.push_back(t);
    return t;
  }
  // The back buffer into `pixel`, row after row.
  void readBack() {
    host::gfx::Surface* back = device().backBuffer();
    host::gfx::SurfaceDesc desc;
    back->GetDesc(&desc);
    width = desc.Width;
    height = desc.Height;
    pixel.assign(size_t(width) * height, 0);
    host::gfx::Surface* copy = nullptr;
    EXPECT_EQ(device().CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                   host::gfx::D3DPOOL_SYSTEMMEM, &copy),
              host::gfx::D3D_OK);
    if (!copy) return;
    EXPECT_EQ(device().GetRenderTargetData(back, copy), host::gfx::D3D_OK);
    for (uint32_t y = 0; y < height; ++y)
      std::memcpy(&pixel[size_t(y) * width], copy->bits() + y * copy->pitch(), width * 4);
    copy->Release();
  }
  // The pixel read back at clip-space x, y.
  uint32_t at(float x, float y) const {
    auto px = uint32_t((x + 1) / 2 * float(width)), py = uint32_t((1 - y) / 2 * float(height));
    return pixel[size_t(std::min(py, height - 1)) * width + std::min(px, width - 1)];
  }
  static void expectColour(uint32_t got, Rgb want, const std::string& what) {
    for (int c = 0; c < 3; ++c) {
      int channel = int(got >> (16 - 8 * c) & 0xFF);
      EXPECT_NEAR(channel, std::clamp(want[size_t(c)], 0.0f, 1.0f) * 255, 2) << what << " channel " << c;
    }
  }

  std::vector<Texture*> textures;
  std::vector<uint32_t> pixel;
  uint32_t width = 0, height = 0;
};

}  // namespace materials::test
