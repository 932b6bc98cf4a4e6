/*
 * Lays a car on a rolling height field, drives it forward and measures how roughly it rides. The
 * constructor adds the terrain tiles, then the chassis, then the wheels with their springs, since
 * a spring needs both its nodes. step() advances the world first and then hands the chassis' new
 * vertical velocity to the ride meter, which must get one value per step because it divides by the
 * step length.
 */
#include "testsupport/physics/s3_car.h"

#include <algorithm>
#include <cmath>

#include "physics/physics_node.h"
#include "physics/spring.h"

namespace crvn::test {

Vec3 s3Start() {
  constexpr double x = -80, z = 10;
  // The wheel centres lie 0.25 below the chassis' centre, so the chassis starts 0.35 + 0.25 + 0.02
  // = 0.62 above the ground there, at y of about 0.87.
  const double y = s3Height(x, z) + kS3WheelRadius - kS3Wheels[0][1] + 0.02;
  return Vec3{float(x), float(y), float(z)};
}

double s3Height(double x, double z) { return 0.3 * std::sin(0.15 * x) + 0.2 * std::cos(0.11 * z); }

std::array<GeneratedMesh, 4> s3Terrain() {
  std::array<GeneratedMesh, 4> tiles;
  for (int i = 0; i < 4; ++i) {
    // Tiles 0 to 3 start at (-100, -100), (0, -100), (-100, 0) and (0, 0) in x, z. The shared
    // height function makes neighbouring edges meet.
    tiles[i] = quadGrid(50, 50, 2.0, -100 + 100 * (i % 2), -100 + 100 * (i / 2), s3Height, 10000 * i);
  }
  return tiles;
}

void RideMeter::add(double vy) {
  const double a = std::abs(vy - last_) / step_;
  // A change from 0.10 to 0.04 m/s in 0.02 s counts as 3 m/s². last_ also follows the settling
  // steps, so step 51, the first that counts, is compared with step 50 and not with 0.
  if (++steps_ > settleSteps_ && a > peak_) {
    peak_ = a;
    peakStep_ = steps_;
  }
  last_ = vy;
}

S3WorldScene::S3WorldScene(const Vec3& start) : GroundScene(false, 0.5, 256) {
  for (const GeneratedMesh& tile : s3Terrain()) addMesh(tile);
  PhysicsWorld& w = ground();
  const double* size = kS3ChassisSize;
  chassis_ = addNode(w.CreateType(float(kS3ChassisMass), kShapeBox, float(size[0] / 2), float(size[1] / 2),
                                  float(size[2] / 2), nullptr),
                     start, nullptr);
  chassis_->setLinearVel(Vec3{float(kS3Speed), 0, 0});
  PhysicsType* wheelType = w.CreateType(float(kS3WheelMass), kShapeSphere, float(kS3WheelRadius), 0, 0, nullptr);
  // The chassis' share of the weight stretches each spring by the sag: anchors that
  // high put the wheels at their places at rest.
  const double sag = kS3ChassisMass / 4 * 9.81 / kS3Stiffness;
  for (const auto& at : kS3Wheels) {
    const Vec3 place{float(at[0]), float(at[1]), float(at[2])};
    PhysicsNode* wheel = addNode(wheelType, start + place, nullptr);
    wheel->setLinearVel(Vec3{float(kS3Speed), 0, 0});
    // Rolling along +x needs a negative spin about z: -15 / 0.35, about -42.9 rad/s, so the
    // wheel's lowest point starts without slip.
    wheel->setAngularVel(Vec3{0, 0, float(-kS3Speed / kS3WheelRadius)});
    // The sag is 300 kg * 9.81 / 30000 = 0.0981 m, the height of the chassis anchor above the
    // wheel's centre.
    new Spring(chassis_, place + Vec3{0, float(sag), 0}, wheel, Vec3{}, float(kS3Stiffness), float(kS3Damping), 0);
  }
}

// The body's: the node's cache follows only nodes that are drawn or handle contacts.
Vec3 S3WorldScene::position() const {
  const ode_ext::Vector p = ode_ext::position(chassis_->body);
  return Vec3{float(p[0]), float(p[1]), float(p[2])};
}

void S3WorldScene::step() {
  GroundScene::step(float(kS3Step));
  ride_.add(ode_ext::linearVel(chassis_->body)[1]);
}

}  // namespace crvn::test
