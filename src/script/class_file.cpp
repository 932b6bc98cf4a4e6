/*
 * Turns the bytes of a class image into CCD objects and turns such objects back into the same
 * layout. The reader walks the chunks in a fixed order: a second ByteReader, limited to the
 * chunk's own bytes, fills one part of the current CCD, and after the sixth chunk checkIndexes
 * tests the references between the parts. The writer emits the same six chunks, so the two sides
 * have to change together. Records refer to the constant pool by index, which makes the order of
 * its entries part of the format.
 */
#include "script/class_file.h"

#include <cstring>

#include "platform/messages.h"
#include "script/byte_io.h"

namespace script {

// Size of an entry in the file without its kind byte. A text counts its terminator, so "ab" gives
// 3.
uint32_t PoolEntry::payloadSize() const {
  switch (kind) {
    case kPoolText: return uint32_t(text.size()) + 1;
    case kPoolResource:
    case kPoolMember:
    case kPoolNameAndType: return 8;
    default: return 4;
  }
}

// The pointer leads into the entry itself, so it lasts only until the pool grows or the text is
// replaced.
const char* ConstantPool::text(uint32_t index) const {
  return isKind(index, kPoolText) ? entries_[index].text.c_str() : nullptr;
}

// A 0 can be the stored value or the answer for a wrong kind or index; callers that must tell them
// apart ask isKind first.
uint32_t ConstantPool::word(uint32_t index, uint8_t kind) const {
  return isKind(index, kind) ? entries_[index].a : 0;
}

// Goes through two entries, the class entry and the text it names, and is null if either is of
// another kind.
const char* ConstantPool::className(uint32_t index) const {
  return isKind(index, kPoolClass) ? text(entries_[index].a) : nullptr;
}

uint32_t ConstantPool::append(PoolEntry entry) {
  entries_.push_back(std::move(entry));
  return uint32_t(entries_.size() - 1);
}

// Compares by length first, so memcmp runs only over texts of equal size. A null text gives -1 and
// adds nothing, while an empty one is a real entry.
int32_t ConstantPool::addText(const char* text, int length) {
  if (!text) return -1;
  // The index is tested before it is decremented, so an empty pool ends the loop at once and the
  // unsigned counter is not used after wrapping.
  for (size_t i = entries_.size(); i-- > 0;) {
    const PoolEntry& e = entries_[i];
    if (e.kind == kPoolText && e.text.size() == size_t(length) &&
        std::memcmp(e.text.data(), text, length) == 0)
      return int32_t(i);
  }
  PoolEntry e;
  e.text.assign(text, length);
  return int32_t(append(std::move(e)));
}

int32_t ConstantPool::findText(const char* text) const {
  if (!text) return -1;
  size_t length = std::strlen(text);
  for (size_t i = entries_.size(); i-- > 0;) {
    const PoolEntry& e = entries_[i];
    if (e.kind == kPoolText && e.text.size() == length && std::memcmp(e.text.data(), text, length) == 0)
      return int32_t(i);
  }
  return -1;
}

// Shared search and append for the entries made of words. With pair false, b is left out of the
// comparison and stored as 0, as for a class entry, which has one word.
int32_t ConstantPool::addPair(uint8_t kind, uint32_t a, uint32_t b, bool pair) {
  for (size_t i = entries_.size(); i-- > 0;) {
    const PoolEntry& e = entries_[i];
    if (e.kind == kind && e.a == a && (!pair || e.b == b)) return int32_t(i);
  }
  PoolEntry e;
  e.kind = kind;
  e.a = a;
  e.b = pair ? b : 0;
  return int32_t(append(std::move(e)));
}

// Compares pool indexes, not characters: the same name stored under two indexes would not match. A
// field matches by name alone, whatever descriptor is asked for.
bool CCD::hasMember(uint32_t name, int32_t descriptor) const {
  for (const auto* list : {&staticFields, &instanceFields})
    for (const FieldRecord& f : *list)
      if (f.name == name) return true;
  for (const auto* list : {&staticMethods, &instanceMethods})
    for (const MethodRecord& m : *list)
      if (m.name == name && (descriptor < 0 || m.descriptor == uint32_t(descriptor))) return true;
  return false;
}

int32_t ConstantPool::addResource(uint32_t packText, uint32_t number) {
  return addPair(kPoolResource, packText, number, true);
}
int32_t ConstantPool::addNameAndType(uint32_t nameText, uint32_t descriptorText) {
  return addPair(kPoolNameAndType, nameText, descriptorText, true);
}
int32_t ConstantPool::addMember(uint32_t classEntry, uint32_t nameAndType) {
  return addPair(kPoolMember, classEntry, nameAndType, true);
}
int32_t ConstantPool::addClass(uint32_t nameText) { return addPair(kPoolClass, nameText, 0, false); }

void ConstantPool::write(std::vector<uint8_t>& out) const {
  ByteWriter w(out);
  w.u32(size());
  for (const PoolEntry& e : entries_) {
    w.u8(e.kind);
    // Texts leave the loop here because a text of seven characters also has a payload of 8 and
    // would pass the two-word test below.
    if (e.kind == kPoolText) {
      w.cstring(e.text);
      continue;
    }
    w.u32(e.a);
    if (e.payloadSize() == 8) w.u32(e.b);
  }
}

namespace {

// The position in this array is the reader's state: readClassImage expects the tag at its current
// position and completes a class after the sixth.
constexpr uint32_t kChunkOrder[6] = {chunkTag("TUFA"), chunkTag("CONS"), chunkTag("FILD"),
                                     chunkTag("MTHD"), chunkTag("CLSS"), chunkTag("TREE")};
constexpr uint32_t kMaxLocals = 0xFFFF;
// Names end up in messages composed in fixed buffers; longer ones mean a damaged file.
constexpr size_t kMaxNameLength = 1024;

// Answers false in every case, so a caller can report and fail in one return statement.
bool damaged(const char* what) {
  RLError("!JVM::addClass: %s", what);
  return false;
}

// A plain false means the reader ran out of bytes, which readClassImage reports; the other
// failures have already been reported through damaged().
bool readPool(ByteReader& r, ConstantPool& pool) {
  uint32_t count;
  if (!r.u32(count)) return false;
  // The smallest entry takes two bytes, a kind and the terminator of an empty text, so a larger
  // count cannot fit. With 100 bytes left, 51 entries are refused.
  if (count > r.remaining() / 2) return damaged("constant count past the data");
  for (uint32_t i = 0; i < count; ++i) {
    PoolEntry e;
    if (!r.u8(e.kind)) return false;
    switch (e.kind) {
      case kPoolText:
        if (!r.cstring(e.text)) return false;
        break;
      case kPoolInt:
      case kPoolFloat:
      case kPoolClass:
        if (!r.u32(e.a)) return false;
        break;
      case kPoolResource:
      case kPoolMember:
      case kPoolNameAndType:
        if (!r.u32(e.a) || !r.u32(e.b)) return false;
        break;
      default: return damaged("unknown constant kind");
    }
    // Appended without a search for equals, since dropping a duplicate would shift the indexes
    // that other records use.
    pool.append(std::move(e));
  }
  return true;
}

// recordSize must equal the bytes read per record below: four words for a field, five for a
// method.
template <typename Record>
bool readList(ByteReader& r, uint32_t recordSize, std::vector<Record>& list) {
  uint32_t count;
  if (!r.u32(count)) return false;
  // Tested before the resize, so a damaged count cannot ask for more records than the chunk has
  // bytes for.
  if (count > r.remaining() / recordSize) return damaged("member count past the data");
  list.resize(count);
  for (Record& rec : list) {
    if constexpr (std::is_same_v<Record, FieldRecord>) {
      // The fourth word is consumed only to keep the 16-byte stride; the writer puts 0 there.
      uint32_t reserved;
      if (!r.u32(rec.flags) || !r.u32(rec.name) || !r.u32(rec.type) || !r.u32(reserved)) return false;
    } else {
      if (!r.u32(rec.flags) || !r.u32(rec.name) || !r.u32(rec.descriptor) || !r.u32(rec.codeBlock) ||
          !r.u32(rec.localCount))
        return false;
    }
  }
  return true;
}

// The interface count stands before the static initialiser but the interface indexes come after
// it, so the count is held in n until the six fixed words are read.
bool readHeader(ByteReader& r, CCD& c) {
  uint32_t n;
  if (!r.u32(c.firstWord) || !r.u32(c.kind) || !r.u32(c.thisClass) || !r.u32(c.superClass) ||
      !r.u32(n) || !r.u32(c.staticInit))
    return false;
  if (n > r.remaining() / 4) return damaged("interface count past the data");
  c.interfaces.resize(n);
  for (uint32_t& i : c.interfaces)
    if (!r.u32(i)) return false;
  return true;
}

bool readTree(ByteReader& r, CCD& c) {
  uint32_t count;
  if (!r.u32(count)) return false;
  // Even an empty block takes four bytes for its length, which bounds the count.
  if (count > r.remaining() / 4) return damaged("code block count past the data");
  c.codeBlocks.resize(count);
  for (CodeBlock& b : c.codeBlocks) {
    uint32_t length;
    const uint8_t* code;
    if (!r.u32(length) || !r.bytes(length, code)) return false;
    // The view points into the caller's image, so the code is copied and the CCD can outlive those
    // bytes.
    b.code.assign(code, code + length);
  }
  return true;
}

// Every index must name an entry of the kind its field expects, so later stages
// read the pool without checks of their own.
bool isName(const ConstantPool& p, uint32_t index) {
  // The kind test comes first because entry() is null for an index outside the pool.
  return p.isKind(index, kPoolText) && p.entry(index)->text.size() <= kMaxNameLength;
}

// Runs when the whole class has been read, because an entry may refer to a later one and the
// static initialiser is compared with the number of code blocks.
bool checkIndexes(const CCD& c) {
  const ConstantPool& p = c.pool;
  for (uint32_t i = 0; i < p.size(); ++i) {
    const PoolEntry& e = *p.entry(i);
    bool ok = true;
    switch (e.kind) {
      // A resource may do without a pack text, which kNone marks; the other references in the pool
      // are required.
      case kPoolResource: ok = e.a == kNone || p.isKind(e.a, kPoolText); break;
      case kPoolClass: ok = isName(p, e.a); break;
      case kPoolMember: ok = p.isKind(e.a, kPoolClass) && p.isKind(e.b, kPoolNameAndType); break;
      case kPoolNameAndType: ok = isName(p, e.a) && isName(p, e.b); break;
      default: break;
    }
    if (!ok) return damaged("constant refers to an entry of the wrong kind");
  }
  for (const auto* list : {&c.staticFields, &c.instanceFields})
    for (const FieldRecord& f : *list)
      if (!isName(p, f.name) || !isName(p, f.type))
        return damaged("field refers to an entry of the wrong kind");
  for (const auto* list : {&c.staticMethods, &c.instanceMethods})
    for (const MethodRecord& m : *list) {
      if (!isName(p, m.name) || !isName(p, m.descriptor))
        return damaged("method refers to an entry of the wrong kind");
      if (m.localCount > kMaxLocals) return damaged("method has too many locals");
    }
  if (c.kind > 1) return damaged("unknown class kind");
  // An empty name is refused as well as a missing one.
  if (!p.className(c.thisClass) || !*p.className(c.thisClass)) return damaged("class entry missing");
  if (c.superClass != kNone && !p.isKind(c.superClass, kPoolClass))
    return damaged("superclass entry of the wrong kind");
  for (uint32_t i : c.interfaces)
    if (!p.isKind(i, kPoolClass)) return damaged("interface entry of the wrong kind");
  // With three code blocks, 2 is the highest index accepted; kNone stands for no initialiser.
  if (c.staticInit != kNone && c.staticInit >= c.codeBlocks.size())
    return damaged("static initialiser outside the code blocks");
  return true;
}

bool readChunk(uint32_t tag, ByteReader& r, CCD& c) {
  switch (tag) {
    case chunkTag("TUFA"): {
      uint32_t version;
      return r.u32(version);
    }
    case chunkTag("CONS"): return readPool(r, c.pool);
    case chunkTag("FILD"):
      return readList(r, kFieldRecordSize, c.staticFields) && readList(r, kFieldRecordSize, c.instanceFields);
    case chunkTag("MTHD"):
      return readList(r, kMethodRecordSize, c.staticMethods) &&
             readList(r, kMethodRecordSize, c.instanceMethods);
    case chunkTag("CLSS"): return readHeader(r, c);
    // TREE is the tag left over: the caller has already matched the tag against kChunkOrder.
    default: return readTree(r, c);
  }
}

// Separates a tag that belongs to no chunk, which is fatal, from a known tag in the wrong place,
// which is ordinary damage.
bool isKnownTag(uint32_t tag) {
  for (uint32_t t : kChunkOrder)
    if (t == tag) return true;
  return false;
}

}  // namespace

// The list is emptied at the start and on each path that returns false, so a caller gets all
// classes or none. An empty image skips the loop and fails at the end as incomplete.
bool readClassImage(const uint8_t* data, size_t size, std::vector<std::unique_ptr<CCD>>& classes) {
  classes.clear();
  ByteReader file(data, size);
  std::unique_ptr<CCD> current;
  int expected = 0;
  while (file.remaining() > 0) {
    uint32_t tag, chunkSize;
    const uint8_t* body;
    if (!file.u32(tag) || !file.u32(chunkSize)) return damaged("truncated chunk"), classes.clear(), false;
    if (!isKnownTag(tag)) RLFatal("%s", "!JVM::addClass: unknown chunk");
    if (tag != kChunkOrder[expected]) return damaged("chunks out of order"), classes.clear(), false;
    if (!file.bytes(chunkSize, body)) return damaged("chunk size past the data"), classes.clear(), false;
    // A TUFA chunk starts a new class. As expected begins at 0 and returns to 0 when a class is
    // moved away, current is set whenever a chunk is read into it.
    if (expected == 0) current = std::make_unique<CCD>();
    ByteReader r(body, chunkSize);
    bool ok = readChunk(tag, r, *current);
    // A chunk must be used up exactly. The generic message is given only when the reader ran
    // short; a parser that stopped for another reason has reported it already.
    if (!ok || r.remaining() != 0) {
      if (!ok && r.failed()) damaged("truncated chunk");
      else if (ok) damaged("chunk size does not match its data");
      classes.clear();
      return false;
    }
    if (++expected == 6) {
      if (!checkIndexes(*current)) return classes.clear(), false;
      // checkIndexes has made sure that this text exists, so the pointer is not null here.
      current->name = current->pool.className(current->thisClass);
      classes.push_back(std::move(current));
      expected = 0;
    }
  }
  // Catches an image that ends between chunks: without its TREE, expected is still 5.
  if (expected != 0 || classes.empty()) return damaged("class incomplete"), classes.clear(), false;
  return true;
}

namespace {

// The size is not known until the body has run, so a 0 is written and patched afterwards. For the
// first TUFA chunk sizeAt is 4 and the end is 12, giving 12 - 4 - 4 = 4 bytes of data.
template <typename Body>
void chunk(std::vector<uint8_t>& out, const char (&tag)[5], Body body) {
  ByteWriter w(out);
  w.u32(chunkTag(tag));
  size_t sizeAt = w.size();
  w.u32(0);
  body(w);
  w.patch32(sizeAt, uint32_t(w.size() - sizeAt - 4));
}

// The declaring class and slot are results of lookups and stay out of the file; the 0 fills the
// record to 16 bytes.
void writeFields(ByteWriter& w, const std::vector<FieldRecord>& list) {
  w.u32(uint32_t(list.size()));
  for (const FieldRecord& f : list) {
    w.u32(f.flags);
    w.u32(f.name);
    w.u32(f.type);
    w.u32(0);
  }
}

void writeMethods(ByteWriter& w, const std::vector<MethodRecord>& list) {
  w.u32(uint32_t(list.size()));
  for (const MethodRecord& m : list) {
    w.u32(m.flags);
    w.u32(m.name);
    w.u32(m.descriptor);
    w.u32(m.codeBlock);
    w.u32(m.localCount);
  }
}

}  // namespace

// Classes are written in the order given, which is the order the reader returns them in.
std::vector<uint8_t> writeClassImage(const std::vector<const CCD*>& classes) {
  std::vector<uint8_t> out;
  for (const CCD* c : classes) {
    chunk(out, "TUFA", [](ByteWriter& w) { w.u32(kClassFileVersion); });
    // The pool appends to out through a writer of its own. That works because chunk() measures the
    // same vector when it patches the size.
    chunk(out, "CONS", [&](ByteWriter&) { c->pool.write(out); });
    chunk(out, "FILD", [&](ByteWriter& w) {
      writeFields(w, c->staticFields);
      writeFields(w, c->instanceFields);
    });
    chunk(out, "MTHD", [&](ByteWriter& w) {
      writeMethods(w, c->staticMethods);
      writeMethods(w, c->instanceMethods);
    });
    // The order of these words must stay the one readHeader uses, with the interface indexes last.
    chunk(out, "CLSS", [&](ByteWriter& w) {
      w.u32(c->firstWord);
      w.u32(c->kind);
      w.u32(c->thisClass);
      w.u32(c->superClass);
      w.u32(uint32_t(c->interfaces.size()));
      w.u32(c->staticInit);
      for (uint32_t i : c->interfaces) w.u32(i);
    });
    chunk(out, "TREE", [&](ByteWriter& w) {
      w.u32(uint32_t(c->codeBlocks.size()));
      // Empty blocks are written too, as a length of 0, so that the block numbers held by methods
      // stay right.
      for (const CodeBlock& b : c->codeBlocks) {
        w.u32(uint32_t(b.code.size()));
        w.bytes(b.code.data(), b.code.size());
      }
    });
  }
  return out;
}

}  // namespace script
