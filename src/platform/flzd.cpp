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
constexpr int kFieldShift = 3;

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

// Three choices on one condition with one test, for the search's outcome.
inline void pick3(uint32_t condition, uint32_t& a, uint32_t ifSetA, uint32_t& b, uint32_t ifSetB, uint32_t& c,
                  uint32_t ifSetC) {
#if defined(__x86_64__)
  asm("testl %6, %6\n\tcmovnel %3, %0\n\tcmovnel %4, %1\n\tcmovnel %5, %2"
      : "+&r"(a), "+&r"(b), "+&r"(c)
      : "r"(ifSetA), "r"(ifSetB), "r"(ifSetC), "r"(condition)
      : "cc");
#else
  a = condition ? ifSetA : a;
  b = condition ? ifSetB : b;
  c = condition ? ifSetC : c;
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
  [[gnu::noinline]] bool write(const uint16_t* fields, int count) {
    if (size_t(end_ - out_) >= size_t(count) * W / 8 + 16) {
      // Four codes at a time, each group's whole bytes stored as one word; the
      // word's bytes past them are zeros, rewritten by the next store.
      int i = 0;
      for (; i + 4 <= count; i += 4) {
        const uint64_t group = uint64_t(fields[i]) << (3 * W - kFieldShift) |
                               uint64_t(fields[i + 1]) << (2 * W - kFieldShift) |
                               uint64_t(fields[i + 2]) << (W - kFieldShift) | fields[i + 3] >> kFieldShift;
        put(group, 4 * W);
      }
      for (; i < count; ++i) put(fields[i] >> kFieldShift, W);
      return true;
    }
    for (int i = 0; i < count; ++i) {
      held_ = held_ << W | fields[i] >> kFieldShift;
      count_ += W;
      if (!flushBytes()) return false;
    }
    return true;
  }

  // The stream's last whole bytes; bits that do not fill a byte are not written.
  bool finish() { return flushBytes(); }
  int written() const { return int(out_ - begin_); }

private:
  // Fewer than 8 bits are held; leaves fewer than 8.
  void put(uint64_t bits, int width) {
    held_ = held_ << width | bits;
    count_ += width;
    const uint64_t word = __builtin_bswap64(held_ << (64 - count_));
    memcpy(out_, &word, 8);
    out_ += count_ >> 3;
    count_ &= 7;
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

// The encoder's dictionary: open addressing over 2^(w+3) slots, so that at most an
// eighth of them are used and a probe mostly takes one step. A slot holds the
// entry's field (its code << 3, the code's part of its children's homes) and its
// tag: generation << 12 | (displacement from the home + 1) << 8 | byte. The home of
// (prefix, byte) is field(prefix) XOR a mix of the byte; the home, the byte and the
// displacement give the prefix back, so the tag identifies the entry. Displacements
// from 14 on share one tag value; the keys of those entries are kept by code and
// compared too. A slot of another generation is empty, so a reset mostly only
// starts a new generation.
template <int W>
class EncodeDictionary {
public:
  struct Slot {
    uint16_t field;
    uint16_t tag;
  };
  static constexpr int kBits = W + kFieldShift;
  static constexpr uint32_t kSlots = 1u << kBits;
  static constexpr uint32_t kMask = kSlots - 1;
  static constexpr uint32_t kSaturated = 15;
  static constexpr int kGenerationShift = 12;

  EncodeDictionary() : slots_(new (std::nothrow) Slot[kSlots]), keys_(new (std::nothrow) uint32_t[1u << W]) {
    if (ok()) clear();
  }
  bool ok() const { return slots_ && keys_; }
  uint32_t generation() const { return generation_; }
  Slot* slots() const { return slots_.get(); }
  uint32_t fieldAt(size_t index) const { return slots_[index].field; }
  uint32_t tagAt(size_t index) const { return slots_[index].tag; }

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
    memset(static_cast<void*>(slots_.get()), 0, sizeof(Slot) * kSlots);
    generation_ = 1u << kGenerationShift;
  }

  std::unique_ptr<Slot[]> slots_;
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

// The search for the longest known string. The loop over the bytes runs between
// stops, each set where the code batch could fill, the dictionary could fill or the
// input ends, so that it tests one limit per byte.
template <int W>
class Encoder {
  using C = Codes<W>;
  using D = EncodeDictionary<W>;

public:
  Encoder(const uint8_t* in, const uint8_t* inEnd, uint8_t* target, int capacity)
      : in_(in), inEnd_(inEnd), out_(target, capacity) {}

  int run() {
    if (!dictionary_.ok()) return -1;
    current_ = D::field(*in_++);
    while (in_ < inEnd_) {
      if (next_ > C::kMaxEntry) {
        if (!stepWhileFull()) continue;
      } else {
        search(in_ + std::min<ptrdiff_t>({inEnd_ - in_, kBatch / 2, ptrdiff_t(C::kMaxEntry + 1 - next_)}));
      }
      if (put_ - batch_ >= kBatch / 2 && !flush()) return -1;
    }
    put_[0] = uint16_t(current_);
    put_[1] = uint16_t(D::field(C::kEnd));
    put_[2] = 0;  // carries the end code's last bits into whole bytes
    put_ += 3;
    if (!flush() || !out_.finish()) return -1;
    return out_.written();
  }

private:
  // Codes wait in the batch as fields, so that the search loop only stores them.
  static constexpr int kBatch = 1024;

  bool flush() {
    bool fits = out_.write(batch_, int(put_ - batch_));
    put_ = batch_;
    return fits;
  }

  // The slot of (prefix, byte) or the empty one where it belongs, and its tag.
  struct Place {
    uint32_t index;
    uint32_t tag;
    uint32_t displacement;
    bool found;
  };
  Place find(uint32_t prefix, uint32_t byte, uint32_t index) const {
    uint32_t displacement = 0;
    const bool found = dictionary_.probe(prefix, byte, index, displacement);
    return {index, dictionary_.tag(byte, displacement), displacement, found};
  }

  // The bytes up to stop, before which neither the code batch nor the dictionary
  // fills and the input does not end.
  void search(const uint8_t* stop) {
    typename D::Slot* const slots = dictionary_.slots();
    const uint8_t* in = in_;
    uint16_t* put = put_;
    uint32_t current = current_;
    uint32_t next = D::field(next_);
    const uint32_t tagBase = dictionary_.generation() | 1u << 8;  // the tag at displacement 0 less the byte
    uint32_t c = *in;
    uint32_t index = current ^ D::mix(c);
    uint32_t found = slots[index].field;
    uint32_t tag = slots[index].tag;
    for (;;) {
      uint32_t expect = tagBase | c;
      const uint32_t difference = tag ^ expect;
      bool miss = difference != 0;
      if (D::collides(difference)) [[unlikely]] {
        const Place place = find(current, c, index);
        index = place.index;
        expect = place.tag;
        miss = !place.found;
        found = dictionary_.fieldAt(index);
        if (miss) dictionary_.noteKey(D::code(next), current, c, place.displacement);
      }
      *put = uint16_t(current);
      put += miss;
      // Found or not, the same instructions run (a found entry is written again):
      // whether the string goes on is not predictable, so it stays out of branches.
      slots[index].field = uint16_t(pick(miss, next, found));
      slots[index].tag = uint16_t(expect);
      next += miss << (D::kBits - W);
      const uint32_t literal = D::field(c);
      ++in;
      if (in == stop) [[unlikely]] {
        current = pick(miss, literal, found);
        break;
      }
      // The next byte's slot is loaded for both outcomes before the outcome is
      // chosen, so that the search waits for one load per byte.
      c = *in;
      const uint32_t mixed = D::mix(c);
      const uint32_t indexIfFound = found ^ mixed;
      const uint32_t indexIfNew = literal ^ mixed;
      const uint32_t foundIfFound = slots[indexIfFound].field, tagIfFound = slots[indexIfFound].tag;
      const uint32_t foundIfNew = slots[indexIfNew].field, tagIfNew = slots[indexIfNew].tag;
      current = found;
      found = foundIfFound;
      tag = tagIfFound;
      pick3(miss, current, literal, found, foundIfNew, tag, tagIfNew);
      index = current ^ mixed;
    }
    in_ = in;
    put_ = put;
    current_ = current;
    next_ = D::code(next);
  }

  // One byte while the dictionary is full: false once its new string reset it.
  bool stepWhileFull() {
    const uint32_t c = *in_++;
    const uint32_t index = current_ ^ D::mix(c);
    const uint32_t tag = dictionary_.generation() | 1u << 8 | c;
    bool found = dictionary_.tagAt(index) == tag;
    uint32_t field = dictionary_.fieldAt(index);
    if (!found && D::collides(dictionary_.tagAt(index) ^ tag)) {
      const Place place = find(current_, c, index);
      found = place.found;
      field = dictionary_.fieldAt(place.index);
    }
    if (found) {
      current_ = field;
      return true;
    }
    put_[0] = uint16_t(current_);
    put_[1] = uint16_t(D::field(C::kReset));
    put_ += 2;
    next_ = kFirstCode;
    dictionary_.reset();
    current_ = D::field(c);
    return false;
  }

  const uint8_t* in_;
  const uint8_t* inEnd_;
  CodeWriter<W> out_;
  D dictionary_;
  uint16_t batch_[kBatch + 3];
  uint16_t* put_ = batch_;
  uint32_t current_ = 0;  // the current string's field
  uint32_t next_ = kFirstCode;
};

template <int W>
int compressStream(const uint8_t* in, const uint8_t* inEnd, uint8_t* target, int capacity) {
  return Encoder<W>(in, inEnd, target, capacity).run();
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
