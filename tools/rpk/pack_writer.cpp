#include "tools/rpk/pack_writer.h"

#include <cstring>
#include <fstream>
#include <map>

#include "resources/resource_types.h"

namespace rpk {

namespace {

bool makesNode(uint32_t type) {
  return type < 22 && type != 0 && type != 4 && type != 11 && (type < 15 || type > 17);
}

void putU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void setU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void putFloat(std::vector<uint8_t>& out, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  putU32(out, bits);
}

bool fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

}  // namespace

// Type names are the engine's own, so that manifests and the engine's messages agree.
const char* typeName(uint32_t type) { return type < res::kTypeCount ? res::typeName(type) : nullptr; }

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
  std::map<uint32_t, uint8_t> typeOf;  // node id -> type, for the nodes so far
  for (const Node& node : nodes_) {
    std::string what = "node " + std::to_string(node.id & 0xFFFF);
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
    typeOf[node.id] = node.type;
  }
  return true;
}

bool PackWriter::build(std::vector<uint8_t>& out, std::string* error, Layout* layout) const {
  if (!allowBroken_ && !check(error)) return false;
  static constexpr uint8_t kHeader[8] = {'R', 'P', 'A', 'K', 0, 2, 0, 0};
  out.assign(kHeader, kHeader + sizeof kHeader);
  uint32_t second = 0;
  for (const Dependency& dep : deps_) second += dep.second ? 1 : 0;
  putU32(out, static_cast<uint32_t>(deps_.size()) - second);
  putU32(out, second);
  for (bool inSecond : {false, true}) {
    for (const Dependency& dep : deps_) {
      if (dep.second != inSecond) continue;
      putU32(out, dep.first);
      size_t at = out.size();
      out.resize(at + 56, 0);
      std::memcpy(out.data() + at, dep.name.data(), dep.name.size() < 56 ? dep.name.size() : 56);
      putU32(out, dep.last);
    }
  }
  Layout where;
  where.tableHeader = static_cast<uint32_t>(out.size());
  putU32(out, 0);  // table size, set below
  putU32(out, static_cast<uint32_t>(nodes_.size()));
  putU32(out, 0);
  putU32(out, 0);
  std::vector<size_t> dataFields;
  for (const Node& node : nodes_) {
    uint8_t flags = node.flags | (node.hasBounds ? 1 : 0);
    where.entries.push_back(static_cast<uint32_t>(out.size()));
    putU32(out, node.parent);
    putU32(out, node.id);
    out.push_back(node.type);
    out.push_back(flags);
    putU32(out, 0);
    dataFields.push_back(out.size());
    putU32(out, 0);  // data offset, set below
    putU32(out, static_cast<uint32_t>(node.data.size()));
    size_t nameLength = node.name.size() < 255 ? node.name.size() : 255;
    out.push_back(static_cast<uint8_t>(nameLength));
    out.insert(out.end(), node.name.begin(), node.name.begin() + nameLength);
    if (flags & 1) {
      for (float f : node.bounds) putFloat(out, node.hasBounds ? f : 0.0f);
      out.resize(out.size() + 24, 0);
    }
  }
  setU32(out, where.tableHeader, static_cast<uint32_t>(out.size() - where.tableHeader - 16));
  for (size_t i = 0; i < nodes_.size(); ++i) {
    const std::vector<uint8_t>& data = nodes_[i].data;
    where.data.push_back(data.empty() ? 0 : static_cast<uint32_t>(out.size()));
    setU32(out, dataFields[i], where.data.back());
    out.insert(out.end(), data.begin(), data.end());
  }
  if (out.size() > 0xFFFFFFFFu) return fail(error, "the pack is larger than 4 GB");
  if (layout) *layout = std::move(where);
  return true;
}

bool PackWriter::writeFile(const std::string& path, std::string* error) const {
  std::vector<uint8_t> bytes;
  if (!build(bytes, error)) return false;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!file) return fail(error, "cannot write " + path);
  return true;
}

}  // namespace rpk
