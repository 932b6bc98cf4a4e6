#include "physics/physics_world.h"

#include "physics/ode_ext.h"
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
  ode_ext::startLayer();
}

// ODE itself stays initialised: nodes destroyed after the shutdown still reach the
// layer, whose dead handles answer them.
void PhysicsWorld::Shutdown() {
  instance().exists_ = false;
  ode_ext::shutdownLayer();
}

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
