/*
 * Places and attaches the bones of a render instance, reads them back, and mounts a camera on a
 * game object. The setters share one path: changeBoneFound locks the instance, finds the bone,
 * runs the change and stamps the frame. A change queues the matrix first and the attachment
 * second, on the part that owns the bone. Link records and node flags, by contrast, are updated at
 * once, so they have to be handled while the bone still names its old target.
 */
#include "game/render_ref.h"

#include <cmath>
#include <cstring>

#include "game/game_nodes.h"
#include "game/game_world.h"
#include "resources/node_creation.h"
#include "resources/render_instance_node.h"
#include "resources/resource_engine.h"
#include "script/natives/config.h"

namespace {

using res::BoneRecord;
using res::RenderInstancePart;
using res::ResourceNode;
using res::ResRef;

constexpr uint32_t kOrientationLock = res::kPartLock | 1;

RenderInstancePart* instanceOf(const ResRef& h, uint32_t lock = res::kPartLock) {
  return res::partOf<RenderInstancePart>(h, lock);
}

// The bone stops following its node: the link record kept there goes.
void undoAttachment(const ResRef& h, BoneRecord& bone) {
  // Must run before the new attachment is queued, as it finds the old body through bone.attached.
  // The cast gives null for a target that is not a FollowedBody, which has no link to remove.
  if (auto* body = dynamic_cast<res::FollowedBody*>(bone.attached.target())) body->removeLink(h.target());
  h.target()->clearFlags(res::RIF_REGISTEREDUPDATE);
}

// A null `other` detaches, the current target queues nothing, and a different one drops the old
// link before the new attachment is queued. The new body gets its link only if it can be locked.
void attach(const ResRef& h, RenderInstancePart& part, BoneRecord& bone, const ResRef* other) {
  ResourceNode* next = other ? other->target() : nullptr;
  if (other && next != bone.attached.target()) {
    if (bone.attached.target()) undoAttachment(h, bone);
    part.queueBoneAttach(&bone, other);
    auto* body = dynamic_cast<res::FollowedBody*>(next);
    if (body && next->lock(res::kPartLock) >= 0) body->addLink(h);
  } else if (!other && bone.attached.target()) {
    undoAttachment(h, bone);
    part.queueBoneAttach(&bone, nullptr);
  }
  // Reached even when the attachment stays the same, so a call that only queued a matrix still
  // marks the node for updating.
  ResourceNode* node = h.target();
  if (node->flags() & res::RIF_UNREPRODUCABLE) res::ResourceEngine::current()->requestUpdate(node, 0);
  node->orFlags(res::RIF_UPDATEWTN);
}

// Compares with bone.followed, where attach uses bone.attached, and keeps no link records. A null
// or empty `other` clears the attachment; the node already followed, given with a name, changes
// nothing.
void attachNamed(const ResRef& h, RenderInstancePart& part, BoneRecord& bone, const ResRef* other,
                 const char* boneName) {
  const ResourceNode* next = other ? other->target() : nullptr;
  const bool moves = next && next != bone.followed.target();
  // Without a name the named attachment is cleared even on the same target.
  if (next && !moves && boneName) return;
  if (moves) h.target()->clearFlags(res::RIF_REGISTEREDUPDATE);
  part.queueBoneAttachNamed(&bone, next ? other : nullptr, boneName);
}

// What the setters share: the handle, the lock, the bone search and the placement frame.
template <typename Find, typename Change>
int32_t changeBoneFound(const ResRef& h, Find&& find, Change&& change) {
  // Only an empty handle answers 0. A missing part or bone still answers 1, so callers cannot take
  // 1 as proof of a change, and the frame is stamped even when no bone was found.
  if (!h.target()) return 0;
  RenderInstancePart* part = instanceOf(h);
  if (!part) return 1;
  if (BoneRecord* bone = find(*part)) change(*part, *bone);
  part->lastTouchFrame = res::currentFrame();
  return 1;
}

template <typename Change>
int32_t changeBone(const ResRef& h, int32_t id, Change&& change) {
  return changeBoneFound(h, [id](const RenderInstancePart& part) { return part.findBoneEntry(id); }, change);
}

void queueMatrix(RenderInstancePart& part, BoneRecord& bone, const Mat44& m) { part.queueBoneMatrix(&bone, &m.m[0][0]); }

// Built in the bone's own matrix: a copy out of a local, read back in wider loads than
// its stores, stalls.
void queuePlacement(RenderInstancePart& part, BoneRecord& bone, const Vec3& position, const Vec3* ypr) {
  // A null ypr means no rotation, not the bone's previous one. Since bone.local is overwritten
  // here, getBoneMatrix can see the new placement before the queue is worked off.
  if (ypr)
    bone.local.fromYprPos(*ypr, position);
  else
    bone.local.fromRotPos(Mat34::identity(), position);
  queueMatrix(part, bone, bone.local);
}

// The change of setBoneMatrix: the matrix queued with a position, then the attachment.
auto placeAndAttach(const ResRef& h, const ResRef* other, const Vec3* position, const Vec3* ypr) {
  // Holds `h` by reference and the rest as pointers, so it must be used within the setter's call.
  // Without a position the ypr is ignored and the matrix stays.
  return [&h, other, position, ypr](RenderInstancePart& part, BoneRecord& record) {
    if (position) queuePlacement(part, record, *position, ypr);
    attach(h, part, record, other);
  };
}

// Zero, negative, infinite and NaN values all fall back to the config option; 0.5 is kept.
float positiveOr(float value, const char* option) {
  return std::isfinite(value) && value > 0 ? value : Config::getFloat(option);
}

bool isNativeGameObject(const ResRef& object) {
  ResourceNode* node = object.target();
  if (!node || node->lock(res::kPartLock) < 0) return false;
  const GameObjectPart* part = gameObjectPart(node);
  return part && part->instance;
}

}  // namespace

namespace RenderRef {

int32_t getBoneId(const ResRef& h, const char* name) {
  RenderInstancePart* part = name ? instanceOf(h) : nullptr;
  return part ? part->boneIndex(name) : 0;
}

int32_t findBoneId(const ResRef& h, const char* name) {
  const RenderInstancePart* part = name ? instanceOf(h) : nullptr;
  const BoneRecord* bone = part ? part->findBone(name) : nullptr;
  return bone ? bone->key : 0;
}

int32_t setBoneMatrix(const ResRef& h, int32_t bone, const ResRef* other, const Vec3* position, const Vec3* ypr) {
  return changeBone(h, bone, placeAndAttach(h, other, position, ypr));
}

int32_t setBoneMatrixOfName(const ResRef& h, const char* name, const ResRef* other, const Vec3* position,
                            const Vec3* ypr) {
  return changeBoneFound(h, [name](RenderInstancePart& part) { return part.boneRecord(name); },
                         placeAndAttach(h, other, position, ypr));
}

int32_t setRootMatrix(const ResRef& h, const ResRef* other, const Vec3* position, const Vec3* ypr) {
  return changeBoneFound(h, [](RenderInstancePart& part) { return part.rootBone(); },
                         placeAndAttach(h, other, position, ypr));
}

int32_t setBoneMatrixNamed(const ResRef& h, int32_t bone, const ResRef* other, const char* boneName,
                           const Vec3* position, const Vec3* ypr) {
  return changeBone(h, bone, [&](RenderInstancePart& part, BoneRecord& record) {
    if (position) queuePlacement(part, record, *position, ypr);
    attachNamed(h, part, record, other, boneName);
  });
}

int32_t setBoneMatrixPosOri(const ResRef& h, int32_t bone, const ResRef* other, const Vec3* position,
                            const Mat34* rotation) {
  return changeBone(h, bone, [&](RenderInstancePart& part, BoneRecord& record) {
    Mat44 m;
    // Needs both parts; a position or rotation alone queues no matrix, though the attachment is
    // still applied. The matrix is a local, so the queue must not keep its address.
    if (position && rotation) queueMatrix(part, record, m.fromRotPos(*rotation, *position));
    attach(h, part, record, other);
  });
}

int32_t setBoneMatrixFull(const ResRef& h, int32_t bone, const ResRef* other, const float* matrix) {
  return changeBone(h, bone, [&](RenderInstancePart& part, BoneRecord& record) {
    if (matrix) part.queueBoneMatrix(&record, matrix);
    attach(h, part, record, other);
  });
}

// Answers 0 for an empty handle or unknown bone. A failed lock answers 1 with the outputs
// untouched, so callers should set them beforehand. Either output may be null.
int32_t getBoneMatrix(const ResRef& h, int32_t bone, ResRef* outHandle, float* outMatrix) {
  ResourceNode* node = h.target();
  if (!node) return 0;
  if (node->lock(res::kPartLock) < 0) return 1;
  const RenderInstancePart* part = instanceOf(h);
  const BoneRecord* record = part ? part->findBoneEntry(bone) : nullptr;
  if (!record) return 0;
  if (outHandle) outHandle->setNode(record->attached.target());
  if (outMatrix) std::memcpy(outMatrix, record->local.m, sizeof record->local.m);
  return 1;
}

Vec3 orientation(const ResRef& h) {
  Vec3 ypr{0, 0, 0};
  const RenderInstancePart* part = instanceOf(h, kOrientationLock);
  const BoneRecord* first = part ? part->firstBone() : nullptr;
  if (!first) return ypr;
  // The bone's world matrix holds the rotation transposed from what yprFromMat34 reads, so its 3x3
  // part is copied and turned over first; the position is left out.
  Mat34 rows = Mat34::identity(), rotation;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) rows.m[i][j] = first->world.m[i][j];
  ypr.yprFromMat34(rotation.fromTransposed(rows));
  return ypr;
}

int32_t createMountedCamera(ResRef& receiver, const ResRef& parent, const ResRef& object,
                            const Vec3& positionOffset, const Vec3& orientationOffset, float fieldOfView,
                            int32_t flags, float clipPlane, float viewRange) {
  if (!isNativeGameObject(object)) return 0;
  const float clip = positiveOr(clipPlane, "camera_int_clipplane");
  const float range = positiveOr(viewRange, "camera_int_viewrange");
  ResRef camera;
  camera.setNode(res::createCameraNode(GameWorld::instance().cameraRoot(), 0.75f, fieldOfView, clip, range, 0, 0,
                                       1.0f, flags));
  // The receiver must hold the new instance before setRootMatrix, which finds the root bone
  // through it and ties it to the object at the given offsets.
  receiver.setNode(res::createRenderInstance(parent, camera, "cam", 0, nullptr));
  setRootMatrix(receiver, &object, &positionOffset, &orientationOffset);
  return 1;
}

}  // namespace RenderRef
