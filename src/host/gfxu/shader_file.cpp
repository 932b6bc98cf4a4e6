/*
 * Loads a whole shader file into memory through the host file layer and passes the text to
 * AssembleShader or GatherFragments, whose result is returned unchanged. Both entry points share
 * one reader and one way of reporting an unreadable file.
 */
#include <vector>

#include "host/gfxu/fragment_linker.h"
#include "host/gfxu/shader_calls.h"
#include "host/os/file.h"

namespace host::gfxu {

namespace {

// A null path, a failed open and a short read all end as size -1, so one test decides the result,
// after an opened slot is closed.
bool readShaderFile(const char* path, std::vector<char>& data) {
  int slot = path ? os::OSOpenRead(path) : -1;
  int size = slot >= 0 ? os::OSSize(slot) : -1;
  if (size >= 0) {
    data.resize(static_cast<size_t>(size));
    if (os::OSRead(slot, data.data(), size) != size) size = -1;
  }
  if (slot >= 0) os::OSClose(slot);
  return size >= 0;
}

gfx::Result cannotRead(const char* path, Buffer** out, Buffer** errors) {
  if (out) *out = nullptr;
  std::string text = std::string("0: cannot read ") + (path ? path : "") + "\n";
  // The extra byte stores the terminating zero, so the text can be read as a C string.
  if (errors) *errors = Buffer::make(text.c_str(), text.size() + 1);
  return gfx::D3DERR_NOTFOUND;
}

}  // namespace

gfx::Result AssembleShaderFromFileA(const char* path, const Macro* macros, Include* include,
                                    uint32_t flags, Buffer** code, Buffer** errors) {
  std::vector<char> data;
  if (!readShaderFile(path, data)) return cannotRead(path, code, errors);
  return AssembleShader(data.data(), static_cast<uint32_t>(data.size()), macros, include, flags, code, errors);
}

gfx::Result GatherFragmentsFromFileA(const char* path, const Macro* macros, Include* include, uint32_t flags,
                                     Buffer** fragments, Buffer** errors) {
  std::vector<char> data;
  if (!readShaderFile(path, data)) return cannotRead(path, fragments, errors);
  return GatherFragments(data.data(), static_cast<uint32_t>(data.size()), macros, include, flags, fragments, errors);
}

}  // namespace host::gfxu
