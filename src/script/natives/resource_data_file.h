#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/intrusive_list.h"
#include "resources/resource_node.h"

namespace script {
class JavaMachine;
}

// A script's file in one of three kinds: text (lines and printed numbers), raw (whole
// buffers) and data ("SDAT"): the values a script writes in order, then the two tables
// that keep resource references valid across a restart (packs by file name, run-time
// meshes and textures by record, with side files "<path>.<id>"). Data files are written
// in format version 3; versions 1 to 3 are read.
//
// Reading trusts nothing of the file: a header, table count, record length or name that
// does not fit the file is warned about ("Invalid datafile: %s") and fails the open. A
// pack name or texture text that could reach outside the working folder (or make more
// than a plain texture) leaves its record without a node, with a warning. Writes
// remember a failure, so that a caller can tell a file written in full.
class ResourceDataFile {
public:
  enum Kind : int { kText = 0, kData = 1, kRaw = 2 };
  static constexpr int kFormatVersion = 3;
  static constexpr int kMaxPath = 255;
  static constexpr int kMaxPackName = 255;
  static constexpr int kTextBufferSize = 1024;
  static constexpr int kMaxLine = 255;

  // The folders of "system.rpk" that the meshes and textures data files bring back are
  // made under (nodes 7 and 8); set when the file natives are registered.
  static void setStandingHandles();

  ResourceDataFile() = default;
  // A file still open is closed at once, without its tables.
  ~ResourceDataFile();
  ResourceDataFile(const ResourceDataFile&) = delete;
  ResourceDataFile& operator=(const ResourceDataFile&) = delete;

  // Modes 0 and 1 data, 2 and 3 text, 4 and 5 raw; any other keeps the kind (data at
  // first). Bit 0 is the direction (0 read, 1 write); text and raw writes append. A
  // file still open is first finished as close does, then both tables are emptied.
  // 1 when open.
  int open(const char* path, int mode);
  // A data file being written gets its tables and end position; then the handle closes.
  void close();
  bool isOpen() const { return handle_ != 0; }
  bool writing() const { return direction_ == 1; }
  Kind kind() const { return kind_; }

  // Values: each answers the bytes written, -1 on a failed write, 0 when not writing.
  // Text files print numbers ("%d", "%f"); raw files take none of these and answer 0.
  int32_t writeInt(int32_t value);
  int32_t writeFloat(float value);
  // Data: UTF-8 text with its terminator, null as length 0, answering the text bytes.
  // Text: the bytes alone, answering 0.
  int32_t writeString(const char* text);
  // Any kind: the bytes as they are.
  int32_t writeBytes(const void* data, int32_t size);
  // Data files only: false at the end of the values; the value is then 0.
  bool readInt(int32_t& value);
  bool readFloat(float& value);
  // Data: the next string (`isNull` for a null one). Text: the next non-empty line of
  // at most kMaxLine characters, CR dropped. False at the end, and for raw files.
  bool readString(std::string& text, bool& isNull);
  // Exactly `size` bytes of the values, or false (nothing consumed is promised).
  bool readBytes(void* out, int32_t size);
  // The bytes of values left to read.
  int32_t valuesLeft() const { return valuesEnd_ - position_; }
  // Skips `size` bytes of the values; false when fewer are left.
  bool skip(int32_t size);
  // Any kind: the file's length (the position goes back to 0), and the whole file into
  // `out` (which holds `capacity` bytes), the position ending at the end; -1 when closed
  // or too small.
  int32_t length();
  int32_t readWhole(void* out, int32_t capacity);
  // Whether any write failed since the open.
  bool writeFailed() const { return writeFailed_; }
  const char* path() const { return path_; }

  // The reference of the handle's node: text files print it, data files write its code,
  // recorded in the tables as needed (0 when not writing). A dynamic node other than a
  // mesh or texture is reported through the machine ("ERROR! Unsaveable resource!") and
  // its raw id is written.
  int32_t writeRef(script::JavaMachine* machine, const res::ResRef& handle);
  // The node id of the next reference code (data files only; 0 otherwise). A code with
  // no record, or whose record has no node, is reported ("ERROR! Unsaved resource!")
  // and gives 0.
  res::ResourceId readRef(script::JavaMachine* machine);

private:
  struct PackRecord : IntrusiveListNode {
    uint32_t id = 0;
    uint32_t slot = res::kNoSlot;
    std::string fileName;
  };
  struct ResourceRecord : IntrusiveListNode {
    uint32_t id = 0;
    uint32_t nodeType = 0;
    res::ResRef node;
  };

  bool openForWrite();
  bool openForRead();
  bool openPlain();
  // Each reads the tables of one format version; false for a file that does not fit.
  bool readTablesV1(int32_t size);
  bool readTablesAt(int32_t tablesStart, int32_t tablesEnd);
  bool readPackRecord(int32_t end);
  bool readResourceRecord(int32_t end);
  void writeTables();
  void writeResourceRecord(const ResourceRecord& record);
  // The side file of a record: "<path>.<id>".
  void sideFile(uint32_t id, char (&out)[kMaxPath + 16]) const;
  bool readLine(std::string& text);
  bool readingData() const { return handle_ && direction_ == 0 && kind_ == kData; }
  void clearTables();
  void closeNow();
  bool invalid();
  // Raw reads and writes at the file position, bounded by `end` for reads.
  bool readWord(uint32_t& value, int32_t end);
  bool readRaw(void* out, int32_t size, int32_t end);
  int32_t writeRaw(const void* data, int32_t size);
  int32_t writeWord(uint32_t value);
  int32_t writeText(const char* text);
  void report(script::JavaMachine* machine, const char* text) const;
  uint32_t packCode(const res::ResourceNode& node);
  uint32_t resourceCode(const res::ResourceNode& node);

  int handle_ = 0;
  Kind kind_ = kData;
  int direction_ = 0;
  char path_[kMaxPath + 1] = {};
  int32_t position_ = 0;
  int32_t valuesEnd_ = 0;
  bool writeFailed_ = false;
  IntrusiveList packs_;
  uint32_t packCount_ = 0;
  IntrusiveList resources_;
  uint32_t resourceCount_ = 0;
  std::unique_ptr<char[]> textBuffer_;
  int32_t textFill_ = 0;
  int32_t textPosition_ = 0;
};
