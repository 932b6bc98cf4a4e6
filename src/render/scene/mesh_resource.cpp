/*
 * Charges each mesh's bytes to scene::vertexMemory when it is built or copied, and takes the same
 * memorySize_ off again on destruction.
 */
#include "render/scene/mesh_resource.h"

#include "render/scene/render_memory.h"

MeshResource::~MeshResource() { scene::vertexMemory -= memorySize_; }

int MeshResource::build() {
  memorySize_ = dataSize();
  scene::vertexMemory += memorySize_;
  markBuilt();
  return 1;
}

MeshResource* MeshResource::copyWithBones(const MeshResource* resource, const std::vector<BonePose>& poses) {
  if (!resource) return nullptr;
  ResourceRequest entry;
  entry.op = ResourceRequest::kCopyWithBones;
  entry.kind = resource->kind();
  entry.file = resource->name();
  entry.ownerId = resource->ownerId();
  for (const BonePose& pose : poses) entry.bones.push_back(pose.index);
  // Logged before the checks below, so refused copies are recorded too.
  logRequest(entry);
  if (!resource->finished()) return nullptr;
  auto* copy = new MeshResource(resource->kind());
  copy->bones = resource->bones;
  for (const BonePose& pose : poses) {
    // The cast keeps the comparison signed: an index of -1 passes here and is skipped below,
    // instead of failing the copy.
    if (pose.index >= static_cast<int>(copy->bones.size())) {
      delete copy;
      return nullptr;
    }
    if (pose.index >= 0) copy->bones[pose.index].bind = pose.matrix;
  }
  copy->flags_ = (resource->flags_ & ~kUsable) | kClone;
  copy->memorySize_ = resource->memorySize_;
  scene::vertexMemory += copy->memorySize_;
  return copy;
}
