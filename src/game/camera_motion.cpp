/*
 * Computes the camera's motion: forces and torques for each physics step, and lens values for each
 * frame. control turns a controller's axes into stored forces, a heading and an AOV, and moves the
 * spline position on. simulate then applies those forces and runs the look stage before the move
 * or fixed-follow stage, since the look point and look distance found there are used afterwards.
 * animate makes up physics steps lost to slow motion, eases the AOV and copies the lens values to
 * the render camera. The stages share their smoothed points, velocities and one-shot reset flags
 * through the instance.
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
#include "game/player_kind.h"
#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "render/scene/gfx_engine.h"
#include "resources/render_instance_node.h"
#include "resources/view_nodes.h"
#include "script/natives/config.h"

using namespace camera_math;

namespace {

constexpr uint32_t kMotionBlurInstance = 0x10000;
// The most physics time, in seconds, that one frame makes up; it bounds the number of sub-steps
// after a long frame.
constexpr float kMostMadeUp = 0.1f;

float timeScale() { return GameWorld::instance().timeScale(); }
// Held at 1, so that a speeded-up game does not enlarge what is multiplied by it.
float scaleUpToOne() { return std::fmin(timeScale(), 1.0f); }

// The controller's axes 1 to 11: each is asked for with its number in a pointer-sized
// slot, which the player answers with the address of the axis value. An answer that
// left the slot as it was (a script's, say) carries no address.
void readAxes(const res::ResRef& controller, float axes[kPlayerAxisCount]) {
  for (int i = 0; i < kPlayerAxisCount; ++i) {
    axes[i] = 0;
    AxisValueAddress address;
    address.axis = i;
    if (i > 0 && GameRef::getInfo(controller, kInfoAxisAddress, &address) == 1 && address.value)
      axes[i] = *address.value;
  }
}

// Forces and torques wake the body's tree. One out of the float range (grown from
// commands' numbers) is dropped rather than handed to the physics library.
void push(PhysicsNode& body, const Vec3& f) {
  if (!finite(f)) return;
  body.addForce(f, nullptr);
  PhysicsNode::markTree(&body);
}
// The vector is in the body's own axes, so a controller pushes relative to where the camera faces.
void relativeForce(PhysicsNode& body, const Vec3& f) {
  if (!finite(f)) return;
  body.addRelForce(f, nullptr);
  PhysicsNode::markTree(&body);
}
void relativeTorque(PhysicsNode& body, const Vec3& t) {
  if (!finite(t)) return;
  body.addRelTorque(t);
  PhysicsNode::markTree(&body);
}
// A force of minus the velocity. Below a speed of about 0.03 it is left out, because each push
// wakes the body and it could not come to rest.
void drag(PhysicsNode& body) {
  if (lengthSq(body.linearVel) > 0.001f) push(body, -body.linearVel);
}

// Null when the reference is empty or holds another sort of node, which the callers check.
res::RenderInstanceNode* renderNode(const CameraInstance& c) {
  return dynamic_cast<res::RenderInstanceNode*>(c.renderInstance.target());
}

// The first dimension of the shape of the tree that the body belongs to.
float shapeSize(PhysicsNode& body) {
  PhysicsNode* top = body.topBodyOwner();
  PhysicsType* type = top ? top->type.type : body.type.type;
  // A missing type or shape gives 0, which autozoom takes as no size known.
  ShapeRecord* shape = type ? type->shape() : nullptr;
  return shape ? shape->dims[0] : 0;
}

float mass(const PhysicsType* type) { return type && type->inverseMass > 0 ? 1 / type->inverseMass : 1; }

// The spring along n towards a point r away, with its side damping.
Vec3 sideDamped(const Vec3& f, const Vec3& n, const Vec3& v, float strength) {
  // v less its part along n is the motion across the spring. A negative strength brakes it and
  // leaves the pull along n untouched.
  return f + (v - n * dot(n, v)) * strength;
}

}  // namespace

void camera::control(GameTypeInstance* instance, float dt) {
  auto& c = *static_cast<CameraInstance*>(instance);
  PhysicsNode* body = c.bodyNode();
  float a[kPlayerAxisCount];
  const bool controlled = c.controlFlags() & kCameraControlled;
  // The array is filled only under this condition, and the branches below read it only when one of
  // its two halves holds.
  if (controlled || c.controller) readAxes(c.controller, a);
  if (controlled) {
    c.controlForce = Vec3{a[4] * -2, a[5] * 2, a[6] * -2 + a[10] * 1000} * 3;
    c.controlTorque = {a[2] * -20, a[1] * -20, a[3] * 20};
    c.heading = {a[7], a[8], 0};
    // Axis 11 is halved and limited to half either way, so the factor runs from 0 to 2. A value of
    // 2 doubles an AOV of 60 to 120, which the next line cuts to 90.
    c.targetAov *= 2 * std::clamp(a[11] * 0.5f, -0.5f, 0.5f) + 1;
    c.targetAov = std::clamp(c.targetAov, 1.0f, 90.0f);
  } else {
    // Cleared on each call, or the last input would keep pushing after control has ended.
    c.controlForce = c.controlTorque = {0, 0, 0};
    if (c.controller) {
      c.heading = {a[7], a[8], 0};
      // Grows or shrinks by a share of the distance: axis 10 at 0.1 over 0.02 s gives a factor of
      // 1.1. The upper bound is raised to the lower one if need be, since clamp requires them in
      // order.
      c.moveDistance *= 0.5f * a[10] * 100 * dt + 1;
      c.moveDistance = std::clamp(c.moveDistance, c.minDistance, std::fmax(c.minDistance, c.maxDistance));
    }
  }
  if (c.flags & kCameraSpline) {
    // A real-time camera runs along its line at full speed even when the game is slowed.
    const float t = c.flags & kCameraRealTime ? dt : dt * timeScale();
    c.spline.position += c.spline.speed * t;
    c.spline.side += c.spline.sideSpeed * t;
  }
  Vec3 o = c.heading;
  // Rolls the picture by the sideways heading times the body's pitch; a level camera gets no roll
  // from this.
  if (c.lookTarget && body) o.z = -(c.heading.x * ypr(body->rotation).y);
  if (c.shakeAmplitude > 0) {
    // The shake weakens with a narrow view: the factor is 1 at an AOV of 90 and 0.65 at 45. Each
    // axis sums two sines of different rates, so the pattern does not look regular.
    const float f = c.currentAov * 0.7f / 90 + 0.3f, p = c.shakePhase, k = 0.01f * c.shakeAmplitude * 0.5f * f;
    o.x += (std::sin(p * 11 / 27) + std::sin(p * 1.1f)) * k;
    o.y += (std::sin(p * 14 / 27) + std::sin(p * 1.4f)) * k;
    o.z += (std::sin(p * 7 / 27) + std::sin(p * 0.7f)) * k;
  }
  res::RenderInstanceNode* render = renderNode(c);
  if (res::BoneRecord* bone = render ? render->part().findBone("bone00") : nullptr) {
    // Heading and shake turn only the bone and not the body, so the steering does not work against
    // them.
    Mat34 rotation;
    rotation.fromYpr(o);
    Mat44 local;
    local.fromRotPos(rotation, {0, 0, 0});
    render->part().queueBoneMatrix(bone, &local.m[0][0]);
  }
}

// Position, velocity and angles are read once at the start, and the stages add their forces to the
// body on top of each other. Steps too small to matter are left out throughout, so that a settled
// camera can sleep.
void camera::simulate(CameraInstance& c, float dt) {
  PhysicsNode* node = c.bodyNode();
  if (!node) return;
  PhysicsNode& body = *node;
  body.syncFromBody();
  const Vec3 v = body.linearVel;
  const Vec3 wb = body.rotation.rotateTransposed(body.angularVel);
  const Vec3 angles = ypr(body.rotation);

  // The divisor is at least 1 for any damping from 0 up, so the spin shrinks but cannot reverse.
  // Damping 0.1 over 0.02 s leaves 1 / 1.2, about 83 percent.
  setBodySpin(body, body.angularVel * (1 / (c.angularDamping * dt * 100 + 1)));
  c.targetRoll += c.rollRate * dt;
  // A spring towards the wanted roll; the rate term looks a little ahead and keeps it from
  // swinging past.
  const float tau = -0.3f * (angles.z - c.targetRoll + 0.03f * wb.z);
  if (tau * tau > 1e-6f) relativeTorque(body, {0, 0, tau});
  if (lengthSq(c.controlForce) > 1e-6f || lengthSq(c.controlTorque) > 1e-10f) {
    relativeForce(body, c.controlForce);
    relativeTorque(body, c.controlTorque);
  }
  if (c.height != 0 && c.moveTarget) {
    const float e = targetPosition(c.moveTarget).y + c.height - body.position.y;
    // A spring on the height error, damped by the vertical speed: 0.5 too low and at rest gives 15
    // times the strength.
    if (std::fabs(e) > 0.001f) push(body, {0, (30 * e - 2 * v.y) * c.heightStrength, 0});
  }
  if (c.controlFlags() & kCameraControlled) {
    drag(body);
  } else {
    if (c.moveDistance > 0) {
      // A target that has moved to another region is let go. Losing the move target also sets the
      // distance to 0, so the drag just below takes over in the same step.
      const res::ResourceId region = regionOf(c.body.target());
      if (c.lookTarget && regionOf(c.lookTarget.target()) != region) c.lookTarget.release();
      if (c.moveTarget && regionOf(c.moveTarget.target()) != region) c.moveTarget.release();
      if (!c.moveTarget) c.moveDistance = c.height = 0;
    }
    if (!(c.moveDistance > 0)) drag(body);
    if (c.lookTarget) lookStage(c, body, dt);
    if (c.moveTarget) moveStage(c, body, dt);
    else if (c.lookTarget && c.fixedFollow > 0) fixedFollowStage(c, body);
  }
  motionBlur(c, body);
  c.shakeAmplitude = 0;
  if (!(c.flags & (kCameraPitchHold | kCameraSpline)) && c.lookTarget && !c.moveTarget && !(c.fixedFollow > 0)) {
    // Only a camera that looks without following shakes. The amplitude runs from 0.2 for a still
    // target up to 0.9 at a look speed of 28 or more, and the phase quickens with it. The value is
    // zeroed beforehand, so it ends with the condition.
    const float a = std::fmin(length(c.lookVelocity) * scaleUpToOne() / 40, 0.7f);
    c.shakeAmplitude = a + 0.2f;
    c.shakePhase += (a + 0.5f) * 5 * dt;
  }
}

// Finds the target's point and velocity, smooths both, aims ahead of the motion and turns the body
// that way. The pitch guard and the look distance are dealt with before the early return, so they
// also hold when there is no direction to turn to.
void camera::lookStage(CameraInstance& c, PhysicsNode& body, float dt) {
  const CameraTarget target = resolveTarget(c.lookTarget);
  Vec3 p = c.lookOffset, u{0, 0, 0};
  if (target.object) {
    if (PhysicsNode* main = mainBody(c.lookTarget)) {
      p = main->localToWorld(nullptr) + main->rotation.rotate(c.lookOffset);
    } else {
      GameRef::getPos(c.lookTarget, p);
    }
    GameRef::getVelocity(c.lookTarget, u);
  } else if (target.body) {
    PhysicsNode& t = *target.body;
    // A spinning target shortens the offset, to a fifth at 4 rad/s, so the look point is not flung
    // around with it. Half the pitch, no roll and a fifth of the vertical speed calm it further.
    const Vec3 offset = c.lookOffset * (1 / (length(t.angularVel) + 1));
    const Vec3 a = ypr(t.rotation);
    Mat34 r;
    r.fromYprValues(a.x, a.y * 0.5f, 0);
    p = t.localToWorld(nullptr) + r.rotate(offset);
    u = t.getPointVelocity(&offset);
    u.y *= 0.2f;
    // Taken from the shape only while no size is set, so a size given earlier stays.
    if (!(c.zoomSize > 0)) c.zoomSize = shapeSize(t);
  }
  const float time = now();
  if (c.flags & kCameraResetLook) {
    c.lookPoint = p;
    c.lookVelocity = u;
    c.flags &= ~kCameraResetLook;
  } else {
    // The velocity is blended first, since the point is carried on by it for the time since the
    // last call and only then pulled to the true place. With smoothLook at 0.25 a quarter of the
    // remaining gap closes each time.
    c.lookVelocity = c.lookVelocity + (u - c.lookVelocity) * c.smoothVelocity;
    c.lookPoint = c.lookPoint + c.lookVelocity * (time - c.lastTime);
    c.lookPoint = c.lookPoint + (p - c.lookPoint) * c.smoothLook;
  }
  c.lastTime = time;

  const Vec3 d = c.lookPoint - body.localToWorld(&c.eyePoint);
  // The lead time grows with AOV and distance: 0.005 x 60 x 30 / 45 is 0.2 s at a distance of 30.
  float k = c.lookSpeed * c.currentAov * length(d) / 45;
  if (c.flags & kCameraRealTime) k *= scaleUpToOne();
  const Vec3 t = d + c.lookVelocity * k;
  Vec3 s = d;
  const float td = length(t) * length(d);
  // Nearly parallel vectors are left out: there the cross product gives no reliable axis, and
  // rounding could carry the cosine past 1.
  if (td > 0 && dot(t, d) / td < 0.99999f) {
    // The lead angle is limited to half the wanted AOV, 30 degrees for 60, so aiming ahead does
    // not push the target out of view. The next lines tilt d towards t by that angle.
    const float theta = std::fmin(std::acos(dot(t, d) / td), c.targetAov * kPi / 360);
    const Vec3 axis = cross(t, d);
    const float l = length(axis);
    if (l > 0) s = d + cross(d, axis * (1 / l)) * std::tan(theta);
  }
  // The pitch expected shortly, from its current rate, so the guard acts before the limit is
  // reached. An excess of 0.2 gives a torque of 0.02 back.
  const float q = ypr(body.rotation).y + 0.1f * body.rotation.rotateTransposed(body.angularVel).x;
  if (std::fabs(q) > c.maxPitch)
    relativeTorque(body, {-0.1f * (q > 0 ? q - c.maxPitch : q + c.maxPitch), 0, 0});

  c.lookDistance = length(s);
  // A look point at the eye gives no direction to turn to.
  if (!(c.lookDistance > 0)) return;
  const Vec3 w = body.rotation.rotateTransposed(s * (1 / c.lookDistance));
  // Both vectors are of unit length in the body's axes, so the cross product is the axis to turn
  // about, with the sine of the angle as its length.
  const Vec3 turnAxis = cross(c.viewDirection, w);
  const float l = length(turnAxis);
  // Without time the near-aligned scaling has nothing to divide by: no turn.
  if (dt > 0) {
    Vec3 torque = turnAxis * c.turnStrength;
    // Close to alignment the torque fades with the angle to avoid trembling: over 0.02 s a length
    // of 0.001 against 0.002 halves it.
    if (l < 0.1f * dt) torque = torque * (l / (0.1f * dt));
    // A narrow view shows smaller errors, so the smallest torque applied falls with the AOV.
    const float least = c.currentAov / 600000;
    if (lengthSq(torque) > least * least) relativeTorque(body, torque);
  }

  if (c.flags & kCameraPitchHold) {
    const float h = std::sqrt(s.x * s.x + s.z * s.z);
    const float eye = body.localToWorld(&c.eyePoint).y;
    // The height from which the look point appears at the held pitch: at -0.3 and 10 away, about
    // 3.1 above it. The error is cut to 5 either way, which bounds the force.
    const float y = std::clamp(eye + s.y + h * std::tan(-c.pitchAngle), c.pitchLow, c.pitchHigh);
    float e = y - body.position.y;
    if (std::fabs(e) > 5) e = e > 0 ? 5.0f : -5.0f;
    if (std::fabs(e) > 0.01f) push(body, {0, e, 0});
  }
}

// Finds the point to follow, replaces it by one on the driving line if there is one, then adds the
// orbit and distance forces. The anchor is a point in the body's axes here, and moveVector runs
// from it to the followed point.
void camera::moveStage(CameraInstance& c, PhysicsNode& body, float dt) {
  c.targetOrientation = Mat34::identity();
  const Vec3 a = body.localToWorld(&c.anchor);
  const Vec3 aVelocity = body.getPointVelocity(&c.anchor);
  const CameraTarget target = resolveTarget(c.moveTarget);
  Vec3 m = c.moveOffset, mv{0, 0, 0};
  if (target.object) {
    GameRef::getPos(c.moveTarget, m);
    m = m + c.moveOffset;
    if (PhysicsNode* main = mainBody(c.moveTarget)) c.targetOrientation = main->rotation;
  } else if (target.body) {
    PhysicsNode& t = *target.body;
    Mat34 r;
    // Only the target's yaw turns the offset, so the camera stays behind it without copying its
    // pitch and roll.
    r.fromYprValues(ypr(t.rotation).x, 0, 0);
    m = t.localToWorld(nullptr) + r.rotate(c.moveOffset);
    const Vec3 local = t.worldToLocal(m);
    mv = t.getPointVelocity(&local);
    c.targetOrientation = t.rotation;
  }
  if (c.flags & kCameraRealTime) mv = mv * scaleUpToOne();
  const PhysicsWorld* ground = PhysicsWorld::groundWorldOf(c.object.target());
  const PhysicsWorld& water = ground ? *ground : PhysicsWorld::instance();
  if (water.waterEnabled) {
    const float depth = water.WaterDepth(m, 0.3f);
    if (depth > 0) m = m - water.waterNormal * depth;
  }
  if (c.flags & kCameraResetMove) {
    c.moveBase = m;
    c.flags &= ~kCameraResetMove;
  } else {
    // Closes half the gap per step with smoothMove at 0.5. A reset instead takes the point as it
    // is, so there is no glide from an old place.
    c.moveBase = c.moveBase + (m - c.moveBase) * c.smoothMove;
    m = c.moveBase;
  }
  c.moveBaseVelocity = mv;

  float along = 0;
  if ((c.flags & kCameraSpline) && trackSpline(c, m, &along)) {
    cSpline& line = *drivingLine(c.spline.current);
    const float x = along + c.spline.position;
    limitSide(c, line, x);
    m = line.getPos(x, c.spline.side);
    m.y += c.spline.height;
    const Vec3 direction = line.getDir(x);
    // Only the part of the target's velocity along the line counts, plus the camera's own speed on
    // it, so the damping does not resist travel along the line.
    mv = direction * (dot(direction, mv) + c.spline.speed);
  }
  c.moveVector = m - a;

  if (c.orbitStrength > 0) {
    if (c.orbitSpeed != 0) {
      float yaw = (now() - c.orbitStart) * c.orbitSpeed;
      // Makes the turning keep real speed in slow motion: at a scale of 0.5 the angle is doubled.
      // The threshold keeps a stopped game from dividing by 0.
      if ((c.flags & kCameraRealTime) && timeScale() > 0.00001f) yaw /= scaleUpToOne();
      c.orbitYaw = wrapPi(yaw);
    }
    float y = c.orbitYaw;
    // When the camera looks at what it follows and the target moves towards its own +z faster than
    // 1, the orbit changes to the opposite side.
    if (c.moveTarget.target() == c.lookTarget.target() && lengthSq(c.lookOffset) < 1) {
      Vec3 velocity{0, 0, 0};
      GameRef::getVelocity(c.moveTarget, velocity);
      if (target.body && !target.object) velocity = target.body->linearVel;
      if (c.targetOrientation.rotateTransposed(velocity).z > 1) y += kPi;
    }
    const float beta = std::atan2(-c.moveVector.x, -c.moveVector.z);
    // beta is the camera's present bearing around the target. Wrapping the difference makes it go
    // the shorter way round.
    const float e = wrapPi(ypr(c.targetOrientation).x + y - beta);
    const float k = c.orbitStrength * 1000 * dt;
    // k / (k + 1) stays below 1, so a long step or a great strength cannot blow the force up.
    // Strength 1 over 0.02 s gives k = 20 and a share of about 0.95.
    const float f = k * e / (k + 1) * 5 / mass(bodyType.type);
    const Vec3 side{std::cos(beta), 0, -std::sin(beta)};
    if (f * f > 1e-6f) push(body, side * f);
  }

  if (c.moveDistance > 0 && lengthSq(c.moveVector) > 1e-4f) {
    const float r = length(c.moveVector);
    const Vec3 n = c.moveVector * (1 / r);
    const Vec3 g = mv - aVelocity;
    // Only the spring along n is capped. The side terms are added afterwards and can exceed
    // maxForce, and they fade within a distance of 1, where n swings quickly.
    Vec3 f = capped(n * (c.springStrength * (r - c.moveDistance) + c.springDamping * dot(n, g)), maxForce);
    const float near = std::fmin(r, 1.0f);
    f = sideDamped(f, n, body.linearVel, c.sideStrength * near) - (g - n * dot(n, g)) * (c.sideDamping * near);
    if (lengthSq(f) > 1e-4f) push(body, f);
  }
  c.flags &= ~kCameraCollided;
}

void camera::fixedFollowStage(CameraInstance& c, PhysicsNode& body) {
  // A fraction of the way from anchor to look point, 0.5 being halfway. The anchor serves as a
  // world point here, unlike in moveStage.
  const Vec3 m = c.anchor + (c.lookPoint - c.anchor) * c.fixedFollow;
  const Vec3 toward = m - body.localToWorld(nullptr);
  const float r = length(toward);
  // At the spot there is no direction to pull in.
  if (!(r > 0)) return;
  const Vec3 n = toward * (1 / r);
  const Vec3 v = body.linearVel;
  Vec3 f = capped(n * (c.springStrength * r - c.springDamping * dot(n, v)), maxForce);
  f = sideDamped(f, n, v, c.sideStrength);
  if (lengthSq(f) > 1e-4f) push(body, f);
}

void camera::motionBlur(CameraInstance& c, PhysicsNode& body) {
  res::RenderInstanceNode* render = renderNode(c);
  const res::BoneRecord* bone =
      render && (render->part().flags & kMotionBlurInstance) ? render->part().findBone("bone00") : nullptr;
  if (!bone) return;
  GfxEngine::MotionBlur& blur = GfxEngine::instance().motionBlur;
  if (!(c.currentAov > 0)) {
    blur.strengthA = blur.strengthB = 0;
    return;
  }
  // Into the bone's frame: its world matrix's rows are the frame's axes.
  auto local = [&](const Vec3& x) {
    const auto& w = bone->world.m;
    return Vec3{w[0][0] * x.x + w[0][1] * x.y + w[0][2] * x.z, w[1][0] * x.x + w[1][1] * x.y + w[1][2] * x.z,
                w[2][0] * x.x + w[2][1] * x.y + w[2][2] * x.z};
  };
  Vec3 v = local(body.linearVel);
  const Vec3 w = local(body.angularVel);
  // A narrow view magnifies motion: the factor is 0.75 at an AOV of 60 and 1.5 at 30.
  const float b = GfxEngine::instance().settings().blurFactor, view = 45 / c.currentAov;
  const float spin = std::sqrt(4 * w.z * w.z + w.y * w.y + w.x * w.x);
  blur.strengthA = std::fmin((spin * 0.05f + std::sqrt(v.x * v.x + v.y * v.y) * 0.01f) * view * b, 0.9f);
  blur.strengthB = std::fmin(std::fabs(v.z) * view * b * 0.02f, 0.9f);
  // direction[2] carries only the size of the z speed, so for motion towards -z the sign moves
  // into x and y.
  if (v.z < 0) v.x = -v.x, v.y = -v.y;
  blur.direction[0] = -0.03f * b * v.x;
  blur.direction[1] = -0.03f * b * v.y;
  blur.direction[2] = 0.03f * b * std::fabs(v.z);
}

bool camera::trackSpline(CameraInstance& c, const Vec3& m, float* along) {
  CameraSplineState& s = c.spline;
  cSpline* current = drivingLine(s.current);
  float position = 0, side = 0;
  if (current && current->segmentCount() > 0) current->project(m, position, side);
  PhysicsNode* body = c.bodyNode();
  const Vec3 toM = m - (body ? body->localToWorld(nullptr) : m);
  for (int32_t i = s.first; i <= s.last; ++i) {
    cSpline* line = drivingLine(i);
    if (!line || line == current || line->segmentCount() == 0 || !(line->getLength(false) > 0)) continue;
    float p = 0, q = 0;
    line->project(m, p, q);
    // Another line must be nearer by more than 5, which stops the camera from flickering between
    // two. With 12 to the current line, one at 6 takes over and one at 8 does not.
    if (!(std::fabs(side) - 5 > std::fabs(q))) continue;
    // Two lines may run opposite ways. Turning position and side round keeps the camera travelling
    // in the same direction and on the same side.
    const bool opposite =
        current && current->segmentCount() > 0 && dot(current->getDir(position), toM) * dot(line->getDir(p), toM) < 0;
    s.current = i;
    current = line;
    position = p;
    side = q;
    if (opposite) {
      s.position = -s.position;
      s.side = -s.side;
    }
  }
  if (along) *along = position;
  return current && current->segmentCount() > 0 && current->getLength(false) > 0;
}

void camera::limitSide(CameraInstance& c, cSpline& line, float x) {
  float& side = c.spline.side;
  // The width is averaged over a point before and one after, which evens out sudden changes.
  const float w = (getSplineSideWidth(line, x - 1, side) + getSplineSideWidth(line, x + 1, side)) / 2;
  // A side of 0 is within any width.
  if (side == 0 || !(std::fabs(side) > std::fabs(w) - 0.2f)) return;
  // Keeps the sign: a side of -4 on a width of 3 becomes -2.8. A side speed that still points
  // outwards is turned back.
  side *= std::fabs(w - 0.2f) / std::fabs(side);
  if (c.spline.sideSpeed * side > 0) c.spline.sideSpeed = -c.spline.sideSpeed;
}

void camera::animate(GameTypeInstance* instance, float dt) {
  auto& c = *static_cast<CameraInstance*>(instance);
  PhysicsNode* body = c.bodyNode();
  const float scale = timeScale();
  if (scale < 1 && body) {
    const float step = PhysicsWorld::instance().stepSize;
    float missing = std::fmin((1 - scale) * dt, kMostMadeUp);
    while (missing > 0) {
      // Whole steps while more than a trifle would remain, then the rest in two halves or in one
      // piece, so that no tiny step reaches the physics.
      const float sub = missing - step > PhysicsWorld::kMinStep ? step : missing >= step ? missing / 2 : missing;
      control(instance, sub);
      PhysicsWorld::instance().StepSingle(sub, body);
      missing -= sub;
    }
  }
  if (c.flags & kCameraAutozoom) autozoom(c, c.lookVelocity);
  // The share is limited to 1, so a long frame lands on the target and does not pass it. Speed 3
  // over 0.02 s closes 6 percent.
  if (c.zoomSpeed > 0) c.currentAov += (c.targetAov - c.currentAov) * std::fmin(c.zoomSpeed * dt, 1.0f);
  else if (c.zoomSpeed < 0) c.currentAov = c.targetAov;
  // Turning by hand slows with the view: half the torque at an AOV of 45.
  if (c.zoomSpeed != 0) c.controlTorque = c.controlTorque * (c.currentAov / 90);
  auto* node = dynamic_cast<res::CameraNode*>(c.cameraNode.target());
  if (!node) return;
  res::CameraPart& part = node->part();
  part.aov = c.currentAov;
  part.aspect = c.aspect;
  part.nearPlane = c.nearPlane * 10;
  part.farPlane = c.farPlane * 10;
}

void camera::autozoom(CameraInstance& c, const Vec3& velocity) {
  // The ratio divides by the AOV: without one the zoom has nothing to scale.
  if (!(c.zoomSize > 0) || !(c.currentAov > 0)) return;
  float b = c.targetAov = c.currentAov;
  // An immediate zoom has no later frames to converge in, so it repeats up to 11 times; an eased
  // one makes a single pass per frame.
  const int passes = c.zoomSpeed < 0 ? 11 : 1;
  for (int i = 0; i < passes && c.targetAov > 0; ++i) {
    b += (c.targetAov - b) * 0.75f;
    // The angle the target fills, as a share of the AOV. Size 1 at a distance of 5 fills about
    // 22.6 degrees, 0.38 of 60; with zoomLow at 1 the AOV narrows to 22.6.
    const float r = std::atan2(length(velocity) * c.zoomLead + c.zoomSize, c.lookDistance) * 360 / kPi / c.targetAov;
    if (c.zoomLow > 0 && r < c.zoomLow) c.targetAov *= r / c.zoomLow;
    if (c.zoomHigh > 0 && r > c.zoomHigh) c.targetAov *= r / c.zoomHigh;
    // A blend of 1 keeps the result, 0 gives aovHigh.
    c.targetAov += (c.aovHigh - c.targetAov) * (1 - c.zoomBlend);
    if (std::fabs(b - c.targetAov) < 0.1f) break;
  }
  c.targetAov = std::clamp(c.targetAov, c.aovLow, std::fmax(c.aovLow, c.aovHigh));
}
