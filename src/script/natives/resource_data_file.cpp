/*
 * Moves a script's values to and from a file, and lets resource references in a data file outlive
 * the engine session that wrote them. While writing, values go straight to the handle and
 * references add records to two lists; close then writes both lists behind the values and patches
 * the end position into the header. Reading runs the other way: open loads the tables first, makes
 * nodes and finds packs from them, then seeks back to the first value. position_ follows the
 * handle by hand, and valuesEnd_ keeps value reads out of the tables. Text and raw files use
 * neither list.
 */
#include "script/natives/resource_data_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/file.h"
#include "platform/messages.h"
#include "resources/node_creation.h"
#include "resources/resource_engine.h"
#include "resources/resource_pack.h"
#include "script/java_machine.h"

namespace {

constexpr uint8_t kTag[4] = {'S', 'D', 'A', 'T'};
// The tag takes four bytes and the version sits at index 6. Version 3 follows this header with a
// four-byte end position, so its values start at 12 instead of 8.
constexpr int32_t kHeaderSize = 8;
constexpr uint32_t kMeshFolderIndex = 7;
constexpr uint32_t kTextureFolderIndex = 8;
// The smallest records: id and type; id, length and a terminator.
constexpr uint64_t kMinResourceRecord = 8;
// Both minimums are 64-bit so that a count multiplied by them cannot wrap: 0x20000000 records of 8
// bytes would come to 0 in 32 bits and pass the size checks.
constexpr uint64_t kMinPackRecord = 9;

// Shared by all files and empty until setStandingHandles runs; readResourceRecord makes its nodes
// under them.
res::ResRef gMeshFolder;
res::ResRef gTextureFolder;

// Writes the low byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
void store32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
uint32_t load32(const uint8_t* p) {
  // Each byte is widened to unsigned before its shift, because a plain uint8_t promotes to int and
  // a high top byte would reach the sign bit.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The result is a view into the caller's text, with no copy made. Dropping a trailing CR lets
// lines ending in CR LF be split at the LF alone.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A creation text line split at its first blank into key and value.
struct TextLine {
  // Both views point into the text given to everyLine and are valid as long as that text is.
  std::string_view key;
  std::string_view value;
};

// Calls f with each line of the text until it answers false; false when it did.
template <class F>
bool everyLine(std::string_view text, F&& f) {
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = trimmed(text.substr(0, end));
    // The last line may lack its newline. Then end is npos, and end + 1 would wrap to 0, remove
    // nothing and loop forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    size_t blank = line.find_first_of(" \t");
    // A line without a blank has an empty value; calling substr with npos as its start would
    // throw.
    TextLine split{line.substr(0, blank), blank == std::string_view::npos ? "" : trimmed(line.substr(blank))};
    // Blank lines are passed over without reaching f, so a text of nothing but blank lines answers
    // true.
    if (!line.empty() && !f(split)) return false;
  }
  return true;
}

std::string_view textOf(const res::ResourceNode& node) {
  // A node without a data block gives an empty view, whatever length it reports.
  return {reinterpret_cast<const char*>(node.dataBlock()), node.dataBlock() ? node.dataLength() : 0};
}

// What the writer itself makes of a texture: a "sourcefile" inside the working folder
// and "flags"; anything else (a render target would allocate) is refused.
bool isPlainTextureText(std::string_view text) {
  // One refused line refuses the whole text, so "rendertarget 8192 8192" fails on its key. Keys
  // are compared with their case, and an empty text passes because no line objects.
  return everyLine(text, [](const TextLine& line) {
    if (line.key == "sourcefile") return RLIsWorkingFolderPath(std::string(line.value).c_str());
    if (line.key != "flags" || line.value.empty()) return false;
    // "0x1" passes, while a value with a blank or a sign does not. The cast matters because
    // isalnum is undefined for negative char values.
    return std::all_of(line.value.begin(), line.value.end(), [](char c) { return std::isalnum((unsigned char)c); });
  });
}

// A texture whose first "sourcefile" lies in the save folder is stored as a side file,
// as is one without a creation text; others keep their text.
bool keepsCreationText(const res::ResourceNode& node) {
  std::string_view text = textOf(node);
  if (text.empty()) return false;
  std::string_view folder;
  // Answering false here just stops the scan at the first "sourcefile"; the result of everyLine is
  // not needed.
  everyLine(text, [&](const TextLine& line) {
    if (line.key != "sourcefile") return true;
    // Takes the first word of the value, then its first five characters: "SAVE\a.jpg" gives
    // "SAVE\", which matches once lowered, while "saves/a.jpg" gives "saves" and does not. Without
    // a "sourcefile" line the folder stays empty and the text is kept.
    folder = line.value.substr(0, line.value.find_first_of(" \t")).substr(0, 5);
    return false;
  });
  std::string lower(folder);
  for (char& c : lower) c = char(std::tolower((unsigned char)c));
  return lower != "save\\" && lower != "save/";
}

const char* packFileName(uint32_t slot) {
  res::ResourceEngine* engine = res::ResourceEngine::current();
  res::ResourcePack* pack = engine ? engine->pack(slot) : nullptr;
  return pack ? pack->fileName() : "";
}

}  // namespace

void ResourceDataFile::setStandingHandles() {
  res::ResourceEngine* engine = res::ResourceEngine::current();
  // Both handles are released before the engine is checked, so a call without an engine does not
  // leave the earlier folders in use.
  gMeshFolder.release();
  gTextureFolder.release();
  if (!engine) return;
  gTextureFolder.setTyped(engine->findByName("system.rpk", kTextureFolderIndex), res::RESOURCE_TEXTURE);
  gMeshFolder.setTyped(engine->findByName("system.rpk", kMeshFolderIndex), res::RESOURCE_MESH);
}

ResourceDataFile::~ResourceDataFile() {
  // A version 3 file dropped here still has the end position 0 from its header, which openForRead
  // refuses as smaller than 16.
  closeNow();
  clearTables();
}

// The counts are also the last ids handed out, so they are reset together with the lists and the
// next written file numbers its records from 1 again.
void ResourceDataFile::clearTables() {
  packs_.release();
  packCount_ = 0;
  resources_.release();
  resourceCount_ = 0;
}

// Leaves the tables and the path alone. The text buffer has to go with the handle, or characters
// read ahead from this file would come out as the start of the next one.
void ResourceDataFile::closeNow() {
  if (handle_) RLCloseNow(handle_);
  handle_ = 0;
  textBuffer_.reset();
  textFill_ = textPosition_ = 0;
}

int ResourceDataFile::open(const char* path, int mode) {
  // Finishing the earlier file keeps it readable; its records are not the new file's.
  close();
  clearTables();
  if (mode >= 0 && mode <= 5) kind_ = mode < 2 ? kData : mode < 4 ? kText : kRaw;
  direction_ = mode & 1;
  // The path is copied because side file names and warnings need it after open returns; one longer
  // than kMaxPath is cut to 255 characters.
  std::snprintf(path_, sizeof path_, "%s", path ? path : "");
  position_ = 0;
  valuesEnd_ = 0;
  writeFailed_ = false;
  bool opened = kind_ != kData ? openPlain() : direction_ ? openForWrite() : openForRead();
  // openForRead can fail with its handle already open, so the handle is closed here and isOpen
  // then answers false.
  if (!opened) closeNow();
  return opened ? 1 : 0;
}

bool ResourceDataFile::openPlain() {
  handle_ = direction_ ? RLOpenUpdate(path_) : RLOpenRead(path_);
  // Failed handles are turned into 0, since the other methods test handle_ for non-zero and would
  // take a negative one as open.
  if (handle_ <= 0) {
    handle_ = 0;
    return false;
  }
  // Moves to the end of the file, which is what makes text and raw writes append.
  if (direction_) RLSeek(handle_, 1, 0);
  return true;
}

bool ResourceDataFile::openForWrite() {
  handle_ = RLOpenWrite(path_);
  if (handle_ <= 0) {
    handle_ = 0;
    return false;
  }
  // The last four bytes are the end position, 0 until writeTables fills it in at offset 8.
  const uint8_t header[12] = {'S', 'D', 'A', 'T', 0, 1, kFormatVersion, 0, 0, 0, 0, 0};
  writeRaw(header, sizeof header);
  return true;
}

// Drops the records of a table that failed halfway, and answers false so that a caller can return
// it directly. The handle is left for open to close.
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
  int32_t size = RLFileSize(handle_);
  uint8_t header[kHeaderSize];
  if (size < kHeaderSize || !readRaw(header, kHeaderSize, size) || std::memcmp(header, kTag, 4) != 0)
    return invalid();
  // The table readers lower this to where their tables start. A version byte other than 1 to 3 has
  // no tables read, so everything after the eight-byte header counts as values.
  valuesEnd_ = size;
  switch (header[6]) {
    case 1:
      if (!readTablesV1(size)) return invalid();
      break;
    case 2: {
      uint32_t tableSize = 0;
      if (size < kHeaderSize + 4) return invalid();
      // RLSeek does not touch position_, so each seek is paired with an assignment; readRaw
      // measures its bounds from position_ and would be wrong without it.
      RLSeek(handle_, 0, size - 4);
      position_ = size - 4;
      // The last word is the size of the tables before it, at least 8 for their two counts. In a
      // 38-byte file with table size 22 the tables run from 12 to 34. Comparing unsigned rejects
      // huge sizes before the cast to int32_t.
      if (!readWord(tableSize, size) || tableSize < 8 || tableSize > uint32_t(size - kHeaderSize - 4))
        return invalid();
      if (!readTablesAt(size - 4 - int32_t(tableSize), size - 4)) return invalid();
      break;
    }
    case 3: {
      uint32_t end = 0, tableSize = 0;
      // The smallest end accepted here is 16: header, end position and table size word. This check
      // also keeps the unsigned subtraction below from wrapping. Bytes of the file beyond end are
      // not looked at.
      if (!readWord(end, size) || end > uint32_t(size) || end < uint32_t(kHeaderSize + 4 + 4)) return invalid();
      RLSeek(handle_, 0, int32_t(end) - 4);
      position_ = int32_t(end) - 4;
      if (!readWord(tableSize, int32_t(end)) || tableSize < 8 || tableSize > end - kHeaderSize - 4 - 4)
        return invalid();
      if (!readTablesAt(int32_t(end) - 4 - int32_t(tableSize), int32_t(end) - 4)) return invalid();
      // Returns from within the case because values start at 12 here, while the shared code after
      // the switch goes to 8.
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

// Version 1 has pack records alone, followed by their byte count and their number. A 34-byte file
// with a byte count of 14 has its records from 12 to 26, so its values end at 12.
bool ResourceDataFile::readTablesV1(int32_t size) {
  if (size < kHeaderSize + 8) return false;
  RLSeek(handle_, 0, size - 8);
  position_ = size - 8;
  uint32_t bytes = 0, count = 0;
  if (!readWord(bytes, size) || !readWord(count, size) || bytes > uint32_t(size - kHeaderSize - 8) ||
      count * kMinPackRecord > bytes)
    return false;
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
  // Testing the count against the bytes left refuses a damaged one before any record is allocated:
  // 50 records need 400 bytes, too many for a table with 18 left.
  if (!readWord(count, end) || count * kMinResourceRecord > uint64_t(end - position_)) return false;
  for (uint32_t i = 0; i < count; ++i)
    if (!readResourceRecord(end)) return false;
  if (!readWord(count, end) || count * kMinPackRecord > uint64_t(end - position_)) return false;
  for (uint32_t i = 0; i < count; ++i)
    if (!readPackRecord(end)) return false;
  valuesEnd_ = start;
  return true;
}

bool ResourceDataFile::readPackRecord(int32_t end) {
  uint32_t id = 0, length = 0;
  if (!readWord(id, end) || !readWord(length, end)) return false;
  // The length includes the terminator, so "p.rpk" is stored as 6 and the longest accepted length,
  // 256, exactly fills name.
  if (length == 0 || length > kMaxPackName + 1 || int64_t(length) > end - position_) return false;
  char name[kMaxPackName + 1];
  if (!readRaw(name, int32_t(length), end) || name[length - 1] != 0) return false;
  auto* record = new PackRecord;
  record->id = id;
  record->fileName = name;
  res::ResourceEngine* engine = res::ResourceEngine::current();
  // The name is opened as a pack later: one from outside the working folder is not.
  if (!RLIsWorkingFolderPath(name)) RLWarning("Datafile %s: pack name refused: %s", path_, name);
  else if (engine) record->slot = engine->findPack(name);
  // A refused or unfound pack is still recorded; with its slot at kNoSlot, readRef passes it over
  // and reports the reference.
  packs_.pushBack(record);
  ++packCount_;
  return true;
}

bool ResourceDataFile::readResourceRecord(int32_t end) {
  uint32_t id = 0, type = 0, length = 0;
  if (!readWord(id, end) || !readWord(type, end)) return false;
  // Held by a unique_ptr so that the early returns on a short table free it; the list receives it
  // once it is complete.
  auto record = std::make_unique<ResourceRecord>();
  record->id = id;
  record->nodeType = type;
  char side[kMaxPath + 16];
  sideFile(id, side);
  if (type == res::RESOURCE_MESH) {
    // The word is read to step over it: a mesh comes from its side file whatever the length says.
    if (!readWord(length, end)) return false;
    record->node.setNode(res::createMeshNode(gMeshFolder, side));
  } else if (type == res::RESOURCE_TEXTURE) {
    if (!readWord(length, end) || int64_t(length) > end - position_) return false;
    // Allocated after the length has been checked against the table, so a damaged length cannot
    // ask for gigabytes.
    std::string text(length, '\0');
    if (!readRaw(text.data(), int32_t(length), end)) return false;
    // Length 0 means the texture was saved beside the data file, so a text naming that file is
    // made up: record 1 of "tex.dat" gives "sourcefile tex.dat.1". It passes the same check as a
    // stored text.
    if (!length) text = std::string("sourcefile ") + side + "\r\nflags 0x1\r\n";
    if (isPlainTextureText(text)) {
      uint8_t* data = res::allocNodeData(uint32_t(text.size()));
      if (data) std::memcpy(data, text.data(), text.size());
      record->node.setNode(res::createTextureNode(gTextureFolder, 0, data, data ? uint32_t(text.size()) : 0));
    } else {
      RLWarning("Datafile %s: texture text of record %u refused", path_, id);
    }
  }
  // Records of other types and refused textures are kept without a node, so a reference to them is
  // reported by readRef instead of failing the open.
  resources_.pushBack(record.release());
  ++resourceCount_;
  return true;
}

void ResourceDataFile::close() {
  // Tables are written while the handle is still open. closeNow then zeroes handle_, so a second
  // call writes nothing.
  if (handle_ && kind_ == kData && direction_ == 1) writeTables();
  closeNow();
}

void ResourceDataFile::sideFile(uint32_t id, char (&out)[kMaxPath + 16]) const {
  // The buffer cannot overflow or cut the name: 255 characters of path, a dot, at most 10 digits
  // and the terminator make 267 of its 271 bytes.
  std::snprintf(out, sizeof out, "%s.%u", path_, id);
}

// The layout must match readResourceRecord word for word, since records carry no size of their
// own. A length of 0 sends the reader to the side file.
void ResourceDataFile::writeResourceRecord(const ResourceRecord& record) {
  writeWord(record.id);
  writeWord(record.nodeType);
  char side[kMaxPath + 16];
  sideFile(record.id, side);
  if (record.nodeType == res::RESOURCE_MESH) {
    writeWord(0);
    record.node.saveMesh(side);
  } else if (record.nodeType == res::RESOURCE_TEXTURE) {
    const res::ResourceNode* node = record.node.target();
    if (node && keepsCreationText(*node)) {
      writeWord(node->dataLength());
      writeRaw(node->dataBlock(), int32_t(node->dataLength()));
    } else {
      writeWord(0);
      record.node.saveTexture(side);
    }
  }
}

void ResourceDataFile::writeTables() {
  for (auto* n = resources_.first(); n; n = resources_.next(n))
    if (res::ResourceNode* node = static_cast<ResourceRecord*>(n)->node.target()) node->lock(0xA0000000u);
  // Taken before the first count, so that the table size covers both counts and all records.
  int32_t tablesStart = position_;
  writeWord(resourceCount_);
  for (auto* n = resources_.first(); n; n = resources_.next(n)) writeResourceRecord(*static_cast<ResourceRecord*>(n));
  writeWord(packCount_);
  for (auto* n = packs_.first(); n; n = packs_.next(n)) {
    auto* record = static_cast<PackRecord*>(n);
    writeWord(record->id);
    writeWord(uint32_t(record->fileName.size() + 1));
    writeRaw(record->fileName.c_str(), int32_t(record->fileName.size() + 1));
  }
  // The argument is worked out before the word is written, so the size leaves itself out: one
  // texture record with length 0 and no packs gives 4 + 12 + 4 = 20.
  writeWord(uint32_t(position_ - tablesStart));
  uint8_t end[4];
  store32(end, uint32_t(position_));
  // The end position includes the size word just written. It is written with RLWrite directly
  // because writeRaw would move position_, which stands for the end of the file.
  RLSeek(handle_, 0, kHeaderSize);
  if (RLWrite(handle_, end, 4) != 4) writeFailed_ = true;
}

bool ResourceDataFile::readRaw(void* out, int32_t size, int32_t end) {
  // Refuses a read that would cross end before touching the handle, and position_ moves only after
  // a full read.
  if (!handle_ || direction_ != 0 || size < 0 || size > end - position_) return false;
  if (RLRead(handle_, out, size) != size) return false;
  position_ += size;
  return true;
}

// On failure value keeps what it had; readInt and readFloat start from 0 for that reason.
bool ResourceDataFile::readWord(uint32_t& value, int32_t end) {
  uint8_t bytes[4];
  if (!readRaw(bytes, 4, end)) return false;
  value = load32(bytes);
  return true;
}

// Answers 0 when the file is not open for writing and -1 on a short write, in which case position_
// stays where it was.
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

int32_t ResourceDataFile::writeText(const char* text) { return writeRaw(text, int32_t(std::strlen(text))); }

int32_t ResourceDataFile::writeInt(int32_t value) {
  if (kind_ == kRaw) return 0;
  if (kind_ == kData) return writeWord(uint32_t(value));
  char text[16];
  // No separator is added in text files: writing 1 and then 2 leaves "12".
  std::snprintf(text, sizeof text, "%d", value);
  return writeText(text);
}

int32_t ResourceDataFile::writeFloat(float value) {
  if (kind_ == kRaw) return 0;
  if (kind_ == kText) {
    // Large enough for the longest "%f" of a float, which is a sign, 39 digits, the point and 6
    // decimals.
    char text[64];
    std::snprintf(text, sizeof text, "%f", double(value));
    return writeText(text);
  }
  uint32_t bits;
  // Stores the bit pattern, so the value reads back exactly: 2.5 is 0x40200000.
  std::memcpy(&bits, &value, 4);
  return writeWord(bits);
}

int32_t ResourceDataFile::writeString(const char* text) {
  if (kind_ == kRaw) return 0;
  if (kind_ == kText) return text && writeText(text) < 0 ? -1 : 0;
  if (!text) return writeWord(0) < 0 ? -1 : 0;
  uint32_t length = uint32_t(std::strlen(text));
  // Counting the terminator keeps an empty string (length 1) apart from null (length 0). "ab" is
  // stored as 3 and three bytes, and answers 2.
  if (writeWord(length + 1) < 0 || writeRaw(text, int32_t(length + 1)) < 0) return -1;
  return int32_t(length);
}

int32_t ResourceDataFile::writeBytes(const void* data, int32_t size) { return writeRaw(data, size); }

bool ResourceDataFile::readInt(int32_t& value) {
  uint32_t word = 0;
  bool ok = readingData() && readWord(word, valuesEnd_);
  value = ok ? int32_t(word) : 0;
  return ok;
}

bool ResourceDataFile::readFloat(float& value) {
  uint32_t word = 0;
  bool ok = readingData() && readWord(word, valuesEnd_);
  std::memcpy(&value, &word, 4);
  return ok;
}

bool ResourceDataFile::readString(std::string& text, bool& isNull) {
  text.clear();
  // Set before any check, so a failed read leaves an empty text marked as null.
  isNull = true;
  if (kind_ == kText) {
    isNull = !(handle_ && direction_ == 0 && readLine(text));
    return !isNull;
  }
  uint32_t length = 0;
  if (!readingData() || !readWord(length, valuesEnd_) || int64_t(length) > valuesLeft()) return false;
  if (length == 0) return true;
  text.resize(length);
  if (!readRaw(text.data(), int32_t(length), valuesEnd_)) return false;
  // L counts the terminator, which a damaged file may lack.
  text.resize(std::min<size_t>(std::strlen(text.c_str()), length - 1));
  isNull = false;
  return true;
}

// Reads ahead a buffer at a time and takes characters from it, so the handle is usually further on
// than the line returned.
bool ResourceDataFile::readLine(std::string& text) {
  if (!textBuffer_) textBuffer_ = std::make_unique<char[]>(kTextBufferSize);
  for (;;) {
    if (textPosition_ == textFill_) {
      textFill_ = std::max(0, RLRead(handle_, textBuffer_.get(), kTextBufferSize));
      textPosition_ = 0;
      // The end of the file, or a failed read, still delivers a last line that has no newline.
      if (textFill_ == 0) return !text.empty();
    }
    char c = textBuffer_[textPosition_++];
    if (c == '\r') continue;
    if (c == '\n' || c == 0) {
      if (!text.empty()) return true;
      continue;
    }
    text.push_back(c);
    // A longer line comes out in pieces: 300 characters give 255 and then 45 on the next call.
    if (int(text.size()) == kMaxLine) return true;
  }
}

bool ResourceDataFile::readBytes(void* out, int32_t size) { return readingData() && readRaw(out, size, valuesEnd_); }

bool ResourceDataFile::skip(int32_t size) {
  // Negative sizes are refused, as they would move back over values already read.
  if (!readingData() || size < 0 || size > valuesLeft()) return false;
  RLSeek(handle_, 2, size);
  position_ += size;
  return true;
}

int32_t ResourceDataFile::length() {
  if (!handle_) return -1;
  RLSeek(handle_, 1, 0);
  position_ = 0;
  // The answer of the seek back to the start is used as the length, so it has to be the position
  // before the move, which the first seek put at the end.
  return RLSeek(handle_, 0, 0);
}

int32_t ResourceDataFile::readWhole(void* out, int32_t capacity) {
  int32_t size = length();
  if (size < 0 || size > capacity) return -1;
  RLSeek(handle_, 0, 0);
  // Reads without readRaw, whose bound would be valuesEnd_, and that stays 0 for text and raw
  // files. A short read answers the bytes it got.
  int32_t got = RLRead(handle_, out, size);
  position_ = std::max(0, got);
  return got;
}

void ResourceDataFile::report(script::JavaMachine* machine, const char* text) const {
  // The text goes through "%s" so that a percent sign in it is not taken as a format.
  if (machine) machine->error("%s", text);
  else RLWarning("%s", text);
}

// Packs are matched by slot for this session but stored by file name, since a slot can differ
// after a restart. Ids start at 1, so codes start at 65536: record 1 with index 5 gives 0x10005.
uint32_t ResourceDataFile::packCode(const res::ResourceNode& node) {
  uint32_t slot = res::idSlot(node.id());
  PackRecord* found = nullptr;
  for (auto* n = packs_.first(); n && !found; n = packs_.next(n))
    if (static_cast<PackRecord*>(n)->slot == slot) found = static_cast<PackRecord*>(n);
  if (!found) {
    found = new PackRecord;
    found->id = ++packCount_;
    found->slot = slot;
    found->fileName = packFileName(slot);
    packs_.pushBack(found);
  }
  return found->id * 65536u + res::idIndex(node.id());
}

// Nodes are matched by address, so repeated references share one record and one side file. The
// record refers to the node until writeTables saves it.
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
  if (!handle_ || direction_ != 1 || kind_ == kRaw) return 0;
  const res::ResourceNode* node = handle.target();
  const res::ResourceId id = node ? node->id() : 0;
  if (kind_ == kText) {
    char text[kMaxPackName + 16];
    if (!node) std::snprintf(text, sizeof text, "<null>:0x%04X", 0u);
    else if (res::isDynamicId(id)) std::snprintf(text, sizeof text, "<dynamic>:0x%04X", res::idIndex(id));
    else std::snprintf(text, sizeof text, "%s:0x%04X", packFileName(res::idSlot(id)), res::idIndex(id));
    return writeText(text);
  }
  uint32_t code = 0;
  // The pack test comes before the type test, so a mesh or texture that belongs to a pack is
  // stored as a pack reference and not saved again.
  if (node && !res::isDynamicId(id)) {
    code = packCode(*node);
  } else if (node && (node->type() == res::RESOURCE_MESH || node->type() == res::RESOURCE_TEXTURE)) {
    code = resourceCode(*node);
  } else if (node) {
    report(machine, "ERROR! Unsaveable resource!");
    // A word is written even for an unsaveable node, so the values after it keep their places.
    code = id;
  }
  return writeWord(code);
}

res::ResourceId ResourceDataFile::readRef(script::JavaMachine* machine) {
  uint32_t code = 0;
  if (!readingData() || !readWord(code, valuesEnd_) || code == 0) return 0;
  // The range of the code selects the table: 0x20003 is index 3 of pack record 2, and 3 is
  // resource record 3. The pack's present slot replaces the one it had when written.
  if (code >= 65536 && code < res::kDynamicBase) {
    for (auto* n = packs_.first(); n; n = packs_.next(n)) {
      auto* record = static_cast<PackRecord*>(n);
      if (record->id == code / 65536 && record->slot != res::kNoSlot) return res::makeId(record->slot, code % 65536);
    }
  } else if (code < 65536) {
    // Codes from kDynamicBase on are raw ids of resources writeRef could not save: no
    // record is theirs.
    for (auto* n = resources_.first(); n; n = resources_.next(n)) {
      auto* record = static_cast<ResourceRecord*>(n);
      if (record->id == code && record->node.target()) return record->node.target()->id();
    }
  }
  report(machine, "ERROR! Unsaved resource!");
  return 0;
}
