#include "tools/shaderlib/shaderlib_writer.h"

#include "platform/endian.h"
#include "platform/flzd.h"

namespace shaderlib {

std::vector<uint8_t> libraryData(const std::vector<Source>& sources) {
  std::vector<uint8_t> data{'I', 'S', 'H', 'D'};
  for (const auto& [name, text] : sources) {
    data.insert(data.end(), name.begin(), name.end());
    data.push_back(0);
    uint8_t length[4];
    WriteU32LE(length, static_cast<uint32_t>(text.size()));
    data.insert(data.end(), length, length + 4);
    data.insert(data.end(), text.begin(), text.end());
  }
  return data;
}

std::vector<uint8_t> packLibrary(const std::vector<Source>& sources) {
  std::vector<uint8_t> data = libraryData(sources);
  // LZW never grows text by more than a code per byte.
  std::vector<uint8_t> packed(data.size() * 2 + 64);
  int size = LZW_pack(data.data(), int(data.size()), packed.data(), int(packed.size()), 12);
  if (size < 0) return {};
  packed.resize(size_t(size));
  return packed;
}

}  // namespace shaderlib
