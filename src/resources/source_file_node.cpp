#include "resources/source_file_node.h"

#include <cstdlib>
#include <string>

#include "platform/file.h"
#include "platform/scan.h"
#include "platform/strings.h"

namespace res {

void SourceFileNode::load(const uint8_t* data, uint32_t length, int) {
  if (loaded()) return;
  const char* text = reinterpret_cast<const char*>(data);
  uint32_t at = 0;
  while (data && at < length) {
    uint32_t end = at;
    while (end < length && text[end] != '\n') ++end;
    std::string line(text + at, end - at);
    at = end + 1;
    char word[32] = {};
    char fileName[256] = {};
    if (RLScan(line.c_str(), "%31s %255s", word, fileName) == 2 && RLStrCmp(word, "sourcefile", true) == 0)
      readTrack(fileName);
  }
  setLoaded(1);
}

// A file that cannot be opened or is empty leaves the track as it was.
void SourceFileNode::readTrack(const char* fileName) {
  void* bytes = nullptr;
  int size = RLLoadFile(fileName, &bytes);
  if (size > 0 && bytes) {
    auto track = std::make_unique<KeyTrack>();
    track->load(static_cast<const char*>(bytes), size);
    part_.track = std::move(track);
  }
  std::free(bytes);
}

int SourceFileNode::unload(uint32_t arg) {
  if (!loaded()) return ResourceNode::unload(arg);
  part_.release();
  setLoaded(0);
  return ResourceNode::unload(arg);
}

}  // namespace res
