#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The shader library "shader.dat": FLZD("ISHD" + records {name\0, u32 length, text}),
// read whole when the material system starts. One buffer holds the unpacked data and
// each record keeps the offset and length of its text; lookups walk the records
// newest first, so a name stored twice finds the later record.
//
// Records are checked: a name without its zero byte or a length past the end stops
// the load at that record ("Error: Invalid ShaderLib file!"), keeping the records
// before it; offsets are 64-bit and the unpacked size is capped before allocation.
class ShaderLibrary {
public:
  static constexpr int64_t kMostUnpackedBytes = 64ll << 20;

  // Empty when the file is missing, not FLZD or unpacks to nothing (or too much).
  void load(const char* path);
  // The same from the file's bytes.
  void loadFile(std::span<const std::byte> file);
  // Reads unpacked data; false (after the message) when its tag or a record is bad.
  bool read(std::vector<std::byte> unpacked);
  void clear();
  // The text of the newest record of that name (ASCII case ignored) and its length,
  // or null and 0.
  const char* find(const char* name, int* length) const;
  size_t size() const { return records_.size(); }

private:
  struct Record {
    std::string name;
    uint64_t offset;
    uint32_t length;
  };
  std::vector<std::byte> data_;
  std::vector<Record> records_;  // oldest first
};

// The library of the device layer.
ShaderLibrary& shaderLibrary();
void LoadShaderLib();
void FreeShaderLib();
const char* FindShaderSource(const char* name, int* length);
// One text to the debugger output.
void DebugPrint(const char* text);

namespace host::gfx {
class VertexShader;
class PixelShader;
}  // namespace host::gfx
namespace host::gfxu {
class Buffer;
class FragmentLinker;
struct Fragment;
}  // namespace host::gfxu

// Shaders assembled from the library's sources with up to two macros NAME = "1" (the
// second only with the first) and created on the device layer's device; each one
// made counts as a live shader of C3DLow until its last release. A vertex source
// missing from the library writes "Shader Not found in shader library:", the name and
// "\n" (three writes); a missing pixel source is read from the development folder.
host::gfx::VertexShader* CreateVertexShaderByName(const char* name, const char* macro1, const char* macro2);
host::gfx::PixelShader* CreatePixelShaderByName(const char* name, const char* macro1, const char* macro2);
void ReleaseVertexShader(host::gfx::VertexShader* shader);
void ReleasePixelShader(host::gfx::PixelShader* shader);
// The development machine's shader folder (null or empty: none, as shipped).
void SetDevelopmentShaderFolder(const char* folder);

// A fragment file's fragments in a linker on the device layer's device: the library's
// source of that name, else the file in the development folder. Gathering errors go
// to the debugger output; null without fragments or when the linker refuses them.
host::gfxu::FragmentLinker* GatherShaderFragments(const char* name);
void ReleaseFragmentLinker(host::gfxu::FragmentLinker* linker);

// A vertex and pixel shader linked from fragments, one per technique variant. A pair
// that failed (both halves asked for, neither made) is never linked again.
struct ShaderPair {
  static constexpr int kSamplers = 12;
  static constexpr uint8_t kNoSampler = 255;
  host::gfx::VertexShader* vertexShader = nullptr;
  host::gfx::PixelShader* pixelShader = nullptr;
  int32_t failed = 0;
  // Entry i: the sampler register of the pixel shader's constant "Sampler<i>", or 255.
  uint8_t samplerMap[kSamplers] = {};
};

// Links "vs_2_0" from the vertex handles and "ps_2_0" from the pixel handles (a null
// array skips that half); the pixel code is optimised, and used unoptimised when the
// device refuses the optimised copy. Link errors go to the debugger output. Each
// shader made counts as a live shader; linking a built pair again releases its own.
void CreateShaderPS20(ShaderPair* pair, host::gfxu::FragmentLinker* linker,
                      const host::gfxu::Fragment* const* vertexHandles, int vertexCount,
                      const host::gfxu::Fragment* const* pixelHandles, int pixelCount);
// The optimiser CreateShaderPS20 runs on the pixel code (tests replace it; null
// restores OptimizePixelShader).
void SetPixelShaderOptimizer(void (*optimizer)(host::gfxu::Buffer* code));
