#pragma once

class Net_Node;

// The network game. No session runs until the network layer exists.
class NetGame {
public:
  enum State { kIdle = 0, kJoining = 4, kLeaving = 5 };
  static NetGame& instance();
  // The root node of the running network game, or null when none runs.
  Net_Node* getRoot() const { return nullptr; }
  void leave() {}
  // Sends and receives the network state once per frame (time: the previous animate
  // pass's wall-clock time, seconds).
  void update(float) {}
  State state() const { return kIdle; }
};
