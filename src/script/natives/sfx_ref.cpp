/*
 * Starts and stops sounds for scripts and stores a volume per channel. A play request passes a
 * series of refusals, then becomes a start record that goes to the sound system under a key and a
 * node id. The channel volumes are only kept here; play does not apply them.
 */
#include "script/natives/sfx_ref.h"

#include <cmath>

#include "resources/node_data_reader.h"
#include "resources/sound_node.h"
#include "script/natives/system_natives.h"
#include "sound/sound_system.h"

namespace {

// One value per channel. If kVolumeChannels grew without a new value here, the added channel would
// start at 0.
float gVolumes[kVolumeChannels] = {1, 1, 1, 1, 0.5f, 1, 1};

constexpr uint32_t kEventStopsUnlessRefreshed = 0x2;

int viewCount(const WorldControl* world) { return world ? world->cameraViewCount() : 0; }

// Whether a view shows the world of that root, the last view first.
bool viewShows(const WorldControl& world, res::ResourceId root) {
  for (int i = world.cameraViewCount() - 1; i >= 0; --i)
    if (world.viewWorldRoot(i) == root) return true;
  return false;
}

// Without an owner, one open view is enough. With an owner, some view must also show the world the
// owner belongs to.
bool audibleAt(const Vec3& position, float range, const res::ResRef* owner) {
  const WorldControl* world = worldControl();
  if (SoundSystem::instance().isAudible(position, range, 0) < 0 || viewCount(world) == 0) return false;
  return !owner || viewShows(*world, owner->worldTreeRootId());
}

// The listener's place when the caller names none.
Vec3 firstViewCamera() {
  const WorldControl* world = worldControl();
  if (viewCount(world) == 0) return {0, 0, 0};
  Vec3 camera = world->viewPosition(0);
  // The sound position takes the view's z with its sign turned: (1, 2, 3) becomes (1, 2, -3).
  camera.z = -camera.z;
  return camera;
}

}  // namespace

float soundVolume(int channel) { return channel >= 0 && channel < kVolumeChannels ? gVolumes[channel] : 0.0f; }

void setSoundVolume(int channel, float volume) {
  if (channel < 0 || channel >= kVolumeChannels || !std::isfinite(volume)) return;
  gVolumes[channel] = volume;
}

namespace SfxRef {

int32_t play(const res::ResRef& sound, const res::ResRef* owner, float frequency, float volume, uint32_t flags,
             const Vec3* position, int32_t key, float range, const Vec3* velocity, const Vec3* direction,
             float priority, float parameter1, float parameter2) {
  if (!sound || sound.target()->type() != res::RESOURCE_SOUND) return -1;
  if (position && !audibleAt(*position, range, owner)) return -1;
  const res::SoundPart* part = res::partOf<res::SoundPart>(sound);
  const bool sample = part && part->soundKind == CRT_SFX && part->sfx;
  const bool event = part && part->soundKind == kEventKind && part->eventResource;
  if (!sample && !event) return -1;
  StartRecord start;
  start.flags = flags & ~kOwnerKeyed;
  start.volume = part->volume() * volume;
  // Written as a negation so that NaN is refused too. A part volume of 0.5 played at 0.4 starts at
  // 0.2.
  if (!(start.volume > 0)) return -1;
  start.frequency = frequency;
  start.position = position ? *position : firstViewCamera();
  if (velocity) start.velocity = *velocity;
  if (direction) start.direction = *direction;
  start.priority = sample ? res::floatToInt(float(part->sfx->priority) * priority) : 0;
  SoundSystem& system = SoundSystem::instance();
  // The first hearing test ran with 0 because the part was not yet known; this one repeats it with
  // the part's own maximum distance.
  if (position && system.isAudible(*position, range, part->maxDistance()) < 0) return -1;
  // An owner whose handle is empty cannot key the sound, so the sound node's id is used instead.
  const bool byOwner = (flags & kOwnerKeyed) && owner && owner->target();
  const res::ResourceId ownerKey = byOwner ? owner->target()->id() : sound.target()->id();
  if (sample) {
    system.startSfx(part->sample(), key, ownerKey, start);
  } else {
    // For events the node's own flags can add this behaviour, whatever flags the caller passed.
    if (part->flags() & kEventStopsUnlessRefreshed) start.flags |= StartRecord::kStopUnlessRefreshed;
    system.startEvent(part->event(), key, ownerKey, start, parameter1, parameter2);
  }
  return key;
}

void stop(const res::ResRef& sound, int32_t key) {
  res::ResourceNode* node = sound.target();
  if (!node || !node->loaded()) return;
  const res::SoundPart* part = res::partOf<res::SoundPart>(node, res::LOCK_DEFAULT);
  if (!part) return;
  if (part->soundKind == CRT_SFX) SoundSystem::instance().stopSfx(key, node->id());
  else if (part->soundKind == kEventKind) SoundSystem::instance().stopEvent(key, node->id());
}

}  // namespace SfxRef
