#pragma once
#include <cstdint>
#include <vector>

#include "resources/resource_node.h"

namespace res {

// Nodes by id, answering exactly what the tree walk from the root answers: for type 0
// the first node with the id in depth-first order; for type T the first such node
// that lies under a child of the root of type T. Nodes sharing an id are chained;
// their depth-first order is worked out when more than one qualifies.
//
// The table is open-addressed (linear probing, deletion by shifting back), one slot
// per id, at most half full, so that registering a node allocates nothing per node.
class NodeIndex {
public:
  void insert(ResourceNode* node);
  void remove(ResourceNode* node);
  ResourceNode* find(ResourceId id, uint32_t type) const;
  // Whether the node is in the chain of its id.
  bool contains(const ResourceNode* node) const;
  // Makes room for this many more ids.
  void reserve(size_t more);
  void clear();
  size_t idCount() const { return used_; }

  // Whether a comes before b depth first (both in one tree, a != b).
  static bool precedes(const ResourceNode* a, const ResourceNode* b);

private:
  struct Slot {
    ResourceId id = 0;  // 0: empty
    ResourceNode* head = nullptr;
  };
  size_t home(ResourceId id) const { return (id * 0x9E3779B1u) & (slots_.size() - 1); }
  Slot* lookup(ResourceId id);
  const Slot* lookup(ResourceId id) const;
  void grow(size_t capacity);
  void erase(Slot* slot);

  std::vector<Slot> slots_;
  size_t used_ = 0;
};

}  // namespace res
