#include <gtest/gtest.h>

#include "host/gfx/device.h"
#include "host/os/debug_output.h"
#include "platform/flzd.h"
#include "render/device/c3dlow_fixture.h"
#include "render/device/shader_library.h"
#include "tools/shaderlib/shaderlib_writer.h"

namespace c3dlow::test {
namespace {

// A vertex source that assembles only without PALSKINNED2, and one that needs it.
const char* const kSkinned =
    "vs_2_0\ndcl_position v0\n#ifdef PALSKINNED2\nnot_an_instruction\n#endif\nmov oPos, v0\n";
const char* const kNeedsMacro = "vs_2_0\ndcl_position v0\n#ifndef PALSKINNED2\nnot_an_instruction\n#endif\nmov oPos, v0\n";

class ShadersByNameTest : public C3DLowTest {
protected:
  void SetUp() override {
    C3DLowTest::SetUp();
    InitLZW();
    std::vector<uint8_t> data = shaderlib::libraryData(
        {{"skin.vsh", kSkinned}, {"macro.vsh", kNeedsMacro}, {"blur.psh", "ps_2_0\nmov oC0, c0\n"}});
    ASSERT_TRUE(shaderLibrary().read({reinterpret_cast<const std::byte*>(data.data()),
                                      reinterpret_cast<const std::byte*>(data.data() + data.size())}));
    previous_ = host::os::setDebugOutputObserver(
        [this](const std::string&, const std::string& text) { lines.push_back(text); });
    create(640, 480, 32, 1);
    // The device's own shaders are not in this library.
    lines.clear();
  }
  void TearDown() override {
    host::os::setDebugOutputObserver(previous_);
    FreeShaderLib();
    C3DLowTest::TearDown();
  }
  std::vector<std::string> lines;

private:
  host::os::DebugOutputObserver previous_;
};

TEST_F(ShadersByNameTest, SourcesAssembleWithTheirMacrosAndCountWhileTheyLive) {
  // Macro 1 null: macro 2 is not passed.
  gfx::VertexShader* skin = CreateVertexShaderByName("SKIN.VSH", nullptr, "PALSKINNED2");
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(CreateVertexShaderByName("skin.vsh", "PALSKINNED2", nullptr), nullptr);
  EXPECT_EQ(CreateVertexShaderByName("macro.vsh", nullptr, "PALSKINNED2"), nullptr);
  gfx::VertexShader* macro = CreateVertexShaderByName("macro.vsh", "OTHER", "PALSKINNED2");
  ASSERT_NE(macro, nullptr);
  gfx::PixelShader* blur = CreatePixelShaderByName("Blur.psh", nullptr, nullptr);
  ASSERT_NE(blur, nullptr);
  EXPECT_EQ(low->vertexShaderCount, 2);
  EXPECT_EQ(low->pixelShaderCount, 1);

  skin->AddRef();
  ReleaseVertexShader(skin);
  EXPECT_EQ(low->vertexShaderCount, 2) << "a reference is still held";
  ReleaseVertexShader(skin);
  ReleaseVertexShader(macro);
  ReleasePixelShader(blur);
  ReleasePixelShader(nullptr);
  EXPECT_EQ(low->vertexShaderCount, 0);
  EXPECT_EQ(low->pixelShaderCount, 0);
  EXPECT_TRUE(lines.empty());
}

TEST_F(ShadersByNameTest, MissingSourcesAreReportedForVertexShadersOnly) {
  EXPECT_EQ(CreateVertexShaderByName("water.vsh", nullptr, nullptr), nullptr);
  EXPECT_EQ(lines, (std::vector<std::string>{"Shader Not found in shader library:", "water.vsh", "\n"}));
  lines.clear();
  EXPECT_EQ(CreatePixelShaderByName("water.psh", nullptr, nullptr), nullptr);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(low->vertexShaderCount + low->pixelShaderCount, 0);
}

}  // namespace
}  // namespace c3dlow::test
