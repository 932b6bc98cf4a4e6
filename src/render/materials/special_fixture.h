/*
 * Gives a test a device at a chosen shader level, the special shader sets loaded from source, and
 * short ways to read what a pass left behind. A test calls createWithSources first, since the
 * state, register and texture helpers all go through low. TearDown then drops the device and
 * resets the engine's global clock and shadow colour, which would otherwise leak into the next
 * test.
 */
#pragma once
// The special family's tests: a device at a level, with the sources of data/shaders
// as the shader library when asked.
#include <memory>
#include <string>
#include <vector>

#include "host/gfx/device.h"
#include "render/materials/material_fixture.h"
#include "render/materials/special_shader.h"
#include "render/scene/gfx_engine.h"
#include "tools/shaderlib/shaderlib_writer.h"

namespace materials::test {

namespace g = host::gfx;

class SpecialTest : public MaterialTest {
protected:
  void TearDown() override {
    // Both lists are emptied while low still exists, as the textures were created through it.
    owned.clear();
    textures.clear();
    low.reset();
    FreeShaderLib();
    GfxEngine::instance().simulationTime = 0;
    GfxEngine::instance().shadowColor = 0xFFFFFFFF;
    MaterialTest::TearDown();
  }
  // At the level with the sources of data/shaders as the library, the special sets
  // loaded from them.
  void createWithSources(int level, const char* profile) {
    if (low) {
      owned.clear();
      textures.clear();
      low.reset();
    }
    createAtLevel(level, profile);
    std::string error;
    std::vector<uint8_t> data = shaderlib::libraryData(shaderlib::folderSources(CRVN_SHADER_DIR, error));
    // A failed assertion leaves only this function, so a caller must check HasFatalFailure before
    // it goes on.
    ASSERT_EQ(error, "");
    ASSERT_TRUE(shaderLibrary().read({reinterpret_cast<const std::byte*>(data.data()),
                                      reinterpret_cast<const std::byte*>(data.data() + data.size())}));
    // Each set is freed before it is loaded, so none keeps shaders from before the library was
    // read.
    for (int c = 0; c < kSpecialClassCount; ++c) {
      SpecialShader::FreeShaderSet(library(), static_cast<TechniqueClass>(c));
      SpecialShader::LoadShaderSet(library(), static_cast<TechniqueClass>(c));
    }
  }
  g::Device& device() { return *low->local().device; }
  uint32_t render(uint32_t state) {
    uint32_t v = 0;
    device().GetRenderState(state, &v);
    return v;
  }
  uint32_t stage(uint32_t s, uint32_t state) {
    uint32_t v = 0;
    device().GetTextureStageState(s, state, &v);
    return v;
  }
  static SpecialShader& special(RenderMaterial* m) { return *dynamic_cast<SpecialShader*>(m->techniques); }
  const float* vs(int reg) { return low->shaderConstants()->vsRegisters[reg]; }
  const float* ps(int reg) { return low->shaderConstants()->psRegisters[reg]; }
  Texture* texture(int w = 16, int h = 16) {
    Texture* t = low->CreateTexture(w, h, 1, 3);
    // The fixture owns the texture; the returned pointer is good until textures is cleared.
    textures.emplace_back(t);
    return t;
  }
  std::vector<std::unique_ptr<Texture>> textures;
};

}  // namespace materials::test
