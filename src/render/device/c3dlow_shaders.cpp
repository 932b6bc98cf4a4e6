#include <string>

#include "host/gfx/device.h"
#include "host/gfxu/shader_calls.h"
#include "render/device/c3dlow_local.h"
#include "render/device/shader_library.h"

// Shaders built by name from the shader library, and their live counts.
namespace {

namespace gfxu = host::gfxu;

std::string& developmentFolder() {
  static std::string folder;
  return folder;
}

// Macro 1 = "1" and macro 2 = "1" when given; without macro 1 no macros at all.
struct Macros {
  Macros(const char* first, const char* second) {
    if (!first) return;
    list[0] = {first, "1"};
    if (second) list[1] = {second, "1"};
  }
  const gfxu::Macro* get() const { return list[0].Name ? list : nullptr; }
  gfxu::Macro list[3] = {{nullptr, nullptr}, {nullptr, nullptr}, {nullptr, nullptr}};
};

gfxu::Buffer* assembleNamed(const char* name, const Macros& macros, bool fromFolder) {
  int length = 0;
  const char* source = FindShaderSource(name, &length);
  gfxu::Buffer* code = nullptr;
  if (source) {
    gfxu::AssembleShader(source, uint32_t(length), macros.get(), nullptr, 0, &code, nullptr);
  } else if (fromFolder && !developmentFolder().empty()) {
    std::string path = developmentFolder() + "/" + name;
    gfxu::AssembleShaderFromFileA(path.c_str(), macros.get(), nullptr, 0, &code, nullptr);
  }
  return code;
}

}  // namespace

void SetDevelopmentShaderFolder(const char* folder) { developmentFolder() = folder ? folder : ""; }

host::gfx::VertexShader* CreateVertexShaderByName(const char* name, const char* macro1,
                                                   const char* macro2) {
  C3DLow& low = C3DLow::instance();
  if (!low.hasDevice() || !name) return nullptr;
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
  if (shader) ++low.vertexShaderCount;
  return shader;
}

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
  if (shader && shader->Release() == 0) --C3DLow::instance().vertexShaderCount;
}

void ReleasePixelShader(host::gfx::PixelShader* shader) {
  if (shader && shader->Release() == 0) --C3DLow::instance().pixelShaderCount;
}
