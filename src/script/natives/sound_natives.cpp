/*
 * Binds the script classes Sound and SfxRef to the music sets, the sound system and the sound
 * nodes. The natives unpack their arguments from the call, turn ints and references into engine
 * records, and answer with a 32-bit word. Scripts know music sets by index, and zones and geometry
 * by handles that go stale on removal; all of these live in one static state that registration
 * replaces. Handles must be dropped before the sound system destroys the records behind them.
 * Track changes travel the other way, from the engine into static fields of the script class.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/file.h"
#include "platform/math.h"
#include "platform/messages.h"
#include "resources/node_creation.h"
#include "resources/resource_types.h"
#include "resources/sound_node.h"
#include "script/accessors.h"
#include "script/natives/bindings.h"
#include "script/natives/engine_packages.h"
#include "script/natives/sfx_ref.h"
#include "sound/music_set.h"
#include "sound/sound_system.h"
#include "sound/track_change.h"

namespace script {

namespace {

using res::ResRef;

constexpr const char* kSound = "java.sound.Sound";
constexpr const char* kSfxRef = "java.sound.SfxRef";
// Sets are not removed one by one, so this bounds what a script can pile up; further calls to
// addMusicSet answer -1.
constexpr size_t kMaxMusicSets = 256;
constexpr uint32_t kDefaultSoundFlags = 1;

// Engine records that scripts hold as ints: slot index + 1 in the low 16 bits and the
// slot's generation above, so that the int is never 0 and a slot used again answers
// no stale value. A stale or forged int finds nothing, with one warning per value.
template <class T>
class RecordHandles {
public:
  explicit RecordHandles(const char* what) : what_(what) {}

  // 0 for no record or no free slot.
  int32_t add(T* record) {
    if (!record) return 0;
    uint32_t index = 0;
    // Released slots are used again before the table grows, the latest released first.
    if (!free_.empty()) {
      index = free_.back();
      free_.pop_back();
    } else if (slots_.size() < kMaxSlots) {
      index = uint32_t(slots_.size());
      slots_.push_back({});
    } else {
      return 0;
    }
    slots_[index].record = record;
    // Slot 0 in its first generation gives 0x00010001, which is 65537. Once released and filled
    // again, the same slot gives 0x00020001, so the old int no longer matches.
    return int32_t((slots_[index].generation << 16) | (index + 1));
  }
  T* find(int32_t handle) {
    Slot* slot = slotOf(handle);
    return slot ? slot->record : nullptr;
  }
  // The record, which the caller destroys; its handle goes stale.
  T* take(int32_t handle) {
    Slot* slot = slotOf(handle);
    if (!slot) return nullptr;
    // Copied out first, because release clears the slot's pointer.
    T* record = slot->record;
    release(*slot);
    return record;
  }
  // Forgets the records that `gone` answers true for (the sound system destroyed them).
  template <class Gone>
  void forget(Gone gone) {
    // The test reads the record itself, so forget must run while the records are still alive. It
    // only clears the slots and destroys nothing.
    for (Slot& slot : slots_)
      if (slot.record && gone(*slot.record)) release(slot);
  }

private:
  // The largest index is 0xFFFE, so index + 1 still fits the low 16 bits of a handle.
  static constexpr size_t kMaxSlots = 0xFFFF;
  // Generations run from 1 to 0x7FFF, which leaves the top bit of a handle clear, so every handle
  // is a positive int.
  static constexpr uint32_t kGenerations = 0x7FFF;
  struct Slot {
    T* record = nullptr;
    uint32_t generation = 1;
  };

  Slot* slotOf(int32_t handle) {
    const auto word = uint32_t(handle);
    // A low half of 0 wraps to 0xFFFFFFFF here and fails the bounds test below, so the handle 0
    // finds nothing.
    const uint32_t index = (word & 0xFFFF) - 1;
    if (index < slots_.size() && slots_[index].record && slots_[index].generation == word >> 16)
      return &slots_[index];
    if (warned_.insert(handle).second) RLWarning("Sound: no live %s has the handle %d", what_, handle);
    return nullptr;
  }
  void release(Slot& slot) {
    slot.record = nullptr;
    // Steps 1 to 2 and so on; 0x7FFF goes back to 1, never to 0.
    slot.generation = slot.generation % kGenerations + 1;
    // The index comes from the slot's address, so the argument must be an element of slots_ and
    // not a copy.
    free_.push_back(uint32_t(&slot - slots_.data()));
  }

  // Only the pointer is kept, so the text must outlive the table; string literals do.
  const char* what_;
  std::vector<Slot> slots_;
  std::vector<uint32_t> free_;
  std::unordered_set<int32_t> warned_;
};

// The music sets are owned here, and current is null or points at one of them; the unique_ptr
// keeps that address valid when the vector grows. The zones and geometry belong to the sound
// system, and the tables hold bare pointers to them.
struct SoundState {
  std::vector<std::unique_ptr<MusicSet>> musicSets;
  MusicSet* current = nullptr;
  RecordHandles<SoundZone> zones{"sound zone"};
  RecordHandles<SoundGeometry> geometry{"sound geometry"};
};

SoundState& state() {
  static SoundState s;
  return s;
}

SoundSystem& system() { return SoundSystem::instance(); }

// For static natives with a single int argument; they have no receiver, hence the null first
// argument to getArgs.
int32_t intArg(CallInfo* call) {
  int32_t value = 0;
  call->getArgs(nullptr, &value);
  return value;
}

// A static native's one reference argument.
Ref textArg(CallInfo* call) {
  Ref text = 0;
  call->getArgs(nullptr, &text);
  return text;
}

// --- music sets and volumes

uint32_t soundAddMusicSet(CallInfo* call) {
  TextArg folder(*call->machine, textArg(call));
  auto& sets = state().musicSets;
  if (!folder.get() || sets.size() >= kMaxMusicSets) return uint32_t(-1);
  sets.push_back(std::make_unique<MusicSet>(folder.get()));
  // The new set's index is its handle: the third set answers 2. It stays valid until the state is
  // replaced at registration.
  return uint32_t(sets.size() - 1);
}

uint32_t soundChangeMusicSet(CallInfo* call) {
  const int32_t index = intArg(call);
  auto& s = state();
  // An index out of range, such as -1, selects no set, which is how a script turns the music off.
  MusicSet* set = index >= 0 && size_t(index) < s.musicSets.size() ? s.musicSets[size_t(index)].get() : nullptr;
  // Choosing the set that already plays must not restart it.
  if (set == s.current) return 0;
  if (s.current) s.current->stop();
  s.current = set;
  if (set) {
    set->play();
    // setVolume reaches only the set that is current at the time, so a newly chosen one has to be
    // given the stored music volume.
    set->setVolume(soundVolume(kVolumeMusic));
  }
  return 0;
}

uint32_t soundNextTrack(CallInfo*) {
  if (MusicSet* set = state().current) set->next();
  return 0;
}

uint32_t soundPrevTrack(CallInfo*) {
  if (MusicSet* set = state().current) set->prev();
  return 0;
}

uint32_t soundSetTrack(CallInfo* call) {
  const int32_t index = intArg(call);
  if (MusicSet* set = state().current) set->setTrack(index);
  return 0;
}

uint32_t soundFindTrack(CallInfo* call) {
  TextArg name(*call->machine, textArg(call));
  if (MusicSet* set = state().current) set->findTrack(name.get());
  return 0;
}

uint32_t soundGetMode(CallInfo*) {
  const MusicSet* set = state().current;
  return uint32_t(set ? set->mode() : -1);
}

uint32_t soundSetMode(CallInfo* call) {
  const int32_t mode = intArg(call);
  MusicSet* set = state().current;
  // With no set to hold it, the requested mode is echoed back and not remembered.
  if (!set) return uint32_t(mode);
  // A mode out of range changes nothing; the answer is then the mode still in force.
  if (mode >= MusicSet::kRepeat && mode <= MusicSet::kRandom) set->setMode(mode);
  return uint32_t(set->mode());
}

// The channels that one setting also sets: effects take ambience along, the cars'
// first channel their second, and music the current set.
uint32_t soundSetVolume(CallInfo* call) {
  int32_t channel = 0;
  float volume = 0;
  call->getArgs(nullptr, &channel, &volume);
  // setSoundVolume ignores such values by itself, but the current music set is called directly
  // below and must not get them.
  if (channel < 0 || channel >= kVolumeChannels || !std::isfinite(volume)) return 0;
  setSoundVolume(channel, volume);
  // This works one way only: setting effects to 0.8 puts ambience at 0.8 as well, while setting
  // ambience leaves effects alone.
  if (channel == kVolumeEffects) setSoundVolume(kVolumeAmbience, volume);
  if (channel == 2) setSoundVolume(3, volume);
  if (channel == kVolumeMusic && state().current) state().current->setVolume(volume);
  return 0;
}

uint32_t soundGetVolume(CallInfo* call) { return vmFloatBits(soundVolume(intArg(call))); }

uint32_t soundHas3DHardware(CallInfo*) { return uint32_t(system().getCaps(1)); }
uint32_t soundHasMixHardware(CallInfo*) { return uint32_t(system().getCaps(0)); }
uint32_t soundMaxHardwareChannels(CallInfo*) { return uint32_t(system().getCaps(3)); }
uint32_t soundEnableDebugDump(CallInfo* call) {
  textArg(call);  // taken off the stack; the dump has no effect
  return 0;
}

// --- rooms and reverb zones

uint32_t soundInitRooms(CallInfo* call) {
  // Before the sound system destroys them.
  state().zones.forget([](const SoundZone& z) { return z.space == SoundZone::kRoom; });
  system().initRooms(intArg(call));
  return 1;
}

uint32_t soundInitReverb(CallInfo*) {
  // Rooms and reverb zones share one table, so the test picks by kind and the room handles stay
  // valid.
  state().zones.forget([](const SoundZone& z) { return z.space == SoundZone::kReverb; });
  system().initReverbZones();
  return 1;
}

// A null zone, the engine's refusal, becomes the handle 0.
uint32_t zoneHandle(SoundZone* zone) { return uint32_t(state().zones.add(zone)); }

uint32_t soundAddRoomBox(CallInfo* call) {
  int32_t preset = 0, priority = 0;
  float x = 0, y = 0, z = 0;
  call->getArgs(nullptr, &preset, &priority, &x, &y, &z);
  // Scripts pass preset and priority first, the engine takes them last; the other room shapes turn
  // the order round in the same way.
  return zoneHandle(system().addRoomBox(x, y, z, preset, priority));
}

uint32_t soundAddRoomSphere(CallInfo* call) {
  int32_t preset = 0, priority = 0;
  float radius = 0;
  call->getArgs(nullptr, &preset, &priority, &radius);
  return zoneHandle(system().addRoomSphere(radius, preset, priority));
}

// Capsules and cylinders differ only in the engine method called. With the method as a template
// argument, each instance is still a plain function that fits the native table.
template <SoundZone* (SoundSystem::*add)(float, float, int32_t, int32_t)>
uint32_t soundAddRoomTube(CallInfo* call) {
  int32_t preset = 0, priority = 0;
  float radius = 0, halfLength = 0;
  call->getArgs(nullptr, &preset, &priority, &radius, &halfLength);
  return zoneHandle((system().*add)(radius, halfLength, preset, priority));
}

// The last value of each reverb shape has no effect; getArgs still stores every argument.
uint32_t soundAddReverbBox(CallInfo* call) {
  float x = 0, y = 0, z = 0, unused = 0;
  call->getArgs(nullptr, &x, &y, &z, &unused);
  return zoneHandle(system().addReverbBox(x, y, z));
}

uint32_t soundAddReverbSphere(CallInfo* call) {
  float radius = 0, unused = 0;
  call->getArgs(nullptr, &radius, &unused);
  return zoneHandle(system().addReverbSphere(radius));
}

template <SoundZone* (SoundSystem::*add)(float, float)>
uint32_t soundAddReverbTube(CallInfo* call) {
  float radius = 0, halfLength = 0, unused = 0;
  call->getArgs(nullptr, &radius, &halfLength, &unused);
  return zoneHandle((system().*add)(radius, halfLength));
}

// Serves both the room and the reverb row of the native table, which works because both kinds of
// zone draw their handles from the same table.
uint32_t soundZoneSetPosition(CallInfo* call) {
  int32_t handle = 0;
  float x = 0, y = 0, z = 0;
  call->getArgs(nullptr, &handle, &x, &y, &z);
  if (SoundZone* zone = state().zones.find(handle)) system().setZonePosition(zone, x, y, z);
  return 0;
}

uint32_t soundZoneSetOrientation(CallInfo* call) {
  int32_t handle = 0;
  float yaw = 0, pitch = 0, roll = 0;
  call->getArgs(nullptr, &handle, &yaw, &pitch, &roll);
  SoundZone* zone = state().zones.find(handle);
  if (!zone) return 0;
  Mat34 rotation;
  rotation.fromYprValues(yaw, pitch, roll);
  system().setZoneOrientation(zone, rotation);
  return 0;
}

uint32_t soundZoneRemove(CallInfo* call) {
  // The handle goes stale before the zone is removed, so a second remove with the same int finds
  // no record and cannot reach the destroyed zone.
  if (SoundZone* zone = state().zones.take(intArg(call))) system().removeZone(zone);
  return 0;
}

// --- occlusion geometry and events

uint32_t soundInitGeometries(CallInfo*) {
  // Every geometry goes, so every handle does; this comes first so that no slot points at a
  // destroyed record.
  state().geometry.forget([](const SoundGeometry&) { return true; });
  system().removeAllGeometry();
  return 1;
}

uint32_t soundAddGeometry(CallInfo* call) {
  TextArg path(*call->machine, textArg(call));
  if (!path.get()) return 0;
  void* image = nullptr;
  const int size = RLLoadFile(path.get(), &image);
  // A missing or empty file gives no geometry, and add turns the null into the handle 0.
  SoundGeometry* geometry = size > 0 ? system().addGeometry(image, size) : nullptr;
  // The loaded bytes are owned here and freed on every path, so addGeometry must be done with them
  // when it returns. Freeing null is harmless.
  std::free(image);
  return uint32_t(state().geometry.add(geometry));
}

// 0 is "nothing loaded", the answer of a failed addGeometry: no record, no warning.
uint32_t soundRemGeometry(CallInfo* call) {
  const int32_t handle = intArg(call);
  if (handle == 0) return 0;
  if (SoundGeometry* geometry = state().geometry.take(handle)) system().removeGeometry(geometry);
  return 0;
}

uint32_t soundEventFileOpen(CallInfo* call) {
  Ref media = 0, file = 0;
  call->getArgs(nullptr, &media, &file);
  TextArg mediaPath(*call->machine, media);
  TextArg fileName(*call->machine, file);
  // Only the media path is required; the file name is handed on even when it has no text. The
  // answer 1 means that the load was asked for, as its result is not looked at.
  if (!mediaPath.get()) return 0;
  system().loadEventFile(mediaPath.get(), fileName.get());
  return 1;
}

// loadGroup and unloadGroup.
template <int32_t (SoundSystem::*change)(const char*)>
uint32_t soundGroup(CallInfo* call) {
  TextArg group(*call->machine, textArg(call));
  if (!group.get()) return 0;
  (system().*change)(group.get());
  // The engine's own result is dropped: 1 says only that a group name was given.
  return 1;
}

// --- SfxRef

ResRef* resRefOf(CallInfo* call, Ref self) { return nativeOf<ResRef>(call, self, kNativeResRef); }

// The receiver's handle; without one the native's line is reported.
ResRef* boundSfxHandle(CallInfo* call, Ref self, int line) {
  // The line is a parameter because __LINE__ has to be expanded in the calling native for the
  // report to point there.
  ResRef* handle = resRefOf(call, self);
  if (!handle) reportConflict(*call->machine, kSoundNativesSource, line);
  return handle;
}

uint32_t sfxSet(CallInfo* call) {
  Ref self = 0;
  uint32_t id = 0;
  call->getArgs(&self, &id);
  // A receiver without a native handle is passed over in silence here, unlike in nplay, stop and
  // duration.
  if (ResRef* handle = resRefOf(call, self)) handle->setTyped(id, res::RESOURCE_SOUND, 0);
  return 0;
}

// Both script overloads end here. The node is described by text: a file a.wav with flags 1 gives
// the lines "sourcefile a.wav" and "flags 0x1". When a step fails, the handle keeps the node it
// had.
void createFromFile(CallInfo* call, Ref self, Ref parent, Ref file, uint32_t flags) {
  ResRef* handle = resRefOf(call, self);
  TextArg name(*call->machine, file);
  if (!handle || !name.get()) return;
  // The name becomes a line of the node's text: a line break would add keys of its own.
  if (hasControlCharacters(name.get())) {
    RLWarning("createFromFile: refused a file name with control characters");
    return;
  }
  // Eight hex digits at most make 18 characters and the closing zero, well within the 32.
  char flagsLine[32];
  std::snprintf(flagsLine, sizeof flagsLine, "flags 0x%x\r\n", flags);
  uint32_t length = 0;
  uint8_t* data = nodeText(std::string("sourcefile ") + name.get() + "\r\n" + flagsLine, length);
  // A null parent, or one without a native handle, puts the node under an empty reference.
  const ResRef* under = parent ? resRefOf(call, parent) : nullptr;
  const ResRef root;
  res::ResourceNode* node = data ? res::createSoundNode(under ? *under : root, data, length) : nullptr;
  if (node) handle->setNode(node);
}

uint32_t sfxCreateFromFile(CallInfo* call) {
  Ref self = 0, parent = 0, file = 0;
  call->getArgs(&self, &parent, &file);
  createFromFile(call, self, parent, file, kDefaultSoundFlags);
  return 0;
}

uint32_t sfxCreateFromFileFlags(CallInfo* call) {
  Ref self = 0, parent = 0, file = 0;
  uint32_t flags = 0;
  call->getArgs(&self, &parent, &file, &flags);
  createFromFile(call, self, parent, file, flags);
  return 0;
}

uint32_t sfxNplay(CallInfo* call) {
  Ref self = 0, positionObject = 0;
  float range = 0, frequency = 0, volume = 0;
  int32_t key = 0;
  call->getArgs(&self, &positionObject, &range, &frequency, &volume, &key);
  ResRef* handle = boundSfxHandle(call, self, __LINE__);
  if (!handle) return uint32_t(-1);
  float xyz[3];
  const bool located = readVector3(positionObject, xyz);
  const Vec3 position{xyz[0], xyz[1], xyz[2]};
  // Script plays have no owner and no flags, so the sound is keyed by its own node, the id that
  // stop looks for. An unreadable position counts as none, which means the first view's camera.
  // The factor 1.0 leaves the sample's priority as it is.
  return uint32_t(SfxRef::play(*handle, nullptr, frequency, volume, 0, located ? &position : nullptr, key, range,
                               nullptr, nullptr, 1.0f, 0, 0));
}

uint32_t sfxStop(CallInfo* call) {
  Ref self = 0;
  int32_t key = 0;
  call->getArgs(&self, &key);
  if (ResRef* handle = boundSfxHandle(call, self, __LINE__)) SfxRef::stop(*handle, key);
  return 0;
}

// Only a sample already loaded and built has a length; nothing is loaded for the asking.
uint32_t sfxDuration(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  ResRef* handle = boundSfxHandle(call, self, __LINE__);
  const res::ResourceNode* node = handle ? handle->target() : nullptr;
  if (!node || !node->loaded()) return vmFloatBits(0);
  const res::SoundPart* part = res::partOf<res::SoundPart>(*handle, res::kPartLock | res::LOCK_NO_LOAD);
  // Events have no sample and so answer 0, as does a sample that is not yet finished. The length
  // is read only after finished() holds.
  const bool built = part && part->soundKind == CRT_SFX && part->sfx && part->sfx->finished();
  return vmFloatBits(built ? part->sfx->length : 0.0f);
}

// Each signature must agree with what its function unpacks through getArgs, in order and type, and
// with the kind of word it returns. The two createFromFile rows are told apart by signature alone.
constexpr NativeRow kSoundNatives[] = {
    {kSound, "addMusicSet", "(Ljava.lang.String;)I", soundAddMusicSet},
    {kSound, "changeMusicSet", "(I)V", soundChangeMusicSet},
    {kSound, "nextTrack", "()V", soundNextTrack},
    {kSound, "prevTrack", "()V", soundPrevTrack},
    {kSound, "setTrack", "(I)V", soundSetTrack},
    {kSound, "findTrack", "(Ljava.lang.String;)V", soundFindTrack},
    {kSound, "getMode", "()I", soundGetMode},
    {kSound, "setMode", "(I)I", soundSetMode},
    {kSound, "setVolume", "(IF)V", soundSetVolume},
    {kSound, "getVolume", "(I)F", soundGetVolume},
    {kSound, "has3DHardware", "()I", soundHas3DHardware},
    {kSound, "hasMixHardware", "()I", soundHasMixHardware},
    {kSound, "maxHardwareChannels", "()I", soundMaxHardwareChannels},
    {kSound, "enableDebugDump", "(Ljava.util.resource.ResourceRef;)I", soundEnableDebugDump},
    {kSound, "initRooms", "(I)I", soundInitRooms},
    {kSound, "addRoomBox", "(IIFFF)I", soundAddRoomBox},
    {kSound, "addRoomSphere", "(IIF)I", soundAddRoomSphere},
    {kSound, "addRoomCapsule", "(IIFF)I", soundAddRoomTube<&SoundSystem::addRoomCapsule>},
    {kSound, "addRoomCylinder", "(IIFF)I", soundAddRoomTube<&SoundSystem::addRoomCylinder>},
    {kSound, "roomSetPosition", "(IFFF)V", soundZoneSetPosition},
    {kSound, "reverbSetPosition", "(IFFF)V", soundZoneSetPosition},
    {kSound, "roomSetOrientation", "(IFFF)V", soundZoneSetOrientation},
    {kSound, "reverbSetOrientation", "(IFFF)V", soundZoneSetOrientation},
    {kSound, "roomRemove", "(I)V", soundZoneRemove},
    {kSound, "reverbRemove", "(I)V", soundZoneRemove},
    {kSound, "initReverb", "()I", soundInitReverb},
    {kSound, "addReverbBox", "(FFFF)I", soundAddReverbBox},
    {kSound, "addReverbSphere", "(FF)I", soundAddReverbSphere},
    {kSound, "addReverbCapsule", "(FFF)I", soundAddReverbTube<&SoundSystem::addReverbCapsule>},
    {kSound, "addReverbCylinder", "(FFF)I", soundAddReverbTube<&SoundSystem::addReverbCylinder>},
    {kSound, "initGeometries", "()I", soundInitGeometries},
    {kSound, "addGeometry", "(Ljava.lang.String;)I", soundAddGeometry},
    {kSound, "remGeometry", "(I)V", soundRemGeometry},
    {kSound, "eventFileOpen", "(Ljava.lang.String;Ljava.lang.String;)I", soundEventFileOpen},
    {kSound, "loadGroup", "(Ljava.lang.String;)I", soundGroup<&SoundSystem::loadGroup>},
    {kSound, "unloadGroup", "(Ljava.lang.String;)I", soundGroup<&SoundSystem::unloadGroup>},
    {kSfxRef, "set", "(I)V", sfxSet},
    {kSfxRef, "createFromFile", "(Ljava.util.resource.ResourceRef;Ljava.lang.String;)V", sfxCreateFromFile},
    {kSfxRef, "createFromFile", "(Ljava.util.resource.ResourceRef;Ljava.lang.String;I)V", sfxCreateFromFileFlags},
    {kSfxRef, "nplay", "(Ljava.lang.Vector3;FFFI)I", sfxNplay},
    {kSfxRef, "stop", "(I)V", sfxStop},
    {kSfxRef, "duration", "()F", sfxDuration},
};
// Adding or removing a row stops the build until this count is changed with it.
static_assert(std::size(kSoundNatives) == 42);

}  // namespace

void vm_sound_trackchange(JavaMachine& machine) {
  std::optional<std::string> name;
  // Taking the change uses it up, so each one is handled once; without a new one the hook ends
  // here.
  if (!sound::takeTrackChange(name)) return;
  Class* sound = machine.getLoadedClass(kSound);
  if (!sound) return;
  // Set before the waiters are woken, so that a thread waiting for the change finds the new name.
  // No name stores a null reference.
  vm_find_set_static_instance_field(sound, "trackName", name ? machine.newString(name->c_str()) : 0);
  // Waiters are woken only when a track has a name, and only if the script has put an object into
  // trackChange to wait on.
  const uint32_t* waitOn = name ? sound->getStaticField("trackChange") : nullptr;
  if (waitOn && *waitOn) machine.waiters.notifyAll(Ref(*waitOn));
}

// A machine that starts anew starts without music sets and script handles.
void vm_register_sound(JavaMachine& machine) {
  // Destroys the old music sets and starts the handle tables afresh, with generations back at 1.
  // The channel volumes are kept elsewhere and are not reset here.
  state() = SoundState{};
  registerRows(machine, kSoundNatives);
  machine.trackChangeHook = vm_sound_trackchange;
}

}  // namespace script
