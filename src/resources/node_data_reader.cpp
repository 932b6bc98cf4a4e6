/*
 * Walks a node's data block from front to back and cuts it into chunks and text lines. Each next()
 * moves the position past one item, and the accessors then look at what that step left behind.
 * Payload pointers lead into the block itself, so they last as long as it does. Lines, keys and
 * values lie in buffers shared by all readers: making or stepping a second reader overwrites the
 * first one's line, and a text from restAfter lasts until the next such call.
 */
#include "resources/node_data_reader.h"

#include <cmath>
#include <cstring>

#include "platform/endian.h"
#include "platform/messages.h"
#include "platform/scan.h"
#include "platform/strings.h"

namespace res {

namespace {

constexpr uint32_t kChunkHeader = 8;
// Room for the 31 characters that readLine's scan may store and the closing zero; change both
// together.
constexpr int kKeySize = 32;

// The engine's shared line buffer, the key of its line and the last value cut from it.
char gLine[kLineBufferSize];
char gKey[kKeySize];
char gValue[kLineBufferSize];

bool isLineBreak(char c) { return c == '\r' || c == '\n'; }

}  // namespace

// Compared as double, because a float can't hold INT32_MAX exactly and casting an out-of-range
// value is undefined.
int32_t floatToInt(float value) {
  if (std::isnan(value)) return 0;
  double wide = std::trunc(static_cast<double>(value));
  if (wide >= 2147483647.0) return INT32_MAX;
  if (wide <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(static_cast<int64_t>(wide));
}

NodeDataReader::NodeDataReader(ResourceId owner, const uint8_t* data, uint32_t length, uint32_t tail,
                               std::initializer_list<const char*> tags)
    : owner_(owner), data_(data), length_(data ? length : 0), tail_(tail) {
  for (const char* tag : tags) {
    if (tagCount_ < kMaxTags) tags_[tagCount_++] = tag;
  }
  gLine[0] = 0;
}

bool NodeDataReader::next() {
  // Added on the left, since length_ - tail_ would wrap for a block shorter than its tail: length
  // 3 and tail 4 end at once.
  while (at_ + tail_ < length_) {
    int tag = matchTag();
    if (tag >= 0) return readChunk(tag);
    if (data_[at_] == 0) {
      ++at_;
      continue;
    }
    readLine();
    return true;
  }
  return false;
}

int NodeDataReader::matchTag() const {
  if (length_ - at_ < 4) return -1;
  for (int i = 0; i < tagCount_; ++i) {
    if (std::memcmp(data_ + at_, tags_[i], 4) == 0) return i;
  }
  return -1;
}

// Sizes are compared with the bytes left in 64 bits, so no size can wrap the position.
bool NodeDataReader::readChunk(int tag) {
  // With 14 bytes left, 6 remain after the header, so a size of 7 is refused. The size is read
  // only when a whole header is there.
  uint64_t left = length_ - at_;
  uint64_t size = left >= kChunkHeader ? ReadU32LE(data_ + at_ + 4) : 0;
  if (left < kChunkHeader || size > left - kChunkHeader) {
    RLWarning("Node %08X: chunk %.4s runs past the end of its data", owner_, tags_[tag]);
    at_ = length_;
    return false;
  }
  chunk_ = tag;
  payload_ = data_ + at_ + kChunkHeader;
  payloadSize_ = static_cast<uint32_t>(size);
  at_ += kChunkHeader + size;
  return true;
}

void NodeDataReader::readLine() {
  chunk_ = -1;
  uint64_t left = length_ - at_;
  int take = left < kLineBufferSize - 1 ? static_cast<int>(left) : kLineBufferSize - 1;
  const char* text = reinterpret_cast<const char*>(data_ + at_);
  int used = RLReadLine(gLine, text, take);
  at_ += used;
  int n = used;
  bool ended = n > 0 && gLine[n - 1] == '\n';
  // A line cut at the buffer: the rest of it is skipped.
  if (!ended && used == take) {
    // Steps past the line feed but stops on a zero byte, which next() skips.
    while (at_ < length_ && data_[at_] != 0 && data_[at_++] != '\n') {
    }
  }
  if (ended) --n;
  if (n > 0 && gLine[n - 1] == '\r') --n;
  gLine[n] = 0;
  // Emptied first, because a blank line gives the scan no word to store and the previous key would
  // stay.
  gKey[0] = 0;
  RLScan(gLine, "%31s", gKey);
}

const char* NodeDataReader::line() const { return gLine; }

bool NodeDataReader::keyIs(const char* key) const { return chunk_ < 0 && RLStrCmp(gKey, key, true) == 0; }

bool NodeDataReader::intValue(int32_t* value) const {
  int v = 0;
  // RLScan counts the skipped key as well, so a key with a number gives 2.
  if (RLScan(gLine, "%*s %d", &v) < 2) return false;
  *value = v;
  return true;
}

bool NodeDataReader::floatValue(float* value) const {
  float v = 0;
  if (RLScan(gLine, "%*s %f", &v) < 2) return false;
  *value = v;
  return true;
}

bool NodeDataReader::readKeyed(std::span<const FloatField> fields) const {
  for (const FloatField& f : fields) {
    if (!keyIs(f.key)) continue;
    floatValue(f.field);
    return true;
  }
  return false;
}

bool NodeDataReader::readKeyed(std::span<const IntField> fields) const {
  for (const IntField& f : fields) {
    if (!keyIs(f.key)) continue;
    intValue(f.field);
    return true;
  }
  return false;
}

const char* NodeDataReader::restAfter(int skip) const {
  const char* text = gLine;
  for (int i = 0; i < skip && *text; ++i) ++text;
  while (*text == ' ' || *text == '\t' || isLineBreak(*text)) ++text;
  int n = 0;
  while (text[n] && !isLineBreak(text[n])) ++n;
  std::memcpy(gValue, text, n);
  gValue[n] = 0;
  return gValue;
}

}  // namespace res
