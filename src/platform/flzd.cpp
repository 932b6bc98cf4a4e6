#include "platform/flzd.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "platform/endian.h"

namespace {

// Dictionary sizes by width, primes about 10 % above 2^w; only 9..13 are used.
// InitLZW copies them into the table that every call checks.
constexpr int kTableSizes[15] = {1, 3, 5, 11, 17, 37, 67, 131, 257, 521, 1031, 2053, 5021, 9029, 18041};
int gTableSize[15];

constexpr int kFirstCode = 256;

bool validWidth(int width) { return width >= kFlzdMinWidth && width <= kFlzdMaxWidth; }

template <int W>
struct Codes {
  static constexpr uint32_t kMaxEntry = (1u << W) - 3;
  static constexpr uint32_t kReset = kMaxEntry + 1;
  static constexpr uint32_t kEnd = kMaxEntry + 2;
};

// Calls body.template operator()<W>() for the width, a constant inside the codec's
// loops.
template <typename Body>
int withWidth(int width, Body&& body) {
  switch (width) {
    case 9: return body.template operator()<9>();
    case 10: return body.template operator()<10>();
    case 11: return body.template operator()<11>();
    case 12: return body.template operator()<12>();
    case 13: return body.template operator()<13>();
  }
  return -1;
}

// Chooses without a branch, for choices that go either way unpredictably (a
// mispredicted branch costs more than the codec's work on a byte).
template <typename T>
inline T pick(bool condition, T ifSet, T ifClear) {
#if defined(__x86_64__)
  static_assert(sizeof(T) == 4 || sizeof(T) == 8);
  const uint32_t test = condition;
  if constexpr (sizeof(T) == 4) {
    asm("testl %2, %2\n\tcmovnel %1, %0" : "+r"(ifClear) : "r"(ifSet), "r"(test) : "cc");
  } else {
    asm("testl %2, %2\n\tcmovneq %1, %0" : "+r"(ifClear) : "r"(ifSet), "r"(test) : "cc");
  }
  return ifClear;
#else
  return condition ? ifSet : ifClear;
#endif
}

// Packs codes most significant bit first: each code goes below the bits already
// held and whole bytes leave from the top. No byte is written past the capacity: a
// batch that may come near it is written byte by byte, each byte checked, so a
// stream fails exactly when it does not fit.
template <int W>
class CodeWriter {
public:
  CodeWriter(uint8_t* target, int capacity) : begin_(target), out_(target), end_(target + capacity) {}

  // False when the codes do not fit. Kept out of line, so that the search loop
  // keeps its registers.
  [[gnu::noinline]] bool write(const uint16_t* codes, int count) {
    if (size_t(end_ - out_) >= size_t(count) * W / 8 + 8) {
      for (int i = 0; i < count; ++i) {
        held_ = held_ << W | codes[i];
        count_ += W;
        if (count_ >= 32) {
          count_ -= 32;
          storeWord(out_, uint32_t(held_ >> count_));
          out_ += 4;
        }
      }
      return true;
    }
    for (int i = 0; i < count; ++i) {
      held_ = held_ << W | codes[i];
      count_ += W;
      if (!flushBytes()) return false;
    }
    return true;
  }

  // The stream's last whole bytes; bits that do not fill a byte are not written.
  bool finish() { return flushBytes(); }
  int written() const { return int(out_ - begin_); }

private:
  static void storeWord(uint8_t* target, uint32_t value) {
    for (int i = 0; i < 4; ++i) target[i] = uint8_t(value >> (24 - 8 * i));
  }

  bool flushBytes() {
    for (; count_ >= 8; ++out_) {
      if (out_ == end_) return false;
      count_ -= 8;
      *out_ = uint8_t(held_ >> count_);
    }
    return true;
  }

  uint8_t* begin_;
  uint8_t* out_;
  uint8_t* end_;
  uint64_t held_ = 0;  // the low count_ bits are pending
  int count_ = 0;
};

template <int W>
class CodeReader {
public:
  CodeReader(const uint8_t* source, int length) : in_(source), end_(source + length) {}

  // False when fewer than width bits are left.
  bool get(uint32_t& code) {
    if (count_ < W) {
      refill();
      if (count_ < W) return false;
    }
    code = uint32_t(bits_ >> (64 - W));
    bits_ <<= W;
    count_ -= W;
    return true;
  }

private:
  // The held bits sit at the top of bits_; below them stay only zeros or the
  // leading bits of the next unread byte, which a later load ORs in unchanged.
  void refill() {
    if (end_ - in_ >= 8) {
      uint64_t word;
      memcpy(&word, in_, 8);
      bits_ |= __builtin_bswap64(word) >> count_;
      in_ += (63 - count_) >> 3;
      count_ |= 56;
      return;
    }
    while (count_ <= 56 && in_ < end_) {
      bits_ |= uint64_t(*in_++) << (56 - count_);
      count_ += 8;
    }
  }

  const uint8_t* in_;
  const uint8_t* end_;
  uint64_t bits_ = 0;
  int count_ = 0;
};

// The encoder's dictionary: open addressing over 2^(w+3) slots of two 16-bit words,
// so that at most an eighth of them are used and a probe mostly takes one step. A
// slot holds the entry's field (its code << 3, the code's part of its children's
// homes) and its tag: generation << 12 |
// (displacement from the home + 1) << 8 | byte. The home of (prefix, byte) is
// field(prefix) XOR a mix of the byte; the home, the byte and the displacement
// give the prefix back, so the tag identifies the entry. Displacements from 14 on
// share one tag value; the keys of those entries are kept by code and compared
// too. A slot of another generation is empty, so a reset mostly only starts a new
// generation.
template <int W>
class EncodeDictionary {
public:
  static constexpr int kBits = W + 3;
  static constexpr uint32_t kSlots = 1u << kBits;
  static constexpr uint32_t kMask = kSlots - 1;
  static constexpr uint32_t kSpare = kSlots;  // written instead of a slot
  static constexpr uint32_t kSaturated = 15;
  static constexpr int kGenerationShift = 12;

  EncodeDictionary()
      : slots_(new (std::nothrow) uint16_t[2 * (kSlots + 1)]), keys_(new (std::nothrow) uint32_t[1u << W]) {
    if (ok()) clear();
  }
  bool ok() const { return slots_ && keys_; }
  uint32_t generation() const { return generation_; }
  uint32_t fieldAt(size_t index) const { return slots_[2 * index]; }
  uint32_t tagAt(size_t index) const { return slots_[2 * index + 1]; }
  void set(size_t index, uint32_t field, uint32_t tag) {
    slots_[2 * index] = uint16_t(field);
    slots_[2 * index + 1] = uint16_t(tag);
  }

  static uint32_t field(uint32_t code) { return code << (kBits - W); }
  static uint32_t code(uint32_t field) { return field >> (kBits - W); }
  static uint32_t mix(uint32_t byte) { return (byte * 0x9E3779B1u) >> (32 - kBits); }
  uint32_t tag(uint32_t byte, uint32_t displacement) const {
    return generation_ | (displacement + 1 < kSaturated ? displacement + 1 : kSaturated) << 8 | byte;
  }
  // Held by another entry of this generation: the tags differ below the generation
  // bits only. One compare, so that found and empty leave by the same branch.
  static bool collides(uint32_t difference) { return difference - 1 < (1u << kGenerationShift) - 1; }

  // Goes on from the slot at index, displacement 0, which another entry holds: true
  // with the slot of (prefix, byte), or false with the empty slot where it belongs.
  bool probe(uint32_t prefixField, uint32_t byte, uint32_t& index, uint32_t& displacement) const {
    for (;;) {
      index = (index + 1) & kMask;
      ++displacement;
      const uint32_t difference = tagAt(index) ^ tag(byte, displacement);
      if (difference >> kGenerationShift) return false;
      if (difference == 0 &&
          (displacement + 1 < kSaturated || keys_[code(fieldAt(index))] == (prefixField << 8 | byte))) {
        return true;
      }
    }
  }
  // Before an entry goes to the slot probe found empty.
  void noteKey(uint32_t code, uint32_t prefixField, uint32_t byte, uint32_t displacement) {
    if (displacement + 1 >= kSaturated) keys_[code] = prefixField << 8 | byte;
  }

  void reset() {
    generation_ += 1u << kGenerationShift;
    if (generation_ >> 16) clear();
  }

private:
  void clear() {
    memset(slots_.get(), 0, sizeof(uint16_t) * 2 * (kSlots + 1));
    generation_ = 1u << kGenerationShift;
  }

  std::unique_ptr<uint16_t[]> slots_;
  std::unique_ptr<uint32_t[]> keys_;
  uint32_t generation_;
};

// Decoder entry: a dictionary string is always a copy of output already written,
// so it is kept as its offset and length there.
struct DecodeEntry {
  uint32_t offset;
  uint32_t length;
};

int readHeaderCodeLength(const uint8_t* data, int length, int& codeLength) {
  if (length < 4 || memcmp(data, "FLZD", 4) != 0) return -1;
  if (length < kFlzdHeaderSize) return -2;
  uint32_t field = ReadU32LE(data + 4);
  if (field < 4 || field - 4 > uint32_t(length - kFlzdHeaderSize)) return -2;
  codeLength = int(field - 4);
  return 0;
}

template <int W>
int compressStream(const uint8_t* in, const uint8_t* inEnd, uint8_t* target, int capacity) {
  using C = Codes<W>;
  using D = EncodeDictionary<W>;
  D dictionary;
  if (!dictionary.ok()) return -1;
  CodeWriter<W> out(target, capacity);
  // Codes wait in a batch, so that the search loop only stores them; a byte adds at
  // most two (its string and a reset), and the loop stops for the batch only when
  // the bytes left before a stop could fill it.
  constexpr int kBatch = 1024;
  uint16_t batch[kBatch + 3];
  uint16_t* put = batch;
  auto flush = [&] {
    bool fits = out.write(batch, int(put - batch));
    put = batch;
    return fits;
  };
  auto nextStop = [&] { return in + std::min<ptrdiff_t>(inEnd - in, kBatch / 2); };
  uint32_t tagBase = dictionary.generation() | 1u << 8;  // the tag at displacement 0 less the byte
  uint32_t next = kFirstCode;
  // The current string's field, the next byte, its home and the slot there.
  uint32_t current = D::field(*in++);
  uint32_t c = 0, index = 0, found = 0, tag = 0;
  auto lookUp = [&] {
    c = *in;
    index = current ^ D::mix(c);
    found = dictionary.fieldAt(index);
    tag = dictionary.tagAt(index);
  };
  const uint8_t* stop = nextStop();
  if (in < inEnd) lookUp();

  while (in < inEnd) {
    uint32_t expect = tagBase | c;
    bool miss = tag != expect;
    if (D::collides(tag ^ expect)) [[unlikely]] {
      uint32_t displacement = 0;
      miss = !dictionary.probe(current, c, index, displacement);
      found = dictionary.fieldAt(index);
      expect = dictionary.tag(c, displacement);
      if (miss) dictionary.noteKey(next, current, c, displacement);
    }
    *put = uint16_t(D::code(current));
    const uint32_t literal = D::field(c);
    ++in;
    if (next > C::kMaxEntry && miss) [[unlikely]] {
      put[1] = C::kReset;
      put += 2;
      next = kFirstCode;
      dictionary.reset();
      tagBase = dictionary.generation() | 1u << 8;
      current = literal;
      if (in == stop) {
        if (!flush()) return -1;
        stop = nextStop();
      }
      if (in < inEnd) lookUp();
      continue;
    }
    // Found or not, the same instructions run (a found string writes the spare
    // slot): whether the string goes on is not predictable, so it stays out of
    // branches.
    dictionary.set(pick(miss, index, D::kSpare), D::field(next), expect);
    next += miss;
    put += miss;
    if (in == stop) [[unlikely]] {
      if (in == inEnd) {
        current = pick(miss, literal, found);
        break;
      }
      if (!flush()) return -1;
      stop = nextStop();
    }
    // The next byte's slot is loaded for both outcomes before the outcome is
    // chosen, so that the search waits for one load per byte.
    c = *in;
    const uint32_t mixed = D::mix(c);
    const uint32_t indexIfFound = found ^ mixed;
    const uint32_t foundIfFound = dictionary.fieldAt(indexIfFound), tagIfFound = dictionary.tagAt(indexIfFound);
    const uint32_t indexIfNew = literal ^ mixed;
    const uint32_t foundIfNew = dictionary.fieldAt(indexIfNew), tagIfNew = dictionary.tagAt(indexIfNew);
    current = pick(miss, literal, found);
    found = pick(miss, foundIfNew, foundIfFound);
    tag = pick(miss, tagIfNew, tagIfFound);
    index = current ^ mixed;
  }
  put[0] = uint16_t(D::code(current));
  put[1] = C::kEnd;
  put[2] = 0;  // carries the end code's last bits into whole bytes
  put += 3;
  if (!flush() || !out.finish()) return -1;
  return out.written();
}

// Every byte value, with slack for whole-word copies of the last ones.
constexpr auto kByteValues = [] {
  std::array<uint8_t, 256 + 16> bytes{};
  for (int i = 0; i < 256; ++i) bytes[size_t(i)] = uint8_t(i);
  return bytes;
}();

template <int W>
int expandStream(const uint8_t* source, int length, uint8_t* begin, int capacity) {
  using C = Codes<W>;
  // One entry more: the entry for the next code is written before each code is
  // read, also when the dictionary is full. Zeroed, since a byte's entry is read
  // (and passed over) too.
  std::unique_ptr<DecodeEntry[]> dictionary(new (std::nothrow) DecodeEntry[C::kReset + 1]());
  if (!dictionary) return -1;

  CodeReader<W> in(source, length);
  const uint8_t* end = begin + capacity;
  uint8_t* out = begin;
  uint32_t next = kFirstCode;
  uint32_t code;
  // The string of the previous code, where it was written.
  uint32_t oldOffset = 0;
  uint32_t oldLength = 0;

  auto literal = [&](uint32_t byte) {
    oldOffset = uint32_t(out - begin);
    oldLength = 1;
    *out++ = uint8_t(byte);
  };

  // The first code, and the first after a reset, must be a byte.
  if (!in.get(code) || code >= kFirstCode || out == end) return -1;
  literal(code);
  for (;;) {
    if (!in.get(code)) return -1;  // the end code never came: truncated
    // The string the next code defines is the previous string and the first byte
    // of this one, which follows it in the output.
    dictionary[next] = {oldOffset, oldLength + 1};
    if (code > next - (next > C::kMaxEntry)) [[unlikely]] {
      if (code == C::kEnd) break;
      if (code != C::kReset) return -1;
      next = kFirstCode;
      if (!in.get(code)) return -1;
      if (code == C::kEnd) break;
      if (code >= kFirstCode || out == end) return -1;
      literal(code);
      continue;
    }
    const DecodeEntry entry = dictionary[code];
    const bool isByte = code < kFirstCode;
    const uint8_t* string = pick(isByte, kByteValues.data() + (code & 0xFF), static_cast<const uint8_t*>(begin + entry.offset));
    const uint32_t stringLength = pick(isByte, 1u, entry.length);
    if (size_t(end - out) >= size_t(stringLength) + 16) [[likely]] {
      // Whole words; the bytes past the string are rewritten by later strings.
      // The string being defined (code == next) reads its last byte from its own
      // first, which the words read before it was written: it is copied again.
      // A word may overlap its target past the string's end: memmove, not memcpy.
      uint32_t i = 0;
      do {
        memmove(out + i, string + i, 16);
        i += 16;
      } while (i < stringLength);
      out[stringLength - 1] = string[stringLength - 1];
    } else {
      if (size_t(end - out) < stringLength) return -1;
      for (uint32_t i = 0; i < stringLength; ++i) out[i] = string[i];
    }
    next += next <= C::kMaxEntry;
    oldOffset = uint32_t(out - begin);
    oldLength = stringLength;
    out += stringLength;
  }
  return int(out - begin);
}

}  // namespace

void InitLZW() { memcpy(gTableSize, kTableSizes, sizeof kTableSizes); }

int LZW_expand_size(const void* data, int length) {
  auto* bytes = static_cast<const uint8_t*>(data);
  int codeLength;
  int status = readHeaderCodeLength(bytes, length, codeLength);
  if (status < 0) return status;
  if (!validWidth(bytes[12])) return -3;
  uint32_t size = ReadU32LE(bytes + 8);
  return size > uint32_t(INT32_MAX) ? -2 : int(size);
}

int LZW_compress(const void* source, int length, void* target, int capacity, int width) {
  if (!validWidth(width) || length <= 0 || capacity < 0) return -1;
  assert(gTableSize[width] && "InitLZW must run before packing");
  if (!gTableSize[width]) return -1;
  auto* in = static_cast<const uint8_t*>(source);
  return withWidth(width, [&]<int W>() {
    return compressStream<W>(in, in + length, static_cast<uint8_t*>(target), capacity);
  });
}

int LZW_expand(const void* source, int length, void* target, int capacity, int width) {
  if (!validWidth(width) || length < 0 || capacity < 0) return -1;
  assert(gTableSize[width] && "InitLZW must run before unpacking");
  if (!gTableSize[width]) return -1;
  return withWidth(width, [&]<int W>() {
    return expandStream<W>(static_cast<const uint8_t*>(source), length, static_cast<uint8_t*>(target), capacity);
  });
}

int LZW_pack(const void* source, int length, void* target, int capacity, int width) {
  if (capacity < kFlzdHeaderSize) return -1;
  auto* block = static_cast<uint8_t*>(target);
  int codeLength = LZW_compress(source, length, block + kFlzdHeaderSize, capacity - kFlzdHeaderSize, width);
  if (codeLength < 0) return codeLength;
  memcpy(block, "FLZD", 4);
  WriteU32LE(block + 4, uint32_t(codeLength + 4));
  WriteU32LE(block + 8, uint32_t(length));
  block[12] = uint8_t(width);
  return codeLength + kFlzdHeaderSize;
}

int LZW_unpack(const void* source, int length, void* target, int capacity, int defaultWidth) {
  auto* bytes = static_cast<const uint8_t*>(source);
  int codeLength = 0;
  int status = readHeaderCodeLength(bytes, length, codeLength);
  if (status == -1) return LZW_expand(source, length, target, capacity, defaultWidth);
  if (status < 0) return -1;
  if (!validWidth(bytes[12])) return -3;
  int size = LZW_expand_size(source, length);
  if (size < 0) return -1;
  if (capacity < size) return -2;
  // A stream that decodes to more or less than the header says is corrupt; the
  // caller's buffer past the unpacked size is never touched.
  int written = LZW_expand(bytes + kFlzdHeaderSize, codeLength, target, size, bytes[12]);
  return written == size ? written : -1;
}
