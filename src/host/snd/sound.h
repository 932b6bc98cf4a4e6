#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The sound layer's user streams: sounds whose samples a read callback supplies, and
// the channels that play them. The null output has no device: its own thread asks
// each playing stream for the blocks the clock in force has reached (the test clock
// in tests) and keeps what it received, so tests can read the played PCM.
namespace host::snd {

using Result = int;
constexpr Result kOk = 0;
constexpr Result kErrInvalidParam = 37;

// Mode bits (a user stream is kOpenUser | kCreateStream with the rest as it likes).
constexpr uint32_t kLoopNormal = 0x2;
constexpr uint32_t k2D = 0x8;
constexpr uint32_t kHardware = 0x20;
constexpr uint32_t kCreateStream = 0x80;
constexpr uint32_t kOpenUser = 0x400;
constexpr int kFormatPcm16 = 2;
// playSound's channel index: any free channel.
constexpr int kChannelFree = -1;

class Sound;
// Fills length bytes of data; called on the output's thread.
using PcmReadCallback = Result (*)(Sound* sound, void* data, unsigned int length);

struct CreateSoundExInfo {
  int cbsize = 0;
  unsigned int length = 0;
  int numchannels = 0;
  int defaultfrequency = 0;
  int format = 0;
  unsigned int decodebuffersize = 0;
  PcmReadCallback pcmreadcallback = nullptr;
  void* userdata = nullptr;
};

class System;

class Sound {
public:
  // Stops its channels; the callback is not called after this answers.
  Result release();
  Result getUserData(void** data) const;
  // Every byte the output read from the stream so far (tests).
  std::vector<uint8_t> received() const;

private:
  friend class System;
  friend class Channel;
  Sound(System& system, const CreateSoundExInfo& info) : system_(system), info_(info) {}
  System& system_;
  CreateSoundExInfo info_;
  std::vector<uint8_t> received_;
};

class Channel {
public:
  Result setPaused(bool paused);
  Result getPaused(bool* paused) const;
  Result stop();
  Result isPlaying(bool* playing) const;

private:
  friend class System;
  Channel(Sound& sound, int64_t startTick) : sound_(&sound), startTick_(startTick) {}
  Sound* sound_;
  bool paused_ = false;
  bool playing_ = true;
  // Clock ticks at which it started, spent paused, and when the pause began.
  int64_t startTick_;
  int64_t pausedTicks_ = 0;
  int64_t pauseTick_ = 0;
  // Blocks read so far.
  uint64_t blocks_ = 0;
};

class System {
public:
  System();
  ~System();
  System(const System&) = delete;
  System& operator=(const System&) = delete;

  // Only user streams (name null, kOpenUser | kCreateStream, 16-bit PCM, a callback,
  // 1..8 channels, a rate and a block size) are made.
  Result createSound(const char* name, uint32_t mode, const CreateSoundExInfo* info, Sound** out);
  Result playSound(int channelIndex, Sound* sound, bool paused, Channel** out);
  // Returns once the output has read every block due at the clock's present time.
  void catchUp();

private:
  friend class Sound;
  friend class Channel;
  void run();
  // One pass: every playing stream gets the blocks it is due; answers whether any
  // callback ran.
  bool pass();
  int64_t now() const;
  void releaseSound(Sound* sound);

  // Guards the lists and channel fields; never held during a callback.
  mutable std::mutex state_;
  // Held for a whole pass, so that a released sound is never read again.
  std::mutex mixing_;
  std::condition_variable passed_;
  uint64_t passCount_ = 0;
  bool quit_ = false;
  std::vector<std::unique_ptr<Sound>> sounds_;
  std::vector<std::unique_ptr<Channel>> channels_;
  std::thread thread_;
};

// The process's sound object (made at first use).
System& system();

}  // namespace host::snd
