#pragma once
// The sample car on its flat ground, for the tests of its queries, state, damage and
// events.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "physics/physics_node.h"
#include "tools/cardrive/settle_scene.h"
#include "vehicles/car_constants.h"
#include "vehicles/car_type.h"
#include "vehicles/part_instance_test.h"
#include "vehicles/vehicle_instances.h"

namespace vehicles::test {

class CarSceneTest : public PartTest {
public:
  void SetUp() override {
    PartTest::SetUp();
    InitCarConstants();
    newScene();
  }
  void TearDown() override {
    scene_.reset();
    PartTest::TearDown();
  }
  // The old scene goes first, so that its ground leaves the world before the new one joins.
  void newScene() {
    scene_.reset();
    scene_ = std::make_unique<cardrive::SettleScene>(engine, std::string(CRVN_SAMPLE_DIR) + "/cars/coupe.cfg");
  }
  CarInstance& car() const { return scene_->instance(); }
  ::car& type() const { return scene_->type(); }
  PhysicsNode* root() const { return car().rootNode.get(); }
  PhysicsNode* top() const { return root()->topBodyOwner(); }
  uint32_t info(int32_t kind, void* argument = nullptr) const { return type().getInfo(&car(), kind, argument); }
  int32_t event(uint32_t kind, intptr_t argument) const { return type().handleEvent(&car(), nullptr, kind, argument); }
  // A recorder object hung on the car as an added part.
  res::ResourceNode* addRecorder(RecorderVehicle*& kind) {
    res::ResourceNode* node = newVehicle(kind);
    auto* entry = new AddedPart;
    entry->object.setNode(node);
    car().addedParts.pushBack(entry);
    return node;
  }
  res::ResourceNode* addRecorder() {
    RecorderVehicle* kind = nullptr;
    return addRecorder(kind);
  }

  std::unique_ptr<cardrive::SettleScene> scene_;
};

// What the simulation holds of the car, bit for bit.
inline std::string physicsState(const CarInstance& c) {
  std::string bytes;
  const auto add = [&bytes](const void* p, size_t n) { bytes.append(static_cast<const char*>(p), n); };
  const PhysicsNode* root = c.rootNode.get();
  add(&root->position, sizeof root->position);
  add(&root->rotation, sizeof root->rotation);
  const Vec3 v = root->getPointVelocity(nullptr);
  add(&v, sizeof v);
  add(&c.engineSpeed, sizeof c.engineSpeed);
  add(&c.gear, sizeof c.gear);
  for (int32_t i = 0; i < c.wheelCount; ++i) {
    add(&c.wheels[i].spinSpeed, sizeof(float));
    add(&c.wheels[i].suspension->length, sizeof(float));
  }
  return bytes;
}

}  // namespace vehicles::test
