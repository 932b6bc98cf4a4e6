#include "vehicles/cockpit_view.h"

#include <algorithm>
#include <cmath>

#include "game/camera_kind.h"
#include "game/game_nodes.h"
#include "physics/physics_node.h"
#include "render/scene/gfx_engine.h"
#include "resources/render_instance_node.h"
#include "vehicles/car_type.h"
#include "vehicles/vehicle_instances.h"

namespace cockpit_view {

namespace {
constexpr uint32_t kMotionBlurInstance = 0x10000;

// The driver's view camera's bone "bone00", when its render instance blurs.
const res::BoneRecord* blurBone(const car& type, const CarInstance& c) {
  if (type.driverSeat < 0 || type.driverSeat >= kMaxSeats) return nullptr;
  const GameObjectPart* object = gameObjectPart(c.seats[type.driverSeat].viewCamera.target());
  const auto* camera = object ? dynamic_cast<const CameraInstance*>(object->instance) : nullptr;
  auto* render = camera ? dynamic_cast<res::RenderInstanceNode*>(camera->renderInstance.target()) : nullptr;
  if (!render || render->lock(res::LOCK_DEFAULT) < 0 || !(render->part().flags & kMotionBlurInstance)) return nullptr;
  return render->part().findBone("bone00");
}
}  // namespace

void viewBlur(const car& type, const CarInstance& c) {
  const res::BoneRecord* bone = blurBone(type, c);
  PhysicsNode* root = c.rootNode.get();
  const PhysicsNode* body = root ? root->topBodyOwner() : nullptr;
  if (!bone || !body) return;
  // Into the bone's frame: its world matrix's rows are the frame's axes.
  const auto& m = bone->world.m;
  const auto local = [&m](const Vec3& x) {
    return Vec3{m[0][0] * x.x + m[0][1] * x.y + m[0][2] * x.z, m[1][0] * x.x + m[1][1] * x.y + m[1][2] * x.z,
                m[2][0] * x.x + m[2][1] * x.y + m[2][2] * x.z};
  };
  Vec3 v = local(body->linearVel);
  const Vec3 w = local(body->angularVel);
  const float f = GfxEngine::instance().settings().blurFactor;
  GfxEngine::MotionBlur& blur = GfxEngine::instance().motionBlur;
  const float spin = std::sqrt(4 * w.z * w.z + w.y * w.y + w.x * w.x);
  blur.strengthA = std::min(0.9f, (spin * 0.05f + std::sqrt(v.x * v.x + v.y * v.y) * 0.01f) * f);
  blur.strengthB = std::min(0.9f, std::fabs(v.z) * f * 0.02f);
  if (v.z < 0) v = v * -1.0f;
  blur.direction[0] = v.x * f * -0.03f;
  blur.direction[1] = v.y * f * -0.03f;
  blur.direction[2] = v.z * f * 0.03f;
}

}  // namespace cockpit_view
