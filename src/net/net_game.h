#pragma once

class Net_Node;

// The network game. No session runs until the network layer starts one.
class NetGame {
public:
  enum State { kIdle = 0, kRunning = 1, kJoining = 4, kLeaving = 5 };
  static NetGame& instance();
  // The root node of the running network game, or null when none runs.
  Net_Node* getRoot() const { return root_; }
  // The network layer's word when a session starts (its root) and ends (null, idle).
  void setSession(Net_Node* root, State state) {
    root_ = root;
    state_ = state;
  }
  void leave() {}
  // Sends and receives the network state once per frame (time: the previous animate
  // pass's wall-clock time, seconds).
  void update(float) {}
  State state() const { return state_; }

private:
  Net_Node* root_ = nullptr;
  State state_ = kIdle;
};
