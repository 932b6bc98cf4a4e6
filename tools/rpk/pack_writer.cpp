/*
 * Checks the collected dependencies and nodes and lays them out as the bytes of a pack. Entries
 * name their data by absolute offset and come before those data, so build works in two passes:
 * placeData assigns a Span to each node, then encodeEntry and writeData emit bytes in the same
 * order. The sizes from entryLength and dataSize must agree exactly with what these two write, or
 * the offsets that follow are wrong. A change to the format therefore has to be made on both
 * sides, and in dumpPack, which reads the same layout.
 */
#include "tools/rpk/pack_writer.h"

#include <cstring>
#include <fstream>
#include <map>

#include "resources/resource_types.h"
#include "tools/rpk/byte_out.h"

namespace rpk {

namespace {

// Accepts 1 to 21 except 4, 11 and 15 to 17.
bool makesNode(uint32_t type) {
  return type < 22 && type != 0 && type != 4 && type != 11 && (type < 15 || type > 17);
}

bool fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

}  // namespace

// Type names are the engine's own, so that manifests and the engine's messages agree.
const char* typeName(uint32_t type) { return type < res::kTypeCount ? res::typeName(type) : nullptr; }

// Names are tried before numbers. At most three digits are let through, so stoi cannot overflow
// and throw; "255" is accepted and "256" gives -1.
int typeNumber(const std::string& text) {
  for (uint32_t t = 0; t < res::kTypeCount; ++t) {
    if (text == res::typeName(t)) return int(t);
  }
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
  int n = std::stoi(text);
  return n <= 255 ? n : -1;
}

bool PackWriter::check(std::string* error) const {
  for (const Dependency& dep : deps_) {
    if (dep.name.empty() || dep.name.size() > 55 || dep.name.find('\0') != std::string::npos)
      return fail(error, "dependency name \"" + dep.name + "\" must have 1 to 55 characters");
  }
  // Shared with checkEmbedded, so an id may not be repeated between the table and embedded nodes,
  // and a later node may name an embedded one as its parent.
  std::map<uint32_t, uint8_t> typeOf;  // node id -> type, for the nodes so far
  for (const Node& node : nodes_) {
    std::string what = "node " + std::to_string(node.id & 0xFFFF);
    // A high half of 0 is this pack and 1 is the first dependency, so it may equal the number of
    // dependencies: with one, 0x10002 passes and 0x20002 fails.
    if ((node.id & 0xFFFF) == 0 || (node.id >> 16) > deps_.size())
      return fail(error, what + ": the id must be an index 1..65535 of this pack or of a dependency");
    if (typeOf.count(node.id)) return fail(error, what + ": the id is used twice");
    if (!makesNode(node.type)) return fail(error, what + ": type " + std::to_string(node.type) + " makes no node");
    if (node.name.size() > 255) return fail(error, what + ": the name is longer than 255 bytes");
    if (node.parent != 0) {
      uint32_t record = node.parent >> 16;
      if ((node.parent & 0xFFFF) == 0) return fail(error, what + ": the parent index is 0");
      if (record > deps_.size()) return fail(error, what + ": the parent names a missing dependency");
      auto parent = typeOf.find(node.parent);
      // A parent in another pack is not known here and goes unchecked.
      if (parent == typeOf.end() && record == 0)
        return fail(error, what + ": the parent is not an earlier node of this pack");
      if (parent != typeOf.end() && parent->second != node.type)
        return fail(error, what + ": the parent has another type, so the engine cannot find it");
    }
    // Entered after the parent test, so a node naming itself as parent counts as naming one that
    // is not there yet.
    typeOf[node.id] = node.type;
    if (!node.embedded.empty() && !node.objectData) return fail(error, what + ": embeds nodes without object data");
    if (!checkEmbedded(node, typeOf, error)) return false;
  }
  return true;
}

// Applies the rules for id, type and name at every depth and adds each node to typeOf. Parents are
// not examined here: an embedded node may name its enclosing object, whose type can differ.
bool PackWriter::checkEmbedded(const Node& object, std::map<uint32_t, uint8_t>& typeOf, std::string* error) const {
  for (const Node& node : object.embedded) {
    std::string what = "embedded node " + std::to_string(node.id & 0xFFFF);
    if ((node.id & 0xFFFF) == 0 || (node.id >> 16) > deps_.size())
      return fail(error, what + ": the id must be an index 1..65535 of this pack or of a dependency");
    if (typeOf.count(node.id)) return fail(error, what + ": the id is used twice");
    if (!makesNode(node.type)) return fail(error, what + ": type " + std::to_string(node.type) + " makes no node");
    if (node.name.size() > 255) return fail(error, what + ": the name is longer than 255 bytes");
    if (!node.embedded.empty() && !node.objectData) return fail(error, what + ": embeds nodes without object data");
    typeOf[node.id] = node.type;
    if (!checkEmbedded(node, typeOf, error)) return false;
  }
  return true;
}

void appendChunk(std::vector<uint8_t>& data, const std::string& tag, const std::vector<uint8_t>& payload) {
  // A shorter tag is padded with zero bytes and a longer one is cut, so the size word always
  // starts at offset 4.
  for (size_t k = 0; k < 4; ++k) data.push_back(k < tag.size() ? static_cast<uint8_t>(tag[k]) : 0);
  putU32(data, static_cast<uint32_t>(payload.size()));
  data.insert(data.end(), payload.begin(), payload.end());
}

uint32_t entryLength(const Node& node) {
  // The length is stored in one byte. check refuses longer names, but with broken packs allowed
  // they get this far and are cut, here and in encodeEntry alike.
  size_t nameLength = node.name.size() < 255 ? node.name.size() : 255;
  uint8_t flags = node.flags | (node.hasBounds ? 1 : 0);
  return static_cast<uint32_t>(23 + nameLength + ((flags & 1) ? 48 : 0));
}

namespace {

// The size of a node's data as written.
uint64_t dataSize(const Node& node) {
  if (!node.objectData) return node.data.size();
  // 8 bytes are the zero word and the count, 16 the "SUBT" chunk: tag, size and two words.
  // Embedded nodes add only their entries; one with a three-byte name and no bounds adds 26. Their
  // data are placed separately.
  uint64_t n = 8 + node.data.size() + (node.preloadEmbedded ? 16 : 0);
  for (const Node& e : node.embedded) n += entryLength(e);
  return n;
}

}  // namespace

void encodeEntry(std::vector<uint8_t>& out, const Node& node, uint32_t dataOffset) {
  uint8_t flags = node.flags | (node.hasBounds ? 1 : 0);
  putU32(out, node.parent);
  putU32(out, node.id);
  out.push_back(node.type);
  out.push_back(flags);
  putU32(out, 0);
  putU32(out, dataOffset);
  putU32(out, static_cast<uint32_t>(dataSize(node)));
  size_t nameLength = node.name.size() < 255 ? node.name.size() : 255;
  out.push_back(static_cast<uint8_t>(nameLength));
  out.insert(out.end(), node.name.begin(), node.name.begin() + nameLength);
  if (flags & 1) {
    // Bit 0 may also be set through flags alone; the block must then still be there, and its
    // floats are written as zero.
    for (float f : node.bounds) putFloat(out, node.hasBounds ? f : 0.0f);
    // Six floats take 24 bytes; the zeros fill the block up to the 48 that entryLength counts.
    out.resize(out.size() + 24, 0);
  }
}

namespace {

// Where a node's data and those of its embedded nodes lie in the file.
struct Span {
  // Spans are looked up by the node's address, so the nodes must not be moved or copied between
  // placing and writing.
  uint64_t offset = 0;
  uint64_t size = 0;
  uint64_t embeddedStart = 0;
  uint64_t embeddedEnd = 0;
};
using Spans = std::map<const Node*, Span>;

// Reserves a node's own data, then those of each child with all its descendants. Starting at 100,
// a node of size 40 with children of 10 and 20 bytes puts them at 140 and 150, and its embedded
// range is 140 to 170.
void placeData(const Node& node, uint64_t& at, Spans& spans) {
  Span span;
  span.offset = at;
  span.size = dataSize(node);
  at += span.size;
  span.embeddedStart = at;
  for (const Node& e : node.embedded) placeData(e, at, spans);
  span.embeddedEnd = at;
  spans[&node] = span;
}

uint32_t offsetOf(const Node& node, const Spans& spans) {
  const Span& span = spans.at(&node);
  // A node without data names offset 0 instead of the place where the next data happen to start.
  return span.size ? static_cast<uint32_t>(span.offset) : 0;
}

// Follows the order of placeData: the whole of a node's own data, then its children's.
void writeData(const Node& node, const Spans& spans, std::vector<uint8_t>& out) {
  if (node.objectData) {
    putU32(out, 0);
    putU32(out, static_cast<uint32_t>(node.embedded.size()));
    for (const Node& e : node.embedded) encodeEntry(out, e, offsetOf(e, spans));
  }
  out.insert(out.end(), node.data.begin(), node.data.end());
  if (node.objectData && node.preloadEmbedded) {
    const Span& span = spans.at(&node);
    std::vector<uint8_t> range;
    putU32(range, static_cast<uint32_t>(span.embeddedStart));
    putU32(range, static_cast<uint32_t>(span.embeddedEnd - span.embeddedStart));
    appendChunk(out, "SUBT", range);
  }
  for (const Node& e : node.embedded) writeData(e, spans, out);
}

}  // namespace

bool PackWriter::build(std::vector<uint8_t>& out, std::string* error, Layout* layout) const {
  if (!allowBroken_ && !check(error)) return false;
  static constexpr uint8_t kHeader[8] = {'R', 'P', 'A', 'K', 0, 2, 0, 0};
  out.assign(kHeader, kHeader + sizeof kHeader);
  uint32_t second = 0;
  for (const Dependency& dep : deps_) second += dep.second ? 1 : 0;
  putU32(out, static_cast<uint32_t>(deps_.size()) - second);
  putU32(out, second);
  // Two passes put the second group behind the first, as a reader tells the groups apart only by
  // the two counts. The order within a group is kept.
  for (bool inSecond : {false, true}) {
    for (const Dependency& dep : deps_) {
      if (dep.second != inSecond) continue;
      putU32(out, dep.first);
      size_t at = out.size();
      out.resize(at + 56, 0);
      // check limits names to 55 bytes, so the zero fill leaves a terminator; a 56-byte name in a
      // broken pack fills the field without one.
      std::memcpy(out.data() + at, dep.name.data(), dep.name.size() < 56 ? dep.name.size() : 56);
      putU32(out, dep.last);
    }
  }
  Layout where;
  where.tableHeader = static_cast<uint32_t>(out.size());
  uint64_t tableSize = 0;
  for (const Node& node : nodes_) tableSize += entryLength(node);
  // The first data byte comes after the 16-byte table header and all entries.
  uint64_t at = where.tableHeader + 16 + tableSize;
  Spans spans;
  for (const Node& node : nodes_) placeData(node, at, spans);
  // Tested before any offset is narrowed to 32 bits. At this point out already holds the header
  // and the dependency records.
  if (at > 0xFFFFFFFFu) return fail(error, "the pack is larger than 4 GB");
  putU32(out, static_cast<uint32_t>(tableSize));
  putU32(out, static_cast<uint32_t>(nodes_.size()));
  putU32(out, 0);
  putU32(out, 0);
  for (const Node& node : nodes_) {
    where.entries.push_back(static_cast<uint32_t>(out.size()));
    where.data.push_back(offsetOf(node, spans));
    encodeEntry(out, node, where.data.back());
  }
  for (const Node& node : nodes_) writeData(node, spans, out);
  if (layout) *layout = std::move(where);
  return true;
}

bool PackWriter::writeFile(const std::string& path, std::string* error) const {
  std::vector<uint8_t> bytes;
  // Built before the file is opened, so a pack that fails its checks does not truncate an existing
  // file.
  if (!build(bytes, error)) return false;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!file) return fail(error, "cannot write " + path);
  return true;
}

}  // namespace rpk
