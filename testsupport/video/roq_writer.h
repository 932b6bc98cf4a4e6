/*
 * Assembles RoQ files in memory, chunk by chunk, and makes matching sound codes. Writer appends to
 * one growing string in the order of the calls and checks neither that order nor the contents, so
 * a caller can also build malformed files. The chunk methods pack a payload and pass it to
 * chunk(), which puts the head before it. The free functions stand apart: tone() makes samples,
 * and dpcm() turns them into codes that sound() can store.
 */
#pragma once
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/endian.h"
#include "platform/jpeg.h"

// Writes RoQ video files for tests and fuzz seeds: chunk heads, info, index, JPEG
// frames made by JpegCodec, DPCM sound and vector-quantised frames with codebooks.
namespace roq_writer {

struct Writer {
  std::string bytes;

  void head(uint16_t id, uint32_t size, uint16_t argument) {
    // Little-endian: id in bytes 0-1, payload size in 2-5, argument in 6-7. The info chunk's head
    // is 01 10 08 00 00 00 00 00.
    uint8_t h[8];
    WriteU16LE(h, id);
    WriteU32LE(h + 2, size);
    WriteU16LE(h + 6, argument);
    bytes.append(reinterpret_cast<const char*>(h), 8);
  }
  // Answers the chunk's offset.
  size_t chunk(uint16_t id, uint16_t argument, const std::string& payload) {
    // The offset is that of the head, not of the payload.
    size_t at = bytes.size();
    head(id, static_cast<uint32_t>(payload.size()), argument);
    bytes += payload;
    return at;
  }
  void signature(uint16_t id = 0x1084, uint32_t size = 0xFFFFFFFFu, uint16_t argument = 30) {
    // A bare head: the size field is written as given and no payload follows.
    head(id, size, argument);
  }
  void info(int width, int height) {
    std::string p(8, '\0');
    WriteU16LE(p.data(), static_cast<uint16_t>(width));
    WriteU16LE(p.data() + 2, static_cast<uint16_t>(height));
    chunk(0x1001, 0, p);
  }
  // n positions, channels, total sound bytes, largest payload.
  void index(const std::vector<uint32_t>& positions, uint32_t channels, uint32_t soundBytes,
             uint32_t largest) {
    // One word for the count, one per position and three for the tail. Two positions make 24
    // bytes, with the tail at byte 12.
    std::string p(4 * (positions.size() + 4), '\0');
    WriteU32LE(p.data(), static_cast<uint32_t>(positions.size()));
    for (size_t i = 0; i < positions.size(); ++i) WriteU32LE(p.data() + 4 + 4 * i, positions[i]);
    char* tail = p.data() + 4 + 4 * positions.size();
    WriteU32LE(tail, channels);
    WriteU32LE(tail + 4, soundBytes);
    WriteU32LE(tail + 8, largest);
    chunk(0x1003, 0, p);
  }
  size_t jpegFrame(int width, int height, uint8_t shade) { return chunk(0x2000, 0, jpeg(width, height, shade)); }
  size_t vqFrame(const std::string& codes, uint16_t motion = 0) { return chunk(0x1011, motion, codes); }
  void codebook(int cells2, int cells4, uint8_t shade) {
    std::string p;
    // A 2x2 cell is four luma bytes and two chroma bytes; 128 is neutral chroma, so the cell is
    // grey.
    for (int i = 0; i < cells2; ++i) p += std::string{char(shade), char(shade), char(shade), char(shade), char(128), char(128)};
    // A 4x4 cell is four indexes of 2x2 cells, all 0 here, so cells4 above 0 needs at least one
    // 2x2 cell.
    for (int i = 0; i < cells4; ++i) p += std::string{0, 0, 0, 0};
    // The counts share the argument: 2 and 1 give 0x0201. A count of 256 is stored as 0.
    chunk(0x1002, static_cast<uint16_t>((cells2 & 0xFF) << 8 | (cells4 & 0xFF)), p);
  }
  void sound(bool stereo, uint16_t argument, const std::vector<uint8_t>& codes) {
    chunk(stereo ? 0x1021 : 0x1020, argument, std::string(codes.begin(), codes.end()));
  }

  // A JPEG of one grey shade.
  static std::string jpeg(int width, int height, uint8_t shade) {
    // The fill colours the pixels, three equal bytes each, and also the header, which the lines
    // below overwrite.
    std::vector<uint8_t> image(kRawImageHeaderSize + size_t(width) * height * 3, shade);
    WriteU32LE(image.data(), kRawImageColour);
    WriteU32LE(image.data() + 4, static_cast<uint32_t>(image.size()));
    WriteU32LE(image.data() + 8, static_cast<uint32_t>(width));
    WriteU32LE(image.data() + 12, static_cast<uint32_t>(height));
    WriteU32LE(image.data() + 16, kRawImageHeaderSize);
    WriteU32LE(image.data() + 20, static_cast<uint32_t>(image.size() - kRawImageHeaderSize));
    for (int i = 24; i < 64; ++i) image[i] = 0;
    // The extra 4096 bytes leave room for the JPEG's own headers, which can outweigh a tiny
    // picture.
    std::vector<uint8_t> out(image.size() + 4096);
    size_t size = out.size();
    // size goes in as the buffer's capacity and comes back as the encoded length. A failure gives
    // an empty string, which jpegFrame() stores as an empty payload.
    if (JpegCodec::encode(out.data(), &size, image.data(), image.size(), 90) != 0) return {};
    return std::string(out.begin(), out.begin() + static_cast<ptrdiff_t>(size));
  }
};

inline int16_t step(uint8_t b) {
  // Bit 7 is the sign, and the low seven bits are squared: 3 gives 9, 131 gives -9, and 127 gives
  // 16129, which still fits.
  int i = b & 0x7F;
  return static_cast<int16_t>(b < 128 ? i * i : -(i * i));
}

// Greedy DPCM codes for the samples from the predictor; `decoded` gets what a decoder
// makes of them.
inline std::vector<uint8_t> dpcm(const std::vector<int16_t>& samples, uint16_t predictor,
                                 std::vector<int16_t>* decoded = nullptr) {
  std::vector<uint8_t> codes;
  // Read as signed: 0x8000 starts at -32768.
  int p = static_cast<int16_t>(predictor);
  for (int16_t s : samples) {
    int best = 0, bestError = 1 << 30;
    for (int b = 0; b < 256; ++b) {
      int next = p + step(static_cast<uint8_t>(b));
      // Codes that would leave the 16-bit range are passed over. Code 0 leaves p unchanged, so
      // there is always a candidate.
      if (next < -32768 || next > 32767) continue;
      int error = std::abs(next - s);
      // On a tie the lower code stays. From 0, the samples 100 and 110 give code 10 (exactly 100)
      // and then code 3 (109, nearer than 116).
      if (error < bestError) bestError = error, best = b;
    }
    // Follows the decoded value, not the sample, so the next code corrects this one's error
    // instead of adding to it.
    p += step(static_cast<uint8_t>(best));
    codes.push_back(static_cast<uint8_t>(best));
    if (decoded) decoded->push_back(static_cast<int16_t>(p));
  }
  return codes;
}

// n samples of a 440 Hz tone at 22050 Hz.
inline std::vector<int16_t> tone(size_t n, size_t offset = 0) {
  std::vector<int16_t> s(n);
  for (size_t i = 0; i < n; ++i) {
    // With offset set to the number of samples already made, consecutive blocks join without a
    // jump.
    s[i] = static_cast<int16_t>(12000 * std::sin(2 * 3.14159265358979 * 440 * double(i + offset) / 22050));
  }
  return s;
}

}  // namespace roq_writer
