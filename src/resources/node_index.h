#pragma once
#include <cstdint>
#include <unordered_map>

#include "resources/resource_node.h"

namespace res {

// Nodes by id, answering exactly what the tree walk from the root answers: for type 0
// the first node with the id in depth-first order; for type T the first such node
// that lies under a child of the root of type T. Nodes sharing an id are chained;
// their depth-first order is worked out when more than one qualifies.
class NodeIndex {
public:
  void insert(ResourceNode* node);
  void remove(ResourceNode* node);
  ResourceNode* find(ResourceId id, uint32_t type) const;
  void clear() { heads_.clear(); }
  size_t idCount() const { return heads_.size(); }

  // Whether a comes before b depth first (both in one tree, a != b).
  static bool precedes(const ResourceNode* a, const ResourceNode* b);

private:
  std::unordered_map<ResourceId, ResourceNode*> heads_;
};

}  // namespace res
