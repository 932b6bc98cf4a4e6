#pragma once
#include <chrono>

// What one PhysicsWorld::Step spent and counted, summed over the singleton and the
// grounds. Every Step fills it anew; the benchmark and the player's debugging lines
// read it.
struct StageProfile {
  // Seconds.
  double links = 0, drive = 0, odeStep = 0, perGeom = 0, pairs = 0, contacts = 0, moved = 0, touches = 0,
         jointPass = 0;
  long pairCount = 0, contactsAsked = 0, contactsMade = 0;
  long droppedEdges = 0, droppedBehind = 0, droppedDuplicates = 0;
  long joints = 0, touchCount = 0, impacts = 0;
};

// Adds the time from its making to its end to a stage's figure.
class StageTimer {
public:
  explicit StageTimer(double& into) : into_(into), start_(std::chrono::steady_clock::now()) {}
  ~StageTimer() { into_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }
  StageTimer(const StageTimer&) = delete;
  StageTimer& operator=(const StageTimer&) = delete;

private:
  double& into_;
  std::chrono::steady_clock::time_point start_;
};
