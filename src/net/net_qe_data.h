#pragma once
#include <cstdint>
#include <memory>
#include <vector>

// Entries of the network layer's outgoing queues. Each answers its kind, which the
// network layer writes with the entry into the outgoing message.

// The peers an entry goes to (a copy of a network node's pending word).
struct Net_PeerMask {
  uint32_t peers = 0;
};

class Net_QueueEntry {
public:
  explicit Net_QueueEntry(std::unique_ptr<Net_PeerMask> recipients) : recipients_(std::move(recipients)) {}
  virtual ~Net_QueueEntry() = default;
  Net_QueueEntry(const Net_QueueEntry&) = delete;
  Net_QueueEntry& operator=(const Net_QueueEntry&) = delete;

  virtual int32_t kind() const = 0;
  // Null: every peer.
  const Net_PeerMask* recipients() const { return recipients_.get(); }

  // A node reference or a value that travels with the entry (a text event's id).
  uint32_t value = 0;

private:
  std::unique_ptr<Net_PeerMask> recipients_;
};

// A plain data entry with a byte payload: the create info of game objects is written
// into one by the kinds and read back on the receiving side.
class Net_QEData : public Net_QueueEntry {
public:
  static constexpr int32_t kKind = 2;
  static constexpr uint32_t kMinCapacity = 4;

  // A capacity of 4 bytes or less is raised to 4.
  Net_QEData(uint32_t capacity, std::unique_ptr<Net_PeerMask> recipients);

  int32_t kind() const override { return kKind; }
  uint32_t capacity() const { return capacity_; }
  uint32_t length() const { return uint32_t(payload_.size()); }
  const uint8_t* data() const { return payload_.data(); }

  // Appends the bytes; the payload grows past its capacity when it must.
  void append(const void* bytes, uint32_t length);
  // The bytes not read yet.
  uint32_t remaining() const { return length() - readPos_; }
  // Copies the next `length` bytes; when fewer remain nothing is read and 0 answered,
  // else 1.
  int32_t read(void* bytes, uint32_t length);

private:
  uint32_t capacity_;
  std::vector<uint8_t> payload_;
  uint32_t readPos_ = 0;
};

// The game-event form of the data entry: it carries a game object's create info.
class Net_QEGameEvent : public Net_QEData {
public:
  static constexpr int32_t kKind = 5;
  using Net_QEData::Net_QEData;
  int32_t kind() const override { return kKind; }
};
