#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/gfx/constants.h"
#include "host/gfx/unknown.h"

// Shader assembly and constant tables beside the device. The assembler reads the
// text of the versions the engine's own sources use (vs_1_1, vs_2_0, ps_1_1 to
// ps_1_4, ps_2_0) and writes the device's token layout (see host/gfx/shader_opcodes.h).
//
// Source syntax, one statement a line:
//   preprocessor  #define NAME [text], #undef, #include "file" (through the include
//                 handler), #ifdef, #ifndef, #if with defined(NAME), !, &&, ||,
//                 numbers and macros, #elif, #else, #endif
//   comments      from // or ; to the end of the line
//   version       vs_1_1, vs_2_0, ps_1_1, ps_1_2, ps_1_3, ps_1_4, ps_2_0 first
//   instruction   [+]name[_sat][_pp][_x2|_x4|_x8|_d2|_d4|_d8] [dest][, source]...
//                 (+ co-issues in ps_1_x); phase in ps_1_4
//   declarations  dcl_position[n] v0 (and the other usages), dcl t0.xy, dcl_2d s0,
//                 dcl_cube s0, dcl_volume s0; def c0, 1, 2, 3, 4; defi i0, ...;
//                 defb b0, true
//   names         const NAME, c4[, count] and const NAME, s0: the constant table
//   registers     r, v, c, a0, t, s, i, b, oPos, oFog, oPts, oD, oT, oC, oDepth
//   destination   register[.mask]
//   source        [-|1-]register[_bias|_bx2|_x2|_dz|_dw][.swizzle], and
//                 c[a0.x + n] (or c[n + a0.x], cn[a0.x]) in vertex shaders
namespace host::gfxu {

// A block of bytes handed out with one reference (the code and the error text).
class Buffer final : public gfx::Unknown {
public:
  void* GetBufferPointer() { return data_.data(); }
  uint32_t GetBufferSize() const { return static_cast<uint32_t>(data_.size()); }
  std::span<const uint32_t> words() const {
    return {reinterpret_cast<const uint32_t*>(data_.data()), data_.size() / 4};
  }
  static Buffer* make(const void* data, size_t size);

private:
  explicit Buffer(size_t size) : data_(size) {}
  ~Buffer() override = default;
  std::vector<unsigned char> data_;
};

gfx::Result CreateBuffer(uint32_t size, Buffer** out);

// A macro list ends with the entry whose name is null.
struct Macro {
  const char* Name;
  const char* Definition;
};

// Opens the files that #include names.
class Include {
public:
  virtual ~Include() = default;
  virtual gfx::Result Open(const char* name, const void** data, uint32_t* bytes) = 0;
  virtual void Close(const void* data) = 0;
};

// Assembles a source; on failure *code is null and *errors (when asked for) holds
// "line: text" lines. Flags are accepted and not used.
gfx::Result AssembleShader(const char* source, uint32_t length, const Macro* macros,
                           Include* include, uint32_t flags, Buffer** code, Buffer** errors);
// The file is read through the host file layer.
gfx::Result AssembleShaderFromFileA(const char* path, const Macro* macros, Include* include,
                                    uint32_t flags, Buffer** code, Buffer** errors);

// The constant table: the comment block "CTAB" after the version token.
enum ConstantRegisterSet : uint32_t { D3DXRS_BOOL = 0, D3DXRS_INT4 = 1, D3DXRS_FLOAT4 = 2, D3DXRS_SAMPLER = 3 };

struct ConstantDesc {
  const char* Name = nullptr;
  ConstantRegisterSet RegisterSet = D3DXRS_FLOAT4;
  uint32_t RegisterIndex = 0;
  uint32_t RegisterCount = 0;
};
using ConstantHandle = const ConstantDesc*;

struct NamedConstant {
  std::string name;
  ConstantRegisterSet set;
  uint32_t index, count;
};

// The comment block that carries constants (written by the assembler and the
// fragment linker): 0xFFFE | length << 16, "CTAB", the count, then per constant the
// byte offset of its name from "CTAB", set | index << 16, count; then the names,
// each ending in a zero byte, padded to whole words.
std::vector<uint32_t> constantTableComment(const std::vector<NamedConstant>& constants);

class ConstantTable final : public gfx::Unknown {
public:
  // The parent must be null: constants have no members here.
  ConstantHandle GetConstantByName(ConstantHandle parent, const char* name) const;
  // Fills at most *count descriptions (one for a handle) and sets *count.
  gfx::Result GetConstantDesc(ConstantHandle constant, ConstantDesc* desc, uint32_t* count) const;
  const std::vector<NamedConstant>& constants() const { return constants_; }

private:
  friend gfx::Result GetShaderConstantTable(std::span<const uint32_t>, ConstantTable**);
  explicit ConstantTable(std::vector<NamedConstant> constants);
  ~ConstantTable() override = default;
  std::vector<NamedConstant> constants_;
  std::vector<ConstantDesc> descs_;
};

// Reads the table from a token stream (every length against the size given);
// NOTFOUND without one, INVALIDCALL for a damaged one.
gfx::Result GetShaderConstantTable(std::span<const uint32_t> function, ConstantTable** out);

}  // namespace host::gfxu
