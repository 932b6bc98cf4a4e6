// In-memory JPEG: the header alone, then the whole image into a buffer of exactly
// the size the header gave.
#include <memory>

#include "fuzz/fuzz_support.h"
#include "platform/endian.h"
#include "platform/jpeg.h"

namespace {

// Larger images decode the same way, only slower than a fuzzing run can wait for.
constexpr uint32_t kMaxImageBytes = 16u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t header[kRawImageHeaderSize];
  if (JpegCodec::decode(data, size, kRawImageHeaderOnly, header, sizeof header) != 0) return 0;
  uint32_t total = ReadU32LE(header + 4);
  if (total < kRawImageHeaderSize || total > kMaxImageBytes) return 0;
  std::unique_ptr<uint8_t[]> image(new uint8_t[total]);
  JpegCodec::decode(data, size, 0, image.get(), total);
  return 0;
}
