#pragma once
#include <cstdint>
#include <string>

#include "platform/intrusive_list.h"
#include "resources/resource_node.h"

namespace script {
class JavaMachine;
}

// A data file ("SDAT"): the values a script writes in order, then the two tables that
// keep resource references valid across a restart (packs by file name, run-time meshes
// and textures by record). Written in format version 3; versions 1 to 3 are read.
//
// Reading trusts nothing of the file: a header, table count, record length or name that
// does not fit the file is warned about ("Invalid datafile: %s") and fails the open.
// Writes remember a failure, so that a caller can tell a file written in full.
class ResourceDataFile {
public:
  static constexpr int kFormatVersion = 3;
  static constexpr int kMaxPath = 255;
  static constexpr int kMaxPackName = 255;

  ResourceDataFile() = default;
  // A file still open is closed at once, without its tables.
  ~ResourceDataFile();
  ResourceDataFile(const ResourceDataFile&) = delete;
  ResourceDataFile& operator=(const ResourceDataFile&) = delete;

  // Direction from bit 0 of mode (0 read, 1 write). A file left open from before is
  // closed at once (no tables; the tables keep their records). 1 when open.
  int open(const char* path, int mode);
  // A file being written gets its tables and end position; then the handle closes.
  void close();
  bool isOpen() const { return handle_ != 0; }
  bool writing() const { return direction_ == 1; }

  // Values: each answers the bytes written, -1 on a failed write, 0 when not writing.
  int32_t writeInt(int32_t value);
  int32_t writeFloat(float value);
  // UTF-8 text without its terminator; null writes the null string (length 0). Answers
  // the text bytes written.
  int32_t writeString(const char* text);
  int32_t writeBytes(const void* data, int32_t size);
  // False at the end of the values or when not reading; the value is then 0.
  bool readInt(int32_t& value);
  bool readFloat(float& value);
  // False at the end of the values; `isNull` for a null string.
  bool readString(std::string& text, bool& isNull);
  // Exactly `size` bytes of the values, or false (nothing consumed is promised).
  bool readBytes(void* out, int32_t size);
  // The bytes of values left to read.
  int32_t valuesLeft() const { return valuesEnd_ - position_; }
  // Skips `size` bytes of the values; false when fewer are left.
  bool skip(int32_t size);
  // Whether any write failed since the open.
  bool writeFailed() const { return writeFailed_; }
  const char* path() const { return path_; }

  // The reference code of the handle's node, recorded in the tables as needed (writing
  // only; 0 otherwise). A dynamic node other than a mesh or texture is reported through
  // the machine ("ERROR! Unsaveable resource!") and its raw id is written.
  int32_t writeRef(script::JavaMachine* machine, const res::ResRef& handle);
  // The node id of the next reference code (reading only; 0 otherwise). A code with no
  // record is reported ("ERROR! Unsaved resource!") and gives 0.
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
  // Each reads the tables of one format version; false for a file that does not fit.
  bool readTablesV1(int32_t size);
  bool readTablesAt(int32_t tablesStart, int32_t tablesEnd);
  bool readPackRecord(int32_t end);
  bool readResourceRecord(int32_t end);
  void writeTables();
  void clearTables();
  void closeNow();
  bool invalid();
  // Raw reads and writes at the file position, bounded by `end` for reads.
  bool readWord(uint32_t& value, int32_t end);
  bool readRaw(void* out, int32_t size, int32_t end);
  int32_t writeRaw(const void* data, int32_t size);
  int32_t writeWord(uint32_t value);
  void report(script::JavaMachine* machine, const char* text) const;
  uint32_t packCode(const res::ResourceNode& node);
  uint32_t resourceCode(const res::ResourceNode& node);

  int handle_ = 0;
  int direction_ = 0;
  char path_[kMaxPath + 1] = {};
  int32_t position_ = 0;
  int32_t valuesEnd_ = 0;
  bool writeFailed_ = false;
  IntrusiveList packs_;
  uint32_t packCount_ = 0;
  IntrusiveList resources_;
  uint32_t resourceCount_ = 0;
};
