// Shader sources as the assembler reads them: the preprocessor with a macro, the
// statements of every version, and the constant table read back from the code.
#include "fuzz/fuzz_support.h"
#include "host/gfxu/shader_calls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  using namespace host::gfxu;
  const Macro macros[] = {{"SKIN", "1"}, {nullptr, nullptr}};
  Buffer* code = nullptr;
  Buffer* errors = nullptr;
  AssembleShader(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size), macros, nullptr, 0,
                 &code, &errors);
  if (code) {
    ConstantTable* table = nullptr;
    if (GetShaderConstantTable(code->words(), &table) == 0) {
      table->GetConstantByName(nullptr, "Sampler0");
      table->Release();
    }
    code->Release();
  }
  if (errors) errors->Release();
  return 0;
}
