#pragma once
#include <cstdint>
#include <string>

// A keyframe track read from text. Until the animation system exists a track keeps
// its text and has no keys, so its duration is 0.
class KeyTrack {
public:
  KeyTrack() = default;
  // Builds the track from `length` bytes of text.
  void load(const char* text, int length);
  // The time of the last key; 0 when the track is empty.
  float duration() const { return 0.0f; }
  const std::string& text() const { return text_; }

private:
  std::string text_;
};
