/*
 * Checks a callback-fed stream against a clock that the tests move by hand. The fixture makes a
 * 10000 Hz, 16-bit stream that reads through Counter, and advance moves the clock before the
 * system catches up, so block reads fall at exact moments. The call count tells when a block was
 * asked for, and the received bytes tell which call filled it. The last test leaves time alone and
 * gives createSound parameters it must refuse.
 */
#include "host/snd/sound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "host/os/clock.h"

namespace host::snd {
namespace {

// Counts its calls and fills every block with the call's number.
struct Counter {
  std::atomic<int> calls{0};
  static Result read(Sound* sound, void* data, unsigned int length) {
    void* user = nullptr;
    sound->getUserData(&user);
    auto* self = static_cast<Counter*>(user);
    // The count rises first, so the first block holds 1; memset keeps just the low byte of the
    // number.
    std::memset(data, ++self->calls, length);
    return kOk;
  }
};

class UserStreamTest : public ::testing::Test {
protected:
  void SetUp() override { os::setClock(&clock); }
  // Taken out here because the clock is a member and dies with the fixture.
  void TearDown() override { os::setClock(nullptr); }
  Sound* stream(Counter& counter, int channels = 1, unsigned frames = 1000) {
    CreateSoundExInfo info;
    info.numchannels = channels;
    info.defaultfrequency = 10000;
    info.format = kFormatPcm16;
    info.decodebuffersize = frames;
    info.pcmreadcallback = Counter::read;
    info.userdata = &counter;
    Sound* s = nullptr;
    EXPECT_EQ(system.createSound(nullptr, kOpenUser | kCreateStream | k2D, &info, &s), kOk);
    return s;
  }
  void advance(double ms) {
    clock.advanceMs(ms);
    system.catchUp();
  }

  os::TestClock clock;
  System system;
};

TEST_F(UserStreamTest, ReadsEachBlockWhenPlaybackEntersIt) {
  Counter counter;
  Sound* s = stream(counter, 2);
  Channel* c = nullptr;
  ASSERT_EQ(system.playSound(kChannelFree, s, false, &c), kOk);
  system.catchUp();
  EXPECT_EQ(counter.calls, 1);  // 1000 frames = 100 ms read ahead
  advance(99);
  EXPECT_EQ(counter.calls, 1);
  advance(1);
  EXPECT_EQ(counter.calls, 2);
  // 100 + 250 = 350 ms lies in the fourth block, so the blocks that start at 200 and 300 ms are
  // both read in one catch-up.
  advance(250);
  EXPECT_EQ(counter.calls, 4);
  std::vector<uint8_t> got = s->received();
  // A block is 1000 frames x 2 channels x 2 bytes = 4000 bytes.
  ASSERT_EQ(got.size(), 4u * 4000);
  EXPECT_EQ(got[0], 1);
  EXPECT_EQ(got.back(), 4);
  s->release();
}

TEST_F(UserStreamTest, PauseHoldsAndStopEndsReading) {
  Counter counter;
  Sound* s = stream(counter);
  Channel* c = nullptr;
  system.playSound(kChannelFree, s, false, &c);
  system.catchUp();
  c->setPaused(true);
  // Five blocks' worth of time passes without moving the position, so the 100 ms after resuming
  // reach just the second block.
  advance(500);
  EXPECT_EQ(counter.calls, 1);
  c->setPaused(false);
  advance(100);
  EXPECT_EQ(counter.calls, 2);
  c->stop();
  // Starts as true so that the check proves the call wrote false.
  bool playing = true;
  c->isPlaying(&playing);
  EXPECT_FALSE(playing);
  advance(1000);
  EXPECT_EQ(counter.calls, 2);
  s->release();
  advance(1000);
  EXPECT_EQ(counter.calls, 2);
}

TEST_F(UserStreamTest, OnlyUserStreamsAreMade) {
  CreateSoundExInfo good;
  good.numchannels = 1;
  good.defaultfrequency = 22050;
  good.format = kFormatPcm16;
  good.decodebuffersize = 100;
  good.pcmreadcallback = Counter::read;
  struct Case {
    const char* name;
    uint32_t mode;
    CreateSoundExInfo info;
  };
  // Each copy departs from good in one field, so a refusal can have just one cause.
  CreateSoundExInfo noCallback = good, noChannels = good, nineChannels = good, otherFormat = good;
  noCallback.pcmreadcallback = nullptr;
  noChannels.numchannels = 0;
  nineChannels.numchannels = 9;
  otherFormat.format = 1;
  const Case cases[] = {{"a.wav", kOpenUser | kCreateStream, good}, {nullptr, kCreateStream, good},
                        {nullptr, kOpenUser | kCreateStream, noCallback},
                        {nullptr, kOpenUser | kCreateStream, noChannels},
                        {nullptr, kOpenUser | kCreateStream, nineChannels},
                        {nullptr, kOpenUser | kCreateStream, otherFormat}};
  for (const Case& c : cases) {
    // The non-null start value shows that a failed call clears the pointer.
    Sound* s = reinterpret_cast<Sound*>(1);
    EXPECT_EQ(system.createSound(c.name, c.mode, &c.info, &s), kErrInvalidParam);
    EXPECT_EQ(s, nullptr);
  }
}

}  // namespace
}  // namespace host::snd
