#pragma once
#include <cstdint>

// The sound system's table of playing sounds and events, keyed by owner key and sub
// key. Without a mixer nothing ever plays; start-up and shutdown still clear and stop
// the table at their places.
class SoundSystem {
public:
  static constexpr int kEntryCount = 256;
  struct SoundEntry {
    uint32_t ownerKey;
    uint32_t subKey;
    bool playing;
  };

  static SoundSystem& instance();
  // Zeroes the table: before any sound can play.
  void clearEntries();
  // Stops every channel and event held in the table.
  void stopAll();
  const SoundEntry& entry(int i) const { return entries_[i]; }

private:
  SoundEntry entries_[kEntryCount];
};
