// The shader sources of data/shaders packed into shader.dat as the build packs them,
// loaded back and built: every vertex and pixel source assembles (and so validates)
// without macros and with every one or two of the macros it tests, at the version its
// users need; every fragment file gathers. Also the load time of a 2 MiB library.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "host/gfxu/fragment_linker.h"
#include "host/gfxu/shader_calls.h"
#include "platform/file.h"
#include "platform/flzd.h"
#include "render/device/shader_library.h"
#include "testsupport/test_support.h"
#include "tools/shaderlib/shaderlib_writer.h"

namespace {

namespace fs = std::filesystem;
namespace gfxu = host::gfxu;

// The versions the device layer's users create these sources at.
const std::map<std::string, uint32_t> kLevels = {
    {"blur.vsh", 0xFFFE0101},          {"mblur.vsh", 0xFFFE0101},
    {"effect_apply.vsh", 0xFFFE0101},  {"downsample.vsh", 0xFFFE0101},
    {"Benchmarkvs11.vsh", 0xFFFE0101}, {"clear_below.psh", 0xFFFF0101},
    {"blur.psh", 0xFFFF0101},          {"mblur.psh", 0xFFFF0101},
    {"downsample.psh", 0xFFFF0101},    {"effect_apply.psh", 0xFFFF0101},
    {"effect_apply_gamma0.psh", 0xFFFF0101}, {"effect_apply_gamma2.psh", 0xFFFF0104},
    {"BenchmarkPS11.psh", 0xFFFF0101}, {"BenchmarkPS20.psh", 0xFFFF0200},
    // The layered materials (data/shaders/layered.names).
    {"Layered_Normal.vsh", 0xFFFE0101}, {"Layered_Lightmapped.vsh", 0xFFFE0101}, {"Layered_Skinned.vsh", 0xFFFE0101},
    {"layered_Slot.vsh", 0xFFFE0101}, {"LayeredVSpecularReflection_Normal.vsh", 0xFFFE0101},
    {"LayeredVSpecularReflection_Skinned.vsh", 0xFFFE0101}, {"LayeredVSpecularReflection_Slot.vsh", 0xFFFE0101},
    {"LayeredSpecularReflection_Lightmapped.vsh", 0xFFFE0101},
    {"LayeredVSpecularReflection_Lightmapped.vsh", 0xFFFE0101}, {"LayeredSpecularReflection_Normal.vsh", 0xFFFE0101},
    {"LayeredSpecularReflection_Slot.vsh", 0xFFFE0101}, {"layeredBump_Normal.vsh", 0xFFFE0101},
    {"layeredBump_Lightmapped.vsh", 0xFFFE0101}, {"layeredBumpSpecular_Normal.vsh", 0xFFFE0101},
    {"layeredBumpSpecular_Lightmapped.vsh", 0xFFFE0101}, {"ColSpecularReflection_Normal0.psh", 0xFFFF0101},
    {"colSpecularReflection_Lightmapped0.psh", 0xFFFF0101}, {"TexSpecularReflection_Normal0.psh", 0xFFFF0101},
    {"TexSpecularReflection_Lightmapped0.psh", 0xFFFF0101}, {"TexSpecularReflection_Slot0.psh", 0xFFFF0101},
    {"TexMaskedSpecularReflection_Normal0.psh", 0xFFFF0101},
    {"TexMaskedSpecularReflection_Lightmapped0.psh", 0xFFFF0101}, {"texbump_normal0.psh", 0xFFFF0101},
    {"texbump_lightmapped0.psh", 0xFFFF0101}, {"texbumpspecular_normal0.psh", 0xFFFF0101},
    {"texbumpspecular_lightmapped0.psh", 0xFFFF0101}, {"coltex_Normal0.psh", 0xFFFF0101},
    {"coltex_Lightmapped0.psh", 0xFFFF0101}, {"coltexSpecularReflection_Normal0.psh", 0xFFFF0101},
    {"coltexSpecularReflection_Lightmapped0.psh", 0xFFFF0101},
    {"coltexMaskedSpecularReflection_Normal0.psh", 0xFFFF0101},
    {"coltexMaskedSpecularReflection_Lightmapped0.psh", 0xFFFF0101}, {"coltexbump_Normal0.psh", 0xFFFF0101},
    {"coltexbump_Lightmapped0.psh", 0xFFFF0101}, {"coltexbumpSpecular_Normal0.psh", 0xFFFF0101},
    {"coltexbumpSpecular_Lightmapped0.psh", 0xFFFF0101}, {"tex2_Normal0.psh", 0xFFFF0101},
    {"tex2_Lightmapped0.psh", 0xFFFF0101}, {"tex2SpecularReflection_Normal0.psh", 0xFFFF0101},
    {"tex2SpecularReflection_Lightmapped1.psh", 0xFFFF0104}, {"tex2SpecularReflection_Lightmapped0.psh", 0xFFFF0101},
    {"tex2MaskedSpecularReflection_Normal0.psh", 0xFFFF0101},
    {"tex2MaskedSpecularReflection_Lightmapped1.psh", 0xFFFF0104},
    {"tex2MaskedSpecularReflection_Lightmapped0.psh", 0xFFFF0101}, {"tex2bump_Normal0.psh", 0xFFFF0101},
    {"tex2bump_Lightmapped0.psh", 0xFFFF0101}, {"tex2bumpSpecular_Normal0.psh", 0xFFFF0101},
    {"tex2bumpSpecular_Lightmapped0.psh", 0xFFFF0101}, {"coltex2_Normal0.psh", 0xFFFF0101},
    {"coltex2_Lightmapped0.psh", 0xFFFF0101}, {"coltex2SpecularReflection_Normal0.psh", 0xFFFF0101},
    {"coltex2SpecularReflection_Lightmapped1.psh", 0xFFFF0104},
    {"coltex2SpecularReflection_Lightmapped0.psh", 0xFFFF0101},
    {"coltex2MaskedSpecularReflection_Normal0.psh", 0xFFFF0101},
    {"coltex2MaskedSpecularReflection_Lightmapped1.psh", 0xFFFF0104},
    {"coltex2MaskedSpecularReflection_Lightmapped0.psh", 0xFFFF0101}, {"coltex2Bump_Normal0.psh", 0xFFFF0101},
    {"coltex2Bump_Lightmapped0.psh", 0xFFFF0101}, {"coltex2BumpSpecular_Normal0.psh", 0xFFFF0101},
    {"coltex2BumpSpecular_Lightmapped0.psh", 0xFFFF0101}, {"tex3_Normal0.psh", 0xFFFF0101},
    {"tex3_Lightmapped0.psh", 0xFFFF0101}, {"layered_PalSkinned.vsh", 0xFFFE0101},
    // The special materials (texanimglow.names and sprite.names among them).
    {"texanimglow_Normal.vsh", 0xFFFE0101}, {"texanimglow_Slot.vsh", 0xFFFE0101}, {"TexVC_Normal.vsh", 0xFFFE0101},
    {"Sprite_Normal.vsh", 0xFFFE0101}, {"SpriteRotate_Normal.vsh", 0xFFFE0101}, {"Triangle_Normal.vsh", 0xFFFE0101},
    {"foam_normal0.vsh", 0xFFFE0101}, {"foam_normal0.psh", 0xFFFF0101},
    {"IntoShadowTexture_PalSkinned0.vsh", 0xFFFE0101}, {"IntoShadowTexture_alpha.psh", 0xFFFF0101},
    {"ProjectedShadowTexture1.vsh", 0xFFFE0101},
    {"texanim_Normal.vsh", 0xFFFE0101}, {"texanim_Slot.vsh", 0xFFFE0101}, {"texanim_Lightmapped.vsh", 0xFFFE0101},
    {"water_normal1.vsh", 0xFFFE0101}, {"water_normal1.psh", 0xFFFF0101}, {"water_normal2.vsh", 0xFFFE0101},
    {"water_normal2.psh", 0xFFFF0104}, {"chassis_Normal1.vsh", 0xFFFE0101}, {"chassis_Normal1.psh", 0xFFFF0104},
    {"chassis_Normal0_0.vsh", 0xFFFE0101}, {"chassis_Normal0_0.psh", 0xFFFF0101},
    {"chassis_Normal0_1.vsh", 0xFFFE0101}, {"chassis_Normal0_1.psh", 0xFFFF0101},
    {"breakableglass_Normal1.vsh", 0xFFFE0101}, {"breakableglass_Normal1.psh", 0xFFFF0101},
    {"rim_Normal0.vsh", 0xFFFE0101}, {"rim_Normal0.psh", 0xFFFF0101},
};

// The result keeps its dot, as in ".vsh", and is in lower case so that the comparisons below need
// one spelling. The lambda takes unsigned char because tolower is undefined for negative values.
std::string extension(const std::string& name) {
  std::string e = fs::path(name).extension().string();
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return e;
}

std::vector<shaderlib::Source> sourceTree() {
  std::string error;
  std::vector<shaderlib::Source> sources = shaderlib::folderSources(CRVN_SHADER_SOURCES, error);
  // A failed expectation here does not stop the caller, which goes on with whatever sources were
  // returned.
  EXPECT_EQ(error, "");
  return sources;
}

// The macros a source tests, and the lists of none, one and two of them. P_ macros
// are set by the names file, never by a caller; a named source is built as its
// callers build it: with one macro, or a layer-2 and a layer-3 mode, or a class and a
// palette weight count.
std::vector<std::vector<std::string>> macroLists(const std::string& text, bool named) {
  // Captures the first identifier after #if, #ifdef or #ifndef, looking through an opening
  // parenthesis and "defined(". Both "#ifdef A" and "#if defined(A)" give A, while "#if 0" gives
  // nothing because a name cannot start with a digit.
  static const std::regex tested(R"(#\s*if(?:n?def)?\s*\(?\s*(?:defined\s*\(\s*)?([A-Za-z_]\w*))");
  // A set, so a macro tested several times counts once and the lists come out in the same order on
  // each run.
  std::set<std::string> names;
  for (auto m = std::sregex_iterator(text.begin(), text.end(), tested); m != std::sregex_iterator(); ++m) {
    // In "#if defined A", without parentheses, the expression captures the word "defined" itself,
    // which is no macro.
    if ((*m)[1] != "defined" && !std::string((*m)[1]).starts_with("P_")) names.insert((*m)[1]);
  }
  // Says whether a caller may set a and b together, in that order. The answer depends on the order
  // for named sources: a layer-2 mode must come first, and a palette weight count must come
  // second. Other sources accept every pair.
  auto pairs = [&](const std::string& a, const std::string& b) {
    if (!named) return true;
    if (a.starts_with("LAYER2MODE_")) return b.starts_with("LAYER3MODE_");
    if (b.starts_with("PALSKINNED")) return !a.starts_with("PALSKINNED") && !a.starts_with("LAYER");
    return false;
  };
  // Starts with one empty list, the build without macros. A source that is not named and tests
  // three macros gets 1 + 3 + 3 = 7 lists.
  std::vector<std::vector<std::string>> lists{{}};
  for (auto a = names.begin(); a != names.end(); ++a) {
    lists.push_back({*a});
    // Starting after a visits each pair once and never pairs a macro with itself.
    for (auto b = std::next(a); b != names.end(); ++b) {
      if (pairs(*a, *b)) lists.push_back({*a, *b});
      else if (pairs(*b, *a)) lists.push_back({*b, *a});
    }
  }
  return lists;
}

// Gives each test a temporary folder for its shader.dat and leaves the process-wide library empty
// afterwards, so no test can pass on sources another one loaded.
class ShaderSourcesTest : public crvn::test::TempFolderTest {
protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    InitLZW();
  }
  void TearDown() override {
    FreeShaderLib();
    TempFolderTest::TearDown();
  }
  // The assertions return from this helper only, not from the test that called it. A caller
  // therefore has to check the loaded library before relying on it.
  void writeLibrary(const std::vector<shaderlib::Source>& sources) {
    std::vector<uint8_t> packed = shaderlib::packLibrary(sources);
    ASSERT_FALSE(packed.empty());
    ASSERT_EQ(RLSaveFile("shader.dat", packed.data(), int(packed.size())), int(packed.size()));
  }
};

TEST_F(ShaderSourcesTest, EverySourceBuildsAtItsLevel) {
  std::vector<shaderlib::Source> sources = sourceTree();
  // The level check further down looks names up by exact spelling and passes over those it does
  // not find. This loop keeps a renamed or recased source from losing its check unnoticed.
  for (const auto& [name, level] : kLevels) {
    EXPECT_TRUE(std::any_of(sources.begin(), sources.end(), [&](auto& s) { return s.first == name; })) << name;
  }
  writeLibrary(sources);
  LoadShaderLib();
  // Stops the test if the library could not be written or lost a record, instead of failing once
  // for every source.
  ASSERT_EQ(shaderLibrary().size(), sources.size());
  for (const auto& [name, original] : sources) {
    SCOPED_TRACE(name);
    int length = 0;
    const char* text = FindShaderSource(name.c_str(), &length);
    ASSERT_NE(text, nullptr);
    // Lookups ignore case and return the newest record, so two sources whose names differ only in
    // case show up here as a wrong text for the earlier one.
    EXPECT_EQ(std::string(text, size_t(length)), original);
    gfxu::Buffer* errors = nullptr;
    // Fragment files are gathered, not assembled: they have no macro lists to go through and no
    // version word to compare, so the loop moves on after this branch.
    if (extension(name) == ".fx") {
      gfxu::Buffer* fragments = nullptr;
      gfxu::GatherFragments(text, uint32_t(length), nullptr, nullptr, 0, &fragments, &errors);
      EXPECT_NE(fragments, nullptr) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
      if (fragments) fragments->Release();
      if (errors) errors->Release();
      continue;
    }
    // A name with no file of its own in the source folder was given to a shared text by a names
    // file.
    bool named = !fs::exists(fs::path(CRVN_SHADER_SOURCES) / name);
    for (const std::vector<std::string>& list : macroLists(original, named)) {
      // The entries point into the strings of list, which outlive the assembly call because the
      // range of the loop stays alive until the loop ends.
      std::vector<gfxu::Macro> macros;
      std::string shown;
      for (const std::string& m : list) {
        macros.push_back({m.c_str(), "1"});
        // Collected for the failure message, which would otherwise not say which combination
        // broke.
        shown += m + " ";
      }
      // The call receives no macro count, so the null entry marks the end of the array. It is
      // needed for the empty list too.
      macros.push_back({nullptr, nullptr});
      gfxu::Buffer* code = nullptr;
      gfxu::AssembleShader(text, uint32_t(length), macros.data(), nullptr, 0, &code, &errors);
      // This ends the whole test, since the checks below read the code that was made.
      ASSERT_NE(code, nullptr) << shown << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
      auto level = kLevels.find(name);
      // Sources without an entry in kLevels only have their kind checked below.
      if (level != kLevels.end()) {
        // The first word of shader code is its version: 0xFFFE for a vertex shader or 0xFFFF for a
        // pixel shader in the high half, then the major and minor numbers. 0xFFFF0104 is pixel
        // shader 1.4.
        EXPECT_EQ(code->words()[0], level->second) << std::hex << code->words()[0];
      }
      bool vertex = extension(name) == ".vsh";
      EXPECT_EQ(code->words()[0] >> 16, vertex ? 0xFFFEu : 0xFFFFu) << "the kind its extension names";
      code->Release();
      if (errors) errors->Release();
    }
  }
}

// Names files: a name with its macros before the shared text, and the lines refused.
TEST_F(ShaderSourcesTest, NamesFilesGiveSharedTextsTheirNames) {
  // The shared text has an extension of its own and must not appear among the results; only the
  // names given to it do.
  writeFile("src/shared.vss", "vs_1_1\n");
  // Covers a comment line, an empty line, a macro without a value, which becomes 1, and a macro
  // with one. Two.vsh shows that the macros of one name do not carry over to the next.
  writeFile("src/a.names", "# shared\nOne.vsh: shared.vss P_A P_B=2\n\nTwo.vsh: shared.vss\n");
  std::string error;
  std::vector<shaderlib::Source> sources = shaderlib::folderSources((folder() / "src").string(), error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(sources, (std::vector<shaderlib::Source>{{"One.vsh", "#define P_A 1\n#define P_B 2\nvs_1_1\n"},
                                                      {"Two.vsh", "vs_1_1\n"}}));
  // In turn: no colon, no text after the colon, a path leading out of the folder even though it
  // ends at an existing file, a file that does not exist, and a folder in place of a file.
  for (const char* bad : {"One.vsh shared.vss\n", "One.vsh:\n", "One.vsh: ../src/shared.vss\n",
                          "One.vsh: missing.vss\n", "One.vsh: .\n"}) {
    SCOPED_TRACE(bad);
    writeFile("src/a.names", bad);
    // One bad line refuses the whole folder, shared.vss being still present and good.
    EXPECT_TRUE(shaderlib::folderSources((folder() / "src").string(), error).empty());
    // The message names the file and counts lines from 1.
    EXPECT_TRUE(error.starts_with("a.names line 1: ")) << error;
  }
}

// A shader.dat of 2 MiB of distinct sources (their constants from a fixed random
// sequence, so that they pack as real sources do), loaded three times; the median is
// printed.
TEST_F(ShaderSourcesTest, ATwoMebibyteLibraryLoadsQuickly) {
  // The fixed seed gives the same sequence on each run.
  uint32_t random = 12345;
  // The product wraps modulo 2^32, which unsigned arithmetic defines. The shift binds tighter than
  // the mask, so the result is bits 16 to 30, a value from 0 to 32767; the first call returns
  // 21468.
  auto next = [&] { return (random = random * 1103515245u + 12345u) >> 16 & 0x7FFF; };
  std::vector<shaderlib::Source> sources;
  std::vector<uint8_t> packed;
  // The limit applies to the packed size, which is known only after packing, so sources are added
  // 1000 at a time and the whole list is packed again until it reaches 2097152 bytes.
  while (packed.size() < (2u << 20)) {
    for (int n = 0; n < 1000; ++n) {
      std::string text = "ps_2_0\n";
      // These texts are only stored and loaded, never assembled, so they need the look of shader
      // source but not its correctness.
      for (int k = 0; k < 24; ++k) {
        text += "def c" + std::to_string(k) + ", " + std::to_string(next()) + "." + std::to_string(next()) + ", " +
                std::to_string(next()) + ", 0." + std::to_string(next()) + ", 1\n";
        text += "mad r" + std::to_string(next() % 12) + ", r1, c" + std::to_string(next() % 32) + ", r2\n";
      }
      // The running count keeps the names distinct, from shader0.psh upwards.
      sources.emplace_back("shader" + std::to_string(sources.size()) + ".psh", text);
    }
    packed = shaderlib::packLibrary(sources);
  }
  ASSERT_EQ(RLSaveFile("shader.dat", packed.data(), int(packed.size())), int(packed.size()));
  std::vector<double> ms;
  for (int run = 0; run < 3; ++run) {
    // A steady clock, so a change of the system time cannot distort a run. Each load empties the
    // library first and so repeats the full work.
    auto start = std::chrono::steady_clock::now();
    LoadShaderLib();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    // Checked after the time is taken, so it adds nothing to the measurement.
    EXPECT_EQ(shaderLibrary().size(), sources.size());
  }
  std::sort(ms.begin(), ms.end());
  // With three sorted values, index 1 is the median and 0 and 2 are the extremes. The time is
  // printed and not tested, so a slow machine does not fail.
  std::printf("shader.dat of %zu bytes (%zu sources): loaded in %.2f ms (median of 3, %.2f-%.2f)\n",
              packed.size(), sources.size(), ms[1], ms[0], ms[2]);
}

}  // namespace
