#include "script/natives/resource_data_file.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/file.h"
#include "platform/messages.h"
#include "resources/node_creation.h"
#include "resources/resource_engine.h"
#include "resources/resource_pack.h"
#include "script/java_machine.h"

namespace {

constexpr uint8_t kTag[4] = {'S', 'D', 'A', 'T'};
constexpr int32_t kHeaderSize = 8;
constexpr uint32_t kMeshFolderIndex = 7;
constexpr uint32_t kTextureFolderIndex = 8;

void store32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
uint32_t load32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The folders of "system.rpk" that run-time meshes and textures are made under; the
// root when the pack has no such node.
void standingFolder(uint32_t index, uint32_t type, res::ResRef& out) {
  res::ResourceEngine* engine = res::ResourceEngine::current();
  if (engine) out.setTyped(engine->findByName("system.rpk", index), type);
}

}  // namespace

ResourceDataFile::~ResourceDataFile() {
  closeNow();
  clearTables();
}

void ResourceDataFile::clearTables() {
  packs_.release();
  packCount_ = 0;
  resources_.release();
  resourceCount_ = 0;
}

void ResourceDataFile::closeNow() {
  if (handle_) RLCloseNow(handle_);
  handle_ = 0;
}

int ResourceDataFile::open(const char* path, int mode) {
  closeNow();
  direction_ = mode & 1;
  std::snprintf(path_, sizeof path_, "%s", path ? path : "");
  position_ = 0;
  valuesEnd_ = 0;
  writeFailed_ = false;
  bool opened = direction_ ? openForWrite() : openForRead();
  if (!opened) closeNow();
  return opened ? 1 : 0;
}

bool ResourceDataFile::openForWrite() {
  handle_ = RLOpenWrite(path_);
  if (handle_ <= 0) {
    handle_ = 0;
    return false;
  }
  const uint8_t header[12] = {'S', 'D', 'A', 'T', 0, 1, kFormatVersion, 0, 0, 0, 0, 0};
  writeRaw(header, sizeof header);
  return true;
}

bool ResourceDataFile::invalid() {
  RLWarning("Invalid datafile: %s", path_);
  clearTables();
  return false;
}

bool ResourceDataFile::openForRead() {
  handle_ = RLOpenRead(path_);
  if (handle_ <= 0) {
    handle_ = 0;
    return false;
  }
  clearTables();
  int32_t size = RLFileSize(handle_);
  uint8_t header[kHeaderSize];
  if (size < kHeaderSize || !readRaw(header, kHeaderSize, size) || std::memcmp(header, kTag, 4) != 0)
    return invalid();
  valuesEnd_ = size;
  switch (header[6]) {
    case 1:
      if (!readTablesV1(size)) return invalid();
      break;
    case 2: {
      uint32_t tableSize = 0;
      if (size < kHeaderSize + 4) return invalid();
      RLSeek(handle_, 0, size - 4);
      position_ = size - 4;
      if (!readWord(tableSize, size) || tableSize < 8 || tableSize > uint32_t(size - kHeaderSize - 4))
        return invalid();
      if (!readTablesAt(size - 4 - int32_t(tableSize), size - 4)) return invalid();
      break;
    }
    case 3: {
      uint32_t end = 0, tableSize = 0;
      if (!readWord(end, size) || end > uint32_t(size) || end < uint32_t(kHeaderSize + 4 + 4)) return invalid();
      RLSeek(handle_, 0, int32_t(end) - 4);
      position_ = int32_t(end) - 4;
      if (!readWord(tableSize, int32_t(end)) || tableSize < 8 || tableSize > end - kHeaderSize - 4 - 4)
        return invalid();
      if (!readTablesAt(int32_t(end) - 4 - int32_t(tableSize), int32_t(end) - 4)) return invalid();
      RLSeek(handle_, 0, kHeaderSize + 4);
      position_ = kHeaderSize + 4;
      return true;
    }
    default:
      break;
  }
  RLSeek(handle_, 0, kHeaderSize);
  position_ = kHeaderSize;
  return true;
}

bool ResourceDataFile::readTablesV1(int32_t size) {
  if (size < kHeaderSize + 8) return false;
  RLSeek(handle_, 0, size - 8);
  position_ = size - 8;
  uint32_t bytes = 0, count = 0;
  if (!readWord(bytes, size) || !readWord(count, size) || bytes > uint32_t(size - kHeaderSize - 8)) return false;
  int32_t start = size - 8 - int32_t(bytes);
  RLSeek(handle_, 0, start);
  position_ = start;
  for (uint32_t i = 0; i < count; ++i)
    if (!readPackRecord(size - 8)) return false;
  valuesEnd_ = start;
  return true;
}

bool ResourceDataFile::readTablesAt(int32_t start, int32_t end) {
  RLSeek(handle_, 0, start);
  position_ = start;
  uint32_t count = 0;
  if (!readWord(count, end)) return false;
  for (uint32_t i = 0; i < count; ++i)
    if (!readResourceRecord(end)) return false;
  if (!readWord(count, end)) return false;
  for (uint32_t i = 0; i < count; ++i)
    if (!readPackRecord(end)) return false;
  valuesEnd_ = start;
  return true;
}

bool ResourceDataFile::readPackRecord(int32_t end) {
  uint32_t id = 0, length = 0;
  if (!readWord(id, end) || !readWord(length, end)) return false;
  if (length == 0 || length > kMaxPackName + 1 || int64_t(length) > end - position_) return false;
  char name[kMaxPackName + 1];
  if (!readRaw(name, int32_t(length), end) || name[length - 1] != 0) return false;
  auto* record = new PackRecord;
  record->id = id;
  record->fileName = name;
  res::ResourceEngine* engine = res::ResourceEngine::current();
  if (engine) record->slot = engine->findPack(name);
  packs_.pushBack(record);
  ++packCount_;
  return true;
}

bool ResourceDataFile::readResourceRecord(int32_t end) {
  uint32_t id = 0, type = 0, length = 0;
  if (!readWord(id, end) || !readWord(type, end)) return false;
  auto record = std::make_unique<ResourceRecord>();
  record->id = id;
  record->nodeType = type;
  if (type == res::RESOURCE_MESH) {
    if (!readWord(length, end)) return false;
    char sideFile[kMaxPath + 16];
    std::snprintf(sideFile, sizeof sideFile, "%s.%u", path_, id);
    res::ResRef folder;
    standingFolder(kMeshFolderIndex, res::RESOURCE_MESH, folder);
    record->node.setNode(res::createMeshNode(folder, sideFile));
  } else if (type == res::RESOURCE_TEXTURE) {
    if (!readWord(length, end) || int64_t(length) > end - position_) return false;
    std::unique_ptr<uint8_t[]> text;
    if (length) {
      text.reset(new uint8_t[length]);
      if (!readRaw(text.get(), int32_t(length), end)) return false;
    } else {
      char made[kMaxPath + 64];
      int n = std::snprintf(made, sizeof made, "sourcefile %s.%u\r\nflags 0x%x\r\n", path_, id, 1u);
      length = uint32_t(n);
      text.reset(new uint8_t[length]);
      std::memcpy(text.get(), made, length);
    }
    res::ResRef folder;
    standingFolder(kTextureFolderIndex, res::RESOURCE_TEXTURE, folder);
    record->node.setNode(res::createTextureNode(folder, 0, text.release(), length));
  }
  resources_.pushBack(record.release());
  ++resourceCount_;
  return true;
}

void ResourceDataFile::close() {
  if (handle_ && direction_ == 1) writeTables();
  closeNow();
}

void ResourceDataFile::writeTables() {
  for (auto* n = resources_.first(); n; n = resources_.next(n))
    if (res::ResourceNode* node = static_cast<ResourceRecord*>(n)->node.target()) node->lock(0xA0000000u);
  int32_t tablesStart = position_;
  writeWord(resourceCount_);
  for (auto* n = resources_.first(); n; n = resources_.next(n)) {
    auto* record = static_cast<ResourceRecord*>(n);
    writeWord(record->id);
    writeWord(record->nodeType);
    // The side files' writers belong to the mesh and texture nodes; without them a
    // record names its side file only.
    if (record->nodeType == res::RESOURCE_MESH || record->nodeType == res::RESOURCE_TEXTURE) writeWord(0);
  }
  writeWord(packCount_);
  for (auto* n = packs_.first(); n; n = packs_.next(n)) {
    auto* record = static_cast<PackRecord*>(n);
    writeWord(record->id);
    writeWord(uint32_t(record->fileName.size() + 1));
    writeRaw(record->fileName.c_str(), int32_t(record->fileName.size() + 1));
  }
  writeWord(uint32_t(position_ - tablesStart));
  uint8_t end[4];
  store32(end, uint32_t(position_));
  RLSeek(handle_, 0, kHeaderSize);
  if (RLWrite(handle_, end, 4) != 4) writeFailed_ = true;
}

bool ResourceDataFile::readRaw(void* out, int32_t size, int32_t end) {
  if (!handle_ || direction_ != 0 || size < 0 || size > end - position_) return false;
  if (RLRead(handle_, out, size) != size) return false;
  position_ += size;
  return true;
}

bool ResourceDataFile::readWord(uint32_t& value, int32_t end) {
  uint8_t bytes[4];
  if (!readRaw(bytes, 4, end)) return false;
  value = load32(bytes);
  return true;
}

int32_t ResourceDataFile::writeRaw(const void* data, int32_t size) {
  if (!handle_ || direction_ != 1) return 0;
  int written = RLWrite(handle_, data, size);
  if (written != size) {
    writeFailed_ = true;
    return -1;
  }
  position_ += size;
  return size;
}

int32_t ResourceDataFile::writeWord(uint32_t value) {
  uint8_t bytes[4];
  store32(bytes, value);
  return writeRaw(bytes, 4);
}

int32_t ResourceDataFile::writeInt(int32_t value) { return writeWord(uint32_t(value)); }

int32_t ResourceDataFile::writeFloat(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return writeWord(bits);
}

int32_t ResourceDataFile::writeString(const char* text) {
  if (!text) return writeWord(0) < 0 ? -1 : 0;
  uint32_t length = uint32_t(std::strlen(text));
  if (writeWord(length + 1) < 0 || writeRaw(text, int32_t(length + 1)) < 0) return -1;
  return int32_t(length);
}

int32_t ResourceDataFile::writeBytes(const void* data, int32_t size) { return writeRaw(data, size); }

bool ResourceDataFile::readInt(int32_t& value) {
  uint32_t word = 0;
  bool ok = readWord(word, valuesEnd_);
  value = int32_t(word);
  return ok;
}

bool ResourceDataFile::readFloat(float& value) {
  uint32_t word = 0;
  bool ok = readWord(word, valuesEnd_);
  std::memcpy(&value, &word, 4);
  return ok;
}

bool ResourceDataFile::readString(std::string& text, bool& isNull) {
  text.clear();
  uint32_t length = 0;
  isNull = true;
  if (!readWord(length, valuesEnd_) || int64_t(length) > valuesLeft()) return false;
  if (length == 0) return true;
  text.resize(length);
  if (!readRaw(text.data(), int32_t(length), valuesEnd_)) return false;
  text.resize(std::strlen(text.c_str()));
  isNull = false;
  return true;
}

bool ResourceDataFile::readBytes(void* out, int32_t size) { return readRaw(out, size, valuesEnd_); }

bool ResourceDataFile::skip(int32_t size) {
  if (!handle_ || direction_ != 0 || size < 0 || size > valuesLeft()) return false;
  RLSeek(handle_, 2, size);
  position_ += size;
  return true;
}

void ResourceDataFile::report(script::JavaMachine* machine, const char* text) const {
  if (machine) machine->error("%s", text);
  else RLWarning("%s", text);
}

uint32_t ResourceDataFile::packCode(const res::ResourceNode& node) {
  uint32_t slot = res::idSlot(node.id());
  PackRecord* found = nullptr;
  for (auto* n = packs_.first(); n && !found; n = packs_.next(n))
    if (static_cast<PackRecord*>(n)->slot == slot) found = static_cast<PackRecord*>(n);
  if (!found) {
    res::ResourceEngine* engine = res::ResourceEngine::current();
    res::ResourcePack* pack = engine ? engine->pack(slot) : nullptr;
    found = new PackRecord;
    found->id = ++packCount_;
    found->slot = slot;
    found->fileName = pack ? pack->fileName() : "";
    packs_.pushBack(found);
  }
  return found->id * 65536u + res::idIndex(node.id());
}

uint32_t ResourceDataFile::resourceCode(const res::ResourceNode& node) {
  for (auto* n = resources_.first(); n; n = resources_.next(n)) {
    auto* record = static_cast<ResourceRecord*>(n);
    if (record->node.target() == &node) return record->id;
  }
  auto* record = new ResourceRecord;
  record->id = ++resourceCount_;
  record->nodeType = node.type();
  record->node.setNode(const_cast<res::ResourceNode*>(&node));
  resources_.pushBack(record);
  return record->id;
}

int32_t ResourceDataFile::writeRef(script::JavaMachine* machine, const res::ResRef& handle) {
  if (!handle_ || direction_ != 1) return 0;
  const res::ResourceNode* node = handle.target();
  uint32_t code = 0;
  if (node && !res::isDynamicId(node->id())) {
    code = packCode(*node);
  } else if (node && (node->type() == res::RESOURCE_MESH || node->type() == res::RESOURCE_TEXTURE)) {
    code = resourceCode(*node);
  } else if (node) {
    report(machine, "ERROR! Unsaveable resource!");
    code = node->id();
  }
  return writeWord(code);
}

res::ResourceId ResourceDataFile::readRef(script::JavaMachine* machine) {
  uint32_t code = 0;
  if (!readWord(code, valuesEnd_) || code == 0) return 0;
  if (code >= 65536 && code < res::kDynamicBase) {
    for (auto* n = packs_.first(); n; n = packs_.next(n)) {
      auto* record = static_cast<PackRecord*>(n);
      if (record->id == code / 65536)
        return record->slot == res::kNoSlot ? 0 : res::makeId(record->slot, code % 65536);
    }
    return 0;
  }
  // Codes from kDynamicBase on are raw ids of resources writeRef could not save: no
  // record is theirs.
  for (auto* n = resources_.first(); n && code < 65536; n = resources_.next(n)) {
    auto* record = static_cast<ResourceRecord*>(n);
    if (record->id == code) return record->node.target() ? record->node.target()->id() : 0;
  }
  report(machine, "ERROR! Unsaved resource!");
  return 0;
}
