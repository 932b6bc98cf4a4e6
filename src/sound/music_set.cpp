/*
 * Keeps a list of track names and an index into it; every way of changing track ends in play(),
 * which brings the index into range, marks the set as playing and announces the name. Below the
 * silence threshold nothing starts, and the index is kept for when the volume rises again.
 */
#include "sound/music_set.h"

#include "platform/file.h"
#include "platform/timer.h"
#include "sound/track_change.h"

namespace {

constexpr const char* kMusicPatterns[] = {"/*.ogg", "/*.mp3", "/*.wav"};

uint32_t tickCount() { return uint32_t(int64_t(RLTimeMs())); }

}  // namespace

MusicSet::MusicSet(const char* folder) {
  if (folder) RLFindFiles(folder, &tracks_, nullptr, kMusicPatterns, 3);
  if (!tracks_.empty()) index_ = int32_t(tickCount() % tracks_.size());
}

int32_t MusicSet::play() {
  if (!usable()) return -1;
  const auto count = int32_t(tracks_.size());
  // Stepping back from 0 leaves -1, which becomes the last track; an index equal to the count
  // becomes the first.
  if (index_ < 0) index_ = count - 1;
  if (index_ >= count) index_ = 0;
  stop();
  sound::notifyTrackChange(tracks_[size_t(index_)].c_str());
  playing_ = true;
  return index_;
}

void MusicSet::stop() { playing_ = false; }

float MusicSet::setVolume(float volume) {
  const float previous = volume_;
  // Negated so that a volume that is not a number silences the set as well.
  if (!(volume >= kSilent)) {
    volume_ = 0;
    stop();
    return previous;
  }
  volume_ = volume;
  // volume_ must already hold the new value, because play() refuses to start while it is silent.
  if (previous < kSilent) play();
  return previous;
}

int32_t MusicSet::next() {
  stop();
  ++index_;
  return play();
}

int32_t MusicSet::prev() {
  stop();
  --index_;
  return play();
}

int32_t MusicSet::setTrack(int32_t index) {
  if (!usable() || index < 0 || index > int32_t(tracks_.size())) return -1;
  stop();
  index_ = index;
  return play();
}

int32_t MusicSet::findTrack(const char* text) {
  if (!usable()) return -1;
  for (size_t i = 0; text && i < tracks_.size(); ++i) {
    if (tracks_[i].find(text) == std::string::npos) continue;
    index_ = int32_t(i);
    return play();
  }
  return int32_t(tracks_.size());
}
