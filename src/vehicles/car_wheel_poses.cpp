#include <cmath>

#include "game/body_state.h"
#include "physics/physics_node.h"
#include "vehicles/car_type.h"
#include "vehicles/vehicle_instances.h"

namespace {

// Poses here are in the car body's frame, where the wheel nodes are held.
struct Pose {
  Vec3 position{};
  Mat34 rotation = Mat34::identity();
};

Vec3 normalised(const Vec3& v) {
  const float l = length(v);
  return l > 0 ? v * (1 / l) : v;
}

// The rotation that turns unit a onto unit b about the axis normal to both.
Mat34 turnOnto(const Vec3& a, const Vec3& b) {
  Mat34 r = Mat34::identity();
  const Vec3 n = cross(a, b);
  const float s = length(n), c = dot(a, b);
  if (s > 1e-6f) r.fromAxisAngle(n.x / s, n.y / s, n.z / s, std::atan2(s, c));
  return r;
}

Mat34 steering(const WheelState& w) {
  Mat34 r;
  r.fromYpr({w.steerAngle, 0, 0});
  return r;
}

void place(const res::ResRef& handle, const Pose& pose) {
  PhysicsNode* node = physicsNodeOf(handle);
  if (!node || !ode_ext::alive(node->geom)) return;
  node->setPosition(pose.position);
  node->setRotation(pose.rotation);
  node->syncChildOffsets();
}

class WheelPoser {
public:
  explicit WheelPoser(WheelState& w) : w_(w), link_(*w.suspension) {
    PhysicsNode* probe = link_.probeNode();
    mount_ = {0, link_.reach / 2, 0};
    Mat34 r = Mat34::identity();
    if (probe) probe->toBodyFramePose(mount_, r);
    axis_ = r.rotate({0, 1, 0});
  }

  // The hub centre for a suspension length.
  Vec3 hubCentre(float suspensionLength) const {
    Vec3 c = mount_ - axis_ * (suspensionLength - link_.radius);
    if (w_.hubDistance >= 0) c.y += w_.hubPoints[0].y;
    return c;
  }
  // A point of the car's frame in the body's: the two differ by the compound's centre.
  Vec3 fromCarFrame(const Vec3& p) const { return p + (mount_ - w_.mount); }

  // The arm's pose, and the hub's rotation, for the suspension as it is now.
  void moved(Pose& arm, Pose& hub) const {
    arm.position = hubCentre(link_.length);
    arm.rotation = w_.orientation;
    Mat34 tilt = Mat34::identity();
    if (w_.opposite && w_.opposite->suspension) {
      const Vec3 other = WheelPoser(*w_.opposite).hubCentre(w_.opposite->suspension->length);
      Vec3 line = other - arm.position;
      const float distance = length(line);
      line = normalised(line);
      const Vec3 axle{w_.orientation.m[0][0], w_.orientation.m[1][0], w_.orientation.m[2][0]};
      tilt = turnOnto(axle, dot(axle, line) < 0 ? line * -1.0f : line);
      arm.position = arm.position + line * ((distance - w_.hubDistance) / 2);
      arm.rotation.mul(tilt, w_.orientation);
    } else if (w_.armLength > 0) {
      swingArm(arm, tilt);
    }
    hub.position = arm.position;
    Mat34 turned;
    turned.mul(w_.orientation, tilt);
    hub.rotation.mul(turned, steering(w_));
  }

  // The hub taken onto the arm's circle about its axis through the pivot, the frame
  // turned by the swing angle.
  void swingArm(Pose& arm, Mat34& tilt) const {
    const Vec3 axis = normalised(w_.armAxis);
    const Vec3 pivot = fromCarFrame(w_.armPivot);
    const Vec3 v = arm.position - pivot;
    const Vec3 along = axis * dot(v, axis);
    const Vec3 across = v - along;
    if (length(across) <= 0 || length(axis) <= 0) return;
    arm.position = pivot + along + normalised(across) * w_.armLength;
    const float side = across.x < 0 ? -1.0f : 1.0f;
    const float angle = std::atan2(across.y, std::hypot(across.x, across.z)) * side;
    tilt.fromAxisAngle(axis.x, axis.y, axis.z, angle);
    arm.rotation.mul(tilt, w_.orientation);
  }

  // The hub's pose left as it is: its node's, or from the shown length.
  Pose still() const {
    Pose hub;
    if (PhysicsNode* node = physicsNodeOf(w_.hub)) {
      hub.rotation = Mat34::identity();
      node->toBodyFramePose(hub.position, hub.rotation);
      return hub;
    }
    hub.position = hubCentre(w_.shownLength);
    hub.rotation.mul(w_.orientation, steering(w_));
    return hub;
  }

  Pose wheelBone(const Pose& hub) const {
    Mat34 spin;
    spin.fromAxisAngle(1, 0, 0, w_.spinAngle);
    Pose bone;
    bone.rotation.mul(hub.rotation, spin);
    PhysicsNode* node = physicsNodeOf(w_.wheelBone);
    const ShapeRecord* shape = node && node->type.type ? node->type.type->shape() : nullptr;
    bone.position = hub.position + (shape ? bone.rotation.rotate(shape->centre) : Vec3{});
    return bone;
  }

private:
  WheelState& w_;
  WheelPhysics& link_;
  Vec3 mount_, axis_;
};

}  // namespace

void car::updateWheelPoses(CarInstance& c) {
  if (!(c.status & (kStatusSuspensionMoved | kStatusWheelSpinChanged))) return;
  const bool moved = c.status & kStatusSuspensionMoved;
  for (int32_t i = 0; i < c.wheelCount; ++i) {
    WheelState& w = c.wheels[i];
    if (!w.suspension) continue;
    const WheelPoser poser(w);
    Pose hub;
    if (moved) {
      w.shownLength = w.suspension->length;
      Pose arm;
      poser.moved(arm, hub);
      place(w.arm, arm);
      place(w.hub, hub);
    } else {
      hub = poser.still();
    }
    place(w.wheelBone, poser.wheelBone(hub));
  }
  c.status &= ~(kStatusSuspensionMoved | kStatusWheelSpinChanged);
}
