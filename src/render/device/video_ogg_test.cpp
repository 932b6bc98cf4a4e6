/*
 * Tests the Ogg source on files that ogg_writer builds in memory and the fixture saves in the
 * test's folder. They cover opening with and without each stream, decoding to the end and again
 * after a rewind, how full the sound buffer gets, and which output each message goes to. Shortened
 * and altered files must decode to an end without hanging. The sample conversion is static and is
 * tested with no file at all.
 */
#include "render/device/video_ogg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/device/video_fixture.h"
#include "testsupport/video/ogg_writer.h"

namespace c3dlow::test {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

class OggSourceTest : public VideoTest {
protected:
  // Each call rewrites the same v.ogg, so finish reading from one source before opening the next
  // in the same test.
  std::unique_ptr<OggVideoSource> open(const std::string& bytes) {
    return std::make_unique<OggVideoSource>(file("v.ogg", bytes).c_str());
  }
  std::unique_ptr<OggVideoSource> written(const ogg_writer::Spec& spec) { return open(ogg_writer::write(spec)); }
};

TEST_F(OggSourceTest, TheoraWithOrWithoutSoundOpensVorbisAloneDoesNot) {
  auto both = written({.channels = 2});
  ASSERT_EQ(both->IsOpen(), 1);
  EXPECT_EQ(both->GetWidth(), 64);
  EXPECT_EQ(both->GetHeight(), 48);
  EXPECT_EQ(both->GetPixelKind(), 2);
  EXPECT_EQ(both->GetAudioChannels(), 2);
  EXPECT_EQ(both->GetSampleRate(), 22050);
  auto silent = written({.channels = 0});
  ASSERT_EQ(silent->IsOpen(), 1);
  EXPECT_EQ(silent->GetAudioChannels(), 0);
  EXPECT_EQ(silent->GetSampleRate(), 0);
  EXPECT_EQ(silent->DecodeAudio(), 0);
  // Sound alone still sets up Vorbis, but IsOpen needs all three Theora headers.
  auto sound = written({.theora = false, .channels = 1});
  EXPECT_EQ(sound->IsOpen(), 0);
  EXPECT_EQ(sound->GetWidth(), 0);
  EXPECT_EQ(OggVideoSource((folder_ / "none.ogg").c_str()).IsOpen(), 0);
}

TEST_F(OggSourceTest, EveryFrameDecodesAndTheTimeStaysZero) {
  auto s = written({.fpsNumerator = 30000, .fpsDenominator = 1001, .channels = 1});
  EXPECT_EQ(s->GetFrameRate().numerator, 30000);
  EXPECT_EQ(s->GetFrameRate().denominator, 1001);
  // The second pass shows that Rewind brings back all ten frames.
  for (int pass = 0; pass < 2; ++pass) {
    int frames = 0;
    // The skip argument alternates between 0 and 1, yet the count must still be ten, because this
    // source decodes whatever it is.
    while (s->DecodeFrame(frames % 2) > 0) {
      ++frames;
      EXPECT_EQ(s->GetTime(), 0.0f);
      VideoFrame f;
      s->GetFrame(f);
      ASSERT_EQ(f.kind, 2);
      EXPECT_EQ(f.yWidth, 64);
      EXPECT_EQ(f.yHeight, 48);
      // 4:2:0 chroma has half the size each way: 64x48 gives 32x24.
      EXPECT_EQ(f.uvWidth, 32);
      EXPECT_EQ(f.uvHeight, 24);
    }
    EXPECT_EQ(frames, 10) << pass;
    // Rewind parses the headers again and so prints the stream lines again; they are captured to
    // keep the test log quiet.
    CaptureStdout();
    CaptureStderr();
    s->Rewind();
    GetCapturedStdout();
    GetCapturedStderr();
  }
}

TEST_F(OggSourceTest, SoundFillsWholeFramesOfTheBuffer) {
  struct Case {
    int channels;
    int fullSize;
  };
  // Full sizes are in bytes: 8192 samples make 16384, but six channels fit only 1365 whole frames,
  // 1365 * 6 * 2 = 16380.
  for (Case c : {Case{1, 16384}, Case{2, 16384}, Case{6, 16380}}) {
    auto s = written({.channels = c.channels});
    ASSERT_EQ(s->GetAudioChannels(), c.channels);
    int full = 0, total = 0, peak = 0;
    while (s->DecodeAudio() > 0) {
      int size = s->GetAudioDataSize();
      full += size == c.fullSize;
      s->DecodeFrame(0);  // pictures share the pages with the sound
      EXPECT_LE(size, c.fullSize);
      EXPECT_EQ(size % (2 * c.channels), 0);
      total += size;
      for (int i = 0; i < size / 2; ++i) {
        // The cast to int16_t brings back the sign, and int leaves room for the absolute value of
        // -32768.
        peak = std::max(peak, std::abs(int(int16_t(ReadU16LE(s->GetAudioData() + 2 * i)))));
      }
    }
    EXPECT_GT(full, 0);
    // 1 s of a tone at half scale.
    EXPECT_NEAR(total / (2 * c.channels), 22050, 2048) << c.channels;
    // Half of full scale is about 16384; the margin is wide because Vorbis is lossy.
    EXPECT_NEAR(peak, 16384, 2500) << c.channels;
  }
}

TEST(OggPcm, SamplesAreClampedInFloat) {
  const float inf = std::numeric_limits<float>::infinity();
  // Halves show truncation toward zero, 16383.5 to 16383 on both sides. -1.0 gives -32767; only
  // values beyond it reach -32768.
  const std::pair<float, int> cases[] = {{1.5f, 32767},   {-1.5f, -32768},  {NAN, 0},       {inf, 32767},
                                         {-inf, -32768},  {0.5f, 16383},    {-0.5f, -16383}, {1.0f, 32767},
                                         {-1.0f, -32767}, {1e30f, 32767},   {0.0f, 0}};
  for (auto [sample, value] : cases) EXPECT_EQ(OggVideoSource::ToPcm16(sample), value) << sample;
}

TEST_F(OggSourceTest, HeaderMessagesGoWhereTheyBelong) {
  std::string full = ogg_writer::write({.channels = 1});
  // The two first pages end where the second page of the Theora stream begins.
  size_t second = full.find("OggS", full.find("OggS", 4) + 4);
  struct Case {
    const char* name;
    std::string bytes;
    int open;
    // Both texts are compared whole, so a message on the wrong output fails twice.
    std::string out, err;
  };
  const Case cases[] = {
      {"both", full, 1, "Ogg logical stream 7e01 is Theora 64x48 25.00 fps 4:2:0 video\n",
       "Ogg logical stream 7e02 is Vorbis 1 channel 22050 Hz audio.\n"},
      {"cut after the first pages", full.substr(0, second), 0, "",
       "End of file while searching for codec headers.\n"},
      {"theora header refused", ogg_writer::write({.channels = 1, .damagedHeader = 1}), 0,
       "Error parsing Theora stream headers; corrupt stream?\n", ""},
      {"vorbis header refused", ogg_writer::write({.channels = 1, .damagedHeader = 2}), 0, "",
       "Error parsing Vorbis stream headers; corrupt stream?\n"},
      {"headers that end with the file", ogg_writer::write({.frames = 0}), 1,
       "Ogg logical stream 7e01 is Theora 64x48 25.00 fps 4:2:0 video\n", ""},
      {"frame too large", ogg_writer::write({.width = 4112, .height = 2304, .frames = 0}), 0, "",
       "Theora frame 4112x2304 too large.\n"},
  };
  for (const Case& c : cases) {
    // The messages come from the constructor, so capture must start before the source is made.
    CaptureStdout();
    CaptureStderr();
    auto s = open(c.bytes);
    std::string out = GetCapturedStdout(), err = GetCapturedStderr();
    EXPECT_EQ(s->IsOpen(), c.open) << c.name;
    EXPECT_EQ(out, c.out) << c.name;
    EXPECT_EQ(err, c.err) << c.name;
  }
}

// Files cut short anywhere open or not; what opens decodes to its end.
TEST_F(OggSourceTest, PagesCutShort) {
  std::string full = ogg_writer::write({.channels = 2});
  CaptureStdout();
  CaptureStderr();
  // The step is larger than a 37th of the file, which gives at most 37 cuts, the first of them an
  // empty file.
  for (size_t cut = 0; cut < full.size(); cut += full.size() / 37 + 1) {
    std::string bytes = full.substr(0, cut);
    // A page with a damaged body is passed over by its checksum.
    if (cut > 200) bytes[cut / 2] ^= 0x5A;
    auto s = open(bytes);
    if (!s->IsOpen()) continue;
    int frames = 0;
    while (frames < 100 && s->DecodeFrame(0) > 0) ++frames;
    // The limits here and above turn an endless decode into a finished loop.
    for (int i = 0; i < 1000 && s->DecodeAudio() > 0; ++i) {
    }
    VideoFrame f;
    s->GetFrame(f);
  }
  GetCapturedStdout();
  GetCapturedStderr();
}

}  // namespace
}  // namespace c3dlow::test
