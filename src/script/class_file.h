#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The class image: the constant pool, the member lists and the class descriptor
// (CCD) that a class file serialises, with its reader and writer. The file is read
// field by field and checked as it is read; nothing in it is ever taken as a
// pointer. Host-side caches (resolved classes and members) live beside the file
// data in the pool entries and are never written.

namespace script {

class Class;

constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr uint32_t kClassFileVersion = 83230;

enum PoolKind : uint8_t {
  kPoolText = 0,
  kPoolInt = 1,
  kPoolFloat = 2,
  kPoolResource = 3,
  kPoolClass = 4,
  kPoolMember = 5,
  kPoolNameAndType = 7,
};

// Payloads: text; int/float value in a; resource {a pack text or kNone, b number};
// class {a name text}; member {a class entry, b name-and-type}; name and type
// {a name text, b descriptor text}.
struct PoolEntry {
  uint8_t kind = kPoolText;
  std::string text;
  uint32_t a = 0;
  uint32_t b = 0;
  Class* resolvedClass = nullptr;
  int32_t resolvedMember = -1;
  // A text's units as a script string, made at its first use as a literal so that
  // a literal in a loop is not decoded and hashed on every pass.
  mutable std::u16string wide;
  mutable uint32_t wideHash = 0;
  mutable bool wideMade = false;
  // The string object last made for it; only a hint, checked at each use.
  mutable uint32_t literal = 0;

  uint32_t payloadSize() const;
};

class ConstantPool {
public:
  uint32_t size() const { return uint32_t(entries_.size()); }
  bool isKind(uint32_t index, uint8_t kind) const {
    return index < entries_.size() && entries_[index].kind == kind;
  }
  PoolEntry* entry(uint32_t index) { return index < entries_.size() ? &entries_[index] : nullptr; }
  const PoolEntry* entry(uint32_t index) const {
    return index < entries_.size() ? &entries_[index] : nullptr;
  }
  // Reading through the accessor of another kind gives null or 0.
  const char* text(uint32_t index) const;
  uint32_t word(uint32_t index, uint8_t kind) const;
  // The text of a class entry's name, null when the index is not a class entry.
  const char* className(uint32_t index) const;
  void setText(uint32_t index, std::string text) {
    entries_[index].text = std::move(text);
    entries_[index].wideMade = false;
  }

  // Adds without duplicates: the latest equal entry is found, else one is appended.
  int32_t addText(const char* text, int length);
  int32_t findText(const char* text) const;
  int32_t addResource(uint32_t packText, uint32_t number);
  int32_t addNameAndType(uint32_t nameText, uint32_t descriptorText);
  int32_t addMember(uint32_t classEntry, uint32_t nameAndType);
  int32_t addClass(uint32_t nameText);
  // Appends without a duplicate check (ints and floats, and the reader).
  uint32_t append(PoolEntry entry);

  void write(std::vector<uint8_t>& out) const;

private:
  int32_t addPair(uint8_t kind, uint32_t a, uint32_t b, bool pair);
  std::vector<PoolEntry> entries_;
};

struct FieldRecord {
  uint32_t flags = 0;
  uint32_t name = 0;
  uint32_t type = 0;
  // Filled by a lookup: the declaring class and the slot it computed.
  const Class* declaring = nullptr;
  int32_t slot = -1;
};

struct MethodRecord {
  uint32_t flags = 0;
  uint32_t name = 0;
  uint32_t descriptor = 0;
  uint32_t codeBlock = kNone;
  uint32_t localCount = 0;
};

constexpr uint32_t kFlagStatic = 0x0008;
constexpr uint32_t kFlagNative = 0x0100;
constexpr uint32_t kFieldRecordSize = 16;
constexpr uint32_t kMethodRecordSize = 20;

// One source line per code position, kept by the compiler for the line map and
// the listing; never part of the class file.
struct LinePair {
  uint32_t offset;
  uint32_t line;
};

struct CodeBlock {
  std::vector<uint8_t> code;  // empty: no block
  std::vector<LinePair> lines;
};

struct CCD {
  ConstantPool pool;
  ConstantPool textTable;  // the compiler's identifiers and literals
  std::vector<FieldRecord> staticFields;
  std::vector<FieldRecord> instanceFields;
  std::vector<MethodRecord> staticMethods;
  std::vector<MethodRecord> instanceMethods;
  uint32_t firstWord = kNone;
  uint32_t kind = 0;  // 0 class, 1 interface
  uint32_t thisClass = kNone;
  uint32_t superClass = kNone;
  std::vector<uint32_t> interfaces;
  uint32_t staticInit = kNone;
  uint32_t instanceInit = kNone;
  std::vector<CodeBlock> codeBlocks;
  std::string name;

  const char* text(uint32_t index) const { return pool.text(index); }
  // Whether a field has the name, or a method has it with that descriptor (any
  // descriptor for -1); names and descriptors are pool texts.
  bool hasMember(uint32_t name, int32_t descriptor) const;
};

// Reads every class of an unpacked image, outer class first. A damaged image is
// reported ("!JVM::addClass: ...") and answers false with no class; an unknown
// chunk tag is fatal.
bool readClassImage(const uint8_t* data, size_t size, std::vector<std::unique_ptr<CCD>>& classes);

// The unpacked image of the classes, each as its six chunks.
std::vector<uint8_t> writeClassImage(const std::vector<const CCD*>& classes);

// The four-letter tags in file order, as the little-endian words they read as.
constexpr uint32_t chunkTag(const char (&t)[5]) {
  return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
         uint32_t(uint8_t(t[3])) << 24;
}

}  // namespace script
