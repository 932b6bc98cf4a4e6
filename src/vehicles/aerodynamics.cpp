/*
 * Turns a body's motion through still air into the force of one wing. The linked body's pose gives
 * the wing's offset and rotation, and the low 16 bits of the kind choose the law. The two drag
 * laws scale the point velocity as it is; the others bring it into the body frame and split it
 * into a part along the wing's normal and a part along its surface.
 */
#include "vehicles/aerodynamics.h"

#include <algorithm>
#include <cmath>

#include "physics/physics_node.h"
#include "vehicles/car_drive.h"
#include "vehicles/vehicle_settings.h"

namespace {

constexpr Vec3 kBodyDragPoint{0, 0, 0.1f};
constexpr float kBodyDragFactor = -0.05f;
// 1 / 30 degrees in radians: the stall factor reaches 0 at that incidence.
constexpr float kStallScale = 1.9098593f;


// Falls from 1 at zero incidence with the square of the angle: 15 degrees gives x = 0.5 and a
// factor of 0.75. The speed floor avoids a division by zero, and the clamp keeps rounding from
// pushing asin out of its domain.
float stallFactor(float normalSpeed, float speed) {
  if (speed <= 0.001f) return 0;
  const float incidence = std::asin(std::clamp(normalSpeed / speed, -0.999999f, 0.999999f));
  const float x = std::abs(incidence) * kStallScale;
  return 1 - std::min(1.0f, x * x);
}

}  // namespace

float computeAeroForce(const WingForce& force, PhysicsNode* bodyNode) {
  PhysicsNode* linked = force.body.get();
  if (!linked) return 0;
  Vec3 offset{};
  Mat34 q = Mat34::identity();
  PhysicsNode* node = linked->toBodyFramePose(offset, q);
  // A given body replaces only the one whose velocity is read and that takes the force; offset and
  // rotation still come from the linked body.
  if (bodyNode) node = bodyNode;
  if (!node) return 0;
  const WingDef& wing = *force.wing;
  const float rho = vehicleSettings().airDensity;
  const Vec3 p = wing.point + offset;
  const Vec3& n = wing.normal;
  switch (wing.kind & 0xFFFF) {
    case kWingBodyDrag:
      node->addForce(node->getPointVelocity(nullptr) * (kBodyDragFactor * rho), &kBodyDragPoint);
      return 0;
    case kWingPointDrag:
      node->addForce(node->getPointVelocity(&p) * (wing.area * rho), &p);
      return 0;
    default:
      break;
  }
  const Vec3 w = toBodyFrame(*node, node->getPointVelocity(&p));
  const float d = dot(n, w);
  const Vec3 tangential = w - n * d;
  switch (wing.kind & 0xFFFF) {
    case kWingSurfaceFriction:
      node->addRelForce(tangential * (wing.area * rho), &p);
      return 0;
    case kWingFlatPlate: {
      // Squaring d loses its sign, so for d of 0 or less the coefficient sets both strength and
      // direction. With area -1, coefficient -0.2 and density 1, d = 10 gives -100 and d = -10
      // gives 20.
      const float c = d * d * wing.area * rho * (d > 0 ? 1 : wing.coefficients[0]);
      node->addRelForce(q.rotate(n * c), &p);
      return std::abs(c);
    }
    case kWingLiftingSurface: {
      const float k = stallFactor(d, length(w));
      node->addRelForce(n * (d * d * wing.area * rho + lengthSq(tangential) * wing.coefficients[0] * rho * k), &p);
      return 0;
    }
    default:
      return 0;
  }
}
