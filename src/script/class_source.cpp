#include "script/class_source.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/messages.h"

namespace script {

namespace fs = std::filesystem;

namespace {

bool isPacked(const std::vector<uint8_t>& data) {
  return data.size() >= 4 && std::memcmp(data.data(), "FLZD", 4) == 0;
}

}  // namespace

bool loadFile(const std::string& path, std::vector<uint8_t>& data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  if (isPacked(data)) {
    // The FLZD codec is not part of this build yet: a packed file cannot be read.
    RLWarning("loadFile: cannot unpack %s", path.c_str());
    return false;
  }
  return true;
}

bool saveFile(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(static_cast<const char*>(data), std::streamsize(size));
  return bool(out);
}

bool fileExists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool deleteFile(const std::string& path) {
  std::error_code ec;
  return fs::remove(path, ec);
}

bool fileTime(const std::string& path, int64_t& time) {
  std::error_code ec;
  auto t = fs::last_write_time(path, ec);
  if (ec) return false;
  time = int64_t(t.time_since_epoch().count());
  return true;
}

bool setFileTime(const std::string& path, int64_t time) {
  std::error_code ec;
  fs::last_write_time(path, fs::file_time_type(fs::file_time_type::duration(time)), ec);
  return !ec;
}

bool packImage(const std::vector<uint8_t>&, std::vector<uint8_t>&) {
  // The FLZD codec is not part of this build yet; storing unpacked is the format's
  // own fallback.
  return false;
}

}  // namespace script
