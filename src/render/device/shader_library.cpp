/*
 * Loads a packed shader library from disk and answers lookups of shader texts by name. A load
 * reads the whole file into memory, unpacks it into one buffer and indexes the records found
 * there. Both loadFile and read empty the library first, so a failed load never leaves the
 * previous contents behind. Lookups hand out pointers into the buffer, which are good only until
 * the next load or clear.
 */
#include "render/device/shader_library.h"

#include <cstring>

#include "host/os/debug_output.h"
#include "platform/endian.h"
#include "platform/file.h"
#include "platform/flzd.h"

namespace {

// Only A to Z are folded, so the result does not depend on the locale.
bool sameName(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::vector<std::byte> readWhole(const char* path) {
  std::vector<std::byte> data;
  int handle = RLOpenRead(path);
  if (handle < 0) return data;
  int size = RLFileSize(handle);
  if (size > 0) {
    data.resize(size_t(size));
    // A short read counts as a failure: the caller gets an empty vector, the same as for a missing
    // file.
    if (RLRead(handle, data.data(), size) != size) data.clear();
  }
  RLClose(handle);
  return data;
}

}  // namespace

void DebugPrint(const char* text) { host::os::debugOutputSend("", text); }

void ShaderLibrary::load(const char* path) { loadFile(readWhole(path)); }

void ShaderLibrary::loadFile(std::span<const std::byte> file) {
  clear();
  if (file.empty()) return;
  int size = LZW_expand_size(file.data(), int(file.size()));
  if (size <= 0 || size > kMostUnpackedBytes) return;
  std::vector<std::byte> unpacked(static_cast<size_t>(size));
  if (LZW_unpack(file.data(), int(file.size()), unpacked.data(), size, 12) != size) return;
  read(std::move(unpacked));
}

bool ShaderLibrary::read(std::vector<std::byte> unpacked) {
  clear();
  data_ = std::move(unpacked);
  const auto* bytes = reinterpret_cast<const char*>(data_.data());
  uint64_t size = data_.size();
  if (size < 4 || !sameName(std::string(bytes, 4), "ISHD")) {
    DebugPrint("Error: Invalid ShaderLib file!");
    return false;
  }
  for (uint64_t at = 4; at < size;) {
    const void* end = std::memchr(bytes + at, 0, size_t(size - at));
    uint64_t lengthAt = end ? uint64_t(static_cast<const char*>(end) - bytes) + 1 : size;
    uint64_t text = lengthAt + 4;
    // Each test protects the next: once text <= size holds, the four length bytes exist and size -
    // text cannot wrap. With a name at 4 and its zero byte at 9, lengthAt is 10 and text 14; a
    // length of 3 then puts the next record at 17.
    if (!end || text > size || ReadU32LE(bytes + lengthAt) > size - text) {
      DebugPrint("Error: Invalid ShaderLib file!");
      return false;
    }
    uint32_t length = ReadU32LE(bytes + lengthAt);
    records_.push_back({std::string(bytes + at, size_t(lengthAt - 1 - at)), text, length});
    at = text + length;
  }
  return true;
}

void ShaderLibrary::clear() {
  data_.clear();
  data_.shrink_to_fit();
  records_.clear();
}

const char* ShaderLibrary::find(const char* name, int* length) const {
  if (length) *length = 0;
  if (!name) return nullptr;
  for (auto r = records_.rbegin(); r != records_.rend(); ++r) {
    if (!sameName(r->name, name)) continue;
    if (length) *length = int(r->length);
    // The text is not zero-terminated in the buffer, so callers need the length as well.
    return reinterpret_cast<const char*>(data_.data()) + r->offset;
  }
  return nullptr;
}

ShaderLibrary& shaderLibrary() {
  static ShaderLibrary library;
  return library;
}

void LoadShaderLib() { shaderLibrary().load("shader.dat"); }
void FreeShaderLib() { shaderLibrary().clear(); }
const char* FindShaderSource(const char* name, int* length) { return shaderLibrary().find(name, length); }
