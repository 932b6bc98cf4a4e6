#pragma once
#include <cstdint>
#include <initializer_list>
#include <span>

#include "resources/resource_types.h"

// The reader of node data, shared by every node type. A block is a sequence of text
// lines (each up to and including its "\n", or to the end of the block) and, for the
// types that know chunk tags, chunks: a 4-byte tag, a u32 little-endian size and the
// payload. At each position the type's tags are tested first; otherwise a line is
// copied into the engine's one line buffer (main thread only).
//
// Rules the reader keeps for damaged data:
//  - It reads while the position lies more than `tail` bytes before the end.
//  - A line keeps at most 255 characters; the rest of a longer line is skipped. A "\r"
//    before the "\n" and the "\n" itself are never part of the line. An empty line
//    (one that starts with a zero byte) is skipped.
//  - A chunk whose size runs past the block ends the reading with a warning naming the
//    node and the tag; what was read before it stays.
namespace res {

constexpr int kLineBufferSize = 256;

// A key and the field that its value goes to.
struct FloatField {
  const char* key;
  float* field;
};
struct IntField {
  const char* key;
  int32_t* field;
};

class NodeDataReader {
public:
  // `tags` are four-character texts; the block may be null when length is 0.
  NodeDataReader(ResourceId owner, const uint8_t* data, uint32_t length, uint32_t tail,
                 std::initializer_list<const char*> tags = {});

  // Steps to the next line or chunk; false at the end.
  bool next();

  // The index of the current chunk's tag, or -1 for a line.
  int chunk() const { return chunk_; }
  const uint8_t* payload() const { return payload_; }
  uint32_t payloadSize() const { return payloadSize_; }

  // The current line (in the shared buffer).
  const char* line() const;
  // Whether the line's first word is `key`, ASCII case ignored.
  bool keyIs(const char* key) const;
  // The value after the key ("%*s %d" / "%*s %f"); false leaves the field as it was.
  bool intValue(int32_t* value) const;
  bool floatValue(float* value) const;
  // Whether one of the keys is the line's key; its field then takes the value (when the
  // line has one).
  bool readKeyed(std::span<const FloatField> fields) const;
  bool readKeyed(std::span<const IntField> fields) const;
  // The text after the first `skip` characters of the line, without leading blanks,
  // tabs, CRs and LFs, up to the first CR, LF or the end.
  const char* restAfter(int skip) const;

private:
  static constexpr int kMaxTags = 8;

  ResourceId owner_;
  const uint8_t* data_;
  uint64_t length_;
  uint64_t tail_;
  uint64_t at_ = 0;
  const char* tags_[kMaxTags] = {};
  int tagCount_ = 0;
  int chunk_ = -1;
  const uint8_t* payload_ = nullptr;
  uint32_t payloadSize_ = 0;

  int matchTag() const;
  bool readChunk(int tag);
  void readLine();
};

// A float value as an integer, truncated toward zero; NaN gives 0 and values outside
// the int range the nearest end of it.
int32_t floatToInt(float value);

}  // namespace res
