#include "resources/node_creation.h"

#include <cstring>
#include <string>

#include "render/scene/gfx_engine.h"
#include "resources/resource_engine.h"
#include "resources/view_nodes.h"

namespace res {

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
  info.dataLength = data ? length : 0;
  info.dataBlock = data;
  info.name = name;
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
  ResourceNode* parent = engine && parentId ? engine->findNode(parentId) : nullptr;
  auto* node = static_cast<ViewportNode*>(registerDynamic(parent, RESTYPE_MAX, 0));
  if (!node) return nullptr;
  setLoadedFull(node);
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
  GfxEngine::instance().createViewport(node, viewport);
  return node;
}

}  // namespace res
