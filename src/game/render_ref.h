#pragma once
#include <cstdint>

#include "platform/math.h"
#include "resources/resource_node.h"

// What scripts and the object kinds do with a render instance through a handle h. All
// placement goes through bones: "bone00" places the whole instance, and any bone can
// follow another node (a physics instance) or a named bone of another render instance.
// A handle whose node is no render instance is treated as one without bone records.
namespace RenderRef {

// The id of the bone of that name (letter case ignored), made when missing; ids follow
// name order. 0 when the node does not lock or for a null name (no record is made).
int32_t getBoneId(const res::ResRef& h, const char* name);
// The id of an existing bone record, else 0.
int32_t findBoneId(const res::ResRef& h, const char* name);

// The setters answer 0 for an empty handle, else 1; an id without record changes
// nothing but the placement frame. `other` null detaches the bone, else the bone
// follows its target (a link record kept on it when it locks). The matrix is queued
// only with a position (setBoneMatrixPosOri: with a position and a rotation).
int32_t setBoneMatrix(const res::ResRef& h, int32_t bone, const res::ResRef* other, const Vec3* position,
                      const Vec3* ypr);
// setBoneMatrix of getBoneId (name) under one lock; name is not null.
int32_t setBoneMatrixOfName(const res::ResRef& h, const char* name, const res::ResRef* other,
                            const Vec3* position, const Vec3* ypr);
// setBoneMatrixOfName of "bone00", which places the whole instance.
int32_t setRootMatrix(const res::ResRef& h, const res::ResRef* other, const Vec3* position, const Vec3* ypr);
// The bone follows the named bone of the other render instance (no link record); a
// null other or name clears the named attachment.
int32_t setBoneMatrixNamed(const res::ResRef& h, int32_t bone, const res::ResRef* other, const char* boneName,
                           const Vec3* position, const Vec3* ypr);
int32_t setBoneMatrixPosOri(const res::ResRef& h, int32_t bone, const res::ResRef* other, const Vec3* position,
                            const Mat34* rotation);
int32_t setBoneMatrixFull(const res::ResRef& h, int32_t bone, const res::ResRef* other, const float* matrix);
// 0 for an empty handle or an id without record; else 1 with the followed node and the
// bone's matrix copied into the outputs given (untouched when the node does not lock).
int32_t getBoneMatrix(const res::ResRef& h, int32_t bone, res::ResRef* outHandle, float* outMatrix);
// Yaw, pitch and roll of the first bone's current transform; zeros when there is none.
Vec3 orientation(const res::ResRef& h);

// A camera riding on a native game object: a camera node under the world's camera root
// and a "cam" instance of it under the parent, into the receiver, whose "bone00" follows
// the object at the offsets. A clip plane or view range that is not a positive number
// takes the configuration's. 0, the receiver as it was, when the object does not lock
// or is no native game object; else 1.
int32_t createMountedCamera(res::ResRef& receiver, const res::ResRef& parent, const res::ResRef& object,
                            const Vec3& positionOffset, const Vec3& orientationOffset, float fieldOfView,
                            int32_t flags, float clipPlane, float viewRange);

}  // namespace RenderRef
