#pragma once
// Scene S3 with the sample car: the car world of cardrive on a ground whose map is the
// S3 terrain (its four mesh tiles as the map's collision meshes), the car driven by a
// seated player's controller on a fixed schedule: gearbox mode C from first gear, the
// throttle holding 15 m/s and a gentle steer from the start, so that the wheels cross
// the triangle edges and tile seams at changing angles. Stepped as cardrive steps it.
#include <vector>

#include "physics/ode_ext.h"
#include "physics/physics_world.h"
#include "platform/math.h"
#include "testsupport/physics/s3_car.h"
#include "tools/cardrive/settle_scene.h"

class Controller;

namespace s3car {

constexpr double kSpeed = 15;              // m/s, held by the throttle
constexpr float kSteering = 0.05f;         // the steering axis, from the start
constexpr int kRunUpSteps = 200;           // 4 s: the drop, the start and the speed reached
constexpr int kSteps = kRunUpSteps + 300;  // then 6 s measured, about 90 m
// Where the car starts, heading along -z; it curves towards -x.
constexpr double kStartX = 60, kStartZ = 90;

// What the plain car copies from the sample car.
struct Shape {
  ode_ext::Mass body;        // mass and inertia of the car's body
  std::vector<Vec3> wheels;  // wheel centres in the body's frame
  float radius = 0, stiffness = 0, damping = 0;
  std::vector<bool> driven;
  std::vector<float> steer;  // each wheel's steering angle once the speed is held
  Vec3 start;                // the body's position at the start
};

class Scene {
public:
  // The car world must be started (cardrive::startCarWorld).
  explicit Scene(res::ResourceEngine& engine);
  void step();
  const crvn::test::RideMeter& ride() const { return ride_; }
  // After the run-up, the steering angles are the held ones.
  Shape shape() const;
  Vec3 position() const;

private:
  cardrive::SettleScene scene_;
  Controller& controller_;
  crvn::test::RideMeter ride_{kRunUpSteps, PhysicsWorld::kStepLength};
  Vec3 start_;
};

}  // namespace s3car
