#pragma once
// Scene S3: a car rolling across a 200 m x 200 m terrain of four mesh tiles with sine
// heights, seams between the tiles and creases at every triangle edge. The chassis is
// a box on four sphere wheels; through the physics layer each wheel hangs on a
// zero-length Spring (the same stiffness every way), on plain ODE on a hinge-2 joint
// whose suspension has the same stiffness and damping. The benchmark builds the plain
// side.
#include <array>

#include "platform/math.h"
#include "testsupport/physics/ground_scene.h"
#include "testsupport/physics/meshes.h"

namespace crvn::test {

constexpr double kS3Step = 0.02;
constexpr int kS3Steps = 500;  // 150 m, across the seam at x = 0
constexpr int kS3SettleSteps = 50;  // before the ride figure counts
constexpr double kS3ChassisMass = 1200;
constexpr double kS3ChassisSize[3] = {4.0, 0.5, 1.6};
constexpr double kS3WheelMass = 50;
constexpr double kS3WheelRadius = 0.35;
constexpr double kS3Stiffness = 30000;  // N/m a wheel
// The layer's springs act explicitly: damping x step over the wheel's mass stays well
// below 1.
constexpr double kS3Damping = 1000;  // N s/m a wheel
constexpr double kS3Speed = 15;         // m/s along +x at the start
// Wheel centres in the chassis' frame, at rest.
constexpr double kS3Wheels[4][3] = {{1.4, -0.25, 1.2}, {1.4, -0.25, -1.2}, {-1.4, -0.25, 1.2}, {-1.4, -0.25, -1.2}};
// The chassis' centre at the start: above the ground at x = -80, z = 10.
Vec3 s3Start();

double s3Height(double x, double z);
// Four 100 m tiles of 2 m quads, from x, z = -100 to 100.
std::array<GeneratedMesh, 4> s3Terrain();

// The ride figure: the largest vertical acceleration of the chassis from one step to
// the next once the car has settled.
class RideMeter {
public:
  explicit RideMeter(int settleSteps = kS3SettleSteps, double step = kS3Step) : settleSteps_(settleSteps), step_(step) {}
  void add(double verticalVelocity);
  double peak() const { return peak_; }
  int peakStep() const { return peakStep_; }  // counted from 1; 0 before the first

private:
  int settleSteps_;
  double step_;
  int steps_ = 0;
  int peakStep_ = 0;
  double last_ = 0;
  double peak_ = 0;
};

class S3WorldScene : public GroundScene {
public:
  explicit S3WorldScene(const Vec3& start = s3Start());
  void step();
  const RideMeter& ride() const { return ride_; }
  PhysicsNode* chassis() const { return chassis_; }
  Vec3 position() const;

private:
  PhysicsNode* chassis_ = nullptr;
  RideMeter ride_;
};

}  // namespace crvn::test
