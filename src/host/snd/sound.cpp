/*
 * Plays user streams without a device: a thread owned by System works out from the clock how many
 * blocks each playing channel has reached, calls the sound's read callback for them and stores the
 * bytes. Callers create a Sound, play it on a Channel and may wait in catchUp until the thread is
 * up to date. Lists and channel state are guarded by state_, while mixing_ spans a whole pass;
 * where both are taken, mixing_ comes first.
 */
#include "host/snd/sound.h"

#include <algorithm>

#include "host/os/clock.h"

namespace host::snd {
namespace {

constexpr int kMaxChannels = 8;

uint32_t bytesPerBlock(const CreateSoundExInfo& info) {
  // Two bytes per 16-bit sample: 1024 frames in stereo make 4096 bytes.
  return info.decodebuffersize * static_cast<uint32_t>(info.numchannels) * 2;
}

}  // namespace

Result Sound::release() {
  // This destroys the Sound itself and its channels, so neither may be used afterwards.
  system_.releaseSound(this);
  return kOk;
}

Result Sound::getUserData(void** data) const {
  if (!data) return kErrInvalidParam;
  *data = info_.userdata;
  return kOk;
}

std::vector<uint8_t> Sound::received() const {
  std::lock_guard<std::mutex> lock(system_.state_);
  return received_;
}

Result Channel::setPaused(bool paused) {
  System& s = sound_->system_;
  std::lock_guard<std::mutex> lock(s.state_);
  // A repeated pause must not move pauseTick_, nor a repeated resume add the same pause twice.
  if (paused == paused_) return kOk;
  int64_t now = s.now();
  if (paused) {
    pauseTick_ = now;
  } else {
    pausedTicks_ += now - pauseTick_;
  }
  paused_ = paused;
  return kOk;
}

Result Channel::getPaused(bool* paused) const {
  if (!paused) return kErrInvalidParam;
  std::lock_guard<std::mutex> lock(sound_->system_.state_);
  *paused = paused_;
  return kOk;
}

Result Channel::stop() {
  std::lock_guard<std::mutex> lock(sound_->system_.state_);
  playing_ = false;
  return kOk;
}

Result Channel::isPlaying(bool* playing) const {
  if (!playing) return kErrInvalidParam;
  std::lock_guard<std::mutex> lock(sound_->system_.state_);
  *playing = playing_;
  return kOk;
}

// thread_ is the last member declared, so the mutexes, lists and counters that run uses exist
// before the thread starts.
System::System() : thread_([this] { run(); }) {}

System::~System() {
  {
    std::lock_guard<std::mutex> lock(state_);
    quit_ = true;
  }
  thread_.join();
}

int64_t System::now() const { return host::os::currentClock().counter(); }

Result System::createSound(const char* name, uint32_t mode, const CreateSoundExInfo* info,
                           Sound** out) {
  if (!out) return kErrInvalidParam;
  *out = nullptr;
  bool userStream = (mode & (kOpenUser | kCreateStream)) == (kOpenUser | kCreateStream);
  if (name || !userStream || !info || info->format != kFormatPcm16 || !info->pcmreadcallback ||
      info->numchannels < 1 || info->numchannels > kMaxChannels || info->defaultfrequency <= 0 ||
      info->decodebuffersize == 0) {
    return kErrInvalidParam;
  }
  std::lock_guard<std::mutex> lock(state_);
  sounds_.push_back(std::unique_ptr<Sound>(new Sound(*this, *info)));
  *out = sounds_.back().get();
  return kOk;
}

Result System::playSound(int channelIndex, Sound* sound, bool paused, Channel** out) {
  if (channelIndex != kChannelFree || !sound) return kErrInvalidParam;
  std::lock_guard<std::mutex> lock(state_);
  channels_.push_back(std::unique_ptr<Channel>(new Channel(*sound, now())));
  Channel* c = channels_.back().get();
  c->paused_ = paused;
  // A channel that starts paused counts its pause from the start tick, so the first resume
  // subtracts the whole wait and playback begins at frame 0.
  c->pauseTick_ = c->startTick_;
  if (out) *out = c;
  return kOk;
}

void System::releaseSound(Sound* sound) {
  // Waits for the pass under way to end. A read callback runs with this mutex held, so it must not
  // release a sound.
  std::lock_guard<std::mutex> mixing(mixing_);
  std::lock_guard<std::mutex> lock(state_);
  // Channels go before the sound they point to.
  std::erase_if(channels_, [&](const std::unique_ptr<Channel>& c) { return c->sound_ == sound; });
  std::erase_if(sounds_, [&](const std::unique_ptr<Sound>& s) { return s.get() == sound; });
}

bool System::pass() {
  std::lock_guard<std::mutex> mixing(mixing_);
  struct Due {
    Channel* channel;
    uint64_t blocks;
  };
  // Due blocks are gathered under state_ and read after it is released. The channel pointers stay
  // valid because releaseSound needs mixing_, which this pass holds.
  std::vector<Due> due;
  {
    std::lock_guard<std::mutex> lock(state_);
    int64_t now = this->now(), frequency = host::os::currentClock().frequency();
    for (const auto& c : channels_) {
      if (!c->playing_ || c->paused_) continue;
      const CreateSoundExInfo& info = c->sound_->info_;
      int64_t ticks = now - c->startTick_ - c->pausedTicks_;
      // A block is read as soon as playback enters it (the stream reads ahead).
      auto frames = static_cast<uint64_t>(std::max<int64_t>(ticks, 0) * 1.0 * info.defaultfrequency /
                                          static_cast<double>(frequency));
      // With 1024-frame blocks, frame 0 already wants 1 block and frame 2048 wants 3; blocks_
      // holds how many were read before, so only the difference is due.
      uint64_t wanted = frames / info.decodebuffersize + 1;
      if (wanted > c->blocks_) due.push_back({c.get(), wanted - c->blocks_});
    }
  }
  std::vector<uint8_t> block;
  for (const Due& d : due) {
    Sound& s = *d.channel->sound_;
    block.resize(bytesPerBlock(s.info_));
    for (uint64_t i = 0; i < d.blocks; ++i) {
      // Called without state_, so the callback may use the channel's methods, which lock it.
      s.info_.pcmreadcallback(&s, block.data(), static_cast<unsigned int>(block.size()));
      std::lock_guard<std::mutex> lock(state_);
      s.received_.insert(s.received_.end(), block.begin(), block.end());
      ++d.channel->blocks_;
    }
  }
  return !due.empty();
}

void System::run() {
  for (;;) {
    bool busy = pass();
    {
      std::lock_guard<std::mutex> lock(state_);
      ++passCount_;
      if (quit_) break;
    }
    passed_.notify_all();
    // Sleeps only when nothing was due; after a busy pass the clock may already have reached more
    // blocks.
    if (!busy) host::os::sleepMs(1);
  }
  // The loop leaves before its own notify, so this one wakes any catchUp still waiting at quit.
  passed_.notify_all();
}

void System::catchUp() {
  std::unique_lock<std::mutex> lock(state_);
  // The pass under way may have read the clock before the caller moved it.
  uint64_t target = passCount_ + 2;
  // If 7 passes are done, the 8th may hold an old clock reading, but the 9th starts after this
  // call, so the wait lasts until the count is 9.
  passed_.wait(lock, [&] { return quit_ || passCount_ >= target; });
}

System& system() {
  static System object;
  return object;
}

}  // namespace host::snd
