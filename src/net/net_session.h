#pragma once
#include <cstdint>

class Net_Node;

// What the game layer asks of the running session about its peers and the owners of
// its nodes. The network layer's session answers it; tests put their own in its place.
class Net_Session {
public:
  // A node id holds the owner key (looked up in the session's owner table) in bits 26
  // to 30 and the serial in its low 26 bits.
  static constexpr int kOwnerKeyShift = 26;
  static constexpr uint32_t kOwnerKeyMask = 31;
  static constexpr uint32_t kSerialMask = (1u << kOwnerKeyShift) - 1;
  struct Owner {
    uint32_t peerId = 0;
    uint32_t serial = 0;
  };

  virtual ~Net_Session() = default;
  virtual Owner ownerOf(const Net_Node& node) const = 0;
  // 0..31, or -1 when the peer is not present.
  virtual int peerIndex(uint32_t peerId) const = 0;
  // 1 + the number of present peers that joined earlier; 0 for an unknown id.
  virtual int ownerPriority(uint32_t peerId) const = 0;
  // Removes the peer and its nodes: 1, or 0 when it was not present.
  virtual int dropOwner(uint32_t peerId) = 0;
  // The clock difference to a present peer index (seconds), else 0.
  virtual float peerTimeDiff(int index) const = 0;
  // Bit i for every present peer index 1..31.
  virtual uint32_t presentMask() const = 0;
};
