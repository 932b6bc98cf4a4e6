// The fragment file against the selection: every name the selection can produce
// exists in "Complex.fx", and every list it can link links on sm2 (vs_2_0, ps_2_0)
// with optimised pixel code the device accepts.
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/gfx/device.h"
#include "host/gfxu/fragment_linker.h"
#include "render/device/pixel_shader_optimizer.h"
#include "render/device/shader_library.h"
#include "render/materials/complex_fragments.h"
#include "render/materials/complex_material.h"
#include "render/materials/material_fixture.h"
#include "tools/shaderlib/shaderlib_writer.h"

namespace materials::test {
namespace {

using Names = std::vector<std::string>;

// Copies the first count entries into owned strings, so that lists compare by text and can be kept
// in a set.
Names names(const FragmentNameList& list) { return Names(list.names, list.names + list.count); }

// Every key the constructor can make (its rules applied) with every pass kind.
void forEachSelection(std::set<Names>& vertex, std::set<Names>& pixel) {
  for (int32_t type = 0; type <= 8; ++type) {
    // A layer mode varies just where the type has that layer: the second for types 2 to 5, 7 and
    // 8, the third for 4, 5 and 8. Type 4 thus runs through 64 mode pairs, type 1 through one.
    bool second = type >= 2 && type != 6, third = type == 4 || type == 5 || type == 8;
    for (int32_t m2 = 1; m2 <= (second ? 8 : 1); ++m2) {
      for (int32_t m3 = 1; m3 <= (third ? 8 : 1); ++m3) {
        for (int bits = 0; bits < 64; ++bits) {
          ComplexKey k;
          k.type = type, k.layer2Mode = m2, k.layer3Mode = m3;
          k.hasLightmap = bits & 1, k.masked = bits >> 1 & 1, k.hasBump = bits >> 2 & 1;
          k.tiled = bits >> 3 & 1, k.hasSpecular = bits >> 4 & 1, k.hasReflection = bits >> 5 & 1;
          // Mirrors the exclusions at the end of computeKey. Of the 64 flag patterns 28 remain, or
          // 14 for type 0. Reduced keys need no loop of their own: clearing bump, or the four
          // other features, gives another pattern visited here.
          if ((type == 0 && k.masked) || (k.hasLightmap && k.hasBump) || (k.tiled && (k.hasBump || k.hasReflection)) ||
              (k.hasBump && k.hasReflection)) {
            continue;
          }
          for (int t = 0; t < 8; ++t) {
            // The limits follow passKinds: transform 7 takes no shadow, and shadow kind 1 needs a
            // lightmap. Reflection kind 2 needs one too, because computeKey clears PlanarSelect
            // without it.
            for (int s = 0; s < (t == 7 ? 1 : 3); ++s) {
              if (s == 1 && !k.hasLightmap) continue;
              for (int r = 0; r < (k.hasLightmap ? 3 : 2); ++r) {
                for (int z = 0; z < (s == 2 ? 2 : 1); ++z) {
                  ComplexPassKinds p{t, s, r, z == 1};
                  FragmentNameList vs, ps;
                  SelectVertexFragments(k, p, vs);
                  SelectPixelFragments(k, p, ps);
                  // Many keys lead to the same fragments; the sets keep one copy of a list, so it
                  // is linked once.
                  vertex.insert(names(vs));
                  pixel.insert(names(ps));
                }
              }
            }
          }
        }
      }
    }
  }
}

class ComplexFxTest : public MaterialTest {
protected:
  void TearDown() override {
    low.reset();
    FreeShaderLib();
    MaterialTest::TearDown();
  }
};

TEST_F(ComplexFxTest, EverySelectableNameExistsAndEveryListLinksOnSm2) {
  std::ifstream file(CRVN_SHADER_DIR "/Complex.fx");
  ASSERT_TRUE(file.good());
  std::stringstream text;
  text << file.rdbuf();
  createAtLevel(2);
  std::vector<uint8_t> data = shaderlib::libraryData({{"Complex.fx", text.str()}});
  ASSERT_TRUE(shaderLibrary().read({reinterpret_cast<const std::byte*>(data.data()),
                                    reinterpret_cast<const std::byte*>(data.data() + data.size())}));
  // LoadShaderSet overwrites complexLinker without releasing the old one, so the set is freed
  // first. The reload then gathers from the library data read just above.
  ComplexMaterialShader::FreeShaderSet(library());
  ComplexMaterialShader::LoadShaderSet(library());
  host::gfxu::FragmentLinker* linker = library().complexLinker;
  // Loading gives no reason for a null linker, so the source is gathered once more here just to
  // print the error text.
  if (!linker) {
    host::gfxu::Buffer* fragments = nullptr;
    host::gfxu::Buffer* errors = nullptr;
    host::gfxu::GatherFragments(text.str().data(), uint32_t(text.str().size()), nullptr, nullptr, 0, &fragments,
                                &errors);
    ADD_FAILURE() << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "no gathering error");
    if (errors) errors->Release();
    if (fragments) fragments->Release();
  }
  ASSERT_NE(linker, nullptr);

  std::set<Names> vertex, pixel;
  forEachSelection(vertex, pixel);
  // A set, so that a name shared by many lists is reported once.
  std::set<std::string> missing;
  for (const std::set<Names>* lists : {&vertex, &pixel}) {
    for (const Names& list : *lists) {
      for (const std::string& n : list) {
        if (!linker->GetFragmentHandleByName(n.c_str())) missing.insert(n);
      }
    }
  }
  for (const std::string& n : missing) ADD_FAILURE() << "no fragment " << n;
  // Stops before linking, so that no null handle reaches LinkShader.
  ASSERT_TRUE(missing.empty());

  host::gfx::Device& device = *low->local().device;
  // Returns false just when linking gives no code. A pixel shader the device refuses fails the
  // test through EXPECT_EQ but is not counted in failures.
  auto link = [&](const Names& list, bool isPixel) {
    std::vector<host::gfxu::FragmentHandle> handles;
    for (const std::string& n : list) handles.push_back(linker->GetFragmentHandleByName(n.c_str()));
    host::gfxu::Buffer* code = nullptr;
    host::gfxu::Buffer* errors = nullptr;
    linker->LinkShader(isPixel ? "ps_2_0" : "vs_2_0", 0, handles.data(), uint32_t(handles.size()), &code, &errors);
    std::string message = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
    if (errors) errors->Release();
    std::string joined;
    for (const std::string& n : list) joined += n + " ";
    if (!code) {
      ADD_FAILURE() << joined << ": " << message;
      return false;
    }
    if (isPixel) {
      // The device gets the code as it stands after the optimiser, as that is the form the test is
      // about.
      OptimizePixelShader(code);
      host::gfx::PixelShader* shader = nullptr;
      EXPECT_EQ(device.CreatePixelShader(code->words(), &shader), host::gfx::D3D_OK) << joined << " optimised";
      if (shader) shader->Release();
    }
    code->Release();
    return true;
  };
  int failures = 0;
  for (const Names& list : vertex) failures += !link(list, false);
  for (const Names& list : pixel) {
    // Limits the output when a shared fragment is broken. Failed vertex lists count as well, so 21
    // of them skip the pixel lists altogether.
    if (failures > 20) break;
    failures += !link(list, true);
  }
  EXPECT_EQ(failures, 0) << vertex.size() << " vertex and " << pixel.size() << " pixel lists";
}

}  // namespace
}  // namespace materials::test
