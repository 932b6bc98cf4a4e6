#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class PoseBuffer;
class TrackMapping;

// A keyframe track read from text. Until the animation system exists a track read
// from text keeps its text and has no keys, so its duration is 0; a track made from
// key times (the form tests use) has those keys and lasts until the last of them.
class KeyTrack {
public:
  KeyTrack() = default;
  explicit KeyTrack(std::vector<float> keyTimes, int channels = 0)
      : keys_(std::move(keyTimes)), channels_(channels) {}
  // Builds the track from `length` bytes of text.
  void load(const char* text, int length);
  // The time of the last key; 0 when the track is empty.
  float duration() const { return keys_.empty() ? 0.0f : keys_.back(); }
  int channelCount() const { return channels_; }
  // The pose at `time` into the mapped joints of the buffer, with that weight.
  void interpolate(PoseBuffer& buffer, const TrackMapping& mapping, float weight, float time) const;
  const std::string& text() const { return text_; }

private:
  std::string text_;
  std::vector<float> keys_;
  int channels_ = 0;
};
