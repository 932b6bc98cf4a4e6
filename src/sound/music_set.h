#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The music files of one folder, played one at a time. There is no mixer: a track that
// plays is only marked so, and it never ends by itself; each start tells the scripts
// the track's name (sound::notifyTrackChange).
class MusicSet {
public:
  enum Mode : int32_t { kRepeat = 0, kNext = 1, kPrevious = 2, kRandom = 3 };
  static constexpr float kSilent = 0.01f;

  // Every "*.ogg", "*.mp3" and "*.wav" below the folder, the folder's own first; the
  // starting track from the tick count.
  explicit MusicSet(const char* folder);

  // Stops what plays and plays the current track (its index wrapped into range): the
  // index, or -1 without tracks or below kSilent.
  int32_t play();
  void stop();
  // The previous volume. Below kSilent the set is silenced (0) and stops; rising from
  // silence it plays.
  float setVolume(float volume);
  // Stop, index +1 or -1, play.
  int32_t next();
  int32_t prev();
  // Plays track i (the count plays the first); -1 outside 0..count, without tracks or
  // while silent.
  int32_t setTrack(int32_t index);
  // Plays the first track whose name contains the text (case counts): its index; the
  // count, nothing changed, when none does; -1 without tracks or while silent.
  int32_t findTrack(const char* text);

  int32_t mode() const { return mode_; }
  void setMode(int32_t mode) { mode_ = mode; }
  float volume() const { return volume_; }
  int32_t track() const { return index_; }
  bool playing() const { return playing_; }
  const std::vector<std::string>& tracks() const { return tracks_; }

private:
  bool usable() const { return !tracks_.empty() && volume_ >= kSilent; }

  std::vector<std::string> tracks_;
  int32_t index_ = 0;
  int32_t mode_ = kRandom;
  float volume_ = 1.0f;
  bool playing_ = false;
};
