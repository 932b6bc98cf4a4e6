/*
 * Does the bookkeeping of sounds: a fixed array of entries for what plays, lists of zones and
 * geometry, the listener, and the event groups, whose loading is passed on to the event system.
 * Starting a sound fills an entry stamped with the current update count, and update() uses that
 * stamp to drop entries nobody refreshed. Creating and releasing sounds keeps the shared memory
 * figure in step.
 */
#include "sound/sound_system.h"

#include <algorithm>

#include "platform/messages.h"
#include "platform/strings.h"
#include "sound/sound_memory.h"

namespace {

bool isEventPath(const std::string& path) {
  return path.size() >= 4 && RLStrCmp(path.c_str() + path.size() - 4, ".evt", true) == 0;
}

// Group paths are kept with '/' only.
std::string slashed(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

}  // namespace

// "a\b/step.evt" gives "a/b"; a path without a separator has an empty group.
std::string EventPath::group() const {
  size_t cut = path_.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : slashed(path_.substr(0, cut));
}

// The name ends at its first dot, not its last: "a/step.left.evt" gives "step".
std::string EventPath::eventName() const {
  size_t cut = path_.find_last_of("/\\");
  std::string name = cut == std::string::npos ? path_ : path_.substr(cut + 1);
  return name.substr(0, name.find('.'));
}

// Needs both a group and a name, so a bare "step.evt" resolves to null.
SoundEvent* EventPath::getEvent(EventSystem* system) const {
  if (!system) return nullptr;
  std::string name = eventName();
  std::string groupPath = group();
  if (name.empty() || groupPath.empty()) return nullptr;
  return system->loadEvent(groupPath, name);
}

SoundSystem& SoundSystem::instance() {
  static SoundSystem system;
  return system;
}

void SoundSystem::clearEntries() {
  for (SoundEntry& e : entries_) e = SoundEntry{};
}

// The check comes before the count rises, so an entry started at count 7 survives the update that
// compares 7 with 7 and is dropped by the next one, at 8, unless it was started again in between.
// Only entries with kStopUnlessRefreshed are subject to this.
void SoundSystem::update() {
  for (SoundEntry& e : entries_)
    if (e.playing && (e.start.flags & StartRecord::kStopUnlessRefreshed) && e.refreshFrame != updateCount_)
      e = SoundEntry{};
  zoneProbeCount_ = 0;
  ++updateCount_;
}

void SoundSystem::queueZoneProbe(const Vec3& position, const Vec3& velocity, float radius, float volume,
                                 uint32_t ownerKey) {
  // Probes beyond the limit are dropped until update() or initReverbZones() sets the count back to
  // 0.
  if (zoneProbeCount_ < kMaxZoneProbes) zoneProbes_[zoneProbeCount_++] = {position, velocity, radius, volume, ownerKey};
}

// Only the playing mark is cleared; the remaining fields stay until entryToStart() reuses the slot
// and resets it.
void SoundSystem::stopAll() {
  for (SoundEntry& e : entries_) e.playing = false;
}

// Records the size, flags and name but keeps no copy of the bytes. The size added to the memory
// figure is subtracted again by releaseSound(), so it must not change in between.
Sound* SoundSystem::createSoundFromMemory(const void* bytes, int size, uint32_t flags, float, float,
                                          const char* name) {
  if (!bytes || size <= 0) return nullptr;
  auto* sound = new Sound;
  sound->size = size;
  sound->flags = flags;
  sound->name = name ? name : "";
  sound::soundMemory += static_cast<uint64_t>(size);
  return sound;
}

// No sound is ever still opening here, so nothing waits.
void SoundSystem::releaseSound(Sound* sound) {
  if (!sound) return;
  sound::soundMemory -= static_cast<uint64_t>(sound->size);
  delete sound;
}

float SoundSystem::soundLength(const Sound*) const { return 0.0f; }

int32_t SoundSystem::unloadGroup(const char* path) {
  if (!eventSystem_) return -1;
  std::string text = path ? path : "";
  bool event = isEventPath(text);
  std::string group = event ? EventPath(text.c_str()).group() : slashed(text);
  int events = 0;
  int groups = 0;
  if (!eventSystem_->groupCounts(group, &events, &groups)) return -2;
  // Data is freed by whole group, so an event path is refused with -3 when its group holds other
  // events or subgroups that would go with it. A plain group path skips this check.
  if (event && (events > 1 || groups > 0)) return -3;
  eventSystem_->freeEventData(group);
  return 0;
}

// With resolve set, the event is looked up at once, but the result is not checked: the path object
// is returned even when no event was found. It is allocated here and not kept by the system.
EventPath* SoundSystem::openEvent(const char* path, int resolve) {
  if (!eventSystem_) return nullptr;
  auto* eventPath = new EventPath(path);
  if (resolve) eventPath->getEvent(eventSystem_);
  return eventPath;
}

// Each pointer must give three floats; none is checked for null.
void SoundSystem::setListener(const float* position, const float* velocity, const float* forward,
                              const float* up) {
  std::copy_n(position, 3, listener_.position);
  std::copy_n(velocity, 3, listener_.velocity);
  std::copy_n(forward, 3, listener_.forward);
  std::copy_n(up, 3, listener_.up);
}

// Only playing entries match, so a stopped slot is never taken for a live sound with the same
// keys.
SoundSystem::SoundEntry* SoundSystem::findEntry(int32_t key, uint32_t ownerKey) {
  for (SoundEntry& e : entries_)
    if (e.playing && e.ownerKey == ownerKey && e.subKey == uint32_t(key)) return &e;
  return nullptr;
}

// Owner key 0 is an anonymous sound: never refreshed, always a new entry.
SoundSystem::SoundEntry* SoundSystem::entryToStart(int32_t key, uint32_t ownerKey) {
  // A sound already playing under the same keys keeps its slot, which makes a repeated start a
  // refresh rather than a second sound.
  if (ownerKey != 0) {
    if (SoundEntry* e = findEntry(key, ownerKey)) return e;
  }
  for (SoundEntry& e : entries_) {
    if (e.playing) continue;
    e = SoundEntry{};
    e.ownerKey = ownerKey;
    e.subKey = uint32_t(key);
    e.playing = true;
    return &e;
  }
  return nullptr;
}

// The result is the slot's index in the entry array, or -1 without a sound or a free slot. A
// refresh replaces the start record and renews the stamp that update() checks.
int32_t SoundSystem::startSfx(Sound* sound, int32_t key, uint32_t ownerKey, const StartRecord& start) {
  if (!sound) return -1;
  SoundEntry* e = entryToStart(key, ownerKey);
  if (!e) {
    RLTrace("Can't start soundFX: SoundEntry array is full\n");
    return -1;
  }
  e->sound = sound;
  e->start = start;
  e->refreshFrame = updateCount_;
  return int32_t(e - entries_);
}

int32_t SoundSystem::startEvent(EventPath* event, int32_t key, uint32_t ownerKey, const StartRecord& start,
                                float argument1, float argument2) {
  if (!event) return -1;
  SoundEntry* e = entryToStart(key, ownerKey);
  if (!e) {
    RLTrace("Can't start soundEvent: SoundEntry array is full\n");
    return -1;
  }
  e->event = event;
  e->start = start;
  e->refreshFrame = updateCount_;
  e->eventArguments[0] = argument1;
  e->eventArguments[1] = argument2;
  return int32_t(e - entries_);
}

int32_t SoundSystem::stopSfx(int32_t key, uint32_t ownerKey) {
  SoundEntry* e = findEntry(key, ownerKey);
  if (!e) return -1;
  *e = SoundEntry{};
  return 0;
}

// Events and plain sounds share one entry array and one key space, so the same stop serves both.
int32_t SoundSystem::stopEvent(int32_t key, uint32_t ownerKey) {
  if (!eventSystem_) return -1;
  return stopSfx(key, ownerKey);
}

// Returns 0 for audible and -1 for not. The squared radius is taken off the squared distance: at
// distance 10 with radius 6, 100 - 36 = 64 remains, so a range of 8 passes and a range of 7 fails.
// A range of 0 or less leaves only the general hearing limit.
int32_t SoundSystem::isAudible(const Vec3& position, float radius, float range) const {
  const Vec3 d{position.x - listener_.position[0], position.y - listener_.position[1],
               position.z - listener_.position[2]};
  float distance2 = d.x * d.x + d.y * d.y + d.z * d.z;
  if (radius > 0) distance2 -= radius * radius;
  // Written so that a position that is not a number is never audible.
  if (!(distance2 <= kHearingRange2)) return -1;
  return range > 0 && distance2 > range * range ? -1 : 0;
}

int32_t SoundSystem::getCaps(int32_t kind) const { return kind >= 0 && kind < kCapKinds ? caps_[kind] : 0; }

void SoundSystem::setCaps(int32_t kind, int32_t value) {
  if (kind >= 0 && kind < kCapKinds) caps_[kind] = value;
}

// Reverb zones stay; pointers to the removed rooms become invalid.
void SoundSystem::initRooms(int32_t defaultPreset) {
  removeZones(SoundZone::kRoom);
  defaultRoomPreset_ = defaultPreset;
}

void SoundSystem::initReverbZones() {
  removeZones(SoundZone::kReverb);
  zoneProbeCount_ = 0;
}

void SoundSystem::removeZones(SoundZone::Space space) {
  std::erase_if(zones_, [space](const std::unique_ptr<SoundZone>& z) { return z->space == space; });
}

// Each zone is allocated on its own, so the returned pointer stays valid while the list grows,
// until the zone is removed.
SoundZone* SoundSystem::addZone(SoundZone::Space space, SoundZone::Shape shape, Vec3 size, uint32_t data) {
  auto zone = std::make_unique<SoundZone>();
  zone->space = space;
  zone->shape = shape;
  zone->size = size;
  zone->data = data;
  zones_.push_back(std::move(zone));
  return zones_.back().get();
}

namespace {

// Priority fills bits 8 to 15 and preset bits 0 to 7: preset 3 with priority 2 gives 2 * 256 + 3 =
// 515. Both are masked, so a priority of -1 is stored as 255.
uint32_t roomData(int32_t preset, int32_t priority) { return uint32_t(priority & 0xFF) * 256 + uint32_t(preset & 0xFF); }

}  // namespace

// Callers give half extents, while the zone stores full ones.
SoundZone* SoundSystem::addRoomBox(float halfX, float halfY, float halfZ, int32_t preset, int32_t priority) {
  return addZone(SoundZone::kRoom, SoundZone::kBox, {2 * halfX, 2 * halfY, 2 * halfZ}, roomData(preset, priority));
}

SoundZone* SoundSystem::addRoomSphere(float radius, int32_t preset, int32_t priority) {
  return addZone(SoundZone::kRoom, SoundZone::kSphere, {radius, 0, 0}, roomData(preset, priority));
}

// The size holds the radius first and then the full length, twice the half length given.
SoundZone* SoundSystem::addRoomCapsule(float radius, float halfLength, int32_t preset, int32_t priority) {
  return addZone(SoundZone::kRoom, SoundZone::kCapsule, {radius, 2 * halfLength, 0}, roomData(preset, priority));
}

SoundZone* SoundSystem::addRoomCylinder(float radius, float halfLength, int32_t preset, int32_t priority) {
  return addZone(SoundZone::kRoom, SoundZone::kCylinder, {radius, 2 * halfLength, 0}, roomData(preset, priority));
}

// Counts only reverb zones, so rooms do not affect the number. It is worked out before addZone()
// appends the new zone; the first one gets 1.
uint32_t SoundSystem::nextZoneNumber() const {
  return uint32_t(std::count_if(zones_.begin(), zones_.end(),
                                [](const std::unique_ptr<SoundZone>& z) { return z->space == SoundZone::kReverb; })) +
         1;
}

SoundZone* SoundSystem::addReverbBox(float halfX, float halfY, float halfZ) {
  return addZone(SoundZone::kReverb, SoundZone::kBox, {2 * halfX, 2 * halfY, 2 * halfZ}, nextZoneNumber());
}

SoundZone* SoundSystem::addReverbSphere(float radius) {
  return addZone(SoundZone::kReverb, SoundZone::kSphere, {radius, 0, 0}, nextZoneNumber());
}

SoundZone* SoundSystem::addReverbCapsule(float radius, float halfLength) {
  return addZone(SoundZone::kReverb, SoundZone::kCapsule, {radius, 2 * halfLength, 0}, nextZoneNumber());
}

SoundZone* SoundSystem::addReverbCylinder(float radius, float halfLength) {
  return addZone(SoundZone::kReverb, SoundZone::kCylinder, {radius, 2 * halfLength, 0}, nextZoneNumber());
}

void SoundSystem::setZonePosition(SoundZone* zone, float x, float y, float z) { zone->position = {x, y, z}; }

void SoundSystem::setZoneOrientation(SoundZone* zone, const Mat34& rotation) {
  zone->rotation = rotation;
  // The fourth column is cleared so that the matrix holds rotation only; the position is set
  // separately by setZonePosition().
  for (auto& row : zone->rotation.m) row[3] = 0;
}

void SoundSystem::removeZone(SoundZone* zone) {
  std::erase_if(zones_, [zone](const std::unique_ptr<SoundZone>& z) { return z.get() == zone; });
}

// The pointers are borrowed, in the order the zones were added, and hold only until their zone is
// removed.
std::vector<const SoundZone*> SoundSystem::zones() const {
  std::vector<const SoundZone*> out;
  for (const auto& z : zones_) out.push_back(z.get());
  return out;
}

SoundGeometry* SoundSystem::addGeometry(const void* image, int size) {
  if (!image || size <= 0) return nullptr;
  auto geometry = std::make_unique<SoundGeometry>();
  const auto* bytes = static_cast<const uint8_t*>(image);
  // The image is copied, so the caller's buffer is not needed after the call.
  geometry->image.assign(bytes, bytes + size);
  geometry_.push_back(std::move(geometry));
  return geometry_.back().get();
}

void SoundSystem::removeGeometry(SoundGeometry* geometry) {
  std::erase_if(geometry_, [geometry](const std::unique_ptr<SoundGeometry>& g) { return g.get() == geometry; });
}

void SoundSystem::removeAllGeometry() { geometry_.clear(); }

int32_t SoundSystem::loadEventFile(const char* mediaPath, const char* file) {
  if (!eventSystem_) return -1;
  return eventSystem_->load(mediaPath ? mediaPath : "", file) ? 0 : -2;
}

int32_t SoundSystem::loadGroup(const char* path) {
  if (!eventSystem_) return -1;
  const std::string group = slashed(path ? path : "");
  int events = 0;
  int groups = 0;
  // The counts themselves are not used here; the call serves to tell an unknown group, -2, from
  // one whose data fails to load, -1.
  if (!eventSystem_->groupCounts(group, &events, &groups)) return -2;
  return eventSystem_->loadEventData(group) ? 0 : -1;
}
