/*
 * Keeps an instance's named bones and records the changes that the next build applies. Bones sit
 * in one chain sorted by name, and their keys rise in the same order, which lets lookups by name
 * or key stop early. The queue methods store an attachment or a matrix on the bone and move it to
 * the end of a second chain, which the build walks when bones follow bodies; they place nothing
 * themselves.
 */
#include <cstring>

#include "platform/messages.h"
#include "platform/strings.h"
#include "resources/render_instance_node.h"
#include "resources/resource_engine.h"

namespace res {

namespace {

// Only the diagonal and the translation are read: a rotation row of unit length with 1 on the
// diagonal has zeros elsewhere.
bool isIdentity(const float m[16]) {
  return m[0] == 1 && m[5] == 1 && m[10] == 1 && m[12] == 0 && m[13] == 0 && m[14] == 0;
}

// At most size - 1 bytes, never ending inside a UTF-8 sequence.
void copyUtf8Prefix(char* target, const char* source, int size) {
  int n = int(strnlen(source, size_t(size)));
  if (n == size) {
    // The text is cut here, and source[n] is the first byte dropped: with size 33 and a three-byte
    // character at 31 to 33, n goes from 32 to 31 and the whole character is left out.
    n = size - 1;
    while (n > 0 && (static_cast<unsigned char>(source[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(target, source, size_t(n));
  target[n] = 0;
}

}  // namespace

BoneRecord::BoneRecord(const char* boneName, int32_t boneKey) : key(boneKey) {
  RLStrCopyN(name, boneName, kBoneNameSize);
}

// Keys stay where they were handed out: a name whose neighbours leave no key between
// them gets no bone, so that every bone stays reachable by its key.
BoneRecord* RenderInstancePart::boneRecord(const char* name) {
  uint32_t previous = kBoneKeyLow, next = kBoneKeyHigh;
  BoneRecord* stop = nullptr;
  for (BoneRecord* bone = firstBone(); bone; bone = nextBone(bone)) {
    const int order = RLStrCmp(bone->name, name, true);
    if (order == 0) return bone;
    if (order > 0) {
      stop = bone;
      next = static_cast<uint32_t>(bone->key);
      break;
    }
    previous = static_cast<uint32_t>(bone->key);
  }
  if (next - previous < 2) {
    RLWarning("Render instance %08X: no bone key is free for \"%s\"", ownerId, name);
    return nullptr;
  }
  // The middle of the gap: 0x40000000 for the first bone, 0x5FFFFFFF for one that sorts after it.
  // The sum is formed unsigned, since it can exceed the int32_t range.
  auto* bone = new BoneRecord(name, static_cast<int32_t>((previous + next) / 2));
  bones.insertBefore(kChain1, bone, stop);
  flags |= RNF_BONES_CHANGED;
  return bone;
}

int32_t RenderInstancePart::boneIndex(const char* name) {
  const BoneRecord* bone = boneRecord(name);
  return bone ? bone->key : -1;
}

BoneRecord* RenderInstancePart::findBone(const char* name) const {
  for (BoneRecord* bone = firstBone(); bone; bone = nextBone(bone)) {
    const int order = RLStrCmp(bone->name, name, true);
    if (order == 0) return bone;
    if (order > 0) break;
  }
  return nullptr;
}

BoneRecord* RenderInstancePart::findBoneEntry(int32_t key) const {
  // Keys lie above kBoneKeyLow, so the -1 of a missing bone ends the loop at once.
  for (BoneRecord* bone = firstBone(); bone && bone->key <= key; bone = nextBone(bone)) {
    if (bone->key == key) return bone;
  }
  return nullptr;
}

// The palette names the records it was built from: it is built again.
void RenderInstancePart::removeBoneOverride(int32_t key) {
  for (BoneRecord* bone = firstBone(); bone; bone = nextBone(bone)) {
    if (bone->key != key) continue;
    // rootBone() would otherwise hand out the deleted record.
    if (bone == rootBone_) rootBone_ = nullptr;
    delete bone;
    palette.clear();
    flags |= RNF_BONES_CHANGED;
    return;
  }
}

void RenderInstancePart::queueBoneAttach(BoneRecord* bone, const ResRef* other) {
  bone->attached.setNode(other ? other->target() : nullptr);
  bodyBones.append(kChain2, bone);
}

void RenderInstancePart::queueBoneAttachNamed(BoneRecord* bone, const ResRef* other, const char* boneName) {
  bone->followed.setNode(other ? other->target() : nullptr);
  if (boneName) {
    copyUtf8Prefix(bone->followedBone, boneName, kFollowedBoneNameSize);
    flags |= RNF_FOLLOWS_NAMED;
  } else {
    bone->followedBone[0] = 0;
    // This flag is the whole instance's: clearing it sends the build back to placeBonesOnBodies.
    flags &= ~RNF_FOLLOW_BONES;
  }
  bodyBones.append(kChain2, bone);
}

void RenderInstancePart::queueBoneMatrix(BoneRecord* bone, const float matrix[16]) {
  // The bone's own matrix, written in place by a caller, is already there.
  if (matrix != &bone->local.m[0][0]) std::memcpy(bone->local.m, matrix, sizeof bone->local.m);
  bone->dirty = 1;
  if (isIdentity(matrix))
    bone->boneFlags |= BONE_LOCAL_IDENTITY;
  else
    bone->boneFlags &= ~BONE_LOCAL_IDENTITY;
  // Includes the RNF_WANTS_UPDATE bit, so wantsUpdate asks for a build.
  flags |= RNF_BONES_CHANGED;
  matrixFrame = currentFrame();
  bodyBones.append(kChain2, bone);
}

void RenderInstancePart::deleteBones() {
  palette.clear();
  meshBoneKeys.clear();
  rootBone_ = nullptr;
  while (BoneRecord* bone = firstBone()) delete bone;
}

}  // namespace res
