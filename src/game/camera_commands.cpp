/*
 * Carries out the text commands sent to a camera. The first word picks a branch, which scans the
 * numbers after it into the camera instance. Some branches just store targets, limits and
 * strengths; others also write at once to the camera node, the viewports or the body. Pose and
 * velocity go through the checked body writers, which drop numbers that are not finite. The look
 * and move commands share the reset flags that the smooth command can clear.
 */
#include <algorithm>
#include <cmath>

#include "ai/spline.h"
#include "game/camera_kind.h"
#include "game/camera_math.h"
#include "game/camera_targets.h"
#include "game/driving_lines.h"
#include "game/game_helpers.h"
#include "game/game_ref.h"
#include "game/game_world.h"
#include "game/ground_kind.h"
#include "game/ground_materials.h"
#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "platform/messages.h"
#include "platform/scan.h"
#include "platform/strings.h"
#include "render/scene/gfx_engine.h"
#include "resources/render_instance_node.h"
#include "resources/view_nodes.h"
#include "script/natives/config.h"

using namespace camera_math;

namespace {

// Priorities above this, read as unsigned, count as 0: -1 is 0xFFFFFFFF and is cut, while -65536
// is exactly 0xFFFF0000 and stays.
constexpr uint32_t kPriorityCut = 0xFFFF0000u;

// Null when the handle is empty or holds another kind of node, so callers test the result before
// writing.
res::CameraPart* cameraPart(const CameraInstance& c) {
  auto* node = dynamic_cast<res::CameraNode*>(c.cameraNode.target());
  return node ? &node->part() : nullptr;
}

// The fog of the game object at the root of the camera's world tree (its info kind
// 74), copied into the camera node.
void takeWorldFog(const CameraInstance& c, res::CameraPart& part) {
  res::ResRef root;
  if (!c.object.getWTRoot(root)) return;
  FogSettings* fog = nullptr;
  // Without a fog answer the part keeps the fog values it had.
  if (GameRef::getInfo(root, kInfoFog, &fog) != 1 || !fog) return;
  part.fogEnable = float(fog->enabled);
  part.fogStart = fog->fogStart;
  part.fogEnd = fog->fogEnd;
  part.fogColour = fog->fogColour;
  for (int i = 0; i < 4; ++i) part.rendererValues[i] = fog->fogParams[i];
}

void setNodeAov(CameraInstance& c, float aov) {
  if (res::CameraPart* part = cameraPart(c)) part->aov = aov;
}

// The new AOV at once, the control torque following it.
void applyAov(CameraInstance& c) {
  c.currentAov = c.targetAov;
  // The torque scales with the angle relative to 90: a torque of 2 at an AOV of 45 becomes 1, and
  // at 90 it is unchanged.
  c.controlTorque = c.controlTorque * (c.currentAov / 90);
  setNodeAov(c, c.currentAov);
}

// The bone "bone00" of the render instance on the body, without offset.
void resetBone(CameraInstance& c) {
  auto* render = dynamic_cast<res::RenderInstanceNode*>(c.renderInstance.target());
  res::BoneRecord* bone = render ? render->part().findBone("bone00") : nullptr;
  if (!bone) return;
  const Mat44 identity = Mat44::identity();
  render->part().queueBoneMatrix(bone, &identity.m[0][0]);
  render->part().queueBoneAttach(bone, &c.body);
}

// A new look, move or follow target ends the orbit that the angle command set up.
void clearOrbit(CameraInstance& c) { c.orbitStrength = c.orbitSpeed = 0; }

}  // namespace

// Answers 1 in every case, also for unknown words. A camera without a body ignores everything,
// collisions included. Each branch scans the whole text again and skips the command word with %*s.
int32_t camera::command(CameraInstance& c, uint32_t kind, const char* text) {
  if (!c.bodyNode()) return 1;
  if (kind == kCollisionEvent) {
    c.flags |= kCameraCollided;
    return 1;
  }
  if (kind != kCommandEvent || !text) return 1;
  // The scan width of 31 leaves room for the terminator; a longer word is cut and then matches no
  // command.
  char word[32] = {};
  if (RLScan(text, "%31s", word) != 1) return 1;
  auto is = [&](const char* name) { return !RLStrCmp(word, name, true); };
  if (is("render")) {
    render(c, text);
  } else if (is("fog")) {
    int32_t colour = 0;
    float start = 0, end = 0;
    const bool on = RLScan(text, "%*s %d %f %f", &colour, &start, &end) == 4;
    if (res::CameraPart* part = cameraPart(c)) {
      part->fogEnable = on ? 1.0f : 0.0f;
      if (on) {
        part->fogColour = uint32_t(colour);
        part->fogStart = start;
        part->fogEnd = end;
      }
    }
  } else if (is("hide")) {
    hide(c, text);
  } else if (is("activate")) {
    int32_t id = 0;
    RLScan(text, "%*s %d", &id);
    pointAt(c.controller, id);
    // The control flag goes up and both targets are let go, so that neither an old move target nor
    // an old look target remains beside the controller.
    c.controlFlags() |= kCameraControlled;
    c.moveTarget.release();
    c.lookTarget.release();
    resetBone(c);
  } else if (is("deactivate")) {
    c.controller.release();
    c.controlFlags() &= ~kCameraControlled;
  } else if (is("control")) {
    // Changes the controller alone; unlike activate, it leaves the control flag, the targets and
    // the bone as they are.
    int32_t id = 0;
    RLScan(text, "%*s %d", &id);
    pointAt(c.controller, id);
  } else if (is("look")) {
    look(c, text);
  } else if (is("move")) {
    move(c, text);
  } else if (is("dist")) {
    // The scan writes straight into the instance, so a number missing from the text leaves its
    // field unchanged.
    RLScan(text, "%*s %f %f %f", &c.minDistance, &c.maxDistance, &c.moveDistance);
  } else if (is("smooth")) {
    // Bit 1 keeps the pending look reset and bit 2 the pending move reset: 0 or a missing number
    // clears both, 3 keeps both.
    int32_t keep = 0;
    RLScan(text, "%*s %f %f %f %d", &c.smoothLook, &c.smoothMove, &c.smoothVelocity, &keep);
    if (!(keep & 1)) c.flags &= ~kCameraResetLook;
    if (!(keep & 2)) c.flags &= ~kCameraResetMove;
  } else if (is("torque")) {
    // Damping goes back to 0.1 when the text omits it, whereas an omitted strength keeps its old
    // value.
    c.angularDamping = 0.1f;
    RLScan(text, "%*s %f %f", &c.turnStrength, &c.angularDamping);
  } else if (is("force")) {
    RLScan(text, "%*s %f %f %f %f", &c.springStrength, &c.springDamping, &c.sideStrength, &c.sideDamping);
  } else if (is("look_vel")) {
    RLScan(text, "%*s %f", &c.lookSpeed);
  } else if (is("aov")) {
    setAov(c, text);
  } else if (is("nearfar")) {
    RLScan(text, "%*s %f %f", &c.nearPlane, &c.farPlane);
    // Written as a negated test so that a NaN, like zero or a negative number, falls back to the
    // type's default.
    if (!(c.nearPlane > 0)) c.nearPlane = nearPlane;
    if (!(c.farPlane > 0)) c.farPlane = farPlane;
    if (res::CameraPart* part = cameraPart(c)) {
      // The camera node holds its planes at ten times the instance's values: 0.5 here becomes 5
      // there. The render command uses the same factor.
      part->nearPlane = c.nearPlane * 10;
      part->farPlane = c.farPlane * 10;
    }
  } else if (is("zoom")) {
    zoom(c, text);
  } else if (is("zoom_mul")) {
    float factor = 1;
    RLScan(text, "%*s %f", &factor);
    // The target stays untouched, so repeating the command does not compound: a target of 60 with
    // factor 0.5 gives 30 each time.
    c.currentAov = c.targetAov * factor;
  } else if (is("autozoom")) {
    int32_t on = 0;
    RLScan(text, "%*s %d %f %f %f %f %f %f", &on, &c.zoomSize, &c.zoomBlend, &c.zoomLead, &c.fixedFollow,
           &c.zoomLow, &c.zoomHigh);
    c.flags = on ? c.flags | kCameraAutozoom : c.flags & ~kCameraAutozoom;
    // The bounds may come in either order; afterwards low is not above high.
    if (c.zoomLow > c.zoomHigh) std::swap(c.zoomLow, c.zoomHigh);
  } else if (is("angle")) {
    angle(c, text);
  } else if (is("roll")) {
    int32_t now = 0;
    RLScan(text, "%*s %f %f %d", &c.targetRoll, &c.rollRate, &now);
    // Without the last number the roll is just stored as a target; with it the body turns at once,
    // keeping its yaw and pitch.
    if (PhysicsNode* body = now ? c.bodyNode() : nullptr) {
      Vec3 angles = ypr(body->rotation);
      angles.z = c.targetRoll;
      turnBody(*body, angles);
    }
  } else if (is("height")) {
    RLScan(text, "%*s %f %f", &c.height, &c.heightStrength);
  } else if (is("pitch")) {
    // Limits left out of the text are wide open, not those of an earlier pitch command.
    c.pitchLow = -100000;
    c.pitchHigh = 100000;
    RLScan(text, "%*s %f %f %f", &c.pitchAngle, &c.pitchLow, &c.pitchHigh);
    // The hold applies to angles within a quarter turn either way: 1.5 turns it on, while 1.6
    // turns it off.
    c.flags = std::fabs(c.pitchAngle) < kPi / 2 ? c.flags | kCameraPitchHold : c.flags & ~kCameraPitchHold;
  } else if (is("maxpitch")) {
    RLScan(text, "%*s %f", &c.maxPitch);
  } else if (is("spline")) {
    splineCommand(c, text);
  } else if (is("spline_move")) {
    splineMove(c, text);
  } else if (is("follow")) {
    int32_t id = 0;
    RLScan(text, "%*s %d", &id);
    // One object serves as both move and look target, with no offset from either.
    pointAt(c.moveTarget, id);
    pointAt(c.lookTarget, id);
    c.moveOffset = c.lookOffset = {0, 0, 0};
    clearOrbit(c);
    c.zoomSize = 0;
  } else if (is("simulate")) {
    c.flags |= kCameraRealTime;
  }
  return 1;
}

void camera::render(CameraInstance& c, const char* text) {
  const RenderSettings& options = GfxEngine::instance().settings();
  // These defaults stand for numbers missing from the text. The priority of -1 is turned into 0 by
  // the cut below.
  int32_t viewport = 0, unused[2] = {}, priority = -1, value = 6;
  int32_t environmentMap = options.dynamicEnvmap, postEffects = options.postFX;
  RLScan(text, "%*s %d %d %d %d %d %d %d", &viewport, &unused[0], &unused[1], &priority, &value, &environmentMap,
         &postEffects);
  if (uint32_t(priority) > kPriorityCut) priority = 0;
  // An explicit -1 also means the setting from the options.
  if (postEffects == -1) postEffects = options.postFX;
  GfxEngine& gfx = GfxEngine::instance();
  // Viewport 0 registers nothing, but the far plane, fog and aspect below are still refreshed.
  if (viewport) {
    gfx.addViewportCamera(viewport, c.cameraId(), environmentMap, postEffects);
    gfx.activateViewportCamera(viewport, c.cameraId(), priority, value);
    if (c.creationFlags & kCameraViewFlag) GameWorld::instance().activateView(c.renderInstance);
  }
  if (!(c.flags & kCameraKeepFarPlane)) c.farPlane = gfx.viewDistance;
  res::CameraPart* part = cameraPart(c);
  if (!part) return;
  part->farPlane = c.farPlane * 10;
  takeWorldFog(c, *part);
  part->aspect = c.aspect;
}

void camera::hide(CameraInstance& c, const char* text) {
  int32_t viewport = 0;
  RLScan(text, "%*s %d", &viewport);
  GfxEngine& gfx = GfxEngine::instance();
  if (viewport) {
    // Undoes the render command in reverse: deactivate first, then remove.
    gfx.deactivateViewportCamera(viewport, c.cameraId());
    gfx.removeViewportCamera(viewport, c.cameraId());
    if (c.creationFlags & kCameraViewFlag) GameWorld::instance().deactivateView(c.renderInstance);
  }
  // The blur is switched off even when no viewport was named.
  gfx.motionBlur.strengthA = gfx.motionBlur.strengthB = 0;
}

void camera::look(CameraInstance& c, const char* text) {
  int32_t id = 0, snap = 0;
  // Starts from the present direction, so a text without one keeps it.
  Vec3 direction = c.viewDirection;
  float strength = 0;
  RLScan(text, "%*s %d %f,%f,%f %f,%f,%f %f %d", &id, &c.lookOffset.x, &c.lookOffset.y, &c.lookOffset.z,
         &direction.x, &direction.y, &direction.z, &strength, &snap);
  const float l = length(direction);
  // Stored at unit length: (3,0,4) has length 5 and becomes (0.6,0,0.8). A zero direction cannot
  // be scaled and becomes (0,0,-1).
  c.viewDirection = l > 0 ? direction * (1 / l) : Vec3{0, 0, -1};
  if (strength > 0) c.turnStrength = strength;
  // Must be tested before pointAt replaces the target: the reset is asked for when there was
  // nothing to look at before.
  if (!c.lookTarget) c.flags |= kCameraResetLook;
  pointAt(c.lookTarget, id);
  clearOrbit(c);
  c.flags &= ~kCameraPitchHold;
  c.zoomSize = 0;
  c.lookSpeed = 0.005f;
  PhysicsNode* body = c.bodyNode();
  // Without snap the body is left alone and just the stored aim changes.
  if (!snap || !body) return;
  c.lookPoint = targetPosition(c.lookTarget);
  const Vec3 d = c.lookPoint - body->localToWorld(nullptr);
  c.lookDistance = length(d);
  // A body exactly at the look point has no direction to turn to.
  if (c.lookDistance <= 0) return;
  Vec3 angles;
  angles.yprFromDirection(d);
  // A direction says nothing about roll, so the camera's own target roll is used.
  angles.z = c.targetRoll;
  turnBody(*body, angles);
}

void camera::move(CameraInstance& c, const char* text) {
  int32_t id = 0;
  RLScan(text, "%*s %d %f,%f,%f %f %f,%f,%f", &id, &c.moveOffset.x, &c.moveOffset.y, &c.moveOffset.z,
         &c.moveDistance, &c.anchor.x, &c.anchor.y, &c.anchor.z);
  // Widens the allowed range to hold the new distance: with a range of 2 to 10, a distance of 12
  // moves the upper end to 12.
  c.minDistance = std::fmin(c.minDistance, c.moveDistance);
  c.maxDistance = std::fmax(c.maxDistance, c.moveDistance);
  // As in look, this has to come before the new target is set.
  if (!c.moveTarget) c.flags |= kCameraResetMove;
  pointAt(c.moveTarget, id);
  clearOrbit(c);
  c.flags &= ~(kCameraSpline | kCameraPitchHold);
  // When the camera already had a target and no reset is pending, the old base point and velocity
  // stay.
  if (!(c.flags & kCameraResetMove)) return;
  const CameraTarget t = resolveTarget(c.moveTarget);
  c.moveBase = targetPosition(c.moveTarget);
  // A velocity is taken just from a target that resolves to a body and no object; otherwise the
  // base starts at rest.
  c.moveBaseVelocity = t.body && !t.object ? t.body->getPointVelocity(nullptr) : Vec3{0, 0, 0};
}

void camera::setAov(CameraInstance& c, const char* text) {
  RLScan(text, "%*s %f %f", &c.aovLow, &c.aovHigh);
  if (!(c.aovLow > 0)) c.aovLow = 20;
  if (!(c.aovHigh > 0)) c.aovHigh = 90;
  const float before = c.targetAov;
  // Clamps the target into the new limits: 100 with limits 20 and 90 becomes 90.
  c.targetAov = std::fmin(std::fmax(c.targetAov, c.aovLow), c.aovHigh);
  // A shift of up to 0.1 changes the target alone, without a jump of the current angle.
  if (std::fabs(c.targetAov - before) > 0.1f) applyAov(c);
}

void camera::zoom(CameraInstance& c, const char* text) {
  float wanted = -1;
  RLScan(text, "%*s %f %f", &wanted, &c.zoomSpeed);
  // With autozoom on, the new speed is kept but the wanted angle is ignored.
  if (c.flags & kCameraAutozoom) return;
  // Zero asks for the type's default angle, unclamped; a negative or missing number leaves the
  // target as it is.
  if (wanted == 0) c.targetAov = aov;
  else if (wanted > 0) c.targetAov = std::fmin(std::fmax(wanted, c.aovLow), c.aovHigh);
  // A negative speed means jump there now.
  if (c.zoomSpeed < 0) applyAov(c);
}

void camera::angle(CameraInstance& c, const char* text) {
  c.orbitYaw = c.orbitStrength = c.orbitSpeed = 0;
  // A negative start marks it as not given, and it is then worked out below.
  c.orbitStart = -1;
  RLScan(text, "%*s %f %f %f %f", &c.orbitYaw, &c.orbitStrength, &c.orbitSpeed, &c.orbitStart);
  // Without a speed there is no start to derive, and the division below would be by zero.
  if (c.orbitSpeed == 0 || c.orbitStart >= 0) return;
  const float heading = std::atan2(-c.moveVector.x, -c.moveVector.z) - ypr(c.targetOrientation).x;
  // Chooses the start so that speed times the time since then equals the present heading. For a
  // heading of 1 and a speed of 0.5 it lies 2 before now.
  float start = -heading / c.orbitSpeed;
  const float scale = GameWorld::instance().timeScale();
  // A real-time camera's offset is converted to simulation time: at a time scale of 0.5, the 2
  // becomes 1. A scale near zero is left out.
  if ((c.flags & kCameraRealTime) && scale > 0.00001f) start *= scale;
  c.orbitStart = start + PhysicsWorld::instance().simulationTime();
}

void camera::splineCommand(CameraInstance& c, const char* text) {
  CameraSplineState& s = c.spline;
  // Scanned into a copy, so that a refused range leaves the running spline state untouched.
  CameraSplineState asked = s;
  int32_t snap = 0;
  float unused = 0;
  asked.first = 0;
  asked.last = kDrivingLineCount - 1;
  RLScan(text, "%*s%f %f %f %d %d %d %f", &asked.position, &asked.side, &asked.height, &asked.first, &asked.last,
         &snap, &unused);
  // The range walks the driving-line slots; a script's numbers must not make it run away.
  asked.first = std::clamp(asked.first, 0, kDrivingLineCount - 1);
  asked.last = std::clamp(asked.last, 0, kDrivingLineCount - 1);
  // Tested after clamping, so -5..-1 has become 0..0 and passes; a range still reversed is
  // refused.
  if (asked.first > asked.last) {
    RLWarning("camera: a spline range %d..%d is ignored", asked.first, asked.last);
    return;
  }
  s = asked;
  s.current = s.first;
  c.flags |= kCameraSpline;
  s.speed = s.sideSpeed = 0;
  c.moveDistance = 0.01f;
  PhysicsNode* body = c.bodyNode();
  if (!snap || !body) return;
  float along = 0;
  // Stops before the line is dereferenced when no spline could be tracked.
  if (!trackSpline(c, body->localToWorld(nullptr), &along)) return;
  cSpline& line = *drivingLine(s.current);
  const float x = along + s.position;
  limitSide(c, line, x);
  Vec3 p = line.getPos(x, s.side);
  p.y += s.height;
  placeBody(*body, p);
  const Vec3 direction = line.getDir(x);
  // Keeps the part of the base velocity that runs along the line: for direction (1,0,0), a
  // velocity of (3,4,0) gives (3,0,0).
  setBodyVelocity(*body, direction * dot(direction, c.moveBaseVelocity));
}

void camera::splineMove(CameraInstance& c, const char* text) {
  CameraSplineState& s = c.spline;
  int32_t now = 0;
  RLScan(text, "%*s %f %f %d", &s.speed, &s.sideSpeed, &now);
  PhysicsNode* body = c.bodyNode();
  cSpline* line = drivingLine(s.current);
  // The speeds are stored in any case; the body is touched just when asked to act now and the line
  // has segments.
  if (!now || !body || !line || line->segmentCount() == 0) return;
  line->project(body->localToWorld(nullptr), s.position, s.side);
  limitSide(c, *line, s.position);
  // A negative speed sends the body backwards along the line.
  setBodyVelocity(*body, line->getDir(s.position) * s.speed);
}
