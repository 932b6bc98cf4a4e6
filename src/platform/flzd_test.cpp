#include "platform/flzd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "platform/crc64.h"

namespace {

using Bytes = std::vector<uint8_t>;

class FlzdTest : public ::testing::Test {
protected:
  void SetUp() override { InitLZW(); }
};

Bytes randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes data(n);
  for (auto& b : data) b = uint8_t(rng());
  return data;
}

// Runs of a few symbols with random lengths: long repeats and self-defined strings.
Bytes runBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes data;
  data.reserve(n);
  while (data.size() < n) {
    uint8_t symbol = uint8_t("aab\0\xff"[rng() % 5]);
    size_t run = 1 + rng() % 300;
    for (size_t i = 0; i < run && data.size() < n; ++i) data.push_back(symbol);
  }
  return data;
}

// Packs codes as the encoder does: most significant bit first, trailing bits that do
// not fill a byte dropped.
Bytes codeStream(const std::vector<uint32_t>& codes, int width) {
  Bytes out;
  uint64_t bits = 0;
  int count = 0;
  for (uint32_t code : codes) {
    bits = bits << width | code;
    count += width;
    while (count >= 8) {
      count -= 8;
      out.push_back(uint8_t(bits >> count));
    }
  }
  return out;
}

std::vector<uint32_t> codesOf(const Bytes& stream, int width) {
  std::vector<uint32_t> codes;
  uint64_t bits = 0;
  int count = 0;
  for (uint8_t byte : stream) {
    bits = bits << 8 | byte;
    count += 8;
    if (count >= width) {
      count -= width;
      codes.push_back(uint32_t(bits >> count) & ((1u << width) - 1));
    }
  }
  return codes;
}

// The encoder's rules written plainly: the longest known string is output, the
// string one byte longer becomes the next entry, and the first new string after
// the last entry is followed by the reset code.
std::vector<uint32_t> plainCodes(const Bytes& data, int width) {
  const uint32_t reset = (1u << width) - 2;
  std::map<uint32_t, uint32_t> dictionary;  // prefix << 8 | byte -> code
  std::vector<uint32_t> codes;
  uint32_t next = 256;
  uint32_t current = data[0];
  for (size_t i = 1; i < data.size(); ++i) {
    auto found = dictionary.find(current << 8 | data[i]);
    if (found != dictionary.end()) {
      current = found->second;
      continue;
    }
    codes.push_back(current);
    if (next >= reset) {
      codes.push_back(reset);
      dictionary.clear();
      next = 256;
    } else {
      dictionary[current << 8 | data[i]] = next++;
    }
    current = data[i];
  }
  codes.insert(codes.end(), {current, reset + 1, 0});
  return codes;
}

// Text-like lines, runs, zero-padded records and noise, long enough that every
// width resets its dictionary several times.
Bytes mixedBytes() {
  std::mt19937 rng(24);
  Bytes data;
  const char* words[] = {"wheel ", "brake ", "car.", "track\n", "x=0.25, ", "lap "};
  while (data.size() < 120000) {
    switch (rng() % 4) {
      case 0:
        for (int i = 0; i < 40; ++i) {
          for (const char* w = words[rng() % 6]; *w; ++w) data.push_back(uint8_t(*w));
        }
        break;
      case 1: {
        // Drawn one by one: the order of a call's arguments differs between compilers.
        const uint8_t value = uint8_t(rng());
        data.insert(data.end(), 1 + rng() % 500, value);
        break;
      }
      case 2:
        for (int i = 0; i < 30; ++i) data.insert(data.end(), {uint8_t(i), 0, 0, 0, uint8_t(rng() % 4), 0, 0, 0xFF});
        break;
      case 3:
        for (int i = 0; i < 300; ++i) data.push_back(uint8_t(rng()));
        break;
    }
  }
  return data;
}

Bytes compress(const Bytes& data, int width) {
  Bytes out(data.size() * 2 + 64);  // 13 bits per byte at worst
  int n = LZW_compress(data.data(), int(data.size()), out.data(), int(out.size()), width);
  EXPECT_GT(n, 0);
  out.resize(size_t(n > 0 ? n : 0));
  return out;
}

// Decodes into a buffer with guard bytes behind the capacity and checks them.
int expandGuarded(const Bytes& stream, int width, size_t capacity, Bytes* result = nullptr) {
  Bytes out(capacity + 64, 0xA5);
  int n = LZW_expand(stream.data(), int(stream.size()), out.data(), int(capacity), width);
  for (size_t i = capacity; i < out.size(); ++i) EXPECT_EQ(out[i], 0xA5) << "written past capacity";
  if (result && n >= 0) {
    out.resize(size_t(n));
    *result = std::move(out);
  }
  return n;
}

TEST_F(FlzdTest, SingleByteBlock) {
  const uint8_t a = 'A';
  uint8_t code[16];
  ASSERT_EQ(LZW_compress(&a, 1, code, sizeof code, 11), 4);  // 3 codes of 11 bits: 33 bits
  EXPECT_EQ(Bytes(code, code + 4), (Bytes{0x08, 0x3F, 0xFC, 0x00}));

  uint8_t block[32];
  ASSERT_EQ(LZW_pack(&a, 1, block, sizeof block, 11), 17);
  EXPECT_EQ(Bytes(block, block + 13), (Bytes{'F', 'L', 'Z', 'D', 8, 0, 0, 0, 1, 0, 0, 0, 11}));
  EXPECT_EQ(LZW_expand_size(block, 17), 1);
  uint8_t back = 0;
  EXPECT_EQ(LZW_unpack(block, 17, &back, 1, 11), 1);
  EXPECT_EQ(back, 'A');
}

// Packs are stored with these bytes: a faster encoder must write exactly them.
TEST_F(FlzdTest, PackedBytesAreFixed) {
  const Bytes data = mixedBytes();
  // CRC-64 of the block, widths 9..13
  const uint64_t pinned[] = {0xA01A770B0034DD3Bull,
                             0xED4E798E4F69E3BFull,
                             0xDC63906C1AFB5330ull,
                             0xBC05B8D4889C9BD4ull,
                             0x058679949BB969CEull};
  for (int width = kFlzdMinWidth; width <= kFlzdMaxWidth; ++width) {
    Bytes block(data.size() * 2 + 64);
    const int n = LZW_pack(data.data(), int(data.size()), block.data(), int(block.size()), width);
    ASSERT_GT(n, kFlzdHeaderSize) << "width " << width;
    block.resize(size_t(n));
    EXPECT_EQ(Bytes(block.begin() + kFlzdHeaderSize, block.end()), codeStream(plainCodes(data, width), width))
        << "width " << width;
    Crc64 crc;
    crc.update(block.data(), block.size());
    EXPECT_EQ(crc.finish(0), pinned[width - kFlzdMinWidth]) << "width " << width;
  }
}

// Every literal followed by each of nine bytes: strings of two bytes that the
// encoder's table places close together (these bytes share one part of it at width
// 13), so that searches pass long runs of held slots.

TEST_F(FlzdTest, CrowdedDictionaryPacksExactly) {
  const uint8_t crowding[] = {11, 45, 66, 100, 121, 155, 189, 210, 244};
  Bytes data;
  for (int literal = 0; literal < 256; ++literal) {
    for (uint8_t byte : crowding) data.insert(data.end(), {uint8_t(literal), byte});
  }
  data.insert(data.end(), data.begin(), data.end());  // and all of it found again
  for (int width : {11, 13}) {
    EXPECT_EQ(compress(data, width), codeStream(plainCodes(data, width), width)) << "width " << width;
  }
}

TEST_F(FlzdTest, RoundTripsAtEveryWidth) {
  for (int width = kFlzdMinWidth; width <= kFlzdMaxWidth; ++width) {
    for (size_t n : {1u, 2u, 3u, 700u, 70000u, 600000u}) {
      for (const Bytes& data : {randomBytes(n, uint32_t(n + width)), runBytes(n, uint32_t(n * width))}) {
        Bytes stream = compress(data, width);
        Bytes back;
        ASSERT_EQ(expandGuarded(stream, width, data.size(), &back), int(data.size()))
            << "width " << width << " size " << n;
        ASSERT_EQ(back, data) << "width " << width << " size " << n;
      }
    }
  }
}

TEST_F(FlzdTest, LargeRoundTripThroughBlock) {
  Bytes data = runBytes(8 << 20, 7);
  for (size_t i = 0; i < data.size(); i += 97) data[i] = uint8_t(i >> 7);  // some noise
  Bytes block(data.size() + 1024);
  int packed = LZW_pack(data.data(), int(data.size()), block.data(), int(block.size()), 13);
  ASSERT_GT(packed, 0);
  EXPECT_LT(packed, int(data.size()) / 4);
  ASSERT_EQ(LZW_expand_size(block.data(), packed), int(data.size()));
  Bytes back(data.size());
  ASSERT_EQ(LZW_unpack(block.data(), packed, back.data(), int(back.size()), 11), int(data.size()));
  EXPECT_EQ(back, data);
}

TEST_F(FlzdTest, ResetCodeFollowsTheLastDictionaryEntry) {
  // Every code but the last ones defines one entry, so the dictionary of 2^w - 258
  // entries is full after that many codes; the next new string is output and the
  // reset follows it.
  for (int width = kFlzdMinWidth; width <= kFlzdMaxWidth; ++width) {
    const uint32_t reset = (1u << width) - 2;
    const size_t segment = (1u << width) - 256;  // codes from one reset to the next
    Bytes data = randomBytes(segment * 8, uint32_t(width));
    std::vector<uint32_t> codes = codesOf(compress(data, width), width);
    std::vector<size_t> resets;
    for (size_t i = 0; i < codes.size(); ++i) {
      if (codes[i] == reset) resets.push_back(i);
    }
    ASSERT_GE(resets.size(), 2u) << "width " << width;
    for (size_t k = 0; k < resets.size(); ++k) EXPECT_EQ(resets[k], (k + 1) * segment - 1) << "width " << width;
    Bytes back;
    EXPECT_EQ(expandGuarded(compress(data, width), width, data.size(), &back), int(data.size()));
    EXPECT_EQ(back, data);
  }
}

TEST_F(FlzdTest, LongestChainAtWidth13Decodes) {
  // A run of one byte defines each entry as the previous one plus a byte: the stream
  // 'a', 256, 257, ... 8189 holds strings up to 7935 bytes long.
  std::vector<uint32_t> codes{'a'};
  size_t total = 1;
  for (uint32_t code = 256; code <= 8189; ++code) {
    codes.push_back(code);
    total += code - 254;
  }
  codes.push_back(8191);
  codes.push_back(0);
  const Bytes stream = codeStream(codes, 13);
  Bytes back;
  ASSERT_EQ(expandGuarded(stream, 13, total, &back), int(total));
  EXPECT_EQ(size_t(std::count(back.begin(), back.end(), 'a')), total);
  Bytes packed(stream.size());
  ASSERT_EQ(LZW_compress(back.data(), int(total), packed.data(), int(packed.size()), 13), int(stream.size()));
  EXPECT_EQ(packed, stream);
}

TEST_F(FlzdTest, CorruptStreamsAnswerErrors) {
  struct Case {
    const char* what;
    std::vector<uint32_t> codes;
  };
  const Case cases[] = {
      {"first code is a dictionary code", {256, 511, 0}},
      {"first code is the reset code", {510, 'a', 511, 0}},
      {"first code is the end code", {511, 0}},
      {"code beyond the next free code", {'a', 'b', 259, 511, 0}},
      {"dictionary code after a reset", {'a', 'b', 510, 256, 511, 0}},
      {"no end code", {'a', 'b', 'c', 'd'}},
      {"empty stream", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(expandGuarded(codeStream(c.codes, 9), 9, 64), -1) << c.what;
  }
  Bytes ok;
  EXPECT_EQ(expandGuarded(codeStream({'a', 'b', 257, 256, 511, 0}, 9), 9, 64, &ok), 6);
  EXPECT_EQ(ok, (Bytes{'a', 'b', 'b', 'b', 'a', 'b'}));
}

TEST_F(FlzdTest, TruncatedAndDamagedStreamsStayInsideTheirBuffers) {
  Bytes data = runBytes(5000, 3);
  Bytes random = randomBytes(3000, 4);
  data.insert(data.end(), random.begin(), random.end());
  for (int width : {9, 11, 13}) {
    Bytes stream = compress(data, width);
    // The last bytes may hold only the zero code; three bytes less always cut the end code.
    for (size_t cut = 0; cut + 3 <= stream.size(); cut += 1 + cut / 16) {
      Bytes part(stream.begin(), stream.begin() + cut);
      EXPECT_EQ(expandGuarded(part, width, data.size()), -1) << "cut at " << cut;
    }
    std::mt19937 rng{uint32_t(width)};
    for (int trial = 0; trial < 300; ++trial) {
      Bytes damaged = stream;
      for (int k = 0; k < 3; ++k) damaged[rng() % damaged.size()] ^= uint8_t(1 + rng() % 255);
      int n = expandGuarded(damaged, width, data.size());
      EXPECT_LE(n, int(data.size()));
    }
    EXPECT_EQ(expandGuarded(stream, width, data.size() - 1), -1);
  }
}

TEST_F(FlzdTest, PackingFailsExactlyWhenTheStreamDoesNotFit) {
  for (int width : {9, 13}) {
    for (const Bytes& data : {Bytes{'x'}, randomBytes(900, 5), runBytes(3000, 6)}) {
      const Bytes full = compress(data, width);
      const int size = int(full.size());
      for (int capacity = 0; capacity <= size + 2; ++capacity) {
        Bytes out(size_t(capacity) + 32, 0x5A);
        int n = LZW_compress(data.data(), int(data.size()), out.data(), capacity, width);
        ASSERT_EQ(n, capacity >= size ? size : -1) << "capacity " << capacity;
        for (size_t i = size_t(capacity); i < out.size(); ++i) ASSERT_EQ(out[i], 0x5A) << "capacity " << capacity;
        if (n > 0) {
          EXPECT_EQ(Bytes(out.begin(), out.begin() + n), full);
        }
      }
    }
  }
  uint8_t out[16] = {};
  EXPECT_EQ(LZW_compress(out, 0, out, 16, 11), -1);
  EXPECT_EQ(LZW_compress(out, 4, out + 4, 12, 8), -1);
  EXPECT_EQ(LZW_compress(out, 4, out + 4, 12, 14), -1);
  EXPECT_EQ(LZW_pack(out, 1, out, 12, 11), -1);
}

TEST_F(FlzdTest, BlockHeaderChecks) {
  const uint8_t x[] = {'x', 'y', 'y', 'y'};
  uint8_t block[64];
  const int n = LZW_pack(x, 4, block, sizeof block, 10);
  ASSERT_GT(n, kFlzdHeaderSize);
  EXPECT_EQ(LZW_expand_size(block, n), 4);
  EXPECT_EQ(LZW_expand_size(block, n - 1), -2);
  EXPECT_EQ(LZW_expand_size(block, 12), -2);
  EXPECT_EQ(LZW_expand_size(block, 3), -1);

  uint8_t back[8];
  EXPECT_EQ(LZW_unpack(block, n - 1, back, 8, 11), -1);  // code stream longer than the data
  EXPECT_EQ(LZW_unpack(block, n, back, 3, 11), -2);      // one byte below the unpacked size
  EXPECT_EQ(LZW_unpack(block, n, back, 8, 11), 4);

  Bytes damaged(block, block + n);
  damaged[3] = 'E';
  EXPECT_EQ(LZW_expand_size(damaged.data(), n), -1);
  damaged = Bytes(block, block + n);
  damaged[12] = 14;
  EXPECT_EQ(LZW_expand_size(damaged.data(), n), -3);
  EXPECT_EQ(LZW_unpack(damaged.data(), n, back, 8, 11), -3);
  damaged = Bytes(block, block + n);
  damaged[4] = 3;  // a length field below 4
  EXPECT_EQ(LZW_expand_size(damaged.data(), n), -2);
  damaged = Bytes(block, block + n);
  damaged[8] = 6;  // the header promises more than the stream holds
  EXPECT_EQ(LZW_unpack(damaged.data(), n, back, 8, 11), -1);
}

TEST_F(FlzdTest, BareStreamsUseTheDefaultWidth) {
  Bytes data = runBytes(2000, 9);
  Bytes stream = compress(data, kFlzdNetworkWidth);
  Bytes back(data.size());
  EXPECT_EQ(LZW_unpack(stream.data(), int(stream.size()), back.data(), int(back.size()), kFlzdNetworkWidth),
            int(data.size()));
  EXPECT_EQ(back, data);
}

}  // namespace
