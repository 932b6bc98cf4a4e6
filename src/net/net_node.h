#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "net/net_qe_data.h"
#include "resources/resource_node.h"

class Net_Node;

// The link by which a game object holds its network node; a node lists its links.
struct NetLink {
  // Detaches first when the link holds a node; a null node leaves the link empty.
  void attach(Net_Node* node);
  // Unlinks from the node's list and answers the node; null when the link holds none
  // or is not in the list.
  Net_Node* detach();

  Net_Node* node = nullptr;
  NetLink* next = nullptr;
};

// A replicated node of the network game. Counted references: the creator holds the
// first, a parent one for each child, and release at zero deletes the node.
class Net_Node {
public:
  Net_Node() = default;
  virtual ~Net_Node();
  Net_Node(const Net_Node&) = delete;
  Net_Node& operator=(const Net_Node&) = delete;

  void retain() { ++references_; }
  void release();
  // The child is announced to the peers; the parent holds a reference to it.
  void addChild(Net_Node* child);
  // Queues the entry for the peers that its recipient record names.
  void postMessage(std::unique_ptr<Net_QueueEntry> entry);
  int32_t references() const { return references_; }
  // The owner's peer index 0..31; -1 when the owner is not present or no session runs.
  int ownerIndex() const;
  const std::vector<std::unique_ptr<Net_QueueEntry>>& outgoing() const { return outgoing_; }

  // Non-zero for a copy that a peer owns.
  uint32_t owner = 0;
  res::ResRef object;
  // The peers that still have to learn of the node; carried by its create info.
  uint32_t pending = 0;
  // Bit 1: bound to an object by its received create info.
  uint32_t flags = 0;
  uint32_t id = 0;
  NetLink* links = nullptr;
  int32_t linkCount = 0;

private:
  int32_t references_ = 1;
  std::vector<Net_Node*> children_;
  std::vector<std::unique_ptr<Net_QueueEntry>> outgoing_;
};

// A node with typed fields, declared before their storage is allocated.
class Net_DynamicNode : public Net_Node {
public:
  static constexpr int kFieldSize = 8;
  // The node kind tells the peers which kind of object the node replicates.
  explicit Net_DynamicNode(int32_t nodeKind = 0) : nodeKind_(nodeKind) {}
  int32_t nodeKind() const { return nodeKind_; }
  void addField(int32_t kind) { fieldKinds_.push_back(kind); }
  void allocFields(uint32_t updateFlags);
  // Null outside the allocated fields.
  void* fieldPtr(int index);
  int fieldCount() const { return int(fieldKinds_.size()); }

private:
  int32_t nodeKind_;
  std::vector<int32_t> fieldKinds_;
  std::vector<uint8_t> storage_;
  uint32_t updateFlags_ = 0;
};
