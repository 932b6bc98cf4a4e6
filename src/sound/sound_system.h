#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/math.h"

// The sound system's table of playing sounds and events, keyed by owner key and sub
// key. Without a mixer nothing ever plays; start-up and shutdown still clear and stop
// the table at their places.
//
// Sounds made from memory images are records that keep their size (counted into
// sound::soundMemory while they live) and have no length. There is no event system
// unless one is installed (tests install a fake), so event paths resolve to nothing.
// Starts and stops keep the table as a mixer would; rooms, reverb zones and geometry
// are kept as records that nothing tests against, and the driver's capabilities are
// what setCaps gave (0 until then: no driver is probed).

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
  // Loads an event file of the project (file may be null); false when that fails.
  virtual bool load(const std::string& /*mediaPath*/, const char* /*file*/) { return false; }
  // Loads the group's event data without blocking; false when that fails.
  virtual bool loadEventData(const std::string& /*group*/) { return false; }
};

// What a start copies into its table entry.
struct StartRecord {
  static constexpr uint32_t kStopUnlessRefreshed = 0x1;
  uint32_t flags = 0;
  float volume = 0;
  float pan = 0;  // 2D sounds only
  // Times the sound's default frequency; 0 or less: the default plus a random offset.
  float frequency = 0;
  Vec3 position{0, 0, 0};
  Vec3 velocity{0, 0, 0};
  Vec3 direction{0, 0, 0};
  int32_t priority = 0;
};

// A room (the preset around the listener) or a reverb zone (an event near moving
// sources): a shape of its space. A box keeps its full sizes; a sphere its radius in
// x; a capsule or cylinder its radius in x and its full length in y.
struct SoundZone {
  enum Space { kRoom, kReverb };
  enum Shape { kBox, kSphere, kCapsule, kCylinder };
  Space space = kRoom;
  Shape shape = kBox;
  Vec3 size{0, 0, 0};
  // A room's (priority & 0xFF) x 256 + (preset & 0xFF); a zone's number in its space.
  uint32_t data = 0;
  Vec3 position{0, 0, 0};
  Mat34 rotation = Mat34::identity();
};

// Occlusion geometry loaded from a memory image.
struct SoundGeometry {
  std::vector<uint8_t> image;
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
    Sound* sound;
    EventPath* event;
    StartRecord start;
    float eventArguments[2];
    // The update count when the entry was last started or refreshed.
    int32_t refreshFrame;
  };

  static SoundSystem& instance();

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
  // Advances the sound system by one frame: a sound that stops unless refreshed and was
  // not refreshed since the last update ends; the queued zone probes are dropped.
  void update();
  int updateCount() const { return updateCount_; }
  // The event whose reverb follows the listener's zone; null clears it.
  void setReverbZoneEvent(SoundEvent* event) { reverbZoneEvent_ = event; }
  SoundEvent* reverbZoneEvent() const { return reverbZoneEvent_; }

  // Starts the sample, or refreshes the entry of the same non-zero owner key and key
  // with the record: the entry's index, -1 for no sound or a full table.
  int32_t startSfx(Sound* sound, int32_t key, uint32_t ownerKey, const StartRecord& start);
  // The same for an event, with its two parameter values.
  int32_t startEvent(EventPath* event, int32_t key, uint32_t ownerKey, const StartRecord& start, float argument1,
                     float argument2);
  // Frees the entry of the keys: 0, or -1 when none plays.
  int32_t stopSfx(int32_t key, uint32_t ownerKey);
  int32_t stopEvent(int32_t key, uint32_t ownerKey);
  // 0 when the position is within hearing of the listener, else -1: beyond 200 units
  // (radius squared taken off the squared distance) or beyond range (when above 0).
  int32_t isAudible(const Vec3& position, float radius, float range) const;

  // A reverb-zone probe for the next update: a source near a zone keeps the zone's event
  // playing under the owner key. At most kMaxZoneProbes wait; later ones are dropped.
  struct ZoneProbe {
    Vec3 position, velocity;
    float radius, volume;
    uint32_t ownerKey;
  };
  static constexpr int kMaxZoneProbes = 64;
  void queueZoneProbe(const Vec3& position, const Vec3& velocity, float radius, float volume, uint32_t ownerKey);
  int zoneProbeCount() const { return zoneProbeCount_; }
  const ZoneProbe& zoneProbe(int i) const { return zoneProbes_[i]; }

  // Kinds 0 hardware mixing, 1 hardware 3D, 2 a speaker-mode bit, 3 hardware 3D
  // channels; 0 for other kinds. Without a mixer the answers are those set (none by
  // default).
  int32_t getCaps(int32_t kind) const;
  void setCaps(int32_t kind, int32_t value);

  // Rooms: (re)made empty with the default preset. Reverb zones: likewise.
  void initRooms(int32_t defaultPreset);
  int32_t defaultRoomPreset() const { return defaultRoomPreset_; }
  void initReverbZones();
  SoundZone* addRoomBox(float halfX, float halfY, float halfZ, int32_t preset, int32_t priority);
  SoundZone* addRoomSphere(float radius, int32_t preset, int32_t priority);
  SoundZone* addRoomCapsule(float radius, float halfLength, int32_t preset, int32_t priority);
  SoundZone* addRoomCylinder(float radius, float halfLength, int32_t preset, int32_t priority);
  SoundZone* addReverbBox(float halfX, float halfY, float halfZ);
  SoundZone* addReverbSphere(float radius);
  SoundZone* addReverbCapsule(float radius, float halfLength);
  SoundZone* addReverbCylinder(float radius, float halfLength);
  void setZonePosition(SoundZone* zone, float x, float y, float z);
  // The rotation's fourth column is cleared.
  void setZoneOrientation(SoundZone* zone, const Mat34& rotation);
  void removeZone(SoundZone* zone);
  // The live rooms and zones, oldest first.
  std::vector<const SoundZone*> zones() const;

  // Null without bytes.
  SoundGeometry* addGeometry(const void* image, int size);
  void removeGeometry(SoundGeometry* geometry);
  void removeAllGeometry();
  size_t geometryCount() const { return geometry_.size(); }

  // 0, -1 without an event system, -2 when the load fails (loadGroup: -2 for an
  // unknown group, -1 when its data do not load).
  int32_t loadEventFile(const char* mediaPath, const char* file);
  int32_t loadGroup(const char* path);

  // Null when the event system was not created.
  EventSystem* eventSystem() const { return eventSystem_; }
  // Installs an event system (not owned; null removes it).
  void setEventSystem(EventSystem* system) { eventSystem_ = system; }

private:
  static constexpr float kHearingRange2 = 40000.0f;
  static constexpr int kCapKinds = 4;

  // The busy entry of the keys, or null.
  SoundEntry* findEntry(int32_t key, uint32_t ownerKey);
  // The entry a start fills: the busy one of a non-zero owner key, else the first free
  // one (made busy with the keys); null when the table is full.
  SoundEntry* entryToStart(int32_t key, uint32_t ownerKey);
  SoundZone* addZone(SoundZone::Space space, SoundZone::Shape shape, Vec3 size, uint32_t data);
  // A new reverb zone's number: the zones in the space once it is added.
  uint32_t nextZoneNumber() const;
  void removeZones(SoundZone::Space space);

  SoundEntry entries_[kEntryCount];
  int32_t caps_[4] = {};
  int32_t defaultRoomPreset_ = 0;
  std::vector<std::unique_ptr<SoundZone>> zones_;
  std::vector<std::unique_ptr<SoundGeometry>> geometry_;
  EventSystem* eventSystem_ = nullptr;
  Listener listener_ = {};
  SoundEvent* reverbZoneEvent_ = nullptr;
  int updateCount_ = 0;
  ZoneProbe zoneProbes_[kMaxZoneProbes] = {};
  int zoneProbeCount_ = 0;
};
