/*
 * Drives one sample car over a generated terrain with a steering input set once and a throttle
 * that follows its speed. Construction lays the terrain, places the car and requests its gear.
 * Each step then sets the throttle from the speed before the tick, advances one physics step and
 * records the body's vertical velocity after it.
 */
#include "bench/s3_car_scene.h"

#include <algorithm>

#include "input/controller.h"
#include "physics/physics_node.h"
#include "vehicles/car_commands.h"
#include "vehicles/car_control.h"
#include "vehicles/car_drive.h"
#include "vehicles/car_type.h"
#include "vehicles/gearbox.h"
#include "vehicles/vehicle_instances.h"

namespace s3car {

namespace {

constexpr float kSpeedGain = 0.5f;  // cardrive's
constexpr float kDrop = 0.05f;      // above the terrain under the body's centre

// The terrain's tiles with every triangle on the floor's one material.
void addTerrain(cardrive::SettleScene& scene) {
  for (const crvn::test::GeneratedMesh& tile : crvn::test::s3Terrain()) {
    const std::vector<int> materials(tile.surfaces.size(), 0);
    scene.addMapMesh(tile.vertices, tile.indices, materials);
  }
}

}  // namespace

Scene::Scene(res::ResourceEngine& engine)
    : scene_(engine, CRVN_SAMPLE_CAR, kDrop, cardrive::SettleScene::Floor::kMap), controller_(scene_.seatDriver()) {
  addTerrain(scene_);
  scene_.moveStart(Vec3{float(kStartX), float(crvn::test::s3Height(kStartX, kStartZ)), float(kStartZ)}, 0);
  // Read after the move and before the first tick, so shape() reports the placed position however
  // far the car has driven.
  start_ = position();
  CarInstance& car = scene_.instance();
  CarCommands(scene_.type(), car).run("transmission 5");  // mode C with the automatic clutch, as cardrive's
  requestShift(*car.params, car, kShiftDirect, 1);
  controller_.setAxisValue(car_axis::kSteering, kSteering);
}

void Scene::step() {
  const CarInstance& car = scene_.instance();
  const float v = length(chassisVelocity(car));
  // Proportional only: 1 below kSpeed gives 0.5, 2 or more below gives full throttle, and at or
  // above it the throttle is 0 with no braking.
  controller_.setAxisValue(car_axis::kThrottle, std::clamp((float(kSpeed) - v) * kSpeedGain, 0.0f, 1.0f));
  scene_.tick(PhysicsWorld::kStepLength);
  ride_.add(ode_ext::linearVel(scene_.body()->anyBody())[1]);
}

// Radius, stiffness and damping come from wheel 0 alone, so there must be at least one wheel;
// steer holds the angles at the time of the call.
Shape Scene::shape() const {
  const CarInstance& c = scene_.instance();
  Shape s;
  s.body = ode_ext::mass(scene_.body()->anyBody());
  s.radius = c.wheels[0].radius;
  s.stiffness = c.wheels[0].springStiffness;
  s.damping = c.wheels[0].bumpDamping;
  for (int32_t i = 0; i < c.wheelCount; ++i) {
    s.wheels.push_back(scene_.type().wheels[i].position);
    s.driven.push_back(scene_.type().wheels[i].drive > 0);
    s.steer.push_back(c.wheels[i].steerAngle);
  }
  s.start = start_;
  return s;
}

Vec3 Scene::position() const { return scene_.body()->localToWorld(nullptr); }

}  // namespace s3car
