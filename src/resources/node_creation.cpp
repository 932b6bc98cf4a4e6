/*
 * Creates nodes at run time, outside any pack, and registers them under a parent. Each creator
 * goes through registerDynamic, which allots the id and takes over the data block. Mesh, texture
 * and sound nodes are left to load from that block later, while cameras, viewports and render
 * instances have no data and are marked loaded at once before their parts are filled in. A render
 * instance is then bound to its bones, placed and sized, in that order.
 */
#include "resources/node_creation.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "render/scene/gfx_engine.h"
#include "resources/mesh_node.h"
#include "resources/render_instance_node.h"
#include "resources/render_type_node.h"
#include "resources/resource_engine.h"
#include "resources/view_nodes.h"

namespace res {

// Takes ownership of data: it is freed when no id can be had and otherwise goes to the new node.
// Returns null on failure, which the creators check.
ResourceNode* registerDynamic(ResourceNode* parent, uint32_t type, uint32_t flags, uint8_t* data, uint32_t length,
                              const char* name) {
  ResourceEngine* engine = ResourceEngine::current();
  const ResourceId id = engine ? engine->allocId() : 0;
  if (idIndex(id) == 0) {
    freeNodeData(data);
    return nullptr;
  }
  NodeInfo info;
  info.type = type;
  info.id = id;
  info.flags = flags;
  // A length without data is dropped, so that loadNode treats the node as empty and complete.
  info.dataLength = data ? length : 0;
  info.dataBlock = data;
  info.name = name;
  // The engine exists here, since without one the id was 0 and the call has returned.
  if (!parent) parent = engine->root();
  return engine->registerNode(parent->id(), info, nullptr, nullptr, parent);
}

void setLoadedFull(ResourceNode* node) {
  node->setLoaded(1);
  node->detail = 1.0f;
}

ResourceNode* createMeshNode(const ResRef& parent, const char* fileName) {
  uint8_t* data = nullptr;
  uint32_t length = 0;
  if (fileName) {
    // The node data are the same text line the mesh parser reads. For "a.scx" that is "sourcefile
    // a.scx" and a line end, 18 bytes, with no closing zero stored.
    const std::string text = std::string("sourcefile ") + fileName + "\r\n";
    length = static_cast<uint32_t>(text.size());
    data = allocNodeData(length);
    if (data) std::memcpy(data, text.data(), length);
  }
  ResourceNode* node = registerDynamic(parent.target(), RESOURCE_MESH, 0, data, data ? length : 0);
  if (node) node->orFlags(RIF_UPDATEABLE);
  return node;
}

ResourceNode* createTextureNode(const ResRef& parent, uint32_t flags, uint8_t* data, uint32_t length) {
  ResourceNode* node = registerDynamic(parent.target(), RESOURCE_TEXTURE, 0, data, length);
  if (node) node->orFlags(flags);
  return node;
}

ResourceNode* createSoundNode(const ResRef& parent, uint8_t* data, uint32_t length) {
  ResourceNode* node = registerDynamic(parent.target(), RESOURCE_SOUND, 0, data, length);
  if (node) node->orFlags(RIF_UPDATEABLE);
  return node;
}

// The first number is inverted, so 1.25 gives an aspect of 0.8, and it must not be 0. Both plane
// distances are multiplied by 10: 0.5 becomes 5. The unnamed number is ignored.
ResourceNode* createCameraNode(const ResRef& parent, float a, float b, float c, float d, float, float e, float f,
                               int32_t g) {
  auto* node = static_cast<CameraNode*>(registerDynamic(parent.target(), RESTYPE_RENDER_CAMERA, RIF_PARENTCOMPATIBLE));
  if (!node) return nullptr;
  setLoadedFull(node);
  CameraPart& camera = node->part();
  camera.aspect = 1.0f / a;
  camera.aov = b;
  camera.nearPlane = 10 * c;
  camera.farPlane = 10 * d;
  camera.occlusion = g;
  camera.lodBias = e;
  camera.lodAmp = f;
  return node;
}

ResourceNode* createViewportNode(ResourceId parentId, int32_t priority, float left, float top, float width,
                                 float height) {
  ResourceEngine* engine = ResourceEngine::current();
  // Id 0 or an unknown id gives no parent, and registerDynamic then uses the root.
  ResourceNode* parent = engine && parentId ? engine->findNode(parentId) : nullptr;
  auto* node = static_cast<ViewportNode*>(registerDynamic(parent, RESTYPE_MAX, 0));
  if (!node) return nullptr;
  setLoadedFull(node);
  // A negative corner moves to 0 without shortening the size. The size is then cut at the far
  // edge: left 0.75 with width 0.5 leaves width 0.25.
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  if (left + width > 1) width = 1 - left;
  if (top + height > 1) height = 1 - top;
  ViewportPart& viewport = node->part();
  viewport.priority = priority;
  viewport.left = left;
  viewport.top = top;
  viewport.width = width;
  viewport.height = height;
  // Called last, because it is handed the part with its final rectangle.
  GfxEngine::instance().createViewport(node, viewport);
  return node;
}

namespace {

constexpr uint32_t kSizedTypeFlags = RTF_PARTICLES | RTF_SKIDMARK;
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// boneIds must hold boneCount ids; with a count of 0 it is not read. Id i goes to the bone named
// "bone00", "bone01" and so on, and a name without a record is skipped.
void attachBones(RenderInstancePart& part, int32_t boneCount, const ResourceId* boneIds) {
  for (int32_t i = 0; i < boneCount; ++i) {
    char name[kBoneNameSize];
    std::snprintf(name, sizeof name, "bone%02d", static_cast<int>(i));
    BoneRecord* bone = part.boneRecord(name);
    if (!bone) continue;
    ResRef followed;
    followed.set(boneIds[i]);
    part.queueBoneAttach(bone, &followed);
    part.queueBoneMatrix(bone, kIdentity);
  }
}

// From the first bone's node, which is told of its follower; without bones from the
// parent.
void placeInstance(RenderInstanceNode& node, const ResRef& self) {
  // Depends on attachBones having run, and on self already naming the node, as the followed body
  // is given that link.
  const BoneRecord* first = node.part().firstBone();
  if (!first) {
    if (const auto* parent = dynamic_cast<const BoundedNode*>(node.parent())) node.bounds = parent->bounds;
    return;
  }
  ResourceNode* followed = first->attached.target();
  if (!followed) return;
  if (const auto* bounded = dynamic_cast<const BoundedNode*>(followed)) {
    Vec3 centre;
    const float radius = bounded->bounds.centerRadius(centre);
    node.bounds.setCentreExtent(centre, radius);
  }
  auto* body = dynamic_cast<FollowedBody*>(followed);
  // The body is told only if it can be locked; otherwise the instance keeps its bounds but no link
  // is added.
  if (body && followed->lock(LOCK_DEFAULT | LOCK_NO_UPDATE, LOCK_WAIT) >= 0) body->addLink(self);
}

// A render object with a mesh gives the instance the mesh's size, kept at its own centre.
void sizeFromMesh(RenderInstanceNode& node, const ResRef& renderType) {
  const RenderTypePart* type = partOf<RenderTypePart>(renderType, LOCK_DEFAULT);
  if (!type || (type->flags & kSizedTypeFlags)) return;
  const MeshPart* mesh = partOf<MeshPart>(type->mesh, LOCK_DEFAULT);
  if (!mesh) return;
  const BoundingVolume& from = mesh->bounds;
  BoundingVolume& to = node.bounds;
  const bool sphere = from.kind == BoundingVolume::Sphere;
  if (to.kind == BoundingVolume::Sphere) {
    // A sphere around a box takes the length of its half sizes: (3, 4, 0) gives radius 5. The
    // other way round, radius 2 gives a box of half sizes (2, 2, 2). Volumes of other kinds stay
    // as they are.
    const float r = sphere ? from.radius() : length(from.extent);
    to.extent = {r, r, r};
  } else if (to.kind == BoundingVolume::Box) {
    to.extent = sphere ? Vec3{from.radius(), from.radius(), from.radius()} : from.extent;
  }
}

}  // namespace

RenderInstanceNode* createRenderInstance(const ResRef& parent, const ResRef& renderType, const char*,
                                         int32_t boneCount, const ResourceId* boneIds) {
  auto* node = static_cast<RenderInstanceNode*>(registerDynamic(parent.target(), INSTANCE_RENDER, RIF_INSTANCE));
  if (!node) return nullptr;
  // The instance starts with the detail asked of its parent.
  if (const ResourceNode* up = parent.target()) node->requestDetail(up->reqDetail);
  ++ResourceEngine::current()->loadedRenderInstances;
  node->orFlags(RIF_UPDATEABLE);
  setLoadedFull(node);
  RenderInstancePart& part = node->part();
  part.setRenderType(renderType, 0);
  // Set before placeInstance, which passes this link on to the followed body.
  part.selfLink.setNode(node);
  attachBones(part, boneCount, boneIds);
  placeInstance(*node, part.selfLink);
  if (const ResourceNode* type = renderType.target()) {
    const int32_t kind = instanceKindOf(type->type());
    if (kind != kInstanceNone) part.instanceKind = kind;
    // Comes after placing, because it changes only the extent of the volume chosen there and keeps
    // its kind and centre.
    if (kind == kInstanceRenderType) sizeFromMesh(*node, renderType);
  }
  if (node->flags() & RIF_UNREPRODUCABLE) ResourceEngine::current()->requestUpdate(node, 0);
  node->orFlags(RIF_UPDATEWTN);
  return node;
}

}  // namespace res
