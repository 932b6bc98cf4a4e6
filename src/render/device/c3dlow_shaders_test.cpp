/*
 * Checks shaders built by name and pairs linked from fragments against a small library written in
 * memory. The base fixture loads four sources, collects debug output in lines and creates the
 * device; the derived one gathers Pair.fx into a linker. The tests then compare the shaders, the
 * sampler map, the live counts and the exact messages. Several names are requested in another
 * letter case than they were stored in, so lookup has to ignore case.
 */
#include <gtest/gtest.h>

#include "host/gfx/device.h"
#include "host/gfxu/fragment_linker.h"
#include "host/os/debug_output.h"
#include "platform/flzd.h"
#include "render/device/c3dlow_fixture.h"
#include "render/device/shader_library.h"
#include "tools/shaderlib/shaderlib_writer.h"

namespace c3dlow::test {
namespace {

namespace gfxu = host::gfxu;

// A vertex source that assembles only without PALSKINNED2, and one that needs it.
const char* const kSkinned =
    "vs_2_0\ndcl_position v0\n#ifdef PALSKINNED2\nnot_an_instruction\n#endif\nmov oPos, v0\n";
// A vertex transform, a textured pixel fragment with two samplers and a copy the
// optimiser removes.
const char* const kPairFx = R"(
fragment vs TransformVS
  in position, POSITION
  out clip, POSITION
  const WorldViewProj, 4, c0
  m4x4 clip, position, WorldViewProj
end
fragment ps TexturePS
  in uv, TEXCOORD0
  out colour, COLOR0
  temp base
  sampler Sampler0, 2d, s1
  sampler Sampler5, 2d
  texld base, uv, Sampler0
  texld colour, uv, Sampler5
  mul colour, colour, base
end
fragment ps CopyPS
  in colour, COLOR0
  out result, COLOR0
  mov result, colour
end
)";
const char* const kNeedsMacro = "vs_2_0\ndcl_position v0\n#ifndef PALSKINNED2\nnot_an_instruction\n#endif\nmov oPos, v0\n";

// Gives each test its own library and a record of the debug output, and puts the former observer
// back afterwards.
class ShadersByNameTest : public C3DLowTest {
protected:
  void SetUp() override {
    C3DLowTest::SetUp();
    InitLZW();
    std::vector<uint8_t> data = shaderlib::libraryData(
        {{"skin.vsh", kSkinned}, {"macro.vsh", kNeedsMacro}, {"tint.psh", "ps_2_0\nmov oC0, c0\n"}, {"Pair.fx", kPairFx}});
    ASSERT_TRUE(shaderLibrary().read({reinterpret_cast<const std::byte*>(data.data()),
                                      reinterpret_cast<const std::byte*>(data.data() + data.size())}));
    // The observer captures this, so TearDown has to remove it before the fixture is destroyed. It
    // is installed before create(), which is why lines is cleared after it.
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
  // One entry for each text the observer receives, in order, so a message printed in three calls
  // gives three entries.
  std::vector<std::string> lines;

private:
  // The observer that was active before this test.
  host::os::DebugOutputObserver previous_;
};

TEST_F(ShadersByNameTest, SourcesAssembleWithTheirMacrosAndCountWhileTheyLive) {
  // Macro 1 null: macro 2 is not passed.
  gfx::VertexShader* skin = CreateVertexShaderByName("SKIN.VSH", nullptr, "PALSKINNED2");
  ASSERT_NE(skin, nullptr);
  // As macro 1, PALSKINNED2 is defined, so the assembler meets the invalid line and the result is
  // null.
  EXPECT_EQ(CreateVertexShaderByName("skin.vsh", "PALSKINNED2", nullptr), nullptr);
  // This source needs PALSKINNED2, which is dropped because macro 1 is null.
  EXPECT_EQ(CreateVertexShaderByName("macro.vsh", nullptr, "PALSKINNED2"), nullptr);
  // Any name as macro 1 lets macro 2 through, even one the source does not use.
  gfx::VertexShader* macro = CreateVertexShaderByName("macro.vsh", "OTHER", "PALSKINNED2");
  ASSERT_NE(macro, nullptr);
  gfx::PixelShader* tint = CreatePixelShaderByName("Tint.psh", nullptr, nullptr);
  ASSERT_NE(tint, nullptr);
  // Two vertex shaders: the two failed attempts above did not count.
  EXPECT_EQ(low->vertexShaderCount, 2);
  EXPECT_EQ(low->pixelShaderCount, 1);

  // With the extra reference, the first release leaves one holder and the count unchanged; the
  // second brings it down.
  skin->AddRef();
  ReleaseVertexShader(skin);
  EXPECT_EQ(low->vertexShaderCount, 2) << "a reference is still held";
  ReleaseVertexShader(skin);
  ReleaseVertexShader(macro);
  ReleasePixelShader(tint);
  // Null is accepted and changes no count.
  ReleasePixelShader(nullptr);
  EXPECT_EQ(low->vertexShaderCount, 0);
  EXPECT_EQ(low->pixelShaderCount, 0);
  // The failed assemblies left no message either: only a missing vertex source is reported.
  EXPECT_TRUE(lines.empty());
}

TEST_F(ShadersByNameTest, MissingSourcesAreReportedForVertexShadersOnly) {
  EXPECT_EQ(CreateVertexShaderByName("water.vsh", nullptr, nullptr), nullptr);
  // The report is printed in three calls, hence three entries.
  EXPECT_EQ(lines, (std::vector<std::string>{"Shader Not found in shader library:", "water.vsh", "\n"}));
  lines.clear();
  EXPECT_EQ(CreatePixelShaderByName("water.psh", nullptr, nullptr), nullptr);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(low->vertexShaderCount + low->pixelShaderCount, 0);
}

// Adds a linker holding the fragments of Pair.fx, and helpers that build pairs from fragment
// names.
class FragmentPairTest : public ShadersByNameTest {
protected:
  void SetUp() override {
    ShadersByNameTest::SetUp();
    linker = GatherShaderFragments("PAIR.FX");
    ASSERT_NE(linker, nullptr);
  }
  void TearDown() override {
    // The linker was made for the device, so it goes before the base teardown. It may be null here
    // if gathering failed.
    ReleaseFragmentLinker(linker);
    // The optimiser is shared by the whole process, so a replacement set by one test must not
    // reach the next.
    SetPixelShaderOptimizer(nullptr);
    ShadersByNameTest::TearDown();
  }
  // Handles keep the order of the names. What the linker returns for an unknown name is passed on,
  // so a test can provoke a link error.
  std::vector<const gfxu::Fragment*> handles(std::initializer_list<const char*> names) {
    std::vector<const gfxu::Fragment*> out;
    for (const char* name : names) out.push_back(linker->GetFragmentHandleByName(name));
    return out;
  }
  void build(ShaderPair& pair, const std::vector<const gfxu::Fragment*>& vs, const std::vector<const gfxu::Fragment*>& ps) {
    CreateShaderPS20(&pair, linker, vs.data(), int(vs.size()), ps.data(), int(ps.size()));
  }
  // A null shader gives an empty list, so a comparison fails instead of crashing.
  std::vector<uint32_t> function(gfx::PixelShader* shader) {
    return shader ? shader->tokens() : std::vector<uint32_t>{};
  }
  gfxu::FragmentLinker* linker = nullptr;
};

TEST_F(FragmentPairTest, APairIsLinkedOptimisedAndMapsItsSamplers) {
  EXPECT_EQ(linker->fragmentCount(), 3u);
  ShaderPair pair;
  build(pair, handles({"TransformVS"}), handles({"TexturePS", "CopyPS"}));
  ASSERT_NE(pair.vertexShader, nullptr);
  ASSERT_NE(pair.pixelShader, nullptr);
  EXPECT_EQ(pair.failed, 0);
  // Sampler0 asks for s1, so entry 0 is 1. Sampler5 names no register and gets 0, so entry 5 is 0.
  // The other ten entries are absent.
  const uint8_t want[ShaderPair::kSamplers] = {1, 255, 255, 255, 255, 0, 255, 255, 255, 255, 255, 255};
  EXPECT_EQ(std::vector<uint8_t>(pair.samplerMap, pair.samplerMap + 12), std::vector<uint8_t>(want, want + 12));
  std::vector<uint32_t> tokens = function(pair.pixelShader);
  EXPECT_NE(std::find(tokens.begin(), tokens.end(), 0x78787878u), tokens.end()) << "the copy was removed";
  EXPECT_EQ(low->vertexShaderCount, 1);
  EXPECT_EQ(low->pixelShaderCount, 1);
  // Building into the same pair releases the old shaders first, so the counts stay at 1 instead of
  // rising to 2.
  build(pair, handles({"TransformVS"}), handles({"TexturePS", "CopyPS"}));
  EXPECT_EQ(low->vertexShaderCount, 1) << "the first pair was released";
  EXPECT_EQ(low->pixelShaderCount, 1);
  ReleaseVertexShader(pair.vertexShader);
  ReleasePixelShader(pair.pixelShader);
  EXPECT_EQ(low->vertexShaderCount + low->pixelShaderCount, 0);

  // Only the vertex half: every sampler is absent.
  ShaderPair half;
  // An empty pixel list leaves that half out, and the map has to show all 12 samplers as absent.
  build(half, handles({"TransformVS"}), {});
  EXPECT_EQ(half.pixelShader, nullptr);
  EXPECT_EQ(std::count(half.samplerMap, half.samplerMap + 12, 255), 12);
  ReleaseVertexShader(half.vertexShader);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(GatherShaderFragments("missing.fx"), nullptr);
}

TEST_F(FragmentPairTest, AFailedPairIsReportedOnceAndNeverRetried) {
  ShaderPair pair;
  build(pair, handles({"MissingVS"}), handles({"MissingPS"}));
  EXPECT_EQ(pair.failed, 1);
  EXPECT_EQ(pair.vertexShader, nullptr);
  EXPECT_EQ(pair.pixelShader, nullptr);
  const std::string handleError = "fragment handle 0 is not one of this linker's fragments\n";
  // The vertex link and the pixel link each report their first handle, then the pair reports its
  // failure.
  EXPECT_EQ(lines, (std::vector<std::string>{handleError, handleError, "CreateShaderPS20 failed"}));
  lines.clear();
  // These fragments would link, but failed is still set, so the call returns at once: no message,
  // no shader and no change in the counts.
  build(pair, handles({"TransformVS"}), handles({"TexturePS"}));
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(pair.vertexShader, nullptr);
  EXPECT_EQ(low->vertexShaderCount + low->pixelShaderCount, 0);
}

TEST_F(FragmentPairTest, ARefusedOptimisationFallsBackToTheLinkedCode) {
  ShaderPair plain;
  // An optimiser that does nothing keeps the linked code as it is, which gives the reference for
  // the comparison below.
  SetPixelShaderOptimizer([](gfxu::Buffer*) {});
  build(plain, {}, handles({"TexturePS", "CopyPS"}));
  // Overwrites the word after the version token, so the device refuses the copy and the linked
  // code has to be used.
  SetPixelShaderOptimizer([](gfxu::Buffer* code) { static_cast<uint32_t*>(code->GetBufferPointer())[1] = 0x0000ABCD; });
  ShaderPair broken;
  build(broken, {}, handles({"TexturePS", "CopyPS"}));
  EXPECT_EQ(lines, std::vector<std::string>{"Error : Optimized Pixel shader is invalid\n"});
  ASSERT_NE(broken.pixelShader, nullptr);
  // Equal code shows that the damage stayed in the copy.
  EXPECT_EQ(function(broken.pixelShader), function(plain.pixelShader));
  // The sampler map is read from the shader that was finally created, so it is right after the
  // fallback too.
  EXPECT_EQ(broken.samplerMap[5], 0);
  ReleasePixelShader(plain.pixelShader);
  ReleasePixelShader(broken.pixelShader);
}

}  // namespace
}  // namespace c3dlow::test
