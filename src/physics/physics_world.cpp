#include "physics/physics_world.h"

#include "platform/messages.h"

PhysicsWorld& PhysicsWorld::instance() {
  static PhysicsWorld world;
  return world;
}

void PhysicsWorld::Init() {
  PhysicsWorld& w = instance();
  if (w.exists_) RLFatal("Physics: double init!");
  DriveHook hook = w.driveHook_;
  w = PhysicsWorld();
  w.exists_ = true;
  w.driveHook_ = hook;
}

void PhysicsWorld::Shutdown() { instance().exists_ = false; }

int PhysicsWorld::Step(float length) {
  pending_ += length;
  if (pending_ >= kMinStep) {
    float step = pending_;
    pending_ = 0.0f;
    StepSingle(step);
  }
  return 1;
}

int PhysicsWorld::StepSingle(float length) {
  simulationTime_ += length;
  if (driveHook_) driveHook_(length, nullptr);
  return 1;
}
