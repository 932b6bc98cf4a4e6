#pragma once
#include <cstdint>

#include "net/net_session.h"

class Net_Node;

// The network game. No session runs until the network layer starts one.
class NetGame {
public:
  enum State { kIdle = 0, kRunning = 1, kJoining = 4, kLeaving = 5 };
  static NetGame& instance();
  // The root node of the running network game, or null when none runs.
  Net_Node* getRoot() const { return root_; }
  // The network layer's word when a session starts (its root and peers) and ends
  // (null, idle).
  void setSession(Net_Node* root, State state, Net_Session* peers = nullptr) {
    root_ = root;
    state_ = state;
    peers_ = peers;
  }
  // The session's peers, null while none are known.
  Net_Session* peers() const { return peers_; }
  void leave() {}
  // Sends and receives the network state once per frame (time: the previous animate
  // pass's wall-clock time, seconds).
  void update(float) {}
  State state() const { return state_; }

  // {0, 0} when no session runs.
  Net_Session::Owner nodeOwner(const Net_Node& node) const;
  // 0 for an unknown peer or without a session.
  int ownerPriority(uint32_t peerId) const;
  // Only peers of index 1..31 (not this process): 1 when removed, else 0.
  int dropOwner(uint32_t peerId);
  float peerTimeDiff(int index) const;
  // Posts the bytes with the value (event id) on a node made here, for the peers of the
  // mask (-1: every present peer): 1. Without a session 0; a peer's node is refused
  // with "NetEvent for external node! %s" and 0.
  int sendEvent(Net_Node& node, const void* bytes, uint32_t length, int32_t value, uint32_t mask);

private:
  Net_Node* root_ = nullptr;
  State state_ = kIdle;
  Net_Session* peers_ = nullptr;
};
