/*
 * Assembles shaders from named sources, or links fragments into a vertex and pixel pair, and keeps
 * the layer's counts of live shaders. A source is looked up in the shader library first; pixel
 * shaders and fragment files may then come from the development folder. Linked pixel code passes
 * through a replaceable optimiser before the device gets it, and the pair's sampler registers are
 * read back from the finished shader. The counts rise on creation and fall with the last
 * reference, so shaders made here must go back through the release functions here.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/gfx/device.h"
#include "host/gfxu/fragment_linker.h"
#include "host/gfxu/shader_calls.h"
#include "render/device/c3dlow_local.h"
#include "render/device/pixel_shader_optimizer.h"
#include "render/device/shader_library.h"

// Shaders built by name from the shader library or linked from its fragment files,
// and their live counts.
namespace {

namespace gfxu = host::gfxu;

// A local static is built on first use, so it is ready even when called during the start-up of
// other globals. An empty string means that no folder is set.
std::string& developmentFolder() {
  static std::string folder;
  return folder;
}

std::string developmentPath(const char* name) { return developmentFolder() + "/" + name; }

// Macro 1 = "1" and macro 2 = "1" when given; without macro 1 no macros at all.
struct Macros {
  // Keeps the pointers without copying the names, so they must outlive the object.
  Macros(const char* first, const char* second) {
    if (!first) return;
    list[0] = {first, "1"};
    if (second) list[1] = {second, "1"};
  }
  const gfxu::Macro* get() const { return list[0].Name ? list : nullptr; }
  // The third entry is never written. It stays null and marks the end of the list even with two
  // macros.
  gfxu::Macro list[3] = {{nullptr, nullptr}, {nullptr, nullptr}, {nullptr, nullptr}};
};

// Returns code that the caller must release, or null when the source is missing or does not
// assemble. No error text is requested, so a failed assembly prints nothing.
gfxu::Buffer* assembleNamed(const char* name, const Macros& macros, bool fromFolder) {
  int length = 0;
  const char* source = FindShaderSource(name, &length);
  gfxu::Buffer* code = nullptr;
  // The library wins: the folder is tried only for a name the library does not have.
  if (source) {
    gfxu::AssembleShader(source, uint32_t(length), macros.get(), nullptr, 0, &code, nullptr);
  } else if (fromFolder && !developmentFolder().empty()) {
    gfxu::AssembleShaderFromFileA(developmentPath(name).c_str(), macros.get(), nullptr, 0, &code, nullptr);
  }
  return code;
}

// Returns a reference to the stored function pointer, so the same call serves to run the optimiser
// and to replace it.
void (*&pixelShaderOptimizer())(gfxu::Buffer*) {
  static void (*optimizer)(gfxu::Buffer*) = OptimizePixelShader;
  return optimizer;
}

// Writes and releases a compiler's or linker's error text.
void printErrors(gfxu::Buffer* errors) {
  // Null means that there was nothing to report.
  if (!errors) return;
  DebugPrint(static_cast<const char*>(errors->GetBufferPointer()));
  errors->Release();
}

// The pixel shader of linked code: from an optimised copy, or from the code itself
// when the device refuses the copy.
host::gfx::PixelShader* createOptimized(gfxu::Buffer* code) {
  host::gfx::Device& device = *C3DLow::instance().local().device;
  // The optimiser edits the code in place. Working on a copy keeps the linked code intact for the
  // second attempt.
  gfxu::Buffer* copy = nullptr;
  gfxu::CreateBuffer(code->GetBufferSize(), &copy);
  std::memcpy(copy->GetBufferPointer(), code->GetBufferPointer(), code->GetBufferSize());
  pixelShaderOptimizer()(copy);
  host::gfx::PixelShader* shader = nullptr;
  if (device.CreatePixelShader(copy->words(), &shader) != host::gfx::D3D_OK) {
    DebugPrint("Error : Optimized Pixel shader is invalid\n");
    // If the device refuses this code too, the shader stays null and the caller sees a missing
    // half.
    device.CreatePixelShader(code->words(), &shader);
  }
  copy->Release();
  return shader;
}

// Entry i: the register of the shader's constant "Sampler<i>", or 255.
void readSamplerMap(host::gfx::PixelShader* shader, uint8_t* map) {
  // The map is filled first, so each early return below leaves the remaining samplers marked as
  // absent.
  std::fill(map, map + ShaderPair::kSamplers, ShaderPair::kNoSampler);
  if (!shader) return;
  uint32_t size = 0;
  // The first call, without a buffer, asks for the size in bytes. The second fetches the code as
  // 32-bit words.
  shader->GetFunction(nullptr, &size);
  std::vector<uint32_t> function(size / 4);
  shader->GetFunction(function.data(), &size);
  gfxu::ConstantTable* table = nullptr;
  if (gfxu::GetShaderConstantTable(function, &table) != host::gfx::D3D_OK) return;
  for (int i = 0; i < ShaderPair::kSamplers; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Sampler%d", i);
    gfxu::ConstantHandle constant = table->GetConstantByName(nullptr, name);
    // A "Sampler5" in register 0 gives map[5] = 0. Pixel shader 2.0 has 16 sampler registers, so a
    // real one cannot be mistaken for 255.
    if (constant) map[i] = uint8_t(constant->RegisterIndex);
  }
  table->Release();
}

}  // namespace

// Null clears the folder. It cannot be assigned directly, because a std::string must not be built
// from a null pointer.
void SetDevelopmentShaderFolder(const char* folder) { developmentFolder() = folder ? folder : ""; }

// The returned shader carries one reference for the caller, to be given back through
// ReleaseVertexShader so that the count stays right.
host::gfx::VertexShader* CreateVertexShaderByName(const char* name, const char* macro1,
                                                   const char* macro2) {
  C3DLow& low = C3DLow::instance();
  if (!low.hasDevice() || !name) return nullptr;
  // This lookup serves the message alone; assembleNamed searches again. The development folder is
  // not tried for vertex shaders.
  if (!FindShaderSource(name, nullptr)) {
    DebugPrint("Shader Not found in shader library:");
    DebugPrint(name);
    DebugPrint("\n");
    return nullptr;
  }
  gfxu::Buffer* code = assembleNamed(name, Macros(macro1, macro2), false);
  if (!code) return nullptr;
  host::gfx::VertexShader* shader = nullptr;
  low.local().device->CreateVertexShader(code->words(), &shader);
  code->Release();
  // Counts only what the device really created, so a refused shader leaves the count alone.
  if (shader) ++low.vertexShaderCount;
  return shader;
}

// Works like the vertex version but may fall back to the development folder, and a missing source
// gives null without a message.
host::gfx::PixelShader* CreatePixelShaderByName(const char* name, const char* macro1,
                                                 const char* macro2) {
  C3DLow& low = C3DLow::instance();
  if (!low.hasDevice() || !name) return nullptr;
  gfxu::Buffer* code = assembleNamed(name, Macros(macro1, macro2), true);
  if (!code) return nullptr;
  host::gfx::PixelShader* shader = nullptr;
  low.local().device->CreatePixelShader(code->words(), &shader);
  code->Release();
  if (shader) ++low.pixelShaderCount;
  return shader;
}

void ReleaseVertexShader(host::gfx::VertexShader* shader) {
  // Release returns the references that remain. The count falls only at zero, so a shader with a
  // second holder still counts as live.
  if (shader && shader->Release() == 0) --C3DLow::instance().vertexShaderCount;
}

void ReleasePixelShader(host::gfx::PixelShader* shader) {
  if (shader && shader->Release() == 0) --C3DLow::instance().pixelShaderCount;
}

// Returns a linker already filled with the file's fragments, which the caller gives back through
// ReleaseFragmentLinker, or null.
gfxu::FragmentLinker* GatherShaderFragments(const char* name) {
  C3DLow& low = C3DLow::instance();
  if (!low.hasDevice() || !name) return nullptr;
  int length = 0;
  const char* source = FindShaderSource(name, &length);
  gfxu::Buffer* fragments = nullptr;
  gfxu::Buffer* errors = nullptr;
  if (source) {
    gfxu::GatherFragments(source, uint32_t(length), nullptr, nullptr, 0, &fragments, &errors);
  } else if (!developmentFolder().empty()) {
    gfxu::GatherFragmentsFromFileA(developmentPath(name).c_str(), nullptr, nullptr, 0, &fragments, &errors);
  }
  printErrors(errors);
  if (!fragments) return nullptr;
  gfxu::FragmentLinker* linker = nullptr;
  gfxu::CreateFragmentLinker(low.local().device, 0, &linker);
  bool added = linker->AddFragments(fragments->words()) == host::gfx::D3D_OK;
  // The buffer is released whether or not the linker accepted it. A linker that refused it is
  // released as well, so no empty one reaches the caller.
  fragments->Release();
  if (added) return linker;
  linker->Release();
  return nullptr;
}

void ReleaseFragmentLinker(gfxu::FragmentLinker* linker) {
  if (linker) linker->Release();
}

void SetPixelShaderOptimizer(void (*optimizer)(gfxu::Buffer* code)) {
  // Null restores the default optimiser. The setting applies to all pairs linked afterwards.
  pixelShaderOptimizer() = optimizer ? optimizer : OptimizePixelShader;
}

void CreateShaderPS20(ShaderPair* pair, gfxu::FragmentLinker* linker, const gfxu::Fragment* const* vertexHandles,
                      int vertexCount, const gfxu::Fragment* const* pixelHandles, int pixelCount) {
  C3DLow& low = C3DLow::instance();
  // A pair that failed once is left alone, so repeated calls do not link it again or repeat its
  // messages.
  if (!pair || pair->failed) return;
  // Marked as failed in advance, and cleared only when the end is reached.
  pair->failed = 1;
  // A pair may be built again, so its old shaders are released first. Both pointers must therefore
  // be null or valid on entry.
  ReleaseVertexShader(pair->vertexShader);
  ReleasePixelShader(pair->pixelShader);
  pair->vertexShader = nullptr;
  pair->pixelShader = nullptr;
  if (linker && low.hasDevice()) {
    gfxu::Buffer* errors = nullptr;
    if (vertexHandles) {
      // The lower bound of 0 keeps a negative count from turning into a huge unsigned one.
      linker->LinkVertexShader("vs_2_0", 0, vertexHandles, uint32_t(std::max(vertexCount, 0)), &pair->vertexShader, &errors);
      printErrors(errors);
    }
    gfxu::Buffer* code = nullptr;
    if (pixelHandles) {
      linker->LinkShader("ps_2_0", 0, pixelHandles, uint32_t(std::max(pixelCount, 0)), &code, &errors);
      printErrors(errors);
    }
    if (code) {
      pair->pixelShader = createOptimized(code);
      code->Release();
    }
  }
  // Also called without a pixel shader, which resets the map to absent entries.
  readSamplerMap(pair->pixelShader, pair->samplerMap);
  if (pair->vertexShader) ++low.vertexShaderCount;
  if (pair->pixelShader) ++low.pixelShaderCount;
  // It counts as a failure only when both halves were requested and neither was made. A pair with
  // one half is accepted.
  if (vertexHandles && pixelHandles && !pair->vertexShader && !pair->pixelShader) {
    DebugPrint("CreateShaderPS20 failed");
    return;
  }
  pair->failed = 0;
}
