/*
 * Keeps a list of at most two camera views and places the sound listener at the first. Activating
 * and deactivating change the list; updateViews then refreshes each live view's region and pose
 * and drops views whose object is gone. updateListener only reads the stored pose of view 0, so it
 * needs updateViews before it to hear from the current place. The sound zone is separate: it is
 * looked up once and then kept in use.
 */
#include "game/camera_targets.h"
#include "game/game_world.h"
#include "physics/physics_node.h"
#include "physics/physics_resource_nodes.h"
#include "render/scene/compatible_resource.h"
#include "resources/render_instance_node.h"
#include "resources/resource_engine.h"
#include "resources/resource_types.h"
#include "resources/sound_node.h"
#include "sound/sound_system.h"

namespace {

constexpr const char* kSoundPack = "sound.rpk";
constexpr uint32_t kSoundZoneNode = 26;

// The event of an event sound that locks, or null.
SoundEvent* zoneEvent(res::ResourceNode* node) {
  auto* sound = dynamic_cast<res::SoundNode*>(node);
  // A negative lock result means failure; the part is read only after a lock that succeeded.
  if (!sound || sound->lock(res::LOCK_DEFAULT) < 0) return nullptr;
  res::SoundPart& part = sound->part();
  if (part.soundKind != kEventKind || !part.eventResource || !part.eventResource->eventPath) return nullptr;
  return part.eventResource->eventPath->getEvent(SoundSystem::instance().eventSystem());
}

}  // namespace

void GameWorld::activateView(const res::ResRef& object) {
  res::ResourceNode* node = object.target();
  for (int i = 0; i < cameraViewCount_; ++i) {
    // An object already listed only has its region refreshed, so it never takes a second slot.
    if (node && cameraViews_[i].object.target() == node) {
      cameraViews_[i].regionId = regionOf(node);
      return;
    }
  }
  if (cameraViewCount_ >= 2) return;
  CameraView& view = cameraViews_[cameraViewCount_++];
  view.object.setNode(node);
  view.regionId = regionOf(node);
}

void GameWorld::deactivateView(const res::ResRef& object) {
  res::ResourceNode* node = object.target();
  // Walking down lets the last entry fill a freed slot, since that entry has been checked already.
  // With views A and B, removing A moves B to slot 0 and empties slot 1.
  for (int i = cameraViewCount_ - 1; i >= 0; --i) {
    if (cameraViews_[i].object.target() != node) continue;
    CameraView& last = cameraViews_[--cameraViewCount_];
    cameraViews_[i].object.setNode(last.object.target());
    cameraViews_[i].regionId = last.regionId;
    last.object.release();
    last.regionId = 0;
  }
}

namespace {

// A view on a render instance follows its bone "bone00" on the bone's body; a view
// on a physics instance takes the cached pose of its body.
void viewFromInstance(CameraView& view, res::ResourceNode* object) {
  if (object->lock(res::LOCK_DEFAULT) < 0) return;
  auto* instance = dynamic_cast<res::RenderInstanceNode*>(object);
  const res::BoneRecord* bone = instance ? instance->part().findBone("bone00") : nullptr;
  auto* followed = bone ? dynamic_cast<PhysicsInstanceNode*>(bone->attached.target()) : nullptr;
  PhysicsNode* body = followed ? followed->physicsNode() : nullptr;
  // Every early return leaves the view with the pose it had before.
  if (!body) return;
  // The bone's place on its body, from renderer units.
  const Vec3 point = Vec3{bone->local.m[3][0], bone->local.m[3][1], bone->local.m[3][2]} * 0.1f;
  // Position and velocity are taken at the same body point: a bone offset of (0, 5, 20) becomes
  // (0, 0.5, 2).
  view.position = body->localToWorld(&point);
  view.velocity = body->getPointVelocity(&point);
  for (int i = 0; i < 3; ++i) {
    // The bone matrix holds its axes in rows, the view in columns, hence the swap: world.m[2][0]
    // lands in m[0][2], part of the forward column updateListener reads.
    for (int j = 0; j < 3; ++j) view.orientation.m[i][j] = bone->world.m[j][i];
    view.orientation.m[i][3] = 0;
  }
}

void viewFromBody(CameraView& view, res::ResourceNode* object) {
  auto* instance = dynamic_cast<PhysicsInstanceNode*>(object);
  if (const PhysicsNode* body = instance ? instance->physicsNode() : nullptr) {
    view.position = body->position;
    view.velocity = body->linearVel;
    view.orientation = body->rotation;
  }
}

}  // namespace

void GameWorld::updateViews() {
  for (int i = cameraViewCount_ - 1; i >= 0; --i) {
    CameraView& view = cameraViews_[i];
    if (res::ResourceNode* object = view.object.target()) {
      view.regionId = regionOf(object);
      if (object->type() == res::INSTANCE_RENDER) viewFromInstance(view, object);
      else if (object->type() == res::INSTANCE_PHYSICS) viewFromBody(view, object);
      continue;
    }
    CameraView& last = cameraViews_[--cameraViewCount_];
    view.object.setNode(last.object.target());
    view.regionId = last.regionId;
    last.object.release();
  }
}

void GameWorld::updateListener() {
  Vec3 position{0, 0, 0}, velocity{0, 0, 0}, forward{0, 0, 1}, up{0, 1, 0};
  if (cameraViewCount_ > 0) {
    const CameraView& view = cameraViews_[0];
    position = view.position;
    velocity = view.velocity;
    Vec3 f = column(view.orientation, 2), u = column(view.orientation, 1);
    // A column shorter than 0.1 gives no usable direction, as with an all-zero orientation, so the
    // default axis stays.
    if (length(f) >= 0.1f) forward = f;
    if (length(u) >= 0.1f) up = u;
  }
  Vec3 back = -forward, down = -up;
  SoundSystem::instance().setListener(&position.x, &velocity.x, &back.x, &down.x);
}

void GameWorld::updateSoundZone() {
  res::ResourceEngine* resources = res::ResourceEngine::current();
  if (res::ResourceNode* node = soundZone_.target()) {
    // While the handle still has its target, a touch is enough; the lookup below runs again only
    // once the target is gone.
    resources->touch(node);
    return;
  }
  soundZone_.setTyped(resources->findByName(kSoundPack, kSoundZoneNode), res::RESOURCE_SOUND);
  soundZone_.loadFraction(0.0f, 1.0f);
  // The load comes before this because zoneEvent has to lock the node; if it finds no event, null
  // is passed on.
  SoundSystem::instance().setReverbZoneEvent(zoneEvent(soundZone_.target()));
}
