/*
 * Checks video playback from the choice of a source by file name, through pacing by the clock, to
 * the picture on a surface or texture and the sound handed to the output. Most tests open a
 * generated file with C3DLow::OpenVideo, call Play and move a test clock with advance(), so the
 * frame due at each moment can be calculated. RoQ frames have shades that rise by a fixed step,
 * which lets shadeAt() tell the frame shown and framesPassed() the frame reached. Sound is read on
 * the output's thread, so those tests call catchUp() before they look at what was received.
 */
#include "render/device/video.h"

#include <gtest/gtest.h>

#include <thread>

#include "host/os/debug_output.h"
#include "platform/endian.h"
#include "render/device/video_fixture.h"
#include "render/device/video_ogg.h"
#include "testsupport/video/ogg_writer.h"

namespace c3dlow::test {
namespace {

using VideoPlaybackTest = VideoTest;

// The name alone decides the class, and a source object comes back even if the file does not
// exist; only IsOpen tells that. An extension with nothing before it, as in ".fmv", gives no
// source.
TEST(VideoSourceChoice, ByTheLastThreeLettersInAnyCase) {
  struct Case {
    const char* name;
    const char* kind;
  };
  const Case cases[] = {{"intro.FMV", "roq"}, {"intro.fmv", "roq"}, {"a.ogg", "ogg"}, {"A.OgG", "ogg"},
                        {"x.og", nullptr},    {".fmv", nullptr},    {"a.avi", nullptr}, {"", nullptr}};
  for (const Case& c : cases) {
    std::unique_ptr<VideoSource> s = OpenVideoSource(c.name);
    std::string kind = !s                                          ? "none"
                       : dynamic_cast<RoqVideoSource*>(s.get())    ? "roq"
                       : dynamic_cast<OggVideoSource*>(s.get())    ? "ogg"
                                                                   : "other";
    EXPECT_EQ(kind, c.kind ? c.kind : "none") << c.name;
    if (s) {
      EXPECT_EQ(s->IsOpen(), 0) << c.name;  // no such file
    }
  }
  EXPECT_EQ(OpenVideoSource(nullptr), nullptr);
}

TEST(VideoPacing, PeriodByTheExactRationalRate) {
  struct Case {
    FrameRate rate;
    double ms;
  };
  // Rates that cannot be used fall back to 40 ms: a zero or negative numerator, a zero
  // denominator, and rates too fast or too slow, such as 1000 fps or one frame in two seconds. 240
  // fps and 1 fps are still taken as they are. 30000/1001 gives 1000 * 1001 / 30000 = 33.3667 ms.
  const Case cases[] = {{{25, 1}, 40.0},   {{30000, 1001}, 33.3667}, {{24, 1}, 41.6667}, {{0, 1}, 40.0},
                        {{25, 0}, 40.0},   {{1000, 1}, 40.0},        {{240, 1}, 4.1667}, {{1, 2}, 40.0},
                        {{-25, 1}, 40.0},  {{1, 1}, 1000.0}};
  for (const Case& c : cases) {
    EXPECT_NEAR(FramePeriodMs(c.rate), c.ms, 1e-3) << c.rate.numerator << "/" << c.rate.denominator;
  }
}

TEST_F(VideoPlaybackTest, OpensIntoASurfaceOrOnIntelIntoATexture) {
  // The profile picks the target: intel2572 plays into a texture, sm2 into a surface, and exactly
  // one of the two pointers is set.
  for (const char* profile : {"sm2", "intel2572"}) {
    create(640, 480, 32, 1, profile);
    C3DLowVideo* v = low->OpenVideo(roq({}).c_str());
    ASSERT_NE(v, nullptr) << profile;
    EXPECT_EQ(v->GetWidth(), 32);
    EXPECT_EQ(v->GetHeight(), 16);
    EXPECT_EQ(v->isPlaying(), 0);
    EXPECT_EQ(v->isPaused(), 0);
    bool intel = std::string(profile) == "intel2572";
    EXPECT_EQ(v->targetTexture() != nullptr, intel);
    EXPECT_EQ(v->targetSurface() != nullptr, !intel);
    // A video without sound has neither a sound nor a lock.
    EXPECT_EQ(v->soundStream(), nullptr);
    EXPECT_FALSE(v->hasLock());
    // The first frame is shown at once.
    EXPECT_NEAR(shadeAt(*v), RoqSpec::kShade0, 3);
    EXPECT_EQ(low->local().videos, v);
    // The destructor takes the video out of the device's list. It is deleted here, before the next
    // round calls create() again.
    delete v;
    EXPECT_EQ(low->local().videos, nullptr);
  }
}

TEST_F(VideoPlaybackTest, FilesThatCannotBeOpenedGiveNoVideo) {
  create(640, 480, 32, 1);
  EXPECT_EQ(low->OpenVideo((folder_ / "missing.fmv").c_str()), nullptr);
  EXPECT_EQ(low->OpenVideo(file("v.fmv", "not a video at all").c_str()), nullptr);
  // The bytes are a valid RoQ file, so it is the name that refuses it. In all three cases nothing
  // may be left in the list.
  EXPECT_EQ(low->OpenVideo(file("v.avi", roqBytes({})).c_str()), nullptr);
  EXPECT_EQ(low->local().videos, nullptr);
}

TEST_F(VideoPlaybackTest, TheListIsNewestFirstAndShutdownClosesIt) {
  create(640, 480, 32, 1);
  C3DLowVideo* a = low->OpenVideo(roq({}, "a.fmv").c_str());
  C3DLowVideo* b = low->OpenVideo(roq({}, "b.fmv").c_str());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(low->local().videos, b);
  EXPECT_EQ(b->next, a);
  // Shutdown empties the list itself, so a and b must not be deleted or used afterwards.
  low->Shutdown();
  EXPECT_EQ(low->local().videos, nullptr);
}

// A RoQ video paces at 24 fps: the frame k is shown from k x 41.667 ms on.
TEST_F(VideoPlaybackTest, UpdatesEvery100MsPassOverFramesAndShowTheNext) {
  create(640, 480, 32, 1);
  C3DLowVideo* v = low->OpenVideo(roq({.frames = 40}).c_str());
  ASSERT_NE(v, nullptr);
  v->Play(0);
  // Opening has already decoded frame 0, so the count is one ahead of the index of the frame
  // shown.
  int passed = roqOf(*v).framesPassed();
  for (int update = 1; update <= 8; ++update) {
    advance(100);
    int now = roqOf(*v).framesPassed();
    // 100 ms hold 2.4 periods of 41.667 ms, so an update moves on by two frames or by three,
    // depending on the remainder carried over.
    EXPECT_GE(now - passed, 2) << update;
    EXPECT_LE(now - passed, 3) << update;
    // The picture is the last frame decoded, never one passed over.
    EXPECT_NEAR(shadeAt(*v), (RoqSpec::kShade0 + (now - 1) * RoqSpec::kShadeStep) & 0xFF, 3) << update;
    passed = now;
  }
  // 800 ms at 41.667 ms a frame: frame 19 is due, frame 20 not yet.
  EXPECT_EQ(passed, 20);
}

TEST_F(VideoPlaybackTest, AStallOverOneSecondCatchesUpOnly200Ms) {
  create(640, 480, 32, 1);
  C3DLowVideo* v = low->OpenVideo(roq({.frames = 40}).c_str());
  v->Play(0);
  // Without the limit 1500 ms would make frame 36 due. With 200 ms on the clock it is frame 4, as
  // 200 / 41.667 = 4.8, and the 1 stands for the frame decoded on opening.
  advance(1500);
  // The clock is reset to now - 200: three frames passed over, one decoded.
  EXPECT_EQ(roqOf(*v).framesPassed(), 1 + 4);
  // Now 205 ms have passed by the reset clock, still short of frame 5 at 208.3 ms. A move here
  // would mean that the stall was being caught up after all.
  advance(5);
  EXPECT_EQ(roqOf(*v).framesPassed(), 1 + 4);
}

TEST_F(VideoPlaybackTest, PauseHoldsThePictureAndPlayResumes) {
  create(640, 480, 32, 1);
  C3DLowVideo* v = low->OpenVideo(roq({.frames = 40}).c_str());
  v->Play(0);
  advance(50);
  v->Pause();
  // A second Pause must change nothing, neither the state nor the time at which playing goes on.
  v->Pause();
  EXPECT_EQ(v->isPaused(), 1);
  int passed = roqOf(*v).framesPassed();
  advance(500);
  EXPECT_EQ(roqOf(*v).framesPassed(), passed);
  v->Play(0);
  EXPECT_EQ(v->isPaused(), 0);
  EXPECT_EQ(v->isPlaying(), 1);
  advance(50);
  // 50 ms before the pause and 50 ms after it make 100 ms, which is past frame 2 at 83.3 ms and
  // short of frame 3 at 125 ms. Had the pause counted, frame 14 would be due at 600 ms.
  EXPECT_EQ(roqOf(*v).framesPassed(), passed + 1);
}

TEST_F(VideoPlaybackTest, AtTheEndItStopsAndRewindsOrLoops) {
  create(640, 480, 32, 1);
  const std::string path = roq({.frames = 3});
  C3DLowVideo* once = low->OpenVideo(path.c_str());
  C3DLowVideo* looping = low->OpenVideo(path.c_str());
  once->Play(0);
  looping->Play(1);
  // Three frames last 125 ms and the loop covers 420 ms, so both videos pass their end well before
  // it is over.
  for (int i = 0; i < 10; ++i) advance(42);
  EXPECT_EQ(once->isPlaying(), 0);
  EXPECT_EQ(roqOf(*once).framesPassed(), 0);
  EXPECT_EQ(once->GetPosition(), 0.0f);
  // Its last picture stays.
  EXPECT_NEAR(shadeAt(*once), RoqSpec::kShade0 + 2 * RoqSpec::kShadeStep, 3);
  EXPECT_EQ(looping->isPlaying(), 1);
  EXPECT_GT(roqOf(*looping).framesPassed(), 0);
  // Play starts a stopped video from the start.
  once->Play(0);
  advance(42);
  // A rewound source has passed no frame, so the first update after Play decodes frame 0 and the
  // count is 1. This differs from a video just opened, which starts with 1.
  EXPECT_EQ(roqOf(*once).framesPassed(), 1);
  once->Stop();
  EXPECT_EQ(once->isPlaying(), 0);
  EXPECT_EQ(roqOf(*once).framesPassed(), 0);
}

// Every source at its own rate: the last of 10 frames is shown until 10 periods have
// passed, and the next update after that ends the video.
TEST_F(VideoPlaybackTest, TenFramesLastTenPeriods) {
  create(640, 480, 32, 1);
  struct Case {
    const char* name;
    std::string bytes;
    int lastPlayingMs;
  };
  // The limit is the last whole millisecond within ten periods: 416.67 gives 416 and 333.67 gives
  // 333. At 25 fps the periods end at 400 exactly, and the video still plays then; it takes 401 to
  // end it. The Ogg files name no frame count, so they rely on the writer's default being 10.
  const Case cases[] = {
      {"r.fmv", roqBytes({.frames = 10}), 416},
      {"a.ogg", ogg_writer::write({.fpsNumerator = 25, .fpsDenominator = 1}), 400},
      {"b.ogg", ogg_writer::write({.fpsNumerator = 30000, .fpsDenominator = 1001}), 333},
  };
  for (const Case& c : cases) {
    // Every case starts from the same clock value, so the rounding of the times does not depend on
    // the cases before it.
    clock.setMs(1000);
    C3DLowVideo* v = low->OpenVideo(file(c.name, c.bytes).c_str());
    ASSERT_NE(v, nullptr) << c.name;
    v->Play(0);
    for (int ms = 1; ms <= c.lastPlayingMs; ++ms) {
      // Steps of 1 ms pin the end to one update; longer steps could jump over the boundary and
      // hide an error of a frame.
      advance(1);
      ASSERT_EQ(v->isPlaying(), 1) << c.name << " at " << ms;
    }
    advance(1);
    EXPECT_EQ(v->isPlaying(), 0) << c.name;
    delete v;
  }
}

TEST_F(VideoPlaybackTest, PositionIsTheFractionOfFramesForRoqAndZeroForOgg) {
  create(640, 480, 32, 1);
  C3DLowVideo* r = low->OpenVideo(roq({.frames = 10}).c_str());
  C3DLowVideo* o = low->OpenVideo(file("a.ogg", ogg_writer::write({})).c_str());
  ASSERT_TRUE(r && o);
  // One of ten frames is passed before Play, because opening decodes the first.
  EXPECT_FLOAT_EQ(r->GetPosition(), 0.1f);
  r->Play(0);
  o->Play(0);
  for (int i = 0; i < 4; ++i) {
    advance(42);
    EXPECT_FLOAT_EQ(r->GetPosition(), roqOf(*r).framesPassed() / 10.0f);
    EXPECT_EQ(o->GetPosition(), 0.0f);
  }
}

// Collects the debug output for as long as it lives and then puts the previous observer back. The
// callback holds this object's address, so it must stay where it was constructed.
struct VideoDebugLines {
  VideoDebugLines() {
    previous = host::os::setDebugOutputObserver(
        [this](const std::string&, const std::string& text) { lines.push_back(text); });
  }
  ~VideoDebugLines() { host::os::setDebugOutputObserver(previous); }
  // Whole texts are compared, so the line end belongs to the text searched for.
  int count(const std::string& text) const { return static_cast<int>(std::count(lines.begin(), lines.end(), text)); }
  std::vector<std::string> lines;
  host::os::DebugOutputObserver previous;
};

TEST_F(VideoPlaybackTest, DisplayChecksTheRectangleOnlyOnASurface) {
  const std::string invalid = "C3DLowVideo::Display(): Invalid Rect\n";
  for (const char* profile : {"sm2", "intel2572"}) {
    create(640, 480, 32, 1, profile);
    C3DLowVideo* v = low->OpenVideo(roq({}).c_str());
    ASSERT_NE(v, nullptr);
    VideoDebugLines debug;
    ASSERT_EQ(low->BeginFrame(), 1);
    bool surface = v->targetSurface() != nullptr;
    if (surface) low->EndScene();  // StretchRect runs outside a scene
    v->Display(0, 0, 640, 480);
    v->Display(10, 10, 641, 100);
    // Only the second rectangle is bad, with its right edge of 641 on a screen 640 wide. The
    // surface path reports it once; the texture path reports nothing.
    EXPECT_EQ(debug.count(invalid), surface ? 1 : 0) << profile;
    if (!surface) {
      // On a texture both calls draw, and entry 1 is the rectangle that a surface would have
      // refused.
      ASSERT_EQ(device().drawLog().draws().size(), 2u);
      const gfx::DrawRecord& d = device().drawLog().draws()[1];
      EXPECT_EQ(d.stages[0].texture, v->targetTexture());
      EXPECT_EQ(d.draw.type, gfx::D3DPT_TRIANGLESTRIP);
      uint32_t op = 0;
      device().GetTextureStageState(0, gfx::D3DTSS_COLOROP, &op);
      EXPECT_EQ(op, gfx::D3DTOP_MODULATE);
    }
  }
}

TEST_F(VideoPlaybackTest, SurfacesAreMadeAgainAfterAReset) {
  create(640, 480, 32, 1);
  C3DLowVideo* v = low->OpenVideo(roq({}).c_str());
  v->Play(0);
  advance(42);
  int shade = shadeAt(*v);
  device().loseDevice(1);
  EXPECT_EQ(frame(), 0);
  low->Present(1);
  ASSERT_EQ(frame(), 1);
  ASSERT_NE(v->targetSurface(), nullptr);
  // The new surface starts without the picture, so it has to be filled again with the frame shown
  // before the device was lost.
  EXPECT_EQ(shadeAt(*v), shade);
}

// The PCM the source decodes, chunk after chunk.
std::vector<uint8_t> decodedPcm(VideoSource& s) {
  // The source decodes each chunk into the same buffer, so the bytes are copied out before the
  // next DecodeAudio. The final Rewind leaves the source ready to play.
  std::vector<uint8_t> pcm;
  while (s.DecodeAudio() > 0) pcm.insert(pcm.end(), s.GetAudioData(), s.GetAudioData() + s.GetAudioDataSize());
  s.Rewind();
  return pcm;
}

TEST_F(VideoPlaybackTest, TheStreamGetsExactlyTheDecodedSoundInOrder) {
  create(640, 480, 32, 1);
  // 3 s of sound in chunks of 0.1 s; two reads of 2 s each cross chunk boundaries.
  const std::string path = roq({.width = 16, .height = 16, .frames = 80, .channels = 1, .soundChunks = 30});
  std::vector<uint8_t> expected = decodedPcm(*OpenVideoSource(path.c_str()));
  ASSERT_EQ(expected.size(), 30u * 2205 * 2);
  C3DLowVideo* v = low->OpenVideo(path.c_str());
  ASSERT_NE(v->soundStream(), nullptr);
  EXPECT_TRUE(v->hasLock());
  v->Play(0);
  // The reads run on the output's thread while the main thread updates.
  for (int ms = 0; ms < 3000; ms += 10) advance(10);
  host::snd::system().catchUp();
  std::vector<uint8_t> got = v->soundStream()->received();
  // Two reads of 44100 samples of 2 bytes make 176400 bytes. The sound fills the first 30 * 2205 *
  // 2 = 132300, and the remaining 44100 must be zero.
  ASSERT_EQ(got.size(), 2u * 44100 * 2);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.begin()));
  EXPECT_TRUE(std::all_of(got.begin() + std::ptrdiff_t(expected.size()), got.end(), [](uint8_t b) { return b == 0; }));
  delete v;
}

TEST_F(VideoPlaybackTest, EmptySoundChunksEndARequestWithSilence) {
  create(640, 480, 32, 1);
  roq_writer::Writer w;
  w.signature();
  w.info(16, 16);
  w.jpegFrame(16, 16, 50);
  // A request may not go on through empty chunks without end: after a number of them it gives up
  // and fills the rest with zeros. A hundred are enough that the first read stops before the chunk
  // with data.
  for (int i = 0; i < 100; ++i) w.sound(false, 0, {});
  w.sound(false, 0x100, {1, 1, 1});
  for (int i = 0; i < 100; ++i) w.jpegFrame(16, 16, 50);
  C3DLowVideo* v = low->OpenVideo(file("e.fmv", w.bytes).c_str());
  v->Play(0);
  // No time has passed since Play, so one request of 2 s, 88200 bytes, is all that has been made.
  host::snd::system().catchUp();
  std::vector<uint8_t> first = v->soundStream()->received();
  ASSERT_EQ(first.size(), 88200u);
  EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](uint8_t b) { return b == 0; }));
  // The next read goes on past the rest of the empty chunks.
  for (int i = 0; i < 200; ++i) advance(10);
  host::snd::system().catchUp();
  std::vector<uint8_t> second = v->soundStream()->received();
  ASSERT_EQ(second.size(), 2u * 88200);
  // The second read begins at byte 88200, and its first sample is the predictor 0x100 plus the
  // step of byte 1, which is 1.
  EXPECT_EQ(ReadU16LE(second.data() + 88200), 0x101);
}

// Restarts by looping give the sound a new channel each time while the output reads
// on its own thread.
TEST_F(VideoPlaybackTest, LoopingWithSoundUnderLoad) {
  create(640, 480, 32, 1);
  C3DLowVideo* v = low->OpenVideo(roq({.width = 16, .height = 16, .frames = 10, .channels = 2, .soundChunks = 30}).c_str());
  v->Play(1);
  for (int i = 0; i < 300; ++i) {
    // Ten frames last 417 ms, so steps of 30 ms loop again and again, and every seventh step of
    // 2100 ms is a stall over one second.
    advance(i % 7 == 0 ? 2100 : 30);
    if (i % 50 == 0) v->Pause();
    if (i % 50 == 1) v->Play(1);
    EXPECT_GE(v->GetPosition(), 0.0f);
  }
  host::snd::system().catchUp();
  // A request is 44100 stereo samples of 4 bytes. Whatever a restart or pause does in between, it
  // must be answered in full, so the total stays a multiple of 176400.
  EXPECT_EQ(v->soundStream()->received().size() % (44100 * 4), 0u);
  EXPECT_GE(v->soundStream()->received().size(), 44100u * 4);
  v->Stop();
  delete v;
}

}  // namespace
}  // namespace c3dlow::test
