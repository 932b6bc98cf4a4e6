#include "script/class_source.h"

#include <cstdlib>
#include <limits>

#include "platform/file.h"
#include "platform/flzd.h"

namespace script {

bool loadFile(const std::string& path, std::vector<uint8_t>& data) {
  void* buffer = nullptr;
  int size = RLLoadFile(path.c_str(), &buffer);
  if (size < 0 || (size > 0 && !buffer)) return false;
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  data.assign(bytes, bytes + size);
  std::free(buffer);
  return true;
}

bool saveFile(const std::string& path, const void* data, size_t size) {
  if (size > size_t(std::numeric_limits<int>::max())) return false;
  return RLSaveFile(path.c_str(), data, int(size)) == int(size);
}

bool fileExists(const std::string& path) { return RLFileExists(path.c_str()) != 0; }

bool deleteFile(const std::string& path) { return RLDeleteFile(path.c_str()) == 0; }

bool fileTime(const std::string& path, int64_t& time) {
  uint32_t t = RLGetFileTime(path.c_str());
  if (t == 0) return false;
  time = t;
  return true;
}

bool setFileTime(const std::string& path, int64_t time) {
  return RLSetFileTime(path.c_str(), uint32_t(time)) == 0;
}

bool packImage(const std::vector<uint8_t>& image, std::vector<uint8_t>& packed) {
  if (image.empty() || image.size() > size_t(std::numeric_limits<int>::max() / 2 - kFlzdHeaderSize)) return false;
  // 11-bit codes never take more than 11/8 of the input, plus the reset and end codes.
  packed.resize(image.size() * 2 + kFlzdHeaderSize + 16);
  int n = LZW_pack(image.data(), int(image.size()), packed.data(), int(packed.size()), kFlzdClassWidth);
  if (n < 0) return false;
  packed.resize(size_t(n));
  return true;
}

}  // namespace script
