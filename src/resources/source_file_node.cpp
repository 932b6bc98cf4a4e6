/*
 * Loads keyframe tracks from the text files that a node's data names. load() walks the lines and
 * passes each file name to readTrack(), which puts the parsed track into the part.
 */
#include "resources/source_file_node.h"

#include <cstdlib>

#include "platform/file.h"
#include "platform/scan.h"
#include "resources/node_data_reader.h"

namespace res {

void SourceFileNode::load(const uint8_t* data, uint32_t length, int) {
  if (loaded()) return;
  NodeDataReader reader(id(), data, length, 0);
  while (reader.next()) {
    char fileName[kLineBufferSize] = {};
    if (reader.keyIs("sourcefile") && RLScan(reader.line(), "%*s %255s", fileName) == 2) readTrack(fileName);
  }
  // Set even when no file could be read, so track() may be null on a loaded node.
  setLoaded(1);
}

// A file that cannot be opened or is empty leaves the track as it was.
void SourceFileNode::readTrack(const char* fileName) {
  void* bytes = nullptr;
  int size = RLLoadFile(fileName, &bytes);
  if (size > 0 && bytes) {
    auto track = std::make_unique<KeyTrack>();
    // Filled before it replaces the old track.
    track->load(static_cast<const char*>(bytes), size);
    part_.track = std::move(track);
  }
  // Outside the test so that an empty file's buffer is freed too; freeing null does nothing.
  std::free(bytes);
}

int SourceFileNode::unload(uint32_t arg) {
  if (!loaded()) return ResourceNode::unload(arg);
  part_.release();
  setLoaded(0);
  return ResourceNode::unload(arg);
}

}  // namespace res
