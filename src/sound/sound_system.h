#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The sound system's table of playing sounds and events, keyed by owner key and sub
// key. Without a mixer nothing ever plays; start-up and shutdown still clear and stop
// the table at their places.
//
// Sounds made from memory images are records that keep their size (counted into
// sound::soundMemory while they live) and have no length. There is no event system
// unless one is installed (tests install a fake), so event paths resolve to nothing.

// A sound of the sound library.
struct Sound {
  int size = 0;
  uint32_t flags = 0;
  std::string name;
};

// An event of the event project, owned by the event system.
class SoundEvent {
public:
  virtual ~SoundEvent() = default;
};

// The event project: groups by '/'-separated path, events by name within a group.
class EventSystem {
public:
  virtual ~EventSystem() = default;
  // The event of that group, its data loaded; null when the group or the event is missing.
  virtual SoundEvent* loadEvent(const std::string& group, const std::string& event) = 0;
  // The group's numbers of events and of sub-groups; false when it is missing.
  virtual bool groupCounts(const std::string& group, int* events, int* groups) = 0;
  // Frees the event data of the group.
  virtual void freeEventData(const std::string& group) = 0;
};

// The path of an event: group path, '/' or '\', event name, ".evt".
class EventPath {
public:
  explicit EventPath(const char* path) : path_(path ? path : "") {}
  // The event, loaded; null without an event system or when a part is missing.
  SoundEvent* getEvent(EventSystem* system) const;
  const std::string& path() const { return path_; }
  // The group part (before the last separator) and the event name (up to its '.').
  std::string group() const;
  std::string eventName() const;

private:
  std::string path_;
};

class SoundSystem {
public:
  static constexpr int kEntryCount = 256;
  // Sound flag bits.
  static constexpr uint32_t kSound2D = 0x1;
  static constexpr uint32_t kSoundLoop = 0x2;
  static constexpr uint32_t kSoundStream = 0x4;

  struct SoundEntry {
    uint32_t ownerKey;
    uint32_t subKey;
    bool playing;
  };

  static SoundSystem& instance();

  // Hardware capabilities: kind 0 mixing, kind 1 3D; 1 when present. Without a mixer
  // the answers are those set (none by default).
  int32_t getCaps(int32_t kind) const { return kind == 0 || kind == 1 ? caps_[kind] : 0; }
  void setCaps(int32_t kind, int32_t present) {
    if (kind == 0 || kind == 1) caps_[kind] = present;
  }
  // Opens the mixer in the mode (bit 0 no mixing hardware, bit 1 no 3D hardware) with
  // that many 3D channels: 1 when the event system is created now, that is at the first
  // call since the calls were cleared. Without a mixer the calls are only recorded.
  struct InitCall {
    int32_t mode, channels3D;
  };
  int32_t init(int32_t mode, int32_t channels3D) {
    initCalls.push_back({mode, channels3D});
    return initCalls.size() == 1 ? 1 : 0;
  }
  std::vector<InitCall> initCalls;

  // Zeroes the table: before any sound can play.
  void clearEntries();
  // Stops every channel and event held in the table.
  void stopAll();
  const SoundEntry& entry(int i) const { return entries_[i]; }

  // A sound over the memory image; null without bytes. The distances matter to 3D
  // sounds only (flags without kSound2D).
  Sound* createSoundFromMemory(const void* bytes, int size, uint32_t flags, float minDistance, float maxDistance,
                               const char* name);
  void releaseSound(Sound* sound);
  // Seconds; 0 when the library gives no length.
  float soundLength(const Sound* sound) const;
  // Frees the event data of the path's group (the path's own group for a ".evt" path):
  // 0, -1 without an event system, -2 when the group is missing, -3 for a ".evt" path
  // whose group holds more than one event or holds sub-groups.
  int32_t unloadGroup(const char* path);
  // A new EventPath holding a copy of path (resolved once when resolve is non-zero);
  // null without an event system.
  EventPath* openEvent(const char* path, int resolve);

  // The listener of 3D sound: position, velocity, forward and up vectors (each xyz).
  struct Listener {
    float position[3];
    float velocity[3];
    float forward[3];
    float up[3];
  };
  void setListener(const float* position, const float* velocity, const float* forward, const float* up);
  const Listener& listener() const { return listener_; }
  // Advances the sound system by one frame.
  void update() { ++updateCount_; }
  int updateCount() const { return updateCount_; }
  // The event whose reverb follows the listener's zone; null clears it.
  void setReverbZoneEvent(SoundEvent* event) { reverbZoneEvent_ = event; }
  SoundEvent* reverbZoneEvent() const { return reverbZoneEvent_; }

  // Null when the event system was not created.
  EventSystem* eventSystem() const { return eventSystem_; }
  // Installs an event system (not owned; null removes it).
  void setEventSystem(EventSystem* system) { eventSystem_ = system; }

private:
  int32_t caps_[2] = {};
  SoundEntry entries_[kEntryCount];
  EventSystem* eventSystem_ = nullptr;
  Listener listener_ = {};
  SoundEvent* reverbZoneEvent_ = nullptr;
  int updateCount_ = 0;
};
