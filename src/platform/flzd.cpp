#include "platform/flzd.h"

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

// Packs codes most significant bit first: each code goes below the bits already
// held and whole bytes leave from the top. No byte is written past the capacity: a
// batch that may come near it is written byte by byte, each byte checked, so a
// stream fails exactly when it does not fit.
template <int W>
class CodeWriter {
public:
  CodeWriter(uint8_t* target, int capacity) : begin_(target), out_(target), end_(target + capacity) {}

  // False when the codes do not fit.
  bool write(const uint16_t* codes, int count) {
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

// The encoder's dictionary: open addressing over the power of two of slots at
// least twice the width's dictionary size, so that at most a quarter of them are
// used and a probe mostly takes one step. A slot holds code << 32 | tag, tag =
// generation << 22 | prefix code << 8 | byte (the prefix has at most 13 bits). A
// slot of another generation is empty, so a reset only starts a new generation.
template <int W>
class EncodeDictionary {
public:
  static constexpr int kGenerationShift = 22;

  EncodeDictionary() : slots_(new (std::nothrow) uint64_t[kSlots]) {
    if (slots_) clear();
  }
  bool ok() const { return slots_ != nullptr; }
  uint32_t tag(uint32_t prefix, uint32_t byte) const { return generation_ | prefix << 8 | byte; }

  // The slot holding the tag, or the empty slot where it belongs.
  uint32_t find(uint32_t prefix, uint32_t byte, uint32_t tag, uint64_t& slot) const {
    uint32_t index = (prefix << 3 ^ byteMix(byte)) & kMask;
    slot = slots_[index];
    while (collides(uint32_t(slot) ^ tag)) {
      index = (index + 1) & kMask;
      slot = slots_[index];
    }
    return index;
  }
  void set(uint32_t index, uint64_t slot) { slots_[index] = slot; }

  void reset() {
    generation_ += 1u << kGenerationShift;
    if (generation_ == 0) clear();
  }

private:
  static constexpr int slotBits() {
    int bits = 1;
    while ((1 << bits) < 2 * kTableSizes[W]) ++bits;
    return bits;
  }
  static constexpr uint32_t kSlots = 1u << slotBits();
  static constexpr uint32_t kMask = kSlots - 1;

  // Spreads the byte over the index bits; the prefix, the one input that waits for
  // the previous probe, only needs a shift and an XOR.
  static uint32_t byteMix(uint32_t byte) { return (byte * 0x9E3779B1u) >> (32 - slotBits()); }

  // Held by another string of this generation: the tags differ below the
  // generation bits only. One compare, so that found and empty leave the probe by
  // the same branch.
  static bool collides(uint32_t difference) { return difference - 1 < (1u << kGenerationShift) - 1; }
  void clear() {
    memset(slots_.get(), 0, sizeof(uint64_t) * kSlots);
    generation_ = 1u << kGenerationShift;
  }

  std::unique_ptr<uint64_t[]> slots_;
  uint32_t generation_;
};

// Decoder entry: a dictionary string is always a copy of output already written,
// so it is kept as its offset and length there.
struct DecodeEntry {
  uint32_t offset;
  uint32_t length;
};

// Source and target do not overlap within length bytes (the source ends at or
// before the target). With slack behind the target the copy moves whole words; the
// bytes past length that it touches are rewritten by later strings.
inline void copyString(uint8_t* target, const uint8_t* source, uint32_t length, const uint8_t* end) {
  if (size_t(end - target) >= size_t(length) + 8) {
    uint8_t* stop = target + length;
    do {
      memcpy(target, source, 8);
      target += 8;
      source += 8;
    } while (target < stop);
  } else {
    memcpy(target, source, length);
  }
}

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
  EncodeDictionary<W> dictionary;
  if (!dictionary.ok()) return -1;
  CodeWriter<W> out(target, capacity);
  // Codes wait in a batch, so that the search loop only stores them.
  constexpr int kBatch = 1024;
  uint16_t batch[kBatch + 3];
  int pending = 0;
  uint32_t next = kFirstCode;
  uint32_t current = *in++;

  for (; in < inEnd; ++in) {
    const uint32_t c = *in;
    const uint32_t tag = dictionary.tag(current, c);
    uint64_t slot;
    const uint32_t index = dictionary.find(current, c, tag, slot);
    const uint32_t miss = uint32_t(slot) != tag;
    batch[pending] = uint16_t(current);
    if (next > C::kMaxEntry && miss) {
      batch[pending + 1] = C::kReset;
      pending += 2;
      next = kFirstCode;
      dictionary.reset();
      current = c;
    } else {
      // Found or not, the same instructions run (a found slot is written back
      // unchanged): whether the string goes on is not predictable, so it stays out
      // of branches.
      const uint64_t keep = uint64_t(miss) - 1;
      dictionary.set(index, (slot & keep) | ((uint64_t(next) << 32 | tag) & ~keep));
      next += miss;
      pending += miss;
      current = miss ? c : uint32_t(slot >> 32);
    }
    if (pending >= kBatch) {
      if (!out.write(batch, pending)) return -1;
      pending = 0;
    }
  }
  batch[pending++] = uint16_t(current);
  batch[pending++] = C::kEnd;
  batch[pending++] = 0;  // carries the end code's last bits into whole bytes
  if (!out.write(batch, pending) || !out.finish()) return -1;
  return out.written();
}

template <int W>
int expandStream(const uint8_t* source, int length, uint8_t* begin, int capacity) {
  using C = Codes<W>;
  std::unique_ptr<DecodeEntry[]> dictionary(new (std::nothrow) DecodeEntry[C::kReset]);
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
    if (code == C::kEnd) break;
    if (code == C::kReset) {
      next = kFirstCode;
      if (!in.get(code)) return -1;
      if (code == C::kEnd) break;
      if (code >= kFirstCode || out == end) return -1;
      literal(code);
      continue;
    }
    if (code > next) return -1;
    uint32_t stringLength = code < kFirstCode ? 1 : code == next ? oldLength + 1 : dictionary[code].length;
    if (size_t(end - out) < stringLength) return -1;
    if (code < kFirstCode) {
      *out = uint8_t(code);
    } else if (code == next) {
      // The string being defined: the previous string and its own first byte.
      copyString(out, begin + oldOffset, oldLength, end);
      out[oldLength] = begin[oldOffset];
    } else {
      copyString(out, begin + dictionary[code].offset, stringLength, end);
    }
    if (next <= C::kMaxEntry) dictionary[next++] = {oldOffset, oldLength + 1};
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
