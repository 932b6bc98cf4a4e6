// FLZD data: the expand size of a block and its unpacking into a buffer of exactly
// that size, a bare code stream at the width the first byte picks, and a pack and
// unpack round trip of the bytes.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "platform/flzd.h"

namespace {

// Larger claims are what a whole-file read would allocate; the fuzzer's own memory
// limit is what catches an unbounded one, so the target stays below it.
constexpr int kMaxUnpacked = 64 << 20;

// An exact heap block, so that one byte written past the capacity is a finding.
std::unique_ptr<uint8_t[]> exactBlock(int size) { return std::unique_ptr<uint8_t[]>(new uint8_t[size_t(size)]); }

void unpackBlock(const uint8_t* data, int length) {
  int size = LZW_expand_size(data, length);
  if (size < 0 || size > kMaxUnpacked) return;
  auto target = exactBlock(std::max(size, 1));
  LZW_unpack(data, length, target.get(), size, kFlzdClassWidth);
}

void expandBare(const uint8_t* data, int length) {
  if (length < 2) return;
  int width = kFlzdMinWidth + data[0] % (kFlzdMaxWidth - kFlzdMinWidth + 1);
  int capacity = 1 + data[1] * 64;
  auto target = exactBlock(capacity);
  LZW_expand(data + 2, length - 2, target.get(), capacity, width);
}

void roundTrip(const uint8_t* data, int length) {
  if (length < 2) return;  // packing needs at least one byte
  int width = kFlzdMinWidth + data[0] % (kFlzdMaxWidth - kFlzdMinWidth + 1);
  const uint8_t* source = data + 1;
  int size = length - 1;
  // LZW at 9 bits can grow data by 9/8 plus its codes for resets and the end.
  int capacity = kFlzdHeaderSize + size * 2 + 16;
  auto packed = exactBlock(capacity);
  int packedLength = LZW_pack(source, size, packed.get(), capacity, width);
  if (packedLength < 0) std::abort();
  if (LZW_expand_size(packed.get(), packedLength) != size) std::abort();
  auto unpacked = exactBlock(size);
  if (LZW_unpack(packed.get(), packedLength, unpacked.get(), size, kFlzdClassWidth) != size) std::abort();
  if (std::memcmp(unpacked.get(), source, size_t(size)) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int length = int(std::min<size_t>(size, kMaxUnpacked));
  unpackBlock(data, length);
  expandBare(data, length);
  roundTrip(data, length);
  return 0;
}
