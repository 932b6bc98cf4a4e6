// The handle operations on render instances, viewports and cameras.
#include "render/scene/gfx_engine.h"
#include "resources/node_creation.h"
#include "resources/render_instance_node.h"
#include "resources/view_nodes.h"

namespace res {

namespace {

constexpr uint32_t kViewportLock = kPartLock | 1;

// The description node of a camera instance, both locked; null when either does not.
CameraPart* cameraDescription(const ResRef& camera) {
  // The instance is locked first because its part holds the handle to the description.
  const RenderInstancePart* instance = partOf<RenderInstancePart>(camera);
  return instance ? partOf<CameraPart>(instance->renderType) : nullptr;
}

}  // namespace

void ResRef::removeAttachment(int32_t bone) const {
  if (RenderInstancePart* part = partOf<RenderInstancePart>(*this)) part->removeBoneOverride(bone);
}

int ResRef::makeRenderInstance(const ResRef* parent, const ResRef& renderType, const char* name) {
  // Both checks come before setNode, so a refused call leaves this handle as it was.
  if (!parent || !renderType.target()) return 0;
  setNode(createRenderInstance(*parent, renderType, name, 0, nullptr));
  return 1;
}

float ResRef::viewportAspect() const {
  const ViewportPart* viewport = partOf<ViewportPart>(*this, kViewportLock);
  if (!viewport) return 1;
  int width = 0, height = 0;
  GfxEngine::instance().getScreenSize(width, height);
  // The viewport's sizes are fractions of the screen: on 1280 by 1024, a width of 0.5 and a height
  // of 1 give 640 / 1024 = 0.625.
  const float across = float(width) * viewport->width, down = float(height) * viewport->height;
  // A flat viewport or a screen without height answers 1 instead of dividing by zero.
  return down > 0 ? across / down : 1;
}

void ResRef::setCameraAspect(float aspect) const {
  // The value is stored in the description, not the instance, so instances that share a
  // description share the change.
  if (CameraPart* camera = cameraDescription(*this)) camera->aspect = aspect;
}

void ResRef::setCameraFov(float degrees) const {
  if (CameraPart* camera = cameraDescription(*this)) camera->aov = degrees;
}

}  // namespace res
