/*
 * Writes small RoQ files with a Writer, opens each through a RoqVideoSource and compares what
 * comes out with values worked out by hand. The fixture's open() saves the bytes and constructs
 * the source, and decodeAll() then runs the picture and sound streams to their ends. The tests go
 * from the signature and the scan, through the frame table, skipping and the DPCM and
 * vector-quantised decoding, to files damaged on purpose. JPEG frames carry a flat shade, so a
 * single pixel value tells which frame was decoded, within 3 for the loss of the coding.
 */
#include "render/device/video_roq.h"

#include <gtest/gtest.h>

#include "platform/endian.h"
#include "render/device/video_fixture.h"

namespace c3dlow::test {
namespace {

using roq_writer::Writer;

class RoqSourceTest : public VideoTest {
protected:
  // The same file name serves every call, so a test that opens several files is done with one
  // source before it asks for the next.
  std::unique_ptr<RoqVideoSource> open(const std::string& bytes) {
    return std::make_unique<RoqVideoSource>(file("v.fmv", bytes).c_str());
  }
  // Decodes every frame (and separately every sound chunk) up to a bound.
  static int decodeAll(RoqVideoSource& s) {
    // The bounds of 1000 keep a source that never reports its end from hanging the test. Only
    // picture frames are counted; the sound loop runs for its effect on the source.
    int frames = 0;
    while (frames < 1000 && s.DecodeFrame(0) > 0) ++frames;
    for (int i = 0; i < 1000 && s.DecodeAudio() > 0; ++i) {
    }
    return frames;
  }
};

// The id 0x1084, the size 0xFFFFFFFF and the argument 30 are each enough alone. {0x1000, 0, 30}
// opens by its argument, while {0x1000, 0, 24} matches in none of the three and stays closed.
TEST_F(RoqSourceTest, OneMatchingSignatureFieldSuffices) {
  struct Case {
    uint16_t id;
    uint32_t size;
    uint16_t argument;
    int open;
  };
  const Case cases[] = {{0x1084, 0xFFFFFFFF, 30, 1}, {0x1084, 0, 24, 1}, {0x1000, 0xFFFFFFFF, 24, 1},
                        {0x1000, 0, 30, 1},          {0x1000, 0, 24, 0}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    Writer w;
    w.signature(c.id, c.size, c.argument);
    w.info(32, 16);
    w.jpegFrame(32, 16, 90);
    EXPECT_EQ(open(w.bytes)->IsOpen(), c.open) << std::hex << c.id << " " << c.size << " " << c.argument;
  }
  // The two bytes are the right id in little-endian order, but a head takes 8 bytes, so the file
  // is too short to open.
  EXPECT_EQ(open("\x84\x10")->IsOpen(), 0);
}

TEST_F(RoqSourceTest, ScanFindsSizeFramesAndSound) {
  auto s = open(roqBytes({.frames = 7, .channels = 2, .soundChunks = 3, .soundBytes = 100}));
  ASSERT_EQ(s->IsOpen(), 1);
  EXPECT_EQ(s->GetWidth(), 32);
  EXPECT_EQ(s->GetHeight(), 16);
  EXPECT_EQ(s->frameTable().size(), 7u);
  EXPECT_EQ(s->GetAudioChannels(), 2);
  EXPECT_EQ(s->GetSampleRate(), 22050);
  EXPECT_EQ(s->GetFrameRate().numerator, 24);
  EXPECT_EQ(s->GetPixelKind(), 1);
  EXPECT_EQ(decodeAll(*s), 7);
  // The time is a fraction of the frames, not seconds: 7 of 7 passed gives 1.0.
  EXPECT_FLOAT_EQ(s->GetTime(), 1.0f);
}

// The positions in an index are absolute and the index stands before the frames, so its size has
// to be known before it is written: a head of 8 bytes, the count, two positions and three more
// words, 8 + 4 * 6 = 32 bytes.
TEST_F(RoqSourceTest, AnIndexAfterTheInfoEndsTheScan) {
  Writer w;
  w.signature();
  w.info(32, 16);
  // The index names frames 0 and 2 of the four that follow it.
  size_t indexAt = w.bytes.size(), indexSize = 8 + 4 * (2 + 4);
  std::vector<uint32_t> at;
  Writer frames;
  // jpegFrame answers the offset within its own writer, hence the start of the frames in the final
  // file is added. The shades are 0, 40, 80 and 120.
  for (int k = 0; k < 4; ++k) at.push_back(uint32_t(indexAt + indexSize + frames.jpegFrame(32, 16, uint8_t(40 * k))));
  w.index({at[0], at[2]}, 1, 0, 4096);
  w.bytes += frames.bytes;
  auto s = open(w.bytes);
  ASSERT_EQ(s->IsOpen(), 1);
  EXPECT_EQ(s->frameTable(), (std::vector<int64_t>{at[0], at[2]}));
  // No sound chunk was written, so the channel count can only come from the index.
  EXPECT_EQ(s->GetAudioChannels(), 1);
  // Skipping goes by the table: from frame 0 straight to frame 2.
  EXPECT_EQ(s->DecodeFrame(1), 1);
  // DecodeFrame(1) only moved on by one table entry. This call decodes entry 1, which is frame 2,
  // and so the shade is 80.
  EXPECT_EQ(s->DecodeFrame(0), 1);
  VideoFrame f;
  s->GetFrame(f);
  EXPECT_NEAR(f.pixels[1], 80, 3);
}

// A skip moves the position without decoding, and it is refused unless a frame is left after it.
// With 3 frames and 2 passed, skipping 1 would leave none, so the answer is 0 and the last frame
// can still be decoded by DecodeFrame(0).
TEST_F(RoqSourceTest, SkippingPastTheLastFrameAnswersZeroAndKeepsThePosition) {
  auto s = open(roqBytes({.frames = 3}));
  EXPECT_EQ(s->DecodeFrame(0), 1);
  EXPECT_EQ(s->DecodeFrame(1), 1);
  EXPECT_EQ(s->framesPassed(), 2);
  EXPECT_EQ(s->DecodeFrame(1), 0);
  EXPECT_EQ(s->framesPassed(), 2);
  EXPECT_EQ(s->DecodeFrame(0), 1);
  VideoFrame f;
  s->GetFrame(f);
  EXPECT_NEAR(f.pixels[1], RoqSpec::kShade0 + 2 * RoqSpec::kShadeStep, 3);
  EXPECT_EQ(s->DecodeFrame(0), 0);
  s->Rewind();
  EXPECT_EQ(s->framesPassed(), 0);
  EXPECT_EQ(s->DecodeFrame(0), 1);
}

TEST_F(RoqSourceTest, DpcmTableAndPredictors) {
  // The edges of both halves: 127 gives 127 * 127 = 16129, 128 starts again at 0, and 255 gives
  // -(127 * 127).
  const std::pair<uint8_t, int> steps[] = {{0, 0}, {1, 1}, {127, 16129}, {128, 0}, {129, -1}, {255, -16129}};
  for (auto [b, value] : steps) EXPECT_EQ(roq::DpcmStep(b), value) << int(b);
  Writer w;
  w.signature();
  w.info(32, 16);
  // A stereo chunk takes its starting values from the two bytes of the argument, each as a high
  // byte: 0x1200 and 0x3400. The data bytes then alternate between the channels, so 2 adds 4 to
  // the first and 130 takes 4 from the second.
  w.sound(true, 0x1234, {0, 0, 2, 130});
  // A mono chunk starts from the whole argument, and nothing carries over from the chunk before:
  // 0x1234 + 0, then 0x81 takes off 1.
  w.sound(false, 0x1234, {0, 0x81});
  w.sound(false, 0xFFFF, {0x02});  // wraps through 16 bits
  auto s = open(w.bytes);
  auto samples = [&] {
    std::vector<int16_t> out(size_t(s->GetAudioDataSize() / 2));
    for (size_t i = 0; i < out.size(); ++i) out[i] = int16_t(ReadU16LE(s->GetAudioData() + 2 * i));
    return out;
  };
  ASSERT_EQ(s->DecodeAudio(), 1);
  EXPECT_EQ(samples(), (std::vector<int16_t>{0x1200, 0x3400, 0x1204, 0x3400 - 4}));
  ASSERT_EQ(s->DecodeAudio(), 1);
  EXPECT_EQ(samples(), (std::vector<int16_t>{0x1234, 0x1233}));
  ASSERT_EQ(s->DecodeAudio(), 1);
  EXPECT_EQ(samples(), (std::vector<int16_t>{3}));
  EXPECT_EQ(s->DecodeAudio(), 0);
  EXPECT_EQ(s->GetAudioDataSize(), 0);
}

TEST_F(RoqSourceTest, DpcmRoundTrip) {
  std::vector<int16_t> tone = roq_writer::tone(3000), expected;
  Writer w;
  w.signature();
  w.info(32, 16);
  // The encoder also hands back the values a decoder must arrive at. Those are compared exactly,
  // the tone itself only within a tolerance, because the steps are squares and up to 127 * 127 -
  // 126 * 126 = 253 apart.
  w.sound(false, 0, roq_writer::dpcm(tone, 0, &expected));
  auto s = open(w.bytes);
  ASSERT_EQ(s->DecodeAudio(), 1);
  ASSERT_EQ(s->GetAudioDataSize(), 6000);
  for (size_t i = 0; i < tone.size(); ++i) {
    int16_t got = int16_t(ReadU16LE(s->GetAudioData() + 2 * i));
    ASSERT_EQ(got, expected[i]) << i;
    ASSERT_NEAR(got, tone[i], 260) << i;  // the table's steps near the tone's slope
  }
}

TEST_F(RoqSourceTest, VqFramesPlayButNeverReachThePicture) {
  Writer w;
  w.signature();
  w.info(32, 16);
  w.codebook(4, 2, 200);
  for (int k = 0; k < 5; ++k) {
    // Two macroblocks: the first filled from 4x4 vector 1 (code 2), the second
    // moved (code 1) and split down to 2x2 cells (code 3).
    std::string codes = {char(0xAA), char(0xAA), 1, 1, 1, 1, char(0x57), char(0xFF), char(0x11), 2, 3, 1, 0};
    w.vqFrame(codes, k ? 0x0102 : 0);
    w.sound(false, 0, {1, 2, 3});
  }
  auto s = open(w.bytes);
  ASSERT_EQ(s->IsOpen(), 1);
  EXPECT_EQ(s->GetAudioChannels(), 1);
  EXPECT_EQ(decodeAll(*s), 5);
  VideoFrame f;
  s->GetFrame(f);
  ASSERT_EQ(f.kind, 1);
  // The vector-quantised frames count as decoded, but they end in the decoder's own planes. The
  // RGBA-sized picture of 32 * 16 * 4 bytes keeps its zeros, while the reference planes hold the
  // codebook's 200.
  for (int i = 0; i < 32 * 16 * 4; ++i) ASSERT_EQ(f.pixels[i], 0) << i;
  EXPECT_EQ(s->vq().reference().y[0], 200);
  EXPECT_FLOAT_EQ(s->GetTime(), 1.0f);
}

// Mutations of a file with every chunk kind: each opens or not, and decoding ends
// without reading outside its buffers (run under AddressSanitizer).
TEST_F(RoqSourceTest, DamagedFilesFailOrKeepTheLastPicture) {
  Writer base;
  base.signature();
  base.info(32, 16);
  size_t index = base.bytes.size();
  base.index({0}, 1, 0, 1000);
  size_t jpeg = base.jpegFrame(32, 16, 100);
  size_t codebook = base.bytes.size();
  base.codebook(4, 2, 50);
  size_t vq = base.vqFrame(std::string(40, char(0xFF)), 0x7F80);
  base.sound(true, 0x1234, std::vector<uint8_t>(64, 7));
  // This frame differs in size from the 32 x 16 of the info chunk, and its shade of 200 would give
  // it away if it were ever copied to the picture.
  base.jpegFrame(64, 32, 200);
  std::vector<size_t> heads;
  for (size_t p = 8; p + 8 <= base.bytes.size(); p += 8 + ReadU32LE(base.bytes.data() + p + 2)) heads.push_back(p);
  // The index is cut out of the plain fixture so that the scan reads the chunks.
  std::string plain = base.bytes.substr(0, index) + base.bytes.substr(jpeg);
  auto withU32 = [](std::string bytes, size_t at, uint32_t value) {
    WriteU32LE(bytes.data() + at, value);
    return bytes;
  };
  auto withU16 = [](std::string bytes, size_t at, uint16_t value) {
    WriteU16LE(bytes.data() + at, value);
    return bytes;
  };
  struct Case {
    std::string name;
    std::string bytes;
  };
  std::vector<Case> cases = {
      {"index n past its payload", withU32(base.bytes, index + 8, 1000)},
      {"index n of 0xFFFFFFFF", withU32(base.bytes, index + 8, 0xFFFFFFFF)},
      {"index position past the file", withU32(base.bytes, index + 12, 0x7FFFFFF0)},
      {"info payload 0xFFFFFFFF", withU32(base.bytes, 18, 0xFFFFFFFF)},
      {"info of 65535 x 65535", withU32(base.bytes, 24, 0xFFFFFFFF)},
      {"codebook counts past the payload", withU16(plain, codebook - (index - jpeg) + 6, 0xFFFF)},
      {"vq motion and codes past the planes", plain},
  };
  for (size_t h : heads) {
    if (h < index) continue;
    // Cutting out the index moves everything from the first JPEG frame on forward by jpeg - index
    // bytes, so the head at jpeg is found at index in the plain file.
    size_t at = h >= jpeg ? h - (jpeg - index) : h;
    if (h >= jpeg) {
      cases.push_back({"payload 0xFFFFFFFF at " + std::to_string(at), withU32(plain, at + 2, 0xFFFFFFFF)});
      cases.push_back({"payload 0 at " + std::to_string(at), withU32(plain, at + 2, 0)});
    }
    cases.push_back({"cut at head " + std::to_string(h), base.bytes.substr(0, h)});
    // Five bytes stop within the 8-byte head; the 12 of the next case reach 4 bytes past it.
    cases.push_back({"cut inside head " + std::to_string(h), base.bytes.substr(0, h + 5)});
    cases.push_back({"cut inside payload " + std::to_string(h), base.bytes.substr(0, h + 12)});
  }
  (void)vq;
  for (const Case& c : cases) {
    auto s = open(c.bytes);
    if (!s->IsOpen()) continue;
    decodeAll(*s);
    VideoFrame f;
    s->GetFrame(f);
    // Only the 32 x 16 frame of shade 100 may reach the picture.
    if (f.kind == 1) {
      EXPECT_TRUE(f.pixels[1] == 0 || std::abs(f.pixels[1] - 100) <= 3) << c.name;
    }
    // The second run starts from whatever state the damaged chunks left behind, which a single
    // pass would not exercise.
    s->Rewind();
    decodeAll(*s);
  }
}

}  // namespace
}  // namespace c3dlow::test
