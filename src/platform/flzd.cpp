#include "platform/flzd.h"

#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "platform/endian.h"

namespace {

// Dictionary sizes by width: primes about 10 % above 2^w keep the encoder's probe
// at a few steps per byte. Only 9..13 are used.
int gTableSize[15];

constexpr int kFirstCode = 256;

bool validWidth(int width) { return width >= kFlzdMinWidth && width <= kFlzdMaxWidth; }

struct Codes {
  explicit Codes(int width)
      : maxEntry((1u << width) - 3), reset(maxEntry + 1), end(maxEntry + 2) {}
  uint32_t maxEntry;
  uint32_t reset;
  uint32_t end;
};

// Codes go below the bits already held; whole bytes leave from the top. Every byte
// is checked against the capacity, so no code (reset and end included) can overrun.
class CodeWriter {
public:
  CodeWriter(uint8_t* target, int capacity, int width)
      : begin_(target), out_(target), end_(target + capacity), width_(width) {}

  bool put(uint32_t code) {
    bits_ = bits_ << width_ | code;
    count_ += width_;
    while (count_ >= 8) {
      if (out_ == end_) return false;
      count_ -= 8;
      *out_++ = uint8_t(bits_ >> count_);
    }
    return true;
  }
  int written() const { return int(out_ - begin_); }

private:
  uint8_t* begin_;
  uint8_t* out_;
  uint8_t* end_;
  uint64_t bits_ = 0;
  int count_ = 0;
  int width_;
};

class CodeReader {
public:
  CodeReader(const uint8_t* source, int length, int width)
      : in_(source), end_(source + length), width_(width) {}

  // False when fewer than width bits are left.
  bool get(uint32_t& code) {
    if (count_ < width_) {
      refill();
      if (count_ < width_) return false;
    }
    code = uint32_t(bits_ >> (64 - width_));
    bits_ <<= width_;
    count_ -= width_;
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
  int width_;
};

// Encoder entry: the key is prefix code << 8 | byte; code -1 marks an empty entry.
struct EncodeEntry {
  uint32_t key;
  int32_t code;
};

void clearTable(EncodeEntry* table, int size) {
  for (int i = 0; i < size; ++i) table[i].code = -1;
}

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

}  // namespace

void InitLZW() {
  static constexpr int kSizes[15] = {1,   3,   5,    11,   17,   37,   67,  131,
                                     257, 521, 1031, 2053, 5021, 9029, 18041};
  memcpy(gTableSize, kSizes, sizeof kSizes);
}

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
  const int size = gTableSize[width];
  assert(size && "InitLZW must run before packing");
  if (!size) return -1;
  std::unique_ptr<EncodeEntry[]> table(new (std::nothrow) EncodeEntry[size]);
  if (!table) return -1;
  clearTable(table.get(), size);

  const Codes codes(width);
  const int shift = width - 8;
  const int failAt = capacity - 3;
  CodeWriter out(static_cast<uint8_t*>(target), capacity, width);
  auto* in = static_cast<const uint8_t*>(source);
  const uint8_t* inEnd = in + length;
  uint32_t next = kFirstCode;
  uint32_t current = *in++;

  for (; in < inEnd; ++in) {
    const uint32_t c = *in;
    const uint32_t key = current << 8 | c;
    int index = int(c << shift ^ current);
    EncodeEntry* entry = &table[index];
    if (entry->code >= 0 && entry->key != key) {
      const int step = index == 0 ? 1 : size - index;
      do {
        index -= step;
        if (index < 0) index += size;
        entry = &table[index];
      } while (entry->code >= 0 && entry->key != key);
    }
    if (entry->code >= 0) {
      current = uint32_t(entry->code);
      continue;
    }
    if (next > codes.maxEntry) {
      if (!out.put(current) || !out.put(codes.reset)) return -1;
      next = kFirstCode;
      clearTable(table.get(), size);
    } else {
      entry->key = key;
      entry->code = int32_t(next++);
      if (!out.put(current) || out.written() >= failAt) return -1;
    }
    current = c;
  }
  if (!out.put(current) || !out.put(codes.end) || !out.put(0)) return -1;
  return out.written();
}

int LZW_expand(const void* source, int length, void* target, int capacity, int width) {
  if (!validWidth(width) || length < 0 || capacity < 0) return -1;
  assert(gTableSize[width] && "InitLZW must run before unpacking");
  if (!gTableSize[width]) return -1;
  const Codes codes(width);
  std::unique_ptr<DecodeEntry[]> dictionary(new (std::nothrow) DecodeEntry[codes.reset]);
  if (!dictionary) return -1;

  CodeReader in(static_cast<const uint8_t*>(source), length, width);
  auto* begin = static_cast<uint8_t*>(target);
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
    if (code == codes.end) break;
    if (code == codes.reset) {
      next = kFirstCode;
      if (!in.get(code)) return -1;
      if (code == codes.end) break;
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
    if (next <= codes.maxEntry) dictionary[next++] = {oldOffset, oldLength + 1};
    oldOffset = uint32_t(out - begin);
    oldLength = stringLength;
    out += stringLength;
  }
  return int(out - begin);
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
