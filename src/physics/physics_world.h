#pragma once

namespace res {
class ResRef;
}

// The physics world: its life cycle and the simulation clock that the game world, its
// timers and the script scheduler's game clock run on. Rigid bodies come later; until
// then a step only advances time.
class PhysicsWorld {
public:
  static constexpr float kStepLength = 0.02f;
  // Steps shorter than this accumulate until they reach it.
  static constexpr float kMinStep = 0.0001f;

  // Creates the world; a second Init while one exists is fatal ("Physics: double init!").
  static void Init();
  static void Shutdown();
  static PhysicsWorld& instance();

  bool exists() const { return exists_; }
  // Simulation time in seconds, advanced by the steps.
  float simulationTime() const { return simulationTime_; }
  // Adds the sub-step to the pending time; once that reaches kMinStep it becomes one
  // integration step and the clock moves on by it. Answers 1.
  int Step(float length);
  // One integration step of exactly that length, whatever is pending.
  int StepSingle(float length);
  // Hands the moved bodies' poses on; nothing moves until rigid bodies exist.
  static void FlushMoved() {}

  // Called once per integration step after it, with the step's length and the region
  // stepped (null for all): the game world's drive pass. The physics library does not
  // link the game's, so the world installs it.
  using DriveHook = void (*)(float dt, const res::ResRef* region);
  void setDriveHook(DriveHook hook) { driveHook_ = hook; }

private:
  bool exists_ = false;
  float simulationTime_ = 0.0f;
  float pending_ = 0.0f;
  DriveHook driveHook_ = nullptr;
};
