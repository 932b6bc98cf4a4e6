/*
 * Builds the plain view of one suspension link that the tyre pass works on. The probe node's pose
 * gives the hub axes and the chassis node's pose the body axes, both read from the world. Contact
 * velocity and normal then go into the hub frame, while forces, patch point and yaw rate go into
 * the chassis frame.
 */
#include "game/ground_materials.h"
#include "physics/physics_node.h"
#include "vehicles/tyre_contact.h"
#include "vehicles/wheel_physics.h"

namespace {

// The node's axes in the world, as the columns of a rotation (live pose, not the cache).
Mat34 axesOf(const WorldFrame& frame) {
  Mat34 m = Mat34::identity();
  const Vec3 units[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int k = 0; k < 3; ++k) {
    // Taking the frame's position off again removes the translation, so each column is a bare axis
    // and m stays a pure rotation.
    const Vec3 a = frame.toWorld(units[k]) - frame.position;
    m.m[0][k] = a.x;
    m.m[1][k] = a.y;
    m.m[2][k] = a.z;
  }
  return m;
}

}  // namespace

TyreContactView contactViewOf(const WheelPhysics& link, const PhysicsNode& chassis) {
  TyreContactView v;
  const PhysicsNode* probe = link.probeNode();
  // Without a probe there are no hub axes; the view keeps its defaults, with touching false and
  // zero load.
  if (!probe) return v;
  v.touching = link.maxLength > link.groundDistance;
  v.load = link.tyreLoad;
  v.deflection = link.tyreDeflection;
  v.lengthRate = link.lengthRate;
  v.length = link.length;
  // Each frame once: the pose maths is most of the view's cost.
  const WorldFrame probeFrame = probe->worldFrame(), chassisFrame = chassis.worldFrame();
  const Mat34 hub = axesOf(probeFrame), body = axesOf(chassisFrame);
  const Vec3 patch = link.patchOnProbe();
  Vec3 ground;
  link.getContactVelocity(ground);
  v.velocity = hub.rotateTransposed(ground - probe->getPointVelocity(&patch));
  v.normal = hub.rotateTransposed(link.latched.normal);
  v.material = groundMaterial(link.latched.node.get(), link.latched.material);
  v.yawRate = body.rotateTransposed(chassis.angularVel).y;
  // The body's transpose times the hub rotation, one column at a time.
  for (int k = 0; k < 3; ++k) {
    const Vec3 a = body.rotateTransposed(Vec3{hub.m[0][k], hub.m[1][k], hub.m[2][k]});
    v.hubToChassis.m[0][k] = a.x;
    v.hubToChassis.m[1][k] = a.y;
    v.hubToChassis.m[2][k] = a.z;
  }
  v.patchPoint = body.rotateTransposed(probeFrame.toWorld(patch) - chassisFrame.position);
  v.chassisForce = body.rotateTransposed(chassis.getForce());
  v.suspensionForce = body.rotateTransposed(link.appliedForce);
  v.fullShiftSine = link.patchShiftSine;
  v.shiftOffset = link.patchOffset;
  v.shiftAmplitude = link.patchShift;
  return v;
}
